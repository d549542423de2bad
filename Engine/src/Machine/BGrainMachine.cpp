#include "Engine/Machine/BGrainMachine.h"

#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Voice/BFractionalPos.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"
#include "Parameters/BParConversionText.h"

#include <xmmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

using namespace ParConv;

float BGrainMachine::NatToUnity_Speed(float x)
{
    const float v = std::log(6.0f * clamp(x, 0.0f, 8.0f) + 1.0f) / 1.9459101f - 1.0f; // ln 7
    return v >= 0.0f ? std::cbrt(v) : -std::cbrt(-v);
}

float BGrainMachine::UnityToNat_Speed(float u)
{
    const float power = std::pow(7.0f, u * u * u + 1.0f);
    return static_cast<float>(std::clamp((static_cast<double>(power) - 1.0) / 6.0, 0.0, 8.0));
}

// ---- marker table ------------------------------------------------------------------------------

int BGrainMachine::MarkerCount() const noexcept
{
    return grainInfo != nullptr && grainInfo->HasSliceList() ? grainInfo->GetNumSlices() : 0;
}

int BGrainMachine::TableLength() const noexcept
{
    return grainInfo != nullptr && grainInfo->HasSliceList() ? grainInfo->GetCoveredLength() : 0;
}

int BGrainMachine::MarkerPosition(int i) const noexcept
{
    const int count = MarkerCount();
    if (count <= 0)
        return 0;
    const BSliceEntry* e = grainInfo->GetSlice(std::clamp(i, 0, count - 1));
    return e != nullptr ? e->position : 0;
}

float BGrainMachine::MarkerValue(int i) const noexcept
{
    const int count = MarkerCount();
    return count > 0 ? grainInfo->GetSliceValue(std::clamp(i, 0, count - 1)) : 0.0f;
}

namespace {

// The marker table read once per look-up: the walks below touch many markers, and each
// accessor call would check the table again.
struct MarkerView {
    const BSliceEntry* entries = nullptr;
    int count = 0;
    int length = 0;

    explicit MarkerView(const BSampleInfo& info) noexcept
        : count(info.GetNumSlices()), length(info.GetCoveredLength())
    {
        entries = count > 0 ? info.GetSlice(0) : nullptr;
        if (entries == nullptr)
            count = 0;
    }
};

} // namespace

BGrainMachine::GrainLookup BGrainMachine::LookUpGrain(int pos, int startIndex, bool containing) const noexcept
{
    if (grainInfo == nullptr || !grainInfo->HasSliceList())
        return {};
    const MarkerView markers(*grainInfo);
    const int count = markers.count;
    if (pos >= markers.length || count <= 0)
        return {count - 1};
    int i = std::clamp(startIndex, 0, count - 1);
    while (i > 0 && markers.entries[i].position >= pos)
        --i;
    while (i < count - 1) {
        const int j = i + 1;
        const int pj = markers.entries[j].position;
        if (pj >= pos) {
            // Differences in 64 bits: arbitrary tables may hold positions at both ends of int.
            const std::int64_t below = std::int64_t{pos} - markers.entries[i].position;
            const std::int64_t above = std::int64_t{pj} - pos;
            if (containing || below <= above)
                return {i, i, j};
            return {j < count - 1 ? j : i, i, j};
        }
        i = j;
    }
    return {loopStart >= 0 && loopEnd >= 0 ? 0 : count - 1};
}

int BGrainMachine::GetGrainIdxFromSamplePos(int pos, int startIndex, bool containing) const noexcept
{
    return LookUpGrain(pos, startIndex, containing).index;
}

