#pragma once
// Preferences domains: the stand-in for the system's preferences service. A domain "com.orvane.X"
// is one property-list file, "$XDG_CONFIG_HOME/Orvane/Preferences/com.orvane.X.plist" in the user
// scope and "<first of $XDG_CONFIG_DIRS>/Orvane/Preferences/com.orvane.X.plist" in the system
// scope. Files are read and written with libplist; writes go to a temporary file in the same
// folder that is then renamed over the old one, so a reader never sees half a file.
//
// The service keeps a process-wide cache per file: values set are held as pending changes until
// `synchronize`, which re-reads the file, applies only the pending keys and writes the result, so
// keys written meanwhile by someone else survive. A file that cannot be parsed reads as an empty
// domain and stays untouched on disk until the next write that succeeds. The system scope is
// written with the rights the process has; nothing here asks for more.
//
// Every function is safe from any thread (one internal lock). A domain name that could leave the
// preferences folder (empty, containing "/" or NUL, "." or "..", or too long for a file name) is
// rejected: reads find nothing and writes fail.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

enum class PrefScope : std::uint8_t {
    User,   // the current user's domain
    System, // the domain for all users of this computer
};

// One property-list value of any type, so a domain rewritten by us keeps what other writers stored.
class PrefValue {
public:
    enum class Type : std::uint8_t { String, Integer, Real, Boolean, Date, Data, Array, Dictionary };
    using ArrayType = std::vector<PrefValue>;
    // Ordered as read, so a rewrite keeps the layout.
    using DictionaryType = std::vector<std::pair<std::string, PrefValue>>;
    // Seconds since 2001-01-01 00:00:00 UTC, the property-list epoch. Files carry 32-bit whole
    // seconds: dates beyond that range read and write as its first or last second.
    struct DateType {
        double seconds = 0;
        bool operator==(const DateType&) const = default;
    };
    struct DataType {
        std::vector<std::uint8_t> bytes;
        bool operator==(const DataType&) const = default;
    };

    PrefValue() : m_value(std::string()) {}
    static PrefValue string(std::string text) { return PrefValue(Storage(std::move(text))); }
    static PrefValue integer(std::int64_t value) { return PrefValue(Storage(value)); }
    static PrefValue real(double value) { return PrefValue(Storage(value)); }
    static PrefValue boolean(bool value) { return PrefValue(Storage(value)); }
    static PrefValue date(double secondsSince2001) { return PrefValue(Storage(DateType{secondsSince2001})); }
    static PrefValue data(std::vector<std::uint8_t> bytes) { return PrefValue(Storage(DataType{std::move(bytes)})); }
    static PrefValue array(ArrayType items) { return PrefValue(Storage(std::move(items))); }
    static PrefValue dictionary(DictionaryType items) { return PrefValue(Storage(std::move(items))); }
    // An array of strings, the form lists of texts are stored in.
    static PrefValue stringArray(const std::vector<std::string>& items);

    Type type() const noexcept { return static_cast<Type>(m_value.index()); }
    bool is(Type t) const noexcept { return type() == t; }

    // Each accessor requires the matching type.
    const std::string& asString() const { return std::get<std::string>(m_value); }
    std::int64_t asInteger() const { return std::get<std::int64_t>(m_value); }
    double asReal() const { return std::get<double>(m_value); }
    bool asBoolean() const { return std::get<bool>(m_value); }
    const DateType& asDate() const { return std::get<DateType>(m_value); }
    const DataType& asData() const { return std::get<DataType>(m_value); }
    const ArrayType& asArray() const { return std::get<ArrayType>(m_value); }
    const DictionaryType& asDictionary() const { return std::get<DictionaryType>(m_value); }

    bool operator==(const PrefValue& other) const { return m_value == other.m_value; }

private:
    // Alternatives in the order of Type.
    using Storage = std::variant<std::string, std::int64_t, double, bool, DateType, DataType, ArrayType, DictionaryType>;
    explicit PrefValue(Storage value) : m_value(std::move(value)) {}
    Storage m_value;
};

// The values of one domain, by key.
using PrefDomain = std::map<std::string, PrefValue>;

namespace preferences {

// False for names that would not stay a plain file name inside the preferences folder.
bool isValidDomain(std::string_view domain);

// The domain's file in the scope ("<folder>/<domain>.plist"); empty for an invalid domain.
std::string domainFile(std::string_view domain, PrefScope scope);

// The domain's file exists and the process may read it.
bool domainFileExists(std::string_view domain, PrefScope scope);

// The value of a key: pending changes first, else the file (re-read when it changed on disk).
std::optional<PrefValue> copyValue(std::string_view domain, PrefScope scope, std::string_view key);

// Every key of the domain, sorted; empty when it has none.
std::vector<std::string> copyKeyList(std::string_view domain, PrefScope scope);

// Sets (a value) or removes (nullopt) a key as a pending change; false for an invalid domain.
bool setValue(std::string_view domain, PrefScope scope, std::string_view key, std::optional<PrefValue> value);

// Writes the pending changes of the domain on top of the file's current content and reloads it.
// True when there was nothing to write or the write succeeded; on failure the changes stay pending.
bool synchronize(std::string_view domain, PrefScope scope);

// Writes (a value) or removes (nullopt) one key in the file at once, leaving other pending changes
// pending. Removing a key from a missing file succeeds without creating it.
bool writeValueNow(std::string_view domain, PrefScope scope, std::string_view key, const std::optional<PrefValue>& value);

// Creates the domain's file as an empty domain when it is missing; true when it exists afterwards.
bool createDomainFile(std::string_view domain, PrefScope scope);

// Deletes the domain's file and drops its pending changes; true when it is gone (or never was).
bool deleteDomainFile(std::string_view domain, PrefScope scope);

// Reading and writing property lists (XML, or binary for reading). A parse failure, a top level
// that is not a dictionary, a key or text holding a NUL byte, or a date that is not a number gives
// nullopt.
std::optional<PrefDomain> parseDomain(std::string_view bytes);
std::string serializeDomain(const PrefDomain& domain);

} // namespace preferences
} // namespace platform
