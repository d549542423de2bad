/*
 * Keeps the size and write index of a ring within the capacity of its buffer, and wraps fractional
 * positions into it.
 */
#include "dsp/DelayLineVariableLength.h"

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

double DelayLineVariableLength::wrapPosition(double p) const noexcept
{
    const double n = static_cast<double>(size);
    p = std::fmod(p, n);
    if (p < 0.0)
        p += n;
    // Catches a tiny negative p whose sum with n rounds to n itself, and the NaN that fmod gives
    // for size 0 or an infinite p.
    if (!(p >= 0.0 && p < n))
        p = 0.0;
    return p;
}

} // namespace OV::DSP
