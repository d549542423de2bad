#pragma once
// BProcessData: the per-thread processing record of one block. The engine owns one per audio
// thread (index 0 is the audio thread itself, then its render workers); each is written only by
// the thread whose index it carries.

#include "Engine/EngineCore/EngineConfig.h"

#include <cstdint>

struct BProcessData {
    static constexpr int kNumScratchChannels = 16;

    // Must stay the first member: the mixing stages read the thread index from it.
    std::int32_t threadIndex = 0;
    std::int32_t numFrames = 0;
    alignas(64) float scratch[kNumScratchChannels][EngineConfig::kMaxBlockFrames] = {};

    // ---- sample interpolation (BSampleInterpolation.cpp) ----
    // The windowed-sinc kernel around a fixed centre slot (room for 8192 taps before it and 4096
    // after it, plus the zero slots the kernel writes beyond its ends), and the gather runs of
    // the sinc edge path, one per channel. The centre is a multiple of four floats from the
    // 16-byte aligned start so that the dot product loads aligned lanes.
    static constexpr int kSincLeftSlots = 8192;
    static constexpr int kSincRightSlots = 4096;
    static constexpr int kSincPadSlots = 8;
    static constexpr int kSincCentre = kSincPadSlots + kSincLeftSlots;
    static constexpr int kSincSlots = kSincCentre + 1 + kSincRightSlots + kSincPadSlots + 3;
    static constexpr int kSincGatherFrames = 8192;
    static constexpr int kSincGatherChannels = 16;
    alignas(16) float sincKernel[kSincSlots] = {};
    alignas(16) float sincGather[kSincGatherChannels][kSincGatherFrames] = {};
    float* SincCentre() noexcept { return sincKernel + kSincCentre; }
    // Kernel rows of a few recent table steps, shared by the voices that play at them: per step,
    // kSincPitchPhases + 1 rows of the kernel's slots at the fractions p / kSincPitchPhases
    // (rows of the step's own width, at most kSincPitchSlots), each built when first read. Key:
    // the table, its length and the step; a table of null is a free entry.
    static constexpr int kSincPitchTables = 16;
    static constexpr int kSincPitchPhases = 256;
    static constexpr int kSincPitchSlots = 52;
    static constexpr int kSincPitchRowFloats = (kSincPitchPhases + 1) * kSincPitchSlots;
    static constexpr int kSincPitchBuiltWords = (kSincPitchPhases + 1 + 63) / 64;
    struct SincPitchKey {
        const void* table = nullptr;
        std::int32_t length = 0;
        float step = 0.0f;
    };
    SincPitchKey sincPitchKeys[kSincPitchTables] = {};
    std::uint32_t sincPitchUsed[kSincPitchTables] = {}; // last use, for the least recently used
    std::uint32_t sincPitchClock = 0;
    std::uint64_t sincPitchBuilt[kSincPitchTables][kSincPitchBuiltWords] = {}; // a bit per built row
    alignas(64) float sincPitchRows[kSincPitchTables][kSincPitchRowFloats] = {};
    // ---- end of sample interpolation ----

    // ---- PCM cache (BSamplePCMCache.cpp) ----
    // One block of stored sample data in host byte order (512 frames x 16 channels x 4 bytes).
    alignas(16) unsigned char endianScratch[512 * 16 * 4] = {};
    // Blocks of in-memory mono and stereo samples converted once for every voice of the thread
    // that plays them forwards without a fade, instead of once per voice into its own buffers.
    // Key: the sample's audio serial (renewed with its audio), its stored block and frame count;
    // each fill takes a new number, which a cache bound to the entry compares before it reads.
    static constexpr int kSharedPCMBlocks = 16;
    static constexpr int kSharedPCMChannels = 2;
    static constexpr int kSharedPCMFloats = 512 + 16; // BPCMCache::kBufferFloats
    struct SharedPCMKey {
        std::uint64_t serial = 0;
        const void* stored = nullptr;
        std::int32_t block = -1;
        std::int32_t frames = 0;
    };
    SharedPCMKey sharedPCMKeys[kSharedPCMBlocks] = {};
    std::uint64_t sharedPCMFill[kSharedPCMBlocks] = {}; // 0: empty
    std::uint32_t sharedPCMUsed[kSharedPCMBlocks] = {}; // last use, for the least recently used
    std::uint32_t sharedPCMClock = 0;
    std::uint64_t sharedPCMFills = 0;
    alignas(64) float sharedPCM[kSharedPCMBlocks][kSharedPCMChannels][kSharedPCMFloats] = {};
    // ---- end of PCM cache ----

    // ---- per-voice modulation (BDspModulation.cpp) ----
    // The control values a voice's modulator generated in the current block, one block per
    // modulator slot index (one value per 32 frames; a block holds a whole sub-block's worth).
    static constexpr int kNumModSlots = 48;
    static constexpr int kModValuesPerSlot = EngineConfig::kMaxBlockFrames;
    alignas(16) float modValues[kNumModSlots][kModValuesPerSlot] = {};
    float* ModValues(int slot) noexcept { return slot >= 0 && slot < kNumModSlots ? modValues[slot] : nullptr; }
    // ---- end of per-voice modulation ----

    // ---- filter SIMD staging (BFilterBase.cpp) ----
    // Up to four channels interleaved, one 128-bit vector per frame.
    alignas(16) float auxInterleave[4 * EngineConfig::kMaxBlockFrames] = {};
    // ---- end of filter SIMD staging ----

    // ---- playback machines (BToneMachine.cpp) ----
    // The tone machine's second period pair and that pair's fading tail, one block per channel
    // (the first pair's tail uses scratch).
    alignas(16) float pairScratch[2][kNumScratchChannels][EngineConfig::kMaxBlockFrames] = {};
    // Crossfade phase runs of the grain machines (BGrainMachine.cpp): for a few recent steps, the
    // serial sums phase[0] = 0, phase[i + 1] = phase[i] + step, fadeRunCount[r] of them (a
    // step of 0: unused). Short fades of a step seen before read their phases from here
    // instead of summing them again.
    static constexpr int kFadeRuns = 16;
    static constexpr int kFadeRunPhases = 1024;
    float fadeRunStep[kFadeRuns] = {};
    std::int32_t fadeRunCount[kFadeRuns] = {};
    std::int32_t nextFadeRun = 0;
    alignas(32) float fadeRunPhase[kFadeRuns][kFadeRunPhases] = {};
    // ---- end of playback machines ----

    float* ScratchChannel(int channel) noexcept
    {
        return channel >= 0 && channel < kNumScratchChannels ? scratch[channel] : nullptr;
    }
};
