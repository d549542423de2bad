#pragma once
// BParLegacySubBlock: common base of the effect and modulator sub-blocks that the oldest text
// format fills: the block version their values were read with. Each sub-block declares its own
// reader of that format. Part of its BParFX or BParInternalMod; edited on the loading (control)
// thread.

#include <cstdint>

// The readers' argument types.
class BString;
struct BPrsVTag;
template <class T>
class BChainedList;

struct BParLegacySubBlock {
    // Block version of the values held, (major << 8) | minor: the struct version after a reset,
    // the element version when the oldest text format's reader of an insert effect or of the
    // step modulator filled the block.
    std::uint16_t version = 0;
};

// Modulator sub-blocks; their readers also get the element's type text.
struct BParModLegacySubBlock : BParLegacySubBlock {};
