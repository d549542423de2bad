#include "Engine/Machine/BGrainMachine.h"

#include "BMarkerView.h"
#include "BGrainKit.h"

#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Voice/BFractionalPos.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"
#include "Parameters/BParConversionText.h"
#include "Samples/BSampleCopy.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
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

int BGrainMachine::MarkerCount() const noexcept { return BMarkerView(grainInfo).count; }

int BGrainMachine::TableLength() const noexcept { return BMarkerView(grainInfo).length; }

int BGrainMachine::MarkerPosition(int i) const noexcept { return BMarkerView(grainInfo).Position(i); }

float BGrainMachine::MarkerValue(int i) const noexcept { return BMarkerView(grainInfo).Value(i); }

BGrainMachine::GrainLookup BGrainMachine::LookUpGrain(int pos, int startIndex, bool containing) const noexcept
{
    return BMarkerView(grainInfo).LookUp(pos, startIndex, containing, loopStart >= 0 && loopEnd >= 0);
}

int BGrainMachine::GetGrainIdxFromSamplePos(int pos, int startIndex, bool containing) const noexcept
{
    return LookUpGrain(pos, startIndex, containing).index;
}

int BGrainMachine::GrainIdxSameUpTo(int pos, int startIndex, bool containing) const noexcept
{
    return BMarkerView(grainInfo).SameUpTo(pos, startIndex, containing, loopStart >= 0 && loopEnd >= 0);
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

// The serial sum phase += step in closed form, so that its chain of additions need not be
// waited for. The floats of one binade [2^e, 2^(e+1)) are the multiples of its ulp U, so while
// phase + step stays below 2^(e+1), every addition rounds step to the same multiple D of U
// (unless step / U ends in exactly one half, where ties to even alternate): after j additions
// the phase is phase + j * D, bit for bit. Returns how many additions from phase on take that
// form (INT_MAX when D is 0) and sets D; returns 0 where the form does not hold or is not
// worked out (a tie, the next addition leaving the binade; negative, zero, tiny or huge phases;
// negative or non-finite steps).
[[gnu::always_inline]] inline int exactPhaseRun(float phase, float step, float& D) noexcept
{
    const auto pb = std::bit_cast<std::uint32_t>(phase);
    const int e = static_cast<int>(pb >> 23); // biased; a sign bit makes it 256 or more
    if (e < 24 || e > 253)                    // U and 2^(e+1) normal and finite
        return 0;
    const auto sb = std::bit_cast<std::uint32_t>(step);
    if (sb >= 0x7F800000u) // negative, infinite or NaN
        return 0;
    // step = ms * 2^(es - 150), phase = m * U with U = 2^(e - 150), so step / U = ms / 2^k.
    int es = static_cast<int>(sb >> 23);
    std::uint32_t ms = sb & 0x7FFFFFu;
    if (es == 0)
        es = 1; // subnormal
    else
        ms |= 0x800000u;
    const std::uint32_t m = (pb & 0x7FFFFFu) | 0x800000u;
    const int k = e - es;
    if (k <= 0)
        return 0; // step / U of 2^23 or more: every addition leaves the binade
    if (k >= 26) {
        D = 0.0f; // step / U below 1/4: every addition rounds back to the phase
        return INT_MAX;
    }
    const std::uint32_t half = 1u << (k - 1);
    const std::uint32_t rem = ms & ((1u << k) - 1u);
    if (rem == half)
        return 0;
    const std::uint32_t d = (ms >> k) + (rem > half ? 1u : 0u);
    // The largest mantissa from which an addition stays below 2^(e+1): m + ms / 2^k < 2^24.
    const auto last = static_cast<std::uint32_t>(((std::uint64_t{1} << (24 + k)) - ms - 1) >> k);
    if (m > last)
        return 0;
    D = static_cast<float>(d) * std::bit_cast<float>(static_cast<std::uint32_t>(e - 23) << 23);
    if (d == 0)
        return INT_MAX;
    return static_cast<int>((last - m) / d + 1);
}

// Read at load, so the audio thread never runs a guarded static initialiser. A crossfade run
// before this unit's initialisers ran would see false and take the four-wide form, with the
// same bits.
const bool kHaveAVX2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// cubicFade4 on eight phases.
[[gnu::target("avx2")]] __m256 cubicFade8(__m256 phase) noexcept
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 x = _mm256_mul_ps(_mm256_set1_ps(2.0f), phase);
    const __m256 a = _mm256_max_ps(x, zero);
    const __m256 b = _mm256_max_ps(_mm256_sub_ps(_mm256_set1_ps(2.0f), x), zero);
    const __m256 rise = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(half, a), a), a);
    const __m256 top =
        _mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(half, b), b), b));
    const __m256 low = _mm256_cmp_ps(x, _mm256_set1_ps(1.0f), _CMP_LE_OQ);
    return _mm256_blendv_ps(top, rise, low);
}

