/*
 * Gives a sound description a place in the item tree by wrapping a SoundInfo2 record in an Item.
 * Writing and reading both handle the base item's data first, then a version number and the
 * record. Reading goes through a flat SoundInfo that is converted into the owned record.
 */
#include "OVSound/SoundInfoItem.h"
#include "OVSound/RecordReading.h"

#include "OVSound/SoundInfo.h"

#include "gp/Stream.h"

namespace OV::SOUND {

SoundInfoItem::SoundInfoItem() : m_info(std::make_unique<SoundInfo2>()) {}

// Deep copy: the new item gets its own record, so later edits to one do not show in the other.
SoundInfoItem::SoundInfoItem(const SoundInfoItem& other)
    : Item(other), m_info(std::make_unique<SoundInfo2>(*other.m_info))
{
}

SoundInfoItem::~SoundInfoItem() = default;

bool SoundInfoItem::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

void SoundInfoItem::exportProperties(Properties& properties) const
{
    if (!isNotLoaded())
        m_info->exportProperties(properties);
}

void SoundInfoItem::importProperties(const Properties& properties)
{
    m_info->importProperties(properties);
}

ResultType SoundInfoItem::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, kDomainOVSD, kItemID, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    stream.writeU32(1);
    return m_info->write(stream, context);
}

ResultType SoundInfoItem::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    if (!base)
        return base;
    if (const ResultType version = records::readDataVersion(stream); !version)
        return version;
    // Parsing into a local means that a failed read leaves m_info as it was.
    SoundInfo flat;
    const ResultType result = flat.read(stream, context);
    if (result)
        flat.convertTo(*m_info);
    return result;
}

} // namespace OV::SOUND
