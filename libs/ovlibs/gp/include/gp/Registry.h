#pragma once
// The application's preferences store: a static facade over one implementation object that
// reads and writes named values (strings, 32-bit integers, unsigned integers, lists of strings)
// of one application domain, in the user scope and the system-wide scope. The application module
// owns its lifetime (`init` at start, `deInit` at the end). Any thread may call it: every
// operation holds the registry lock `DETAIL::Autolock::s_mutex` for its whole duration.
// Before `init` and after `deInit` reads fail and deliver their defaults, writes fail.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OV::GP {

namespace DETAIL {
class IRegistryImpl;
} // namespace DETAIL

class Registry {
public:
    enum eGetMode : std::uint32_t {
        eGetUser = 0,           // user scope only
        eGetSystem = 1,         // system scope only
        eGetUserThenSystem = 2, // user scope; when the key is not found there, system scope
    };
    enum eSetMode : std::uint32_t {
        eSetUser = 0,          // user scope
        eSetSystem = 1,        // system scope, with the rights the process has
        eSetSystemAsAdmin = 2, // system scope at once (strings, integers); lists and removals as 1
    };

    // initSystemAndUser(name, name, key, key); true.
    static bool init(const std::string& name, const std::string& key);
    // Domains are "com.orvane." + key, or the name itself when the key is empty. True.
    static bool initSystemAndUser(const std::string& systemName, const std::string& userName,
                                  const std::string& systemKey, const std::string& userKey);
    // Flushes and destroys the implementation; true, also when there is none.
    static bool deInit();
    // Flushes and replaces the domain by init(name, key).
    static void changeKey(const std::string& name, const std::string& key);

    // On failure `out` is the default text and the result false.
    static bool get(const char* key, const char* defaultText, std::string& out, eGetMode mode);
    // On failure `out` is the default and the result false.
    static bool get(const char* key, int defaultValue, int& out, eGetMode mode);
    static bool get(const char* key, unsigned defaultValue, unsigned& out, eGetMode mode);
    // `out` is emptied first; true when a list was found (also an empty one).
    static bool get(const char* key, std::vector<std::string>& out, eGetMode mode);

    // In mode 2 a value equal to the one stored system-wide is not written again.
    static bool set(const char* key, const std::string& value, eSetMode mode);
    static bool set(const char* key, const char* value, eSetMode mode);
    static bool set(const char* key, int value, eSetMode mode);
    static bool set(const char* key, unsigned value, eSetMode mode);
    // An empty list removes the key.
    static bool set(const char* key, const std::vector<std::string>& value, eSetMode mode);

    static bool remove(const char* key, eSetMode mode);
    // Writes pending values of both scopes to disk.
    static void flush();

    static std::unique_ptr<DETAIL::IRegistryImpl> s_pImpl;
};

} // namespace OV::GP
