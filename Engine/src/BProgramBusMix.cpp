// The instrument's share of mixing its insert buses into the main bus.

#include "Engine/BProgram.h"

#include "Engine/BInsertBus.h"

#include "VolumePanRamp.h"

#include <algorithm>
#include <bit>

bool BProgram::MixInBusProcessBuffer(int thread, int bus)
{
    // GetInsertBus's check, here in line: the slot phase asks this for every bus of every block.
    BInsertBus* source = bus >= 0 && bus < kNumInsertBuses ? insertBuses[bus] : nullptr;
    if (source == nullptr || mainBus == nullptr || source->mixBuffers.IsEmpty())
        return false;
    BMultiChannelProcessBuffer& out = source->mixBuffers[0];
    const int frames = out.validFrames;
    if (frames <= 0)
        return false;
    // Counted once: the count of an exactly sized array is a virtual call.
    const int mainBuffers = mainBus->mixBuffers.Count();
    if (mainBuffers == 0)
        return false;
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
    const bool add = dst.validFrames > 0;

    // The bus's volume and pan are applied on the way into the main bus, in one pass.
    audio_path::BlockGains gains;
    int scaled = frames;
    const int gainChannels = source->PrepareVolumeAndPan(gains, scaled);

    // Neither buffer is read or written past its own block or channel count.
    const int n = std::min({frames, out.blockSize, dstFrames});
    const int channels = std::min({numChannels, out.numChannels, dstChannels});
    // Frames past the ones the gains cover went through unscaled.
    const int withGain = std::max(std::min(n, scaled), 0);
    int c = 0;
    if (channels >= 2 && gainChannels >= 2) {
        // A stereo pair's volume and balance go in one pass over both channels.
        float* to[2] = {dst.GetChannel(0), dst.GetChannel(1)};
        const float* from[2] = {out.GetChannel(0), out.GetChannel(1)};
        audio_path::MixChannelPair(to[0], to[1], from[0], from[1], withGain, gains.volume, gains.balance[0],
                                   gains.balance[1], !add);
        if (withGain < n)
            for (int k = 0; k < 2; ++k)
                if (from[k] != nullptr && to[k] != nullptr)
                    audio_path::MixChannel(to[k] + withGain, from[k] + withGain, n - withGain, 1.0f, !add);
        c = 2;
    }
    for (; c < channels; ++c) {
        const float* from = out.GetChannel(c);
        float* to = dst.GetChannel(c);
        if (from == nullptr || to == nullptr)
            continue;
        if (c < gainChannels) {
            audio_path::MixChannel(to, from, withGain, gains.volume, gains.Balance(c), !add);
            if (withGain < n)
                audio_path::MixChannel(to + withGain, from + withGain, n - withGain, 1.0f, !add);
        } else {
            audio_path::MixChannel(to, from, n, 1.0f, !add);
        }
    }
    dst.validFrames = std::max(n, 0);
    out.validFrames = 0;
    return true;
}
