#include "OVSound/ControllerAssignments.h"

#include "OVSound/RecordReading.h"

#include <string>

namespace OV::SOUND {

ControllerAssignments::~ControllerAssignments() = default;

bool ControllerAssignments::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

void ControllerAssignments::exportProperties(Properties& properties) const
{
    for (std::size_t g = 0; g < static_cast<std::size_t>(m_groups.getNumGroups()); ++g) {
        const ControllerGroupAssignments& group = *m_groups.getGroup(g);
        for (std::size_t a = 0; a < group.getNumAssignments(); ++a) {
            const ControllerAssignment& assignment = *group.getAssignment(a);
            const std::string prefix = "ctrl-" + std::to_string(g) + "-" + std::to_string(a);
            properties.append((prefix + "host-idx").c_str(), assignment.hostIndex);
            properties.append((prefix + "client-idx").c_str(), assignment.clientIndex);
            properties.append((prefix + "name").c_str(),
                              assignment.getUseAutonaming() ? std::string("(autonaming)") : assignment.name);
            properties.append((prefix + "min").c_str(), assignment.min);
            properties.append((prefix + "max").c_str(), assignment.max);
        }
    }
}

void ControllerAssignments::importProperties(const Properties&) {}

ResultType ControllerAssignments::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, kDomainOVSD, kItemID, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    stream.writeU32(1);
    m_groups.write(stream);
    return ResultType::eOK;
}

ResultType ControllerAssignments::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    if (!base)
        return base;
    if (const ResultType version = records::readDataVersion(stream); !version)
        return version;
    return m_groups.read(stream) ? ResultType::eOK : ResultType::eFailed;
}

} // namespace OV::SOUND
