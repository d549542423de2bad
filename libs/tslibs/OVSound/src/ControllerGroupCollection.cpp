#include "OVSound/ControllerGroupCollection.h"

#include "OVSound/RecordReading.h"

namespace OV::SOUND {

// --- ControllerAssignment ---

bool ControllerAssignment::write(Stream& stream) const
{
    stream.writeU32(1);
    stream.writeWString(name);
    stream.writeF32(min);
    stream.writeF32(max);
    stream.writeU32(clientIndex);
    stream.writeU32(hostIndex);
    return true;
}

bool ControllerAssignment::read(Stream& stream)
{
    if (stream.readU32() != 1 || records::failed(stream))
        return false;
    ControllerAssignment in;
    if (!records::readWString(stream, in.name))
        return false;
    in.min = stream.readF32();
    in.max = stream.readF32();
    in.clientIndex = stream.readU32();
    in.hostIndex = stream.readU32();
    if (records::failed(stream))
        return false;
    *this = std::move(in);
    return true;
}

// --- ControllerGroupAssignments ---

ControllerGroupAssignments::ControllerGroupAssignments(const ControllerGroupAssignments& other)
{
    *this = other;
}

ControllerGroupAssignments& ControllerGroupAssignments::operator=(const ControllerGroupAssignments& other)
{
    if (this == &other)
        return *this;
    m_assignments.clear();
    m_name = other.m_name;
    m_assignments.reserve(other.m_assignments.size());
    for (const auto& assignment : other.m_assignments)
        m_assignments.push_back(std::make_unique<ControllerAssignment>(*assignment));
    return *this;
}

ControllerGroupAssignments::~ControllerGroupAssignments() = default;

ControllerAssignment& ControllerGroupAssignments::appendAssignment(const ControllerAssignment& assignment)
{
    return *m_assignments.emplace_back(std::make_unique<ControllerAssignment>(assignment));
}

bool ControllerGroupAssignments::write(Stream& stream) const
{
    stream.writeU32(1);
    stream.writeU32(static_cast<std::uint32_t>(m_assignments.size()));
    stream.writeWString(m_name);
    for (const auto& assignment : m_assignments)
        assignment->write(stream);
    return true;
}

bool ControllerGroupAssignments::read(Stream& stream)
{
    if (stream.readU32() != 1 || records::failed(stream))
        return false;
    const std::uint32_t count = stream.readU32();
    if (!records::readWString(stream, m_name))
        return false;
    // The count is checked only now, against what follows the name, and before anything is
    // reserved by it.
    const std::optional<std::uint64_t> left = records::remainingBytes(stream);
    if (!left || count > *left / ControllerAssignment::kMinRecordBytes)
        return false;
    m_assignments.reserve(m_assignments.size() + count);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto assignment = std::make_unique<ControllerAssignment>();
        if (!assignment->read(stream))
            return false;
        m_assignments.push_back(std::move(assignment));
    }
    return true;
}

// --- ControllerGroupCollection ---

ControllerGroupCollection::ControllerGroupCollection(const ControllerGroupCollection& other)
{
    *this = other;
}

ControllerGroupCollection& ControllerGroupCollection::operator=(const ControllerGroupCollection& other)
{
    if (this == &other)
        return *this;
    reset();
    m_groups.reserve(other.m_groups.size());
    for (const auto& group : other.m_groups)
        m_groups.push_back(std::make_unique<ControllerGroupAssignments>(*group));
    return *this;
}

ControllerGroupCollection::~ControllerGroupCollection()
{
    reset();
}

ControllerGroupAssignments& ControllerGroupCollection::appendGroup(const ControllerGroupAssignments& group)
{
    return *m_groups.emplace_back(std::make_unique<ControllerGroupAssignments>(group));
}

bool ControllerGroupCollection::write(Stream& stream) const
{
    stream.writeU32(1);
    stream.writeU32(static_cast<std::uint32_t>(m_groups.size()));
    for (const auto& group : m_groups)
        group->write(stream);
    return true;
}

bool ControllerGroupCollection::read(Stream& stream)
{
    if (stream.readU32() != 1 || records::failed(stream))
        return false;
    const std::optional<std::uint32_t> count = records::readCount(stream, ControllerGroupAssignments::kMinRecordBytes);
    if (!count)
        return false;
    m_groups.reserve(m_groups.size() + *count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto group = std::make_unique<ControllerGroupAssignments>();
        if (!group->read(stream))
            return false;
        m_groups.push_back(std::move(group));
    }
    return true;
}

} // namespace OV::SOUND
