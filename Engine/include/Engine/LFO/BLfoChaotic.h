#pragma once
// BLfoChaotic: the random LFO, a new random value every half cycle. Seeded from seedClock at
// Initialize and at every Reset, so each note runs its own sequence. CopyCoefficients and
// CopyState (BLfoBase's) carry no random field: every copy keeps its own draws, and the voice
// that generates a shared block draws from its own state. Threads as BContMod.

#include "Engine/LFO/BLfoBase.h"

#include <cstdint>

class BLfoChaotic : public BLfoBase {
public:
    void Initialize(float rate) override;
    // [audio] Also reseeds and waits for the half cycle again.
    void Reset(int tick) override;
    using BLfoBase::Reset;
    // [audio]
    void Generate(float* values, int count) override;
    // Starts the sequence from `time` (what seedClock would have given) and draws its first value.
    void SeedRandom(std::uint32_t time) noexcept;

    // Zero until Initialize seeds the sequence; the draw phase stays 0 until the first Reset.
    float randomValue = 0.0f; // -1..1
    std::uint32_t randomState = 0;
    double switchPhase = 0.0; // the phase of the next random draw: 0.5 or 1.0 once running
};
