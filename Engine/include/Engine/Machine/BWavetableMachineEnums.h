#pragma once
// BWavetableMachineEnums: the wavetable machine's warp modes as the group's source-mode block
// holds them (0..13, the oscillator's own WarpMode), and their stored code (value + 1). Plain
// values; any thread.

#include "Engine/Machine/Wavetable/WavetableWarp.h"

#include <cstdint>

struct BWavetableMachineEnums {
    using WarpMode = ov::moldari::dsp::wavetable::WarpMode;
    static constexpr WarpMode Linear = ov::moldari::dsp::wavetable::Linear;
    static constexpr WarpMode Sync1 = ov::moldari::dsp::wavetable::Sync1;
    static constexpr WarpMode Sync2 = ov::moldari::dsp::wavetable::Sync2;
    static constexpr WarpMode Sync3 = ov::moldari::dsp::wavetable::Sync3;
    static constexpr WarpMode BendPlus = ov::moldari::dsp::wavetable::BendPlus;
    static constexpr WarpMode BendMinus = ov::moldari::dsp::wavetable::BendMinus;
    static constexpr WarpMode BendMinusPlus = ov::moldari::dsp::wavetable::BendMinusPlus;
    static constexpr WarpMode PWM = ov::moldari::dsp::wavetable::PWM;
    static constexpr WarpMode AsymPlus = ov::moldari::dsp::wavetable::AsymPlus;
    static constexpr WarpMode AsymMinus = ov::moldari::dsp::wavetable::AsymMinus;
    static constexpr WarpMode AsymMinusPlus = ov::moldari::dsp::wavetable::AsymMinusPlus;
    static constexpr WarpMode Flip = ov::moldari::dsp::wavetable::Flip;
    static constexpr WarpMode Mirror = ov::moldari::dsp::wavetable::Mirror;
    static constexpr WarpMode Quantize = ov::moldari::dsp::wavetable::Quantize;
    static constexpr int kNumWarpModes = ov::moldari::dsp::wavetable::kNumWarpModes;
};

// Stored code 1..14 to warp mode 0..13; false (mode unchanged) for any other code.
bool ConvertFromInt(int code, BWavetableMachineEnums::WarpMode& mode) noexcept;
