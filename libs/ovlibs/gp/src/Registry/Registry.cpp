#include "gp/Registry.h"

#include <cstdlib>

#include "gp/CFRegistryImpl.h"
#include "gp/RegistryLock.h"

namespace OV::GP {
namespace {

std::string domainOf(const std::string& name, const std::string& key)
{
    return key.empty() ? name : "com.orvane." + key;
}

} // namespace

std::unique_ptr<DETAIL::IRegistryImpl> Registry::s_pImpl;

bool Registry::init(const std::string& name, const std::string& key)
{
    return initSystemAndUser(name, name, key, key);
}

bool Registry::initSystemAndUser(const std::string& systemName, const std::string& userName,
                                 const std::string& systemKey, const std::string& userKey)
{
    DETAIL::Autolock lock;
    // The old object goes first: its shut-down clears the administrator domain the new one sets.
    if (s_pImpl) {
        s_pImpl->flush();
        s_pImpl.reset();
    }
    auto impl = std::make_unique<DETAIL::CFRegistryImpl>();
    impl->initSystemAndUser(domainOf(systemName, systemKey), domainOf(userName, userKey));
    s_pImpl = std::move(impl);
    // A process that ends without deInit still flushes its values, and does so before the
    // globals the flush uses (preference cache, administrator domain) are destroyed: a handler
    // registered after their construction runs before their destructors.
    static const bool flushAtExit = std::atexit([] { Registry::deInit(); }) == 0;
    (void)flushAtExit;
    return true;
}

bool Registry::deInit()
{
    DETAIL::Autolock lock;
    if (!s_pImpl)
        return true;
    s_pImpl->flush();
    s_pImpl.reset();
    return true;
}

void Registry::changeKey(const std::string& name, const std::string& key)
{
    DETAIL::Autolock lock;
    deInit();
    init(name, key);
}

bool Registry::get(const char* key, const char* defaultText, std::string& out, eGetMode mode)
{
    DETAIL::Autolock lock;
    if (s_pImpl && s_pImpl->get(key, out, mode))
        return true;
    out = defaultText ? defaultText : "";
    return false;
}

bool Registry::get(const char* key, int defaultValue, int& out, eGetMode mode)
{
    DETAIL::Autolock lock;
    if (s_pImpl)
        return s_pImpl->get(key, defaultValue, out, mode);
    out = defaultValue;
    return false;
}

bool Registry::get(const char* key, unsigned defaultValue, unsigned& out, eGetMode mode)
{
    DETAIL::Autolock lock;
    if (s_pImpl)
        return s_pImpl->get(key, defaultValue, out, mode);
    out = defaultValue;
    return false;
}

bool Registry::get(const char* key, std::vector<std::string>& out, eGetMode mode)
{
    DETAIL::Autolock lock;
    if (s_pImpl)
        return s_pImpl->get(key, out, mode);
    out.clear();
    return false;
}

bool Registry::set(const char* key, const std::string& value, eSetMode mode)
{
    DETAIL::Autolock lock;
    if (!s_pImpl)
        return false;
    if (mode == eSetSystemAsAdmin && s_pImpl->needElevation()) {
        std::string stored;
        if (s_pImpl->get(key, stored, eGetSystem) && stored == value)
            return true;
    }
    return s_pImpl->set(key, value, mode);
}

bool Registry::set(const char* key, const char* value, eSetMode mode)
{
    return set(key, std::string(value ? value : ""), mode);
}

bool Registry::set(const char* key, int value, eSetMode mode)
{
    DETAIL::Autolock lock;
    if (!s_pImpl)
        return false;
    if (mode == eSetSystemAsAdmin && s_pImpl->needElevation()) {
        int stored = 0;
        if (s_pImpl->get(key, 0, stored, eGetSystem) && stored == value)
            return true;
    }
    return s_pImpl->set(key, value, mode);
}

bool Registry::set(const char* key, unsigned value, eSetMode mode)
{
    DETAIL::Autolock lock;
    if (!s_pImpl)
        return false;
    if (mode == eSetSystemAsAdmin && s_pImpl->needElevation()) {
        unsigned stored = 0;
        if (s_pImpl->get(key, 0u, stored, eGetSystem) && stored == value)
            return true;
    }
    return s_pImpl->set(key, value, mode);
}

bool Registry::set(const char* key, const std::vector<std::string>& value, eSetMode mode)
{
    DETAIL::Autolock lock;
    if (!s_pImpl)
        return false;
    if (mode == eSetSystemAsAdmin && s_pImpl->needElevation()) {
        std::vector<std::string> stored;
        if (s_pImpl->get(key, stored, eGetSystem) && stored == value)
            return true;
    }
    return s_pImpl->set(key, value, mode);
}

bool Registry::remove(const char* key, eSetMode mode)
{
    DETAIL::Autolock lock;
    return s_pImpl && s_pImpl->remove(key, mode);
}

void Registry::flush()
{
    DETAIL::Autolock lock;
    if (s_pImpl)
        s_pImpl->flush();
}

} // namespace OV::GP
