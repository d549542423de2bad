#pragma once
// BContMod: base of the running modulators (LFOs, envelopes, follower, step, glide, external and
// zone sources) that a group's templates build from its modulator blocks. A modulator produces one
// control value per block, which its targets read. Pool-allocated, owned by the voice template;
// configured on the control thread, run on the audio thread ([audio]).

#include "Engine/BSoundObj.h"

#include <cstdint>

class BContMod : public BSoundObj {
public:
    BContMod() noexcept = default;
    ~BContMod() override = default;

    // [audio] Restarts the modulator for a new note.
    virtual void Retrigger();
    // [audio] The value of the current block, -1..1 (bipolar) or 0..1.
    float GetValue() const noexcept { return value; }
    // [audio] Holds its value until the modulation kinds come.
    void Process(BProcessData& data, bool replace) override;

    std::int32_t kind = 0;      // BParInternalMod::Kind, or 0 for external sources
    std::int32_t modIndex = -1; // slot of the block it was built from
    bool bypass = false;
    float value = 0.0f;
    float initialValue = 0.0f;
    // ---- external sources (BEngineExtModulation.cpp) ----
    // The value an external message set: it applies from 32-frame chunk pendingChunk of the
    // block (-1: applied already); settled is cleared until the modulator has reached it.
    float targetValue = 0.0f;
    std::int32_t pendingChunk = -1;
    bool settled = true;
};
