#include "Engine/Machine/Wavetable/WindowedSinc.h"

#include <algorithm>
#include <bit>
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
        const double factor = half / j;
        term *= factor * factor;
        sum += term;
        if (term < 1e-21)
            break;
    }
    return sum;
}

// The smallest multiple of 4 not below n (n >= -3).
constexpr int ceil4(int n) noexcept
{
    return (n + 3) & ~3;
}

} // namespace

WindowedSinc::WindowedSinc(std::uint64_t taps, std::uint64_t resolution_, double cutoff, double beta)
    : resolution(resolution_), halfLength(resolution_ * ((taps - 1) / 2)), sincTable(nullptr),
      slopeTable(nullptr), pairTable(nullptr), m_sinc(halfLength + 4 * resolution_ + 1, 0.0f),
      m_slope(halfLength + 4 * resolution_, 0.0f), m_pairs(2 * m_slope.size(), 0.0f)
{
    m_sinc[0] = static_cast<float>(cutoff);
    const double windowScale = 1.0 / besselI0(beta);
    const double inverseHalf = halfLength != 0 ? 1.0 / static_cast<double>(halfLength) : 0.0;
    for (std::uint64_t i = 1; i <= halfLength; ++i) {
        const double w = (static_cast<double>(i) / static_cast<double>(resolution)) * kPi;
        const float sinc = static_cast<float>(std::sin(w * cutoff) / w);
        const double r = static_cast<double>(i) * inverseHalf;
        const float window =
            static_cast<float>(besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) * windowScale);
        m_sinc[i] = sinc * window;
    }
    for (std::uint64_t i = 0; i < halfLength; ++i)
        m_slope[i] = m_sinc[i + 1] - m_sinc[i];
    for (std::size_t i = 0; i < m_slope.size(); ++i) {
        m_pairs[2 * i] = m_sinc[i];
        m_pairs[2 * i + 1] = m_slope[i];
    }
    sincTable = m_sinc.data();
    slopeTable = m_slope.data();
    pairTable = m_pairs.data();
}

#if defined(__SSE2__)

namespace {

// Taps (set bits) in a four-lane mask.
constexpr int kMaskTaps[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// [audio] The weights of four taps at the positions x (each in [0, half]): the table value at
// the truncated position plus the remainder times the slope there, the scalar steps lane by lane.
// A lane at half lies past the wing and weighs +0; `taps` receives the mask of the others.
inline __m128 tapWeights(const float* pairs, __m128 x, __m128 half, int& taps) noexcept
{
    const __m128i n = _mm_cvttps_epi32(x);
    // The truncated positions are not negative: two 64-bit moves carry all four.
    const auto n01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(n));
    const auto n23 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(n, n)));
    auto pair = [pairs](std::uint64_t i) { return reinterpret_cast<const double*>(pairs + 2 * i); };
    const __m128 ab = _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(pair(n01 & 0xffffffffu)), pair(n01 >> 32)));
    const __m128 cd = _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(pair(n23 & 0xffffffffu)), pair(n23 >> 32)));
    const __m128 value = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 slope = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 inside = _mm_cmplt_ps(x, half);
    taps = _mm_movemask_ps(inside);
    const __m128 w = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(x, _mm_cvtepi32_ps(n)), slope), value);
    return _mm_and_ps(w, inside);
}

} // namespace

