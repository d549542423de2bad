/*
 * Moves cutoff and resonance smoothly towards their targets while a block is rendered, and
 * converts between unity, angle and Hz. The setters store clamped targets; Process walks the
 * smoothed values towards them, or follows modulation buffers, calling SetFilterInt for
 * coefficients and ProcessInt for the frames in between. DesignChanged lets a design skip values
 * it has already seen, so whatever else a design depends on must reset the remembered pair, as
 * UpdateSampleRate does. The cutoff law runs forward in UnityToCutoffAngle and is inverted by
 * PoleCutoffUnity with a numeric correction.
 */
#include "Engine/Filter/BFilterBase_MF.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace {

constexpr double kHalfPi = BFilterBase::kPi / 2.0;
// expSeries(6.15) - 1, so that unity 1 maps to t = 1.
constexpr double kSeriesTop = 388.67681884765625;

// Truncated exponential series in single precision: the designs must not call library
// transcendentals.
float expSeries(float m) noexcept
{
    // term holds m^k / k!, each built from the one before. Eight terms give about 389.7 at 6.15,
    // where the true exponential is about 468.7, so kSeriesTop must change with the term count.
    float term = 1.0f;
    float sum = 1.0f;
    for (int k = 1; k <= 8; ++k) {
        term = term * m / static_cast<float>(k);
        sum += term;
    }
    return sum;
}

// The test comes first because std::clamp would let a not-a-number value through.
float clampUnity(float u) noexcept { return std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 1.0f); }

} // namespace

void BFilterBase_MF::Initialize(float rate) {
    BFilterBase::Initialize(rate);
    Reset();
}

void BFilterBase_MF::UpdateSampleRate(float rate) {
    BFilterBase::UpdateSampleRate(rate);
    // Halves when the rate doubles: about 0.998 at 44100 and 0.499 at 88200, which keeps a unity
    // value at the same Hz.
    rateFactor = sampleRate > 0.0f ? static_cast<float>(44100.0 / sampleRate * 0.998003991921352) : 0.0f;
    // The design's skip test compares unity values only, which a rate change leaves alone: forget
    // the last design so that the next block designs for the new rate.
    lastCutoffUnity = -1.0f;
    // -1 lies outside the unity range, so the next comparison is sure to differ.
    lastQUnity = -1.0f;
    parametersChanged = true;
}

void BFilterBase_MF::Reset() {
    BFilterBase::Reset();
    parametersChanged = true;
    updateCountdown = 0;
    hasSignal = false;
    // The smoothed values and the ramp jump to their targets, so no glide from earlier sound
    // carries over.
    smoothCutoffUnity = cutoffUnity;
    smoothQUnity = qUnity;
    rampCutoff = rampCutoffTarget;
    lastCutoffUnity = -1.0f;
    lastQUnity = -1.0f;
    coefficientsChanged = true;
}

void BFilterBase_MF::CopyCoefficients(BSoundObj* from) {
    BFilterBase::CopyCoefficients(from);
    // Equal dynamic types are required, not just a common base; this is what makes the static_cast
    // below valid.
    if (from == nullptr || from == this || typeid(*from) != typeid(*this))
        return;
    const auto* other = static_cast<const BFilterBase_MF*>(from);
    cutoffUnity = other->cutoffUnity;
    // The ramp position itself is left alone, so the cutoff slides from it to the copied value
    // unless a pending parametersChanged makes Process jump.
    rampCutoffTarget = other->cutoffUnity;
    qUnity = other->qUnity;
}

// Ends the glide of both values without touching the ramp or the coefficients.
void BFilterBase_MF::AnticipateValueSmoothing() {
    smoothCutoffUnity = cutoffUnity;
    smoothQUnity = qUnity;
}

void BFilterBase_MF::SetCutoffUnity(float u) { cutoffUnity = clampUnity(u); }

void BFilterBase_MF::SetQUnity(float u) { qUnity = clampUnity(u); }

void BFilterBase_MF::SetFilterFixed(float cutoff, float q) {
    SetCutoffUnity(cutoff);
    SetQUnity(q);
    // Designs at once, without waiting for Process, and from the clamped members rather than the
    // raw arguments.
    SetFilterInt(cutoffUnity, qUnity);
    smoothCutoffUnity = cutoffUnity;
    smoothQUnity = qUnity;
}