// The crossfade of a constant step eight frames at a time, the last few one by one: the same
// operations per frame as the four-wide form. Returns the phase after the last frame.
// Eight serial additions per eight frames would bound the loop, so the phases come from the
// closed form of their sum wherever it holds.
// Fixed is the channel count when known at compile time (1 or 2), else 0. With Store, nothing
// is mixed: the phases themselves go to phases[0 .. frames - 1].
template <int Fixed, bool Store = false>
[[gnu::target("avx2")]] float crossfadeEightsAVX2(float* const* outs, const float* const* grains,
                                                  const float* const* tails, int channelCount, int frames, float phase,
                                                  float step, float w, bool cubic, float* phases = nullptr) noexcept
{
    const int channels = Store ? 0 : Fixed > 0 ? Fixed : channelCount;
    const __m256 weight = _mm256_set1_ps(w);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 eight = _mm256_set1_ps(8.0f);
    // The phase is base + j * D while j <= run; run 0 (no closed form) holds for base alone.
    float base = phase;
    float D = 0.0f;
    int run = exactPhaseRun(base, step, D);
    int j = 0;
    // Phase j of the run; j 0 is base itself (base + 0 would turn -0 into +0).
    auto at = [&](int k) { return k == 0 ? base : base + static_cast<float>(k) * D; };
    const __m256 lanes = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    __m256 vBase = _mm256_set1_ps(base);
    __m256 vD = _mm256_set1_ps(D);
    __m256 vj = lanes;
    int i = 0;
    for (; i + 8 <= frames; i += 8) {
        __m256 g;
        if (run - j >= 7) {
            // j * D and the sum are exact inside the binade.
            g = _mm256_add_ps(vBase, _mm256_mul_ps(vj, vD));
            vj = _mm256_add_ps(vj, eight);
            j += 8;
        } else {
            // The run ends in these eight, after lane r (-1 when it ended before them). The
            // addition past its end starts the next run; when that covers the other lanes,
            // both runs' phases are formed and the lanes chosen.
            const int r = run - j;
            const float nextBase = at(run) + step;
            float nextD = 0.0f;
            const int nextRun = exactPhaseRun(nextBase, step, nextD);
            if (run > 0 && nextRun >= 6 - r) {
                const __m256 mine = _mm256_add_ps(vBase, _mm256_mul_ps(vj, vD));
                const __m256 rr = _mm256_set1_ps(static_cast<float>(r));
                const __m256 after = _mm256_add_ps(
                    _mm256_set1_ps(nextBase),
                    _mm256_mul_ps(_mm256_sub_ps(lanes, _mm256_add_ps(rr, one)), _mm256_set1_ps(nextD)));
                g = _mm256_blendv_ps(after, mine, _mm256_cmp_ps(lanes, rr, _CMP_LE_OQ));
                base = nextBase;
                D = nextD;
                run = nextRun;
                j = 7 - r;
            } else {
                // Short runs: the rest of the eight serially, and the next run from the phase
                // after them.
                float p[8];
                int k = 0;
                for (; k < 8 && j <= run; ++k, ++j)
                    p[k] = at(j);
                if (k < 8) {
                    float next = nextBase;
                    for (; k < 8; ++k) {
                        p[k] = next;
                        next += step;
                    }
                    base = next;
                    run = exactPhaseRun(base, step, D);
                    j = 0;
                }
                g = _mm256_loadu_ps(p);
            }
            vBase = _mm256_set1_ps(base);
            vD = _mm256_set1_ps(D);
            vj = _mm256_add_ps(lanes, _mm256_set1_ps(static_cast<float>(j)));
        }
        if constexpr (Store) {
            _mm256_storeu_ps(phases + i, g);
            continue;
        }
        if (cubic)
            g = cubicFade8(g);
        const __m256 h = _mm256_mul_ps(_mm256_sub_ps(one, g), weight);
        for (int c = 0; c < channels; ++c) {
            const __m256 mixed = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(grains[c] + i), g),
                                               _mm256_mul_ps(_mm256_loadu_ps(tails[c] + i), h));
            _mm256_storeu_ps(outs[c] + i, mixed);
        }
    }
    phase = j <= run ? at(j) : at(run) + step;
    if constexpr (Store) {
        for (; i < frames; ++i) {
            phases[i] = phase;
            phase += step;
        }
        return phase;
    }
    // The last few frames as the scalar form has them.
    for (; i < frames; ++i) {
        const float g = cubic ? BGrainMachine::CubicFade(phase) : BGrainMachine::LinearFade(phase);
        const float h = (1.0f - g) * w;
        for (int c = 0; c < channels; ++c)
            outs[c][i] = grains[c][i] * g + tails[c][i] * h;
        phase += step;
    }
    return phase;
}

