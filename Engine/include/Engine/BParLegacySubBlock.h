#pragma once
// BParLegacySubBlock: common base of the effect and modulator sub-blocks as far as the oldest
// text format needs them. Each records the data version its values were read with; the
// parameter tags of these kinds are not read yet. Part of its BParFX or BParInternalMod; edited
// on the loading (control) thread.

#include <cstdint>

class BString;
struct BPrsVTag;
template <class T>
class BChainedList;

struct BParLegacySubBlock {
    // Block version of the values held, (major << 8) | minor: the struct version after a reset,
    // the data version when the oldest text format's reader filled the block.
    std::uint16_t version = 0;

    // Reads the kind's values from a version-1 tag list; returns the number of tags recognised.
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion);
};

// Modulator sub-blocks: their reader also gets the element's sub-name.
struct BParModLegacySubBlock : BParLegacySubBlock {
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, BString& subName, unsigned short dataVersion);
};
