#pragma once
// ov::mantlefx::dsp::Rotator: a 2 x 2 rotation of a stereo pair by pi x its argument, used by the
// chorus and flanger cores to place taps in the stereo field. Owned by value by one core; used
// on that core's thread. The owner zero-fills it before the first setRotation.

#include "mantlefx/DoublePair.h"

#include <cmath>
#include <numbers>

namespace ov::mantlefx::dsp {

class Rotator {
public:
    // theta = pi x x; an infinite or NaN x makes every entry NaN.
    void setRotation(double x) noexcept
    {
        const double theta = std::numbers::pi * x;
        const double c = std::cos(theta), s = std::sin(theta);
        m_row0 = DoublePair{c, -s};
        m_row1 = DoublePair{s, c};
        m_columnLeft = DoublePair{c, s};
        m_columnRight = DoublePair{-s, c};
    }
    // (cos x L - sin x R, sin x L + cos x R).
    DoublePair rotate(DoublePair v) const noexcept { return m_columnLeft * v[0] + m_columnRight * v[1]; }
    void clear() noexcept { m_row0 = m_row1 = m_columnLeft = m_columnRight = DoublePair{0.0, 0.0}; }

    DoublePair row0() const noexcept { return m_row0; }
    DoublePair row1() const noexcept { return m_row1; }
    DoublePair columnLeft() const noexcept { return m_columnLeft; }
    DoublePair columnRight() const noexcept { return m_columnRight; }

private:
    DoublePair m_row0 = {0.0, 0.0};
    DoublePair m_row1 = {0.0, 0.0};
    // The same matrix by columns, for the product.
    DoublePair m_columnLeft = {0.0, 0.0};
    DoublePair m_columnRight = {0.0, 0.0};
};

} // namespace ov::mantlefx::dsp
