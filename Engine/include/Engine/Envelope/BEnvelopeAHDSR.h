#pragma once
// BEnvelopeAHDSR: the attack-hold-decay-sustain-release envelope. So far its modulation inputs:
// the renderer points them at the control values of the five targets before each block (null:
// not modulated). Threads as BContMod.

#include "Engine/Envelope/BEnvelopeBase.h"

class BEnvelopeAHDSR : public BEnvelopeBase {
public:
    bool IsAHDSR() const noexcept override { return true; }

    float* attackInput = nullptr;
    float* holdInput = nullptr;
    float* decayInput = nullptr;
    float* sustainInput = nullptr;
    float* releaseInput = nullptr;
};
