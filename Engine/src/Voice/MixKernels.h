#pragma once
// The audio path's inner loops: copying, adding and scaling one channel by a gain of one or two
// factors, each constant over the block or given per frame. Every mixing stage (buses, send
// returns, slots, partitions, delays) goes through these, so that each loop is written once,
// vectorised, and built for AVX2 besides the SSE2 baseline. Audio-thread code: no allocation,
// no locks.
//
// A stage whose gain is exactly 1 copies or adds the samples as they are, so a unity stage costs
// a plain mix. The factors are applied in order, (x * first) * second, which is what scaling a
// channel in place by one and then the other gave, so a mix with gain matches scaling the source
// first and mixing it after. Source and destination are distinct channels or the same one; they
// never overlap otherwise.

#include <cstddef>
#include <cstring>

namespace audio_path {

// One factor of a channel's gain: per-frame values when ramp is set, else one value.
struct Gain {
    const float* ramp = nullptr;
    float value = 1.0f;

    bool IsUnity() const noexcept { return ramp == nullptr && value == 1.0f; }
};

namespace detail {
// MixChannel on existing channels and frames.
void MixChannelGeneral(float* dst, const float* src, int frames, Gain first, Gain second, bool replace) noexcept;
} // namespace detail
// dst = (src * first) * second (replace) or dst += (src * first) * second.
inline void MixChannel(float* dst, const float* src, int frames, Gain first, Gain second, bool replace) noexcept
{
    if (frames > 0 && dst != nullptr && src != nullptr)
        detail::MixChannelGeneral(dst, src, frames, first, second, replace);
}
inline void MixChannel(float* dst, const float* src, int frames, float gain, bool replace) noexcept
{
    MixChannel(dst, src, frames, Gain{nullptr, gain}, Gain{}, replace);
}
// Two channels sharing the first factor, each with its own second one (a volume and the balance
// of a stereo pair), in one pass: the same samples as MixChannel on each channel. The four
// channels are distinct, except that a channel may be mixed onto itself; a null channel is
// skipped as MixChannel skips it.
namespace detail {
// The pair loops of constant factors: (x * first) * second per channel, or one factor per channel
// (where the other is exactly 1 and drops out, as in MixChannel); and the dispatch of every
// other case.
void ReplacePairConstant(float* dst0, float* dst1, const float* src0, const float* src1, int frames, float first,
                         float second0, float second1) noexcept;
void AddPairConstant(float* dst0, float* dst1, const float* src0, const float* src1, int frames, float first,
                     float second0, float second1) noexcept;
void ReplacePairEach(float* dst0, float* dst1, const float* src0, const float* src1, int frames, float gain0,
                     float gain1) noexcept;
void AddPairEach(float* dst0, float* dst1, const float* src0, const float* src1, int frames, float gain0,
                 float gain1) noexcept;
void MixChannelPairGeneral(float* dst0, float* dst1, const float* src0, const float* src1, int frames, Gain first,
                           Gain second0, Gain second1, bool replace) noexcept;
} // namespace detail
// Inline: most pairs (every steady bus, send and slot mix) have three constant factors and go
// straight to their loop, without the general dispatch's call. A unity volume or a centred
// balance leaves one factor per channel, one multiply less per sample.
#if defined(__GNUC__)
#define TESSORA_MIX_INLINE [[gnu::always_inline]] inline
#else
#define TESSORA_MIX_INLINE inline
#endif
TESSORA_MIX_INLINE void MixChannelPair(float* dst0, float* dst1, const float* src0, const float* src1, int frames,
                                       Gain first, Gain second0, Gain second1, bool replace) noexcept
{
    if (first.ramp == nullptr && second0.ramp == nullptr && second1.ramp == nullptr && frames > 0 &&
        dst0 != nullptr && dst1 != nullptr && src0 != nullptr && src1 != nullptr) {
        const float a = first.value;
        const float b0 = second0.value;
        const float b1 = second1.value;
        const bool centred = b0 == 1.0f && b1 == 1.0f;
        if (!replace) {
            if (a == 1.0f)
                detail::AddPairEach(dst0, dst1, src0, src1, frames, b0, b1);
            else if (centred)
                detail::AddPairEach(dst0, dst1, src0, src1, frames, a, a);
            else
                detail::AddPairConstant(dst0, dst1, src0, src1, frames, a, b0, b1);
            return;
        }
        if (a != 1.0f) {
            if (centred)
                detail::ReplacePairEach(dst0, dst1, src0, src1, frames, a, a);
            else
                detail::ReplacePairConstant(dst0, dst1, src0, src1, frames, a, b0, b1);
            return;
        }
        if (b0 != 1.0f && b1 != 1.0f) {
            detail::ReplacePairEach(dst0, dst1, src0, src1, frames, b0, b1);
            return;
        }
        // A unity copy is a plain copy (which keeps a denormal that a product would flush), as
        // MixChannel makes it; one unity channel beside a scaled one goes channel by channel.
        if (centred) {
            const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(float);
            if (dst0 != src0)
                std::memcpy(dst0, src0, bytes);
            if (dst1 != src1)
                std::memcpy(dst1, src1, bytes);
            return;
        }
    }
    detail::MixChannelPairGeneral(dst0, dst1, src0, src1, frames, first, second0, second1, replace);
}
// x = (x * first) * second; nothing for unity factors.
void ScaleChannel(float* x, int frames, Gain first, Gain second) noexcept;
inline void ScaleChannel(float* x, int frames, float gain) noexcept
{
    ScaleChannel(x, frames, Gain{nullptr, gain}, Gain{});
}
namespace detail {
void SwapReplace(float* line, float* io, int frames, float gain) noexcept;
void SwapAdd(float* line, float* io, int frames, float gain) noexcept;
void TakeReplace(float* dst, float* line, int frames) noexcept;
void TakeAdd(float* dst, float* line, int frames) noexcept;
} // namespace detail
// Exchanges `frames` samples between a delay line and a channel: the channel gets the line's
// samples times `gain` (replace) or adds them to its own, the line gets the channel's samples as
// they were. line and io never overlap. Inline: every delayed channel of every block calls it.
inline void SwapChannel(float* line, float* io, int frames, float gain, bool replace) noexcept
{
    if (frames <= 0 || line == nullptr || io == nullptr)
        return;
    if (replace)
        detail::SwapReplace(line, io, frames, gain);
    else
        detail::SwapAdd(line, io, frames, gain);
}
namespace detail {
void PassCopy(float* dst, float* line, const float* src, int frames) noexcept;
void PassReplace(float* dst, float* line, const float* src, int frames, float gain) noexcept;
void PassAdd(float* dst, float* line, const float* src, int frames, float gain) noexcept;
void PassAddPlain(float* dst, float* line, const float* src, int frames) noexcept;
} // namespace detail
// Passes `frames` samples through a delay line in one pass: dst gets the line's samples times
// `gain` (replace) or adds them, the line takes src's. The same samples as MixChannel from the
// line and then a copy of src into it: at unity gain the line's samples are copied or added as
// they are (without a product, which a denormal would not survive), as MixChannel does. dst,
// line and src are distinct and never overlap.
inline void PassChannel(float* dst, float* line, const float* src, int frames, float gain, bool replace) noexcept
{
    if (frames <= 0 || dst == nullptr || line == nullptr || src == nullptr)
        return;
    if (!replace) {
        if (gain == 1.0f)
            detail::PassAddPlain(dst, line, src, frames);
        else
            detail::PassAdd(dst, line, src, frames, gain);
    } else if (gain == 1.0f)
        detail::PassCopy(dst, line, src, frames);
    else
        detail::PassReplace(dst, line, src, frames, gain);
}
// Moves `frames` samples out of a delay line into a channel (replace, or adds them) and clears
// them in the line, in one pass. line and dst never overlap.
inline void TakeChannel(float* dst, float* line, int frames, bool replace) noexcept
{
    if (frames <= 0 || dst == nullptr || line == nullptr)
        return;
    if (replace)
        detail::TakeReplace(dst, line, frames);
    else
        detail::TakeAdd(dst, line, frames);
}

// The peaks (largest |x|, each at least 0, never NaN) a pair mix notes of the channels it wrote
// and of the source channels it read.
struct PairPeaks {
    float written[2] = {0.0f, 0.0f};
    float source[2] = {0.0f, 0.0f};
};
// MixChannelPair(..., replace = true) for constant factors, which also raises peaks.written to
// the largest |y| written to dst0 and dst1 and peaks.source to the largest |x| read from src0 and
// src1; a NaN sample never wins, as in the meters' own scans. False, with nothing written, where
// the factors are not constant, the volume is 1 beside a balance, a channel is missing or
// frames <= 0: then MixChannelPair does the mix.
bool ReplacePairWithPeaks(float* dst0, float* dst1, const float* src0, const float* src1, int frames, Gain first,
                          Gain second0, Gain second1, PairPeaks& peaks) noexcept;
// ReplacePairWithPeaks that also writes what it writes to dst0 and dst1 into out0 and out1
// (replaceOut) or adds it to them, in the same pass: the samples of a plain copy or add of dst0
// and dst1 into them afterwards. False, with nothing written, where ReplacePairWithPeaks is, or
// an out channel is missing. The six channels are distinct.
bool ReplacePairWithPeaksInto(float* dst0, float* dst1, float* out0, float* out1, bool replaceOut, const float* src0,
                              const float* src1, int frames, Gain first, Gain second0, Gain second1,
                              PairPeaks& peaks) noexcept;

} // namespace audio_path