// out[0 .. n - 1] = first, first + step, ... as the serial additions give them.
void sumPhases(float* out, int n, float first, float step) noexcept
{
    if (n >= 64 && kHaveAVX2) {
        crossfadeEightsAVX2<0, true>(nullptr, nullptr, nullptr, 0, n, first, step, 0.0f, false, out);
        return;
    }
    for (int i = 0; i < n; ++i) {
        out[i] = first;
        first += step;
    }
}

} // namespace

void sumSerially(float* out, int n, float first, float step) noexcept
{
    sumPhases(out, n, first, step);
}

namespace {

// The thread's phase run of this step from `phase` on, holding at least frames + 1 phases
// (extended as needed); null where no run holds phase. A run starts only at phase 0, where
// every fade starts: later calls of the same fade find their phase on it.
const float* phasesFromRuns(BProcessData& data, float phase, float step, int frames) noexcept
{
    constexpr int cap = BProcessData::kFadeRunPhases;
    // Fades of at most cap frames: a step of 1 / cap or more keeps every sum normal (so the
    // thread's denormal mode cannot change them) and their index near phase / step.
    if (!(step >= 1.0f / cap) || !(step <= 1.0f) || !(phase >= 0.0f) || frames <= 0 || frames >= cap)
        return nullptr;
    const float q = phase / step;
    if (!(q < static_cast<float>(cap)))
        return nullptr;
    const int estimate = static_cast<int>(q + 0.5f);
    const auto bits = std::bit_cast<std::uint32_t>(phase);
    int r = 0;
    while (r < BProcessData::kFadeRuns && data.fadeRunStep[r] != step)
        ++r;
    if (r == BProcessData::kFadeRuns) {
        if (bits != 0)
            return nullptr;
        r = data.nextFadeRun;
        data.nextFadeRun = (r + 1) % BProcessData::kFadeRuns;
        data.fadeRunStep[r] = step;
        data.fadeRunCount[r] = 1;
        data.fadeRunPhase[r][0] = 0.0f;
    }
    float* const phases = data.fadeRunPhase[r];
    std::int32_t& count = data.fadeRunCount[r];
    // The rounding of the sums may put phase one index off phase / step.
    int at = -1;
    for (const int k : {estimate, estimate - 1, estimate + 1})
        if (k >= 0 && k < count && std::bit_cast<std::uint32_t>(phases[k]) == bits) {
            at = k;
            break;
        }
    if (at < 0 || at + frames >= cap)
        return nullptr;
    const int need = at + frames + 1;
    if (count < need) {
        const int to = std::min(cap, (need + 63) & ~63);
        sumPhases(phases + count, to - count, phases[count - 1] + step, step);
        count = to;
    }
    return phases + at;
}

// The crossfade of crossfadeApart with its phases given, eight frames at a time, the last few
// one by one: the same operations per frame.
template <int Fixed>
[[gnu::target("avx2")]] void mixPhasesAVX2(float* const* outs, const float* const* grains, const float* const* tails,
                                           int channelCount, int frames, const float* phases, float w,
                                           bool cubic) noexcept
{
    constexpr int kSlots = Fixed > 0 ? Fixed : BPCMCache::kMaxChannels;
    const int channels = Fixed > 0 ? Fixed : channelCount;
    // Local copies: the stores could alias the callers' pointer arrays, which would be read
    // again for every eight frames.
    float* o[kSlots];
    const float* gr[kSlots];
    const float* ta[kSlots];
    for (int c = 0; c < channels; ++c) {
        o[c] = outs[c];
        gr[c] = grains[c];
        ta[c] = tails[c];
    }
    const __m256 weight = _mm256_set1_ps(w);
    const __m256 one = _mm256_set1_ps(1.0f);
    int i = 0;
    for (; i + 8 <= frames; i += 8) {
        __m256 g = _mm256_loadu_ps(phases + i);
        if (cubic)
            g = cubicFade8(g);
        const __m256 h = _mm256_mul_ps(_mm256_sub_ps(one, g), weight);
        for (int c = 0; c < channels; ++c) {
            const __m256 mixed = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(gr[c] + i), g),
                                               _mm256_mul_ps(_mm256_loadu_ps(ta[c] + i), h));
            _mm256_storeu_ps(o[c] + i, mixed);
        }
    }
    for (; i < frames; ++i) {
        const float g = cubic ? BGrainMachine::CubicFade(phases[i]) : BGrainMachine::LinearFade(phases[i]);
        const float h = (1.0f - g) * w;
        for (int c = 0; c < channels; ++c)
            o[c][i] = gr[c][i] * g + ta[c][i] * h;
    }
}

