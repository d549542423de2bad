#include "Engine/Filter/BFilterVowel.h"

#include <algorithm>
#include <cmath>

namespace {

using Design = BFilterPoleDesign;

// The substitution's series in double precision; a design calls no library transcendental.
double sinSeries(double x) noexcept
{
    if (std::fabs(x) < 1e-4)
        return 0.0;
    const double x2 = x * x;
    return x * (1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0)));
}

double cosSeries(double x) noexcept
{
    if (std::fabs(x) < 1e-4)
        return 1.0;
    const double x2 = x * x;
    return 1.0 - x2 / 2.0 * (1.0 - x2 / 12.0 * (1.0 - x2 / 30.0));
}

BZCoef2Pole<double> widen(const BZCoef2Pole<float>& p) noexcept
{
    BZCoef2Pole<double> d;
    d.b0 = p.b0, d.b1 = p.b1, d.b2 = p.b2, d.c1 = p.c1, d.c2 = p.c2;
    return d;
}

BZCoef2Pole<float> narrow(const BZCoef2Pole<double>& d) noexcept
{
    BZCoef2Pole<float> p;
    p.b0 = static_cast<float>(d.b0), p.b1 = static_cast<float>(d.b1), p.b2 = static_cast<float>(d.b2);
    p.c1 = static_cast<float>(d.c1), p.c2 = static_cast<float>(d.c2);
    return p;
}

float clampUnity(float v) noexcept { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

} // namespace

// Vowel A: first formant about 499 Hz down to 250 Hz, second about 1003 Hz up to 2499 Hz (44.1 kHz).
const BVowelShape BFilterVowelA::kShape{0.18, 0.85, 0.5, 0.2, -0.01133, 0.03562, 0.068, 0.07124};
// Vowel B: first formant about 258 Hz up to 480 Hz, second about 734 Hz up to 2560 Hz.
const BVowelShape BFilterVowelB::kShape{0.22, 0.85, 0.4, 0.2, 0.0101, 0.01837, 0.083, 0.052};

BVowelDesign DesignVowel(float cutoff, float q, float rateFactor, const BZCoef2Pole<float> (&prototypes)[2],
                         const BVowelShape& shape) noexcept
{
    const double r = 1.0 - static_cast<double>(std::isnan(q) ? 0.0f : q);
    const double g = std::clamp(1.0 - r * r, 0.0, 1.0);
    const double h = std::max(std::min((clampUnity(cutoff) + 0.002) * static_cast<double>(rateFactor), 1.0), 0.0) *
                     (BFilterBase::kPi / 2.0);
    const double D = shape.dSlope * g + shape.dBase;
    const double S = shape.sSlope * g + shape.sBase;

    const double l = (shape.lSlope * h + shape.lBase) * 0.9987809049669;
    const double alpha = sinSeries(0.5 - l) / sinSeries(0.5 + l);
    const double t = shape.tSlope * h + shape.tBase;
    const double tp = 0.99713317384107 * t;
    const double beta = -cosSeries(0.5 + tp) / cosSeries(tp - 0.5);

    // Each section normalised on its own: the low-pass to G at 0 Hz, the high-pass to G at the
    // Nyquist frequency.
    const double G = 0.32 + 0.68 * (1.0 - S);
    BVowelDesign out;
    out.sections[0] = narrow(Design::NormalisedSection(widen(prototypes[0]), Design::kFourPoleResonance[0], D, alpha,
                                                       G, false));
    out.sections[1] = narrow(Design::NormalisedSection(widen(prototypes[1]), Design::kFourPoleResonance[1], S, beta,
                                                       G, true));
    out.angle = static_cast<float>(t);
    return out;
}

void VowelMagnitudeResponse(const BZCoef2Pole<float> (&sections)[2], double* out, int count)
{
    if (out == nullptr || count <= 0)
        return;
    // U1 / V1 + U2 / V2 = (U1 V2 + U2 V1) / (V1 V2), with V = 1 - c1 z^-1 - c2 z^-2.
    const BZCoef2Pole<float>& a = sections[0];
    const BZCoef2Pole<float>& b = sections[1];
    const double u1[3] = {a.b0, a.b1, a.b2}, v1[3] = {1.0, -double(a.c1), -double(a.c2)};
    const double u2[3] = {b.b0, b.b1, b.b2}, v2[3] = {1.0, -double(b.c1), -double(b.c2)};
    double num[5] = {}, v[5] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            num[i + j] += u1[i] * v2[j] + u2[i] * v1[j];
            v[i + j] += v1[i] * v2[j];
        }
    // The response evaluator takes the denominator negated (1 - den[1] z^-1 - ...).
    double den[5];
    for (int k = 0; k < 5; ++k)
        den[k] = -v[k];
    BFilterBase::GetMagnitudeResponse(num, den, 4, out, count, 1.0f, true, true);
}

void BFilterVowel::ProcessInt(BProcessData& data, int first, int count, bool write)
{
    ProcessIntParallel(data, first, count, write);
}

void BFilterVowel::SetFilterInt(float cutoff, float q)
{
    const BVowelDesign d = DesignVowel(cutoff, q, rateFactor, prototypes, Shape());
    coefs[0] = d.sections[0];
    coefs[1] = d.sections[1];
    cutoffAngle = d.angle;
    direct = false;
}

void BFilterVowel::GetMagnitudeResponse(double* out, int count) { VowelMagnitudeResponse(coefs, out, count); }

float BFilterVowel::GetCuttofDisplay2UnityInt(float value) const { return value / 100.0f; }
