/*
 * Turns control settings into analog filter prototypes, ratios of polynomials in s of at most
 * fourth degree, and turns those into digital filter coefficients. Three of the prototypes come
 * from closed formulas; the tone stack instead solves its circuit at several values of s and
 * recovers the polynomials from the results. In each prototype num[j] and den[j] belong to the
 * power s^j, which is the form bilinear expects as its input. The tables hold curves over a
 * control's travel in eleven even steps, to be read through readTable. Nothing here keeps state
 * between calls.
 */
#include "Engine/Effect/BTolmarDesign.h"

#include <complex>

namespace tolmar {

// The three log pot curves climb from 0 to 1, so interpolated values stay in that range. At half
// travel they give about 0.278, 0.054 and 0.213, so one cannot stand in for another.
const Table11 s_cfLogPot516Table = {0.0f, 0.0195429f, 0.0412571f, 0.110171f, 0.194286f, 0.277714f, 0.376f, 0.521143f, 0.750857f, 0.962286f, 1.0f};
const Table11 s_cfLogPot522Table = {0.0f, 0.00342391f, 0.00744565f, 0.0171739f, 0.0371739f, 0.0543478f, 0.208696f, 0.481522f, 0.728261f, 0.990217f, 1.0f};
const Table11 s_cfLogPot528Table = {0.0f, 0.013202f, 0.0347783f, 0.0886699f, 0.151724f, 0.212808f, 0.282759f, 0.400985f, 0.672906f, 0.889655f, 1.0f};
const Table11 s_cfTableLP2FLeadBrightOn = {138.5f, 138.5f, 138.5f, 138.5f, 138.5f, 130.5f, 130.5f, 130.5f, 129.5f, 129.5f, 129.5f};
const Table11 s_cfTableHP3FLeadBrightOn = {108.0f, 108.0f, 107.0f, 105.0f, 103.0f, 100.0f, 100.0f, 101.0f, 101.0f, 102.0f, 100.0f};
const Table11 s_cfTableHP3GainLeadBrightOn = {-14.0f, -14.0f, -13.5f, -11.0f, -8.2f, -5.2f, -3.1f, -2.5f, -2.0f, -2.0f, -2.0f};
const Table11 s_cfTableLP2FLeadBrightOff = {138.5f, 138.5f, 138.5f, 138.5f, 138.5f, 138.5f, 138.5f, 137.5f, 137.5f, 137.5f, 137.5f};
const Table11 s_cfTableHP3FLeadBrightOff = {111.0f, 111.0f, 109.0f, 107.5f, 104.0f, 101.0f, 100.0f, 100.0f, 101.0f, 101.0f, 100.0f};
const Table11 s_cfTableHP3GainLeadBrightOff = {-14.0f, -14.0f, -12.0f, -10.0f, -7.0f, -5.2f, -2.6f, -1.8f, -1.6f, -1.4f, -1.5f};
const Table11 s_cfTableLP2FRhythmBrightOn = {138.5f, 138.5f, 138.5f, 138.5f, 137.5f, 136.5f, 130.0f, 128.0f, 126.0f, 126.5f, 125.5f};
const Table11 s_cfTableHP3FRhythmBrightOn = {108.0f, 108.0f, 107.0f, 106.0f, 103.0f, 101.0f, 94.0f, 88.0f, 88.0f, 88.0f, 88.0f};
const Table11 s_cfTableHP3GainRhythmBrightOn = {-14.0f, -14.0f, -13.0f, -11.0f, -7.7f, -5.8f, -2.0f, -0.7f, 0.0f, 0.0f, 0.0f};
const Table11 s_cfTableLP2FRhythmBrightOff = {138.5f, 138.5f, 138.5f, 138.5f, 138.5f, 138.5f, 137.0f, 135.5f, 134.5f, 135.5f, 135.5f};
const Table11 s_cfTableHP3FRhythmBrightOff = {111.0f, 111.0f, 109.0f, 107.5f, 104.0f, 101.0f, 90.0f, 90.0f, 90.0f, 90.0f, 90.0f};
const Table11 s_cfTableHP3GainRhythmBrightOff = {-14.0f, -14.0f, -12.0f, -10.0f, -6.7f, -4.6f, -1.4f, -0.4f, 0.0f, 0.0f, 0.0f};
// The F entries are not plain hertz, as some are negative. readTable interpolates the stored
// numbers as they are, so any conversion has to come after the lookup: here p = 0.05 gives -10 +
// 19 * 0.5 = -0.5.
const Table11 s_cfTableHP4FCrunchOnBrightOn = {-10.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f};
const Table11 s_cfTableLP5FCrunchOnBrightOn = {67.5f, 67.5f, 66.0f, 66.0f, 66.0f, 65.8f, 66.0f, 69.0f, 71.0f, 69.0f, 69.0f};
const Table11 s_cfTableLP5GainCrunchOnBrightOn = {-9.0f, -8.0f, -7.3f, -7.3f, -7.7f, -7.5f, -7.8f, -8.6f, -8.5f, -7.2f, -7.2f};
const Table11 s_cfTableLP6FCrunchOnBrightOn = {96.5f, 96.5f, 95.0f, 95.0f, 94.9f, 92.8f, 88.8f, 69.0f, 92.0f, 69.0f, 69.0f};
const Table11 s_cfTableLP6GainCrunchOnBrightOn = {-15.1f, -9.1f, -8.3f, -8.7f, -7.4f, -6.7f, -4.7f, 0.0f, 3.3f, 0.0f, 0.0f};
const Table11 s_cfTableLP7FCrunchOnBrightOn = {160.0f, 160.0f, 160.0f, 150.0f, 145.0f, 139.0f, 126.0f, 118.0f, 116.0f, 106.5f, 109.0f};
const Table11 s_cfTableS2RGainCrunchOnBrightOn = {-25.5f, -13.9f, -6.4f, 0.0f, 5.7f, 9.8f, 17.5f, 21.3f, 22.3f, 27.2f, 27.7f};
const Table11 s_cfTableHP4FCrunchOnBrightOff = {-20.0f, 9.0f, 10.0f, 10.0f, 10.0f, 10.0f, 10.0f, 10.0f, 9.0f, 9.0f, 9.0f};
const Table11 s_cfTableLP5FCrunchOnBrightOff = {65.0f, 67.0f, 64.0f, 65.0f, 65.0f, 65.0f, 63.0f, 63.0f, 60.0f, 61.0f, 61.0f};
const Table11 s_cfTableLP5GainCrunchOnBrightOff = {-8.5f, -8.4f, -7.4f, -7.8f, -7.6f, -7.5f, -7.5f, -7.2f, -6.5f, -6.4f, -6.3f};
const Table11 s_cfTableLP6FCrunchOnBrightOff = {87.0f, 100.0f, 90.1f, 90.1f, 90.5f, 88.5f, 85.1f, 85.1f, 85.0f, 85.1f, 85.1f};
const Table11 s_cfTableLP6GainCrunchOnBrightOff = {-9.9f, -7.0f, -4.0f, -4.0f, -3.4f, -2.7f, -2.0f, -1.0f, 0.0f, 0.0f, 0.0f};
const Table11 s_cfTableLP7FCrunchOnBrightOff = {112.0f, 99.0f, 104.1f, 104.4f, 102.8f, 102.5f, 101.5f, 93.0f, 90.0f, 88.0f, 88.5f};
const Table11 s_cfTableS2RGainCrunchOnBrightOff = {-30.3f, -14.6f, -9.7f, -4.4f, 2.5f, 6.7f, 13.5f, 20.5f, 23.6f, 26.3f, 26.7f};
const Table11 s_cfTableHP4FCrunchOffBrightOn = {-5.0f, -5.0f, -5.0f, -5.0f, -5.0f, -5.0f, -5.0f, -5.0f, 0.0f, -5.0f, -5.0f};
const Table11 s_cfTableLP5FCrunchOffBrightOn = {17.0f, 11.0f, 10.0f, 10.0f, 10.0f, 10.0f, 10.0f, 10.0f, 8.0f, 6.0f, 12.0f};
const Table11 s_cfTableLP5GainCrunchOffBrightOn = {11.0f, 10.5f, 8.6f, 8.6f, 8.6f, 8.6f, 8.6f, 7.9f, 10.0f, 9.5f, 8.5f};
const Table11 s_cfTableLP6FCrunchOffBrightOn = {120.0f, 124.0f, 125.0f, 124.0f, 123.0f, 121.0f, 117.0f, 108.0f, 100.0f, 87.0f, 90.0f};
const Table11 s_cfTableLP6GainCrunchOffBrightOn = {-39.0f, -35.0f, -33.0f, -32.0f, -30.0f, -28.0f, -24.5f, -15.1f, -11.0f, -9.0f, -10.0f};
const Table11 s_cfTableLP7FCrunchOffBrightOn = {170.0f, 150.0f, 150.0f, 150.0f, 146.0f, 144.0f, 135.0f, 138.0f, 137.0f, 136.0f, 134.0f};
const Table11 s_cfTableS2RGainCrunchOffBrightOn = {-26.5f, -13.5f, -6.3f, -1.0f, 4.2f, 6.7f, 11.3f, 11.0f, 11.0f, 11.5f, 13.0f};
const Table11 s_cfTableHP4FCrunchOffBrightOff = {-46.0f, -16.0f, -15.0f, -15.0f, -10.0f, -10.0f, -6.0f, -2.0f, -2.0f, 4.0f, 6.0f};
const Table11 s_cfTableLP5FCrunchOffBrightOff = {11.0f, 5.0f, 10.0f, 11.0f, 7.0f, 8.0f, 9.0f, 5.0f, 4.0f, 2.0f, 2.0f};
const Table11 s_cfTableLP5GainCrunchOffBrightOff = {9.0f, 9.0f, 6.5f, 7.0f, 7.0f, 7.2f, 8.0f, 8.6f, 9.0f, 11.0f, 11.0f};
const Table11 s_cfTableLP6FCrunchOffBrightOff = {97.5f, 97.5f, 98.0f, 99.0f, 98.0f, 96.4f, 95.4f, 95.0f, 77.0f, 99.0f, 99.0f};
const Table11 s_cfTableLP6GainCrunchOffBrightOff = {-25.9f, -15.9f, -12.6f, -12.6f, -10.0f, -9.3f, -8.0f, -2.0f, 0.9f, -9.5f, -9.1f};
const Table11 s_cfTableLP7FCrunchOffBrightOff = {145.0f, 140.0f, 135.0f, 133.0f, 130.0f, 126.2f, 117.0f, 114.0f, 110.0f, 84.0f, 86.3f};
const Table11 s_cfTableS2RGainCrunchOffBrightOff = {-36.4f, -31.3f, -25.3f, -20.5f, -15.0f, -10.9f, -3.9f, -1.6f, 0.0f, 12.7f, 13.3f};

// Linear interpolation between entries 0.1 apart, with p held to 0 to 1. For p = 0.25 in
// s_cfLogPot516Table, x is 2.5 and the result lies halfway between entries 2 and 3, about 0.0757.
float readTable(const Table11& t, float p) noexcept
{
    // Written so that a value that is not a number reads the first entry.
    const float x = 10.0f * (p > 0.0f ? (p < 1.0f ? p : 1.0f) : 0.0f);
    int i = static_cast<int>(x);
    // At p = 1 x is 10, and t[i + 1] would lie past the table. With i held at 9 the fraction
    // becomes 1 and the last entry comes out.
    if (i > 9)
        i = 9;
    return t[i] + (t[i + 1] - t[i]) * (x - static_cast<float>(i));
}

// P has to lie in 0 to 1 and is not clamped here: just outside that range den[4] goes negative
// while the lower terms stay positive, which gives an unstable pole. At both ends den[4] is
// exactly zero, and at P = 0 the assigned num entries vanish too, leaving no signal from them.
Prototype stage2LeadPrototype(double P) noexcept
{
    const double P2 = P * P;
    Prototype p;
    p.den[0] = 1.0 + 0.08551724138 * P - 0.4418390805 * P2;
    p.den[1] = 0.01967264537 + 0.01105986516 * P - 0.01542750752 * P2;
    p.den[2] = 1.417881903e-05 + 2.718734007e-05 * P - 3.08050926e-05 * P2;
    p.den[3] = 1.255272006e-09 + 1.550442029e-08 * P - 1.592284429e-08 * P2;
    p.den[4] = 1.037691525e-12 * P * (1.0 - P);
    p.num[1] = 0.01755954023 * P - 0.00972045977 * P2;
    p.num[2] = 2.787702437e-05 * P - 1.977141517e-05 * P2;
    p.num[3] = 1.00509554e-08 * P * (1.0 - P);
    p.order = 4;
    return p;
}

// The s^3 terms all carry the factor Rs, so at Rs = 0 the filter falls to second order. With Pr =
// 1 as well, den[2] is about 0.000636 and only num[1] is left of the assigned numerator terms.
// Their negative signs make the stage invert.
Prototype feedbackPrototype(double Pr, double Rs) noexcept
{
    Prototype p;
    p.den[0] = 1.0;
    p.den[1] = 1.371150066 - 0.001366690195 * Pr + 36.0270244 * Rs;
    p.den[2] = 0.002501950622 - 0.001866152588 * Pr + 0.07762401324 * Rs - 0.04906350517 * Pr * Rs;
    p.den[3] = 1.796180043e-05 * Rs - 1.339733089e-05 * Pr * Rs;
    p.num[1] = -0.1468566083;
    p.num[2] = -0.0002007074865 * (1.0 - Pr) - 0.001054301019 * Rs;
    p.num[3] = -1.440902865e-06 * Rs * (1.0 - Pr);
    p.order = 3;
    return p;
}

Prototype stage8Prototype() noexcept
{
    Prototype p;
    p.den[0] = 1.0;
    p.den[1] = 0.15587;
    p.den[2] = 0.00654852;
    p.den[3] = 5.63013e-5;
    // With s^3 as the only assigned numerator term this is a third-order highpass. Writing den[3]
    // as a factor shows the gain far above the poles, 0.0434010264; change both places together.
    p.num[3] = 0.0434010264 * 5.63013e-5;
    p.order = 3;
    return p;
}

namespace {

using cplx = std::complex<double>;

// Tone network parts (ohms, farads).
constexpr double kTreblePot = 250e3;
constexpr double kBassPot = 1e6;
constexpr double kMidPot = 50e3;
constexpr double kSlope = 47e3;
// The whole track loads the network at any setting. The wiper position only scales the result in
// toneStackPrototype.
constexpr double kPostPot = 1e6;
constexpr double kTrebleCap = 250e-12;
constexpr double kBassCap = 22e-9;
constexpr double kMidCap = 22e-9;
constexpr double kCouplingCap = 22e-9;
// A pot turned fully to one end keeps this much track, so that no branch is a short.
constexpr double kMinTrack = 10.0;
// Overall scale of the stage's transfer.
constexpr double kToneStackScale = 0.84139514;

// Nodes: treble pot top, treble wiper, treble bottom / bass top, slope node, bass bottom / mid
// top, post-gain pot top.
constexpr int kNodes = 6;

// Conductances in siemens of the pot sections, each at most 0.1 because kMinTrack keeps 10 ohms in
// the path.
struct ToneParts {
    double gTop, gBottom, gBass, gMid;
};

// Solves the network's node equations at s for the post-gain pot's top voltage with 1 V in.
// Returns the denominator det(Y) and the numerator det(Y) V6 (Cramer).
void solveToneNetwork(const ToneParts& t, cplx s, cplx& den, cplx& num) noexcept
{
    cplx Y[kNodes][kNodes + 1] = {};
    const cplx c1 = s * kTrebleCap, c2 = s * kBassCap, c3 = s * kMidCap, c4 = s * kCouplingCap;
    const double g1 = 1.0 / kSlope, gv = 1.0 / kPostPot;
    auto branch = [&](int a, int b, cplx y) {
        Y[a][a] += y;
        Y[b][b] += y;
        Y[a][b] -= y;
        Y[b][a] -= y;
    };
    // Ground is the zero reference and has no row of its own, so such a branch touches only the
    // diagonal.
    auto toGround = [&](int a, cplx y) { Y[a][a] += y; };
    branch(0, 1, t.gTop);
    branch(1, 2, t.gBottom);
    branch(2, 4, t.gBass);
    toGround(4, t.gMid);
    branch(3, 2, c2);
    branch(3, 4, c3);
    branch(1, 5, c4);
    toGround(5, gv);
    // The source: treble cap into node 0, slope resistor into node 3.
    toGround(0, c1);
    toGround(3, g1);
    // The input is fixed at 1 V, so a part tied to it acts as a branch to ground plus a current of
    // its admittance times 1 V. That current goes into the extra column.
    Y[0][kNodes] = c1;
    Y[3][kNodes] = g1;

    // Gaussian elimination with partial pivoting; the determinant follows the pivots.
    cplx det = 1.0;
    for (int k = 0; k < kNodes; ++k) {
        int piv = k;
        for (int r = k + 1; r < kNodes; ++r)
            if (std::abs(Y[r][k]) > std::abs(Y[piv][k]))
                piv = r;
        if (piv != k) {
            for (int c = 0; c <= kNodes; ++c)
                std::swap(Y[k][c], Y[piv][c]);
            det = -det;
        }
        const cplx p = Y[k][k];
        det *= p;
        for (int r = k + 1; r < kNodes; ++r) {
            const cplx f = Y[r][k] / p;
            for (int c = k; c <= kNodes; ++c)
                Y[r][c] -= f * Y[k][c];
        }
    }
    cplx v[kNodes];
    for (int r = kNodes - 1; r >= 0; --r) {
        cplx acc = Y[r][kNodes];
        for (int c = r + 1; c < kNodes; ++c)
            acc -= Y[r][c] * v[c];
        v[r] = acc / Y[r][r];
    }
    den = det;
    // The voltage alone is a ratio of polynomials in s. Multiplying by the determinant leaves a
    // plain polynomial, which the inverse DFT in toneStackPrototype needs.
    num = det * v[5];
}

} // namespace

Prototype toneStackPrototype(double treble, double mid, double bassPot, double postPot) noexcept
{
    auto clamp01 = [](double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); };
    treble = clamp01(treble);
    mid = clamp01(mid);
    bassPot = clamp01(bassPot);
    auto g = [](double r) { return 1.0 / (r > kMinTrack ? r : kMinTrack); };
    // At treble 0.5 both halves of the track are 125k, or 8e-6 siemens. At treble 1 the top half
    // would be 0 ohms and is held at 10, giving 0.1.
    const ToneParts t{g((1.0 - treble) * kTreblePot), g(treble * kTreblePot), g(bassPot * kBassPot),
                      g(mid * kMidPot)};

