#include "Engine/Machine/BToneMachine.h"

#include "BMarkerView.h"
#include "BGrainKit.h"

#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Voice/BProcessData.h"
#include "Parameters/BParConversionText.h"
#include "Samples/BSampleCopy.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

using namespace ParConv;

namespace {

// Steps of the look-ahead walk; far beyond what a period table needs (about 1 / speed), so that
// a degenerate table cannot hold the render thread.
constexpr int kMaxLookAheadSteps = 4096;

// The cosine series the filter design uses.
float cosSeries(float x) noexcept
{
    if (std::fabs(x) < 0.0001f)
        return 1.0f;
    const float x2 = x * x;
    return 1.0f - x2 / 2.0f + x2 * x2 / 24.0f - x2 * x2 * x2 / 720.0f;
}

// Morphs frames [at, at + frames) of out towards next (the next period's pair): out x (1 - weight)
// + next x weight, the weight stepping by step up to 1 after each frame. Returns the weight.
// weights: room for frames floats.
float morph(float** out, const float (*next)[EngineConfig::kMaxBlockFrames], int channels, int at, int frames,
            float weight, float step, float* weights) noexcept
{
    const __m128 one = _mm_set1_ps(1.0f);
    // Frames [from, from + 4) of every channel at the weights in take.
    auto mixFour = [&](int from, __m128 take) {
        const __m128 keep = _mm_sub_ps(one, take);
        for (int c = 0; c < channels; ++c) {
            float* o = out[c] + at + from;
            const __m128 mixed =
                _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(o), keep), _mm_mul_ps(_mm_loadu_ps(next[c] + from), take));
            _mm_storeu_ps(o, mixed);
        }
    };
    int i = 0;
    if (step >= 0.0f && weight <= 1.0f && frames >= 8) {
        // A rising weight is min(1, its unclamped serial sum) at every frame: the sums never
        // fall, and once one reaches 1 the clamped chain stays at 1. The sums come without
        // their serial chain.
        sumSerially(weights, frames, weight, step);
        for (; i + 4 <= frames; i += 4) {
            const __m128 take = _mm_min_ps(_mm_loadu_ps(weights + i), one);
            mixFour(i, take);
        }
        if (i > 0)
            weight = std::min(1.0f, std::min(1.0f, weights[i - 1]) + step);
    }
    // The weight runs serially; four frames at a time its chain overlaps the mix of every
    // channel (the weights go to the mix through registers).
    for (; i + 4 <= frames; i += 4) {
        const float w0 = weight;
        const float w1 = std::min(1.0f, w0 + step);
        const float w2 = std::min(1.0f, w1 + step);
        const float w3 = std::min(1.0f, w2 + step);
        weight = std::min(1.0f, w3 + step);
        const __m128 take = _mm_setr_ps(w0, w1, w2, w3);
        mixFour(i, take);
    }
    for (; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            out[c][at + i] = out[c][at + i] * (1.0f - weight) + next[c][i] * weight;
        weight = std::min(1.0f, weight + step);
    }
    return weight;
}

} // namespace

float BToneMachine::NatToUnity_Formant(float x) { return bipolarToUnity(x, -1.0f, 1.0f); }
float BToneMachine::UnityToNat_Formant(float u) { return bipolarFromUnity(u, -1.0f, 1.0f); }

void BToneMachine::NatToDisplay_Formant(float x, char* text)
{
    print(text, "%3.1f", 12.0f * x);
}
float BToneMachine::DisplayToNat_Formant(char* text)
{
    return static_cast<float>(cleanNumber(text) / 12.0);
}

// ---- DC filter --------------------------------------------------------------------------------

