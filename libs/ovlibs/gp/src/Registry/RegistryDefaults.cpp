#include "gp/RegistryDefaults.h"

#include "gp/FileSystem.h"
#include "gp/RegistryLock.h"
#include "platform/Preferences.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace OV::GP::DETAIL {

std::recursive_mutex Autolock::s_mutex;
std::recursive_mutex s_mutex;

namespace {

using platform::PrefScope;
using platform::PrefValue;
namespace prefs = platform::preferences;

// The value the defaults tool would have stored for the type option: "-string" as text, "-int"
// as a decimal integer (anything else is refused rather than stored as something unintended).
std::optional<PrefValue> typedValue(const char* typeOption, const std::string& value)
{
    if (!typeOption)
        return std::nullopt;
    if (std::strcmp(typeOption, "-string") == 0)
        return PrefValue::string(value);
    if (std::strcmp(typeOption, "-int") == 0) {
        if (value.empty())
            return std::nullopt;
        errno = 0;
        char* end = nullptr;
        const long long number = std::strtoll(value.c_str(), &end, 10);
        if (errno != 0 || *end != '\0')
            return std::nullopt;
        return PrefValue::integer(number);
    }
    return std::nullopt;
}

bool writeSystemValue(const std::string& domain, const std::string& valueName, const char* typeOption,
                      const std::string& value)
{
    const auto typed = typedValue(typeOption, value);
    if (!typed || valueName.empty())
        return false;
    std::lock_guard lock(s_mutex);
    return prefs::writeValueNow(domain, PrefScope::System, valueName, typed);
}

} // namespace

namespace ADMIN_RIGHTS {

std::string g_strFileName;

bool executeAsAdmin(const char* key, const char* typeOption, const std::string& value)
{
    if (!key)
        return false;
    return writeSystemValue(g_strFileName, key, typeOption, value);
}

} // namespace ADMIN_RIGHTS

namespace DEFAULTS {

std::string g_strUserDir;
const char* const g_uniqueString = "OVUniquePropertyUUID";
const char* const g_uniqueValue = "AF225FA1-9A52-48E3-A43E-86C294561152";

const std::string& getUserDir()
{
    if (g_strUserDir.empty()) {
        try {
            g_strUserDir = ov::filesystem::to_utf8_string(ov::filesystem::home_dir());
        } catch (...) {
            g_strUserDir.clear();
        }
        if (g_strUserDir.empty())
            if (const char* home = std::getenv("HOME"))
                g_strUserDir = home;
        if (g_strUserDir.size() >= 2 && g_strUserDir.back() == '/')
            g_strUserDir.pop_back();
    }
    return g_strUserDir;
}

bool writeKeyValue(const std::string& domain, const std::string& valueName, const char* typeOption,
                   const std::string& value, eLevel /*level*/)
{
    return writeSystemValue(domain, valueName, typeOption, value);
}

bool deleteKeyValue(const std::string& domain, const std::string& valueName, eLevel level)
{
    if ((level != eLevelUser && level != eLevelSystem && level != eLevelAdmin) || !prefs::isValidDomain(domain))
        return false;
    const PrefScope scope = level == eLevelUser ? PrefScope::User : PrefScope::System;
    if (level == eLevelAdmin && !prefs::domainFileExists(domain, scope))
        return true;
    std::lock_guard lock(s_mutex);
    if (valueName.empty())
        return prefs::deleteDomainFile(domain, scope);
    return prefs::writeValueNow(domain, scope, valueName, std::nullopt);
}

} // namespace DEFAULTS
} // namespace OV::GP::DETAIL
