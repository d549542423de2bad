#pragma once
// The wavetable machine's render loop and dispatcher, one generic body for every quality, warp
// mode, inharmonic mode and mask of present inputs: the template arguments fold every setting
// test out of the per-sample loop. Included by the WavetableLoops*.cpp files, which compile the
// instances in groups of warp modes so that no file holds all 1,792, and by tests that run the
// loop over the scalar lane policy.
// [audio] Allocates nothing, takes no lock.

#include "Engine/Machine/BWavetableMachine.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

template <BWavetableMachine::InharmonicMode H>
bool BWavetableMachine::Renderable() const noexcept
{
    const double rate = oscillator.sampleRate;
    if (!(rate > 0.0) || !std::isfinite(static_cast<float>(rate)) || !std::isfinite(oscillator.inverseSampleRate))
        return false;
    if (wavetableData == nullptr)
        return false;
    const std::size_t frames = wavetableData->frameTables.size();
    if (frames == 0)
        return false;
    if constexpr (H == InharmonicMode::Inharmonic)
        return wavetableData->quadratureFrameTables.size() == frames && wavetableData->frameDC.size() == frames;
    return true;
}

namespace ov::moldari::dsp::wavetable_kernel {

// Whether a frame's step leaves every value of the ramp as it is, to the bit (an increment of +0
// still turns a -0 into +0, and a NaN may change its bits).
[[gnu::always_inline]] inline bool atRest(const BControlRamp& ramp) noexcept
{
#if defined(__SSE2__)
    unsigned moved = 0;
    for (int g = 0; g < BControlRamp::kGroups; ++g) {
        const __m128 now = _mm_load_ps(ramp.current + 4 * g);
        const __m128 next = _mm_add_ps(now, _mm_load_ps(ramp.increments + 4 * g));
        moved |= static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(now), _mm_castps_si128(next))) ^ 0xffff);
    }
    return moved == 0;
#else
    for (int i = 0; i < BControlRamp::kLanes; ++i) {
        const float next = ramp.current[i] + ramp.increments[i];
        if (std::memcmp(&next, &ramp.current[i], sizeof next) != 0)
            return false;
    }
    return true;
#endif
}

} // namespace ov::moldari::dsp::wavetable_kernel

template <BWavetableMachine::ModulationTablePresent M, BWavetableMachine::Quality Q, BWavetableMachine::WarpMode W,
          BWavetableMachine::InharmonicMode H, class Lanes>
void BWavetableMachine::RenderBlock(BVoice& voice, float** out, int& frames, const float* pitch) noexcept
{
    using ov::moldari::dsp::WavetableOscillator;
    using ov::moldari::dsp::wavetable_kernel::atRest;
    using ov::moldari::dsp::wavetable_kernel::limitUnit;
    const int count = frames;
    frames = 0;
    if (count <= 0)
        return;
    // The channels of the voice's sample, 16 at most (the render slot's array); channel 0 always.
    int channels = voice.sample != nullptr ? voice.sample->settings.numChannels : 1;
    channels = channels < 1 ? 1 : (channels > kMaxFillChannels ? kMaxFillChannels : channels);
    if (!Renderable<H>()) {
        for (int c = 0; c < channels; ++c)
            if (out[c] != nullptr)
                for (int i = 0; i < count; ++i)
                    out[c][i] = 0.0f;
        firstBlock = false;
        return;
    }

    BControlRamp& control = controlRamp;
    BControlRamp& modulation = modulationRamp;
    // The samples of one control period go to a local buffer first, so that the output stores
    // (which may alias any float) do not force the oscillator's state back to memory after every
    // sample; the channels are written at the end of each period.
    float period[kControlPeriod];
    float values[4];
    const WavetableOscillator::wtOscillatorParams record{wavetableData,    &interpolationQuality, &warpMode,
                                                         &values[warpAmount], &values[position],   &values[frequency],
                                                         &inharmonicMode,  &values[inharmonicAmount]};
    for (int first = 0; first < count; first += kControlPeriod) {
        const int b = first / kControlPeriod;
        if constexpr ((M & kWarpPresent) != 0)
            modulation.targets[warpAmount] = limitUnit(warpModData[b]);
        if constexpr ((M & kInharmonicPresent) != 0)
            modulation.targets[inharmonicAmount] = limitUnit(inharmonicModData[b]);
        if constexpr ((M & (kWarpPresent | kInharmonicPresent)) != 0) {
            modulation.startFlag = true;
            modulation.state = BControlRamp::kWaiting;
        }
        if constexpr ((M & kPositionPresent) != 0) {
            const float x = limitUnit(positionModData[b]);
            if (firstBlock) {
                // The first position after a Reset plays at once.
                modulation.increments[position] = 0.0f;
                modulation.targets[position] = x;
                modulation.current[position] = x;
            } else {
                modulation.targets[position] = x;
                modulation.startFlag = true;
                modulation.state = BControlRamp::kWaiting;
            }
        }
        const int n = count - first < kControlPeriod ? count - first : kControlPeriod;
        for (int i = 0; i < n; ++i) {
            values[position] = (M & kPositionPresent) != 0 ? modulation.current[position] : control.current[position];
            values[warpAmount] =
                (M & kWarpPresent) != 0 ? modulation.current[warpAmount] : control.current[warpAmount];
            values[frequency] = control.current[frequency];
            values[inharmonicAmount] = (M & kInharmonicPresent) != 0 ? modulation.current[inharmonicAmount]
                                                                      : control.current[inharmonicAmount];
            if (i == 0) {
                if constexpr (Lanes::kWide) {
                    control.onControlRate();
                    modulation.onControlRate();
                } else {
                    control.onControlRateScalar();
                    modulation.onControlRateScalar();
                }
            }
            if constexpr (Lanes::kWide) {
                control.advance();
                modulation.advance();
            } else {
                control.advanceScalar();
                modulation.advanceScalar();
            }
            if constexpr ((M & kPitchPresent) != 0)
                values[frequency] = values[frequency] * pitch[first + i];
            period[i] = oscillator.template sampleWith<Q, W, H, Lanes>(record);
            firstBlock = false;
            // The frequency shift and the pulse width's level period are worked out anew at every
            // sample, as their stages prescribe, so those two never take the shortcut below.
            constexpr bool kInputsMayBeShared =
                H != ov::moldari::dsp::WavetableOscillator::Inharmonic && W != ov::moldari::dsp::wavetable::PWM;
            if constexpr (Lanes::kWide && (M & kPitchPresent) == 0 && kInputsMayBeShared) {
                // Ramps at rest (adding the increments leaves every value's bits as they are) give
                // the period's remaining samples one set of inputs: they are taken once, and only
                // the phases move per sample. The scalar policy keeps the sample-by-sample path,
                // which the tests compare with this one.
                if (i == 0 && n > 1 && atRest(control) && atRest(modulation)) {
                    values[position] =
                        (M & kPositionPresent) != 0 ? modulation.current[position] : control.current[position];
                    values[warpAmount] =
                        (M & kWarpPresent) != 0 ? modulation.current[warpAmount] : control.current[warpAmount];
                    values[frequency] = control.current[frequency];
                    values[inharmonicAmount] = (M & kInharmonicPresent) != 0 ? modulation.current[inharmonicAmount]
                                                                              : control.current[inharmonicAmount];
                    const auto inputs = oscillator.template takeInputs<Q, W, H>(record);
                    const auto& data = *wavetableData;
                    int k = 1;
                    for (; k + 1 < n; k += 2) {
                        float two[2];
                        oscillator.template sampleAtTwice<Q, W, H>(data, inputs, two);
                        period[k] = two[0];
                        period[k + 1] = two[1];
                    }
                    if (k < n)
                        period[k] = oscillator.template sampleAt<Q, W, H, Lanes>(data, inputs);
                    break;
                }
            }
        }
        float* const dst0 = out[0];
        if (dst0 != nullptr)
            for (int i = 0; i < n; ++i)
                dst0[first + i] = period[i];
        for (int c = 1; c < channels; ++c)
            if (float* const dst = out[c])
                for (int i = 0; i < n; ++i)
                    dst[first + i] = period[i];
    }
}

