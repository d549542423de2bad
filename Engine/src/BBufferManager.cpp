#include "Engine/BBufferManager.h"

void BBufferManager::AdaptChannels(float* const* dst, const float* const* src, int numDst, int numSrc, int frames,
                                   float gain, bool replace) noexcept {
    if (dst == nullptr || src == nullptr || numDst <= 0 || numSrc <= 0 || frames <= 0)
        return;
    auto mix = [&](float* out, const float* in, bool write) {
        if (out == nullptr || in == nullptr)
            return;
        if (write)
            for (int f = 0; f < frames; ++f)
                out[f] = in[f] * gain;
        else
            for (int f = 0; f < frames; ++f)
                out[f] += in[f] * gain;
    };
    if (numDst >= numSrc) {
        for (int c = 0; c < numDst; ++c)
            mix(dst[c], src[c % numSrc], replace);
        return;
    }
    // Folding: the first source of each destination writes when replacing, later ones add.
    for (int s = 0; s < numSrc; ++s)
        mix(dst[s % numDst], src[s], replace && s < numDst);
}
