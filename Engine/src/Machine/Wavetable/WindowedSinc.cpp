#include "Engine/Machine/Wavetable/WindowedSinc.h"

#include <algorithm>
#include <cmath>

namespace ov::moldari::dsp {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Zeroth-order modified Bessel function of the first kind, summed until a term is below 1e-21.
double besselI0(double x) noexcept
{
    double sum = 0.0;
    double power = 1.0; // (x/2)^j / j!
    for (int j = 0; j < 1000; ++j) {
        if (j > 0)
            power *= (x / 2.0) / j;
        const double term = power * power;
        if (term < 1e-21)
            break;
        sum += term;
    }
    return sum;
}

} // namespace

WindowedSinc::WindowedSinc(std::uint64_t taps_, std::uint64_t oversampling_, double cutoff, double beta)
    : taps(taps_), oversampling(oversampling_), halfLength(oversampling_ * ((taps_ - 1) / 2)), kernel(nullptr),
      difference(nullptr), m_kernel(halfLength + 4 * oversampling + 1, 0.0f),
      m_difference(halfLength + 4 * oversampling, 0.0f)
{
    kernel = m_kernel.data();
    difference = m_difference.data();
    if (halfLength == 0) {
        kernel[0] = static_cast<float>(cutoff);
        return;
    }
    kernel[0] = static_cast<float>(cutoff);
    for (std::uint64_t i = 1; i <= halfLength; ++i) {
        const double x = static_cast<double>(i) / static_cast<double>(oversampling);
        kernel[i] = static_cast<float>(std::sin(kPi * cutoff * x) / (kPi * x));
    }
    const double i0Beta = besselI0(beta);
    for (std::uint64_t i = 1; i <= halfLength; ++i) {
        const double r = static_cast<double>(i) / static_cast<double>(halfLength);
        const double w = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        kernel[i] = static_cast<float>(w) * kernel[i];
    }
    for (std::uint64_t i = 0; i < halfLength; ++i)
        difference[i] = kernel[i + 1] - kernel[i];
}

void WinSincInterpolator::BuildWSinc(const WindowedSinc& ws, float frac, float step, int& left, int& right) noexcept
{
    left = 0;
    right = 0;
    // One side holds at most this many taps inside the buffer.
    constexpr int kSideLimit = kCentre - kMargin;
    const auto half = static_cast<std::int64_t>(ws.halfLength);
    auto value = [&ws](float x) {
        const auto i = static_cast<std::int64_t>(x);
        return ws.kernel[i] + (x - static_cast<float>(i)) * ws.difference[i];
    };
    for (float x = frac * step; static_cast<std::int64_t>(x) < half && left < kSideLimit; x += step)
        m_kernel[kCentre - left++] = value(x);
    for (float x = (1.0f - frac) * step; static_cast<std::int64_t>(x) < half && right < kSideLimit; x += step)
        m_kernel[kCentre + 1 + right++] = value(x);
    for (int k = 0; k <= 5; ++k) {
        m_kernel[kCentre - left - k] = 0.0f;
        m_kernel[kCentre + 1 + right + k] = 0.0f;
    }
    left -= 1;
    right += 1;
}

WinSincInterpolator::Span WinSincInterpolator::Prepare(const WindowedSinc& ws, float ratio, float frac) noexcept
{
    const float oversampling = static_cast<float>(ws.oversampling);
    Span span;
    float step = oversampling;
    if (ratio > 1.0f) {
        step = oversampling / ratio;
        span.gain = 1.0f / ratio;
    }
    // A step that makes no progress (ratio not finite, or absurdly large) would never end the
    // kernel's loops: read unwidened instead.
    if (!(step >= 1e-3f)) {
        step = oversampling;
        span.gain = 1.0f;
    }
    if (!(frac >= 0.0f && frac < 1.0f))
        frac = 0.0f;
    int left = 0;
    int right = 0;
    BuildWSinc(ws, frac, step, left, right);
    const int first = kCentre - left;
    span.start = first & ~3;
    span.count = (kCentre + right - span.start + 3) & ~3;
    span.reach = kCentre - span.start;
    return span;
}

float WinSincInterpolator::Sum(const Span& span) const noexcept
{
    float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float* k = m_kernel + span.start;
    for (int m = 0; m < span.count; m += 4)
        for (int l = 0; l < 4; ++l)
            lane[l] += m_samples[m + l] * k[m + l];
    return span.gain * ((lane[0] + lane[1]) + (lane[2] + lane[3]));
}

float WinSincInterpolator::Apply(const Span& span, const float* src, std::uint64_t pos) noexcept
{
    const float* from = src + static_cast<std::ptrdiff_t>(pos) - span.reach;
    std::copy(from, from + span.count, m_samples);
    return Sum(span);
}

float WinSincInterpolator::ApplyPeriodic(const Span& span, const float* period, std::uint64_t n,
                                         std::uint64_t pos) noexcept
{
    if (n == 0)
        return 0.0f;
    // Start index modulo n without going negative.
    const std::uint64_t reach = static_cast<std::uint64_t>(span.reach) % n;
    std::uint64_t index = (pos % n + n - reach) % n;
    for (int m = 0; m < span.count; ++m) {
        m_samples[m] = period[index];
        if (++index == n)
            index = 0;
    }
    return Sum(span);
}

float WinSincInterpolator::interpWS(const WindowedSinc& ws, float ratio, std::uint64_t pos, float frac,
                                    const float* src) noexcept
{
    return Apply(Prepare(ws, ratio, frac), src, pos);
}

} // namespace ov::moldari::dsp
