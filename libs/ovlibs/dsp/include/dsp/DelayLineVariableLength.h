#pragma once
// OV::DSP::DelayLineVariableLength: the digital delay line. The write index advances one position
// per sample; reads take a fractional offset behind it with cubic interpolation and explicit
// wrapping, so the length need not be a power of two. A delay-time change is its owner's
// crossfade between two read offsets.
//
// Ownership: the line reads and writes a buffer it does not own (the owner's, often shared with a
// DelayLineVariableSpeed of which only one is in use at a time); without one it refers to its own,
// empty storage. The owner sizes the buffer and the line on the control side ([control]); write,
// advance and reads run on the owner's audio thread ([audio]) and allocate nothing.

#include "dsp/AlignedVector.h"
#include "dsp/CubicInterpolation.h"

#include <cstdint>

namespace OV::DSP {

class DelayLineVariableLength {
public:
    using ReadRoutine = float (DelayLineVariableLength::*)(double) const;

    // On the line's own, empty storage.
    DelayLineVariableLength() noexcept;
    // On an external buffer that outlives the line.
    explicit DelayLineVariableLength(AlignedFloatVector& externalBuffer) noexcept;
    // A copy would share the buffer or point at the other line's storage.
    DelayLineVariableLength(const DelayLineVariableLength&) = delete;
    DelayLineVariableLength& operator=(const DelayLineVariableLength&) = delete;

    // [control] Positions in use, at most the buffer's length; the write index stays inside.
    void setSize(std::int32_t n) noexcept;
    // [audio] Stores x at the write index (an index equal to the size counts as 0).
    void write(float x) noexcept
    {
        if (writeIndex >= size)
            writeIndex = 0;
        if (size > 0)
            buffer[static_cast<std::size_t>(writeIndex)] = x;
    }
    // [audio] One position on, wrapping at the size.
    void advance() noexcept
    {
        if (++writeIndex >= size)
            writeIndex = 0;
    }
    // [audio] The sample at write index + offset (the owner passes minus the delay in samples plus
    // any modulation); a position exactly on a sample returns it unchanged. 0 for an empty line.
    // Inline: the delay units read two to four positions per frame, and the call through the
    // routine pointer and the range check cost as much as the interpolation. Forced, as in a
    // caller as large as the delay's frame loop the compiler would call it.
    [[gnu::always_inline]] float readCubicInterp(double offset) const noexcept
    {
        if (size <= 0)
            return 0.0f;
        const double n = static_cast<double>(size);
        double p = static_cast<double>(writeIndex) + offset;
        if (p >= n)
            p -= n;
        if (p < 0.0)
            p += n;
        if (!(p >= 0.0 && p < n)) [[unlikely]]
            p = wrapPosition(p);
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
    // [audio] Through the read routine the owner chose; 0 while none is set. The cubic routine,
    // the only one the units choose, is called directly so that it inlines.
    [[gnu::always_inline]] float read(double offset) const noexcept
    {
        if (readRoutine == &DelayLineVariableLength::readCubicInterp)
            return readCubicInterp(offset);
        return readRoutine ? (this->*readRoutine)(offset) : 0.0f;
    }
    // Write index back to 0; the buffer is the owner's to clear.
    void reset() noexcept { writeIndex = 0; }

    AlignedFloatVector& buffer;
    AlignedFloatVector ownStorage;
    std::int32_t writeIndex = 0;
    std::int32_t size = 0;
    std::int32_t interpolation = 1; // the owner sets 2 (cubic)
    ReadRoutine readRoutine = nullptr;

private:
    // A position still outside [0, size) after one wrap (an offset beyond one length, a sum that
    // rounds up to the size, or NaN), brought inside the buffer.
    double wrapPosition(double p) const noexcept;
};

} // namespace OV::DSP
