/*
 * Writes and reads the nested frames that surround item data. A frame's size is unknown when its
 * header goes out, so a writer puts a zero there and StreamSizePatcher's destructor fills in the
 * real size when the writer leaves scope. Inner writers must therefore end before outer ones,
 * which ordinary scoping gives. ItemFrameStack::peek works in the other direction: it reads the
 * header and the chain of frames ahead, then puts the stream back where it was.
 */
#include "OVSound/ItemFraming.h"

#include "OVSound/Item.h"

#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace OV::SOUND {

namespace {

std::int64_t PositionOf(OV::GP::Stream& stream)
{
    // A stream without storage gives -1, which the destructor takes as having nothing to patch.
    OV::GP::IStorage* storage = stream.getStorage();
    return storage != nullptr ? storage->getPos64() : -1;
}

} // namespace

StreamSizePatcher::StreamSizePatcher(OV::GP::Stream& stream, bool sizeCountsItself, bool* failed)
    : m_stream(stream), m_start(PositionOf(stream)), m_sizeCountsItself(sizeCountsItself), m_failed(failed)
{
}

StreamSizePatcher::~StreamSizePatcher()
{
    OV::GP::IStorage* storage = m_stream.getStorage();
    if (storage == nullptr || m_start < 0) {
        if (m_failed != nullptr)
            *m_failed = true;
        return;
    }
    if (storage->hasError() && m_failed != nullptr)
        *m_failed = true;
    const std::int64_t end = storage->getPos64();
    // Fewer than 8 bytes past the start means the size field was not written in full, so there is
    // no complete field to patch.
    if (end < m_start + 8) {
        if (m_failed != nullptr)
            *m_failed = true;
        return;
    }
    // With start 100 and end 150 the size is 50 when the field counts itself, and 42 when its own
    // 8 bytes are left out.
    const std::uint64_t size = static_cast<std::uint64_t>(end - m_start);
    storage->seek64(m_start, OV::GP::IStorage::eSeekBegin);
    m_stream.writeU64(m_sizeCountsItself ? size : size - 8);
    // Going back to the end lets later writes append and lets an enclosing frame measure its full
    // length.
    storage->seek64(end, OV::GP::IStorage::eSeekBegin);
    if (storage->hasError() && m_failed != nullptr)
        *m_failed = true;
}

ItemHeaderWriter::ItemHeaderWriter(OV::GP::Stream& stream, const ItemUuid& uuid, WriteContext& context)
    : StreamSizePatcher(stream, true, &context.storageFailed)
{
    stream.writeU64(0);
    stream.writeU32(1);
    stream.writeU32(kItemMagic);
    stream.writeU32(1);
    stream.writeU32(0);
    uuid.write(stream);
}

ItemFrameWriter::ItemFrameWriter(OV::GP::Stream& stream, std::uint32_t domainID, std::uint32_t itemID,
                                 WriteContext& context)
    : StreamSizePatcher(stream, true, &context.storageFailed)
{
    stream.writeU64(0);
    stream.writeU32(domainID);
    stream.writeU32(itemID);
    stream.writeU32(1);
}

ItemFrameReader::ItemFrameReader(OV::GP::Stream& stream, ReadContext&)
{
    frame.size = stream.readU64();
    frame.domainID = stream.readU32();
    frame.itemID = stream.readU32();
    frame.version = stream.readU32();
}

ItemFrameStack ItemFrameStack::peek(OV::GP::Stream& stream)
{
    ItemFrameStack frames;
    OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr || !storage->isOpen() || storage->hasError())
        return frames;
    const std::int64_t start = storage->getPos64();
    stream.readU64();
    stream.readU32();
    const std::uint32_t magic = stream.readU32();
    stream.readU32();
    stream.readU32();
    ItemUuid().read(stream);
    if (magic == kItemMagic && !storage->hasError()) {
        // Each frame lies inside the one around it; one that does not fit ends the stack, and so
        // does a chain deeper than any kind hierarchy.
        std::uint64_t room = UINT64_MAX;
        while (frames.size() < ReadContext::kMaxNesting) {
            ItemFrame f;
            f.size = stream.readU64();
            f.domainID = stream.readU32();
            f.itemID = stream.readU32();
            f.version = stream.readU32();
            if (storage->hasError())
                break;
            frames.push_back(f);
            if (f.domainID == Item::kDomainOVSD && f.itemID == Item::kItemID)
                break;
            // A frame of size 60 leaves 60 - kFrameHeaderSize for the next one. The frame that
            // breaks the rule is still kept as the last entry.
            if (f.size < kFrameHeaderSize || f.size > room)
                break;
            room = f.size - kFrameHeaderSize;
        }
    }
    storage->seek64(start, OV::GP::IStorage::eSeekBegin);
    return frames;
}

} // namespace OV::SOUND
