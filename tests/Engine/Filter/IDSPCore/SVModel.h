#pragma once
// An independent model of the state-variable cores for their tests: each core's response at a
// frequency, derived from the coefficient formulas (the digital recursion in z, or its analogue
// prototype in s), never through the cores' own code.

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace tessora::test::sv {

using cplx = std::complex<double>;

inline double pitchHz(double p) { return 440.0 * std::pow(2.0, (p - 69.0) / 12.0); }
inline double tan5(double w) { return w + w * w * w / 3.0 + 2.0 * std::pow(w, 5) / 15.0; }
inline double coefOf(double hz, double fs) { return tan5(M_PI * std::max(hz, 0.0) / fs); }
inline double res3(double u) { return 1.0 - std::pow(1.0 - u, 3); }

enum class Tap { LP, BP, HP, Notch };

// A section with denominator D = Y^2 + d X Y + X^2 (X the integrator's numerator, Y its
// denominator): low X^2 / D, band 2 X Y / D (the band tap doubles the band), high Y^2 / D, notch
// the input minus the band tap.
inline cplx sectionTap(cplx X, cplx Y, double d, Tap tap) {
    const cplx D = Y * Y + d * X * Y + X * X;
    switch (tap) {
    case Tap::LP: return X * X / D;
    case Tap::BP: return 2.0 * X * Y / D;
    case Tap::HP: return Y * Y / D;
    default: return (D - 2.0 * X * Y) / D;
    }
}

// One trapezoidal stage: the bilinear integrator a = g (1 + z^-1) / (1 - z^-1).
inline cplx stageZ(double g, double d, Tap tap, double hz, double fs) {
    const cplx zi = std::polar(1.0, -2.0 * M_PI * hz / fs);
    return sectionTap(g * (1.0 + zi), 1.0 - zi, d, tap);
}

// The analogue section w^2 + d w s + s^2 with the same tap weights.
inline cplx stageS(double w, double d, Tap tap, double hz) {
    return sectionTap(w, cplx(0.0, 2.0 * M_PI * hz), d, tap);
}

enum class Kind { SV1, SV2, SV4, SV6, Multi };

struct Case {
    const char* name;
    Kind kind;
    std::vector<float> params; // normalised, by the core's own parameter index (type included)
    float fs = 44100.0f;
};

inline Tap tapOf(int type) { return static_cast<Tap>(type); }

// Expected response of a case at hz: the digital recursion (analogue false, at rate fs) or its
// analogue prototype at s = j 2 pi hz (analogue true).
inline cplx expected(const Case& c, double hz, double fs, bool analogue) {
    const auto& u = c.params;
    auto stage = [&](double pitch, double g, double d, Tap tap) {
        return analogue ? stageS(2.0 * M_PI * pitchHz(pitch), d, tap, hz) : stageZ(g, d, tap, hz, fs);
    };
    switch (c.kind) {
    case Kind::SV1: {
        const double p = 115.0 * u[0] + 20.0;
        const int type = static_cast<int>(std::nearbyint(u[2]));
        if (analogue) {
            const double w = 2.0 * M_PI * pitchHz(p);
            const cplx s(0.0, 2.0 * M_PI * hz);
            return (type == 0 ? cplx(w) : s) / (w + s);
        }
        const cplx zi = std::polar(1.0, -2.0 * M_PI * hz / fs);
        const double g = coefOf(pitchHz(p), fs);
        const cplx A = g * (1.0 + zi), B = 1.0 - zi;
        return (type == 0 ? A : B) / (A + B);
    }
    case Kind::SV2: {
        const double p = 115.0 * u[1] + 20.0, r = res3(u[2]);
        const int type = static_cast<int>(std::nearbyint(2.0 * u[3]));
        const double in = analogue ? 1.0 : std::pow(10.0, 12.0 * u[0] / 20.0);
        return in * (1.0 - 0.5 * std::pow(r, 5)) * stage(p, coefOf(pitchHz(p), fs), 2.0 * (1.0 - r), tapOf(type));
    }
    case Kind::SV4: {
        const double p = 115.0 * u[0] + 20.0, r = res3(u[1]), g = coefOf(pitchHz(p), fs);
        const int type = static_cast<int>(std::nearbyint(3.0 * u[2]));
        const double v[4] = {0.77, 0.9334, 0.77, 0.88};
        return (1.0 - r * v[type]) * stage(p, g, 2.0 * (1.0 - r), tapOf(type)) *
               stage(p, g, 2.0 * (1.0 - 0.666 * r), tapOf(type));
    }
    case Kind::SV6: {
        const double p = std::min(115.0 * u[0] + 20.0, 160.0), g = coefOf(pitchHz(p), fs);
        const double q = std::min(p, 128.0);
        const double s = 1.0 - 0.015 * (std::clamp(q, 90.0, 128.0) - 90.0) / 38.0;
        const double e = s * (1.0 - std::pow(1.0 - 0.96 * u[1], 3));
        const int type = static_cast<int>(std::nearbyint(3.0 * u[2]));
        const double w = type == 1 ? 2.0 - e : (type == 3 ? 1.5 - 0.5 * e : 1.25 - 0.25 * e);
        const double k = type == 1 ? 0.991 : (type == 3 ? 0.988 : 0.97);
        return (1.0 - e * w * k) * std::pow(stage(p, g, 2.0 * (1.0 - e), tapOf(type)), 3);
    }
    case Kind::Multi: {
        const double h = (63.0 * u[2] + 1.0) / 2.0, p = 180.0 * u[0] - 20.0;
        const double pl = p - h, pu = p + h;
        const double gl = coefOf(std::max(pitchHz(std::min(pl, 160.0)), 10.0), fs);
        const double gu = coefOf(std::max(pitchHz(std::min(pu, 160.0)), 10.0), fs);
        const double r = res3(u[1]);
        const int type = static_cast<int>(std::nearbyint(2.0 * u[3]));
        if (type == 2) {
            const double rs = r * (0.99 + 0.01 * std::min(h, 6.0) / 6.0);
            const double d = 2.0 * (1.0 - rs);
            return std::pow(1.0 - 0.5 * std::pow(rs, 5), 2) * stage(pl, gl, d, Tap::HP) * stage(pu, gu, d, Tap::LP);
        }
        const double d = 2.0 * (1.0 - r), gain = 0.7 * (1.0 - 0.7 * std::pow(r, 5));
        if (type == 1)
            return gain * (stage(pl, gl, d, Tap::BP) + stage(pu, gu, d, Tap::BP));
        const double mixBand = 0.5 * (1.0 - std::min(h, 3.0) / 3.0);
        return gain * (stage(pl, gl, d, Tap::LP) + stage(pu, gu, d, Tap::HP) +
                       mixBand * (stage(pl, gl, d, Tap::BP) + stage(pu, gu, d, Tap::BP)));
    }
    }
    return 0.0;
}

} // namespace tessora::test::sv
