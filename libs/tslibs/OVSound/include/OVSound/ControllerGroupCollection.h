#pragma once
// How a sound's parameters are laid out on external controllers: named groups (controller pages),
// each an ordered list of assignments that tie a host-side index to a client-side index with a
// value range and a name. Plain values owned by whatever they describe; one thread at a time.
//
// Records (stream byte order; texts as wide strings):
//   assignment: u32 1, name, f32 min, f32 max, u32 client index, u32 host index
//   group:      u32 1, u32 assignment count, name, the assignments
//   collection: u32 1, u32 group count, the groups
// Readers append what they read to what is held already, refuse a record version other than 1,
// and refuse a count or text length that the rest of the storage cannot hold before sizing
// anything by it; what was read before a failing record stays.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace OV::GP {
class Stream;
}

namespace OV::SOUND {

using OV::GP::Stream;

class ControllerAssignment {
public:
    // A name equal to this (byte for byte) means the assignment is named automatically.
    static constexpr std::string_view kAutonameMarker = "<{[autoname]}>";
    // The smallest stored assignment: version, empty name, two floats, two indices.
    static constexpr std::uint64_t kMinRecordBytes = 24;

    bool getUseAutonaming() const noexcept { return name == kAutonameMarker; }
    // The name, or empty when the assignment is named automatically.
    std::string getAssignmentName() const { return getUseAutonaming() ? std::string() : name; }

    bool write(Stream& stream) const;
    // Reads an assignment record; false, the assignment unchanged, when the record version is
    // not 1, the name does not fit the storage, or the data runs short.
    bool read(Stream& stream);

    friend bool operator==(const ControllerAssignment&, const ControllerAssignment&) = default;

    std::string name;
    float max = 1.0f;
    float min = 0.0f;
    std::uint32_t clientIndex = 0;
    std::uint32_t hostIndex = 0;
};

class ControllerGroupAssignments {
public:
    // The smallest stored group: version, count, empty name.
    static constexpr std::uint64_t kMinRecordBytes = 12;

    ControllerGroupAssignments() = default;
    explicit ControllerGroupAssignments(std::string name) : m_name(std::move(name)) {}
    ControllerGroupAssignments(const ControllerGroupAssignments& other);
    // Replaces the own assignments with copies of the source's, and the name.
    ControllerGroupAssignments& operator=(const ControllerGroupAssignments& other);
    ControllerGroupAssignments(ControllerGroupAssignments&&) noexcept = default;
    ControllerGroupAssignments& operator=(ControllerGroupAssignments&&) noexcept = default;
    ~ControllerGroupAssignments();

    const std::string& getName() const noexcept { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    std::size_t getNumAssignments() const noexcept { return m_assignments.size(); }
    // The assignment at list position `pos`; null past the end.
    ControllerAssignment* getAssignment(std::size_t pos) const noexcept
    {
        return pos < m_assignments.size() ? m_assignments[pos].get() : nullptr;
    }
    // Appends a copy; returns it.
    ControllerAssignment& appendAssignment(const ControllerAssignment& assignment);

    bool write(Stream& stream) const;
    // Reads a group record: the name replaces the current one, the assignments read are appended.
    // False on a record version other than 1, on a count or name the storage cannot hold, or
    // when an assignment fails (the assignments read before it stay).
    bool read(Stream& stream);

private:
    std::string m_name;
    std::vector<std::unique_ptr<ControllerAssignment>> m_assignments;
};

class ControllerGroupCollection {
public:
    ControllerGroupCollection() = default;
    ControllerGroupCollection(const ControllerGroupCollection& other);
    // reset(), then copies of the source's groups in order.
    ControllerGroupCollection& operator=(const ControllerGroupCollection& other);
    ControllerGroupCollection(ControllerGroupCollection&&) noexcept = default;
    ControllerGroupCollection& operator=(ControllerGroupCollection&&) noexcept = default;
    ~ControllerGroupCollection();

    // Deletes every group with its assignments.
    void reset() noexcept { m_groups.clear(); }
    std::int32_t getNumGroups() const noexcept { return static_cast<std::int32_t>(m_groups.size()); }
    bool empty() const noexcept { return m_groups.empty(); }
    // The group at list position `pos`; null past the end.
    ControllerGroupAssignments* getGroup(std::size_t pos) const noexcept
    {
        return pos < m_groups.size() ? m_groups[pos].get() : nullptr;
    }
    // Appends a copy; returns it.
    ControllerGroupAssignments& appendGroup(const ControllerGroupAssignments& group);

    bool write(Stream& stream) const;
    // Reads a collection record and appends the groups read. False on a record version other
    // than 1, on a count the storage cannot hold, or when a group fails (that group is dropped;
    // the groups read before it stay).
    bool read(Stream& stream);

private:
    std::vector<std::unique_ptr<ControllerGroupAssignments>> m_groups;
};

} // namespace OV::SOUND
