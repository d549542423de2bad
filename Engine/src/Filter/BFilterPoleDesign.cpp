/*
 * Retunes a one-pole prototype by a first-order all-pass substitution, as a low-pass or a
 * high-pass. LowPassAlpha or HighPassAlpha turns the wanted frequency into alpha, and
 * TransformOnePole applies it and rescales the gain. Sine and cosine come from short power series
 * meant for small angles.
 */
#include "Engine/Filter/BFilterPoleDesign.h"

#include <cmath>

float BFilterPoleDesign::sinSeries(float x) noexcept
{
    if (std::fabs(x) < 1e-4f)
        return 0.0f;
    const float x2 = x * x;
    return x - x * x2 / 6.0f + x * x2 * x2 / 120.0f - x * x2 * x2 * x2 / 5040.0f;
}

float BFilterPoleDesign::cosSeries(float x) noexcept
{
    if (std::fabs(x) < 1e-4f)
        return 1.0f;
    const float x2 = x * x;
    return 1.0f - x2 / 2.0f + x2 * x2 / 24.0f - x2 * x2 * x2 / 720.0f;
}

double BFilterPoleDesign::LowPassAlpha(float w) noexcept
{
    // The prototype sits at 0.5 on this scale: v = 0.5 gives alpha 0, and a smaller v gives a
    // positive alpha, which lowers the cutoff.
    const float v = static_cast<float>(w * 0.9987809049669);
    return static_cast<double>(sinSeries(0.5f - v)) / static_cast<double>(sinSeries(0.5f + v));
}

double BFilterPoleDesign::HighPassAlpha(float w) noexcept
{
    const float v = static_cast<float>(w * 0.99713317384107);
    return -static_cast<double>(cosSeries(0.5f + v)) / static_cast<double>(cosSeries(v - 0.5f));
}

double BFilterPoleDesign::ResonanceAmount(float q) noexcept
{
    // std::clamp would let a not-a-number through.
    if (std::isnan(q))
        return 0.0;
    // The curve rises fast at first: q = 0.5 already gives 0.75.
    const double r = 1.0 - static_cast<double>(q);
    return std::clamp(1.0 - r * r, 0.0, 1.0);
}

BZCoef1Pole BFilterPoleDesign::TransformOnePole(const BZCoef1Pole& proto, double alpha, bool highPass) noexcept
{
    const double b0 = proto.b0, b1 = proto.b1, c1 = proto.c1;
    const double d = 1.0 / (1.0 + c1 * alpha);
    const double r = (alpha + c1) * d;
    const double t0 = (b0 - alpha * b1) * d;
    const double t1 = (b1 - alpha * b0) * d;
    BZCoef1Pole out;
    if (!highPass) {
        // Rescales for unit gain at 0 Hz, where the response is (t0 + t1) / (1 - r).
        const double e = (1.0 - r) / (t0 + t1);
        out.b0 = static_cast<float>(t0 * e);
        out.b1 = static_cast<float>(t1 * e);
        out.c1 = static_cast<float>(r);
    } else {
        // 1 + r z^-1 in the denominator: unit gain at z = -1 needs (t0 + t1) E = 1 - r.
        const double e = (1.0 - r) / (t0 + t1);
        out.b0 = static_cast<float>(t0 * e);
        // Negating the two z^-1 coefficients mirrors the low-pass about a quarter of the sample
        // rate.
        out.b1 = static_cast<float>(-t1 * e);
        out.c1 = static_cast<float>(-r);
    }
    return out;
}