void BToneMachine::DCFilter::Design(float rate) noexcept
{
    if (!(rate > 0.0f))
        rate = 44100.0f;
    const auto angle = static_cast<float>(15.0 / (static_cast<double>(rate) * 0.5) * 1.5707963267948966);
    const auto w = static_cast<float>(static_cast<double>(angle) * 0.99713317384107);
    const float alpha = -cosSeries(w + 0.5f) / cosSeries(w - 0.5f);
    const double a = alpha;
    const auto D = static_cast<float>(1.0 + 0.6774908900260925 * a + 0.25391075015068054 * a * a);
    const auto c1 = static_cast<float>(-(0.6774908900260925 * a * a + 2.0 * a + 0.5078215003013611 * a +
                                         0.6774908900260925) / D);
    const auto c2 = static_cast<float>(-(a * a + 0.6774908900260925 * a + 0.25391075015068054) / D);
    const auto u0 = static_cast<float>((0.1441049724817276 - 0.2882099449634552 * a + 0.1441049724817276 * a * a) / D);
    const auto u1 = static_cast<float>((0.2882099449634552 * a * a - 2.0 * 0.2882099449634552 * a +
                                        0.2882099449634552) / D);
    const float u2 = u0;
    const auto g = static_cast<float>((1.0 - static_cast<double>(c2) + c1) / (static_cast<double>(u0) + u1 + u2));
    b0 = static_cast<float>(static_cast<double>(u0) * g);
    b1 = static_cast<float>(-static_cast<double>(u1) * g);
    b2 = static_cast<float>(static_cast<double>(u2) * g);
    a1 = c1;
    a2 = c2;
}

void BToneMachine::DCFilter::CopyCoefficients(const DCFilter& from) noexcept
{
    b0 = from.b0;
    b1 = from.b1;
    b2 = from.b2;
    a1 = from.a1;
    a2 = from.a2;
}

void BToneMachine::DCFilter::Clear() noexcept
{
    std::fill(std::begin(x1), std::end(x1), 0.0f);
    std::fill(std::begin(x2), std::end(x2), 0.0f);
    std::fill(std::begin(y1), std::end(y1), 0.0f);
    std::fill(std::begin(y2), std::end(y2), 0.0f);
}

namespace {

// The DC filter's feedback over pairs of frames. With h1 = a1 and h2 = a1 h1 + a2, the pair's
// frames are y0 = (u0 + 0 u0) + (h1 y[-1] + a2 y[-2]) and y1 = (u1 + h1 u0) + (h2 y[-1] + a2 h1 y[-2]),
// u = (b0 x + b1 x1) + b2 x2 in float as the frame-by-frame form has it: the dependent chain is
// one multiply and two adds per pair instead of per frame. The poles lie close to 1, where the
// float form's rounding already decides the low end; the pairs' feedback therefore runs in double
// precision, which keeps it at least as close to the exact recursion, and their error decays
// through the filter's own poles (squared), so it does not build up.
struct DCPairs {
    double h1, h2, a2, a2h1;
    float b0, b1, b2;

    explicit DCPairs(const BToneMachine::DCFilter& f) noexcept : b0(f.b0), b1(f.b1), b2(f.b2)
    {
        h1 = f.a1;
        a2 = f.a2;
        h2 = h1 * h1 + a2;
        a2h1 = a2 * h1;
    }
};

// One channel's state between pairs: the last two inputs and outputs.
struct DCPairState {
    float x1, x2;
    double y1, y2;
};

#if defined(__SSE2__)
// u of four frames from x and the two inputs before them (lanes 2 and 3 of before).
[[gnu::always_inline]] inline __m128 feedForward(__m128 before, __m128 x, __m128 b0, __m128 b1, __m128 b2) noexcept
{
    const __m128 t = _mm_shuffle_ps(before, x, _MM_SHUFFLE(0, 0, 3, 3));
    const __m128 x1 = _mm_shuffle_ps(t, x, _MM_SHUFFLE(2, 1, 2, 0));        // x[-1] x0 x1 x2
    const __m128 x2 = _mm_shuffle_ps(before, x, _MM_SHUFFLE(1, 0, 3, 2));   // x[-2] x[-1] x0 x1
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, x), _mm_mul_ps(b1, x1)), _mm_mul_ps(b2, x2));
}

