/*
 * Builds Kaiser-windowed sinc tables and applies interpolation weights to sample tables. The
 * constructor stores one half of the symmetric kernel along with the slopes between entries.
 * interpWS() first has prepareWS() set up the weights for a ratio and fraction, then applyWS()
 * sums them against the samples around an index. The variants for two and four tables reuse one
 * set of weights, and builds without SSE2 go through the scalar sum.
 */
#include "Engine/Machine/Wavetable/WindowedSinc.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ov::moldari::dsp {

namespace {

constexpr double kPi = 3.141592653589793;

// The zeroth-order modified Bessel function of the first kind as its power series, summed up to
// and including the first term below 1e-21.
double besselI0(double x) noexcept
{
    const double half = x / 2.0;
    double term = 1.0;
    double sum = 1.0;
    for (int j = 1; j < 10000; ++j) {
        // Each term is the previous one times (half / j) squared, which avoids factorials: x = 2
        // adds 1, 0.25, 0.0278 and so on to 1, approaching 2.2796.
        const double factor = half / j;
        term *= factor * factor;
        sum += term;
        if (term < 1e-21)
            break;
    }
    return sum;
}


} // namespace

// With 9 taps at resolution 256, halfLength is 4 * 256 = 1024 and m_sinc has 2049 entries. Those
// past halfLength stay zero, so lookups up to four samples beyond the kernel read silence. Members
// initialise in declaration order, so halfLength and m_slope must be declared before the vectors
// sized from them.
WindowedSinc::WindowedSinc(std::uint64_t taps, std::uint64_t resolution_, double cutoff, double beta)
    : resolution(resolution_), halfLength(resolution_ * ((taps - 1) / 2)), sincTable(nullptr),
      slopeTable(nullptr), pairTable(nullptr), m_sinc(halfLength + 4 * resolution_ + 1, 0.0f),
      m_slope(halfLength + 4 * resolution_, 0.0f), m_pairs(2 * m_slope.size(), 0.0f)
{
    // The limit of sin(w * cutoff) / w at w = 0, set apart because the formula would divide by
    // zero.
    m_sinc[0] = static_cast<float>(cutoff);
    const double windowScale = 1.0 / besselI0(beta);
    const double inverseHalf = halfLength != 0 ? 1.0 / static_cast<double>(halfLength) : 0.0;
    for (std::uint64_t i = 1; i <= halfLength; ++i) {
        const double w = (static_cast<double>(i) / static_cast<double>(resolution)) * kPi;
        const float sinc = static_cast<float>(std::sin(w * cutoff) / w);
        const double r = static_cast<double>(i) * inverseHalf;
        // Rounding can push r slightly above 1 at the last entry; the max keeps the square root
        // from giving NaN.
        const float window =
            static_cast<float>(besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) * windowScale);
        m_sinc[i] = sinc * window;
    }
    for (std::uint64_t i = 0; i < halfLength; ++i)
        m_slope[i] = m_sinc[i + 1] - m_sinc[i];
    // Value and slope sit side by side, so one lookup reads both from neighbouring memory.
    for (std::size_t i = 0; i < m_slope.size(); ++i) {
        m_pairs[2 * i] = m_sinc[i];
        m_pairs[2 * i + 1] = m_slope[i];
    }
    // These point into the object's own vectors, which must not be resized afterwards.
    sincTable = m_sinc.data();
    slopeTable = m_slope.data();
    pairTable = m_pairs.data();
}


// Needs m_before readable samples ahead of index and an m_count that is a multiple of 4. The four
// partial sums are added in the same order as the SSE lanes.
float WinSincInterpolator::applyWSScalar(std::uint64_t index, const float* table) noexcept
{
    const float* from = table + static_cast<std::ptrdiff_t>(index) - m_before;
    std::copy(from, from + m_count, sampleBuffer);
    const float* weight = coefficientBuffer + kCentre - m_before;
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int q = 0; q < m_count; q += 4)
        for (int m = 0; m < 4; ++m)
            s[m] = s[m] + weight[q + m] * sampleBuffer[q + m];
    return m_gain * (((s[0] + s[1]) + s[2]) + s[3]);
}

#if defined(__SSE2__)

float WinSincInterpolator::applyWS(std::uint64_t index, const float* table) noexcept
{
    const float* x = table + static_cast<std::ptrdiff_t>(index) - m_before;
    const float* weight = coefficientBuffer + kCentre - m_before;
    __m128 s = _mm_setzero_ps();
    // The weights must be 16-byte aligned for this load; the samples may start anywhere.
    for (int q = 0; q < m_count; q += 4)
        s = _mm_add_ps(s, _mm_mul_ps(_mm_load_ps(weight + q), _mm_loadu_ps(x + q)));
    alignas(16) float lane[4];
    _mm_store_ps(lane, s);
    return m_gain * (((lane[0] + lane[1]) + lane[2]) + lane[3]);
}

void WinSincInterpolator::applyWS2(std::uint64_t index, const float* const (&tables)[2], float (&out)[2]) noexcept
{
    const float* const at[2] = {tables[0] + index, tables[1] + index};
    __m128 v[1];
    applyWSLanes<2>(at, v);
    out[0] = _mm_cvtss_f32(v[0]);
    // Copies lane 1, the second table's sum, down to where it can be read as a scalar.
    out[1] = _mm_cvtss_f32(_mm_shuffle_ps(v[0], v[0], _MM_SHUFFLE(1, 1, 1, 1)));
}

void WinSincInterpolator::applyWS4(std::uint64_t index, const float* const (&tables)[4], float (&out)[4]) noexcept
{
    const float* const at[4] = {tables[0] + index, tables[1] + index, tables[2] + index, tables[3] + index};
    __m128 v[1];
    applyWSLanes<4>(at, v);
    _mm_storeu_ps(out, v[0]);
}

#else

// Without SSE2 each table gets its own scalar pass over the same weights.
float WinSincInterpolator::applyWS(std::uint64_t index, const float* table) noexcept
{
    return applyWSScalar(index, table);
}

void WinSincInterpolator::applyWS2(std::uint64_t index, const float* const (&tables)[2], float (&out)[2]) noexcept
{
    for (int k = 0; k < 2; ++k)
        out[k] = applyWSScalar(index, tables[k]);
}

void WinSincInterpolator::applyWS4(std::uint64_t index, const float* const (&tables)[4], float (&out)[4]) noexcept
{
    for (int k = 0; k < 4; ++k)
        out[k] = applyWSScalar(index, tables[k]);
}

#endif

float WinSincInterpolator::interpWS(const WindowedSinc& kernel, float ratio, std::uint64_t index, float fraction,
                                    const float* table) noexcept
{
    // Must run before applyWS(), which reads the prepared weights. It takes neither index nor
    // table, so one preparation can serve several tables.
    prepareWS(kernel, ratio, fraction);
    return applyWS(index, table);
}

} // namespace ov::moldari::dsp
