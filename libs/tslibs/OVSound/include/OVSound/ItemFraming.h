#pragma once
// The framing pieces of an item record: the scope objects that write a size placeholder and patch
// it when their block is complete, the frame header as read, the stack of frame headers of a
// record, and the bracket that runs a hook pair around an operation. One thread at a time.

#include "OVSound/ItemUuid.h"

#include <cstdint>
#include <deque>

#include "gp/InplaceFunction.h"

namespace OV::GP {
class Stream;
}

namespace OV::SOUND {

class ReadContext;
class WriteContext;

// "ovsh" packed first character high; stored little-endian, so the stream reads "hsvo".
inline constexpr std::uint32_t kItemMagic = 0x6F767368;
inline constexpr std::uint32_t kItemHeaderSize = 40;
inline constexpr std::uint32_t kFrameHeaderSize = 20;

// A block whose first 8 bytes hold its size. The destructor patches the size on every path and
// returns to the end of the block; the stream must support positioning. When the storage failed
// while the block was written, `failed` (when given) is set, because the patch's seeks would
// otherwise clear the storage's error.
class StreamSizePatcher {
public:
    StreamSizePatcher(OV::GP::Stream& stream, bool sizeCountsItself, bool* failed = nullptr);
    StreamSizePatcher(const StreamSizePatcher&) = delete;
    StreamSizePatcher& operator=(const StreamSizePatcher&) = delete;
    virtual ~StreamSizePatcher();

protected:
    OV::GP::Stream& m_stream;

private:
    std::int64_t m_start;
    bool m_sizeCountsItself;
    bool* m_failed;
};

// Item header: size placeholder, 1, the magic, 1, 0, the uuid.
class ItemHeaderWriter : public StreamSizePatcher {
public:
    ItemHeaderWriter(OV::GP::Stream& stream, const ItemUuid& uuid, WriteContext& context);
};

// Frame header: size placeholder, domain id, item id, frame version 1. Note the order: domain id
// first. Kinds open one for their own frame in writeItem.
class ItemFrameWriter : public StreamSizePatcher {
public:
    ItemFrameWriter(OV::GP::Stream& stream, std::uint32_t domainID, std::uint32_t itemID, WriteContext& context);
};

struct ItemFrame {
    std::uint64_t size = 0;
    std::uint32_t domainID = 0;
    std::uint32_t itemID = 0;
    std::uint32_t version = 0;
};

// Reads one frame header (20 bytes, unchecked) into `frame`.
class ItemFrameReader {
public:
    ItemFrameReader(OV::GP::Stream& stream, ReadContext& context);
    ItemFrame frame;
};

// The frame headers of one item record, outermost (the record's own kind) first, the base item's last.
class ItemFrameStack : public std::deque<ItemFrame> {
public:
    // The frames of the record at the stream position, the position restored. Empty when the
    // header has no magic; ends early where a frame does not fit inside the one around it.
    static ItemFrameStack peek(OV::GP::Stream& stream);
};

// Calls `enter` at construction and `leave` at destruction; both are kept in place (48 bytes each).
class ScopedObject {
public:
    using Callable = ov::inplace_function<void(), 48>;
    ScopedObject(Callable enter, Callable leave) : m_leave(std::move(leave)) { enter(); }
    ScopedObject(const ScopedObject&) = delete;
    ScopedObject& operator=(const ScopedObject&) = delete;
    ~ScopedObject() { m_leave(); }

private:
    Callable m_leave;
};

} // namespace OV::SOUND
