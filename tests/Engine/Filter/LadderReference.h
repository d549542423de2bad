#pragma once
// Reference evaluations of the ladder filters for the tests: the type table as the filter menu's
// "Ladder" types define it, the cutoff laws and the transfer functions computed from the
// filters' formulas in double precision, independently of the filters' own code.

#include <algorithm>
#include <cmath>
#include <complex>

namespace tessora::test::ladder {

// Tap weights (u, y1..y4) of the twelve types and the output level breakpoints, as the filter
// menu's "Ladder" types are defined.
struct TypeRow {
    const char* name;
    double taps[5];
    double b1, b2;
    double levels[4];
};
inline const TypeRow kTypes[12] = {
    {"LP1", {0, 1, 0, 0, 0}, 0.25, 0.75, {0.49, 0.83, 0.83, 0.4}},
    {"LP2", {0, 0, 1, 0, 0}, 0.26, 0.73, {0.5, 0.97, 0.97, 0.5}},
    {"LP3", {0, 0, 0, 1, 0}, 0.34, 0.79, {0.5, 1, 1, 0.52}},
    {"LP4", {0, 0, 0, 0, 1}, 0.34, 0.83, {0.51, 1, 1, 0.57}},
    {"HP1", {1, -1, 0, 0, 0}, 0.46, 0.79, {0.5, 0.5, 0.5, 0.2}},
    {"HP2", {1, -2, 1, 0, 0}, 0.46, 0.75, {0.5, 0.5, 0.5, 0.2}},
    {"HP3", {1, -3, 3, -1, 0}, 0.46, 0.75, {0.5, 0.5, 0.5, 0.25}},
    {"HP4", {1, -4, 6, -4, 1}, 0.46, 0.76, {0.5, 0.5, 0.5, 0.28}},
    {"BP2", {0, -2, 2, 0, 0}, 0.51, 0.63, {0.5, 0.5, 0.5, 0.25}},
    {"BP4", {0, 0, 6, -12, 6}, 0.56, 0.63, {0.5, 0.5, 0.5, 0.19}},
    {"Peak", {1, 0, 0, 0, 0}, 0.54, 0.8, {0.5, 0.5, 0.5, 0.2}},
    {"Notch", {1, -4, 12, -16, 8}, 0.25, 0.6, {0.5, 0.49, 0.5, 0.19}},
};

inline constexpr double kPi = 3.14159265358979323846;

inline double pitchHz(double p) { return 440.0 * std::pow(2.0, (p - 69.0) / 12.0); }
inline double ladderCutoffHz(double u) { return pitchHz(115.0 * u + 20.0); }
inline double extCutoffHz(double u) { return pitchHz(159.817 * u - 20.0); }
// The cutoff coefficient: tan by its series to the fifth power.
inline double tanSeries(double w) { return w + w * w * w / 3.0 + 2.0 * std::pow(w, 5) / 15.0; }

// The filter at r = 0: four trapezoidal one-poles g (1 + z^-1) / ((1 + g) - (1 - g) z^-1) in series,
// the type's taps over u, y1..y4, times the output level and the input gain.
inline double ladderAtZeroResonance(const TypeRow& type, double cutoffHz, double fo, double hz, double scale)
{
    const double g = std::min(tanSeries(kPi * cutoffHz / fo), 8.0);
    const std::complex<double> zi = std::polar(1.0, -2.0 * kPi * hz / fo);
    const std::complex<double> h = g * (1.0 + zi) / ((1.0 + g) - (1.0 - g) * zi);
    std::complex<double> sum = 0.0, p = 1.0;
    for (double t : type.taps) {
        sum += t * p;
        p *= h;
    }
    return std::abs(sum) * scale;
}

// Output level from r^2 over the type's three segments, eased by A = t (2 - t).
inline double levelOf(const TypeRow& type, double r)
{
    const double r2 = r * r;
    const double idx[4] = {0.0, type.b1, type.b2, 1.0};
    const int seg = r2 < type.b1 ? 0 : (r2 < type.b2 ? 1 : 2);
    const double t = (r2 - idx[seg]) / (idx[seg + 1] - idx[seg]);
    const double ls = type.levels[seg], le = type.levels[seg + 1];
    const double a = t * (2.0 - t);
    const double c = a * a + (a - a * a) * std::fabs(ls);
    return 2.0 * (ls + (le - ls) * c);
}

// The display response: one stage I = wc / (wc + jw), the shelf J = (jw + a^2 80 2pi) / (jw + 80 2pi),
// Q = 1 / (1 + 4 r J I^4), |Q sum T_k I^k| times level and gain.
inline double displayResponse(const TypeRow& type, double cutoffHz, double r, double gain, double hz)
{
    const double a = std::pow(10.0, -0.333 / 20.0);
    const std::complex<double> jw(0.0, 2.0 * kPi * hz);
    const double wc = 2.0 * kPi * cutoffHz, ws = 2.0 * kPi * 80.0;
    const std::complex<double> I = wc / (wc + jw);
    const std::complex<double> J = (jw + a * a * ws) / (jw + ws);
    const std::complex<double> Q = 1.0 / (1.0 + 4.0 * r * J * std::pow(I, 4));
    std::complex<double> sum = 0.0, p = 1.0;
    for (double t : type.taps) {
        sum += t * p;
        p *= I;
    }
    return std::abs(Q * sum) * levelOf(type, r) * gain;
}

} // namespace tessora::test::ladder
