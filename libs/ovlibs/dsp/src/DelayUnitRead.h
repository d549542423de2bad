#pragma once
// The delay unit's per-frame read, inline: the unit's own readFrame and the multi-mode delay's
// chains (for the loop unit that reads every frame) both expand it, so the chains' hot unit
// reads without a call.

#include "dsp/DelayUnit.h"

#include "DelayLineVariableSpeedInline.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OV::DSP {

[[gnu::always_inline]] inline void DelayUnit::readLength(float& left, float& right) noexcept
{
    // Nearly always no crossfade runs, ends or waits: one test for the three.
    const bool crossfading =
        (raised(delayCrossfade.active) | raised(delayCrossfade.done) | raised(delayChangePending)) != 0;
    if (crossfading)
        delayCrossfade.advance();
    stereoModRamp.advance();
    const double X = stereoModRamp.current;

    const double s = sineLFO.output;
    const double c = sineLFO.cosine();
    const double a = modDepth * modRangeSamples;
    const double oL = std::min(0.0, s * a + modOffset);
    const double oR = std::min(0.0, a * ((1.0 - X) * s + X * c) + modOffset);

    // The unit gives its length lines only the cubic routine, and until it does they are empty,
    // where both reads give 0: the routine pointer need not be asked.
    left = lengthLineLeft.readCubicInterp(readOffsetLeft + oL);
    right = lengthLineRight.readCubicInterp(readOffsetRight + oR);

    if (crossfading) {
        const bool done = delayCrossfade.takeDone();
        if (done || delayCrossfade.isActive()) {
            const float g = static_cast<float>(delayCrossfade.current);
            left = g * left + (1.0f - g) * lengthLineLeft.readCubicInterp(newReadOffsetLeft + oL);
            right = g * right + (1.0f - g) * lengthLineRight.readCubicInterp(newReadOffsetRight + oR);
            if (done) {
                readOffsetLeft = newReadOffsetLeft;
                readOffsetRight = newReadOffsetRight;
                delayCrossfade.setTo(1.0);
            }
        } else if (delayChangePending.load(std::memory_order_relaxed) && delayChangePending.exchange(false)) {
            newReadOffsetLeft = -std::round(delaySamplesLeft);
            newReadOffsetRight = -std::round(delaySamplesRight);
            modOffset = -(modDepthPerStyle[Modern] * modRangeSamples + 2.0f);
            // Half the new left delay, at least 2 ms.
            const double ms = std::max(2.0, delaySamplesLeft * 500.0 / sampleRate);
            delayCrossfade.setLength(sampleRate * 0.001 * ms, 0.001);
            delayCrossfade.start(0.0);
        }
    }

    lengthLineLeft.advance();
    lengthLineRight.advance();
}

