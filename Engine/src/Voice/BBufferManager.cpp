#include "Engine/Voice/BBufferManager.h"

#include "Voice/MixKernels.h"
#include "Voice/VolumePanRamp.h"

#include <cstring>

void BBufferManager::AdaptChannels(float* const* dst, const float* const* src, int numDst, int numSrc, int frames,
                                   float gain, bool replace) noexcept {
    if (dst == nullptr || src == nullptr || numDst <= 0 || numSrc <= 0 || frames <= 0)
        return;
    auto mix = [&](float* out, const float* in, bool write) {
        if (out == nullptr)
            return;
        if (in != nullptr)
            audio_path::MixChannel(out, in, frames, gain, write);
        else if (write) // a missing source is silence: it must not leave the last block's samples behind
            std::memset(out, 0, sizeof(float) * static_cast<unsigned>(frames));
    };
    if (numDst == 2 && numSrc == 2 && src[0] != nullptr && src[1] != nullptr && dst[0] != nullptr &&
        dst[1] != nullptr && dst[0] != dst[1] && dst[0] != src[1] && dst[1] != src[0]) {
        // A stereo pair onto a stereo pair in one pass: the samples of the two single mixes.
        audio_path::MixChannelPair(dst[0], dst[1], src[0], src[1], frames, audio_path::Gain{nullptr, gain},
                                   audio_path::Gain{}, audio_path::Gain{}, replace);
        return;
    }
    // The source and destination indexes wrap by counting (a division per channel costs more
    // than the mix of a short block).
    if (numDst >= numSrc) {
        for (int c = 0, s = 0; c < numDst; ++c, s = s + 1 == numSrc ? 0 : s + 1)
            mix(dst[c], src[s], replace);
        return;
    }
    // Folding: the first source of each destination writes when replacing, later ones add.
    for (int s = 0, d = 0; s < numSrc; ++s, d = d + 1 == numDst ? 0 : d + 1)
        mix(dst[d], src[s], replace && s < numDst);
}

void BBufferManager::CopyBufferWithScaleBuf(float* dst, const float* src, float& gain, float target,
                                            const float* scale, int frames, bool replace) noexcept {
    if (dst == nullptr || src == nullptr || frames <= 0)
        return;
    if (audio_path::VolumeIsSteady(gain, target)) {
        audio_path::MixChannel(dst, src, frames, audio_path::Gain{scale, 1.0f}, audio_path::Gain{nullptr, gain},
                               replace);
        return;
    }
    // Each frame uses the gain before it moves on, so a ramp from 0 starts in silence.
    float g = gain;
    for (int i = 0; i < frames; ++i) {
        const float x = (scale != nullptr ? src[i] * scale[i] : src[i]) * g;
        dst[i] = replace ? x : dst[i] + x;
        g += (target - g) * audio_path::kSlotVolumeGlide;
    }
    gain = g;
}

void BBufferManager::SetMemZero(void* p, int bytes) noexcept {
    if (p != nullptr && bytes > 0)
        std::memset(p, 0, static_cast<unsigned>(bytes));
}
