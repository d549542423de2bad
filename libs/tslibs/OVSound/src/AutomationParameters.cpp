/*
 * Stores a list of parameter descriptors, two texts and three floats each, as an item: the base
 * part, data version 1, the count, then the descriptors, each opening with its own version 1.
 * Reading and writing must keep the same field order, since nothing inside a descriptor marks its
 * fields.
 */
#include "OVSound/AutomationParameters.h"

#include "OVSound/RecordReading.h"

namespace OV::SOUND {

bool ParameterDescriptor::write(Stream& stream) const
{
    stream.writeU32(1);
    stream.writeWString(firstText);
    stream.writeWString(secondText);
    stream.writeF32(firstValue);
    stream.writeF32(secondValue);
    stream.writeF32(thirdValue);
    return true;
}

bool ParameterDescriptor::read(Stream& stream)
{
    if (stream.readU32() != 1 || records::failed(stream))
        return false;
    // Filled as a local and moved in at the end, so a failed read leaves this descriptor as it
    // was.
    ParameterDescriptor in;
    if (!records::readWString(stream, in.firstText) || !records::readWString(stream, in.secondText))
        return false;
    in.firstValue = stream.readF32();
    in.secondValue = stream.readF32();
    in.thirdValue = stream.readF32();
    if (records::failed(stream))
        return false;
    *this = std::move(in);
    return true;
}

AutomationParameters::~AutomationParameters() = default;

bool AutomationParameters::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

void AutomationParameters::exportProperties(Properties&) const {}
void AutomationParameters::importProperties(const Properties&) {}

ResultType AutomationParameters::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, kDomainOVSD, kItemID, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    stream.writeU32(1);
    stream.writeU32(static_cast<std::uint32_t>(m_descriptors.size()));
    for (const ParameterDescriptor& descriptor : m_descriptors)
        descriptor.write(stream);
    return ResultType::eOK;
}

ResultType AutomationParameters::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    // This kind reports a wrong base data version as a failed operation, not as a wrong version.
    if (base == ResultType::eWrongVersion)
        return ResultType::eFailed;
    if (!base)
        return base;
    if (const ResultType version = records::readDataVersion(stream); !version)
        return version;
    // The old list goes before the count is read, so a failure from here on leaves the list empty
    // or holding the descriptors read so far: if the third of five fails, two remain.
    m_descriptors.clear();
    const std::optional<std::uint32_t> count = records::readCount(stream, ParameterDescriptor::kMinRecordBytes);
    // A refused count ends the read before reserve, so memory is requested only for a count that
    // readCount passed for this minimum record size.
    if (!count)
        return ResultType::eFailed;
    m_descriptors.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        ParameterDescriptor descriptor;
        if (!descriptor.read(stream))
            return ResultType::eFailed;
        m_descriptors.push_back(std::move(descriptor));
    }
    return ResultType::eOK;
}

} // namespace OV::SOUND
