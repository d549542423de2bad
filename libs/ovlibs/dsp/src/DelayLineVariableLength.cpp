#include "dsp/DelayLineVariableLength.h"

#include "dsp/CubicInterpolation.h"

#include <cmath>

namespace OV::DSP {

// The reference is bound to storage declared after it; binding touches nothing.
DelayLineVariableLength::DelayLineVariableLength() noexcept : buffer(ownStorage) {}

DelayLineVariableLength::DelayLineVariableLength(AlignedFloatVector& externalBuffer) noexcept : buffer(externalBuffer)
{
}

void DelayLineVariableLength::setSize(std::int32_t n) noexcept
{
    const auto capacity = static_cast<std::int64_t>(buffer.size());
    size = n < 0 ? 0 : static_cast<std::int32_t>(n > capacity ? capacity : n);
    if (writeIndex >= size || writeIndex < 0)
        writeIndex = 0;
}

float DelayLineVariableLength::readCubicInterp(double offset) const noexcept
{
    if (size <= 0)
        return 0.0f;
    const double n = static_cast<double>(size);
    double p = static_cast<double>(writeIndex) + offset;
    if (p >= n)
        p -= n;
    if (p < 0.0)
        p += n;
    // Offsets beyond one length, a sum that rounds up to the size, or NaN: stay inside the buffer.
    if (!(p >= 0.0 && p < n)) {
        p = std::fmod(p, n);
        if (p < 0.0)
            p += n;
        if (!(p >= 0.0 && p < n))
            p = 0.0;
    }
    const auto i = static_cast<std::int32_t>(p);
    const float d = static_cast<float>(p - static_cast<double>(i));
    const float* b = buffer.data();
    if (d == 0.0f)
        return b[i];
    // Explicit wrap: size - 1 before 0, 0 and 1 after size - 2 and size - 1.
    const std::int32_t im1 = i == 0 ? size - 1 : i - 1;
    const std::int32_t i1 = i + 1 == size ? 0 : i + 1;
    const std::int32_t i2 = i1 + 1 == size ? 0 : i1 + 1;
    return cubicInterp(b[im1], b[i], b[i1], b[i2], d);
}

} // namespace OV::DSP
