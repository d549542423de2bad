#pragma once
// BEnvelopeQZ7: the multi-stage envelope: up to 32 break points, each reached after its time
// along a curved segment, a loop that repeats until note-off and a release section after it.
// Each segment is one recurrence value = value x multiplier + addend that lands on the point's
// level exactly after the segment's ticks. The level and time inputs of the first eight points
// are bound by the renderer before each block and read at the first tick after a reset.
// Threads as BContMod.

#include "Engine/Envelope/BEnvelopeBase.h"

#include <cstdint>

class BEnvelopeQZ7 : public BEnvelopeBase {
public:
    static constexpr int kNumModStages = 8;
    static constexpr int kMaxPoints = 32;

    struct Point {
        float time = 0.0f;  // seconds from the previous point
        float level = 0.0f;
        float curve = 1.0f; // ratio per segment; 1 is linear
    };

    // SetStage flags.
    static constexpr unsigned char kSetLevel = 1;
    static constexpr unsigned char kSetTime = 2;
    static constexpr unsigned char kSetCurve = 4;

    void Initialize(float rate) override;
    // [control] Point `point` (0..31, others ignored): level, time in ms (at least 1 ms) and the
    // curve from a slope 0..1 (0.5 linear, 0 taken as 0.5), as `flags` select.
    void SetStage(int point, unsigned char flags, float level, float timeMs, float slope);
    // [audio] Takes the bound inputs at `tick` of their buffers; false when none is bound. Times
    // scale the template's programmed times.
    bool Modulate(int tick);
    // [audio] Sets up the segment towards nextPoint.
    void NextStage();

    // Takes the points (0..last, the last clamped to 0..31), the last point and the loop of
    // `from`, and the base settings. The running segment stays: a playing voice takes the new
    // points from its next segment on. The inputs are dropped, not applied: at voice set-up they
    // still point at an earlier render's buffers.
    void CopyCoefficients(BSoundObj* from) override;
    void Generate(float* values, int count) override;
    void Reset(int tick) override;
    using BContMod::Reset;
    // [audio] The release section starts at the next tick.
    void Terminate(int ticks) override;
    // The record: value in phase; in stage the next point (bits 26..31) over the ticks left
    // (bits 0..25, saturated); multiplier and addend in extra. Next point 63 marks an envelope
    // that has ended, which SetPhase keeps ended.
    void SetPhase(BCMPhase& phase) override;
    void GetPhase(BCMPhase& phase) override;
    void CopyState(BContMod* from) override;
    void NoteOffLessMode(bool on) override { noteOffLess = on; }
    bool AllowModulation() const noexcept override { return noteState == 1; }
    bool IsQZ7() const noexcept override { return true; }
    void DropModInputs() noexcept override;
    bool ReactsToNoteOff() const noexcept override { return true; }
    // [audio] Bind (or, with null, unbind) the time or level input of point `stage` (0..7; others
    // are ignored). hasInputs is raised when any input is bound and never lowered here (a new
    // envelope starts with it clear).
    void SetModDataTime(int stage, float* buffer) noexcept;
    void SetModDataLevel(int stage, float* buffer) noexcept;

    float* levelInput[kNumModStages] = {};
    float* timeInput[kNumModStages] = {};
    bool hasInputs = false;

    Point points[kMaxPoints] = {};
    // Set by the group's parameters; read clamped to the point table (last 0..31, loop points
    // from -1), so a damaged set cannot index outside it.
    int lastPoint = 0;
    int loopStart = 0;
    int loopEnd = 0;
    float value = 0.0f;
    std::int64_t remaining = 0;
    float tickCarry = 0.0f;
    int nextPoint = -1;
    float multiplier = 1.0f;
    float addend = 0.0f;
    // Loop and release are skipped: the points run once to the end.
    bool noteOffLess = false;
    bool endReached = false;

private:
    void RaiseHasInputs() noexcept;
    int LastPoint() const noexcept;
    int LoopStart() const noexcept { return loopStart < -1 ? -1 : loopStart; }
    int LoopEnd() const noexcept { return loopEnd < -1 ? -1 : loopEnd; }
};
