#include "platform/Preferences.h"

#include "platform/Folders.h"

#include <plist/plist.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace platform {

PrefValue PrefValue::stringArray(const std::vector<std::string>& items)
{
    ArrayType values;
    values.reserve(items.size());
    for (const auto& item : items)
        values.push_back(PrefValue::string(item));
    return array(std::move(values));
}

namespace preferences {
namespace {

// Leaves room for "." + name + ".plist" + ".XXXXXX" within one file-name component.
constexpr std::size_t kMaxDomainLength = NAME_MAX - 15;
// Deeper nesting than any preference needs; a file beyond it is treated as unreadable.
constexpr int kMaxDepth = 256;

struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long mtimeSec = 0;
    long mtimeNsec = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const struct stat& st)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtimeSec = st.st_mtim.tv_sec;
    stamp.mtimeNsec = st.st_mtim.tv_nsec;
    return stamp;
}

FileStamp statPath(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return stampOf(st);
}

// The cached view of one file: what was read from disk and the changes not yet written.
struct Entry {
    bool loaded = false;
    FileStamp stamp;
    PrefDomain disk;
    std::map<std::string, std::optional<PrefValue>, std::less<>> pending;
};

std::mutex g_mutex;
// By file path, so a change of the folder variables (tests) never mixes domains.
std::map<std::string, Entry, std::less<>> g_cache;

// --- property-list conversion ---

// The writer stores whole seconds as a 32-bit number; dates beyond that range are kept at its ends.
constexpr double kMinDate = static_cast<double>(INT32_MIN);
constexpr double kMaxDate = static_cast<double>(INT32_MAX);

// libplist 2.2 keeps a date as a double but hands it out only as 32-bit whole seconds, converted
// without a range check and with the sign of dates just before the epoch lost. Its binary form
// carries the double itself: "bplist00", the one-item array (0xA1 and a reference), then the
// date object (0x33 and eight bytes big-endian). Nullopt for a date that is not a number.
std::optional<double> storedDate(plist_t node)
{
    plist_t array = plist_new_array();
    plist_array_append_item(array, plist_copy(node));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(array, &bytes, &length);
    plist_free(array);
    std::optional<double> seconds;
    if (bytes && length >= 19 && static_cast<unsigned char>(bytes[8]) == 0xA1 &&
        static_cast<unsigned char>(bytes[10]) == 0x33) {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = bits << 8 | static_cast<unsigned char>(bytes[11 + i]);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isnan(value))
            seconds = std::clamp(value, kMinDate, kMaxDate);
    }
    if (bytes)
        plist_to_bin_free(bytes);
    return seconds;
}

// libplist asserts (and so aborts the process) when asked for a key or text that holds a NUL
// byte, which a binary file can carry. Its XML form writes such texts out whole, so a NUL byte
// there finds them before the tree is walked.
bool holdsTextWithNul(plist_t root)
{
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    if (!xml)
        return true;
    const bool found = std::memchr(xml, '\0', length) != nullptr;
    plist_to_xml_free(xml);
    return found;
}

std::optional<PrefValue> fromPlist(plist_t node, int depth)
{
    if (!node || depth > kMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        std::string value = text ? text : "";
        std::free(text);
        return PrefValue::string(std::move(value));
    }
    case PLIST_UINT: {
        std::uint64_t bits = 0;
        plist_get_uint_val(node, &bits);
        return PrefValue::integer(static_cast<std::int64_t>(bits));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return PrefValue::real(value);
    }
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return PrefValue::boolean(value != 0);
    }
    case PLIST_DATE: {
        const auto seconds = storedDate(node);
        if (!seconds)
            return std::nullopt;
        return PrefValue::date(*seconds);
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        std::vector<std::uint8_t> value(bytes, bytes + (bytes ? length : 0));
        std::free(bytes);
        return PrefValue::data(std::move(value));
    }
    case PLIST_ARRAY: {
        PrefValue::ArrayType items;
        const std::uint32_t count = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < count; ++i) {
            auto item = fromPlist(plist_array_get_item(node, i), depth + 1);
            if (!item)
                return std::nullopt;
            items.push_back(std::move(*item));
        }
        return PrefValue::array(std::move(items));
    }
    case PLIST_DICT: {
        PrefValue::DictionaryType items;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        bool ok = iter != nullptr;
        while (ok) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            auto item = fromPlist(value, depth + 1);
            if (item)
                items.emplace_back(key ? key : "", std::move(*item));
            else
                ok = false;
            std::free(key);
        }
        std::free(iter);
        if (!ok)
            return std::nullopt;
        return PrefValue::dictionary(std::move(items));
    }
    default:
        // Keyed-archiver identifiers and the like never occur in preferences.
        return std::nullopt;
    }
}