int BGrainMachine::GrainIdxSameUpTo(int pos, int startIndex, bool containing) const noexcept
{
    const int count = MarkerCount();
    const int length = TableLength();
    if (grainInfo == nullptr || !grainInfo->HasSliceList() || pos >= length || count <= 0)
        return INT_MAX;
    // The walk compares pos with marker positions only: up to the next marker at or after pos
    // it takes the same steps, and then only the midpoint of the pair it ends at can change
    // its answer.
    std::int64_t last = std::int64_t{length} - 1;
    const MarkerView markers(*grainInfo);
    for (int k = 0; k < markers.count; ++k) {
        const int m = markers.entries[k].position;
        if (m >= pos)
            last = std::min<std::int64_t>(last, m);
    }
    const GrainLookup at = LookUpGrain(pos, startIndex, containing);
    if (!containing && at.lower >= 0 && at.index == at.lower) {
        const int past = at.upper < count - 1 ? at.upper : at.lower;
        if (past != at.lower) {
            const std::int64_t sum = std::int64_t{MarkerPosition(at.lower)} + MarkerPosition(at.upper);
            const std::int64_t mid = sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
            last = std::min(last, mid);
        }
    }
    return static_cast<int>(std::max<std::int64_t>(last, pos));
}

// ---- reset and loop ------------------------------------------------------------------------------

void BGrainMachine::Reset(double position) noexcept
{
    if (!std::isfinite(position))
        position = 0.0;
    loopEnd = loopStart = -1;
    wrapped = false;
    endReached = false;
    crossfadeActive = false;
    const int length = TableLength();
    const int count = MarkerCount();
    endPos = length;
    targetPos = position;

    const std::int32_t whole = FrameOf(position);
    if (whole >= length || count < 2) {
        grainIndex = count - 1;
    } else {
        grainIndex = count - 1; // beyond the last marker unless the walk finds one
        for (int i = 0; i < count - 1; ++i) {
            const int j = i + 1;
            const int pj = MarkerPosition(j);
            if (pj >= whole) {
                const std::int64_t below = std::int64_t{whole} - MarkerPosition(i);
                const std::int64_t above = std::int64_t{pj} - whole;
                grainIndex = below <= above ? i : (j < count - 1 ? j : i);
                break;
            }
        }
    }
    const float frac = static_cast<float>(position - std::trunc(position));
    for (int k = 0; k < 2; ++k) {
        grainPos[k] = std::min(MarkerPosition(grainIndex), length);
        grainFrac[k] = frac >= 0.0f && frac < 1.0f ? frac : 0.0f;
        tailPos[k] = 0;
        tailFrac[k] = 0.0f;
    }
    grainLength[0] = 0.0f;
    fadeLength[0] = 0.0f;
    firstGrain = true;
}

void BGrainMachine::WrapAtLoopEnd() noexcept
{
    if (loopStart >= 0 && loopEnd >= 0 && loopEnd <= FrameOf(targetPos)) {
        targetPos = loopStart;
        wrapped = true;
    }
}

namespace {

// CubicFade on four phases, with the scalar form's operations in the same order.
__m128 cubicFade4(__m128 phase) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 x = _mm_mul_ps(_mm_set1_ps(2.0f), phase);
    // max(x, 0) gives 0 for a NaN, as std::max(0, x) does.
    const __m128 a = _mm_max_ps(x, zero);
    const __m128 b = _mm_max_ps(_mm_sub_ps(_mm_set1_ps(2.0f), x), zero);
    const __m128 rise = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(half, a), a), a);
    const __m128 top = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(half, b), b), b));
    const __m128 low = _mm_cmple_ps(x, _mm_set1_ps(1.0f));
    return _mm_or_ps(_mm_and_ps(low, rise), _mm_andnot_ps(low, top));
}

} // namespace