    // With four capacitors both determinants are polynomials of at most fourth degree in s; eight
    // points on a circle recover their coefficients exactly by an inverse DFT. The radius puts
    // the terms of all orders at comparable size.
    constexpr int kPoints = 8;
    constexpr double kRadius = 2000.0;
    const double pi = 3.14159265358979324;
    cplx D[kPoints], N[kPoints];
    for (int k = 0; k < kPoints; ++k)
        solveToneNetwork(t, std::polar(kRadius, 2.0 * pi * k / kPoints), D[k], N[k]);
    Prototype p;
    p.order = 4;
    double rj = 1.0;
    for (int j = 0; j <= 4; ++j) {
        cplx d = 0.0, n = 0.0;
        for (int k = 0; k < kPoints; ++k) {
            const cplx w = std::polar(1.0, -2.0 * pi * j * k / kPoints);
            d += D[k] * w;
            n += N[k] * w;
        }
        // The sum over the circle equals kPoints * kRadius^j times the coefficient, so for j = 2
        // the divisor is 8 * 4e6 = 3.2e7. The parts are real, so the coefficients are too, and the
        // imaginary part is only rounding error.
        p.den[j] = d.real() / (kPoints * rj);
        p.num[j] = n.real() / (kPoints * rj);
        rj *= kRadius;
    }
    // The coupling capacitor blocks DC exactly.
    p.num[0] = 0.0;
    const double d0 = p.den[0] != 0.0 ? p.den[0] : 1.0;
    // Dividing both polynomials by d0 makes den[0] 1 without changing their ratio. A postPot of 0
    // clears the numerator and leaves the poles in place.
    const double scale = kToneStackScale * clamp01(postPot) / d0;
    for (int j = 0; j <= 4; ++j) {
        p.num[j] *= scale;
        p.den[j] /= d0;
    }
    return p;
}

