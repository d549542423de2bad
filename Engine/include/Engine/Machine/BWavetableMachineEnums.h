#pragma once
// BWavetableMachineEnums: the wavetable machine's warp modes as the group's source-mode block
// holds them (0..13), and their stored code (value + 1). Plain values; any thread.

#include <cstdint>

struct BWavetableMachineEnums {
    enum WarpMode : std::int32_t {
        Linear = 0,
        Sync1 = 1,
        Sync2 = 2,
        Sync3 = 3,
        BendPlus = 4,
        BendMinus = 5,
        BendMinusPlus = 6,
        PWM = 7,
        AsymPlus = 8,
        AsymMinus = 9,
        AsymMinusPlus = 10,
        Flip = 11,
        Mirror = 12,
        Quantize = 13,
    };
    static constexpr int kNumWarpModes = 14;
};

// Stored code 1..14 to warp mode 0..13; false (mode unchanged) for any other code.
bool ConvertFromInt(int code, BWavetableMachineEnums::WarpMode& mode) noexcept;
