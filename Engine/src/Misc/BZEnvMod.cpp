#include "Engine/Misc/BZEnvMod.h"

#include "Engine/BDsp.h"
#include "Engine/BZoneLevelEnv.h"

#include <cmath>
#include <cstdint>
#include <limits>

bool BZEnvMod::IsSpeedLocked() const noexcept { return env != nullptr && env->speedLock; }

// A segment runs from its point to the next (the last one to the end of the sample); points may
// fall as well as rise, so either order holds a position between them.
bool BZEnvMod::SegmentHolds(int point, int pos) const noexcept
{
    const int count = env->GetNumSegments();
    const BZoneLevelEnvSegment* points = env->GetSegments();
    const std::int32_t a = points[point].position;
    const std::int32_t b = point + 1 < count ? points[point + 1].position : std::numeric_limits<std::int32_t>::max();
    return (a <= pos && pos < b) || (b <= pos && pos < a);
}

int BZEnvMod::FindSegment(int pos) const noexcept
{
    if (env == nullptr || env->GetSegments() == nullptr)
        return 0;
    const int count = env->GetNumSegments();
    const BZoneLevelEnvSegment* points = env->GetSegments();
    if (segment >= 0 && segment < count) {
        if (segment == 0 && points[0].position > pos)
            return 0;
        if (SegmentHolds(segment, pos))
            return segment;
    }
    const auto search = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            if (i == 0 && points[0].position > pos)
                return 0;
            if (SegmentHolds(i, pos))
                return i;
        }
        return -1;
    };
    if (const int found = search(segment + 1 > 0 ? segment + 1 : 0, count); found >= 0)
        return found;
    if (segment <= 0)
        return 0;
    const int found = search(0, segment < count ? segment : count);
    return found >= 0 ? found : 0;
}

void BZEnvMod::SetCurveFactorFrom(int point) noexcept
{
    const float c = std::fabs(16.0f * env->GetSegments()[point].curve);
    curveFactor = BDsp::FastExp2(c * 1.442695f);
}

void BZEnvMod::ChangeStartPos(int pos) noexcept
{
    position = reverseOffset >= 1 ? reverseOffset - pos : pos;
    positionFrac = 0.0f;
    const int previous = segment;
    segment = FindSegment(position);
    if (env == nullptr || env->GetSegments() == nullptr || segment < 0 || segment >= env->GetNumSegments())
        return;
    segmentChanged = segmentChanged || segment != previous;
    // Taken even when the segment stays: the envelope may be new, and a stale factor of 1 would
    // divide by zero in a curved segment.
    SetCurveFactorFrom(segment);
}