// One channel, a pair in the two lanes of a register.
void runPairsSSE2(const DCPairs& k, float* p, int whole, DCPairState& s) noexcept
{
    const __m128 b0 = _mm_set1_ps(k.b0), b1 = _mm_set1_ps(k.b1), b2 = _mm_set1_ps(k.b2);
    const __m128d w = _mm_setr_pd(0.0, k.h1);
    const __m128d fromY1 = _mm_setr_pd(k.h1, k.h2);
    const __m128d fromY2 = _mm_setr_pd(k.a2, k.a2h1);
    __m128 before = _mm_setr_ps(0.0f, 0.0f, s.x2, s.x1);
    __m128d y = _mm_setr_pd(s.y2, s.y1);
    auto pair = [&](__m128d u) __attribute__((always_inline)) {
        const __m128d v = _mm_add_pd(u, _mm_mul_pd(w, _mm_unpacklo_pd(u, u)));
        y = _mm_add_pd(v, _mm_add_pd(_mm_mul_pd(fromY1, _mm_unpackhi_pd(y, y)),
                                     _mm_mul_pd(fromY2, _mm_unpacklo_pd(y, y))));
        return _mm_cvtpd_ps(y);
    };
    for (int i = 0; i < whole; i += 4) {
        const __m128 x = _mm_loadu_ps(p + i);
        const __m128 u = feedForward(before, x, b0, b1, b2);
        before = x;
        const __m128 lo = pair(_mm_cvtps_pd(u));
        const __m128 hi = pair(_mm_cvtps_pd(_mm_movehl_ps(u, u)));
        _mm_storeu_ps(p + i, _mm_movelh_ps(lo, hi));
    }
    alignas(16) float x[4];
    _mm_store_ps(x, before);
    s.x1 = x[3];
    s.x2 = x[2];
    s.y1 = _mm_cvtsd_f64(_mm_unpackhi_pd(y, y));
    s.y2 = _mm_cvtsd_f64(y);
}

__attribute__((target("avx2"), always_inline)) inline __m128 avx2Pair(__m256d u, __m256d w, __m256d fromY1,
                                                                       __m256d fromY2, __m256d& y) noexcept
{
    const __m256d v = _mm256_add_pd(u, _mm256_mul_pd(w, _mm256_permute_pd(u, 0x0)));
    y = _mm256_add_pd(v, _mm256_add_pd(_mm256_mul_pd(fromY1, _mm256_permute_pd(y, 0xf)),
                                       _mm256_mul_pd(fromY2, _mm256_permute_pd(y, 0x0))));
    return _mm256_cvtpd_ps(y);
}

