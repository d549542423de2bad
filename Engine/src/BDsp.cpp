// The voice signal-processing base: what a voice renders until the voice renderer exists.

#include "Engine/BDsp.h"

#include "Engine/BVoice.h"

#include <algorithm>
#include <cstring>

void BDsp::ProcessVoice(BProcessData& data, BDSPTimeStamp& stamp, float** channels, BVoice* voice, int frames,
                        bool overwrite)
{
    (void)data;
    (void)stamp;
    if (!overwrite || channels == nullptr || voice == nullptr || frames <= 0)
        return;
    const int n = std::min(frames, EngineConfig::kMaxBlockFrames);
    for (int c = 0; c < voice->renderChannels; ++c)
        if (channels[c] != nullptr)
            std::memset(channels[c], 0, static_cast<std::size_t>(n) * sizeof(float));
}