template <BWavetableMachine::ModulationTablePresent M, BWavetableMachine::Quality Q, BWavetableMachine::WarpMode W,
          BWavetableMachine::InharmonicMode H>
void BWavetableMachine::FillBufferFast_fwd(BProcessData&, BVoice& voice, float** out, int& frames, const float* pitch)
{
    RenderBlock<M, Q, W, H, ov::moldari::dsp::WideLanes>(voice, out, frames, pitch);
}

template <BWavetableMachine::Quality Q, BWavetableMachine::WarpMode W, BWavetableMachine::InharmonicMode H>
void BWavetableMachine::FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& frames,
                                           const float* pitch)
{
    using Loop = void (BWavetableMachine::*)(BProcessData&, BVoice&, float**, int&, const float*);
    static constexpr auto kLoops = []<std::size_t... K>(std::index_sequence<K...>) {
        return std::array<Loop, sizeof...(K)>{
            &BWavetableMachine::FillBufferFast_fwd<static_cast<ModulationTablePresent>(K), Q, W, H>...};
    }(std::make_index_sequence<16>());
    const unsigned mask = (pitch != nullptr ? kPitchPresent : 0u) + (warpModData != nullptr ? kWarpPresent : 0u) +
                          (inharmonicModData != nullptr ? kInharmonicPresent : 0u) +
                          (positionModData != nullptr ? kPositionPresent : 0u);
    (this->*kLoops[mask])(data, voice, out, frames, pitch);
}

// Compiles the dispatchers (and with them their loops) of one warp mode and inharmonic mode in
// all four qualities.
#define TESSORA_WAVETABLE_LOOPS(WARP, INHARMONIC)                                                                 \
    template void BWavetableMachine::FillBufferFast_fwd<BWavetableMachine::Quality::LoFi, WARP, INHARMONIC>(      \
        BProcessData&, BVoice&, float**, int&, const float*);                                                     \
    template void BWavetableMachine::FillBufferFast_fwd<BWavetableMachine::Quality::Medium, WARP, INHARMONIC>(    \
        BProcessData&, BVoice&, float**, int&, const float*);                                                     \
    template void BWavetableMachine::FillBufferFast_fwd<BWavetableMachine::Quality::High, WARP, INHARMONIC>(      \
        BProcessData&, BVoice&, float**, int&, const float*);                                                     \
    template void BWavetableMachine::FillBufferFast_fwd<BWavetableMachine::Quality::Best, WARP, INHARMONIC>(      \
        BProcessData&, BVoice&, float**, int&, const float*);
