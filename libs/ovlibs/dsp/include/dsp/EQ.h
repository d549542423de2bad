#pragma once
// OV::DSP::EQ: one equaliser band (low shelf, high shelf or bell) on the trapezoidal
// StateVariableFilter, with the input, band-pass and low-pass outputs mixed by three gains. A
// plain value owned by its user and run on the user's audio thread; setParams may run there too
// (no allocation, the filter state is kept so a running band can be retuned).

#include "dsp/StateVariableFilter.h"

namespace OV::DSP {

struct EQ {
    enum Modes { LowShelf = 0, HighShelf = 1, Bell = 2 };

    float m0 = 0.0f; // input
    float m1 = 0.0f; // band-pass
    float m2 = 0.0f; // low-pass
    StateVariableFilter filter{.factor = 1.0f};

    // Shelves reach gainDb below (LowShelf) or above (HighShelf) the frequency and unity on the
    // other side; the bell peaks at gainDb with a width set by q. Another mode changes nothing.
    void setParams(float frequency, float q, float gainDb, Modes mode, float sampleRate) noexcept;

    float tick(float in) noexcept
    {
        filter.tick(in);
        return m0 * in + m1 * filter.bandOut + m2 * filter.lowOut;
    }
    void reset() noexcept { filter.reset(); }
};

} // namespace OV::DSP
