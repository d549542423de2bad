#include "Engine/Misc/BZEnvMod.h"

#include "Engine/Voice/BDsp.h"
#include "Engine/Model/BZoneLevelEnv.h"

#include <algorithm>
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

bool BZEnvMod::HasPoints() const noexcept
{
    return env != nullptr && env->GetSegments() != nullptr && env->GetNumSegments() > 0;
}

bool BZEnvMod::ValidPoint(int point) const noexcept
{
    return HasPoints() && point >= 0 && point < env->GetNumSegments();
}

void BZEnvMod::Reseat(int pos) noexcept
{
    const int previous = segment;
    segment = FindSegment(pos);
    if (segment != previous && ValidPoint(segment)) {
        segmentChanged = true;
        SetCurveFactorFrom(segment);
    }
}

namespace {

// Whole frames of a position that speed modulation may have driven anywhere: NaN stays at
// `fallback`, and the result always fits an int.
std::int32_t wholeFrames(double x, std::int32_t fallback) noexcept
{
    if (std::isnan(x))
        return fallback;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::trunc(std::clamp(x, lo, hi)));
}

} // namespace

void BZEnvMod::Reset(int startOffset)
{
    BContMod::Reset(startOffset);
    const std::int32_t s = reverseOffset >= 1 ? reverseOffset - startOffset : startOffset;
    // Unbound, the copy has nothing to seat: the renderer skips it until the zone has an envelope.
    if (env == nullptr)
        return;
    released = false;
    segment = 0;
    segment = FindSegment(s);
    if (ValidPoint(segment))
        SetCurveFactorFrom(segment);
    tickRemaining = 0;
    position = s;
    positionFrac = 0.0f;
}

void BZEnvMod::Terminate(int ticks)
{
    (void)ticks;
    if (env == nullptr)
        return;
    released = true;
    const int release = env->releaseSegment;
    if (!ValidPoint(release))
        return;
    position = env->GetSegments()[release].position;
    positionFrac = 0.0f;
    Reseat(position);
}

float BZEnvMod::ValueAt() const noexcept
{
    const BZoneLevelEnvSegment* points = env->GetSegments();
    const BZoneLevelEnvSegment& from = points[segment];
    if (segment + 1 >= env->GetNumSegments())
        return from.level;
    const BZoneLevelEnvSegment& to = points[segment + 1];
    const float span = static_cast<float>(to.position - from.position);
    // Two points at one position make a step, not a division by zero.
    const float t = span != 0.0f
                        ? (static_cast<float>(position - from.position) + positionFrac) / span
                        : 0.0f;
    const float d = to.level - from.level;
    const float c = d < 0.0f ? -16.0f * from.curve : 16.0f * from.curve;
    const float f = curveFactor - 1.0f;
    if (c > 0.01f)
        return from.level + d * (BDsp::FastExp2(t * c * 1.442695f) - 1.0f) / f;
    if (c < -0.01f)
        return from.level + d * (1.0f - (BDsp::FastExp2((1.0f - t) * c * -1.442695f) - 1.0f) / f);
    return from.level + d * t;
}

void BZEnvMod::Generate(float* values, int count)
{
    segmentChanged = false;
    if (env == nullptr)
        return;
    if (env->update != 0) {
        segment = -1;
        segment = FindSegment(position);
        if (ValidPoint(segment)) {
            segmentChanged = true;
            SetCurveFactorFrom(segment);
        }
        env->update = 0;
    }
    if (!ValidPoint(segment))
        return;

    const int numPoints = env->GetNumSegments();
    const int end = env->releaseSegment >= 0 ? env->releaseSegment : numPoints + 1;
    if (positionFrac + static_cast<float>(position) < 0.0f)
        positionFrac = -static_cast<float>(position);

    int written = 0;
    int advanced = 0;
    for (int remaining = blockSamples; remaining > 0;) {
        const int j = std::min(remaining, tickRemaining);
        std::int32_t q = wholeFrames(static_cast<double>(position) + positionFrac, position);
        const std::int32_t loopLength = env->loopLength;
        if (env->loopActive && loopLength > 0 && segment < end &&
            static_cast<long long>(env->loopStart) + loopLength <= q) {
            const std::int32_t whole = wholeFrames(positionFrac, 0);
            position = static_cast<std::int32_t>(
                std::max<long long>(0, static_cast<long long>(position) + whole - loopLength));
            positionFrac -= static_cast<float>(whole);
            q = wholeFrames(static_cast<double>(position) + positionFrac, position);
        }
        const bool holds =
            ValidPoint(segment) && ((segment == 0 && env->GetSegments()[0].position > q) || SegmentHolds(segment, q));
        if (!holds) {
            positionFrac -= static_cast<float>(static_cast<long long>(q) - position);
            position = q;
            Reseat(q);
        }
        if (tickRemaining <= 0) {
            if (values != nullptr && written < count)
                values[written] = ValueAt();
            ++written;
            tickRemaining = 32;
        }
        float a = speed;
        if (speedInput != nullptr)
            a *= speedInput[advanced / 32];
        // A modulated speed that is not a number holds the position instead of losing it.
        if (!std::isfinite(a))
            a = 0.0f;
        positionFrac += a * static_cast<float>(j);
        tickRemaining -= j;
        remaining -= j;
        advanced += j;
    }
    const double total = static_cast<double>(position) + positionFrac;
    position = wholeFrames(total, position);
    positionFrac = static_cast<float>(total - position);
}

bool BZEnvMod::IsFinished() const noexcept
{
    if (env == nullptr || !released || (env->loopActive && env->loopLength > 0))
        return false;
    if (!HasPoints())
        return true;
    for (int i = std::max(segment, 0); i < env->GetNumSegments(); ++i)
        if (env->GetSegments()[i].level >= -0.999f)
            return false;
    return true;
}

bool BZEnvMod::StaysConstant() const noexcept
{
    // Without points Generate writes nothing: the constant 0 stands for it.
    if (!HasPoints())
        return true;
    // An edited envelope is re-seated by the next Generate, also when the edit left the segment
    // past its points, which would otherwise stay constant at 0 for good.
    if (env->update != 0)
        return false;
    if (!ValidPoint(segment))
        return true;
    return !(segment != env->GetNumSegments() - 1 || env->loopActive);
}

bool BZEnvMod::WasConstant() const noexcept
{
    if (!ValidPoint(segment))
        return true;
    if (segmentChanged)
        return false;
    const BZoneLevelEnvSegment* points = env->GetSegments();
    const float next = segment + 1 < env->GetNumSegments() ? points[segment + 1].level : points[segment].level;
    return std::fabs(next - points[segment].level) <= 0.001f;
}

float BZEnvMod::GetConstVal() const noexcept
{
    return ValidPoint(segment) ? env->GetSegments()[segment].level : 0.0f;
}
