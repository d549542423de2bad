#include "Engine/Machine/BTimeMachine2.h"

#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace ParConv;

namespace {

int clampToInt(std::int64_t v) noexcept
{
    return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

// Division rounding toward minus infinity.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) noexcept
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Repetitions counted per grain before an attack; far more than any table and speed need, so
// that a degenerate table cannot hold the render thread.
constexpr int kMaxPlayCount = 1 << 16;

} // namespace

float BTimeMachine2::NatToUnity_TS(float x) { return expToUnity(x, 4.6249728f, 3.8926206f); }
float BTimeMachine2::UnityToNat_TS(float u) { return expFromUnity(u, 4.6249728f, 3.8926206f); }

void BTimeMachine2::SetSpeed(double value) noexcept
{
    speed = std::max(0.01f, static_cast<float>(value)); // a NaN gives 0.01 too
}

void BTimeMachine2::CopyCoefficients(BSoundObj* from)
{
    auto* source = dynamic_cast<BTimeMachine2*>(from);
    if (source == nullptr)
        return;
    SetSpeed(source->speed);
    transientSize = source->transientSize;
    transientCopy = source->transientCopy;
}

int BTimeMachine2::SegmentLength(int index) const noexcept
{
    const std::int64_t s0 = MarkerPosition(index);
    const std::int64_t s1 = MarkerPosition(index + 1);
    return clampToInt(s0 > endPos ? s1 - s0 : std::min<std::int64_t>(s1, endPos) - s0);
}

int BTimeMachine2::GetLengthTransient(int i) const noexcept
{
    const int count = MarkerCount();
    if (transientCopy && IsTransient(i)) {
        const std::int64_t limit = std::min<std::int64_t>(
            std::int64_t{std::min(MarkerPosition(i), endPos)} + transientSize, TableLength());
        int j = std::max(i, 0);
        while (j < count && MarkerPosition(j) < limit)
            ++j;
        for (int k = i + 1; k <= j - 1; ++k)
            if (IsTransient(k)) {
                j = k;
                break;
            }
        return clampToInt(std::int64_t{MarkerPosition(j)} - MarkerPosition(i));
    }
    return clampToInt(std::int64_t{MarkerPosition(i + 1)} - MarkerPosition(i));
}

int BTimeMachine2::GetPlayCount(int i) noexcept
{
    double p = targetPos;
    const double step = static_cast<double>(SegmentLength(i)) * EffectiveSpeed();
    const double N = TableLength();
    int n = 0;
    // A target that does not move would repeat the grain for ever: it plays once.
    if (!(step > 0.0))
        return p < N ? 1 : 0;
    // A slow target takes many steps inside one grain: the look-up runs only once p passes
    // the frames it is already known to stay in.
    std::int64_t staysUpTo = std::numeric_limits<std::int64_t>::min();
    while (p < N && n < kMaxPlayCount) {
        const int frame = FrameOf(p);
        if (frame > staysUpTo) {
            if (GetGrainIdxFromSamplePos(frame, i, false) > i)
                break;
            staysUpTo = GrainIdxSameUpTo(frame, i, false);
        }
        p += step;
        ++n;
    }
    return n;
}

bool BTimeMachine2::AdvanceToNextGrain() noexcept
{
    tailPos[0] = grainPos[0];
    tailFrac[0] = grainFrac[0];
    WrapAtLoopEnd();
    const int count = MarkerCount();
    grainIndex = GetGrainIdxFromSamplePos(FrameOf(targetPos), grainIndex, false);
    if (targetPos >= endPos || grainIndex >= count - 1)
        return false;
    const int i = grainIndex;
    grainPos[0] = std::min(MarkerPosition(i), endPos);
    grainFrac[0] = 0.0f;

    if (i + 2 < count - 1 && transientCopy && IsTransient(i + 2)) {
        tailPos[0] = grainPos[0];
        tailFrac[0] = 0.0f;
    }
    const int segment = SegmentLength(i);
    if (transientCopy && IsTransient(i)) {
        grainLength[0] = static_cast<float>(GetLengthTransient(i));
        fadeLength[0] = static_cast<float>(floorDiv(segment, 16));
    } else {
        grainLength[0] = static_cast<float>(segment);
        fadeLength[0] = static_cast<float>(segment);
        if (i + 1 < count - 1 && transientCopy && IsTransient(i + 1)) {
            // The repetitions before an attack become one longer grain that runs into it.
            const std::int64_t n = GetPlayCount(i);
            std::int64_t total = std::min<std::int64_t>(std::int64_t{segment} * n, std::int64_t{grainPos[0]} + segment);
            const std::int64_t G = std::int64_t{grainPos[0]} + segment;
            std::int64_t S = G - total;
            const int j = GetGrainIdxFromSamplePos(clampToInt(S), i, false);
            if (j < i)
                for (int m = i - 1; m >= j; --m)
                    if (IsTransient(m)) {
                        const std::int64_t half =
                            floorDiv(std::int64_t{std::min(MarkerPosition(i), endPos)} - std::min(MarkerPosition(m), endPos), 2);
                        S = G - half;
                        total = half;
                        break;
                    }
            grainPos[0] = clampToInt(S);
            grainLength[0] = static_cast<float>(GetLengthTransient(i + 1) + total);
        }
    }

    const std::int64_t N = TableLength();
    if (grainPos[0] + static_cast<double>(grainLength[0]) > N)
        grainLength[0] = static_cast<float>(N - grainPos[0]);
    if (tailPos[0] + static_cast<double>(fadeLength[0]) > N)
        fadeLength[0] = static_cast<float>(N - tailPos[0]);
    fadePhase[0] = 0.0f;
    // A crossfade shorter than a frame is never read; its step stays finite.
    fadeStep[0] = fadeLength[0] > 0.0f ? 1.0f / fadeLength[0] : 0.0f;
    return true;
}

void BTimeMachine2::Render(BProcessData& data, BVoice& voice, float** out, int& frames, FillKind kind, float ratio,
                           const float* ratioData) noexcept
{
    const TimeGrainStyle style{false, false, true};
    RenderTimeGrains(data, voice, out, frames, kind, ratio, ratioData, style);
}

void BTimeMachine2::FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& frames)
{
    Render(data, voice, out, frames, FillKind::Fast, 1.0f, nullptr);
}

void BTimeMachine2::FillBufferResampled_fwd(BProcessData& data, BVoice& voice, float** out, float ratio, int& frames)
{
    Render(data, voice, out, frames, FillKind::Resampled, ratio, nullptr);
}

void BTimeMachine2::FillBufferResampledMod_fwd(BProcessData& data, BVoice& voice, float** out, float* ratioData,
                                               float ratio, int& frames)
{
    Render(data, voice, out, frames, FillKind::Modulated, ratio, ratioData);
}