// Two channels, a pair of each in one register (p's in lanes 0 and 1, q's in 2 and 3): the same
// operations lane by lane as runPairsSSE2 (no fused multiply-adds, so the same bits). q may be
// p, with sq then a copy of sp.
__attribute__((target("avx2"))) void runPairsAVX2(const DCPairs& k, float* p, float* q, int whole, DCPairState& sp,
                                                  DCPairState& sq) noexcept
{
    const __m128 b0 = _mm_set1_ps(k.b0), b1 = _mm_set1_ps(k.b1), b2 = _mm_set1_ps(k.b2);
    const __m256d w = _mm256_setr_pd(0.0, k.h1, 0.0, k.h1);
    const __m256d fromY1 = _mm256_setr_pd(k.h1, k.h2, k.h1, k.h2);
    const __m256d fromY2 = _mm256_setr_pd(k.a2, k.a2h1, k.a2, k.a2h1);
    __m128 beforeP = _mm_setr_ps(0.0f, 0.0f, sp.x2, sp.x1);
    __m128 beforeQ = _mm_setr_ps(0.0f, 0.0f, sq.x2, sq.x1);
    __m256d y = _mm256_setr_pd(sp.y2, sp.y1, sq.y2, sq.y1);
    for (int i = 0; i < whole; i += 4) {
        const __m128 xp = _mm_loadu_ps(p + i);
        const __m128 xq = _mm_loadu_ps(q + i);
        const __m128 up = feedForward(beforeP, xp, b0, b1, b2);
        const __m128 uq = feedForward(beforeQ, xq, b0, b1, b2);
        beforeP = xp;
        beforeQ = xq;
        const __m128 lo = avx2Pair(_mm256_cvtps_pd(_mm_movelh_ps(up, uq)), w, fromY1, fromY2, y); // p0 p1 q0 q1
        const __m128 hi = avx2Pair(_mm256_cvtps_pd(_mm_movehl_ps(uq, up)), w, fromY1, fromY2, y); // p2 p3 q2 q3
        _mm_storeu_ps(p + i, _mm_movelh_ps(lo, hi));
        _mm_storeu_ps(q + i, _mm_movehl_ps(hi, lo));
    }
    alignas(16) float x[4];
    alignas(32) double yy[4];
    _mm256_store_pd(yy, y);
    _mm_store_ps(x, beforeP);
    sp.x1 = x[3];
    sp.x2 = x[2];
    _mm_store_ps(x, beforeQ);
    sq.x1 = x[3];
    sq.x2 = x[2];
    sp.y2 = yy[0];
    sp.y1 = yy[1];
    sq.y2 = yy[2];
    sq.y1 = yy[3];
}

const bool kDCPairsAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

} // namespace

void BToneMachine::DCFilter::Run(float** out, int channels, int frames, bool wide) noexcept
{
    channels = std::clamp(channels, 0, kChannels);
    frames = std::clamp(frames, 0, EngineConfig::kMaxBlockFrames);
    // No denormals in the state once the signal has gone.
    auto flush = [](float v) { return std::fabs(v) < 1e-20f ? 0.0f : v; };
#if defined(__SSE2__)
    const int whole = frames & ~3;
    const DCPairs pairs(*this);
    wide = wide && kDCPairsAvx2;
#else
    const int whole = 0;
    wide = false;
#endif
    // The frames after the last whole group of four, one at a time.
    auto finish = [&](int c, float* p, const DCPairState& s) {
        float xa = s.x1, xb = s.x2;
        auto ya = static_cast<float>(s.y1), yb = static_cast<float>(s.y2);
        for (int i = whole; i < frames; ++i) {
            const float x = p[i];
            const float y = b0 * x + b1 * xa + b2 * xb + a1 * ya + a2 * yb;
            xb = xa;
            xa = x;
            yb = ya;
            ya = y;
            p[i] = y;
        }
        x1[c] = flush(xa);
        x2[c] = flush(xb);
        y1[c] = flush(ya);
        y2[c] = flush(yb);
    };
    auto state = [&](int c) { return DCPairState{x1[c], x2[c], y1[c], y2[c]}; };
    int c = 0;
    if (wide) {
#if defined(__SSE2__)
        for (; c + 1 < channels; c += 2) {
            float* p = out[c];
            float* q = out[c + 1];
            if (p == nullptr || q == nullptr)
                break;
            DCPairState sp = state(c), sq = state(c + 1);
            runPairsAVX2(pairs, p, q, whole, sp, sq);
            finish(c, p, sp);
            finish(c + 1, q, sq);
        }
#endif
    }
    for (; c < channels; ++c) {
        float* p = out[c];
        if (p == nullptr)
            continue;
        DCPairState s = state(c);
#if defined(__SSE2__)
        if (wide) {
            DCPairState copy = s;
            runPairsAVX2(pairs, p, p, whole, s, copy);
        } else {
            runPairsSSE2(pairs, p, whole, s);
        }
#endif
        finish(c, p, s);
    }
}

void BToneMachine::DoDCFiltering(BProcessData&, int frames, int channels, float** out) noexcept
{
    if (!dcFilter || out == nullptr)
        return;
    dcFilterState.Run(out, channels, frames, true);
}

// ---- set-up -------------------------------------------------------------------------------