// CrossfadeTail with the grain read from grains (which may be outs): out = grain x g + tail x
// (1 - g) x w. With runs, a fade whose phases a run of the thread holds reads them from it.
float crossfadeApart(float* const* outs, const float* const* grains, const float* const* tails, int channels,
                     int frames, float phase, float step, const float* stepScale, float w, bool cubic,
                     BProcessData* runs = nullptr) noexcept
{
    if (runs != nullptr && stepScale == nullptr && kHaveAVX2) {
        if (const float* phases = phasesFromRuns(*runs, phase, step, frames)) {
            if (channels == 2)
                mixPhasesAVX2<2>(outs, grains, tails, channels, frames, phases, w, cubic);
            else if (channels == 1)
                mixPhasesAVX2<1>(outs, grains, tails, channels, frames, phases, w, cubic);
            else
                mixPhasesAVX2<0>(outs, grains, tails, channels, frames, phases, w, cubic);
            return phases[frames];
        }
    }
    // Below about 128 frames the runs' set-up at each binade costs more than the serial chain.
    if (stepScale == nullptr && frames >= 128 && kHaveAVX2)
        return channels == 2   ? crossfadeEightsAVX2<2>(outs, grains, tails, channels, frames, phase, step, w, cubic)
               : channels == 1 ? crossfadeEightsAVX2<1>(outs, grains, tails, channels, frames, phase, step, w, cubic)
                               : crossfadeEightsAVX2<0>(outs, grains, tails, channels, frames, phase, step, w, cubic);
    // The phase runs serially, four frames at a time: its chain of additions overlaps the gains
    // and the mix of every channel.
    const __m128 weight = _mm_set1_ps(w);
    const __m128 one = _mm_set1_ps(1.0f);
    int i = 0;
    auto mixFour = [&](__m128 g) {
        if (cubic)
            g = cubicFade4(g);
        const __m128 h = _mm_mul_ps(_mm_sub_ps(one, g), weight);
        for (int c = 0; c < channels; ++c) {
            const __m128 mixed =
                _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(grains[c] + i), g), _mm_mul_ps(_mm_loadu_ps(tails[c] + i), h));
            _mm_storeu_ps(outs[c] + i, mixed);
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
        const float g = cubic ? BGrainMachine::CubicFade(phase) : BGrainMachine::LinearFade(phase);
        const float h = (1.0f - g) * w;
        for (int c = 0; c < channels; ++c)
            outs[c][i] = grains[c][i] * g + tails[c][i] * h;
        phase += stepScale != nullptr ? step * stepScale[i] : step;
    }
    return phase;
}

