/*
 * A delay line over a power-of-two ring, read at fractional distances while its position may move
 * at a varying speed. Reads go through prepareRead, which leaves the ring index in
 * previousReadIndex, and give 0 while the line is not usable. Advancing, writing and cubic reading
 * forward to inline versions.
 */
#include "dsp/DelayLineVariableSpeed.h"

#include "DelayLineVariableSpeedInline.h"

#include "dsp/CubicInterpolation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace OV::DSP {

// The reference is bound to storage declared after it; binding touches nothing.
DelayLineVariableSpeed::DelayLineVariableSpeed() noexcept : buffer(ownStorage) { construct(); }

DelayLineVariableSpeed::DelayLineVariableSpeed(AlignedFloatVector& externalBuffer) noexcept : buffer(externalBuffer)
{
    construct();
}

void DelayLineVariableSpeed::construct() noexcept
{
    // The read-side low-pass at a speed ratio of 1: cutoff at the Nyquist frequency.
    antiAliasFilter.damp = 1.4f;
    antiAliasFilter.factor = 0.5f;
    antiAliasFilter.setFrequency(1.0f);
    std::fill(std::begin(incrementHistory), std::end(incrementHistory), 1.0);
    span = DelayLineVariableSpeedDetail::parabolaSpan(spanKey[0], spanKey[1]);
    // This also clears a vector supplied by the caller, so earlier contents are lost.
    std::fill(buffer.begin(), buffer.end(), 0.0f);
}

void DelayLineVariableSpeed::setLength(std::int32_t length) noexcept
{
    const auto capacity = static_cast<std::int64_t>(buffer.size());
    std::int64_t n = std::min<std::int64_t>(length, capacity);
    std::int64_t p = 1;
    // Rounds down to a power of two so that wrapping is a bit mask: 1000 gives 512 and mask 511,
    // and a length of 1 or less gives mask 0. Stored positions are then folded into the new range,
    // 700 becoming 188, while the samples stay where they are.
    while (p * 2 <= n)
        p *= 2;
    mask = static_cast<std::int32_t>(p - 1);
    integerPosition &= mask;
    previousIntegerPosition &= mask;
    previousReadIndex &= mask;
    position = static_cast<double>(integerPosition) + fraction;
}

void DelayLineVariableSpeed::setInterpolation(std::int32_t variant) noexcept
{
    interpolation = variant;
    // Histories restart at their neutral values, so the new variant does not work on values
    // gathered under the previous one.
    std::fill(std::begin(inputHistory), std::end(inputHistory), 0.0f);
    std::fill(std::begin(incrementHistory), std::end(incrementHistory), 1.0);
}

// Returns position, histories and filter state to the start, but keeps the samples in the buffer,
// the length and the interpolation variant.
void DelayLineVariableSpeed::reset() noexcept
{
    position = 0.0;
    integerPosition = 0;
    fraction = 0.0;
    steps = 0;
    previousIntegerPosition = 0;
    previousReadPosition = 0.0;
    previousReadIndex = 0;
    previousDistance = 0.0;
    previousFraction = 0.0;
    increment = 0.0;
    std::fill(std::begin(inputHistory), std::end(inputHistory), 0.0f);
    std::fill(std::begin(incrementHistory), std::end(incrementHistory), 1.0);
    antiAliasFilter.ic1eq = 0.0f;
    antiAliasFilter.ic2eq = 0.0f;
}

float DelayLineVariableSpeed::readNearestNeighbour(double distance) noexcept
{
    if (!usable())
        return 0.0f;
    // Called for its effect on previousReadIndex; the returned fractional position is not needed
    // here.
    prepareRead(distance);
    return buffer[static_cast<std::size_t>(previousReadIndex)];
}

float DelayLineVariableSpeed::readLinInterp(double distance) noexcept
{
    if (!usable())
        return 0.0f;
    const double b = prepareRead(distance);
    const std::int32_t i = previousReadIndex;
    // The cast drops the fraction, so b = 10.25 gives d = 0.25; between samples 2 and 4 the result
    // is 2.5. The mask on i + 1 pairs the last sample with the first.
    const float d = static_cast<float>(b - static_cast<std::int32_t>(b));
    const float* buf = buffer.data();
    return buf[i] + (buf[(i + 1) & mask] - buf[i]) * d;
}

void DelayLineVariableSpeed::advance(double inc) noexcept
{
    advanceInline(inc);
}

void DelayLineVariableSpeed::write(float x) noexcept
{
    writeInline(x);
}

float DelayLineVariableSpeed::readCubicInterp(double distance) noexcept
{
    return readCubicInline(distance);
}

} // namespace OV::DSP
