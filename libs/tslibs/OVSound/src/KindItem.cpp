/*
 * Reads and writes an item whose kind IDs are held in members: a frame with those IDs, then Item's
 * part, then a data version word.
 */
#include "OVSound/KindItem.h"
#include "OVSound/RecordReading.h"

#include "gp/Stream.h"

namespace OV::SOUND {

bool KindItem::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    // Item's answer counts too, so the item also matches the kinds its base class accepts.
    return (itemID == m_itemID && domainID == m_domainID) || Item::isDerivedFrom(itemID, domainID);
}

ResultType KindItem::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, m_domainID, m_itemID, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    stream.writeU32(1);
    return ResultType::eOK;
}

ResultType KindItem::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    if (!base)
        return base;
    return records::readDataVersion(stream);
}

} // namespace OV::SOUND
