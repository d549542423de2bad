/*
 * Applies a gain that glides towards its target sample by sample, so that a changed setting does
 * not click. CopyCoefficients and Reset set the target or jump straight to it, and Process carries
 * gainCur from block to block.
 */
#include "Engine/Effect/BEffectGainer.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <typeinfo>

namespace {

bool nearUnity(float g) noexcept { return g >= 0.999f && g <= 1.001f; }

} // namespace

void BEffectGainer::Initialize(float rate)
{
    BSoundObj::UpdateSampleRate(rate);
    Reset();
}

void BEffectGainer::Reset()
{
    gainCur = gain;
    BEffectBase::Reset();
    coefficientsChanged = true;
}

void BEffectGainer::CopyCoefficients(BSoundObj* from)
{
    if (from == nullptr || from == this || typeid(*from) != typeid(*this))
        return;
    auto* other = static_cast<BEffectGainer*>(from);
    // Taken before the base copy, so it reflects both flags as they stood on entry. Without a
    // signal there is nothing to smooth.
    const bool jump = other->coefficientsChanged && !hasSignal;
    BEffectBase::CopyCoefficients(from);
    gain = other->gain;
    if (jump)
        gainCur = gain;
}

void BEffectGainer::Process(BProcessData& data, bool replace)
{
    const int frames = blockSize;
    SmoothVolumeDry(data, frames, replace, false);
    const float g0 = gainCur;
    const float target = gain;
    const bool neutral = nearUnity(g0) && nearUnity(target);
    if (!neutral) {
        const int channels = std::min(numChannelsIn, static_cast<int>(BProcessData::kNumScratchChannels));
        float g = g0;
        for (int c = 0; c < channels; ++c) {
            const float* in = srcBuf[c];
            float* out = data.scratch[c];
            // Every channel repeats the same ramp from g0; carrying g over would give later
            // channels a different gain.
            g = g0;
            for (int n = 0; n < frames; ++n) {
                out[n] = g * in[n];
                g += (target - g) * kGainRampStep;
            }
        }
        if (channels > 0)
            gainCur = g;
    }
    SmoothVolumeAndOut(data, frames, replace, neutral);
}
