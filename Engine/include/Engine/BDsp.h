#pragma once
// BDsp: the voice signal-processing base of the engine: the largest voice and channel counts the
// per-voice and per-channel resources are sized for, and the operations the voice renderer
// offers or asks the engine for. Until the renderer exists its own resources are none, so its
// operations do nothing. Limits change on control threads; the renderer reads them.

#include "Engine/EngineConfig.h"

#include <cstdint>

struct BVoice;
struct BProcessData;

// ---- voice rendering (BDsp.cpp, BEngineRender.cpp) ----
// The clock of one render thread as a voice sees it: the thread's sample clock (frames, advanced
// per block) and a serial that counts the voices the thread rendered, skipping 0 so that 0 can
// mean "never". Written only by its own render thread.
struct BDSPTimeStamp {
    std::uint32_t sampleClock = 0;
    std::uint32_t renderSerial = 0;
};
// ---- end of voice rendering types ----

class BDsp {
public:
    BDsp() noexcept = default;
    virtual ~BDsp() = default;
    BDsp(const BDsp&) = delete;
    BDsp& operator=(const BDsp&) = delete;

    // [control] Follows a change of maxNumVoices with the renderer's per-thread arrays.
    virtual void MaxNumVoicesChanged() {}
    // [audio] A streamed block could not be fetched for `voice`.
    virtual void DFDError(BVoice& voice) { (void)voice; }
    // [audio] Advances the renderer's meters to a new ring entry.
    virtual void AdvanceLevelRingBuf() noexcept {}

    // ---- voice rendering (BDsp.cpp) ----
    // [audio, workers] Renders one voice for one block of `frames` into channels (one pointer per
    // destination channel, voice->renderChannels of them, null for a channel without storage),
    // overwriting them when `overwrite`, else adding. The signal path of the voice comes with the
    // voice renderer; until then a voice contributes silence: with overwrite its channels are
    // zeroed, otherwise nothing is written.
    virtual void ProcessVoice(BProcessData& data, BDSPTimeStamp& stamp, float** channels, BVoice* voice, int frames,
                              bool overwrite);
    // ---- end of voice rendering ----

    std::int32_t maxNumVoices = EngineConfig::kInitialMaxNumVoices;
    std::int32_t maxNumChannels = 64;
};