void BToneMachine::Initialize(float rate)
{
    BMachineBase::Initialize(rate);
    dcFilterState.Clear();
    dcFilterState.Design(sampleRate);
}

void BToneMachine::Reset(double position) noexcept
{
    BGrainMachine::Reset(position);
    nextGrainIndex = -1;
    periodStart = kNotStarted;
    for (int j = 0; j < 2; ++j) {
        grainPos[j] = 0;
        tailPos[j] = 0;
        grainLength[j] = 0.0f;
        fadeLength[j] = 0.0f;
    }
}

void BToneMachine::CopyCoefficients(BSoundObj* from)
{
    auto* source = dynamic_cast<BToneMachine*>(from);
    if (source == nullptr)
        return;
    SetSpeed(source->speed);
    smoothing = source->smoothing;
    dcFilter = source->dcFilter;
    dcFilterState.CopyCoefficients(source->dcFilterState);
    formantFactor = source->formantFactor;
    period = source->period;
}

// ---- grains ---------------------------------------------------------------------------------

int BToneMachine::LookAheadNextGrainIdx(int i, double& lookPos) noexcept
{
    return lookAhead(BMarkerView(grainInfo), i, lookPos);
}

int BToneMachine::lookAhead(const BMarkerView& markers, int i, double& lookPos) noexcept
{
    lookPos = targetPos;
    const double L = static_cast<double>(period) / pitchFactor;
    int m = markers.GrainIndex(*this, FrameOf(targetPos), i, true);
    const double E = EffectiveSpeed();
    const double step = L * E;
    // No forward motion (speed 0, no period yet): the current period is the target.
    if (E < 1e-5 || !(step > 0.0))
        return m;
    double p = targetPos + step;
    if (p >= endPos) {
        lookPos = p;
        return m;
    }
    const int count = markers.count;
    for (int n = 0; m < count - 1 && n < kMaxLookAheadSteps; ++n) {
        const int m2 = markers.GrainIndex(*this, FrameOf(p), m, true);
        if (m2 != m) {
            lookPos = p;
            return m2;
        }
        p += step;
        if (p >= endPos)
            break;
    }
    lookPos = p;
    return m;
}

bool BToneMachine::AdvanceToNextGrain() noexcept
{
    const std::int64_t offset = std::int64_t{grainPos[0]} - periodStart;
    WrapAtLoopEnd();
    // One view of the table for the whole step: its accessors each check the record again.
    const BMarkerView markers(grainInfo);
    const int count = markers.count;
    if (targetPos >= endPos || grainIndex >= count - 1 || markers.Position(grainIndex) > endPos)
        return false;
    grainIndex = markers.GrainIndex(*this, FrameOf(targetPos), grainIndex, true);
    auto shifted = [](std::int32_t at, std::int64_t by) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(at + by, INT_MIN, INT_MAX));
    };
    grainPos[0] = std::min(markers.Position(grainIndex), endPos);
    tailPos[0] = shifted(grainPos[0], offset);
    periodStart = grainPos[0];

    double lookPos = targetPos;
    const int m = lookAhead(markers, grainIndex, lookPos);
    grainPos[1] = std::min(markers.Position(m), endPos);
    tailPos[1] = shifted(grainPos[1], offset);
    if (m != nextGrainIndex) {
        morphStep = lookPos != targetPos ? static_cast<float>(1.0 / (lookPos - targetPos)) : 0.0f;
        morphWeight = 0.0f;
        nextGrainIndex = m;
    }

    const double L = static_cast<double>(period) / pitchFactor;
    const double N = markers.length;
    for (int j = 0; j < 2; ++j) {
        grainLength[j] = static_cast<float>(grainPos[j] + L > N ? N - grainPos[j] : L);
        const double x = tailPos[j] + L > N ? N - tailPos[j] : L;
        fadeLength[j] = std::max(1.0f, static_cast<float>(x) * smoothing);
        fadePhase[j] = 0.0f;
        fadeStep[j] = 1.0f / fadeLength[j];
    }
    return true;
}

