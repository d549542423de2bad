// Values from MIDI controllers and host parameters arriving at a binding, and the binding's
// range arithmetic.

#include "Engine/Parameters/BAutomationObject.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Parameters/BParVal.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Tags whose binding switches at 0.5 instead of following the value.
constexpr std::int32_t kInsertEffectOn = 20;
constexpr std::int32_t kSendEffectOn = 326;
constexpr std::int32_t kIntModOn = 431;

// How close a controller must come to the parameter's value to take it over, and the smallest
// range width doUnRange divides by.
constexpr float kCatchTolerance = 0.001f;
constexpr float kMinRangeWidth = 0.01f;

} // namespace

std::int64_t BAutomationObject::NowUs() noexcept
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t BAutomationObject::getMsSinceTouchedExternal() const noexcept
{
    return (NowUs() - touchTimeUs) / 1000;
}

bool BAutomationObject::IsEqual(const BAutomationObject& other) const noexcept
{
    return adressMode == other.adressMode && softTakeOver == other.softTakeOver && chainIdx == other.chainIdx &&
           adress == other.adress && parTag == other.parTag && objIdx == other.objIdx &&
           rangeFrom == other.rangeFrom && rangeTo == other.rangeTo;
}

float BAutomationObject::doUnRange(const BAutomationObject& binding, float x) noexcept
{
    const float offset = x - binding.rangeFrom;
    if (std::fabs(offset) <= kCatchTolerance)
        return 0.0f;
    float width = binding.rangeTo - binding.rangeFrom;
    if (width >= 0.0f && width < kMinRangeWidth)
        width = kMinRangeWidth;
    else if (width < 0.0f && width > -kMinRangeWidth)
        width = -kMinRangeWidth;
    return std::clamp(offset / width, 0.0f, 1.0f);
}

std::int32_t BAutomationObject::ValueKindOf(BParTag tag) noexcept
{
    const std::int32_t t = tag;
    return t == kInsertEffectOn || t == kSendEffectOn || t == kIntModOn ? kSwitch : kContinuous;
}

void BAutomationObject::SetFromExternal(float value)
{
    if (ExternalValueObserver observer = externalValueObserver.load(std::memory_order_acquire))
        observer(*this, value);

    if (switchMode >= 1) {
        const bool on = value > 0.5f;
        if (on != (currentValue > 0.5f))
            changed = true;
        currentValue = value;
        if (engine != nullptr)
            engine->IO_SetEnginePar(programIdx, parTag, BParProperties::repUnity, BParVal(on), objIdx, groupIdx,
                                    chainIdx, true, false, true);
        return;
    }

    lastExternalValue = value;
    touchTimeUs = NowUs();
    const float mapped = rangeFrom + (rangeTo - rangeFrom) * value;
    if (softTakeOver) {
        // A controller that starts away from the parameter must first cross it, so that the
        // parameter never jumps to where the controller happens to stand.
        switch (takeOverState) {
        case takeOverUnknown:
            if (mapped > currentValue) {
                takeOverState = takeOverAbove;
                return;
            }
            if (mapped < currentValue) {
                takeOverState = takeOverBelow;
                return;
            }
            takeOverState = takeOverCaught;
            break;
        case takeOverAbove:
            if (mapped > currentValue + kCatchTolerance)
                return;
            takeOverState = takeOverCaught;
            break;
        case takeOverBelow:
            if (mapped < currentValue - kCatchTolerance)
                return;
            takeOverState = takeOverCaught;
            break;
        default:
            break;
        }
    }
    currentValue = mapped;
    changed = true;
    if (engine != nullptr)
        engine->IO_SetEnginePar(programIdx, parTag, BParProperties::repUnity, BParVal(mapped), objIdx, groupIdx,
                                chainIdx, true, false, true);
}
