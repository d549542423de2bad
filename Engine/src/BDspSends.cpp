// Send feeds of a voice: its signal into the instrument's send effects and into the side-chain
// inputs of the effects on the instrument's buses, through a "Send Levels" slot.

#include "Engine/BDsp.h"

#include "Engine/BVoice.h"
#include "Engine/Effect/BEffectSends.h"

void BDsp::PutSignalToSendFX(BProcessData& data, const BDSPTimeStamp& stamp, BVoice& voice, int frames, int channels,
                             BEffectSends& sends, int slot, BFXDataCollector* collector)
{
    (void)data, (void)stamp, (void)voice, (void)frames, (void)channels, (void)sends, (void)slot, (void)collector;
}
