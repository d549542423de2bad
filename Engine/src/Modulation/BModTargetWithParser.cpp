#include "Engine/Modulation/BModTargetWithParser.h"

#include "Engine/Modulation/BModTarget.h"

#include <cstddef>
#include <type_traits>

// The slot's head is laid out as the assignment's, so that both read alike field by field. Neither
// class is standard-layout (a base with members, a private member), which GCC and Clang accept
// for offsetof as long as there is no virtual base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(BModTargetBase) == sizeof(BModTarget::targetId));
static_assert(offsetof(BModTargetWithParser, targetId) == offsetof(BModTarget, targetId));
static_assert(offsetof(BModTargetWithParser, objIdx) == offsetof(BModTarget, objIdx));
static_assert(offsetof(BModTargetWithParser, flags) == offsetof(BModTarget, flags));
static_assert(offsetof(BModTargetWithParser, delay) == offsetof(BModTarget, delay));
static_assert(offsetof(BModTargetWithParser, intensity) == offsetof(BModTarget, intensity));
#pragma GCC diagnostic pop
static_assert(std::is_same_v<std::underlying_type_t<BModTargetBase::eTarget>, decltype(BModTarget::targetId)>);
static_assert(std::is_same_v<decltype(BModTargetWithParser::objIdx), decltype(BModTarget::objIdx)>);
static_assert(std::is_same_v<decltype(BModTargetWithParser::flags), decltype(BModTarget::flags)>);
static_assert(std::is_same_v<decltype(BModTargetWithParser::delay), decltype(BModTarget::delay)>);
static_assert(std::is_same_v<decltype(BModTargetWithParser::intensity), decltype(BModTarget::intensity)>);
static_assert(BModTargetWithParser::kFlagInvert == BModTarget::kFlagInvert);
static_assert(BModTargetWithParser::kFlagIntensityVariant == BModTarget::kFlagIntensityVariant);
static_assert(BModTargetWithParser::kFlagInvert == BModParser::kFlagInvert);

void BModTargetWithParser::SetFrom(const BModTarget& entry) noexcept
{
    targetId = static_cast<eTarget>(entry.targetId);
    objIdx = entry.objIdx;
    flags = entry.flags;
    delay = entry.delay;
    intensity = entry.intensity;
}

bool BModTargetWithParser::Agrees(const BModTarget& entry) const noexcept
{
    constexpr std::uint8_t kCompared = kFlagInvert | kFlagIntensityVariant;
    if (entry.targetId != targetId || ((entry.flags ^ flags) & kCompared) != 0)
        return false;
    return !TargetHasObjIdx() || entry.objIdx == objIdx;
}