float BGrainMachine::CrossfadeTail(float* const* outs, const float* const* tails, int channels, int frames,
                                  float phase, float step, const float* stepScale, float w, bool cubic) noexcept
{
    // The phase runs serially, as it always has; four frames at a time its chain of additions
    // overlaps the gains and the mix of every channel.
    const __m128 weight = _mm_set1_ps(w);
    const __m128 one = _mm_set1_ps(1.0f);
    int i = 0;
    auto mixFour = [&](__m128 g) {
        if (cubic)
            g = cubicFade4(g);
        const __m128 h = _mm_mul_ps(_mm_sub_ps(one, g), weight);
        for (int c = 0; c < channels; ++c) {
            float* o = outs[c] + i;
            const __m128 mixed =
                _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(o), g), _mm_mul_ps(_mm_loadu_ps(tails[c] + i), h));
            _mm_storeu_ps(o, mixed);
        }
    };
    // The four phases go to the gains through registers (a store and reload of them would stall).
    if (stepScale != nullptr) {
        for (; i + 4 <= frames; i += 4) {
            const float p0 = phase;
            const float p1 = p0 + step * stepScale[i];
            const float p2 = p1 + step * stepScale[i + 1];
            const float p3 = p2 + step * stepScale[i + 2];
            phase = p3 + step * stepScale[i + 3];
            mixFour(_mm_setr_ps(p0, p1, p2, p3));
        }
    } else {
        for (; i + 4 <= frames; i += 4) {
            const float p0 = phase;
            const float p1 = p0 + step;
            const float p2 = p1 + step;
            const float p3 = p2 + step;
            phase = p3 + step;
            mixFour(_mm_setr_ps(p0, p1, p2, p3));
        }
    }
    for (; i < frames; ++i) {
        const float g = cubic ? CubicFade(phase) : LinearFade(phase);
        const float h = (1.0f - g) * w;
        for (int c = 0; c < channels; ++c)
            outs[c][i] = outs[c][i] * g + tails[c][i] * h;
        phase += stepScale != nullptr ? step * stepScale[i] : step;
    }
    return phase;
}

// ---- reading ----------------------------------------------------------------------------------

int BGrainMachine::SourceChannels(const BVoice& voice) noexcept
{
    return voice.sample != nullptr ? std::clamp<int>(voice.sample->numChannels, 0, BPCMCache::kMaxChannels) : 0;
}

int BGrainMachine::ReadSource(BProcessData& data, BVoice& voice, float* const* outs, int count, std::int32_t& pos,
                              float& frac, std::int32_t limit, FillKind kind, float ratio, const float* ratioData,
                              double& advance, bool& ok) noexcept
{
    advance = 0.0;
    ok = true;
    if (count <= 0 || pos >= limit)
        return 0;
    if (voice.sample == nullptr || voice.pcmCache == nullptr) {
        ok = false;
        return 0;
    }
    const BSample& sample = *voice.sample;
    int left = count;
    if (kind == FillKind::Fast) {
        const std::int32_t from = pos;
        ok = sample.FillBlock(&data, *voice.pcmCache, const_cast<float**>(outs), left, pos, limit);
        advance = static_cast<double>(pos) - from;
    } else {
        BFractionalPos p;
        p.frame = pos;
        p.fraction = frac;
        const double from = p.AsDouble();
        const BSample::IdentityInfo noLoop;
        ok = sample.FillBlock_ResL(&data, *voice.pcmCache, const_cast<float**>(outs), ratio,
                                   kind == FillKind::Modulated ? ratioData : nullptr, left, p, limit, noLoop);
        pos = p.frame;
        frac = p.fraction;
        advance = p.AsDouble() - from;
    }
    return count - left;
}

// ---- the time machines' loop ------------------------------------------------------------------

bool BGrainMachine::AdvanceTimeGrain(int) noexcept
{
    return false;
}

