#include "gp/Registry2KeyCF.h"

#include "gp/RegistryDefaults.h"
#include "gp/RegistryLock.h"
#include "gp/StringUtil.h"
#include "gp/SystemInfo.h"

#include <cstdio>

namespace OV::GP::DETAIL {
namespace {

using platform::PrefScope;
using platform::PrefValue;
using tKey = Registry2::tKey;
namespace prefs = platform::preferences;

bool any(std::uint32_t flags, std::uint32_t bits)
{
    return (flags & bits) != 0;
}

std::string lowered(const std::string& text)
{
    std::string copy = text;
    try {
        StringUtil::toLower(copy);
    } catch (...) {
        // Ill-formed UTF-8 compares by its bytes.
        copy = text;
    }
    return copy;
}

std::string formatInt(std::int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

} // namespace

Registry2KeyCF::~Registry2KeyCF()
{
    close();
}

PrefScope Registry2KeyCF::firstScope() const
{
    return any(m_flags, tKey::eUserScope) ? PrefScope::User : PrefScope::System;
}

PrefScope Registry2KeyCF::writeScope() const
{
    return any(m_flags, tKey::eSystemScope) ? PrefScope::System : PrefScope::User;
}

bool Registry2KeyCF::hasFallback() const
{
    return any(m_flags, tKey::eRead) && any(m_flags, tKey::eWithFallback) && m_fallbackScope != kFallbackNone;
}

PrefScope Registry2KeyCF::fallbackScope() const
{
    return m_fallbackScope == kFallbackSystem ? PrefScope::System : PrefScope::User;
}

bool Registry2KeyCF::open(const std::string& path, std::uint32_t flags)
{
    Autolock lock;
    close();

    const std::uint32_t effective = Authentication::s_bProcessElevated ? (flags & ~std::uint32_t(tKey::eAsAdmin)) : flags;
    const bool fallbackMode = any(effective, tKey::eRead) && any(effective, tKey::eWithFallback);
    const bool eitherFile = any(effective, tKey::eEitherFile);
    const bool userScope = any(effective, tKey::eUserScope);
    const bool systemScope = any(effective, tKey::eSystemScope);
    const bool create = any(effective, tKey::eCreate);
    const bool writes = any(effective, tKey::eWrite | tKey::eCreate);

    // The fallback reads the scope that the first reads do not.
    const std::uint32_t otherScope = userScope ? kFallbackSystem : kFallbackUser;
    std::uint32_t fallback = kFallbackNone;

    bool userExists = false;
    if (!(fallbackMode && !eitherFile && !userScope)) {
        userExists = prefs::domainFileExists(path, PrefScope::User);
        if (userScope && !create && !userExists)
            return false;
        if (fallbackMode)
            fallback = otherScope;
    }
    bool systemExists = false;
    if (fallbackMode || systemScope) {
        systemExists = prefs::domainFileExists(path, PrefScope::System);
        if (systemScope && !create && !systemExists)
            return false;
        if (fallbackMode && !eitherFile && fallback == kFallbackNone)
            fallback = otherScope;
    }
    if (fallbackMode && !userExists && !systemExists)
        return false;
    if (!prefs::isValidDomain(path))
        return false;

    m_path = path;
    m_flags = effective;
    m_fallbackScope = fallback;
    m_opened = true;
    m_domain = path;
    if (any(effective, tKey::eRead | tKey::eWrite))
        prefs::synchronize(*m_domain, writeScope());

    bool ok = false;
    if (any(effective, tKey::eAsAdmin)) {
        if (writes) {
            ok = DEFAULTS::writeKeyValue(*m_domain, DEFAULTS::g_uniqueString, "-string", DEFAULTS::g_uniqueValue,
                                         DEFAULTS::eLevelAdmin);
            if (ok) {
                prefs::synchronize(*m_domain, PrefScope::System);
                if (DEFAULTS::deleteKeyValue(*m_domain, DEFAULTS::g_uniqueString, DEFAULTS::eLevelAdmin))
                    prefs::synchronize(*m_domain, PrefScope::System);
            }
        } else {
            ok = prefs::domainFileExists(*m_domain, PrefScope::System);
        }
    } else if (any(effective, tKey::eWithFallback)) {
        ok = prefs::domainFileExists(*m_domain, PrefScope::System) || prefs::domainFileExists(*m_domain, PrefScope::User);
    } else {
        const PrefScope scope = userScope ? PrefScope::User : PrefScope::System;
        if (!create)
            ok = prefs::domainFileExists(*m_domain, scope);
        else
            ok = true;
        if (ok && writes)
            ok = prefs::createDomainFile(*m_domain, scope);
    }
    // A key whose open failed is left closed, so nobody mistakes it for a usable one.
    if (!ok)
        close();
    return ok;
}

void Registry2KeyCF::close()
{
    Autolock lock;
    if (m_domain && m_opened && any(m_flags, tKey::eWrite | tKey::eCreate))
        prefs::synchronize(*m_domain, writeScope());
    m_domain.reset();
    m_path.clear();
    m_opened = false;
    m_flags = 0;
    m_fallbackScope = kFallbackNone;
}

bool Registry2KeyCF::findValue(const std::string& name) const
{
    Autolock lock;
    if (!m_domain)
        return false;
    const std::string wanted = lowered(name);
    const auto matches = [&](PrefScope scope) {
        for (const auto& key : prefs::copyKeyList(*m_domain, scope))
            if (lowered(key) == wanted)
                return true;
        return false;
    };
    return matches(firstScope()) || (hasFallback() && matches(fallbackScope()));
}

bool Registry2KeyCF::removeValue(const std::string& name)
{
    Autolock lock;
    if (!m_domain)
        return false;
    if (any(m_flags, tKey::eAsAdmin)) {
        if (!DEFAULTS::deleteKeyValue(*m_domain, name, DEFAULTS::eLevelAdmin))
            return false;
        prefs::synchronize(*m_domain, PrefScope::System);
        return true;
    }
    const bool system = any(m_flags, tKey::eSystemScope);
    // The removal's own result, so a value that could not be removed is not reported as gone.
    const bool removed = DEFAULTS::deleteKeyValue(*m_domain, name, system ? DEFAULTS::eLevelSystem : DEFAULTS::eLevelUser);
    if (removed)
        prefs::synchronize(*m_domain, system ? PrefScope::System : PrefScope::User);
    return removed;
}

bool Registry2KeyCF::getS32ValueFromRef(const PrefValue& value, std::int32_t& out)
{
    if (value.is(PrefValue::Type::Integer)) {
        out = static_cast<std::int32_t>(static_cast<std::uint32_t>(value.asInteger()));
        return true;
    }
    if (value.is(PrefValue::Type::Boolean)) {
        out = value.asBoolean() ? 1 : 0;
        return true;
    }
    return false;
}

bool Registry2KeyCF::getValue(const std::string& name, std::string& out) const
{
    Autolock lock;
    if (!m_domain)
        return false;
    auto read = [&](PrefScope scope) {
        const auto value = prefs::copyValue(*m_domain, scope, name);
        if (!value || !value->is(PrefValue::Type::String))
            return false;
        out = value->asString();
        return true;
    };
    return read(firstScope()) || (hasFallback() && read(fallbackScope()));
}

bool Registry2KeyCF::getValue(const std::string& name, std::int32_t& out) const
{
    Autolock lock;
    if (!m_domain)
        return false;
    auto read = [&](PrefScope scope) {
        const auto value = prefs::copyValue(*m_domain, scope, name);
        return value && getS32ValueFromRef(*value, out);
    };
    return read(firstScope()) || (hasFallback() && read(fallbackScope()));
}

bool Registry2KeyCF::store(const std::string& name, const PrefValue& value, const char* typeOption,
                           const std::string& text)
{
    Autolock lock;
    if (any(m_flags, tKey::eAsAdmin)) {
        if (!DEFAULTS::writeKeyValue(*m_domain, name, typeOption, text, DEFAULTS::eLevelAdmin))
            return false;
        if (any(m_flags, tKey::eWrite | tKey::eCreate))
            prefs::synchronize(*m_domain, writeScope());
        return true;
    }
    const PrefScope scope = writeScope();
    // Undo restores what this scope held, never a value read from the fallback scope.
    const auto previous = prefs::copyValue(*m_domain, scope, name);
    prefs::setValue(*m_domain, scope, name, value);
    const bool stored = prefs::synchronize(*m_domain, scope);
    if (!stored) {
        prefs::setValue(*m_domain, scope, name, previous);
        prefs::synchronize(*m_domain, scope);
    }
    return stored;
}

bool Registry2KeyCF::setValue(const std::string& name, const std::string& value)
{
    Autolock lock;
    if (!m_domain)
        return false;
    std::string current;
    if (getValue(name, current) && current == value)
        return true;
    return store(name, PrefValue::string(value), "-string", value);
}

bool Registry2KeyCF::setValue(const std::string& name, std::int32_t value)
{
    Autolock lock;
    if (!m_domain)
        return false;
    std::int32_t current = 0;
    if (getValue(name, current) && current == value)
        return true;
    return store(name, PrefValue::integer(value), "-int", formatInt(value));
}

bool Registry2KeyCF::collectValues(tKey::tValueInfoList& out) const
{
    Autolock lock;
    if (!m_domain)
        return false;
    // Each value is labelled with the scope it was read from.
    auto collect = [&](PrefScope scope) {
        const std::uint32_t scopeField = scope == PrefScope::System ? 1 : 0;
        for (const auto& key : prefs::copyKeyList(*m_domain, scope)) {
            const auto value = prefs::copyValue(*m_domain, scope, key);
            if (!value)
                continue;
            if (value->is(PrefValue::Type::String))
                out.push_back({key, 2, scopeField});
            else if (value->is(PrefValue::Type::Integer) || value->is(PrefValue::Type::Real))
                out.push_back({key, 1, scopeField});
        }
    };
    collect(firstScope());
    if (hasFallback())
        collect(fallbackScope());
    return !out.empty();
}

} // namespace OV::GP::DETAIL
