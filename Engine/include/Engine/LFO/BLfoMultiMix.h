#pragma once
// BLfoMultiMix: what the two multi-wave LFOs share: the levels of their five shapes, the random
// value held each half cycle with its draw state, and the normalisation. Each LFO mixes its own
// shapes in Generate. Seeded from seedClock at Initialize only. Threads as BContMod.

#include "Engine/LFO/BLfoBasePW.h"

#include <cstdint>

class BLfoMultiMix : public BLfoBasePW {
public:
    void Initialize(float rate) override;
    // Also takes the levels and the normalisation, so edits reach playing voices.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] Also waits for the half cycle again; the random sequence runs on.
    void Reset(int tick) override;
    using BLfoBase::Reset;
    // Also carries the random value and its draw state, so a shared LFO's sequence does not jump between voices.
    void CopyState(BContMod* from) override;
    // Starts the sequence from `time` (what seedClock would have given) and draws its first value.
    void SeedRandom(std::uint32_t time) noexcept;

    // All zero until Initialize: it seeds the sequence and sets every level to 0.5; the draw
    // phase stays 0 until the first Reset.
    float randomValue = 0.0f; // -1..1
    std::uint32_t randomState = 0;
    double switchPhase = 0.0; // the phase of the next random draw: 0.5 or 1.0 once running
    float levelSine = 0.0f;
    float levelSawtooth = 0.0f;
    float levelTriangle = 0.0f;
    float levelRectangle = 0.0f;
    float levelRandom = 0.0f;
    // Scales the mix by 1 / (sum of the levels' magnitudes) when that exceeds 1.
    bool normalize = false;
};
