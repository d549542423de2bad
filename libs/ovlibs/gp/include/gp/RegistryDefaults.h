#pragma once
// System-wide preference writes made at once, and the defaults-tool functions of the preference
// keys. There is no administrator-rights tool on this platform: these write the system domain's
// file directly with the rights the process has (no escalation) and fail cleanly without them.
// Callers hold the registry lock; each function takes `DETAIL::s_mutex` inside it.

#include <cstdint>
#include <string>

namespace OV::GP::DETAIL {

namespace ADMIN_RIGHTS {

// The system domain of the registry facade; set by CFRegistryImpl::initSystemAndUser.
extern std::string g_strFileName;

// Writes one value of type option "-string" or "-int" (the value as decimal text) into the
// system domain `g_strFileName`; false when the option or the value is invalid or the write fails.
bool executeAsAdmin(const char* key, const char* typeOption, const std::string& value);

} // namespace ADMIN_RIGHTS

namespace DEFAULTS {

enum eLevel : std::uint32_t {
    eLevelUser = 0,   // the user's property-list file
    eLevelSystem = 1, // the system file, with the process's own rights
    eLevelAdmin = 2,  // the system file, as system-wide write at once
};

extern std::string g_strUserDir;
extern const char* const g_uniqueString;
extern const char* const g_uniqueValue;

// The user's home folder, cached for the life of the process (one trailing "/" removed).
const std::string& getUserDir();

// Writes one value ("-string" or "-int") into the system file of the domain; the level is unused.
bool writeKeyValue(const std::string& domain, const std::string& valueName, const char* typeOption,
                   const std::string& value, eLevel level);

// Removes one value from the domain's file of the level; an empty value name deletes the file.
bool deleteKeyValue(const std::string& domain, const std::string& valueName, eLevel level);

} // namespace DEFAULTS
} // namespace OV::GP::DETAIL
