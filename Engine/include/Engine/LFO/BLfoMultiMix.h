#pragma once
// BLfoMultiMix: what the two multi-wave LFOs share: the levels of their five shapes, the random
// value held each half cycle with its draw state, and the normalisation. Each LFO mixes its own
// shapes in Generate. Seeded from seedClock at Initialize only. The levels, the normalisation and
// the random fields belong to each copy: CopyCoefficients (BLfoBasePW's) and CopyState
// (BLfoBase's) leave them on the receiver, so a voice keeps the levels of its byte copy.
// Threads as BContMod.

#include "Engine/LFO/BLfoBasePW.h"

#include <cstdint>

class BLfoMultiMix : public BLfoBasePW {
public:
    void Initialize(float rate) override;
    // [audio] Also waits for the half cycle again; the random sequence runs on.
    void Reset(int tick) override;
    using BLfoBase::Reset;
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
