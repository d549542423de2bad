#pragma once
// OV::DSP::APPROXUTIL: polynomial sine and cosine for per-sample coefficient design, where a
// library call per lane would cost more than the filter itself. Both are Horner polynomials in
// x^2 fitted for |x| <= pi; past that they diverge quickly, so callers keep their angles in range.
// Stateless, any thread.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace OV::DSP::APPROXUTIL {

// sin(x) ~ x * P(x^2), highest power first.
inline constexpr float c_coeff1[6] = {-2.39e-08f, 2.7526e-06f, -0.000198409f, 0.00833333f, -0.166667f, 1.0f};
// cos(x) ~ Q(x^2), highest power first.
inline constexpr float c_coeff2[6] = {-2.605e-07f, 2.47609e-05f, -0.00138884f, 0.0416666f, -0.499923f, 1.0f};

inline float sin_rx5(float x) noexcept
{
    const float d = x * x;
    float p = c_coeff1[0];
    for (int k = 1; k < 6; ++k)
        p = p * d + c_coeff1[k];
    return x * p;
}

inline float cos_rx5(float x) noexcept
{
    const float d = x * x;
    float p = c_coeff2[0];
    for (int k = 1; k < 6; ++k)
        p = p * d + c_coeff2[k];
    return p;
}

// Four lanes at once (out may alias x); written lane-wise so that the compiler keeps it in one
// vector register.
inline void sin_rx5(const float* x, float* out) noexcept
{
    for (int i = 0; i < 4; ++i)
        out[i] = sin_rx5(x[i]);
}

inline void cos_rx5(const float* x, float* out) noexcept
{
    for (int i = 0; i < 4; ++i)
        out[i] = cos_rx5(x[i]);
}

// e^x to about 0.02 % for the decay gains of per-sample filter designs: 2^n by the exponent field
// (n the integer nearest to x·log2(e), held inside the normal range) times a cubic in the rest.
// Adding and removing 1.5·2^23 rounds to the nearest integer (ties to even) without a library
// call; without fast-math the compiler keeps both operations.
inline float powe_0p02prec(float x) noexcept
{
    const float y = std::fmin(std::fmax(1.44269f * x, -126.0f), 127.0f); // not-a-number gives -126
    const float n = (y + 12582912.0f) - 12582912.0f;
    const float f = y - n;
    const std::uint32_t bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(n) + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return scale * (1.0f + f * (0.693f + f * (0.242f + f * 0.056f)));
}

inline void powe_0p02prec(const float* x, float* out) noexcept
{
    for (int i = 0; i < 4; ++i)
        out[i] = powe_0p02prec(x[i]);
}

} // namespace OV::DSP::APPROXUTIL
