#pragma once
// A handle on one preferences domain ("com.orvane.X") opened with access flags: reads from one
// scope with an optional fallback to the other, writes, removals, and a listing of the domain's
// values. Any number of keys may be open at once. A key is owned by its creator and used by one
// thread at a time; every operation that touches the preferences service holds the registry lock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace OV::GP {

namespace DETAIL {
class Registry2KeyCF;
} // namespace DETAIL

namespace Registry2 {

class tKey {
public:
    // Open flags; the values are stored by callers.
    enum : std::uint32_t {
        eRead = 0x001,         // read access; the domain is synchronised when opened
        eWrite = 0x002,        // write access; synchronised when opened and at close
        eCreate = 0x004,       // the file need not exist; it is created at open
        eUserScope = 0x008,    // the current user's preferences
        eSystemScope = 0x010,  // the preferences of all users of this computer
        eAsAdmin = 0x020,      // system-wide writes at once; dropped when running as root
        eWithFallback = 0x080, // with eRead: a value missing in the first scope is looked up in the other
        eEitherFile = 0x100,   // with eRead and eWithFallback: open when either file exists
    };

    struct tValueInfo {
        std::string name;
        std::uint32_t type = 0;  // 1 a number, 2 a string
        std::uint32_t scope = 0; // 1 system scope, 0 user scope
    };

    class tValueInfoList : public std::vector<tValueInfo> {
    public:
        static constexpr std::size_t npos = static_cast<std::size_t>(-1);
        // The first element at or after `start` with exactly this name and scope (3 matches
        // both scopes); npos when there is none.
        std::size_t findValue(const std::string& name, std::size_t start, std::uint32_t scope) const;
    };

    tKey();
    ~tKey();
    tKey(const tKey&) = delete;
    tKey& operator=(const tKey&) = delete;

    bool open(const std::string& path, std::uint32_t flags);
    void close();
    bool valid() const;
    // The path of the last open; empty after close.
    std::string getPath() const;

    // Case-insensitive.
    bool findValue(const std::string& name) const;
    bool findValue(const char* name) const;
    bool removeValue(const std::string& name);
    bool removeValue(const char* name);

    // Reads leave `out` untouched when they fail. Writes of the value already stored write nothing.
    bool getValueString(const std::string& name, std::string& out) const;
    bool getValueString(const char* name, std::string& out) const;
    bool setValueString(const std::string& name, const std::string& value);
    bool setValueString(const char* name, const std::string& value);
    bool getValueSint32(const std::string& name, std::int32_t& out) const;
    bool getValueSint32(const char* name, std::int32_t& out) const;
    bool setValueSint32(const std::string& name, std::int32_t value);
    bool setValueSint32(const char* name, std::int32_t value);
    bool getValueUint32(const std::string& name, std::uint32_t& out) const;
    bool getValueUint32(const char* name, std::uint32_t& out) const;
    bool setValueUint32(const std::string& name, std::uint32_t value);
    bool setValueUint32(const char* name, std::uint32_t value);
    bool getValueBool(const std::string& name, bool& out) const;
    bool getValueBool(const char* name, bool& out) const;
    bool setValueBool(const std::string& name, bool value);
    bool setValueBool(const char* name, bool value);

    // Appends the domain's string and number values; true when the list is not empty afterwards.
    bool collectValues(tValueInfoList& out) const;

    void createData();
    void disposeData();

private:
    DETAIL::Registry2KeyCF* data() const;

    alignas(std::max_align_t) unsigned char m_data[256];
    bool m_hasData = false;
};

} // namespace Registry2
} // namespace OV::GP
