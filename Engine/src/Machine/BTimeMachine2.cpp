/*
 * Stretches time by playing short grains cut at a sample's markers, repeating or skipping them so
 * that playback follows targetPos. AdvanceToNextGrain picks the grain under targetPos, sets its
 * start and length, and keeps the previous grain's read position as the tail of a crossfade. With
 * transientCopy on, attacks get a length of their own, and the repetitions before one, counted by
 * GetPlayCount, are merged into a single grain. The three fill methods reach the shared grain
 * renderer through Render.
 */
#include "Engine/Machine/BTimeMachine2.h"

#include "BMarkerView.h"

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
    // C++ division truncates toward zero, so the quotient drops by one when a remainder is left
    // and the signs differ: -7 / 2 truncates to -3 and becomes -4. b must not be zero.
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
    // The cast gives null for a null pointer as well as for another type of machine; the settings
    // then stay as they are.
    if (source == nullptr)
        return;
    SetSpeed(source->speed);
    transientSize = source->transientSize;
    transientCopy = source->transientCopy;
}

namespace {

bool isTransient(const BMarkerView& markers, int i) noexcept
{
    return markers.Value(i) >= BTimeMachine2::transientThreshold;
}

// The segment is cut at endPos unless it starts beyond it: markers 100 and 200 with endPos 150
// give 50, while a start at 160 gives the full 40.
int segmentLength(const BMarkerView& markers, int index, std::int32_t endPos) noexcept
{
    const std::int64_t s0 = markers.Position(index);
    const std::int64_t s1 = markers.Position(index + 1);
    return clampToInt(s0 > endPos ? s1 - s0 : std::min<std::int64_t>(s1, endPos) - s0);
}

int lengthTransient(const BTimeMachine2& m, const BMarkerView& markers, int i) noexcept
{
    const int count = markers.count;
    if (m.transientCopy && isTransient(markers, i)) {
        // An attack lasts to the first marker at or after this limit, or to the next attack if
        // that comes sooner. With markers 0, 100, 200 and 300 and a transientSize of 250 the first
        // is 300 frames long, or 200 if the marker at 200 is an attack too.
        const std::int64_t limit = std::min<std::int64_t>(
            std::int64_t{std::min(markers.Position(i), m.endPos)} + m.transientSize, markers.length);
        int j = std::max(i, 0);
        while (j < count && markers.Position(j) < limit)
            ++j;
        for (int k = i + 1; k <= j - 1; ++k)
            if (isTransient(markers, k)) {
                j = k;
                break;
            }
        return clampToInt(std::int64_t{markers.Position(j)} - markers.Position(i));
    }
    return clampToInt(std::int64_t{markers.Position(i + 1)} - markers.Position(i));
}

} // namespace

int BTimeMachine2::SegmentLength(int index) const noexcept
{
    return segmentLength(BMarkerView(grainInfo), index, endPos);
}

int BTimeMachine2::GetLengthTransient(int i) const noexcept
{
    return lengthTransient(*this, BMarkerView(grainInfo), i);
}

int BTimeMachine2::GetPlayCount(int i) noexcept
{
    const BMarkerView markers(grainInfo);
    // The count moves a copy, so targetPos stays put. With segment 100 and speed 0.25 the step is
    // 25; from frame 0, with the next grain at 100, p takes 0, 25, 50 and 75: four repetitions.
    double p = targetPos;
    const double step = static_cast<double>(segmentLength(markers, i, endPos)) * EffectiveSpeed();
    const double N = markers.length;
    const bool looped = loopStart >= 0 && loopEnd >= 0;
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
            if (markers.LookUp(frame, i, false, looped).index > i)
                break;
            staysUpTo = markers.SameUpTo(frame, i, false, looped);
        }
        p += step;
        ++n;
    }
    return n;
}

bool BTimeMachine2::AdvanceToNextGrain() noexcept
{
    // Saved before grainPos is overwritten below, since the tail goes on from where the old grain
    // stopped reading.
    tailPos[0] = grainPos[0];
    tailFrac[0] = grainFrac[0];
    WrapAtLoopEnd();
    const BMarkerView markers(grainInfo);
    const int count = markers.count;
    grainIndex = markers.GrainIndex(*this, FrameOf(targetPos), grainIndex, false);
    // The last marker just closes the segment before it, so no grain starts there.
    if (targetPos >= endPos || grainIndex >= count - 1)
        return false;
    const int i = grainIndex;
    grainPos[0] = std::min(markers.Position(i), endPos);
    grainFrac[0] = 0.0f;

    if (i + 2 < count - 1 && transientCopy && isTransient(markers, i + 2)) {
        tailPos[0] = grainPos[0];
        tailFrac[0] = 0.0f;
    }
    const int segment = segmentLength(markers, i, endPos);
    if (transientCopy && isTransient(markers, i)) {
        grainLength[0] = static_cast<float>(lengthTransient(*this, markers, i));
        // An attack fades in over a sixteenth of its segment, 1600 frames giving 100; a segment
        // under 16 frames gives 0, which means no crossfade.
        fadeLength[0] = static_cast<float>(floorDiv(segment, 16));
    } else {
        grainLength[0] = static_cast<float>(segment);
        fadeLength[0] = static_cast<float>(segment);
        if (i + 1 < count - 1 && transientCopy && isTransient(markers, i + 1)) {
            // The repetitions before an attack become one longer grain that runs into it.
            const std::int64_t n = GetPlayCount(i);
            // The merged grain ends at G, where the attack begins, and reaches back by total.
            // Start 1000, segment 200 and n = 4 give total 800, G 1200 and S 400. The cap at G
            // keeps S from falling below frame 0.
            std::int64_t total = std::min<std::int64_t>(std::int64_t{segment} * n, std::int64_t{grainPos[0]} + segment);
            const std::int64_t G = std::int64_t{grainPos[0]} + segment;
            std::int64_t S = G - total;
            const int j = markers.GrainIndex(*this, clampToInt(S), i, false);
            if (j < i)
                for (int m = i - 1; m >= j; --m)
                    if (isTransient(markers, m)) {
                        // Reaching back over an earlier attack would sound it again, so the run-in
                        // shrinks to half the distance to it. In the example above, an attack at
                        // 400 gives half = 300 and S = 900.
                        const std::int64_t half = floorDiv(
                            std::int64_t{std::min(markers.Position(i), endPos)} - std::min(markers.Position(m), endPos), 2);
                        S = G - half;
                        total = half;
                        break;
                    }
            grainPos[0] = clampToInt(S);
            grainLength[0] = static_cast<float>(lengthTransient(*this, markers, i + 1) + total);
        }
    }

    const std::int64_t N = markers.length;
    if (grainPos[0] + static_cast<double>(grainLength[0]) > N)
        grainLength[0] = static_cast<float>(N - grainPos[0]);
    // A tail already past the sample's end gets a negative length here, which the step below
    // treats as no crossfade.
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