bool BFilterBase_MF::DesignChanged(float cutoff, float q) {
    // The remembered pair is not updated here, so a slow drift adds up until it passes the
    // tolerance.
    if (std::fabs(cutoff - lastCutoffUnity) <= 1e-6f && std::fabs(q - lastQUnity) <= 1e-6f)
        return false;
    // True also records the pair, so the caller must then carry out the design.
    lastCutoffUnity = cutoff;
    lastQUnity = q;
    return true;
}

bool BFilterBase_MF::BlockOutputExceeds(int channels, float threshold) const noexcept {
    const int frames = std::clamp(static_cast<int>(blockSize), 0, EngineConfig::kMaxBlockFrames);
    channels = std::clamp(channels, 0, static_cast<int>(numChannelsOut));
    for (int c = 0; c < channels; ++c) {
        const float* d = dstBuf[c];
        if (d == nullptr)
            continue;
        for (int n = 0; n < frames; ++n)
            if (std::fabs(d[n]) > threshold)
                return true;
    }
    return false;
}

void BFilterBase_MF::Process(BProcessData& data, bool write) {
    smoothing = false;
    bool first = false;
    if (parametersChanged) {
        // Makes the loop take one control step even when the modulation is constant.
        first = IsModulated();
        parametersChanged = false;
        smoothCutoffUnity = cutoffUnity;
        rampCutoff = rampCutoffTarget;
        smoothQUnity = qUnity;
        if (modDataCutoff != nullptr)
            smoothCutoffUnity = modDataCutoff[0];
        SetFilterInt(smoothCutoffUnity, qUnity);
    }

    int remaining = std::clamp(blockSize, 0, EngineConfig::kMaxBlockFrames);
    int offset = 0;
    int i = 0;
    // Largest cutoff move per pass: 0.25 at resonance 0, about 0.051 at 0.5 and 1/35 at 1, so a
    // resonant filter glides more slowly.
    const float step = std::clamp(1.0f / (smoothQUnity * 31.0f + 4.0f), 1.0f / 35.0f, 0.25f);
    // Ramp move per pass: 32 frames as a share of 0.3 seconds, about 0.0022 at 48000 Hz. Without a
    // valid rate the ramp finishes in one move.
    const float rate = sampleRate > 0.0f ? 32.0f / (sampleRate * 0.3f) : 1.0f;
    // A block holds at most kMaxBlockFrames / 32 steps; the buffers the modulation system hands
    // over are that long, so the index never runs past them.
    constexpr int kMaxSteps = EngineConfig::kMaxBlockFrames / kControlStep;

    while (remaining > 0) {
        float lag = 0.0f;
        if (rampCutoff != rampCutoffTarget) {
            const float d = rampCutoffTarget - rampCutoff;
            // The last move lands exactly on the target, which the inequality test above relies on
            // to stop.
            rampCutoff = std::fabs(d) <= rate ? rampCutoffTarget : rampCutoff + (d > 0.0f ? rate : -rate);
            lag = rampCutoffTarget - rampCutoff;
        }
        const bool update = (IsModulated() && !ModDataConstant()) || first;
        first = false;
        const bool moving = std::fabs(lag) > 1e-4f || std::fabs(cutoffUnity - smoothCutoffUnity) > 1e-4f ||
                            std::fabs(qUnity - smoothQUnity) > 1e-4f;
        if (moving)
            smoothing = true;
        if (!moving && !update) {
            // Nothing is changing, so the rest of the block is rendered in one call with the
            // present coefficients.
            ProcessInt(data, offset, remaining, write);
            offset += remaining;
            remaining = 0;
            break;
        }

        // Renders what is left of the current control step. The countdown survives the block:
        // starting from 0, a block of 48 frames renders 32 and 16 and leaves 16 for the next one.
        const int n = std::min(updateCountdown, remaining);
        if (n >= 1) {
            ProcessInt(data, offset, n, write);
            offset += n;
            remaining -= n;
            updateCountdown -= n;
        }
        int periodStep = -1;
        // With no frames left no step is started, so the next block reads its own modulation from
        // index 0. Otherwise the countdown is reloaded, and the following pass is sure to advance.
        if (remaining > 0 && updateCountdown <= 0) {
            updateCountdown = kControlStep;
            const int at = std::min(i, kMaxSteps - 1);
            periodStep = at;
            if (modDataCutoff != nullptr) {
                // The unfinished part of the ramp is subtracted, so the modulated cutoff trails by
                // the same distance as a fixed one.
                const float v = modDataCutoff[at] - lag;
                const float d = v - smoothCutoffUnity;
                if (std::fabs(d) > step)
                    smoothCutoffUnity += d > 0.0f ? step : -step;
                else
                    smoothCutoffUnity = cutoffUnity = v;
            }
            if (modDataQ != nullptr)
                smoothQUnity = qUnity = modDataQ[at];
            ++i;
        }
        if (modDataCutoff == nullptr) {
            const float v = cutoffUnity - lag;
            const float d = v - smoothCutoffUnity;
            if (std::fabs(d) > step)
                smoothCutoffUnity += d > 0.0f ? step : -step;
            else
                smoothCutoffUnity = v;
        }
        // Closes 1.5% of the gap per pass, halving it in about 46 passes, and stops within 0.0001.
        if (std::fabs(qUnity - smoothQUnity) > 1e-4f)
            smoothQUnity += (qUnity - smoothQUnity) * 0.015f;
        SetFilterInt(smoothCutoffUnity, smoothQUnity);
        // Called after the design, so the new coefficients are in place.
        if (periodStep >= 0)
            ControlPeriodStarted(periodStep);
    }
}

