#pragma once
// BExtMod: an external source (MIDI controller, velocity, key position and the like). The engine
// sets its value per voice; the source only holds it and switches to a pending value after a
// delay of whole ticks. Threads as BContMod: the engine writes value, pendingValue, delayTicks and
// skip on the audio thread before the voice renders; sourceType is set when the template is built.
//
// The engine's note and controller paths also write the base's targetValue and pendingChunk (the
// 32-frame chunk of the block from which the value applies); Generate takes such a value as the
// pending one, delayed by that chunk, and marks the source settled once it has switched.

#include "Engine/BExternalModSource.h"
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
    // Ticks until pendingValue takes over; -1 when done.
    std::int32_t delayTicks = -1;
    bool released = false;
    bool skip = false;
    BExternalModSource::eSource sourceType = BExternalModSource::none;
};