template <bool Writing, bool Wide>
[[gnu::always_inline]] inline void DelayUnit::readSpeed(float& left, float& right,
                                                        const TapeDelaySaturatorDetail::PairFront* front) noexcept
{
    rateFade.advance();
    if (rateFade.takeDone() && rateFade.target == 0.0) {
        // Faded out: switch the rate at silence and fade back in.
        lineRate = targetLineRate;
        rateFade.start(1.0);
        speedLeft = lineRate / delaySamplesLeft;
        speedRight = lineRate / delaySamplesRight;
    }

    double factorLeft;
    double factorRight;
    double distance;
    if (style == Tape) {
        tapeHead(wowFlutterLFO.wow, wowFlutterLFO.flutter, factorLeft, distance);
        factorRight = factorLeft;
    } else {
        stereoModRamp.advance();
        const double X = stereoModRamp.current;
        const double tL = triLFOLeft.value;
        const double tR = triLFORight.value;
        factorLeft = 1.0 + 0.1 * modDepth * tL;
        factorRight = 1.0 + 0.1 * modDepth * ((1.0 - X) * tL + X * tR);
        distance = lineRate + 1.0;
    }

    const float fade = static_cast<float>(rateFade.current);
    const double incrementLeft = factorLeft * std::min(50.5, speedLeft);
    const double incrementRight = factorRight * std::min(50.5, speedRight);
    // The cubic read, which the Tape style and Analogue mode 0 use, inline, on both lines at once
    // while their heads move in step; the others by the line's switch. Once the lines are found in
    // step, only paired moves touch them until a call of the unit changes them, so the comparison
    // runs only after the lines parted or were changed.
    const bool inStep = speedLinesInStep ||
                        (speedLineLeft.interpolation == 2 && speedLineLeft.readsInStepWith(speedLineRight));
    if (inStep) {
        float l, r;
        if constexpr (Writing)
            speedLineLeft.readCubicPairWithWrite(speedLineRight, distance, l, r,
                                                 [this, front] { finishTapeWrite<Wide>(front); });
        else
            speedLineLeft.readCubicPairInline(speedLineRight, distance, l, r);
        left = l * fade;
        right = r * fade;
    } else {
        if constexpr (Writing)
            finishTapeWrite<Wide>(front);
        const auto readLine = [distance](DelayLineVariableSpeed& line) {
            return line.interpolation == 2 ? line.readCubicInline(distance) : line.read(distance);
        };
        left = readLine(speedLineLeft) * fade;
        right = readLine(speedLineRight) * fade;
    }

    if (style == Analogue) {
        left = bbdOutLeft.process(left);
        right = bbdOutRight.process(right);
    }

    speedLinesInStep = inStep && DelayLineVariableSpeedDetail::same(incrementLeft, incrementRight);
    if (speedLinesInStep) {
        speedLineLeft.advancePairInline(speedLineRight, incrementLeft);
    } else {
        speedLineLeft.advanceInline(incrementLeft);
        speedLineRight.advanceInline(incrementRight);
    }

    designInputFilters(incrementLeft, incrementRight);
}

[[gnu::always_inline]] inline void DelayUnit::tapeHead(float wow, float flutter, double& factor,
                                                       double& distance) const noexcept
{
    factor = 1.0 + 0.1 * modDepth * wow;
    distance = lineRate + std::min(4.0, speedLeft) * 2.0 * flutterDepth * flutter;
}

[[gnu::always_inline]] inline void DelayUnit::designInputFilters(double incrementLeft, double incrementRight) noexcept
{
    // The write-side low-pass follows the speed: 0.4 fs at one position per sample. Damping and
    // factor never change after init, so the same frequency gives the same coefficients: at a
    // speed above 1.25 positions per sample (the Tape style below 800 ms) the design is skipped.
#if defined(__SSE2__)
    // Both channels in two lanes, lane 0 left: the same operations per lane as setFrequency.
    // When both frequencies moved (every frame while wow or modulation runs) both designs go
    // through at once; otherwise each channel as below.
    const __m128 x = _mm_cvtpd_ps(
        _mm_min_pd(_mm_mul_pd(_mm_set1_pd(0.8), _mm_set_pd(incrementRight, incrementLeft)), _mm_set1_pd(0.9999999)));
    const __m128 previous = _mm_set_ps(0.0f, 0.0f, inputFilterRight.x, inputFilterLeft.x);
    const int unchanged = _mm_movemask_ps(_mm_cmpeq_ps(x, previous)) & 3;
    if (unchanged == 0) {
        const __m128 factor = _mm_set_ps(0.0f, 0.0f, inputFilterRight.factor, inputFilterLeft.factor);
        const __m128 damp = _mm_set_ps(0.0f, 0.0f, inputFilterRight.damp, inputFilterLeft.damp);
        const __m128 u = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(3.14159265f), x), factor);
        const __m128 u2 = _mm_mul_ps(u, u);
        const __m128 u3 = _mm_mul_ps(u2, u);
        const __m128 u5 = _mm_mul_ps(u3, u2);
        const __m128 g = _mm_add_ps(_mm_add_ps(u, _mm_mul_ps(u3, _mm_set1_ps(0.33333334f))),
                                    _mm_mul_ps(u5, _mm_set1_ps(0.13333334f)));
        const __m128 a1 =
            _mm_div_ps(_mm_set1_ps(1.0f), _mm_add_ps(_mm_mul_ps(_mm_add_ps(damp, g), g), _mm_set1_ps(1.0f)));
        const __m128 a2 = _mm_mul_ps(g, a1);
        const __m128 a3 = _mm_mul_ps(g, a2);
        const auto store = [](StateVariableFilter& f, __m128 vx, __m128 vg, __m128 v1, __m128 v2, __m128 v3) {
            f.x = _mm_cvtss_f32(vx);
            f.g = _mm_cvtss_f32(vg);
            f.a1 = _mm_cvtss_f32(v1);
            f.a2 = _mm_cvtss_f32(v2);
            f.a3 = _mm_cvtss_f32(v3);
        };
        const auto high = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)); };
        store(inputFilterLeft, x, g, a1, a2, a3);
        store(inputFilterRight, high(x), high(g), high(a1), high(a2), high(a3));
        return;
    }
    if (!(unchanged & 1))
        inputFilterLeft.setFrequency(_mm_cvtss_f32(x));
    if (!(unchanged & 2))
        inputFilterRight.setFrequency(_mm_cvtss_f32(_mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1))));
