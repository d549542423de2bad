#include "gp/CFRegistryImpl.h"

#include "gp/RegistryDefaults.h"
#include "gp/SystemInfo.h"
#include "gp/StringEncoding.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace OV::GP::DETAIL {
namespace {

using platform::PrefScope;
using platform::PrefValue;
namespace prefs = platform::preferences;

// Key and domain names as stored: their bytes read as Mac Roman text.
std::optional<std::string> nameOf(const char* text)
{
    if (!text)
        return std::nullopt;
    return std::string(StringEncoding(CharSequence<char>(text), StringEncoding::eMacRoman));
}

bool readsUser(Registry::eGetMode mode)
{
    return mode == Registry::eGetUser || mode == Registry::eGetUserThenSystem;
}

bool readsSystem(Registry::eGetMode mode)
{
    return mode == Registry::eGetSystem || mode == Registry::eGetUserThenSystem;
}

// A stored integer counts when it fits 32 signed bits; a wider one would lose its value.
bool int32Of(const std::optional<PrefValue>& value, int& out)
{
    if (!value || !value->is(PrefValue::Type::Integer))
        return false;
    const std::int64_t v = value->asInteger();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<int>(v);
    return true;
}

std::uint32_t bitsOf(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatOf(std::uint32_t bits)
{
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

CFRegistryImpl::~CFRegistryImpl()
{
    deInit();
}

bool CFRegistryImpl::initSystemAndUser(const std::string& systemDomain, const std::string& userDomain)
{
    deInit();
    m_systemDomain = nameOf(systemDomain.c_str());
    m_userDomain = nameOf(userDomain.c_str());
    ADMIN_RIGHTS::g_strFileName = *m_systemDomain;
    m_initialised = true;
    return prefs::isValidDomain(*m_systemDomain) && prefs::isValidDomain(*m_userDomain);
}

void CFRegistryImpl::deInit()
{
    ADMIN_RIGHTS::g_strFileName.clear();
    if (m_initialised) {
        flush();
        m_initialised = false;
    }
    m_systemDomain.reset();
    m_userDomain.reset();
}

std::optional<PrefValue> CFRegistryImpl::getCFProperty(const char* key, Registry::eGetMode mode) const
{
    const auto name = nameOf(key);
    if (!name)
        return std::nullopt;
    std::optional<PrefValue> value;
    if (readsUser(mode) && m_userDomain)
        value = prefs::copyValue(*m_userDomain, PrefScope::User, *name);
    if (!value && readsSystem(mode) && m_systemDomain)
        value = prefs::copyValue(*m_systemDomain, PrefScope::System, *name);
    return value;
}

bool CFRegistryImpl::get(const char* key, std::string& out, Registry::eGetMode mode)
{
    const auto value = getCFProperty(key, mode);
    if (!value || !value->is(PrefValue::Type::String))
        return false;
    out = value->asString();
    return true;
}

bool CFRegistryImpl::get(const char* key, int defaultValue, int& out, Registry::eGetMode mode)
{
    const auto name = nameOf(key);
    if (!name)
        return false;
    bool valid = false;
    if (readsUser(mode) && m_userDomain)
        valid = int32Of(prefs::copyValue(*m_userDomain, PrefScope::User, *name), out);
    if (!valid && readsSystem(mode) && m_systemDomain)
        valid = int32Of(prefs::copyValue(*m_systemDomain, PrefScope::System, *name), out);
    if (!valid)
        out = defaultValue;
    return valid;
}

bool CFRegistryImpl::get(const char* key, unsigned defaultValue, unsigned& out, Registry::eGetMode mode)
{
    int bits = static_cast<int>(out);
    const bool found = get(key, static_cast<int>(defaultValue), bits, mode);
    out = static_cast<unsigned>(bits);
    return found;
}

bool CFRegistryImpl::get(const char* key, float defaultValue, float& out, Registry::eGetMode mode)
{
    int bits = static_cast<int>(bitsOf(out));
    const bool found = get(key, static_cast<int>(bitsOf(defaultValue)), bits, mode);
    out = floatOf(static_cast<std::uint32_t>(bits));
    return found;
}

bool CFRegistryImpl::set(const char* key, const std::string& value, Registry::eSetMode mode)
{
    const auto name = nameOf(key);
    if (!name)
        return false;
    switch (mode) {
    case Registry::eSetUser:
        return m_userDomain && prefs::setValue(*m_userDomain, PrefScope::User, *name, PrefValue::string(value));
    case Registry::eSetSystem:
        return m_systemDomain && prefs::setValue(*m_systemDomain, PrefScope::System, *name, PrefValue::string(value));
    case Registry::eSetSystemAsAdmin:
        return ADMIN_RIGHTS::executeAsAdmin(name->c_str(), "-string", value);
    }
    return false;
}

bool CFRegistryImpl::set(const char* key, int value, Registry::eSetMode mode)
{
    const auto name = nameOf(key);
    if (!name)
        return false;
    switch (mode) {
    case Registry::eSetUser:
        return m_userDomain && prefs::setValue(*m_userDomain, PrefScope::User, *name, PrefValue::integer(value));
    case Registry::eSetSystem:
        return m_systemDomain && prefs::setValue(*m_systemDomain, PrefScope::System, *name, PrefValue::integer(value));
    case Registry::eSetSystemAsAdmin: {
        char text[16];
        std::snprintf(text, sizeof text, "%d", value);
        return ADMIN_RIGHTS::executeAsAdmin(name->c_str(), "-int", text);
    }
    }
    return false;
}

bool CFRegistryImpl::set(const char* key, unsigned value, Registry::eSetMode mode)
{
    return set(key, static_cast<int>(value), mode);
}

bool CFRegistryImpl::set(const char* key, float value, Registry::eSetMode mode)
{
    return set(key, static_cast<int>(bitsOf(value)), mode);
}

bool CFRegistryImpl::get(const char* key, std::vector<std::string>& out, Registry::eGetMode mode)
{
    out.clear();
    const auto value = getCFProperty(key, mode);
    if (!value || !value->is(PrefValue::Type::Array))
        return false;
    for (const auto& item : value->asArray())
        if (item.is(PrefValue::Type::String))
            out.push_back(item.asString());
    return true;
}

bool CFRegistryImpl::set(const char* key, const std::vector<std::string>& value, Registry::eSetMode mode)
{
    const auto name = nameOf(key);
    if (!name)
        return false;
    std::optional<PrefValue> stored;
    if (!value.empty())
        stored = PrefValue::stringArray(value);
    if (mode == Registry::eSetUser)
        return m_userDomain && prefs::setValue(*m_userDomain, PrefScope::User, *name, std::move(stored));
    if (mode == Registry::eSetSystem || mode == Registry::eSetSystemAsAdmin)
        return m_systemDomain && prefs::setValue(*m_systemDomain, PrefScope::System, *name, std::move(stored));
    return false;
}

bool CFRegistryImpl::remove(const char* key, Registry::eSetMode mode)
{
    const auto name = nameOf(key);
    if (!name)
        return false;
    if (mode == Registry::eSetUser)
        return m_userDomain && prefs::setValue(*m_userDomain, PrefScope::User, *name, std::nullopt);
    if (mode == Registry::eSetSystem || mode == Registry::eSetSystemAsAdmin)
        return m_systemDomain && prefs::setValue(*m_systemDomain, PrefScope::System, *name, std::nullopt);
    return false;
}

bool CFRegistryImpl::removeSubKey(const char* key, Registry::eSetMode mode)
{
    return remove(key, mode);
}

bool CFRegistryImpl::removeAll(Registry::eSetMode mode)
{
    const bool user = mode == Registry::eSetUser;
    const auto& domain = user ? m_userDomain : m_systemDomain;
    if (!domain)
        return false;
    const PrefScope scope = user ? PrefScope::User : PrefScope::System;
    const auto keys = prefs::copyKeyList(*domain, scope);
    if (keys.empty())
        return false;
    for (const auto& key : keys)
        prefs::setValue(*domain, scope, key, std::nullopt);
    return true;
}

bool CFRegistryImpl::flush()
{
    if (m_userDomain)
        prefs::synchronize(*m_userDomain, PrefScope::User);
    return m_systemDomain && prefs::synchronize(*m_systemDomain, PrefScope::System);
}

bool CFRegistryImpl::needElevation() const
{
    return !Authentication::s_bProcessElevated;
}

bool CFRegistryImpl::setForceElevation()
{
    return true;
}

} // namespace OV::GP::DETAIL
