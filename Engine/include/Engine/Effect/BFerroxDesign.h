#pragma once
// The circuit networks and filter design of the Ferrox amplifier model: the two non-linear grid
// networks (NL1 before the input stage, the channel mixer and the phase inverter; NL2 before the
// normal-channel stage, the overdrive follower and the power valves), the two fixed RC networks,
// the fourth-order drive low-pass and tone stack, and the presence and depth values of the
// negative-feedback loop. Design functions are pure ([control] or [audio], no allocation); the
// per-step evaluations run on the audio thread on four lanes at once.

#include <cstdint>
#include <cstring>

namespace OV::DSP::FERROX::Design {

using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));

inline F4 splat4(float x) noexcept { return F4{x, x, x, x}; }
// Lane-wise mask ? a : b, for masks of comparisons (each lane all ones or all zeros). As a vector
// conditional, so that a kernel built for SSE4.1 or later takes one blend for it, not three
// logical operations.
inline F4 select4(I4 mask, F4 a, F4 b) noexcept
{
    return mask ? a : b;
}

// The log-taper potentiometer curve, v 0..1.
float logPot(float v) noexcept;

// H(s) = (h1 s + h2 s^2 + h3 s^3) / (d0 + d1 s + d2 s^2 + d3 s^3 + d4 s^4), s in rad/s (h[0] = 0).
struct Analog4 {
    double h[4] = {};
    double d[5] = {};
};
// y[n] = sum ff[k] u[n-k] + sum fb[k] y[n-k] (k = 1..4; fb[0] unused).
struct Digital4 {
    double ff[5] = {};
    double fb[5] = {};
};

// The overdrive channel's input network at gain-pot position L = logPot(overdrive pre gain).
Analog4 driveLowpassAnalog(double L) noexcept;
// The treble/mid/bass stack loaded by the master pot: T, M linear, B = logPot(bass),
// V = logPot(0.8 master).
Analog4 toneStackAnalog(double T, double M, double B, double V) noexcept;
// Bilinear transform with s = kn (1 - z^-1) / (1 + z^-1), no prewarping.
Digital4 bilinear4(const Analog4& a, double kn) noexcept;
// Magnitudes in dB at hz (the digital one at sample rate `rate`).
double analogGainDb(const Analog4& a, double hz) noexcept;
double digitalGainDb(const Digital4& f, double hz, double rate) noexcept;

// State of one fourth-order filter in transposed direct form: the four partial sums that the
// coming outputs add to their new input's product.
struct Filter4State {
    double s[4] = {};
};
// [audio] One step, in double precision, in transposed direct form: the input's path to the
// output is one product and one sum (the stage chain the filter sits in waits for it), and the
// state moves on by two multiply-adds on one vector, with no sum across its lanes.
inline float runFilter4(const Digital4& f, Filter4State& st, float in) noexcept
{
    using D4 = double __attribute__((vector_size(32)));
    D4 ff, fb, s;
    std::memcpy(&ff, f.ff + 1, sizeof ff);
    std::memcpy(&fb, f.fb + 1, sizeof fb);
    std::memcpy(&s, st.s, sizeof s);
    const double x = in;
    const double out = f.ff[0] * x + s[0];
    const D4 sn = (__builtin_shufflevector(s, D4{}, 1, 2, 3, 4) + ff * x) + fb * out;
    std::memcpy(st.s, &sn, sizeof sn);
    return static_cast<float>(out);
}

// The treble shelf after the input stage for overdrive pre gain v: corner pitch and gain in dB.
struct ShelfDesign {
    float pitch;
    float gainDb;
};
ShelfDesign inputShelf(float v) noexcept;

// The feedback values for presence p and depth d: pitches and dB, before conversion to
// coefficients and gains.
struct FeedbackDesign {
    float presencePitch;
    float presenceGainDb;
    float lp14Pitch, lp14GainDb;
    float lp15Pitch;
    float lp16Pitch, lp16GainDb;
    float compGainDb;
};
FeedbackDesign feedbackDesign(float p, float d) noexcept;

