#pragma once
// The UI resource container: one file "<name>.orc" in the program's resources folder that holds
// every binary UI resource (forms, pictures, fonts, texts) as back-to-back records of type, id,
// size and data. The file is mapped read-only and never unmapped, so the process-wide resource
// map stores only pointers into the mapping and every stream reads the bytes in place.
//
// Format (numbers unsigned 32-bit in the file's byte order):
//   0   16  "#OV#RsrcContnr#" and a zero byte
//   16  4   byte-order tag: the bytes "crsr" little-endian numbers, "rsrc" big-endian
//   20  4   version 1
//   24  ... records {type, id, size n, n data bytes} up to the end of the file
//
// Registration, clearing and look-ups run on the main thread (start-up, shut-down, UI); the map
// has no lock.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "gp/Endian.h"

namespace OV::GP {
class Stream;
}

namespace OV::UIA {

// A four-character resource type packed with its first character in the most significant byte
// ("FRM " -> 0x46524D20). A type shorter than four characters is padded with zero bytes.
std::uint32_t resourceTypeCode(const char* type) noexcept;

// Resources by type and id, pointing into mapped containers. The first entry of a (type, id)
// pair stays.
class ResourceMap {
public:
    struct ResEntry {
        const void* data = nullptr;
        std::uint64_t size = 0;
    };
    using IdMap = std::map<std::uint32_t, ResEntry>;

    ResourceMap() = default;
    ResourceMap(const ResourceMap&) = delete;
    ResourceMap& operator=(const ResourceMap&) = delete;
    ~ResourceMap() = default;

    // False (and the old entry kept) when the pair exists already.
    bool addResource(std::uint32_t type, std::uint32_t id, const void* data, std::uint64_t size);
    // Opens the container "<name>.orc" of the resources folder and enters its records; true only
    // when both succeed. Records before a damaged one stay.
    bool addResourcesFromContainer(const char* name);
    // Null when the map holds no such resource.
    const ResEntry* find(std::uint32_t type, std::uint32_t id) const;
    bool empty() const noexcept { return m_types.empty(); }
    void clear();

private:
    std::map<std::uint32_t, std::unique_ptr<IdMap>> m_types;
};

// A reader of one container file. The destructor leaves the mapping in place: entries made from
// it stay valid until the process ends.
class ResourceContainer {
public:
    ResourceContainer() = default;
    ResourceContainer(const ResourceContainer&) = delete;
    ResourceContainer& operator=(const ResourceContainer&) = delete;
    ~ResourceContainer() = default;

    // The file "<name>.orc" at the top of the resources folder (OV::GP::getCurrentDSOHandle);
    // false without a resources folder or file.
    bool openRead(const char* name);
    // Maps the file read-only; false when it cannot be opened, sized or mapped, or is empty.
    bool openRead(const std::filesystem::path& path);
    // Enters every record into the map. False on a wrong magic, byte-order tag or version, or a
    // record that runs past the end; the records before it stay in the map, the damaged one is
    // not entered.
    bool mapResources(ResourceMap& map);

    bool isOpen() const noexcept { return m_open != 0; }
    bool isMapped() const noexcept { return m_mapped != 0; }
    const void* data() const noexcept { return m_data; }
    std::uint64_t length() const noexcept { return m_length; }

private:
    std::int32_t m_open = 0;
    std::int32_t m_mapped = 0;
    const void* m_data = nullptr;
    std::uint64_t m_length = 0;
};

// Writes a container: the records in the order they are added, numbers in either byte order.
class ResourceContainerWriter {
public:
    explicit ResourceContainerWriter(OV::GP::Endian::eByteOrder order = OV::GP::Endian::eLittleEndian);

    void add(std::uint32_t type, std::uint32_t id, const void* data, std::size_t size);
    void add(const char* type, std::uint32_t id, const void* data, std::size_t size)
    {
        add(resourceTypeCode(type), id, data, size);
    }

    const std::vector<std::uint8_t>& bytes() const noexcept { return m_bytes; }
    // False when the file cannot be written completely.
    bool writeFile(const std::filesystem::path& path) const;

private:
    void putU32(std::uint32_t value);

    OV::GP::Endian::eByteOrder m_order;
    std::vector<std::uint8_t> m_bytes;
};

// The process-wide resource map and the look-ups of the UI and the engine.
namespace ResourceFacade {

// Empty from static initialisation until a container is registered; cleared at shut-down.
extern ResourceMap g_theResourceMap;

// Enters the records of "<name>.orc"; earlier registrations win for equal pairs.
bool registerResourceContainer(const char* name);
// A new stream (owned by the caller) over the resource's bytes in the requested byte order:
// from the map, else from the resources compiled into the program; null when neither has it.
OV::GP::Stream* getResource(std::uint32_t id, const char* type, OV::GP::Endian::eByteOrder order);
void clearResourceMap();

} // namespace ResourceFacade

} // namespace OV::UIA
