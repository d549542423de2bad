#pragma once
// BExtMod: an external source (MIDI controller, velocity, key position and the like). The engine
// sets its value per voice; the source only holds it and switches to a pending value after a
// delay of whole ticks. Threads as BContMod: the engine writes value, pendingValue, delayTicks and
// skip (SetHeld, Schedule) on the audio thread before the voice renders; sourceType and ccNumber
// are set when the template is built.
//
// The engine's note and controller paths also write the base's targetValue and pendingChunk (the
// 32-frame chunk of the block from which the value applies) for every modulator they reach;
// Generate takes such a value as the pending one, delayed by that chunk, and marks the source
// settled once it has switched.

#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Misc/BContMod.h"

#include <cstdint>

class BExtMod : public BContMod {
public:
    // [control] Base, then value, pendingValue, delayTicks, released and skip all 0.
    void Initialize(float rate) override;
    // [audio] A new note: not released yet.
    void Reset(int tick) override;
    using BContMod::Reset;
    void Terminate(int tick) override;
    // [audio] value for the remaining delay ticks, then pendingValue for the rest of the block.
    void Generate(float* out, int count) override;
    // No phase: neither is the record read nor written.
    void SetPhase(BCMPhase& phase) override { (void)phase; }
    void GetPhase(BCMPhase& phase) override { (void)phase; }

    // [audio] The engine's writes. A template (and a note-fixed source at note dispatch) holds
    // the value from now on; a voice copy takes it from tick `ticks` of the current block, at
    // once when that is tick 0. Either clears the skip flag: the source has a value now.
    void SetHeld(float v) noexcept
    {
        value = v;
        pendingValue = v;
        delayTicks = -1;
        skip = false;
    }
    void Schedule(float v, std::int32_t ticks) noexcept
    {
        skip = false;
        pendingValue = v;
        delayTicks = ticks < 0 ? 0 : ticks;
        if (delayTicks == 0)
            value = v;
    }

    // [control] A controller's start from its parameter set's initial value (0..127): held from
    // now on, or, when negative, skipped until its first event.
    void SetInitialValue(int initial) noexcept
    {
        if (initial < 0)
            skip = true;
        else
            SetHeld(static_cast<float>(initial) / 127.0f);
    }

    // The per-note sources (key position onwards) start their targets at their pending value.
    float GetStaticSignalValue() const noexcept override;
    bool StaysConstant() const noexcept override { return delayTicks < 0 && pendingChunk < 0; }
    bool GetSkipExecution() const noexcept override { return skip; }
    float GetConstVal() const noexcept override { return value; }
    // A release velocity exists only from note-off on.
    bool IsValid() const noexcept override
    {
        return sourceType != BExternalModSource::releaseVelocity || released;
    }

    float pendingValue = 0.0f;
    // Ticks until pendingValue takes over; -1 when done. 0 in a new object, so that its first
    // Generate settles it.
    std::int32_t delayTicks = 0;
    bool released = false;
    // While set the renderer neither generates nor applies the source (a controller that has
    // sent nothing yet).
    bool skip = false;
    BExternalModSource::eSource sourceType = BExternalModSource::none;
    std::uint8_t ccNumber = 0; // for midiController
};
