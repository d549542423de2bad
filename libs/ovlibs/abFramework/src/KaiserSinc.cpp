/*
 * Computes a sinc pulse shaped by a Kaiser window: prototype multiplies sin(pi t) / (pi t) by a
 * window that besselI0 evaluates, scaled to 1 at the centre and cut to 0 from kHalfWidth outwards.
 */
#include "abFramework/KaiserSinc.h"

#include <cmath>

namespace OV::AB::KaiserSinc {

namespace {
constexpr double kPi = 3.14159265358979323846;
// I0(beta): the window's value at its centre.
constexpr double kWindowCentre = 427.5641467788136;
} // namespace

double besselI0(double x)
{
    const double ax = std::fabs(x);
    // Two polynomial fits meet at 3.75; the upper one runs in 1 / ax and factors out the
    // exponential growth.
    if (ax < 3.75) {
        const double t = (ax / 3.75) * (ax / 3.75);
        return 1.0 +
               t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    }
    const double t = 3.75 / ax;
    const double poly =
        0.39894228 +
        t * (0.01328592 +
             t * (0.00225319 +
                  t * (-0.00157565 +
                       t * (0.00916281 + t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
    return poly * std::exp(ax) / std::sqrt(ax);
}

double prototype(double t)
{
    // Exactly 1 rather than the window's approximation of I0(beta) / kWindowCentre.
    if (t == 0.0)
        return 1.0;
    const double u = t / kHalfWidth;
    // Beyond the edge, 1 - u * u would be negative under the square root.
    if (u <= -1.0 || u >= 1.0)
        return 0.0;
    const double pt = kPi * t;
    return std::sin(pt) / pt * besselI0(kBeta * std::sqrt(1.0 - u * u)) / kWindowCentre;
}

} // namespace OV::AB::KaiserSinc
