#pragma once
// OV::DSP::TriLFO: a triangle between -1 and 1; the multi-mode delay owns two and steps them
// once per frame, its delay units read value. A plain value on the owner's audio thread.

namespace OV::DSP {

struct TriLFO {
    float value = 0.0f;
    float increment = 0.0f;
    float direction = 1.0f;

    // [audio] One frame: bounce at +-1.
    void process() noexcept
    {
        value += increment * direction;
        if (value >= 1.0f) {
            value = 1.0f;
            direction = -1.0f;
        } else if (value <= -1.0f) {
            value = -1.0f;
            direction = 1.0f;
        }
    }
};

} // namespace OV::DSP
