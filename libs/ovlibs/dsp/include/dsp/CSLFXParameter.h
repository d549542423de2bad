#pragma once
// OV::DSP::CSL::FXParameter<N>: the parameter record of the console-style cores: a normalised
// value, a natural range (linear or on a log10 scale) and an optional curve that shapes the
// mapping. The cores hold their own records (written and read by the thread that runs the core);
// the bus compressor also keeps a static table whose display conversions write the value field
// from whatever thread formats a value, so storeValue/loadValue use relaxed atomic accesses.

#include "dsp/CSLSpline.h"

#include <array>
#include <atomic>
#include <cmath>

namespace OV::DSP::CSL {

inline constexpr double CSL_PI = 3.141592653589793;

// The single-precision steps 0, 1/(N-1), ..., 1, widened (0.1f ... 0.9f, not the decimal tenths).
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
    FXParameter() noexcept { writeNormValues(); }

    // Natural value of the normalised v over the range (not the curve); not clamped.
    double rangeValue(double v) const noexcept
    {
        if (!m_bLog)
            return v * (m_fMax - m_fMin) + m_fMin;
        const double lo = std::log10(m_fMin);
        return ::exp10(lo + v * (std::log10(m_fMax) - lo));
    }
    // Normalised value of a natural one over the range, clamped to 0..1 (0 for a value of 0 or
    // below, or not a number, on a log10 scale).
    double rangeUnity(double natural) const noexcept
    {
        double u = 0.0;
        if (!m_bLog) {
            u = (natural - m_fMin) / (m_fMax - m_fMin);
        } else if (natural > 0.0) {
            const double lo = std::log10(m_fMin);
            u = (std::log10(natural) - lo) / (std::log10(m_fMax) - lo);
        }
        return u > 0.0 ? (u < 1.0 ? u : 1.0) : 0.0;
    }

    // The natural value of the stored value: through the curve (held to 0..1) when it is in use,
    // else the range.
    double getCurrentActualValue() const noexcept
    {
        const double v = loadValue();
        return m_bUseCurve ? m_Curve.evaluate(v) : rangeValue(v);
    }

    void storeValue(double v) noexcept { std::atomic_ref<double>(m_fValue).store(v, std::memory_order_relaxed); }
    double loadValue() const noexcept
    {
        return std::atomic_ref<double>(const_cast<double&>(m_fValue)).load(std::memory_order_relaxed);
    }

    // Writes the knot positions again; every curve of the library is built over them. Every
    // writer stores the same values.
    static void writeNormValues() noexcept
    {
        static constexpr std::array<double, N> kValues = normValues<N>();
        for (int i = 0; i < N; ++i)
            std::atomic_ref<double>(s_fNormValues[i]).store(kValues[i], std::memory_order_relaxed);
    }

    double m_fValue = 0.5;
    double m_fMin = 0.0;
    double m_fMax = 1.0;
    bool m_bLog = false;
    Spline<N> m_Curve;
    bool m_bUseCurve = false;

    static inline std::array<double, N> s_fNormValues = normValues<N>();
};

} // namespace OV::DSP::CSL