// ---- rendering -------------------------------------------------------------------------------

void BToneMachine::Render(BProcessData& data, BVoice& voice, float** out, int& frames, FillKind kind, float ratio,
                          const float* ratioData) noexcept
{
    speedModulation = 0.0f;
    pitchFactor = 1.0f;
    if (periodStart == kNotStarted)
        periodStart = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(std::int64_t{grainPos[0]} - std::max(period, 0), INT_MIN, INT_MAX - 1));
    const int channels = SourceChannels(voice);
    int remaining = std::clamp(frames, 0, EngineConfig::kMaxBlockFrames);
    int done = 0;
    int emptySteps = 0;
    float* pairOut[2][BPCMCache::kMaxChannels] = {};
    float* tailOut[2][BPCMCache::kMaxChannels] = {};
    for (int c = 0; c < channels; ++c) {
        tailOut[0][c] = data.scratch[c];
        tailOut[1][c] = data.pairScratch[1][c];
    }
    // Unit-ratio reads of audio held as float channels: a period or tail inside the sample is
    // mixed straight from the channels, as its read would have copied them.
    const float* inPlace[BPCMCache::kMaxChannels];
    const bool direct = kind == FillKind::Fast && channels > 0 && grainSourceInPlace(voice, inPlace) &&
                        channels == voice.sample->settings.numChannels;
    const std::int64_t sampleFrames = direct ? voice.sample->settings.numFrames : 0;
    // Where a read from pos up to limit lies inside the sample and reads anything; the read
    // window is then left where that read would have left it.
    auto readsInPlace = [&](std::int32_t pos, std::int64_t limit) {
        if (!direct || pos < 0 || pos >= limit || limit > sampleFrames)
            return false;
        const auto at = static_cast<std::int32_t>(std::min<std::int64_t>(limit, sampleFrames - 1));
        voice.pcmCache->ReadWindow(voice.pcmCache->readerSlot).Set(at, at);
        return true;
    };

    while (remaining > 0) {
        UpdateSpeedModulation(done);
        if (pitchModulationData != nullptr) {
            const float f = pitchModulationData[std::clamp(done / 32, 0, kModulationValues - 1)];
            pitchFactor = f > 0.001f ? f : 0.001f; // a NaN too
        }
        for (int c = 0; c < channels; ++c) {
            pairOut[0][c] = out[c] + done;
            pairOut[1][c] = data.pairScratch[0][c];
        }
        const float* stepRatio = ratioData != nullptr ? ratioData + done : nullptr;
        const std::int32_t sampleEnd = voice.sample != nullptr ? voice.sample->numFrames : 0;

        int produced[2] = {};
        bool ok = true;
        for (int j = 0; j < 2 && ok; ++j) {
            const int want = std::min(remaining, std::max(0, FrameOf(std::trunc(grainLength[j]))));
            const std::int32_t limit = static_cast<std::int32_t>(
                std::min<std::int64_t>(std::int64_t{grainPos[j]} + want, sampleEnd));
            double advance = 0.0;
            const float* grainIn[BPCMCache::kMaxChannels];
            const bool grainInPlace = want > 0 && readsInPlace(grainPos[j], limit);
            if (grainInPlace) {
                produced[j] = limit - grainPos[j];
                for (int c = 0; c < channels; ++c)
                    grainIn[c] = inPlace[c] + grainPos[j];
                grainPos[j] = limit;
                advance = produced[j];
            } else {
                produced[j] = ReadSource(data, voice, pairOut[j], want, grainPos[j], grainFrac[j], limit, kind,
                                         ratio, stepRatio, advance, ok);
                if (!ok)
                    break;
            }
            int mixed = 0;
            if (fadeLength[j] >= 1.0f) {
                const int tailWant = std::min(remaining, FrameOf(std::trunc(fadeLength[j])));
                const std::int32_t tailLimit =
                    static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{tailPos[j]} + tailWant, INT_MAX));
                const float* tailIn[BPCMCache::kMaxChannels];
                int q = 0;
                if (tailWant > 0 && readsInPlace(tailPos[j], tailLimit)) {
                    q = tailLimit - tailPos[j];
                    for (int c = 0; c < channels; ++c)
                        tailIn[c] = inPlace[c] + tailPos[j];
                    tailPos[j] = tailLimit;
                } else {
                    double tailAdvance = 0.0;
                    q = ReadSource(data, voice, tailOut[j], tailWant, tailPos[j], tailFrac[j], tailLimit, kind,
                                   ratio, stepRatio, tailAdvance, ok);
                    for (int c = 0; c < channels; ++c)
                        tailIn[c] = tailOut[j][c];
                }
                fadeLength[j] -= static_cast<float>(q);
                const int mix = std::min(q, produced[j]);
                const float w = j == 0 && firstGrain ? 0.0f : 1.0f;
                if (mix > 0) {
                    fadePhase[j] = crossfadeTailFrom(pairOut[j], grainInPlace ? grainIn : pairOut[j], tailIn,
                                                     channels, mix, fadePhase[j], fadeStep[j], w, true, &data);
                    mixed = mix;
                }
            }
            if (grainInPlace)
                for (int c = 0; c < channels; ++c)
                    sample_copy::copyFloats(pairOut[j][c] + mixed, grainIn[c] + mixed, produced[j] - mixed);
            grainLength[j] -= static_cast<float>(advance);
        }
        if (!ok)
            break; // nothing to read through: the caller pads the rest

        int p = produced[1];
        // Periods that yield nothing twice running (zero-length periods, a table past the
        // sample) give one frame of silence, so that the target moves on.
        if (p == 0 && ++emptySteps > 1) {
            p = 1;
            for (int c = 0; c < channels; ++c) {
                data.pairScratch[0][c][0] = 0.0f;
                out[c][done] = 0.0f;
            }
        } else if (p > 0) {
            emptySteps = 0;
        }
        // The first pair's frames the second has no match for are silent.
        for (int c = 0; c < channels; ++c)
            for (int i = produced[0]; i < p; ++i)
                out[c][done + i] = 0.0f;

        // Morph towards the next period while the target moves.
        const float E = EffectiveSpeed();
        const float step = E < 1e-6f && morphStep > -1e-6f ? 0.0f : morphStep * E;
        float weight = morphWeight;
        if (weight >= 1.0f && step >= 0.0f) {
            // Arrived: the next period alone (what the mix gives, without its arithmetic).
            for (int c = 0; c < channels; ++c)
                std::memcpy(out[c] + done, data.pairScratch[0][c], static_cast<std::size_t>(p) * sizeof(float));
        } else if (weight != 0.0f || step != 0.0f) {
            // The tails are mixed by now: their scratch holds the weights.
            weight = morph(out, data.pairScratch[0], channels, done, p, weight, step, data.scratch[0]);
        }
        morphWeight = weight;

        targetPos += static_cast<double>(p) * E;
        remaining -= p;
        done += p;
        if (remaining <= 0)
            break;
        if (p > 0 && emptySteps == 0)
            firstGrain = false;
        if (!AdvanceToNextGrain()) {
            endReached = true;
            break;
        }
    }
    frames -= done;
}

void BToneMachine::FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& frames)
{
    Render(data, voice, out, frames, FillKind::Fast, 1.0f, nullptr);
}

void BToneMachine::FillBufferResampled_fwd(BProcessData& data, BVoice& voice, float** out, float ratio, int& frames)
{
    Render(data, voice, out, frames, FillKind::Resampled, ratio, nullptr);
}

void BToneMachine::FillBufferResampledMod_fwd(BProcessData& data, BVoice& voice, float** out, float* ratioData,
                                              float ratio, int& frames)
{
    Render(data, voice, out, frames, FillKind::Modulated, ratio, ratioData);
}
