// The instrument's share of mixing its insert buses into the main bus.

#include "Engine/Model/BProgram.h"

#include "Engine/Model/BInsertBus.h"

#include "Voice/VolumePanRamp.h"

#include <algorithm>
#include <bit>

namespace {

using audio_path::Gain;

// A factor of a span that starts `first` frames into the block.
inline Gain gainFrom(Gain gain, int first) noexcept
{
    if (gain.ramp != nullptr)
        gain.ramp += first;
    return gain;
}

inline float* at(float* channel, int first) noexcept { return channel != nullptr ? channel + first : nullptr; }

// Mixes `count` frames of the bus's channels, `first` frames into the block, into the main bus's
// copy dst: source(c) gives channel c's frame `first` (null: the channel is skipped). The first
// `gainChannels` channels take the block's gains up to frame `withGain`, every other frame and
// channel goes through unscaled. Inline: the usual block is one span from its first frame, which
// this then reduces to.
template <class Source>
[[gnu::always_inline]] inline void mixSpan(BMultiChannelProcessBuffer& dst, const Source& source, int channels,
                                           int gainChannels, const audio_path::BlockGains& gains, int first,
                                           int count, int withGain, bool replace) noexcept
{
    const int scaled = std::clamp(withGain - first, 0, count);
    const Gain volume = gainFrom(gains.volume, first);
    int c = 0;
    if (channels >= 2 && gainChannels >= 2) {
        // A stereo pair's volume and balance go in one pass over both channels.
        float* to[2] = {at(dst.GetChannel(0), first), at(dst.GetChannel(1), first)};
        const float* src[2] = {source(0), source(1)};
        audio_path::MixChannelPair(to[0], to[1], src[0], src[1], scaled, volume, gainFrom(gains.balance[0], first),
                                   gainFrom(gains.balance[1], first), replace);
        if (scaled < count)
            for (int k = 0; k < 2; ++k)
                if (src[k] != nullptr && to[k] != nullptr)
                    audio_path::MixChannel(to[k] + scaled, src[k] + scaled, count - scaled, 1.0f, replace);
        c = 2;
    }
    for (; c < channels; ++c) {
        const float* src = source(c);
        float* to = at(dst.GetChannel(c), first);
        if (src == nullptr || to == nullptr)
            continue;
        if (c < gainChannels) {
            audio_path::MixChannel(to, src, scaled, volume, gainFrom(gains.Balance(c), first), replace);
            if (scaled < count)
                audio_path::MixChannel(to + scaled, src + scaled, count - scaled, 1.0f, replace);
        } else {
            audio_path::MixChannel(to, src, count, 1.0f, replace);
        }
    }
}

// Whether the delay the bus's chain left covers exactly this block of these channels.
bool delayFits(const BDeferredDelay& left, const BMultiChannelProcessBuffer& out, int frames, int channels) noexcept
{
    if (left.frames != frames || left.channels > channels)
        return false;
    for (int c = 0; c < left.channels; ++c)
        if (left.in[c] != out.GetChannel(c) || left.out[c] != left.in[c])
            return false;
    return true;
}

// The delayed block read where it lies (see BDeferredDelay::ForEachRun); the lines take the
// block's end afterwards. Out of line: most blocks leave nothing.
[[gnu::noinline]] void mixDelayedBlock(BMultiChannelProcessBuffer& dst, BMultiChannelProcessBuffer& out,
                                       BDeferredDelay& left, int channels, int gainChannels,
                                       const audio_path::BlockGains& gains, int withGain, bool replace) noexcept
{
    left.ForEachRun([&](int c, int first) -> const float* { return at(out.GetChannel(c), first); },
                    [&](int first, int count, const auto& source) {
                        mixSpan(dst, source, channels, gainChannels, gains, first, count, withGain, replace);
                    });
    left.Commit();
}

} // namespace

bool BProgram::MixInBusProcessBuffer(int thread, int bus)
{
    // GetInsertBus's check, here in line: the slot phase asks this for every bus of every block.
    BInsertBus* source = bus >= 0 && bus < kNumInsertBuses ? insertBuses[bus] : nullptr;
    if (source == nullptr)
        return false;
    // A delay its chain left is settled on every way out that does not take it.
    BDeferredDelay& left = source->LeftDelay();
    if (mainBus == nullptr || source->mixBuffers.IsEmpty()) {
        left.Settle();
        return false;
    }
    BMultiChannelProcessBuffer& out = source->mixBuffers[0];
    const int frames = out.validFrames;
    // Counted once: the count of an exactly sized array is a virtual call.
    const int mainBuffers = mainBus->mixBuffers.Count();
    if (frames <= 0 || mainBuffers == 0) {
        left.Settle();
        return false;
    }
    if (thread < 0 || thread >= mainBuffers)
        thread = 0;

    // The next active bus of the instrument runs after this mix: its lines are asked for now, so
    // that they arrive while this one mixes.
    if (const unsigned later = activeBuses & ~((2u << bus) - 1u) & ((1u << kNumInsertBuses) - 1u); later != 0)
        if (const BInsertBus* next = insertBuses[std::countr_zero(later)])
            next->PrefetchForBlock();

    // The main bus's copy is read before the gains are worked out: its wait overlaps with them.
    BMultiChannelProcessBuffer& dst = mainBus->mixBuffers[thread];
    const int dstFrames = dst.blockSize;
    const int dstChannels = dst.numChannels;
    const bool replace = dst.validFrames <= 0;

    // The bus's volume and pan are applied on the way into the main bus, in one pass.
    audio_path::BlockGains gains;
    int scaled = frames;
    const int gainChannels = source->PrepareVolumeAndPan(gains, scaled);

    // Neither buffer is read or written past its own block or channel count.
    const int n = std::min({frames, out.blockSize, dstFrames});
    const int channels = std::min({numChannels, out.numChannels, dstChannels});
    // Frames past the ones the gains cover went through unscaled.
    const int withGain = std::max(std::min(n, scaled), 0);
    if (left.IsPending() && delayFits(left, out, n, channels)) {
        mixDelayedBlock(dst, out, left, channels, gainChannels, gains, withGain, replace);
    } else {
        left.Settle();
        mixSpan(dst, [&](int c) -> const float* { return out.GetChannel(c); }, channels, gainChannels, gains, 0, n,
                withGain, replace);
    }
    dst.validFrames = std::max(n, 0);
    out.validFrames = 0;
    return true;
}
