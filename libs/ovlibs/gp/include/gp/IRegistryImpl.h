#pragma once
// The interface behind the registry facade: one object per application domain, owned by
// `Registry::s_pImpl`, called only with the registry lock held. Float values travel as the
// 32-bit integer carrying their bit pattern.

#include <string>
#include <vector>

#include "gp/Registry.h"

namespace OV::GP::DETAIL {

class IRegistryImpl {
public:
    virtual ~IRegistryImpl() = default;

    virtual bool get(const char* key, std::string& out, Registry::eGetMode mode) = 0;
    virtual bool get(const char* key, int defaultValue, int& out, Registry::eGetMode mode) = 0;
    virtual bool get(const char* key, unsigned defaultValue, unsigned& out, Registry::eGetMode mode) = 0;
    virtual bool get(const char* key, float defaultValue, float& out, Registry::eGetMode mode) = 0;
    virtual bool set(const char* key, const std::string& value, Registry::eSetMode mode) = 0;
    virtual bool set(const char* key, int value, Registry::eSetMode mode) = 0;
    virtual bool set(const char* key, unsigned value, Registry::eSetMode mode) = 0;
    virtual bool set(const char* key, float value, Registry::eSetMode mode) = 0;
    virtual bool get(const char* key, std::vector<std::string>& out, Registry::eGetMode mode) = 0;
    virtual bool set(const char* key, const std::vector<std::string>& value, Registry::eSetMode mode) = 0;
    virtual bool remove(const char* key, Registry::eSetMode mode) = 0;
    virtual bool removeSubKey(const char* key, Registry::eSetMode mode) = 0;
    virtual bool removeAll(Registry::eSetMode mode) = 0;
    virtual bool flush() = 0;
    virtual bool needElevation() const = 0;
    virtual bool setForceElevation() = 0;
};

} // namespace OV::GP::DETAIL
