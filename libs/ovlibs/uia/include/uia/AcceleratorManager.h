#pragma once
// AcceleratorManager: the application's map from key (key code with modifier bits) to command
// number. Owned by the application object; main thread.

#include <cstdint>
#include <map>

namespace OV::UIA {

class AcceleratorManager {
public:
    // Overwrites an earlier entry for the same key.
    void addAccelerator(std::uint32_t key, std::uint32_t command) { m_accelerators[key] = command; }
    void removeAccelerator(std::uint32_t key) { m_accelerators.erase(key); }
    // The command of key, 0 when none is assigned.
    std::uint32_t findCommand(std::uint32_t key) const
    {
        auto it = m_accelerators.find(key);
        return it == m_accelerators.end() ? 0 : it->second;
    }
    std::size_t size() const noexcept { return m_accelerators.size(); }

private:
    std::map<std::uint32_t, std::uint32_t> m_accelerators;
};

} // namespace OV::UIA
