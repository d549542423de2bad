#include "OVSound/KindItem.h"

#include "gp/Stream.h"

namespace OV::SOUND {

bool KindItem::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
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
    const std::uint32_t version = stream.readU32();
    if (readFailed(stream))
        return ResultType::eFailed;
    return version == 1 ? ResultType::eOK : ResultType::eWrongVersion;
}

} // namespace OV::SOUND
