#pragma once
// The registry implementation over the platform preferences service: a user domain and a system
// domain of one application. Owned by `Registry::s_pImpl`; called with the registry lock held.
// Key and domain names are taken as Mac Roman bytes, as the stored domains always were.

#include <optional>
#include <string>
#include <vector>

#include "gp/IRegistryImpl.h"
#include "platform/Preferences.h"

namespace OV::GP::DETAIL {

class CFRegistryImpl final : public IRegistryImpl {
public:
    CFRegistryImpl() = default;
    ~CFRegistryImpl() override;
    CFRegistryImpl(const CFRegistryImpl&) = delete;
    CFRegistryImpl& operator=(const CFRegistryImpl&) = delete;

    bool initSystemAndUser(const std::string& systemDomain, const std::string& userDomain);
    void deInit();
    // The value of the key in the scopes the mode names, user scope first.
    std::optional<platform::PrefValue> getCFProperty(const char* key, Registry::eGetMode mode) const;

    bool get(const char* key, std::string& out, Registry::eGetMode mode) override;
    bool get(const char* key, int defaultValue, int& out, Registry::eGetMode mode) override;
    bool get(const char* key, unsigned defaultValue, unsigned& out, Registry::eGetMode mode) override;
    bool get(const char* key, float defaultValue, float& out, Registry::eGetMode mode) override;
    bool set(const char* key, const std::string& value, Registry::eSetMode mode) override;
    bool set(const char* key, int value, Registry::eSetMode mode) override;
    bool set(const char* key, unsigned value, Registry::eSetMode mode) override;
    bool set(const char* key, float value, Registry::eSetMode mode) override;
    bool get(const char* key, std::vector<std::string>& out, Registry::eGetMode mode) override;
    bool set(const char* key, const std::vector<std::string>& value, Registry::eSetMode mode) override;
    bool remove(const char* key, Registry::eSetMode mode) override;
    bool removeSubKey(const char* key, Registry::eSetMode mode) override;
    bool removeAll(Registry::eSetMode mode) override;
    bool flush() override;
    bool needElevation() const override;
    bool setForceElevation() override;

private:
    bool m_initialised = false;
    std::optional<std::string> m_systemDomain;
    std::optional<std::string> m_userDomain;
};

} // namespace OV::GP::DETAIL
