#pragma once
// BEnvelopeDBD: the decay-break-decay envelope: linear from 1/3 to the break level, linear on to
// 0, then 0. Note-off does not move it. The renderer points the modulation inputs at the control
// values of their targets before each block (null: not modulated); they are read at the first
// block after a reset. Threads as BContMod.

#include "Engine/Envelope/BEnvelopeBase.h"

#include <climits>

class BEnvelopeDBD : public BEnvelopeBase {
public:
    enum Stage { kDecay1 = 0, kDecay2, kEnd, kNumStages };
    static constexpr float kStartLevel = 0.33333334f;

    // [control] Control rate; the first stage starts at 1/3, the end stays at 0.
    void Initialize(float rate) override;
    // [control] or [audio] Times in ms, break level -1..1.
    void SetValues(float decay1Ms, float breakLevel, float decay2Ms);
    // [audio] Takes the bound inputs; false when none is bound.
    bool Modulate();

    void Generate(float* values, int count) override;
    void Reset(int tick) override;
    using BContMod::Reset;
    bool AllowModulation() const noexcept override { return noteState == 1; }
    bool IsDBD() const noexcept override { return true; }
    // The envelope has no position to report: the record stays as the caller passed it.
    void GetPhase(BCMPhase& phase) override { (void)phase; }
    void DropModInputs() noexcept override { decay1Input = decay2Input = breakInput = nullptr; }

    float level = 0.0f;
    int remaining = 0;
    int stage = kDecay1;
    int stageLength[kNumStages] = {0, 0, INT_MAX};
    float slope[kNumStages] = {};
    float stageStart[kNumStages] = {kStartLevel, 0.0f, 0.0f};
    float breakLevel = 0.0f;
    // One decay only: break level and second decay time count as 0.
    bool singleDecay = false;

    float* decay1Input = nullptr;
    float* decay2Input = nullptr;
    float* breakInput = nullptr;

private:
    void Update(float decay1Ms, float breakLevel, float decay2Ms, float previousBreak);
    void EnterStage(int s) noexcept;
};
