#pragma once
// The platform object behind a preference key: the domain, the open flags in force and the
// fallback scope. Lives inside the private data of `Registry2::tKey`, which owns it; used by the
// key's thread, with the registry lock held around every call of the preferences service.

#include <cstdint>
#include <optional>
#include <string>

#include "gp/Registry2.h"
#include "platform/Preferences.h"

namespace OV::GP::DETAIL {

class Registry2KeyCF {
public:
    Registry2KeyCF() = default;
    ~Registry2KeyCF();
    Registry2KeyCF(const Registry2KeyCF&) = delete;
    Registry2KeyCF& operator=(const Registry2KeyCF&) = delete;

    bool open(const std::string& path, std::uint32_t flags);
    void close();
    bool findValue(const std::string& name) const;
    bool removeValue(const std::string& name);
    bool getValue(const std::string& name, std::string& out) const;
    bool getValue(const std::string& name, std::int32_t& out) const;
    bool setValue(const std::string& name, const std::string& value);
    bool setValue(const std::string& name, std::int32_t value);
    // An 8- to 64-bit integer (truncated to 32 bits) or a boolean; other types do not count.
    static bool getS32ValueFromRef(const platform::PrefValue& value, std::int32_t& out);
    bool collectValues(Registry2::tKey::tValueInfoList& out) const;

    bool valid() const { return m_domain.has_value() && m_opened; }
    const std::string& path() const { return m_path; }
    std::uint32_t flags() const { return m_flags; }

    // Fallback scopes: the flag bits of the scope.
    static constexpr std::uint32_t kFallbackNone = 0;
    static constexpr std::uint32_t kFallbackUser = 0x08;
    static constexpr std::uint32_t kFallbackSystem = 0x10;

private:
    // Reads use the user scope with eUserScope, writes the system scope with eSystemScope.
    platform::PrefScope firstScope() const;
    platform::PrefScope writeScope() const;
    bool hasFallback() const;
    platform::PrefScope fallbackScope() const;
    // The administrator path or a write of the scope with undo when it cannot be stored.
    bool store(const std::string& name, const platform::PrefValue& value, const char* typeOption,
               const std::string& text);

    std::string m_path;
    std::optional<std::string> m_domain;
    std::uint32_t m_flags = 0;
    std::uint32_t m_fallbackScope = kFallbackNone;
    bool m_opened = false;
};

} // namespace OV::GP::DETAIL
