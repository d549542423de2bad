#pragma once
// OV::DSP::ComplexResonator: a quadrature oscillator, a phasor rotated by a fixed complex
// coefficient each sample, all in double precision. The diffuser, the algorithmic reverb and
// the tape's wow and flutter use it as a slow modulation source and read re or im scaled by a
// depth of their own. A plain value run on its owner's audio thread.

#include <cmath>

namespace OV::DSP {

struct ComplexResonator {
    double re = 0.0;
    double im = 0.0;
    double cos = 0.0;       // rotation coefficient, times the amplitude
    double sin = 0.0;       // negative: the phasor turns the other way
    double increment = 0.0; // angular increment per sample, 2 pi f / fs
    double amplitude = 0.0; // 1.0 in every use, so the phasor keeps its length

    // Rotation by w radians per sample: cos = cos(w) x amplitude, sin = sin(w) x amplitude.
    void setIncrement(double w) noexcept
    {
        increment = w;
        cos = std::cos(w) * amplitude;
        sin = std::sin(w) * amplitude;
    }
    // A frequency in Hz at a sample rate.
    void setFrequency(double hz, double sampleRate) noexcept { setIncrement(2.0 * M_PI * hz / sampleRate); }
    // The phasor at angle phase with unit length.
    void setPhase(double phase) noexcept
    {
        re = std::cos(phase);
        im = std::sin(phase);
    }
    // One sample: z = z x (cos + i sin).
    void tick() noexcept { rotate(re, im, cos, sin); }
    // tick on a phasor held apart (a run ahead kept in registers): z = z x (c + i s).
    static void rotate(double& re, double& im, double c, double s) noexcept
    {
        const double r = c * re - s * im;
        const double i = c * im + s * re;
        re = r;
        im = i;
    }
};

} // namespace OV::DSP
