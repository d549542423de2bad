#pragma once
// The effects insert's frame, inline: the unit's own processFrame and the multi-mode delay's
// loops, which run two inserts on every frame, both expand it.

#include "dsp/FXFDelayFXUnit.h"

#include "StateVariableFilterPair.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace OV::DSP {

namespace FXFDelayFXUnitDetail {

// Below about -360 dB a filter state is set to 0: the low cut runs on every frame, also in
// silence, and a state decaying into the subnormal range costs many times a normal one on x86.
constexpr float kTinyState = 1e-18f;

inline void flushTiny(StateVariableFilter& f) noexcept
{
    if (std::fabs(f.ic1eq) < kTinyState)
        f.ic1eq = 0.0f;
    if (std::fabs(f.ic2eq) < kTinyState)
        f.ic2eq = 0.0f;
}

// Both low cuts' tick, flushTiny and, for f != 0, the blend f x high-pass + (1 - f) x input, the
// two channels in two lanes as tickPair runs them.
[[gnu::always_inline]] inline void lowCutPair(StateVariableFilter& l, StateVariableFilter& r, float f, float& left,
                                              float& right) noexcept
{
#if defined(__SSE2__)
    const __m128 in = _mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right));
    __m128 band, low;
    SVFPairDetail::tickPair(l, r, in, band, low, kTinyState);
    if (f != 0.0f) {
        const __m128 damp = _mm_unpacklo_ps(_mm_load_ss(&l.damp), _mm_load_ss(&r.damp));
        const __m128 high = _mm_sub_ps(_mm_sub_ps(in, _mm_mul_ps(damp, band)), low);
        const __m128 vf = _mm_set1_ps(f);
        const __m128 out =
            _mm_add_ps(_mm_mul_ps(vf, high), _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), vf), in));
        left = _mm_cvtss_f32(out);
        right = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
    }
#else
    l.tick(left);
    r.tick(right);
    flushTiny(l);
    flushTiny(r);
    if (f != 0.0f) {
        left = f * l.highOut() + (1.0f - f) * left;
        right = f * r.highOut() + (1.0f - f) * right;
    }
#endif
}

#if defined(__SSE2__)
// lowCutPair over a run of frames of a unit that runs the low cut alone, the two sections' state
// in lanes (lane 0 left) from load to store: through the fields every frame packed and unpacked
// them again, and read back what the frame before had just stored.
struct LowCutLanes {
    __m128 a1, a2, a3, damp;
    __m128 ic1, ic2, band, low, error, input;
    float f;

    [[gnu::always_inline]] void load(const FXFDelayFXUnit& u) noexcept
    {
        const StateVariableFilter& l = u.lowCutLeft;
        const StateVariableFilter& r = u.lowCutRight;
        const auto pair = [](float a, float b) { return _mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b)); };
        a1 = pair(l.a1, r.a1);
        a2 = pair(l.a2, r.a2);
        a3 = pair(l.a3, r.a3);
        damp = pair(l.damp, r.damp);
        ic1 = pair(l.ic1eq, r.ic1eq);
        ic2 = pair(l.ic2eq, r.ic2eq);
        band = pair(l.bandOut, r.bandOut);
        low = pair(l.lowOut, r.lowOut);
        error = pair(l.error, r.error);
        input = pair(l.input, r.input);
        f = u.lowCutFade.current;
    }

    // tickPair's and lowCutPair's operations in their order on the inputs in lanes 0 and 1;
    // returns the outputs there.
    [[gnu::always_inline]] __m128 tick(__m128 x) noexcept
    {
        input = x;
        error = _mm_sub_ps(input, ic2);
        band = _mm_add_ps(_mm_mul_ps(a2, error), _mm_mul_ps(a1, ic1));
        low = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a3, error), _mm_mul_ps(a2, ic1)), ic2);
        const __m128 two = _mm_set1_ps(2.0f);
        const __m128 n1 = _mm_sub_ps(_mm_mul_ps(two, band), ic1);
        const __m128 n2 = _mm_sub_ps(_mm_mul_ps(two, low), ic2);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 t = _mm_set1_ps(kTinyState);
        ic1 = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(n1, magnitude), t), n1);
        ic2 = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(n2, magnitude), t), n2);
        if (f == 0.0f)
            return x;
        const __m128 high = _mm_sub_ps(_mm_sub_ps(input, _mm_mul_ps(damp, band)), low);
        const __m128 vf = _mm_set1_ps(f);
        return _mm_add_ps(_mm_mul_ps(vf, high), _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), vf), input));
    }

    [[gnu::always_inline]] void store(FXFDelayFXUnit& u) const noexcept
    {
        const auto put = [](StateVariableFilter& l, StateVariableFilter& r, __m128 v, float StateVariableFilter::*field) {
            l.*field = _mm_cvtss_f32(v);
            r.*field = _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
        };
        StateVariableFilter& l = u.lowCutLeft;
        StateVariableFilter& r = u.lowCutRight;
        put(l, r, ic1, &StateVariableFilter::ic1eq);
        put(l, r, ic2, &StateVariableFilter::ic2eq);
        put(l, r, band, &StateVariableFilter::bandOut);
        put(l, r, low, &StateVariableFilter::lowOut);
        put(l, r, error, &StateVariableFilter::error);
        put(l, r, input, &StateVariableFilter::input);
    }
};
#endif

} // namespace FXFDelayFXUnitDetail

