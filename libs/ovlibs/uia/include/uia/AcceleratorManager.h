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
    // The command of key, 0 when none is assigned. A key without an entry of its own is looked
    // up again without bits 17 to 23, so a keypad key takes the main keyboard's accelerator.
    std::uint32_t findCommand(std::uint32_t key) const
    {
        auto it = m_accelerators.find(key);
        if (it == m_accelerators.end())
            it = m_accelerators.find(key & 0xFF01FFFFu);
        return it == m_accelerators.end() ? 0 : it->second;
    }
    void removeAll() { m_accelerators.clear(); }
    std::size_t size() const noexcept { return m_accelerators.size(); }

private:
    std::map<std::uint32_t, std::uint32_t> m_accelerators;
};

} // namespace OV::UIA
