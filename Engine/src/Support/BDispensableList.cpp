/*
 * Encodes and decodes the bytes of the list of dispensable items, and holds the path rules used
 * before one is deleted. It works on memory only, so reading and writing the file is left to the
 * caller. Header and AppendRecord produce exactly the layout that Parse reads, so a change to one
 * side needs the same change to the other. The path checks compare whole components and never ask
 * the file system.
 */
#include "Engine/Support/BDispensableList.h"

#include <algorithm>

namespace {

// Assembled byte by byte, lowest first, so the result depends neither on the host's byte order nor
// on alignment: 02 01 00 00 gives 258.
std::uint32_t readU32(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The non-empty parts between slashes.
std::vector<std::string_view> partsOf(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        // With no slash left, find returns npos and min turns it into the end of the path.
        // "/a//b/" gives "a" and "b"; the empty stretches are skipped.
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace

// Stops at the first damaged record but keeps those read before it. A caller must look at complete
// before it writes the records back; a header with no records counts as complete.
BDispensableList::Parsed BDispensableList::Parse(const std::uint8_t* data, std::size_t size)
{
    Parsed parsed;
    if (data == nullptr || size < kHeaderBytes || readU32(data) != kMagic || readU32(data + 4) != kVersion)
        return parsed;
    parsed.headerMatches = true;
    std::size_t pos = kHeaderBytes;
    while (pos < size) {
        if (size - pos < kRecordHeaderBytes)
            return parsed;
        const auto kind = static_cast<std::int16_t>(data[pos] | data[pos + 1] << 8);
        // Read as signed: a length with its top bit set is damage, not a 2 GiB path.
        const auto length = static_cast<std::int32_t>(readU32(data + pos + 4));
        if (length < 0 || length > kMaxPathBytes)
            return parsed;
        pos += kRecordHeaderBytes;
        // pos never passes size, so the subtraction cannot wrap, whereas adding length to pos
        // would need an overflow check of its own.
        if (size - pos < static_cast<std::size_t>(length))
            return parsed;
        parsed.records.push_back({kind, std::string(reinterpret_cast<const char*>(data + pos), static_cast<std::size_t>(length))});
        pos += static_cast<std::size_t>(length);
    }
    parsed.complete = true;
    return parsed;
}

std::vector<std::uint8_t> BDispensableList::Header()
{
    std::vector<std::uint8_t> bytes;
    appendU32(bytes, kMagic);
    appendU32(bytes, kVersion);
    return bytes;
}

// A record is a 16-bit kind, two zero bytes, a 32-bit length and the path without terminator: kind
// 1 with "/a" becomes 01 00 00 00 02 00 00 00 2F 61.
void BDispensableList::AppendRecord(std::vector<std::uint8_t>& bytes, std::int16_t kind, std::string_view path)
{
    const auto k = static_cast<std::uint16_t>(kind);
    bytes.push_back(static_cast<std::uint8_t>(k));
    bytes.push_back(static_cast<std::uint8_t>(k >> 8));
    bytes.push_back(0);
    bytes.push_back(0);
    appendU32(bytes, static_cast<std::uint32_t>(path.size()));
    bytes.insert(bytes.end(), path.begin(), path.end());
}

bool BDispensableList::IsAcceptablePath(std::string_view path)
{
    // A zero byte would cut the path short wherever it is handed on as a C string, turning
    // "/a/b\0/c" into its ancestor "/a/b".
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
        return false;
    const std::vector<std::string_view> parts = partsOf(path);
    // Refuses the root itself, written as "/" or "//".
    if (parts.empty())
        return false;
    for (std::string_view part : parts)
        if (part == "." || part == "..")
            return false;
    return true;
}

std::string BDispensableList::WithoutTrailingSlash(std::string_view path)
{
    // The size check keeps the root: "/a//" becomes "/a", but "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return std::string(path);
}

// Also true when both are the same folder. Whole parts are compared, so "/x/al" contains "/x/al/d"
// but not "/x/alan"; the root has no parts and contains everything.
bool BDispensableList::Contains(std::string_view folder, std::string_view inner)
{
    const std::vector<std::string_view> outer = partsOf(folder);
    const std::vector<std::string_view> parts = partsOf(inner);
    if (outer.size() > parts.size())
        return false;
    for (std::size_t i = 0; i < outer.size(); ++i)
        if (outer[i] != parts[i])
            return false;
    return true;
}