#else
    for (auto [f, inc] : {std::pair{&inputFilterLeft, incrementLeft}, std::pair{&inputFilterRight, incrementRight}})
        if (const float x = static_cast<float>(std::min(0.9999999, 0.8 * inc)); !(x == f->x))
            f->setFrequency(x);
#endif
}

[[gnu::always_inline]] inline void DelayUnit::readGained(float& left, float& right) noexcept
{
    if (style == Modern)
        readLength(left, right);
    else
        readSpeedFrame(left, right);
    applyGains(left, right);
}

[[gnu::always_inline]] inline void DelayUnit::applyGains(float& left, float& right) noexcept
{
    const float g = gainA * gainB;
    left *= g;
    right *= g;
    const float l = directGain * left + crossGain * right;
    const float r = directGain * right + crossGain * left;
    left = l;
    right = r;
}

[[gnu::always_inline]] inline void DelayUnit::readFrameInline(float& left, float& right) noexcept
{
    // Nearly always the unit is in and none of its three ramps moves: their advances do nothing
    // and the fade terms drop out, so one test passes them all.
    if (!(unsigned(bypassed) | raised(bypassRamp.active) | raised(gainRampA.active) | raised(gainRampB.active))) {
        gainA = gainRampA.current;
        gainB = gainRampB.current;
        readGained(left, right);
        return;
    }
    bypassRamp.advance();
    gainRampA.advance();
    gainRampB.advance();
    gainA = gainRampA.current;
    gainB = gainRampB.current;

    if (!bypassed || bypassRamp.isActive()) {
        readGained(left, right);
        if (bypassRamp.isActive()) {
            const float t = bypassRamp.current;
            left = left * (1.0f - t) + gainA * t * heldInputLeft;
            right = right * (1.0f - t) + gainA * t * heldInputRight;
        }
        return;
    }

    // Bypassed and settled: the lines are cleared once, when the fade to bypass has ended.
    if (bypassRamp.takeDone() && bypassRamp.target == 1.0f) {
        reset(true);
        gainA = gainRampA.current;
    }
    left = gainA * heldInputLeft;
    right = gainA * heldInputRight;
}

[[gnu::always_inline]] inline void DelayUnit::readInline(float& left, float& right) noexcept
{
    if (settledBypass()) {
        readHeld(left, right);
        return;
    }
    readFrameInline(left, right);
}

} // namespace OV::DSP