void WinSincInterpolator::BuildWSinc(const WindowedSinc& kernel, float fraction, float spacing, int& left,
                                     int& right) noexcept
{
    // A tap's integer part is below halfLength exactly when its (non-negative) position is below
    // half. Positions only grow, so a wing's taps are the positions before its first one at or
    // past half; positions past it are held at half, which keeps every table read inside the
    // kernel and weighs them 0.
    const float half = static_cast<float>(static_cast<std::int32_t>(kernel.halfLength));
    const __m128 halves = _mm_set1_ps(half);
    const float* pairs = kernel.pairTable;
    float* below = coefficientBuffer + kCentre; // left tap i at below[-i], right tap j at below[1 + j]
    // The weights go out in the aligned groups of four that the reads load: the group at the
    // centre holds left tap 0 and right taps 0 to 2, the groups below it left taps 4g + 4 down to
    // 4g + 1, the groups above right taps 4g + 3 to 4g + 6.
    const float l0 = fraction * spacing;
    const float r0 = (1.0f - fraction) * spacing;
    const float r1 = r0 + spacing;
    const float r2 = r1 + spacing;
    int taps = 0;
    _mm_store_ps(below, tapWeights(pairs, _mm_min_ps(_mm_setr_ps(l0, r0, r1, r2), halves), halves, taps));
    int l = taps & 1;
    int r = kMaskTaps[taps >> 1];
    // Lane 0 holds the left wing's chain of positions, lane 1 the right one's: one addition
    // steps both.
    const __m128 step = _mm_setr_ps(spacing, spacing, 0.0f, 0.0f);
    int k = 0;
    // Four taps of each wing per round (positions p0 to p3 in chain order), their weights worked
    // out four lanes at a time.
    auto round = [&](__m128 p0, __m128 p1, __m128 p2, __m128 p3) {
        const __m128 p01 = _mm_unpacklo_ps(p0, p1); // left, left, right, right
        const __m128 p23 = _mm_unpacklo_ps(p2, p3);
        int tapsL = 0;
        int tapsR = 0;
        _mm_store_ps(below - k - 4,
                     tapWeights(pairs, _mm_shuffle_ps(p23, p01, _MM_SHUFFLE(0, 1, 0, 1)), halves, tapsL));
        _mm_store_ps(below + k + 4, tapWeights(pairs, _mm_movehl_ps(p23, p01), halves, tapsR));
        l += kMaskTaps[tapsL];
        r += kMaskTaps[tapsR];
        k += 4;
    };
    auto more = [&](__m128 x) {
        return (_mm_cvtss_f32(x) < half || _mm_cvtss_f32(_mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1))) < half) &&
               k < kMaxSideTaps - 4;
    };
    const auto spacingBits = std::bit_cast<std::uint32_t>(spacing);
    if ((spacingBits & 0x007fffffu) == 0 && spacing > 0.0f && half < spacing * 0x1p23f) {
        // The unwidened kernel: a spacing s that is a power of two, and so a multiple of every
        // position's unit. From a position x >= s on, (x + s) + s rounds as x + 2s does: x + 2s
        // lies at most one power of two above x, so both are a multiple of x's unit u rounded
        // to u, 2u or 4u, and rounding to 2u then to 4u gives what rounding to 4u at once does
        // (a halfway case of the first rounding lands on a multiple of 4u, so the second meets
        // no new tie). Each wing's chain then runs as two chains of step 2s, which halves the
        // wait for the last tap; the right wing's from r1, its first position at or past s.
        const float twiceSpacing = spacing + spacing;
        const __m128 twice = _mm_set1_ps(twiceSpacing);
        const float l1 = l0 + spacing;
        __m128 xa = _mm_setr_ps(l1, r1 + twiceSpacing, 0.0f, 0.0f);
        __m128 xb = _mm_setr_ps(l1 + spacing, r2 + twiceSpacing, 0.0f, 0.0f);
        auto next = [twice, halves](__m128& x) {
            const __m128 p = _mm_min_ps(x, halves);
            x = _mm_add_ps(x, twice);
            return p;
        };
        do {
            const __m128 p0 = next(xa);
            const __m128 p1 = next(xb);
            const __m128 p2 = next(xa);
            const __m128 p3 = next(xb);
            round(p0, p1, p2, p3);
        } while (more(xa));
    } else {
        __m128 x = _mm_setr_ps(l0 + spacing, r2 + spacing, 0.0f, 0.0f);
        auto next = [&x, step, halves] {
            const __m128 p = _mm_min_ps(x, halves);
            x = _mm_add_ps(x, step);
            return p;
        };
        do {
            const __m128 p0 = next();
            const __m128 p1 = next();
            const __m128 p2 = next();
            const __m128 p3 = next();
            round(p0, p1, p2, p3);
        } while (more(x));
    }
    // The six places past either wing's last tap read 0: those inside the groups written are
    // already, the rest lie in the next two groups.
    const __m128 zero = _mm_setzero_ps();
    _mm_store_ps(below - k - 8, zero);
    _mm_store_ps(below - k - 4, zero);
    _mm_store_ps(below + k + 4, zero);
    _mm_store_ps(below + k + 8, zero);
    left = l - 1;
    right = r + 1;
}

#else

void WinSincInterpolator::BuildWSinc(const WindowedSinc& kernel, float fraction, float spacing, int& left,
                                     int& right) noexcept
{
    // A tap's integer part is below halfLength exactly when its (non-negative) position is.
    const float half = static_cast<float>(static_cast<std::int32_t>(kernel.halfLength));
    const float* sinc = kernel.sincTable;
    const float* slope = kernel.slopeTable;
    auto weight = [sinc, slope](float x) {
        const auto n = static_cast<std::int32_t>(x);
        return (x - static_cast<float>(n)) * slope[n] + sinc[n];
    };
    float xl = fraction * spacing;
    float xr = (1.0f - fraction) * spacing;
    int l = 0;
    int r = 0;
    // Each wing's positions are one chain of additions; running both wings in one loop lets the
    // two chains overlap (the wings differ by at most one tap).
    while (xl < half && xr < half && l < kMaxSideTaps) {
        coefficientBuffer[kCentre - l] = weight(xl);
        coefficientBuffer[kCentre + 1 + r] = weight(xr);
        xl = xl + spacing;
        xr = xr + spacing;
        ++l;
        ++r;
    }
    for (; xl < half && l < kMaxSideTaps; xl = xl + spacing)
        coefficientBuffer[kCentre - l++] = weight(xl);
    for (; xr < half && r < kMaxSideTaps; xr = xr + spacing)
        coefficientBuffer[kCentre + 1 + r++] = weight(xr);
    for (int j = 0; j <= 5; ++j) {
        coefficientBuffer[kCentre - l - j] = 0.0f;
        coefficientBuffer[kCentre + 1 + r + j] = 0.0f;
    }
    left = l - 1;
    right = r + 1;
}

#endif

void WinSincInterpolator::prepareWS(const WindowedSinc& kernel, float ratio, float fraction) noexcept
{
    const float resolution = static_cast<float>(kernel.resolution);
    float spacing = resolution;
    float gain = 1.0f;
    if (ratio > 1.0f) {
        spacing = resolution / ratio;
        gain = 1.0f / ratio;
    }
    // A ratio so large (or infinite) that a wing would need more taps than the buffers hold: the
    // widest kernel they fit, at the gain of the ratio asked for.
    const float narrowest = static_cast<float>(kernel.halfLength) * (1.0f / (kMaxSideTaps - 8));
    if (!(spacing >= narrowest))
        spacing = narrowest;
    // A fraction outside [0, 1] (or NaN) would place taps off the kernel.
    if (!(fraction >= 0.0f))
        fraction = 0.0f;
    else if (fraction > 1.0f)
        fraction = 1.0f;
    int left = 0;
    int right = 0;
    BuildWSinc(kernel, fraction, spacing, left, right);
    m_before = ceil4(left);
    m_count = m_before + ceil4(right);
    m_gain = gain;
}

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
    prepareWS(kernel, ratio, fraction);
    return applyWS(index, table);
}

} // namespace ov::moldari::dsp
