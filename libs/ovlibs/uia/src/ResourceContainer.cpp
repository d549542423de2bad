/*
 * Reads resource containers by mapping the file into memory and indexing its records by type and
 * id, and writes the same format. Registration runs from a name through openRead and mapResources
 * into the global map; getResource looks there first and then falls back to the bundle's own
 * resources. Map entries and the streams made from them point at the mapped bytes instead of
 * copying them, so the mapping has to outlast both.
 */
#include "uia/ResourceContainer.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "gp/CatalogBundle.h"
#include "gp/DebugTrace.h"
#include "gp/MemoryStream.h"
#include "gp/ResourceStream.h"

namespace OV::UIA {

namespace {

// Fifteen characters and the terminating zero, all sixteen of which are in the file. With the
// 4-byte tag and the 4-byte version they make up the 24 bytes of kHeaderSize.
constexpr char kMagic[16] = "#OV#RsrcContnr#";
constexpr std::size_t kHeaderSize = 24;
// The tag's bytes "crsr" and "rsrc" read little-endian.
constexpr std::uint32_t kTagLittleEndian = 0x72737263;
// Both tags are the same number written in the file's own byte order, which is how a reader learns
// that order.
constexpr std::uint32_t kTagBigEndian = 0x63727372;
constexpr std::uint32_t kVersion = 1;
constexpr const char* kTraceGroup = "+UIA::ResourceContainer";

// A memory storage that refuses writes. The plain one writes wherever its buffer is, even when
// opened for reading, and its write window lets a stream store without asking; over the
// read-only mapping either would fault. The window is therefore kept closed.
class ReadOnlyMemoryStorage final : public OV::GP::MemoryStorage {
public:
    void initReadOnly(const void* data, std::size_t size)
    {
        init(eAccessRead, const_cast<void*>(data), size);
        closeWriteWindow();
    }
    // Reading and seeking go through the base class, so the window is closed again after each of
    // them in case the base has set it up.
    std::size_t read(void* destination, std::size_t count) override
    {
        const std::size_t n = MemoryStorage::read(destination, count);
        closeWriteWindow();
        return n;
    }
    void seek64(std::int64_t offset, eSeekMode mode) override
    {
        MemoryStorage::seek64(offset, mode);
        closeWriteWindow();
    }
    std::size_t write(const void*, std::size_t) override
    {
        // An error state that is already set is left as it is. Returning 0 tells the caller that
        // nothing was stored.
        if (isGood() || atEnd())
            m_state = eStateError;
        return 0;
    }
    void overwrite(std::int64_t, const void*, std::size_t) override { write(nullptr, 0); }

private:
    // The base has taken over the window's position already; no write went through it.
    void closeWriteWindow() noexcept { m_windowPos = m_windowEnd = nullptr; }
};

// The stream getResource hands out over a resource's mapped bytes.
class MappedResourceStream final : public OV::GP::Stream {
public:
    // The base class is constructed before m_storage, so it is given only the address; the storage
    // is set up in the body, once it exists.
    MappedResourceStream(const void* data, std::size_t size) : Stream(&m_storage) { m_storage.initReadOnly(data, size); }
    // Not copyable, since the base refers to the storage inside this very object.
    MappedResourceStream(const MappedResourceStream&) = delete;
    MappedResourceStream& operator=(const MappedResourceStream&) = delete;

private:
    ReadOnlyMemoryStorage m_storage;
};

} // namespace

// Packs up to four characters into a number, the first in the highest byte. Shorter names are
// filled with zeros, so "PNG" gives 0x504E4700, and characters after the fourth are ignored. Once
// the terminator is seen no further character is read. Null gives 0.
std::uint32_t resourceTypeCode(const char* type) noexcept
{
    std::uint32_t code = 0;
    bool ended = type == nullptr;
    for (int i = 0; i < 4; ++i) {
        const auto c = ended ? 0u : static_cast<unsigned char>(type[i]);
        ended = ended || c == 0;
        code = code << 8 | c;
    }
    return code;
}

// The first entry for a type and id wins: adding the same pair again returns false and leaves the
// earlier one in place. Only the pointer is stored, not the bytes.
bool ResourceMap::addResource(std::uint32_t type, std::uint32_t id, const void* data, std::uint64_t size)
{
    std::unique_ptr<IdMap>& ids = m_types[type];
    if (!ids)
        ids = std::make_unique<IdMap>();
    return ids->try_emplace(id, ResEntry{data, size}).second;
}

bool ResourceMap::addResourcesFromContainer(const char* name)
{
    ResourceContainer container;
    return container.openRead(name) && container.mapResources(*this);
}

const ResourceMap::ResEntry* ResourceMap::find(std::uint32_t type, std::uint32_t id) const
{
    const auto t = m_types.find(type);
    if (t == m_types.end())
        return nullptr;
    const auto e = t->second->find(id);
    return e == t->second->end() ? nullptr : &e->second;
}

void ResourceMap::clear()
{
    m_types.clear();
}

// Looks the name up in the current bundle with the extension "orc". A missing bundle, name or file
// gives false.
bool ResourceContainer::openRead(const char* name)
{
    const OV::GP::CatalogBundle* bundle = OV::GP::getCurrentDSOHandle();
    if (bundle == nullptr || name == nullptr)
        return false;
    const boost::filesystem::path path = bundle->findResource(name, "orc", "");
    if (path.empty())
        return false;
    // The bundle works with boost paths and the mapping with standard ones, so the path is carried
    // over as a string.
    return openRead(std::filesystem::path(path.string()));
}

bool ResourceContainer::openRead(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return false;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    void* mapping = nullptr;
    // An empty file cannot be mapped at all; it fails below like any empty container.
    if (size != 0) {
        void* const p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            // Saved at once, because the trace calls that follow may change errno.
            const int error = errno;
            if (OV::GP::DebugTrace::isGroupEnabled(kTraceGroup))
                OV::GP::DebugTrace::printLine(kTraceGroup,
                                              fmt::format("::mmap on '{}' failed with errno = {}", path.string(), error));
        } else {
            mapping = p;
        }
    }
    ::close(fd);
    // Reached with null for an empty file as well as a failed mapping; the members have not been
    // changed by then. The descriptor is already closed, which does not end a mapping.
    if (mapping == nullptr)
        return false;
    m_data = mapping;
    m_length = size;
    m_open = 1;
    m_mapped = 1;
    return true;
}

