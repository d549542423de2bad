#pragma once
// BEnvelopeQZ7: the multi-stage envelope. So far its modulation inputs: the level and time of
// its first eight points, bound by the renderer before each block. Threads as BContMod.

#include "Engine/Envelope/BEnvelopeBase.h"

class BEnvelopeQZ7 : public BEnvelopeBase {
public:
    static constexpr int kNumModStages = 8;

    bool IsQZ7() const noexcept override { return true; }
    bool ReactsToNoteOff() const noexcept override { return true; }
    // [audio] Bind (or, with null, unbind) the time or level input of point `stage` (0..7; others
    // are ignored). hasInputs is raised when any input is bound and never lowered here (a new
    // envelope starts with it clear).
    void SetModDataTime(int stage, float* buffer) noexcept;
    void SetModDataLevel(int stage, float* buffer) noexcept;

    float* levelInput[kNumModStages] = {};
    float* timeInput[kNumModStages] = {};
    bool hasInputs = false;

private:
    void RaiseHasInputs() noexcept;
};