float BFilterBase_MF::GetCutoffFreq() const {
    // Undoes angle = pi * f / rate; an angle of pi / 2 reads as half the sample rate.
    return static_cast<float>(static_cast<double>(sampleRate) * cutoffAngle / kPi);
}

float BFilterBase_MF::GetCutoffDisplay2Effective(float hz) const {
    return sampleRate > 0.0f ? static_cast<float>(hz * kPi / sampleRate) : 0.0f;
}

float BFilterBase_MF::UnityToCutoffAngle(float u) const {
    const double m = static_cast<double>(clampUnity(u)) * 6.15;
    const double e = std::fabs(m) < 1e-4 ? 0.0 : static_cast<double>(expSeries(static_cast<float>(m))) - 1.0;
    const float t = static_cast<float>(e / kSeriesTop);
    // The offset keeps unity 0 above zero: at 44100 Hz it gives about 44 Hz, while unity 1 reaches
    // 22050 Hz.
    const float tp = (t < 0.0f ? 0.002f : std::min(t, 1.0f) + 0.002f) * rateFactor;
    return tp < 0.0f ? 0.0f : std::min(tp, 1.0f) * static_cast<float>(kHalfPi);
}

float BFilterBase_MF::UnityToCutoffHz(float u, float g, float h) const {
    return static_cast<float>(static_cast<double>(UnityToCutoffAngle(u)) * g * h / kPi * sampleRate);
}

float BFilterBase_MF::PoleCutoffUnity(float hz, float g, float h) const {
    // Also keeps the divisions below from meeting a zero.
    if (std::isnan(hz) || g <= 0.0f || h <= 0.0f || rateFactor <= 0.0f)
        return 0.0f;
    const double a = std::clamp(static_cast<double>(GetCutoffDisplay2Effective(hz)) / g / h / kHalfPi, 0.0, 1.0);
    // The forward law scales (t + 0.002) by the rate factor, so the inverse divides first.
    const double b = std::clamp(a / rateFactor - 0.0020000000949949026, 0.0, 1.0);
    // A true logarithm against a truncated series gives just a first guess: b = 1 yields about
    // 0.97 instead of 1, and the search below closes the gap.
    const float u = clampUnity(static_cast<float>(std::log(b * kSeriesTop + 1.0) / 6.15));
    return CorrectCutoffRounding(u, hz, g, h);
}

float BFilterBase_MF::CorrectCutoffRounding(float u, float hz, float g, float h) const {
    const auto inside = [](float v) { return v > 0.0f && v < 1.0f; };
    const auto freq = [&](float v) { return UnityToCutoffHz(v, g, h); };
    // Coarse steps of 0.001 run past the wanted frequency, then steps of 0.0001 come back across
    // it. Leaving the open range 0..1 ends either loop, so an unreachable frequency cannot keep it
    // running.
    if (hz > freq(u)) {
        do {
            u += 0.001f;
        } while (inside(u) && hz > freq(u));
        do {
            u -= 0.0001f;
        } while (inside(u) && freq(u) > hz);
    } else if (hz < freq(u)) {
        do {
            u -= 0.001f;
        } while (inside(u) && hz < freq(u));
        do {
            u += 0.0001f;
        } while (inside(u) && freq(u) < hz);
    } else {
        return u;
    }
    // The steps can leave the range: at 44100 Hz with both factors 1, 20 Hz lies below the lowest
    // cutoff, u ends near -0.0009 and becomes 0.
    return std::clamp(u, 0.0f, 1.0f);
}