// The float channels of the voice's sample when every unit-ratio read through its cache gives
// their values: whole float channels with no stored frames to convert instead (audio set as
// floats, or an edit's data, whose channels were converted from it as a block fill converts it),
// shapes agreeing, every buffer attached, no fade baked in, forwards, not streamed.
bool inPlaceChannels(const BVoice& voice, const float** channels) noexcept
{
    if (voice.sample == nullptr || voice.pcmCache == nullptr)
        return false;
    const BSample& s = *voice.sample;
    const BPCMCache& cache = *voice.pcmCache;
    const int count = s.settings.numChannels;
    if (count <= 0 || count > BPCMCache::kMaxChannels || count != s.numChannels ||
        s.settings.numFrames != s.numFrames || cache.noData || cache.fadeStart != cache.fadeEnd ||
        cache.ReadsReversed() || s.IsStreamedFromDisk() || s.useMemoryServer || s.HoldsStoredFrames())
        return false;
    for (int c = 0; c < count; ++c) {
        channels[c] = s.PeekChannelData(c);
        if (channels[c] == nullptr || cache.channelData[0][c] == nullptr || cache.channelData[1][c] == nullptr)
            return false;
    }
    return true;
}

// std::trunc of a length, which the baseline instruction set has no instruction for: through
// int where the value fits (a sign of zero lost there disappears in the sums it enters), as
// it stands where it is whole or not a number.
float wholeOf(float x) noexcept
{
    return std::fabs(x) < 2147483648.0f ? static_cast<float>(static_cast<std::int32_t>(x)) : x;
}

} // namespace

float crossfadeTailFrom(float* const* outs, const float* const* grains, const float* const* tails, int channels,
                        int frames, float phase, float step, float w, bool cubic, BProcessData* runs) noexcept
{
    return crossfadeApart(outs, grains, tails, channels, frames, phase, step, nullptr, w, cubic, runs);
}

bool grainSourceInPlace(const BVoice& voice, const float** channels) noexcept
{
    return inPlaceChannels(voice, channels);
}

