#pragma once
// AppTarget: the kind of host the program runs in (the sampler sets 1, "Standalone"). Written
// once on the main thread before other threads start, read directly afterwards.

#include <cstdint>

namespace OV::UIA {

class AppTarget {
public:
    enum : std::uint32_t { kStandalone = 1, kVST = 2, kVST3 = 3, kAU = 5, kAAX = 8 };

    static AppTarget& instance() noexcept;

    void setTarget(std::uint32_t target) noexcept { m_target = target; }
    std::uint32_t getTarget() const noexcept { return m_target; }
    // "Standalone", "VST", "VST3", "AU", "AAX", or "undefined" for any other value.
    const char* asString() const noexcept;
    static const char* asString(std::uint32_t target) noexcept;

    std::uint32_t m_target = 0;
};

} // namespace OV::UIA