void BGrainMachine::RenderTimeGrains(BProcessData& data, BVoice& voice, float** out, int& frames, FillKind kind,
                                     float ratio, const float* ratioData, const TimeGrainStyle& style) noexcept
{
    speedModulation = 0.0f;
    const int channels = SourceChannels(voice);
    // The tails live in the thread's scratch channels, one block long.
    int remaining = std::clamp(frames, 0, EngineConfig::kMaxBlockFrames);
    int done = 0;
    int emptySteps = 0;
    float* grainOut[BPCMCache::kMaxChannels] = {};
    float* tailOut[BPCMCache::kMaxChannels] = {};
    for (int c = 0; c < channels; ++c)
        tailOut[c] = data.scratch[c];

    while (remaining > 0) {
        UpdateSpeedModulation(done);
        for (int c = 0; c < channels; ++c)
            grainOut[c] = out[c] + done;
        const float* stepRatio = ratioData != nullptr ? ratioData + done : nullptr;

        // The current grain.
        const std::int32_t grainLimit = FrameOf(static_cast<double>(grainPos[0]) + std::trunc(grainLength[0]));
        double grainAdvance = 0.0;
        bool ok = true;
        int p = ReadSource(data, voice, grainOut, remaining, grainPos[0], grainFrac[0], grainLimit, kind, ratio,
                           stepRatio, grainAdvance, ok);
        if (!ok)
            break; // nothing to read through: the caller pads the rest
        // What a resampling read ran past the grain's end: the next grain starts that far into
        // its marker, so that whole frames are not dropped at every grain change (which would
        // flatten the pitch by up to a frame per grain).
        double carry = 0.0;
        if (grainPos[0] >= grainLimit)
            carry = std::max(0.0, static_cast<double>(grainPos[0]) - grainLimit + grainFrac[0]);

        // A grain that yields nothing twice running (zero-length segments, a table shorter
        // than the end) plays one frame of silence, so that the target moves on and the
        // loop always ends.
        if (p == 0 && ++emptySteps > 1) {
            for (int c = 0; c < channels; ++c)
                grainOut[c][0] = 0.0f;
            p = 1;
        } else if (p > 0) {
            emptySteps = 0;
        }

        // The previous grain's tail, crossfaded out.
        // A tail read past the frames heard (p) only moves the tail on, and the next grain
        // replaces the tail: that part is read only when no next grain comes.
        struct {
            int frames = 0;
            int from = 0;
            std::int32_t limit = 0;
            std::int32_t pos = 0;
            float frac = 0.0f;
            float fadeLength = 0.0f;
            double advance = 0.0;
        } tailRest;
        if (fadeLength[0] >= 1.0f) {
            const int tailWanted = style.tailWithinGrain ? p : remaining;
            const int tailNow = std::min(tailWanted, p);
            const std::int32_t tailLimit = FrameOf(static_cast<double>(tailPos[0]) + std::trunc(fadeLength[0]));
            tailRest.fadeLength = fadeLength[0];
            double tailAdvance = 0.0;
            const int q = ReadSource(data, voice, tailOut, tailNow, tailPos[0], tailFrac[0], tailLimit, kind, ratio,
                                     stepRatio, tailAdvance, ok);
            fadeLength[0] -= static_cast<float>(tailAdvance);
            if (q == tailNow && tailWanted > tailNow) {
                tailRest = {tailWanted - tailNow, tailNow, tailLimit, tailPos[0], tailFrac[0], tailRest.fadeLength,
                            tailAdvance};
            }
            // Frames past p are overwritten by the next grain: only those heard are mixed.
            const int mix = std::min(q, p);
            if (crossfadeActive && mix > 0) {
                const float w = firstGrain ? 0.0f : 1.0f;
                float step = fadeStep[0];
                const float* stepScale = nullptr;
                if (style.phaseFollowsSource && kind != FillKind::Fast) {
                    step *= ratio;
                    if (kind == FillKind::Modulated)
                        stepScale = stepRatio;
                }
                fadePhase[0] =
                    CrossfadeTail(grainOut, tailOut, channels, mix, fadePhase[0], step, stepScale, w, style.cubicCurve);
            }
        }

        grainLength[0] -= static_cast<float>(grainAdvance);
        targetPos += static_cast<double>(p) * EffectiveSpeed();
        remaining -= p;
        done += p;
        if (remaining <= 0)
            break;
        if (p > 0 && emptySteps == 0) {
            firstGrain = false;
            crossfadeActive = true;
        }
        if (!AdvanceTimeGrain(done)) {
            if (tailRest.frames > 0) {
                // The fade length as the whole read would have left it.
                float* restOut[BPCMCache::kMaxChannels] = {};
                for (int c = 0; c < channels; ++c)
                    restOut[c] = tailOut[c] + tailRest.from;
                double restAdvance = 0.0;
                bool restOk = true;
                ReadSource(data, voice, restOut, tailRest.frames, tailRest.pos, tailRest.frac, tailRest.limit, kind,
                           ratio, stepRatio != nullptr ? stepRatio + tailRest.from : nullptr, restAdvance, restOk);
                fadeLength[0] = tailRest.fadeLength - static_cast<float>(tailRest.advance + restAdvance);
            }
            endReached = true;
            break;
        }
        if (carry > 0.0) {
            const double whole = std::floor(carry);
            grainPos[0] = FrameOf(grainPos[0] + whole);
            grainFrac[0] = static_cast<float>(carry - whole);
            grainLength[0] -= static_cast<float>(whole);
        }
    }
    frames -= done;
}
