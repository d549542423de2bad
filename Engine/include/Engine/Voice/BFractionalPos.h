#pragma once
// BFractionalPos: a voice's playback position, whole frames plus a fraction in [0, 1). Written
// by the render thread that renders the voice; the fields are stored with release so that a
// reader on another thread (the look-ahead bookkeeping, the UI's play cursor) never sees a
// fraction from one step with the frame of another torn by the compiler.

#include <atomic>
#include <cmath>
#include <cstdint>

struct BFractionalPos {
    std::int32_t frame = 0;
    float fraction = 0.0f;

    double AsDouble() const noexcept { return static_cast<double>(frame) + static_cast<double>(fraction); }

    // fraction += step, whole frames carried into frame.
    void Advance(float step) noexcept
    {
        float f = fraction + step;
        const float whole = std::trunc(f);
        f -= whole;
        Store(frame + static_cast<std::int32_t>(whole), f);
    }

    // Splits a position given in double precision (the position-only paths count that way).
    void SetFromDouble(double position) noexcept
    {
        const double whole = std::floor(position);
        float f = static_cast<float>(position - whole);
        std::int32_t n = static_cast<std::int32_t>(whole);
        if (f >= 1.0f) { // rounding of the float cast
            f = 0.0f;
            ++n;
        }
        Store(n, f);
    }

    void Store(std::int32_t newFrame, float newFraction) noexcept
    {
        std::atomic_ref<std::int32_t>(frame).store(newFrame, std::memory_order_release);
        std::atomic_ref<float>(fraction).store(newFraction, std::memory_order_release);
    }
};
