#pragma once
// BEnvelopeAHDSR: the attack-hold-decay-sustain-release envelope, one value per control tick.
// Its level carries an offset of 0.075 so that the exponential decay and release reach their
// end exactly: a per-tick factor of 14.333333^(-1 / ticks) takes 1.075 to 0.075. The renderer
// points the modulation inputs at the control values of the five targets before each block
// (null: not modulated); they are read at the first block after a reset and at the release.
// Threads as BContMod.

#include "Engine/Envelope/BEnvelopeBase.h"

#include <climits>

class BEnvelopeAHDSR : public BEnvelopeBase {
public:
    enum Stage { kAttack = 0, kHold, kDecay, kSustain, kRelease, kEnd, kNumStages };
    static constexpr int kForever = INT_MAX;
    static constexpr float kLevelOffset = 0.075f;

    // [control] Control rate; clears the stage set-up.
    void Initialize(float rate) override;
    // [control] or [audio] Attack curve -1..1 (0 nearly linear, -1 slow start, +1 fast start),
    // times in ms, sustain as a level.
    void SetValues(float attackCurve, float attackMs, float holdMs, float decayMs, float sustain, float releaseMs);
    // [audio] Takes the bound inputs for the stages from `fromStage` on; false when none is bound.
    bool Modulate(int fromStage);

    void Generate(float* values, int count) override;
    void Reset(int tick) override;
    using BContMod::Reset;
    // [audio] Release after `ticks` control ticks (not in one-shot mode).
    void Terminate(int ticks) override;
    void SetPhase(BCMPhase& phase) override;
    void GetPhase(BCMPhase& phase) override;
    void CopyState(BContMod* from) override;
    bool StaysConstant() const noexcept override { return stage == kSustain && !released; }
    float GetConstVal() const noexcept override { return stageStart[kSustain] - kLevelOffset; }
    void NoteOffLessMode(bool on) override { noteOffLess = on; }
    bool AllowModulation() const noexcept override { return noteState != 0; }
    bool IsAHDSR() const noexcept override { return true; }
    void DropModInputs() noexcept override
    {
        attackInput = holdInput = decayInput = sustainInput = releaseInput = nullptr;
    }

    float level = kLevelOffset;
    int remaining = 0;
    int stage = kAttack;
    int stageLength[kNumStages] = {0, 0, 0, kForever, 0, kForever};
    float stageFactor[kNumStages] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    float stageStart[kNumStages] = {0.075f, 1.075f, 1.075f, 1.075f, 1.075f, 0.075f};
    int ticksToRelease = kForever;
    float gain = 1.0f;
    float offset = 0.0f;
    // One-shot: attack, hold and decay to 0, no sustain and no release.
    bool noteOffLess = false;
    bool released = false;
    bool valuesSet = false;
    float attackTotalFactor = 1.0f;
    float attackCurve = 0.0f;

    float* attackInput = nullptr;
    float* holdInput = nullptr;
    float* decayInput = nullptr;
    float* sustainInput = nullptr;
    float* releaseInput = nullptr;

private:
    void EnterStage(int s) noexcept;
    void AdvanceStage() noexcept;
    int Ticks(float ms) const noexcept;
    float Output() const noexcept { return (level - kLevelOffset) * gain + offset; }
};
