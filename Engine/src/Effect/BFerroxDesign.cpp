/*
 * Computes filter coefficients and design values from control positions and sample rates. Control
 * positions either interpolate fixed tables or enter polynomials that give an analog transfer
 * function in powers of s; bilinear4 turns such a function into a digital one, and the two gain
 * functions evaluate either form at a frequency. The net builders instead derive their constants
 * from a rate argument alone. Nothing is kept between calls: the tables are constant and every
 * result is returned by value.
 */
#include "Engine/Effect/BFerroxDesign.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace OV::DSP::FERROX::Design {

namespace {

// Eleven points at steps of 0.1 in the control position, rising from 0 to 1.
constexpr float kLogPot[11] = {0.0f,     0.016942f, 0.033884f, 0.083176f, 0.112202f, 0.153109f,
                               0.20893f, 0.298538f, 0.501187f, 0.822243f, 1.0f};

// Twelve points spaced 1/11 apart, shared in index with kShelfGain; inputShelf reads both with the
// same segment and fraction, so the two tables must keep equal length.
constexpr float kShelfPitch[12] = {118.5f,   118.5f,   118.5f,  116.083f, 113.667f, 111.25f,
                                   108.833f, 106.417f, 104.0f,  104.0f,   104.0f,   104.0f};
constexpr float kShelfGain[12] = {-8.5f, -8.5f, -8.5f, -7.25f, -6.0f, -4.75f, -3.5f, -2.25f, -1.0f, -1.0f, -1.0f, -1.0f};

// A 12 x 12 surface (rows by presence, columns by depth) through nine anchors at rows and
// columns 0, 5 and 11, linear between them.
struct Surface {
    float v[12][12];
};

constexpr float between(float a, float b, int k, int from, int to) noexcept
{
    return a + (b - a) * static_cast<float>(k - from) / static_cast<float>(to - from);
}

// Index 5 closes the first span and opens the second, and both give anchor[1] there. For anchors
// 28.5, 27, 26, index 8 yields 27 + (26 - 27) * 3 / 6 = 26.5.
constexpr float alongAnchors(const float (&anchor)[3], int k) noexcept
{
    return k <= 5 ? between(anchor[0], anchor[1], k, 0, 5) : between(anchor[1], anchor[2], k, 5, 11);
}

// Interpolates the three anchor rows at a column first, then runs down that column, so the nine
// anchors are met exactly. The kLP and kFBK tables are filled this way at compile time.
constexpr Surface surface(const float (&row0)[3], const float (&row5)[3], const float (&row11)[3]) noexcept
{
    Surface s{};
    for (int c = 0; c < 12; ++c) {
        const float col[3] = {alongAnchors(row0, c), alongAnchors(row5, c), alongAnchors(row11, c)};
        for (int r = 0; r < 12; ++r)
            s.v[r][c] = alongAnchors(col, r);
    }
    return s;
}

constexpr Surface kLP14F = surface({28.5f, 27.0f, 26.0f}, {37.0f, 33.0f, 31.0f}, {20.0f, 15.0f, 15.0f});
constexpr Surface kLP14Gain = surface({2.1f, 2.35f, 3.4f}, {2.6f, 2.9f, -1.4f}, {0.5f, 1.0f, 0.8f});
constexpr Surface kLP15F = surface({300.0f, 300.0f, 300.0f}, {300.0f, 300.0f, 300.0f}, {71.5f, 89.6f, 85.0f});
constexpr Surface kLP16F = surface({87.6f, 87.6f, 81.1f}, {87.5f, 87.9f, 80.5f}, {55.0f, 56.0f, 66.0f});
constexpr Surface kLP16Gain = surface({0.0f, -8.8f, -28.3f}, {0.0f, -8.8f, -22.8f}, {1.0f, 1.0f, -19.3f});
constexpr Surface kFBKCompGain = surface({-1.5f, -1.6f, -1.47f}, {-2.23f, -2.25f, -2.3f}, {-1.0f, -9.9f, -7.7f});

// Bilinear lookup: along the columns in rows i and i + 1, then between those two. Since it reads i
// + 1 and j + 1, neither index may exceed 10.
float read(const Surface& t, int i, float ti, int j, float tj) noexcept
{
    const auto row = [&](int x) { return t.v[x][j] + (t.v[x][j + 1] - t.v[x][j]) * tj; };
    const float a = row(i);
    return a + (row(i + 1) - a) * ti;
}

// (1 - z^-1)^k (1 + z^-1)^(4 - k), coefficients of z^0..z^-4.
void bilinearBasis(int k, double out[5]) noexcept
{
    double p[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
    int len = 1;
    for (int f = 0; f < 4; ++f) {
        // The first k factors subtract and the rest add. Each is multiplied in place from the
        // highest power down, so p[i - 1] still holds its old value when used. For k = 1 the
        // result is 1, 2, 0, -2, -1.
        const double sign = f < k ? -1.0 : 1.0;
        for (int i = len; i > 0; --i)
            p[i] += sign * p[i - 1];
        ++len;
    }
    for (int i = 0; i < 5; ++i)
        out[i] = p[i];
}

} // namespace

namespace {
// The table segment of position x, 0..last: chosen before the conversion, so that a damaged
// block's huge value or one that is not a number never reaches it.
int segmentOf(float x, int last) noexcept
{
    // A NaN fails the first comparison and gives 0. With last = 9, 9.7 gives 9, and 10 also gives
    // 9, leaving the caller a fraction of 1 that lands on the final table point.
    return x > 0.0f ? (x < static_cast<float>(last) ? static_cast<int>(x) : last) : 0;
}
} // namespace

// Position 0.25 becomes x = 2.5, so segment 2 at fraction 0.5, giving 0.033884 + 0.5 * 0.049292 =
// 0.05853.
float logPot(float v) noexcept
{
    const float x = 10.0f * v;
    const int i = segmentOf(x, 9);
    const float t = x - static_cast<float>(i);
    return kLogPot[i] + (kLogPot[i + 1] - kLogPot[i]) * t;
}

// The factor L * (1 - L) makes h[3] and d[4] vanish at both ends of the control, so the filter
// drops an order there. At L = 0 the numerator terms set here are all zero.
Analog4 driveLowpassAnalog(double L) noexcept
{
    Analog4 a;
    a.h[1] = 0.0201719 * L;
    a.h[2] = 5.058381306e-05 * L - 1.397725071e-05 * L * L;
    a.h[3] = 2.536494329e-08 * L * (1.0 - L);
    a.d[0] = 1.0;
    a.d[1] = 0.07747528529 - 0.0006031872 * L;
    a.d[2] = 8.083025513e-05 - 1.830332384e-05 * L - 1.584923702e-05 * L * L;
    a.d[3] = 4.937308564e-09 + 3.052263157e-08 * L - 3.307513306e-08 * L * L;
    a.d[4] = 1.652449512e-12 * L * (1.0 - L);
    return a;
}

// The denominator d[0] to d[4] and numerator h[1] to h[3] are polynomials in the four controls.
// Powers of s rise with the index, which is why the constants shrink so steeply; they need double
// precision.
Analog4 toneStackAnalog(double T, double M, double B, double V) noexcept
{
    const double T2 = T * T, M2 = M * M, V2 = V * V;
    Analog4 a;
    a.d[0] = 1.0 + 0.3986451238 * T + 1.662012148 * B;
    a.d[1] = 0.002542201043 + 0.001015370917 * T + 0.0005 * M + 0.0314129933 * B + 5.358867313e-05 * V -
             3.2215741e-05 * T2 + 0.0001993225619 * T * M - 1.596713003e-05 * M2 + 0.01129652374 * T * B +
             0.0008310060741 * M * B + 2.136286323e-05 * T * V + 8.906502574e-05 * B * V - 5.187735850e-05 * V2;
    a.d[2] = 6.980966742e-07 + 2.755117644e-07 * T - 1.613416437e-07 * M + 2.850767464e-05 * B +
             1.362331807e-07 * V - 7.96603545e-08 * T2 - 7.617612153e-08 * T * M - 2.871893383e-07 * M2 +
             1.111680837e-05 * T * B + 1.494671141e-05 * M * B + 5.441238019e-08 * T * V +
             2.679433656e-08 * M * V + 1.68338063e-06 * B * V - 1.328061435e-07 * V2 -
             1.61078705e-08 * T2 * M - 1.085269223e-07 * T * M2 - 9.237610898e-07 * T2 * B +
             5.648261868e-06 * T * M * B - 1.726398814e-09 * T2 * V + 1.068143162e-08 * T * M * V -
             8.556573117e-10 * M2 * V + 6.05365718e-07 * T * B * V + 4.453251287e-08 * M * B * V -
             2.593867925e-08 * M * V2 - 1.505021166e-06 * B * V2;
    a.d[3] = 3.940827064e-11 + 1.622814885e-11 * T - 1.340024087e-11 * M + 2.050995528e-09 * B +
             3.741007449e-11 * V - 1.622814885e-11 * T2 - 8.653464519e-12 * T * M - 2.600802977e-11 * M2 +
             8.445907465e-10 * T * B + 1.353582684e-09 * M * B + 1.476430988e-11 * T * V -
             8.646084608e-12 * M * V + 1.527688458e-09 * B * V - 3.714430122e-11 * V2 +
             7.353476397e-12 * T2 * M - 7.574684334e-12 * T * M2 - 8.445907465e-10 * T2 * B +
             3.942229243e-10 * T * M * B - 4.268892698e-12 * T2 * V - 4.082177277e-12 * T * M * V -
             1.539009557e-11 * M2 * V + 5.957350098e-10 * T * B * V + 8.00974432e-10 * M * B * V +
             9.577279464e-12 * M * V2 - 1.513856342e-09 * B * V2 + 8.874672456e-12 * T2 * M2 -
             4.618805449e-10 * T2 * M * B - 8.631994071e-13 * T2 * M * V - 5.815813767e-12 * T * M2 * V -
             4.950313109e-11 * T2 * B * V + 3.02682859e-10 * T * M * B * V + 1.445890072e-11 * M2 * V2 -
             7.525105828e-10 * M * B * V2;
    // Every term here carries V, so at V = 0 the fourth-order term disappears.
    a.d[4] = 2.111836934e-15 * V + 8.696449643e-16 * T * V - 7.181011279e-16 * M * V + 1.099101289e-13 * B * V -
             2.111836934e-15 * V2 - 8.696449643e-16 * T2 * V - 4.637276815e-16 * T * M * V -
             1.393735806e-15 * M2 * V + 4.526049744e-14 * T * B * V + 7.253669999e-14 * M * B * V +
             7.877657665e-16 * M * V2 - 1.099101289e-13 * B * V2 + 3.94063043e-16 * T2 * M * V -
             4.059172828e-16 * T * M2 * V - 4.526049744e-14 * T2 * B * V + 2.112588343e-14 * T * M * B * V +
             1.324071167e-15 * M2 * V2 - 6.891101788e-14 * M * B * V2 + 4.755819213e-16 * T2 * M2 * V -
             2.475156554e-14 * T2 * M * B * V;
    // V multiplies all three numerator terms, so V = 0 zeroes them whatever the other controls
    // say.
    a.h[1] = V * (0.0005396252557 + 7.823237585e-05 * T + 0.00048403287 * M + 0.02808468801 * B);
    a.h[2] = V * (5.514593754e-08 + 1.503440623e-07 * T + 3.089288157e-07 * M + 2.87005924e-06 * B -
                  2.698126278e-07 * M2 + 1.404234401e-05 * M * B);
    a.h[3] = V * (3.940827064e-11 * T * (1.0 - M) + 2.470804165e-11 * M * (1.0 - M) + 2.050995528e-09 * T * B +
                  1.285925063e-09 * M * B);
    return a;
}

// Replaces s by kn * (1 - z^-1) / (1 + z^-1) and multiplies through by (1 + z^-1)^4, which makes
// coefficient k contribute kn^k times basis k. Without prewarping, kn is twice the sample rate.
Digital4 bilinear4(const Analog4& a, double kn) noexcept
{
    double num[5] = {}, den[5] = {};
    double kk = 1.0;
    for (int k = 0; k < 5; ++k) {
        double basis[5];
        bilinearBasis(k, basis);
        // The numerator stops at s^3, so the k = 4 pass adds to the denominator alone.
        const double hk = k < 4 ? a.h[k] : 0.0;
        for (int i = 0; i < 5; ++i) {
            num[i] += hk * kk * basis[i];
            den[i] += a.d[k] * kk * basis[i];
        }
        kk *= kn;
    }
    Digital4 f;
    // Every basis begins with 1, so den[0] is the sum of d[k] * kn^k; it must not be zero.
    const double inv = 1.0 / den[0];
    for (int i = 0; i < 5; ++i)
        f.ff[i] = num[i] * inv;
    // Feedback is stored negated, to be added in the recursion. digitalGainDb relies on this sign
    // when it subtracts fb to rebuild the denominator.
    for (int i = 1; i < 5; ++i)
        f.fb[i] = -den[i] * inv;
    return f;
}

// Evaluates both polynomials at s = j * 2 * pi * hz, with p carrying the running power of s. A
// zero numerator yields minus infinity.
double analogGainDb(const Analog4& a, double hz) noexcept
{
    const std::complex<double> s(0.0, 2.0 * M_PI * hz);
    std::complex<double> n = 0.0, d = 0.0, p = 1.0;
    for (int k = 0; k < 5; ++k) {
        if (k < 4)
            n += a.h[k] * p;
        d += a.d[k] * p;
        p *= s;
    }
    return 20.0 * std::log10(std::abs(n / d));
}

double digitalGainDb(const Digital4& f, double hz, double rate) noexcept
{
    // Steps around the unit circle, so hz and rate need the same unit, and the response repeats at
    // every multiple of rate.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / rate); // z^-1
    std::complex<double> n = 0.0, d = 1.0, p = 1.0;
    for (int k = 0; k < 5; ++k) {
        n += f.ff[k] * p;
        if (k > 0)
            d -= f.fb[k] * p;
        p *= z1;
    }
    return 20.0 * std::log10(std::abs(n / d));
}

// Position 0.5 gives x = 5.5, halfway through segment 5: pitch 110.04 and gain -4.125.
ShelfDesign inputShelf(float v) noexcept
{
    const float x = 11.0f * v;
    const int i = segmentOf(x, 10);
    const float t = x - static_cast<float>(i);
    return {kShelfPitch[i] + (kShelfPitch[i + 1] - kShelfPitch[i]) * t,
            kShelfGain[i] + (kShelfGain[i + 1] - kShelfGain[i]) * t};
}

FeedbackDesign feedbackDesign(float p, float d) noexcept
{
    FeedbackDesign r{};
    // The clamp limits p to 5/11 through 10/11, so the pitch runs from 31 to 71 and is flat
    // outside.
    r.presencePitch = 88.0f * std::min(std::max(p, 0.454545408f), 0.909090877f) - 9.0f;
    const float m = std::min(std::max(p, 0.0909089968f), 0.909090877f);
    r.presenceGainDb = 0.875897408f * m - 2.96435881f * m * m + 4.1884613f * m * m * m - 0.00866666995f;
    const float xi = 11.0f * p, xj = 11.0f * d;
    // Rows follow p and columns follow d. At p = 1, xi is 11, so segment 10 with fraction 1 reads
    // row 11.
    const int i = segmentOf(xi, 10);
    const int j = segmentOf(xj, 10);
    const float ti = xi - static_cast<float>(i), tj = xj - static_cast<float>(j);
    r.lp14Pitch = read(kLP14F, i, ti, j, tj);
    r.lp14GainDb = read(kLP14Gain, i, ti, j, tj);
    r.lp15Pitch = read(kLP15F, i, ti, j, tj);
    r.lp16Pitch = read(kLP16F, i, ti, j, tj);
    r.lp16GainDb = read(kLP16Gain, i, ti, j, tj);
    r.compGainDb = read(kFBKCompGain, i, ti, j, tj);
    return r;
}

// The fourth entry of a, c, A, B, D1 and D2 contains no kb, so that entry stays the same at any
// rate. A and B are 1 plus and 1 minus the same kb term in the first three entries, and D1 and D2
// differ in the sign of theirs.
GridNet makeGridNet(float kb) noexcept
{
    GridNet n{};
    const float k2 = 0.0066f * kb * 0.0115478197f;
    n.a = F4{1.0f, 0.088f * kb, k2, 0.54f};
    n.c = F4{1.0f, -0.088f * kb, -k2, 0.0f};
    n.A = F4{1.0f + 6.0109874e-6f * kb, 1.0f + 0.088f * kb, 1.0f + 0.0066f * kb, 1.0f};
    n.B = F4{1.0f - 6.0109874e-6f * kb, 1.0f - 0.088f * kb, 1.0f - 0.0066f * kb, 0.0f};
    n.D1 = F4{-153000.0f, -2000000.0f, -550000.0f - 1452.0f * kb, 0.0f};
    n.D2 = F4{-153000.0f, -2000000.0f, -550000.0f + 1452.0f * kb, 0.0f};
    n.G1 = F4{53.0884f, 141254.0f, 1e8f, 1.0f};
    n.G2 = F4{106.1768f, 282508.0f, 2e8f, 2.0f};
    n.E1 = F4{2.85f, 10.5f, 10.0f, 1000.0f};
    n.E2 = F4{2.4257579f, 9.5f, 9.0f, 1000.0f};
    // E2 is E1 less 0.424242, 1, 1 and 0, and the literal in hi is E1 plus the same amounts.
    // Change E1 and all three must move together; in the fourth entry the width is 0, so lo and hi
    // are both 1000.
    n.lo = n.A * n.E2;
    n.hi = n.A * F4{3.2742419f, 11.5f, 11.0f, 1000.0f} - n.D1 * F4{0.424242f, 1.0f, 1.0f, 0.0f} / n.G1;
    // D1 has no positive entry when kb is at least 0, so these divisors stay above zero.
    n.F1 = 1.0f / (n.G1 * n.A - n.D1);
    n.F2 = 1.0f / (n.G2 * n.A - n.D1);
    n.invA = 1.0f / n.A;
    n.G1F1 = n.G1 * n.F1;
    n.DE1F1 = n.D1 * n.E1 * n.F1;
    n.G2F2 = n.G2 * n.F2;
    n.DE2F2 = n.D1 * n.E2 * n.F2;
    return n;
}

// The first entry of the vectors is neutral: F, invA and GF come out as 1, thr and PEF as 0. The
// scalars further down form a separate second-order set.
DriverNet makeDriverNet(float fs4) noexcept
{
    DriverNet n{};
    const float kb = 2.0f * fs4;
    n.a = F4{0.0f, 0.0416f * kb, 0.03003f * kb, 0.03003f * kb};
    n.c = F4{0.0f, -0.0416f * kb, -0.03003f * kb, -0.03003f * kb};
    n.A = F4{1.0f, 1.0f + 0.046488f * kb, 1.0f + 0.03003f * kb, 1.0f + 0.03003f * kb};
    n.B = F4{0.0f, 1.0f - 0.046488f * kb, 1.0f - 0.03003f * kb, 1.0f - 0.03003f * kb};
    n.P = F4{0.0f, 2000000.0f + 9776.0f * kb, 1156100.0f + 33.033f * kb, 1156100.0f + 33.033f * kb};
    n.D = F4{0.0f, 9776.0f * kb - 2000000.0f, 33.033f * kb - 1156100.0f, 33.033f * kb - 1156100.0f};
    n.G = F4{1.0f, 1e8f, 5011.87f, 5011.87f};
    n.E = F4{0.0f, 10.0f, 30.0f, 30.0f};
    n.thr = n.A * n.E;
    n.F = 1.0f / (n.A * n.G + n.P);
    n.invA = 1.0f / n.A;
    n.GF = n.G * n.F;
    n.PEF = n.P * n.E * n.F;

    const double kn = 2.0 * static_cast<double>(fs4);
    const double m = 0.0244 * kn, o = 3.675e-4 * kn, r = 8.967e-6 * kn * kn, t = 0.02 * kn;
    // u and q are the outer denominator coefficients of a bilinear transform and differ in the
    // sign of the first-order terms; B0 is the middle one. With fs4 = 500, kn is 1000, u is
    // 54.7345 and q is -34.8005.
    const double u = o + r + t + m + 1.0;
    const double q = r - o - t - m + 1.0;
    n.a0 = static_cast<float>(m * (o + 1.0));
    // The middle term of the trio a0, c0, mo1: -2 * m * o, where 2 * 0.0244 * 3.675e-4 =
    // 1.7934e-5. alpha, D0a and k2 repeat the pattern with 29768 in place of 0.0244, so a changed
    // constant has to be carried into its product.
    n.c0 = static_cast<float>(-1.7934e-5 * kn * kn);
    n.thr0 = static_cast<float>(10.0 * u);
    n.invU = static_cast<float>(1.0 / u);
    n.B0 = static_cast<float>(-2.0 * (r - 1.0));
    n.alpha = static_cast<float>(29768.0 * kn * (o + 1.0));
    n.delta = static_cast<float>(-1220000.0 * u);
    n.D0a = static_cast<float>(-21.87948 * kn * kn);
    // delta, D0b and k3 are u, B0 and q times -1220000.
    n.D0b = static_cast<float>(2440000.0 * (r - 1.0));
    n.G0u = static_cast<float>(94406.1015625 * u);
    n.q = static_cast<float>(q);
    n.mo1 = static_cast<float>(m * (o - 1.0));
    n.k2 = static_cast<float>(29768.0 * kn * (o - 1.0));
    n.k3 = static_cast<float>(-1220000.0 * q);
    return n;
}

namespace {
// Keeps the bilinear constant 2 * fs4 within 0 to 2764800, the upper end being reached at fs4 =
// 1382400.
double clampedKc(float fs4) noexcept
{
    return std::min(std::max(2.0 * static_cast<double>(fs4), 0.0), 2764800.0);
}
} // namespace

CouplingNet makeCouplingNet(float fs4) noexcept
{
    const double kc = clampedKc(fs4);
    const double cc = 1e-6, ra = 2200.0, rb = 50000.0, rc = 1e6;
    // The resistor products sum to 5.231e10, so s is 52310 * kc; a0 is then at least 52200 and
    // never zero.
    const double s = cc * kc * (ra * rb + ra * rc + rb * rc);
    const double a0 = s + ra + rb;
    const double b0 = 0.963903016 * cc * kc * ra * rc / a0;
    // The two input coefficients cancel, so a constant input contributes nothing. The third is the
    // feedback term already negated, running from -1 at kc = 0 towards 1.
    return {static_cast<float>(b0), static_cast<float>(-b0), static_cast<float>((s - ra - rb) / a0)};
}

NormalNet makeNormalNet(float fs4) noexcept
{
    const double kc = clampedKc(fs4);
    const double r1 = 1.1e6, r2 = 660e3, c1 = 20e-9, c2 = 3.600084e-9;
    const double d1 = r1 * c1 + r1 * c2 + r2 * c1, d2 = r1 * r2 * c1 * c2;
    const double k2 = kc * kc;
    // With kc at least 0 every term is non-negative, so a0 is 1 or more.
    const double a0 = 1.0 + d1 * kc + d2 * k2;
    const double b0 = r2 * c1 * kc * (1.0 + r1 * c2 * kc);
    const double b1 = -2.0 * d2 * k2;
    const double b2 = r2 * c1 * kc * (r1 * c2 * kc - 1.0);
    const double a1 = 2.0 - 2.0 * d2 * k2;
    const double a2 = 1.0 - d1 * kc + d2 * k2;
    // b0, b1 and b2 sum to zero, which blocks a constant input. Unlike Digital4's fb and the third
    // coupling value, a1 and a2 keep their denominator sign, so a recursion has to subtract them.
    return {static_cast<float>(b0 / a0), static_cast<float>(b1 / a0), static_cast<float>(b2 / a0),
            static_cast<float>(a1 / a0), static_cast<float>(a2 / a0)};
}

} // namespace OV::DSP::FERROX::Design