plist_t toPlist(const PrefValue& value)
{
    switch (value.type()) {
    case PrefValue::Type::String:
        return plist_new_string(value.asString().c_str());
    case PrefValue::Type::Integer:
        return plist_new_uint(static_cast<std::uint64_t>(value.asInteger()));
    case PrefValue::Type::Real:
        return plist_new_real(value.asReal());
    case PrefValue::Type::Boolean:
        return plist_new_bool(value.asBoolean() ? 1 : 0);
    case PrefValue::Type::Date: {
        const double given = value.asDate().seconds;
        const double seconds = std::isnan(given) ? 0.0 : std::clamp(given, kMinDate, kMaxDate);
        const double whole = std::floor(seconds);
        return plist_new_date(static_cast<std::int32_t>(whole),
                              static_cast<std::int32_t>(std::lround((seconds - whole) * 1e6)));
    }
    case PrefValue::Type::Data: {
        const auto& bytes = value.asData().bytes;
        return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    case PrefValue::Type::Array: {
        plist_t node = plist_new_array();
        for (const auto& item : value.asArray())
            plist_array_append_item(node, toPlist(item));
        return node;
    }
    case PrefValue::Type::Dictionary: {
        plist_t node = plist_new_dict();
        for (const auto& [key, item] : value.asDictionary())
            plist_dict_set_item(node, key.c_str(), toPlist(item));
        return node;
    }
    }
    return plist_new_string("");
}

plist_t domainToPlist(const PrefDomain& domain)
{
    plist_t root = plist_new_dict();
    for (const auto& [key, value] : domain)
        plist_dict_set_item(root, key.c_str(), toPlist(value));
    return root;
}

// XML when it reads back unchanged, else binary; empty when neither keeps the values (texts
// with NUL bytes, which the library cannot carry).
std::string encodeDomain(const PrefDomain& domain)
{
    plist_t root = domainToPlist(domain);
    std::string bytes;
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root, &out, &length);
    if (out) {
        bytes.assign(out, length);
        plist_to_xml_free(out);
    }
    if (parseDomain(bytes) != std::optional<PrefDomain>(domain)) {
        bytes.clear();
        out = nullptr;
        length = 0;
        plist_to_bin(root, &out, &length);
        if (out) {
            bytes.assign(out, length);
            plist_to_bin_free(out);
        }
        if (parseDomain(bytes) != std::optional<PrefDomain>(domain))
            bytes.clear();
    }
    plist_free(root);
    return bytes;
}

// --- files ---

std::string folderFor(PrefScope scope)
{
    return scope == PrefScope::User ? userPreferencesFolder() : systemPreferencesFolder();
}

std::string pathFor(std::string_view domain, PrefScope scope)
{
    if (!isValidDomain(domain))
        return {};
    const std::string folder = folderFor(scope);
    if (folder.empty())
        return {};
    return folder + "/" + std::string(domain) + ".plist";
}

// Reads the file; a missing, unreadable or unparsable file gives an empty domain.
PrefDomain readDisk(const std::string& path, FileStamp& stamp)
{
    stamp = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        stamp = statPath(path);
        return {};
    }
    stamp = stampOf(st);
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                bytes.clear();
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    auto domain = parseDomain(bytes);
    return domain ? std::move(*domain) : PrefDomain();
}

void refresh(Entry& entry, const std::string& path)
{
    if (entry.loaded && statPath(path) == entry.stamp)
        return;
    entry.disk = readDisk(path, entry.stamp);
    entry.loaded = true;
}

bool makeFolders(const std::string& folder, mode_t mode)
{
    if (folder.empty())
        return false;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        const std::string part = folder.substr(0, pos);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the bytes to a temporary file beside the target, then renames it over the target (or,
// with `exclusive`, links it there only when no file exists yet).
bool writeFileAtomically(const std::string& path, PrefScope scope, const std::string& bytes, bool exclusive)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = path.substr(0, slash);
    if (!makeFolders(folder, scope == PrefScope::User ? 0700 : 0755))
        return false;

    mode_t mode = scope == PrefScope::User ? 0600 : 0644;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;

    std::string temp = folder + "/." + path.substr(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) {
        if (exclusive)
            ok = ::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST;
        else
            ok = ::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!ok || exclusive)
        ::unlink(temp.c_str());
    return ok;
}

void applyChange(PrefDomain& domain, const std::string& key, const std::optional<PrefValue>& value)
{
    if (value)
        domain.insert_or_assign(key, *value);
    else
        domain.erase(key);
}

// Writes `merged` when it differs from what the file holds; a missing file that would stay
// empty is not created.
bool store(Entry& entry, const std::string& path, PrefScope scope, PrefDomain merged)
{
    if (merged == entry.disk && (entry.stamp.exists || merged.empty()))
        return true;
    const std::string bytes = encodeDomain(merged);
    if (bytes.empty() || !writeFileAtomically(path, scope, bytes, false))
        return false;
    entry.disk = std::move(merged);
    entry.stamp = statPath(path);
    return true;
}

} // namespace

