#include "Engine/Machine/BToneMachine.h"

#include "BMarkerView.h"
#include "BGrainKit.h"

#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Voice/BProcessData.h"
#include "Parameters/BParConversionText.h"
#include "Samples/BSampleCopy.h"

#include <xmmintrin.h>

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

void BToneMachine::DoDCFiltering(BProcessData&, int frames, int channels, float** out) noexcept
{
    if (!dcFilter || out == nullptr)
        return;
    DCFilter& f = dcFilterState;
    channels = std::clamp(channels, 0, DCFilter::kChannels);
    frames = std::clamp(frames, 0, EngineConfig::kMaxBlockFrames);
    const float b0 = f.b0, b1 = f.b1, b2 = f.b2, a1 = f.a1, a2 = f.a2;
    // No denormals in the state once the signal has gone.
    auto flush = [](float v) { return std::fabs(v) < 1e-20f ? 0.0f : v; };
    auto store = [&](int c, float x1, float x2, float y1, float y2) {
        f.x1[c] = flush(x1);
        f.x2[c] = flush(x2);
        f.y1[c] = flush(y1);
        f.y2[c] = flush(y2);
    };
    int c = 0;
    // Two channels side by side: each recursion is a chain of dependent multiply-adds, and two
    // independent chains run in about the time of one.
    for (; c + 1 < channels; c += 2) {
        float* p = out[c];
        float* q = out[c + 1];
        if (p == nullptr || q == nullptr)
            break;
        float px1 = f.x1[c], px2 = f.x2[c], py1 = f.y1[c], py2 = f.y2[c];
        float qx1 = f.x1[c + 1], qx2 = f.x2[c + 1], qy1 = f.y1[c + 1], qy2 = f.y2[c + 1];
        for (int i = 0; i < frames; ++i) {
            const float px = p[i];
            const float qx = q[i];
            const float py = b0 * px + b1 * px1 + b2 * px2 + a1 * py1 + a2 * py2;
            const float qy = b0 * qx + b1 * qx1 + b2 * qx2 + a1 * qy1 + a2 * qy2;
            px2 = px1;
            px1 = px;
            py2 = py1;
            py1 = py;
            qx2 = qx1;
            qx1 = qx;
            qy2 = qy1;
            qy1 = qy;
            p[i] = py;
            q[i] = qy;
        }
        store(c, px1, px2, py1, py2);
        store(c + 1, qx1, qx2, qy1, qy2);
    }
    for (; c < channels; ++c) {
        float* p = out[c];
        if (p == nullptr)
            continue;
        float x1 = f.x1[c], x2 = f.x2[c], y1 = f.y1[c], y2 = f.y2[c];
        for (int i = 0; i < frames; ++i) {
            const float x = p[i];
            const float y = b0 * x + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            p[i] = y;
        }
        store(c, x1, x2, y1, y2);
    }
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