// Adds every record of the mapped file to the map. Each record is three 32-bit numbers (type, id,
// size) followed directly by its data, without padding. In a file of 41 bytes with one record, the
// record starts at 24, its data at 36, and a size of 5 ends exactly at 41. On failure, entries
// made from earlier records stay in the map.
bool ResourceContainer::mapResources(ResourceMap& map)
{
    if (!m_open || !m_mapped || m_data == nullptr)
        return false;
    MappedResourceStream stream(m_data, static_cast<std::size_t>(m_length));
    OV::GP::IStorage& storage = *stream.getStorage();

    char magic[sizeof kMagic] = {};
    if (storage.read(magic, sizeof magic) != sizeof magic || std::strncmp(magic, kMagic, sizeof magic) != 0)
        return false;
    // Read before the byte order is settled; the version and all record fields after it depend on
    // the order chosen here.
    const std::uint32_t tag = stream.readU32();
    if (tag == kTagBigEndian)
        stream.setByteOrder(OV::GP::Endian::eBigEndian);
    else if (tag != kTagLittleEndian)
        return false;
    // The error check catches a file that ends within the header, where the numbers read are not
    // to be relied on.
    if (stream.readU32() != kVersion || storage.hasError())
        return false;

    const auto* const bytes = static_cast<const std::uint8_t*>(m_data);
    // A storage at its end still reads as good here: only a read or seek past the end (the error
    // state) means a record is cut short, so a file ending right after a record's data succeeds.
    std::uint64_t pos = kHeaderSize;
    while (pos < m_length) {
        const std::uint32_t type = stream.readU32();
        const std::uint32_t id = stream.readU32();
        const std::uint32_t size = stream.readU32();
        if (storage.hasError())
            return false;
        // Now just after the record's three numbers, where its data begins.
        pos = static_cast<std::uint64_t>(storage.getPos64());
        // Checked before the entry is made: a record whose data runs past the end must not leave
        // an entry pointing beyond the mapping.
        if (size > m_length - pos)
            return false;
        // The result is ignored on purpose of the map's rule: a repeated type and id does not fail
        // the container, and the entry added first stays.
        map.addResource(type, id, bytes + pos, size);
        storage.seek64(size, OV::GP::IStorage::eSeekCurrent);
        if (storage.hasError())
            return false;
        pos += size;
    }
    return true;
}

