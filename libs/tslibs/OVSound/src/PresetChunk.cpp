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
    if (records::failed(stream) || version != 1)
        return false;
    if (!BinaryChunk::read(stream, context))
        return false;
    const std::uint32_t value = stream.readU32();
    if (records::failed(stream))
        return false;
    m_value = value;
    return true;
}

PresetChunkItem::PresetChunkItem(const PresetChunkItem& other) : Item(other), m_chunk(other.m_chunk) {}

PresetChunkItem::~PresetChunkItem() = default;

bool PresetChunkItem::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

void PresetChunkItem::exportProperties(Properties& properties) const
{
    Item::exportProperties(properties);
    if (!isNotLoaded())
        properties.append("binary-chunk-size", m_chunk.getSize());
}

ResultType PresetChunkItem::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, kDomainOVSD, kItemID, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    stream.writeU32(1);
    return m_chunk.write(stream, &context) ? ResultType::eOK : ResultType::eFailed;
}

ResultType PresetChunkItem::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    if (!base)
        return base;
    if (const ResultType version = records::readDataVersion(stream); !version)
        return version;
    return m_chunk.read(stream, &context) ? ResultType::eOK : ResultType::eFailed;
}

} // namespace OV::SOUND
