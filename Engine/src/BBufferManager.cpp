/*
 * Mixes one set of channels into another of a different size, repeating sources or folding them
 * together as needed.
 */
#include "Engine/BBufferManager.h"

#include "MixKernels.h"

void BBufferManager::AdaptChannels(float* const* dst, const float* const* src, int numDst, int numSrc, int frames,
                                   float gain, bool replace) noexcept {
    if (dst == nullptr || src == nullptr || numDst <= 0 || numSrc <= 0 || frames <= 0)
        return;
    auto mix = [&](float* out, const float* in, bool write) {
        if (out != nullptr && in != nullptr)
            audio_path::MixChannel(out, in, frames, gain, write);
    };
    // Two sources into five destinations are used as 0, 1, 0, 1, 0. Each destination is mixed
    // once, so replace applies unchanged.
    if (numDst >= numSrc) {
        for (int c = 0; c < numDst; ++c)
            mix(dst[c], src[c % numSrc], replace);
        return;
    }
    // Folding: the first source of each destination writes when replacing, later ones add.
    for (int s = 0; s < numSrc; ++s)
        mix(dst[s % numDst], src[s], replace && s < numDst);
}