// Puts the header into the buffer straight away, so a writer without any add still produces a
// container that mapResources accepts. The tag is written as characters, and every number after it
// in the chosen order.
ResourceContainerWriter::ResourceContainerWriter(OV::GP::Endian::eByteOrder order) : m_order(order)
{
    const char* tag = order == OV::GP::Endian::eLittleEndian ? "crsr" : "rsrc";
    for (char c : kMagic)
        m_bytes.push_back(static_cast<std::uint8_t>(c));
    for (int i = 0; i < 4; ++i)
        m_bytes.push_back(static_cast<std::uint8_t>(tag[i]));
    putU32(kVersion);
}

void ResourceContainerWriter::putU32(std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        // Picks the byte to write next. The value 1 becomes 01 00 00 00 in little-endian order and
        // 00 00 00 01 in big-endian order.
        const int shift = m_order == OV::GP::Endian::eLittleEndian ? 8 * i : 8 * (3 - i);
        m_bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Appends one record in the layout mapResources reads. Repeated ids are not checked here; on
// reading, the first one counts.
void ResourceContainerWriter::add(std::uint32_t type, std::uint32_t id, const void* data, std::size_t size)
{
    putU32(type);
    putU32(id);
    putU32(static_cast<std::uint32_t>(size));
    const auto* p = static_cast<const std::uint8_t*>(data);
    // An empty resource is its three numbers alone, and data may then be null.
    if (size != 0)
        m_bytes.insert(m_bytes.end(), p, p + size);
}

bool ResourceContainerWriter::writeFile(const std::filesystem::path& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
    out.close();
    // One test covers opening, writing and closing, because a failed stream stays failed. It comes
    // after close, so an error in flushing the last bytes is seen too.
    return static_cast<bool>(out);
}

namespace ResourceFacade {

ResourceMap g_theResourceMap;

bool registerResourceContainer(const char* name)
{
    return g_theResourceMap.addResourcesFromContainer(name);
}

// The caller owns the returned stream on both paths, and null means the resource was found in
// neither place. A registered container takes precedence over the bundle for the same type and id.
OV::GP::Stream* getResource(std::uint32_t id, const char* type, OV::GP::Endian::eByteOrder order)
{
    if (!g_theResourceMap.empty()) {
        if (const ResourceMap::ResEntry* entry = g_theResourceMap.find(resourceTypeCode(type), id)) {
            auto* stream = new MappedResourceStream(entry->data, static_cast<std::size_t>(entry->size));
            stream->setByteOrder(order);
            return stream;
        }
    }
    auto stream = std::make_unique<OV::GP::ResourceStream>();
    if (!stream->init(OV::GP::getCurrentDSOHandle(), id, type))
        return nullptr;
    // Set on both paths, so callers read numbers in the order they asked for wherever the resource
    // came from.
    stream->setByteOrder(order);
    return stream.release();
}

// Empties the lookup only; afterwards getResource goes to the bundle until a container is
// registered again.
void clearResourceMap()
{
    g_theResourceMap.clear();
}

} // namespace ResourceFacade

} // namespace OV::UIA
