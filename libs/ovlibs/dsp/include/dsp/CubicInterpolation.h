#pragma once
// The 4-point, third-order Hermite (Catmull-Rom) interpolation the delay lines read with.
// Stateless, any thread.

namespace OV::DSP {

// The value between y0 and y1 at fraction d (0 <= d < 1), from the samples ym1, y0, y1, y2.
// T is float, or a vector of floats (vector_size, such as __m128) that reads several lines in
// its lanes with each lane's operations the float form's.
template <class T>
inline T cubicInterp(T ym1, T y0, T y1, T y2, T d) noexcept
{
    const T c1 = 0.5f * y1 - 0.5f * ym1;
    const T c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const T c3 = 1.5f * y0 - 0.5f * ym1 - 1.5f * y1 + 0.5f * y2;
    return ((c3 * d + c2) * d + c1) * d + y0;
}

} // namespace OV::DSP
