#pragma once
// BDsp: the voice signal-processing base of the engine: the largest voice and channel counts the
// per-voice and per-channel resources are sized for, and the operations the voice renderer
// offers or asks the engine for. Until the renderer exists its own resources are none, so its
// operations do nothing. Limits change on control threads; the renderer reads them.

#include "Engine/EngineConfig.h"

#include <cstdint>

struct BVoice;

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

    std::int32_t maxNumVoices = EngineConfig::kInitialMaxNumVoices;
    std::int32_t maxNumChannels = 64;
};
