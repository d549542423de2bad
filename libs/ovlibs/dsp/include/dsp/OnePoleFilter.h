#pragma once
// OV::DSP::OnePoleFilter: a one-pole smoother, state = x + coefficient x (state - x). With a
// coefficient c in 0 ... 1 it is a low-pass with its pole at c (c = exp(-2 pi f / fs)); 0 passes
// the input, 1 holds the state. A plain value run on its owner's audio thread.

namespace OV::DSP {

struct OnePoleFilter {
    float state = 0.0f;
    // Set by the owner before the first tick; 0 (pass-through) until then.
    float coefficient = 0.0f;

    float tick(float in) noexcept
    {
        state = in + coefficient * (state - in);
        return state;
    }
    void reset() noexcept { state = 0.0f; }
};

} // namespace OV::DSP
