// The instrument's share of mixing its insert buses into the main bus.

#include "Engine/BProgram.h"

#include "Engine/BInsertBus.h"

#include "VolumePanRamp.h"

#include <algorithm>

bool BProgram::MixInBusProcessBuffer(int thread, int bus)
{
    BInsertBus* source = GetInsertBus(bus);
    if (source == nullptr || mainBus == nullptr || source->mixBuffers.IsEmpty())
        return false;
    BMultiChannelProcessBuffer& out = source->mixBuffers[0];
    const int frames = out.validFrames;
    if (frames <= 0)
        return false;
    if (thread < 0 || thread >= mainBus->mixBuffers.Count())
        thread = 0;
    if (mainBus->mixBuffers.IsEmpty())
        return false;

    // The bus's volume and pan are applied on the way into the main bus, in one pass.
    audio_path::BlockGains gains;
    int scaled = frames;
    const int gainChannels = source->PrepareVolumeAndPan(gains, scaled);

    BMultiChannelProcessBuffer& dst = mainBus->mixBuffers[thread];
    // Neither buffer is read or written past its own block or channel count.
    const int n = std::min({frames, out.blockSize, dst.blockSize});
    const int channels = std::min({numChannels, out.numChannels, dst.numChannels});
    const bool add = dst.validFrames > 0;
    for (int c = 0; c < channels; ++c) {
        const float* from = out.GetChannel(c);
        float* to = dst.GetChannel(c);
        if (from == nullptr || to == nullptr)
            continue;
        if (c < gainChannels) {
            // Frames past the ones the gains cover went through unscaled.
            const int withGain = std::min(n, scaled);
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
