#pragma once
// OV::DSP::CSL::FXParameter<N>: the parameter description of the console-style cores: a
// normalised value, a natural range (linear or on a log10 scale) and an optional spline that
// shapes the mapping. The console equaliser and bus compressor keep static tables of these,
// filled at library start-up; their display conversions write the value field from whatever
// thread formats a value, so it is written and read through relaxed atomic accesses.

#include "dsp/CSLSpline.h"

#include <array>
#include <atomic>
#include <cmath>

namespace OV::DSP::CSL {

inline constexpr double CSL_PI = 3.141592653589793;

// The single-precision steps 0, 1/(N-1), ..., 1, widened.
template <int N>
constexpr std::array<double, N> normValues() noexcept
{
    std::array<double, N> v{};
    for (int i = 0; i < N; ++i)
        v[i] = static_cast<double>(static_cast<float>(i) / static_cast<float>(N - 1));
    return v;
}

template <int N>
struct FXParameter {
    // Natural value of the normalised v over the range (not the spline).
    double rangeValue(double v) const noexcept
    {
        if (!logarithmic)
            return minimum + v * (maximum - minimum);
        const double lo = std::log10(minimum);
        return std::pow(10.0, lo + v * (std::log10(maximum) - lo));
    }
    // Normalised value of a natural one over the range, clamped to 0..1 (0 for a value of 0 or
    // below, or not a number, on a log10 scale).
    double rangeUnity(double natural) const noexcept
    {
        double u = 0.0;
        if (!logarithmic) {
            u = (natural - minimum) / (maximum - minimum);
        } else if (natural > 0.0) {
            const double lo = std::log10(minimum);
            u = (std::log10(natural) - lo) / (std::log10(maximum) - lo);
        }
        return u > 0.0 ? (u < 1.0 ? u : 1.0) : 0.0;
    }

    // The natural value of the stored value: through the shape when it is active, else the
    // range.
    double getCurrentActualValue() const noexcept
    {
        const double v = loadValue();
        return shapeActive ? shape.evaluate(v) : rangeValue(v);
    }

    void storeValue(double v) noexcept { std::atomic_ref<double>(value).store(v, std::memory_order_relaxed); }
    double loadValue() const noexcept
    {
        return std::atomic_ref<double>(const_cast<double&>(value)).load(std::memory_order_relaxed);
    }

    // Writes the knot positions (the single-precision tenths) again; every spline of the
    // library is built over them.
    static void writeNormValues() noexcept { s_fNormValues = normValues<N>(); }

    double value = 0.5;
    double minimum = 0.0;
    double maximum = 1.0;
    bool logarithmic = false;
    Spline<N> shape;
    bool shapeActive = false;

    static inline std::array<double, N> s_fNormValues = normValues<N>();
};

} // namespace OV::DSP::CSL