[[gnu::always_inline]] inline bool FXFDelayFXUnit::laterStagesRest() const noexcept
{
    // Nearly always every stage after the low cut rests at 0: one test on the magnitude bits of
    // the six faders (all zero exactly when each fader equals 0) passes them by.
    return ((std::bit_cast<std::uint32_t>(phaserFade.current) | std::bit_cast<std::uint32_t>(chorusFlangerFade.current) |
             std::bit_cast<std::uint32_t>(pitchFade.current) | std::bit_cast<std::uint32_t>(microFade.current) |
             std::bit_cast<std::uint32_t>(filterFade.current) | std::bit_cast<std::uint32_t>(freqShifterFade.current)) &
            0x7FFFFFFFu) == 0u &&
           !diffuserOn;
}

[[gnu::always_inline]] inline bool FXFDelayFXUnit::settledRunsLowCutOnly() const noexcept
{
    return sampleRate > 0.0f && !unitOff && highShelfFade.current == 0.0f && laterStagesRest();
}

[[gnu::always_inline]] inline void FXFDelayFXUnit::processFrameInline(float& left, float& right) noexcept
{
    frameInline<false>(left, right);
}

template <bool Settled>
[[gnu::always_inline]] inline void FXFDelayFXUnit::frameInline(float& left, float& right) noexcept
{
    if (sampleRate <= 0.0f)
        return; // not set up: the stages have no buffers yet
    bool bypassMoving = false;
    if constexpr (Settled) {
        // No fader or bypass step would move, and no fade-out has ended.
        if (unitOff)
            return;
    } else {
        // A fader at rest would not move: skipped, as most are. Faders move only through start,
        // which marks them active when the target differs, and become inactive only on their
        // target, so the flag alone tells. The flags are read straight off the members first:
        // nearly always none is set, and the walk through the slot pointers costs more than the
        // frame's filters.
        if (highShelfFade.active | lowCutFade.active | freqShifterFade.active | filterFade.active |
            phaserFade.active | chorusFlangerFade.active | pitchFade.active | microFade.active)
            for (Fader* fader : fadeSlots)
                if (fader->active)
                    fader->advance();
        bypassRamp.advance();
        if (bypassRamp.takeDone() && unitOff)
            reset(); // a fade-out has just ended
        bypassMoving = bypassRamp.isActive();
        if (!bypassMoving && unitOff)
            return;
    }

    const float dryL = left;
    const float dryR = right;

    if (const float f = highShelfFade.current; f != 0.0f) {
        left = f * highShelfLeft.tick(left) + (1.0f - f) * left;
        right = f * highShelfRight.tick(right) + (1.0f - f) * right;
        FXFDelayFXUnitDetail::flushTiny(highShelfLeft.filter);
        FXFDelayFXUnitDetail::flushTiny(highShelfRight.filter);
    }

    // Always run, so the filter states are settled when the stage fades in.
    FXFDelayFXUnitDetail::lowCutPair(lowCutLeft, lowCutRight, lowCutFade.current, left, right);

    if (!laterStagesRest()) {
        if (const float f = phaserFade.current; f != 0.0f)
            blendStereo(phaser, f, left, right);

        if (const float f = chorusFlangerFade.current; f != 0.0f) {
            float wetL[2] = {};
            float wetR[2] = {};
            const float* inL[2] = {&left, &left};
            float* outL[2] = {&wetL[0], &wetL[1]};
            chorusFlangerLeft.processAudio(inL, outL, 1, nullptr, 0);
            const float* inR[2] = {&right, &right};
            float* outR[2] = {&wetR[0], &wetR[1]};
            chorusFlangerRight.processAudio(inR, outR, 1, nullptr, 0);
            left = (1.0f - f) * left + f * wetL[0];
            right = (1.0f - f) * right + f * wetR[0];
        }

        if (const float f = pitchFade.current; f != 0.0f)
            blendStereo(pitchShifter, f, left, right);
        if (const float f = microFade.current; f != 0.0f)
            blendStereo(microShifter, f, left, right);
        if (const float f = filterFade.current; f != 0.0f)
            blendStereo(modFilter, f, left, right);
        if (const float f = freqShifterFade.current; f != 0.0f)
            blendStereo(freqShifter, f, left, right);

        if (diffuserOn) {
            float* io[2] = {&left, &right};
            diffuser.processAudio(io, io, 1, nullptr, 0);
        }
    }

    if (bypassMoving) {
        const float r = bypassRamp.current;
        left = left * (1.0f - r) + dryL * r;
        right = right * (1.0f - r) + dryR * r;
    }
}

[[gnu::always_inline]] inline void FXFDelayFXUnit::processInline(float& left, float& right) noexcept
{
    if (passesThrough())
        return;
    processFrameInline(left, right);
}

[[gnu::always_inline]] inline void FXFDelayFXUnit::processSettledInline(float& left, float& right) noexcept
{
    frameInline<true>(left, right);
}

} // namespace OV::DSP