bool isValidDomain(std::string_view domain)
{
    if (domain.empty() || domain.size() > kMaxDomainLength || domain == "." || domain == "..")
        return false;
    return domain.find('/') == std::string_view::npos && domain.find('\0') == std::string_view::npos;
}

std::string domainFile(std::string_view domain, PrefScope scope)
{
    return pathFor(domain, scope);
}

bool domainFileExists(std::string_view domain, PrefScope scope)
{
    const std::string path = pathFor(domain, scope);
    return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

std::optional<PrefValue> copyValue(std::string_view domain, PrefScope scope, std::string_view key)
{
    const std::string path = pathFor(domain, scope);
    if (path.empty())
        return std::nullopt;
    std::lock_guard lock(g_mutex);
    Entry& entry = g_cache[path];
    if (auto it = entry.pending.find(key); it != entry.pending.end())
        return it->second;
    refresh(entry, path);
    if (auto it = entry.disk.find(std::string(key)); it != entry.disk.end())
        return it->second;
    return std::nullopt;
}

std::vector<std::string> copyKeyList(std::string_view domain, PrefScope scope)
{
    const std::string path = pathFor(domain, scope);
    if (path.empty())
        return {};
    std::lock_guard lock(g_mutex);
    Entry& entry = g_cache[path];
    refresh(entry, path);
    std::set<std::string> keys;
    for (const auto& item : entry.disk)
        keys.insert(item.first);
    for (const auto& [key, value] : entry.pending) {
        if (value)
            keys.insert(key);
        else
            keys.erase(key);
    }
    return {keys.begin(), keys.end()};
}

bool setValue(std::string_view domain, PrefScope scope, std::string_view key, std::optional<PrefValue> value)
{
    const std::string path = pathFor(domain, scope);
    if (path.empty())
        return false;
    std::lock_guard lock(g_mutex);
    g_cache[path].pending.insert_or_assign(std::string(key), std::move(value));
    return true;
}

bool synchronize(std::string_view domain, PrefScope scope)
{
    const std::string path = pathFor(domain, scope);
    if (path.empty())
        return false;
    std::lock_guard lock(g_mutex);
    Entry& entry = g_cache[path];
    refresh(entry, path);
    if (entry.pending.empty())
        return true;
    PrefDomain merged = entry.disk;
    for (const auto& [key, value] : entry.pending)
        applyChange(merged, key, value);
    if (!store(entry, path, scope, std::move(merged)))
        return false;
    entry.pending.clear();
    return true;
}

bool writeValueNow(std::string_view domain, PrefScope scope, std::string_view key, const std::optional<PrefValue>& value)
{
    const std::string path = pathFor(domain, scope);
    if (path.empty())
        return false;
    std::lock_guard lock(g_mutex);
    Entry& entry = g_cache[path];
    refresh(entry, path);
    PrefDomain merged = entry.disk;
    const std::string name(key);
    applyChange(merged, name, value);
    if (!store(entry, path, scope, std::move(merged)))
        return false;
    entry.pending.erase(name);
    return true;
}

bool createDomainFile(std::string_view domain, PrefScope scope)
{
    const std::string path = pathFor(domain, scope);
    if (path.empty())
        return false;
    std::lock_guard lock(g_mutex);
    if (!statPath(path).exists && !writeFileAtomically(path, scope, encodeDomain({}), true))
        return false;
    return ::access(path.c_str(), W_OK) == 0;
}

bool deleteDomainFile(std::string_view domain, PrefScope scope)
{
    const std::string path = pathFor(domain, scope);
    if (path.empty())
        return false;
    std::lock_guard lock(g_mutex);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return false;
    g_cache.erase(path);
    return true;
}

std::optional<PrefDomain> parseDomain(std::string_view bytes)
{
    if (bytes.empty())
        return PrefDomain();
    if (bytes.size() > UINT32_MAX)
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    std::optional<PrefDomain> result;
    if (plist_get_node_type(root) == PLIST_DICT && !holdsTextWithNul(root)) {
        if (auto value = fromPlist(root, 0)) {
            result.emplace();
            for (auto& [key, item] : value->asDictionary())
                result->insert_or_assign(key, item);
        }
    }
    plist_free(root);
    return result;
}

std::string serializeDomain(const PrefDomain& domain)
{
    return encodeDomain(domain);
}

} // namespace preferences
} // namespace platform
