#pragma once
// OV::DSP::SineLFO: a quadrature sine turned in double precision; the multi-mode delay owns one
// and steps it once per frame, its delay units read output (the sine, single precision) and x
// (the cosine, double). A plain value on the owner's audio thread.

#include <cmath>

namespace OV::DSP {

struct SineLFO {
    float output = 0.0f;
    double x = 1.0; // cosine
    double y = 0.0; // sine
    double c = 1.0; // rotation cosine
    double s = 0.0; // rotation sine
    double increment = 0.0;
    double amplitude = 1.0;

    // [control/audio] Rotation by w radians per frame.
    void setIncrement(double w) noexcept
    {
        increment = w;
        c = std::cos(w) * amplitude;
        s = std::sin(w) * amplitude;
    }
    // [audio] One frame.
    void process() noexcept
    {
        const double nx = c * x - s * y;
        const double ny = c * y + s * x;
        x = nx;
        y = ny;
        output = static_cast<float>(y);
    }
    double cosine() const noexcept { return x; }
};

} // namespace OV::DSP
