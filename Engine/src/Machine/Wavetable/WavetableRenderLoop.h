#pragma once
// The wavetable machine's render loop, one generic body for every quality, warp mode,
// inharmonic mode and modulation mask: the template arguments fold every setting test out of
// the per-frame loop. Included only by the WavetableLoops*.cpp files, which compile the instances
// in groups of warp modes so that no file holds all 1,792.
// [audio] Allocates nothing, takes no lock.

#include "Engine/Machine/BWavetableMachine.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"

#include <algorithm>
#include <array>
#include <utility>

namespace wavetable_loop {

// Modulated and set values are meant to lie in [0, 1]; a NaN reads as 0.
inline float clampUnit(float x) noexcept
{
    return x >= 0.0f ? (x <= 1.0f ? x : 1.0f) : 0.0f;
}

} // namespace wavetable_loop

template <unsigned Mask, BWavetableMachine::Quality Q, BWavetableMachine::WarpMode W,
          BWavetableMachine::InharmonicMode I>
void BWavetableMachine::FillBufferFast_fwd(BProcessData&, BVoice& voice, float** out, int& count, const float* pitch)
{
    using wavetable_loop::clampUnit;
    const int frames = std::max(count, 0);
    const int channels =
        voice.sample != nullptr && out != nullptr ? std::clamp(voice.sample->numChannels, 0, kMaxFillChannels) : 0;
    if (wavetable == nullptr || wavetable->frameTables.empty()) {
        for (int c = 0; c < channels; ++c)
            if (out[c] != nullptr)
                std::fill(out[c], out[c] + frames, 0.0f);
        firstBlock = false;
        count = 0;
        return;
    }
    Smoother& parameters = parameterSmoother;
    Smoother& modulation = modulationSmoother;
    // Steps of 32 frames: the smoothers and modulation inputs advance per step; the frames of a
    // step go to a local buffer first, so that the output stores (which may alias any float)
    // do not force the oscillator's state back to memory after every frame.
    constexpr int kStep = 32;
    float step[kStep];
    for (int first = 0; first < frames; first += kStep) {
        const int k = std::min(first / kStep, kModulationValues - 1);
        if constexpr ((Mask & kPositionPresent) != 0) {
            const float value = clampUnit(positionModData[k]);
            // The first block after a Reset starts at the modulated position.
            if (firstBlock && first == 0)
                modulation.Jump(Smoother::kPosition, value);
            else
                modulation.Request(Smoother::kPosition, value);
        }
        if constexpr ((Mask & kWarpPresent) != 0)
            modulation.Request(Smoother::kWarp, clampUnit(warpModData[k]));
        if constexpr ((Mask & kInharmonicPresent) != 0)
            modulation.Request(Smoother::kInharmonic, clampUnit(inharmonicModData[k]));
        parameters.Step();
        modulation.Step();
        const int n = std::min(kStep, frames - first);
        for (int i = 0; i < n; ++i) {
            const float position = (Mask & kPositionPresent) != 0 ? modulation.current[Smoother::kPosition]
                                                                   : parameters.current[Smoother::kPosition];
            const float warp = clampUnit((Mask & kWarpPresent) != 0 ? modulation.current[Smoother::kWarp]
                                                                     : parameters.current[Smoother::kWarp]);
            const float inharmonic = (Mask & kInharmonicPresent) != 0 ? modulation.current[Smoother::kInharmonic]
                                                                       : parameters.current[Smoother::kInharmonic];
            float hz = parameters.current[Smoother::kFrequency];
            if constexpr ((Mask & kPitchPresent) != 0)
                hz *= pitch[first + i];
            step[i] = oscillator.template sample<Q, W, I>(*wavetable, warp, position, hz, inharmonic);
            // Increments are zero between ramps.
            if (parameters.ramping)
                parameters.Advance();
            if (modulation.ramping)
                modulation.Advance();
        }
        for (int c = 0; c < channels; ++c)
            if (out[c] != nullptr)
                std::copy(step, step + n, out[c] + first);
    }
    firstBlock = false;
    count = 0;
}

template <BWavetableMachine::Quality Q, BWavetableMachine::WarpMode W, BWavetableMachine::InharmonicMode I>
void BWavetableMachine::FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& count,
                                           const float* pitch)
{
    using Loop = void (BWavetableMachine::*)(BProcessData&, BVoice&, float**, int&, const float*);
    static constexpr auto kLoops = []<std::size_t... M>(std::index_sequence<M...>) {
        return std::array<Loop, sizeof...(M)>{&BWavetableMachine::FillBufferFast_fwd<unsigned{M}, Q, W, I>...};
    }(std::make_index_sequence<16>());
    const unsigned mask = (pitch != nullptr ? kPitchPresent : 0u) | (warpModData != nullptr ? kWarpPresent : 0u) |
                          (inharmonicModData != nullptr ? kInharmonicPresent : 0u) |
                          (positionModData != nullptr ? kPositionPresent : 0u);
    (this->*kLoops[mask])(data, voice, out, count, pitch);
}

// Compiles the instances of one warp mode and inharmonic mode in all four qualities.
#define TESSORA_WAVETABLE_LOOPS(WARP, INHARMONIC)                                                                 \
    template void BWavetableMachine::FillBufferFast_fwd<BWavetableMachine::Quality::LoFi, WARP, INHARMONIC>(      \
        BProcessData&, BVoice&, float**, int&, const float*);                                                     \
    template void BWavetableMachine::FillBufferFast_fwd<BWavetableMachine::Quality::Medium, WARP, INHARMONIC>(    \
        BProcessData&, BVoice&, float**, int&, const float*);                                                     \
    template void BWavetableMachine::FillBufferFast_fwd<BWavetableMachine::Quality::High, WARP, INHARMONIC>(      \
        BProcessData&, BVoice&, float**, int&, const float*);                                                     \
    template void BWavetableMachine::FillBufferFast_fwd<BWavetableMachine::Quality::Best, WARP, INHARMONIC>(      \
        BProcessData&, BVoice&, float**, int&, const float*);
