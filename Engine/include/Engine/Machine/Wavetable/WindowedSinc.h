#pragma once
// Windowed-sinc interpolation for the two highest qualities of the wavetable oscillator.
// WindowedSinc is one oversampled table of a Kaiser-windowed sinc (built once, read-only after,
// shared by every render thread). WinSincInterpolator is the per-oscillator working state: one
// per voice, used only by the thread that renders the voice; it allocates nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ov::moldari::dsp {

class WindowedSinc {
public:
    // [control] A low-pass at cutoff / 2 cycles per input sample, `taps` input samples long,
    // `oversampling` table entries per input sample, under a Kaiser window of shape beta.
    WindowedSinc(std::uint64_t taps, std::uint64_t oversampling, double cutoff, double beta);
    // The value pointers point into the object's own vectors.
    WindowedSinc(const WindowedSinc&) = delete;
    WindowedSinc& operator=(const WindowedSinc&) = delete;

    std::uint64_t taps;
    std::uint64_t oversampling;
    std::uint64_t halfLength;
    float* kernel;
    float* difference;

private:
    std::vector<float> m_kernel;
    std::vector<float> m_difference;
};

class WinSincInterpolator {
public:
    static constexpr int kBufferLength = 8192;
    static constexpr int kCentre = 4096;
    // Taps kept clear of the buffer ends: the zeroed margin of six entries and the rounding of
    // the span to groups of four.
    static constexpr int kMargin = 12;

    // The kernel of one read, laid over the source as [pos - reach, pos - reach + count).
    struct Span {
        int reach = 0;
        int count = 0;
        int start = 0;
        float gain = 1.0f;
    };

    // [audio] Fills the kernel buffer for fractional position frac (0..1) with `step` table
    // entries per input sample. left is the distance of the leftmost tap from the centre, right
    // one past the last right tap. Stops early rather than leave the buffer, which only a step
    // below about 1/4 of an entry per sample would need.
    void BuildWSinc(const WindowedSinc& ws, float frac, float step, int& left, int& right) noexcept;

    // [audio] Builds the kernel for reading at pos + frac while advancing `ratio` source samples
    // per output sample (widened by ratio above 1, to filter what would alias).
    Span Prepare(const WindowedSinc& ws, float ratio, float frac) noexcept;
    // [audio] The kernel of `span` applied at src[pos]: src must be readable over
    // [pos - span.reach, pos - span.reach + span.count).
    float Apply(const Span& span, const float* src, std::uint64_t pos) noexcept;
    // [audio] The same over one period of n samples at `period`, read modulo n: safe for any
    // span, however wide the kernel.
    float ApplyPeriodic(const Span& span, const float* period, std::uint64_t n, std::uint64_t pos) noexcept;

    // [audio] The band-limited value of src at pos + frac; the caller guarantees src is readable
    // over the kernel's span (about pos - 6 .. pos + 7 for 9 taps, pos - 10 .. pos + 11 for 18,
    // widened in proportion above ratio 1).
    float interpWS(const WindowedSinc& ws, float ratio, std::uint64_t pos, float frac, const float* src) noexcept;

private:
    float Sum(const Span& span) const noexcept;

    alignas(64) float m_kernel[kBufferLength];
    alignas(64) float m_samples[kBufferLength];
};

} // namespace ov::moldari::dsp
