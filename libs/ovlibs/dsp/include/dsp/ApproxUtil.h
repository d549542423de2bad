#pragma once
// OV::DSP::APPROXUTIL: polynomial sine and cosine for per-sample coefficient design, where a
// library call per lane would cost more than the filter itself. Both are Horner polynomials in
// x^2 fitted for |x| <= pi; past that they diverge quickly, so callers keep their angles in range.
// Stateless, any thread.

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

} // namespace OV::DSP::APPROXUTIL
