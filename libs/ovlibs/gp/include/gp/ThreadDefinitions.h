#pragma once
// Thread priorities on the scale of the host scheduler (31 = normal), built from the portable
// priority classes. Plain value type.

#include <cstdint>

namespace OV::GP::ThreadDefinitions {

enum ePriority : std::int32_t {
    ePriorityNormal = 0,
    ePriorityAboveNormal = 1,
    ePriorityBelowNormal = 2,
    ePriorityTimeCritical = 3,
    ePriorityHighest = 4,
    ePriorityLowest = 5,
    ePriorityIdle = 6,
    ePriorityBackground = 7,
    ePriorityDefault = 8,
};

class Priority {
public:
    constexpr Priority(ePriority priority = ePriorityNormal) noexcept : m_value(map(priority)) {}
    // Any value outside the classes gives the normal priority.
    constexpr explicit Priority(std::int32_t priority) noexcept : m_value(map(priority)) {}

    constexpr std::int32_t value() const noexcept { return m_value; }
    constexpr bool operator==(const Priority&) const noexcept = default;

private:
    static constexpr std::int32_t map(std::int32_t priority) noexcept
    {
        switch (priority) {
        case 1: return 37;
        case 2: return 25;
        case 3: return 47;
        case 4: return 43;
        case 5: return 21;
        case 6: return 21;
        case 7: return 25;
        default: return 31; // 0, 8 and anything else
        }
    }

    std::int32_t m_value;
};

} // namespace OV::GP::ThreadDefinitions