// Substitutes s = kz (1 - z^-1) / (1 + z^-1) and multiplies through by (1 + z^-1)^order. With kz
// at twice the sample rate, 96000 at 48 kHz, this is the plain bilinear transform.
Coefficients4 bilinear(const Prototype& proto, double kz) noexcept
{
    int order = proto.order < 0 ? 0 : (proto.order > 4 ? 4 : proto.order);
    // A top power missing from both polynomials has to be dropped. Otherwise every remaining term
    // keeps a factor 1 + z^-1, and numerator and denominator share a root at z = -1, a pole on the
    // unit circle that only exact cancellation would hide.
    while (order > 0 && proto.num[order] == 0.0 && proto.den[order] == 0.0)
        --order;
    // (1 - z^-1)^j (1 + z^-1)^(order - j) for every j, as polynomials in z^-1.
    double num[5] = {}, den[5] = {};
    double kj = 1.0;
    for (int j = 0; j <= order; ++j) {
        double poly[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
        int len = 1;
        for (int m = 0; m < order; ++m) {
            const double sign = m < j ? -1.0 : 1.0;
            // Multiplies in place by 1 + sign z^-1, from the top down so that poly[i - 1] is still
            // the old value. For order 2 and j = 1, {1} becomes {1, -1} and then {1, 0, -1}.
            for (int i = len; i > 0; --i)
                poly[i] += sign * poly[i - 1];
            ++len;
        }
        for (int i = 0; i <= order; ++i) {
            num[i] += proto.num[j] * kj * poly[i];
            den[i] += proto.den[j] * kj * poly[i];
        }
        kj *= kz;
    }
    Coefficients4 c;
    const double a0 = den[0] != 0.0 ? den[0] : 1.0;
    // Entries above order were never added to, so a third-order prototype gives b[4] and a[4] of
    // zero.
    for (int i = 0; i <= 4; ++i) {
        c.b[i] = num[i] / a0;
        c.a[i] = den[i] / a0;
    }
    c.a[0] = 1.0;
    return c;
}

} // namespace tolmar
