#include "Engine/Effect/BEffectSurroundPanner.h"

int BEffectSurroundPanner::ChannelsOfSetup(int setup) noexcept {
    return BSurroundField::GetNumSpeakers(setup);
}

void BEffectSurroundPanner::SetSpeakerSetup(int setup) noexcept {
    if (setup >= 0 && setup < kNumSetups)
        m_setup = setup;
}

void BEffectSurroundPanner::CopyCoefficients(BSoundObj* from) {
    auto* other = dynamic_cast<BEffectSurroundPanner*>(from);
    if (other == nullptr || other == this)
        return;
    m_setup = other->m_setup;
    bypass = other->bypass;
}

void BEffectSurroundPanner::Process(BProcessData&, bool replace) {
    if (numChannelsIn <= 0)
        return;
    // In place the inputs must be read before the wider outputs overwrite them: walk downwards.
    for (int c = numChannelsOut - 1; c >= 0; --c) {
        const float* in = srcBuf[c % numChannelsIn];
        float* out = dstBuf[c];
        if (in == nullptr || out == nullptr || in == out)
            continue;
        for (int f = 0; f < blockSize; ++f)
            out[f] = replace ? in[f] : out[f] + in[f];
    }
}
