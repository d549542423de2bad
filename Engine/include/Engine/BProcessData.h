#pragma once
// BProcessData: the per-thread processing record of one block. The engine owns one per audio
// thread (index 0 is the audio thread itself, then its render workers); each is written only by
// the thread whose index it carries.

#include "Engine/EngineConfig.h"

#include <cstdint>

struct BProcessData {
    static constexpr int kNumScratchChannels = 16;

    // Must stay the first member: the mixing stages read the thread index from it.
    std::int32_t threadIndex = 0;
    std::int32_t numFrames = 0;
    alignas(64) float scratch[kNumScratchChannels][EngineConfig::kMaxBlockFrames] = {};

    // ---- PCM cache (BSamplePCMCache.cpp) ----
    // One block of stored sample data in host byte order (512 frames x 16 channels x 4 bytes).
    alignas(16) unsigned char endianScratch[512 * 16 * 4] = {};
    // ---- end of PCM cache ----

    float* ScratchChannel(int channel) noexcept
    {
        return channel >= 0 && channel < kNumScratchChannels ? scratch[channel] : nullptr;
    }
};
