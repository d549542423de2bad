/*
 * Holds the process-wide target, created on first use, and turns target codes into fixed names; a
 * code outside the five known ones gives "undefined".
 */
#include "uia/AppTarget.h"

namespace OV::UIA {

AppTarget& AppTarget::instance() noexcept
{
    static AppTarget appTarget;
    return appTarget;
}

const char* AppTarget::asString() const noexcept
{
    return asString(m_target);
}

const char* AppTarget::asString(std::uint32_t target) noexcept
{
    switch (target) {
    case kStandalone:
        return "Standalone";
    case kVST:
        return "VST";
    case kVST3:
        return "VST3";
    case kAU:
        return "AU";
    case kAAX:
        return "AAX";
    default:
        return "undefined";
    }
}

} // namespace OV::UIA
