// The instrument's share of mixing its insert buses into the main bus.

#include "Engine/BProgram.h"

#include "Engine/BInsertBus.h"

#include <algorithm>
#include <cstring>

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

    source->ApplyVolumeAndPan(thread, frames);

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
        if (add)
            for (int i = 0; i < n; ++i)
                to[i] += from[i];
        else
            std::memcpy(to, from, static_cast<std::size_t>(n) * sizeof(float));
    }
    dst.validFrames = std::max(n, 0);
    out.validFrames = 0;
    return true;
}
