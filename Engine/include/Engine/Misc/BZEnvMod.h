#pragma once
// BZEnvMod: the zone envelope modulator, which plays one of a zone's level envelopes
// (BZoneLevelEnv) over the voice's sample position instead of over time, optionally at the
// voice's playback speed. A copy lives in each voice's object block; the voice renderer
// (BDsp::PrepareZLE) binds the zone's envelope, the block length and the speed before every
// block, on the render thread of the voice ([audio]). It emits one value per 32 frames of
// playback; a segment's level follows its curve between two points.

#include "Engine/Misc/BContMod.h"

#include <cstdint>

class BZoneLevelEnv;

class BZEnvMod : public BContMod {
public:
    BZEnvMod() noexcept = default;
    ~BZEnvMod() override = default;

    bool IsZoneLevelEnv() const noexcept override { return true; }
    bool IsValid() const noexcept override { return true; }

    // [audio] Seats the envelope at start frame `startOffset` (counted back from reverseOffset
    // when that is 1 or more) and emits a value at the first tick.
    void Reset(int startOffset) override;
    using BContMod::Reset;
    // [audio] Note-off: moves to the release point, when the envelope has one.
    void Terminate(int ticks) override;
    // [audio] Advances blockSamples frames and writes one value per 32 frames; `count` only
    // bounds the writes.
    void Generate(float* values, int count) override;
    // The position moves with the sample, not with time: there is no phase to carry over.
    void SetPhase(BCMPhase& phase) override { (void)phase; }
    void GetPhase(BCMPhase& phase) override { (void)phase; }
    void CopyState(BContMod* from) override { (void)from; }
    // After note-off, outside a loop, once every point still ahead sits at the floor level.
    bool IsFinished() const noexcept override;
    bool StaysConstant() const noexcept override;
    bool WasConstant() const noexcept override;
    float GetConstVal() const noexcept override;

    // [audio] The frame start positions count back from (a voice playing in reverse reads its
    // sample from the end); below 1 they count forward from the sample's start.
    virtual void SetReverseOffset(int offset) noexcept { reverseOffset = offset; }
    // [audio] Re-seats the envelope at sample frame `pos` (from reverseOffset back when that is
    // 1 or more): the fraction is dropped and the segment holding the position is found again,
    // with its curve factor; segmentChanged is set when that is another segment.
    void ChangeStartPos(int pos) noexcept;
    // Whether the envelope follows the sample's playback speed; false without an envelope.
    bool IsSpeedLocked() const noexcept;
    // The point whose segment holds sample frame pos, searched from the current segment on and
    // then from the first point; 0 before the first point, without an envelope or when no
    // segment holds it.
    int FindSegment(int pos) const noexcept;

    // Control-rate speed factors (one per 32 frames), null unless speed-locked and modulated.
    float* speedInput = nullptr;
    // Point that starts the current segment; -1 until one is found again.
    std::int32_t segment = 0;
    bool released = false;
    bool segmentChanged = false;
    // ~exp(|16 x curve|) of the current segment's point.
    float curveFactor = 1.0f;
    // Frames to advance in the current block.
    std::int32_t blockSamples = 0;
    // Position in sample frames, with its fraction.
    std::int32_t position = 0;
    float positionFrac = 0.0f;
    // Position advance per frame.
    float speed = 0.0f;
    std::int32_t reverseOffset = 0;
    BZoneLevelEnv* env = nullptr;
    // Frames until the next value is emitted.
    std::int32_t tickRemaining = 0;

private:
    bool HasPoints() const noexcept;
    bool ValidPoint(int point) const noexcept;
    bool SegmentHolds(int point, int pos) const noexcept;
    void SetCurveFactorFrom(int point) noexcept;
    // Seats `segment` at pos; a different valid segment marks the change and takes its curve.
    void Reseat(int pos) noexcept;
    float ValueAt() const noexcept;
};
