#pragma once
// OV::DSP::CSL::Biquad: the double-precision second-order section of the console models: its
// normalised coefficients, the rate its peaking designs work at and a direct-form-I state.
// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). A plain value type owned by one
// core; designed and run on the thread that runs that core. Designs and runs allocate nothing and
// throw nothing, so a core may redesign a section per sample on the audio thread. Redesigning
// never touches the state; the owner clears it (x1, x2, y1, y2 = 0) and sets fs.

namespace OV::DSP::CSL {

struct Biquad {
    // Peaking section at fs: frequency in Hz, gain in dB (positive boosts), q > 0. A frequency
    // or a gain within 2.22e-16 of 0 gives the pass-through. The Nyquist gain follows the analog
    // prototype (prescribed Nyquist-frequency gain), the bandwidth gain is half the dB gain.
    void setPEQ(double frequency, double gainDb, double q) noexcept;
    // The same design with an iterated bandwidth: narrower at low and middle frequencies,
    // wider close to fs/2.
    void setPEQ2(double frequency, double gainDb, double q) noexcept;

    // The bandwidths in radians the two designs take for w0 = 2 pi f / fs and q.
    static double peqBandwidth(double w0, double q) noexcept;
    static double peq2Bandwidth(double w0, double q) noexcept;

    // Channel 1 (in1 -> out1) through s1, channel 2 through s2, n samples. Each input sample is
    // read before its output is written, so out may be in. The state is read on entry and
    // written back on return; nothing is flushed to zero.
    static void applyBiquads(const float* in1, const float* in2, float* out1, float* out2, Biquad& s1, Biquad& s2,
                             unsigned n) noexcept;
    // Channel 1 through s1 then t1, channel 2 through s2 then t2; the signal stays double
    // between the two sections (so not the same as two one-section calls).
    static void applyBiquads(const float* in1, const float* in2, float* out1, float* out2, Biquad& s1, Biquad& s2,
                             Biquad& t1, Biquad& t2, unsigned n) noexcept;

    // Pass-through coefficients; the state stays.
    void setPassThrough() noexcept
    {
        b0 = 1.0;
        b1 = b2 = a1 = a2 = 0.0;
    }
    void clearState() noexcept { x1 = x2 = y1 = y2 = 0.0; }

    // One sample of the recursion, grouped (((b0 x + b1 x1) + b2 x2) - a1 y1) - a2 y2.
    double tick(double x) noexcept
    {
        const double y = (((b0 * x + b1 * x1) + b2 * x2) - a1 * y1) - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
    double fs = 44100.0;
    double x1 = 0.0, x2 = 0.0;
    double y1 = 0.0, y2 = 0.0;
    // Set on construction; nothing reads it.
    bool flag = true;
};

} // namespace OV::DSP::CSL
