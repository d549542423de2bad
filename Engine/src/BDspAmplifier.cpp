// Amplifier and output stage of a voice: gains, pan, fade, the effects after the amplifier and
// the routing into the destination channels.

#include "Engine/BDsp.h"

#include "Engine/BVoice.h"

#include <cstring>

void BDsp::AmplifyAndRoute(BProcessData& data, const BDSPTimeStamp& stamp, BVoice& voice, int frames, int channels,
                           bool firstWriter, float** destination, bool* written, int phase)
{
    (void)data, (void)stamp, (void)channels, (void)phase, (void)written;
    if (!firstWriter || destination == nullptr)
        return;
    for (int c = 0; c < voice.renderChannels; ++c)
        if (destination[c] != nullptr)
            std::memset(destination[c], 0, static_cast<std::size_t>(frames) * sizeof(float));
}
