#include "platform/ResourceFork.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::uint32_t kAppleDoubleMagic = 0x00051607u;
constexpr std::uint32_t kResourceForkEntry = 2;
constexpr std::size_t kForkHeaderBytes = 16;
// Map: a copy of the fork header, next-map handle, file reference, attributes, then the offsets of
// the type list and the name list.
constexpr std::size_t kMapHeaderBytes = 28;

std::uint32_t be32(const unsigned char* p) noexcept
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t be16(const unsigned char* p) noexcept { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// [begin, begin + size) lies inside [0, limit).
bool inside(std::uint64_t begin, std::uint64_t size, std::uint64_t limit) noexcept
{
    return begin <= limit && size <= limit - begin;
}

// The whole file, when it is a regular file of at most `limit` bytes.
enum class ReadResult { kRead, kMissing, kTooLarge };
ReadResult readWhole(const std::string& path, std::int64_t limit, std::vector<unsigned char>& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ReadResult::kMissing;
    struct stat st {};
    ReadResult result = ReadResult::kRead;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = ReadResult::kMissing;
    } else if (st.st_size > limit) {
        result = ReadResult::kTooLarge;
    } else {
        out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        out.resize(done); // a file that shrank while read is taken as far as it went
    }
    ::close(fd);
    return result;
}

} // namespace

std::string ResourceFork::companionPath(const std::string& posixPath)
{
    const std::size_t slash = posixPath.find_last_of('/');
    if (slash == std::string::npos)
        return "._" + posixPath;
    return posixPath.substr(0, slash + 1) + "._" + posixPath.substr(slash + 1);
}

void ResourceFork::close() noexcept
{
    m_open = false;
    m_bytes.clear();
    m_entries.clear();
}

ResourceFork::Status ResourceFork::open(const std::string& posixPath)
{
    close();
    if (posixPath.empty() || posixPath.back() == '/')
        return Status::kNoFork;
    const Status status = openCompanion(posixPath);
    if (status != Status::kNoFork)
        return status;
    // An alias (a symbolic link) reads its target's data, so its target's companion serves too.
    char* resolved = ::realpath(posixPath.c_str(), nullptr);
    if (resolved == nullptr)
        return status;
    const std::string target(resolved);
    std::free(resolved);
    return target == posixPath ? status : openCompanion(target);
}

ResourceFork::Status ResourceFork::openCompanion(const std::string& posixPath)
{
    // An AppleDouble file is its header and entry table plus the fork; the bound is generous.
    switch (readWhole(companionPath(posixPath), kMaxForkBytes + 4096, m_bytes)) {
    case ReadResult::kMissing: return Status::kNoFork;
    case ReadResult::kTooLarge: return Status::kDamaged;
    case ReadResult::kRead: break;
    }
    Status status = Status::kNoFork;
    const std::size_t size = m_bytes.size();
    const unsigned char* b = m_bytes.data();
    if (size >= 4 && be32(b) == kAppleDoubleMagic) {
        // Magic, version, 16 filler bytes, the entry count, then entries of id, offset and length.
        if (size < 26) {
            status = Status::kDamaged;
        } else {
            const std::size_t count = be16(b + 24);
            if (!inside(26, 12 * std::uint64_t{count}, size)) {
                status = Status::kDamaged;
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    const unsigned char* e = b + 26 + 12 * i;
                    if (be32(e) != kResourceForkEntry)
                        continue;
                    const std::uint32_t at = be32(e + 4);
                    const std::uint32_t length = be32(e + 8);
                    if (!inside(at, length, size))
                        status = Status::kDamaged;
                    else if (length == 0)
                        status = Status::kNoFork; // written for other metadata only
                    else
                        status = parseFork(at, length);
                    break;
                }
            }
        }
    } else if (size == 0) {
        status = Status::kNoFork;
    } else {
        status = parseFork(0, size);
    }
    if (status != Status::kOpened)
        close();
    m_open = status == Status::kOpened;
    return status;
}

ResourceFork::Status ResourceFork::parseFork(std::size_t begin, std::size_t size)
{
    if (size < kForkHeaderBytes || static_cast<std::int64_t>(size) > kMaxForkBytes)
        return Status::kDamaged;
    const unsigned char* fork = m_bytes.data() + begin;
    const std::uint32_t dataAt = be32(fork);
    const std::uint32_t mapAt = be32(fork + 4);
    const std::uint32_t dataLength = be32(fork + 8);
    const std::uint32_t mapLength = be32(fork + 12);
    if (!inside(dataAt, dataLength, size) || !inside(mapAt, mapLength, size) || mapLength < kMapHeaderBytes + 2)
        return Status::kDamaged;
    const unsigned char* map = fork + mapAt;
    const std::size_t typeListAt = be16(map + 24);
    if (!inside(typeListAt, 2, mapLength))
        return Status::kDamaged;
    const unsigned char* typeList = map + typeListAt;
    // Counts are stored less one: 0xFFFF is an empty list.
    const std::size_t types = static_cast<std::uint16_t>(be16(typeList) + 1);
    if (!inside(typeListAt + 2, 8 * std::uint64_t{types}, mapLength))
        return Status::kDamaged;
    std::vector<Entry> entries;
    for (std::size_t t = 0; t < types; ++t) {
        const unsigned char* item = typeList + 2 + 8 * t;
        const std::uint32_t type = be32(item);
        const std::size_t refs = static_cast<std::uint16_t>(be16(item + 4) + 1);
        const std::size_t refsAt = typeListAt + be16(item + 6);
        if (!inside(refsAt, 12 * std::uint64_t{refs}, mapLength))
            return Status::kDamaged;
        for (std::size_t r = 0; r < refs; ++r) {
            const unsigned char* ref = map + refsAt + 12 * r;
            const auto id = static_cast<std::int16_t>(be16(ref));
            const std::uint32_t at = be32(ref + 4) & 0xFFFFFFu; // the first byte holds attributes
            if (!inside(at, 4, dataLength))
                return Status::kDamaged;
            const std::uint32_t length = be32(fork + dataAt + at);
            if (!inside(std::uint64_t{at} + 4, length, dataLength))
                return Status::kDamaged;
            entries.push_back({type, id, begin + dataAt + at + 4, length});
        }
    }
    m_entries = std::move(entries);
    return Status::kOpened;
}

bool ResourceFork::find(std::uint32_t type, std::int16_t id, Resource& out) const
{
    if (!m_open)
        return false;
    for (const Entry& e : m_entries)
        if (e.type == type && e.id == id) {
            out.data = m_bytes.data() + e.offset;
            out.size = e.size;
            return true;
        }
    return false;
}

} // namespace platform
