// UI resource containers: mapResources over any file must fail or succeed without reading past
// the mapping, and every entry it makes must lie inside the mapped bytes.

#include "FuzzSupport.h"

#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "uia/ResourceContainer.h"

namespace {

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    for (auto order : {OV::GP::Endian::eLittleEndian, OV::GP::Endian::eBigEndian}) {
        OV::UIA::ResourceContainerWriter writer(order);
        writer.add("FRM ", 1, "form", 4);
        writer.add("XTGA", 2, "", 0);
        writer.add("FRM ", 1, "duplicate", 9);
        writer.add("TEXT", 1000, "text resource", 13);
        out.emplace_back(order == OV::GP::Endian::eLittleEndian ? "little" : "big", writer.bytes());
    }
    return out;
}

// One anonymous in-memory file, rewritten for every input and opened by its path.
int memoryFile()
{
    static const int fd = ::memfd_create("resource_container_fuzz", 0);
    return fd;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    const int fd = memoryFile();
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        __builtin_trap();
    OV::UIA::ResourceContainer container;
    if (!container.openRead(std::filesystem::path("/proc/self/fd/" + std::to_string(fd))))
        return 0;
    OV::UIA::ResourceMap map;
    container.mapResources(map);
    const auto* begin = static_cast<const std::uint8_t*>(container.data());
    const auto* end = begin + container.length();
    // Every entry of every (type, id) the file names.
    for (std::size_t pos = 24; pos + 12 <= size; ++pos) {
        auto u32 = [&](std::size_t at, bool big) {
            return big ? std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 | std::uint32_t(data[at + 2]) << 8 | data[at + 3]
                       : std::uint32_t(data[at + 3]) << 24 | std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 1]) << 8 | data[at];
        };
        for (bool big : {false, true})
            if (const auto* entry = map.find(u32(pos, big), u32(pos + 4, big))) {
                const auto* p = static_cast<const std::uint8_t*>(entry->data);
                if (p < begin || p > end || entry->size > std::uint64_t(end - p))
                    __builtin_trap();
            }
    }
    // The container never unmaps; the harness does, or the mappings would pile up.
    map.clear();
    ::munmap(const_cast<void*>(container.data()), container.length());
    return 0;
}
