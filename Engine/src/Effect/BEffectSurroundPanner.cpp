#include "Engine/Effect/BEffectSurroundPanner.h"

#include "BParConversionText.h"

#include <cmath>
#include <cstring>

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

// ---- conversions ----

float BEffectSurroundPanner::NatToUnity_Size(float x) { return ParConv::linearToUnity(x, 0.1f, 0.9f); }
float BEffectSurroundPanner::UnityToNat_Size(float u) { return ParConv::linearFromUnity(u, 0.1f, 0.9f); }
float BEffectSurroundPanner::NatToUnity_Gain(float x) { return ParConv::bipolarToUnity(x, -36.0f, 36.0f); }
float BEffectSurroundPanner::UnityToNat_Gain(float u) { return ParConv::bipolarFromUnity(u, -36.0f, 36.0f); }
void BEffectSurroundPanner::NatToDisplay_Azi(float x, char* text) { ParConv::print(text, "%5.1f", 180.0f * x); }
float BEffectSurroundPanner::DisplayToNat_Azi(char* text)
{
    return static_cast<float>(ParConv::cleanNumber(text) / 180.0);
}
