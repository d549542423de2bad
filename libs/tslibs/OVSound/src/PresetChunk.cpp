/*
 * Stores a preset chunk, which is a binary chunk plus one extra value, and the item that carries
 * it. The item hands its chunk to shared helpers, while PresetChunk sets the layout: a version
 * word, the BinaryChunk part, then the value.
 */
#include "OVSound/PresetChunk.h"
#include "OVSound/RecordReading.h"

#include "gp/Stream.h"

namespace OV::SOUND {

PresetChunk::~PresetChunk() = default;

bool PresetChunk::write(Stream& stream, WriteContext* context) const
{
    stream.writeU32(1);
    if (!BinaryChunk::write(stream, context))
        return false;
    stream.writeU32(m_value);
    return true;
}

bool PresetChunk::read(Stream& stream, ReadContext* context)
{
    const std::uint32_t version = stream.readU32();
    // Versions other than 1 are refused before BinaryChunk takes anything from the stream.
    if (records::failed(stream) || version != 1)
        return false;
    if (!BinaryChunk::read(stream, context))
        return false;
    const std::uint32_t value = stream.readU32();
    if (records::failed(stream))
        return false;
    // Set last, so a failed read keeps the old value, although the BinaryChunk part may already
    // have changed.
    m_value = value;
    return true;
}

PresetChunkItem::PresetChunkItem(const PresetChunkItem& other) : ChunkCarrierItem(other), m_chunk(other.m_chunk) {}

PresetChunkItem::~PresetChunkItem() = default;

bool PresetChunkItem::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

void PresetChunkItem::exportProperties(Properties& properties) const
{
    exportChunkProperties(properties, m_chunk);
}

ResultType PresetChunkItem::writeItem(Stream& stream, WriteContext& context) const
{
    return writeWithChunk(stream, context, kItemID, m_chunk);
}

ResultType PresetChunkItem::readItem(Stream& stream, ReadContext& context)
{
    return readWithChunk(stream, context, m_chunk);
}

} // namespace OV::SOUND