float BGrainMachine::CrossfadeTail(float* const* outs, const float* const* tails, int channels, int frames,
                                  float phase, float step, const float* stepScale, float w, bool cubic,
                                  BProcessData* runs) noexcept
{
    return crossfadeApart(outs, outs, tails, channels, frames, phase, step, stepScale, w, cubic, runs);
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
    // The reads take as many entries as the sample's stored channel count: those past the
    // channels written stay null, so that the reads skip them. Only those are set: the
    // initialiser of all 16 became a string store, whose start-up cost more than the stores.
    float* grainOut[BPCMCache::kMaxChannels];
    float* tailOut[BPCMCache::kMaxChannels];
    const int readWidth =
        voice.sample != nullptr ? std::clamp<int>(voice.sample->settings.numChannels, 0, BPCMCache::kMaxChannels) : 0;
    for (int c = channels; c < readWidth; ++c)
        grainOut[c] = tailOut[c] = nullptr;
    for (int c = 0; c < channels; ++c)
        tailOut[c] = data.scratch[c];
    // Unit-ratio reads of audio held as float channels: where grain and tail lie inside the
    // sample, they are mixed straight from the channels, as the reads would have copied them.
    const float* inPlace[BPCMCache::kMaxChannels];
    const bool direct = kind == FillKind::Fast && channels > 0 && inPlaceChannels(voice, inPlace) &&
                        channels == voice.sample->settings.numChannels;
    const std::int64_t sampleFrames = direct ? voice.sample->settings.numFrames : 0;
    auto inside = [&](std::int64_t from, std::int64_t n) { return from >= 0 && from + n <= sampleFrames; };

    while (remaining > 0) {
        UpdateSpeedModulation(done);
        for (int c = 0; c < channels; ++c)
            grainOut[c] = out[c] + done;
        const float* stepRatio = ratioData != nullptr ? ratioData + done : nullptr;

        // The current grain.
        const std::int32_t grainLimit = FrameOf(static_cast<double>(grainPos[0]) + wholeOf(grainLength[0]));
        // The frames the reads below would give: the grain's up to its limit, the tail's up to
        // its own, at most as many as the grain's.
        int inPlaceGrain = 0;
        int inPlaceTail = 0;
        bool fused = false;
        if (direct && grainPos[0] < grainLimit) {
            inPlaceGrain = static_cast<int>(std::min<std::int64_t>(remaining, std::int64_t{grainLimit} - grainPos[0]));
            fused = inside(grainPos[0], inPlaceGrain);
            if (fused && fadeLength[0] >= 1.0f) {
                const std::int32_t tailLimit = FrameOf(static_cast<double>(tailPos[0]) + wholeOf(fadeLength[0]));
                if (tailPos[0] < tailLimit)
                    inPlaceTail =
                        static_cast<int>(std::min<std::int64_t>(inPlaceGrain, std::int64_t{tailLimit} - tailPos[0]));
                fused = inside(tailPos[0], inPlaceTail);
            }
        }
        const float* grainIn[BPCMCache::kMaxChannels];
        const float* tailIn[BPCMCache::kMaxChannels];
        double grainAdvance = 0.0;
        bool ok = true;
        int p = 0;
        if (fused) {
            for (int c = 0; c < channels; ++c) {
                grainIn[c] = inPlace[c] + grainPos[0];
                tailIn[c] = inPlaceTail > 0 ? inPlace[c] + tailPos[0] : inPlace[c];
            }
            p = inPlaceGrain;
            grainPos[0] += p;
            grainAdvance = p;
        } else {
            p = ReadSource(data, voice, grainOut, remaining, grainPos[0], grainFrac[0], grainLimit, kind, ratio,
                           stepRatio, grainAdvance, ok);
            if (!ok)
                break; // nothing to read through: the caller pads the rest
        }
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
        int mixed = 0;
        if (fadeLength[0] >= 1.0f) {
            const int tailWanted = style.tailWithinGrain ? p : remaining;
            const int tailNow = std::min(tailWanted, p);
            const std::int32_t tailLimit = FrameOf(static_cast<double>(tailPos[0]) + wholeOf(fadeLength[0]));
            tailRest.fadeLength = fadeLength[0];
            double tailAdvance = 0.0;
            int q = 0;
            if (fused) {
                q = inPlaceTail;
                tailPos[0] += q;
                tailAdvance = q;
            } else {
                q = ReadSource(data, voice, tailOut, tailNow, tailPos[0], tailFrac[0], tailLimit, kind, ratio,
                               stepRatio, tailAdvance, ok);
            }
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
                fadePhase[0] = crossfadeApart(grainOut, fused ? grainIn : grainOut, fused ? tailIn : tailOut,
                                              channels, mix, fadePhase[0], step, stepScale, w, style.cubicCurve,
                                              &data);
                mixed = mix;
            }
        }
        if (fused) {
            // The grain past the mixed frames as its read would have copied it, and the read
            // window where the last read would have left it.
            for (int c = 0; c < channels; ++c)
                sample_copy::copyFloats(grainOut[c] + mixed, grainIn[c] + mixed, p - mixed);
            const std::int64_t last = inPlaceTail > 0 ? tailPos[0] : grainPos[0];
            const auto at = static_cast<std::int32_t>(std::clamp<std::int64_t>(last, 0, sampleFrames - 1));
            voice.pcmCache->ReadWindow(voice.pcmCache->readerSlot).Set(at, at);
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