// The grid network before the input stage (lane 0), the phase inverter (lane 1), the overdrive
// path into the mixer (lane 2) and the normal path into the mixer (lane 3): a coupling network
// with a piecewise-linear grid-current branch of three regions.
struct GridNet {
    F4 a, c, A, B, D1, D2, G1, G2, E1, E2;
    F4 lo, hi, F1, F2;
    F4 invA;
    // The grid currents of the upper and middle regions as one multiply-add each:
    // (G v - D1 E) F = v (G F) - D1 E F.
    F4 G1F1, DE1F1, G2F2, DE2F2;
};
GridNet makeGridNet(float kb) noexcept;
// [audio] in: four lane inputs; s: lane states. Returns the grid-side outputs.
inline F4 runGridNet(const GridNet& n, F4 in, F4& s) noexcept
{
    const F4 v = n.a * in + s;
    const I4 low = v <= n.lo;
    const I4 high = v >= n.hi;
    const F4 iMid = v * n.G2F2 - n.DE2F2;
    const F4 wMid = (v - n.A * n.E2) * n.F2;
    const F4 iHigh = v * n.G1F1 - n.DE1F1;
    const F4 wHigh = (v - n.A * n.E1) * n.F1;
    const F4 i = select4(low, v * n.invA, select4(high, iHigh, iMid));
    const F4 w = select4(low, splat4(0.0f), select4(high, wHigh, wMid));
    s = n.c * in - n.B * i + n.D2 * w;
    return i;
}

// The driver network: lane 0 the normal channel's volume-pot network (depends on the smoothed
// pot value), lanes 1-3 the grid networks of the overdrive follower and the two power valves.
struct DriverNet {
    F4 a, c, A, B, P, D, G, E, thr, F, invA;
    F4 GF, PEF; // the conducting current as one multiply-add: (G v + P E) F = v (G F) + P E F
    // Lane 0, from Kn = 2 fs4 in double precision, stored as floats.
    float a0, c0, thr0, invU, B0, alpha, delta, D0a, D0b, G0u;
    float q, mo1, k2, k3; // q, m (o - 1), 29768 Kn (o - 1), -1220000 q
};
DriverNet makeDriverNet(float fs4) noexcept;
// The pot-dependent terms of lane 0, constant while the pot value stays: its products with the
// pot as well, formed as the step would form them.
struct DriverPot {
    float pot, Q, invDen;
    float Q10, a0, c0, mo1, D, K; // 10 Q; a0, c0 and mo1 times pot; the w0 factors of both states
};
inline DriverPot driverPot(const DriverNet& n, float pot) noexcept
{
    const float Q = (n.alpha * pot + n.delta) * pot;
    return {pot,        Q,          1.0f / (n.G0u - Q),          10.0f * Q, n.a0 * pot, n.c0 * pot, n.mo1 * pot,
            (n.D0a * pot + n.D0b) * pot, (n.k2 * pot + n.k3) * pot};
}
// [audio] The grid networks of lanes 1-3 alone, from state s: their outputs, their new state in
// sNew (lane 0 of both not meaningful).
inline F4 runDriverNetLanes(const DriverNet& n, F4 in, F4 s, F4& sNew) noexcept
{
    const F4 v = n.a * in + s;
    const I4 low = v <= n.thr;
    const F4 i = select4(low, v * n.invA, v * n.GF + n.PEF);
    const F4 w = select4(low, splat4(0.0f), (v - n.A * n.E) * n.F);
    sNew = n.c * in - n.B * i + n.D * w;
    return i;
}
// [audio] Lane 0 reads in[0] through the pot terms; s2 is lane 0's second state.
inline F4 runDriverNet(const DriverNet& n, F4 in, const DriverPot& pt, F4& s, float& s2) noexcept
{
    F4 sNew;
    const F4 i = runDriverNetLanes(n, in, s, sNew);

    const float x = in[0];
    const float v0 = pt.a0 * x + s[0];
    // Written as a choice between both regions; GCC still emits a branch here, and in the amp
    // benchmark that measured faster than a branch-free select.
    const bool low0 = v0 <= n.thr0;
    const float i0 = low0 ? v0 * n.invU : (94406.1015625f * v0 - pt.Q10) * pt.invDen;
    const float w0 = low0 ? 0.0f : (v0 - n.thr0) * pt.invDen;
    sNew[0] = pt.c0 * x - n.B0 * i0 + pt.D * w0 + s2;
    s2 = pt.mo1 * x - n.q * i0 + pt.K * w0;
    s = sNew;
    F4 out = i;
    out[0] = i0;
    return out;
}

// The coupling network after the channel mixer: y = b0 x[n] + b1 x[n-1] + a y[n-1].
struct CouplingNet {
    float b0, b1, a;
};
CouplingNet makeCouplingNet(float fs4) noexcept;
// The normal-channel network, quotients by a0 stored: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct NormalNet {
    float b0, b1, b2, a1, a2;
};
NormalNet makeNormalNet(float fs4) noexcept;

} // namespace OV::DSP::FERROX::Design
