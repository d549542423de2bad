#pragma once
// BZEnvMod: the zone envelope modulator, which plays one of a zone's level envelopes
// (BZoneLevelEnv) over the voice's sample position instead of over time, optionally at the
// voice's playback speed. A copy lives in each voice's object block; the voice renderer
// (BDsp::PrepareZLE) binds the zone's envelope, the block length and the speed before every
// block, on the render thread of the voice ([audio]). The value generation is not built yet.

#include "Engine/Misc/BContMod.h"

#include <cstdint>

class BZoneLevelEnv;

class BZEnvMod : public BContMod {
public:
    BZEnvMod() noexcept = default;
    ~BZEnvMod() override = default;

    bool IsZoneLevelEnv() const noexcept override { return true; }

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
    float speed = 1.0f;
    std::int32_t reverseOffset = 0;
    BZoneLevelEnv* env = nullptr;
    // Frames until the next value is emitted.
    std::int32_t tickRemaining = 0;

private:
    bool SegmentHolds(int point, int pos) const noexcept;
    void SetCurveFactorFrom(int point) noexcept;
};
