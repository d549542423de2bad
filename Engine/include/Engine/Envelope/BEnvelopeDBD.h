#pragma once
// BEnvelopeDBD: the decay-break-decay envelope. So far its modulation inputs: the renderer
// points them at the control values of their targets before each block (null: not modulated).
// Threads as BContMod.

#include "Engine/Envelope/BEnvelopeBase.h"

class BEnvelopeDBD : public BEnvelopeBase {
public:
    bool IsDBD() const noexcept override { return true; }

    float* decay1Input = nullptr;
    float* decay2Input = nullptr;
    float* breakInput = nullptr;
};
