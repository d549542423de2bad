#pragma once
// What the version-2 readers of effect and modulator blocks share: a block names its keys and
// the members they land in, and one reader walks the list pass by pass (BT2PrsVTagCursor), taking
// the block version on the way. Keys a table row cannot hold (enumerations, checked ranges,
// indexed arrays, nested structs) go to the reader's own checks. Private to those readers.

#include "Engine/Model/BNoteValue.h"

#include "Core/BPrsParse.h"
#include "Core/BT2PrsVTagList.h"

#include <cstddef>
#include <cstdint>
#include <variant>

namespace prsv2 {

inline void Take(BT2PrsVTagCursor& c, const char* key, float& field) noexcept
{
    if (const char* v = c.Take(key))
        field = BPrsParse::Float(v);
}

inline void Take(BT2PrsVTagCursor& c, const char* key, std::int32_t& field) noexcept
{
    if (const char* v = c.Take(key))
        field = BPrsParse::Int(v);
}

inline void Take(BT2PrsVTagCursor& c, const char* key, bool& field) noexcept
{
    if (const char* v = c.Take(key))
        field = BPrsParse::Flag(v);
}

inline void Take(BT2PrsVTagCursor& c, const char* key, BNoteValue& note) noexcept
{
    if (const char* v = c.Take(key))
        BPrsParse::NoteValueCount(v, note);
}

// One key of a block's list and the member its value lands in.
template <class Block>
struct Key {
    const char* name;
    std::variant<float Block::*, std::int32_t Block::*, bool Block::*, BNoteValueFreq Block::*,
                 BNoteValueTime Block::*>
        member;
};

template <class Block, std::size_t N>
void TakeKeys(BT2PrsVTagCursor& c, Block& block, const Key<Block> (&keys)[N])
{
    for (const Key<Block>& k : keys)
        std::visit([&](auto member) { Take(c, k.name, block.*member); }, k.member);
}

// A block's list: its version, the keys of its tables and the checks of `more`. Each key is found
// wherever it stands and the names differ, so the order of the checks does not change what is
// read. Returns the tags recognised.
template <class Block, class More, class... Tables>
int ReadListWith(const BT2PrsVTagList* tags, Block& block, More&& more, const Tables&... tables)
{
    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        c.TakeVersion(block.version);
        (TakeKeys(c, block, tables), ...);
        more(c);
    }
    return c.Consumed();
}

template <class Block, class... Tables>
int ReadList(const BT2PrsVTagList* tags, Block& block, const Tables&... tables)
{
    return ReadListWith(tags, block, [](BT2PrsVTagCursor&) {}, tables...);
}

} // namespace prsv2
