/*
 * Flips the polarity of the input, swaps its two stereo channels, or does both, writing the result
 * to the scratch channels for the output stage.
 */
#include "Engine/Effect/BEffectInverter.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <typeinfo>

namespace {

// Flips the sign bit (+0 becomes -0, magnitudes stay).
void copyNegated(const float* in, float* out, int frames) noexcept
{
    for (int n = 0; n < frames; ++n)
        out[n] = -in[n];
}

void copyPlain(const float* in, float* out, int frames) noexcept { std::copy(in, in + frames, out); }

} // namespace

void BEffectInverter::CopyCoefficients(BSoundObj* from)
{
    // The exact type match makes the cast below valid; null, the object itself and other types
    // leave the settings untouched.
    if (from == nullptr || from == this || typeid(*from) != typeid(*this))
        return;
    BEffectBase::CopyCoefficients(from);
    const auto* other = static_cast<const BEffectInverter*>(from);
    phase = other->phase;
    panorama = other->panorama;
}

void BEffectInverter::Process(BProcessData& data, bool replace)
{
    const int frames = blockSize;
    const int channels = std::min(numChannelsIn, static_cast<int>(BProcessData::kNumScratchChannels));
    if (channels == 0)
        return;
    if (panorama && channels == 2) {
        // Swapping applies to exactly two channels; with phase also set, the same crossed copy
        // negates.
        const auto copy = phase ? copyNegated : copyPlain;
        copy(srcBuf[1], data.scratch[0], frames);
        copy(srcBuf[0], data.scratch[1], frames);
    } else if (phase) {
        for (int c = 0; c < channels; ++c)
            copyNegated(srcBuf[c], data.scratch[c], frames);
    } else {
        // Nothing was written to scratch on this path, hence the last argument differs from the
        // call below.
        SmoothVolumeAndOut(data, frames, replace, true);
        return;
    }
    SmoothVolumeAndOut(data, frames, replace, false);
}
