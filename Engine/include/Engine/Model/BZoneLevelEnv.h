#pragma once
// BZoneLevelEnv: one of a zone's sixteen level envelopes, a breakpoint curve over the zone's
// sample that feeds a group external modulator of the zone-envelope kind. Owned by value by its
// BZone, which keeps a mask of its envelopes that are stored (IsStored): the segment list and
// the slot change only through the members below, which keep the owner's bit in step. The
// segment array comes from the global real-time pool. Edited on the control thread while the
// instrument is suspended; RenderValue allocates nothing and may run on any thread that holds
// the envelope still.

#include "Engine/Modulation/BCurveRenderCache.h"
#include "Engine/Serialization/BSerializable.h"

#include <cstdint>

struct BZoneLevelEnvSegment {
    std::int32_t position = 0; // sample frames from the sample start; the segment starts here
    float level = 0.0f;
    float curve = 0.0f; // 0 straight; the sign bends the segment towards its end or its start
};

class BZoneLevelEnv : public SER::BSerializable {
public:
    static constexpr std::uint16_t kChunkId = 0x2D;
    static constexpr std::uint16_t kStructVersion = 1;
    static constexpr int kMaxSegments = 32000;
    static constexpr int kMinSpacing = 32;
    // Highest external-modulator index of a group.
    static constexpr int kMaxExtModIdx = 31;

    BZoneLevelEnv() noexcept = default;
    BZoneLevelEnv(const BZoneLevelEnv&) = delete;
    BZoneLevelEnv& operator=(const BZoneLevelEnv&) = delete;
    ~BZoneLevelEnv() override { Clear(); }

    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    // Body: a present flag, then (when present) the external-modulator slot, the loop, the
    // target by name, the target index and the breakpoints. Reading an absent body leaves the
    // envelope as it is. A slot outside -1..31 or a negative segment count is refused with
    // SER::BWrongValue before anything changes; no pool memory for the breakpoints with
    // SER::BStreamBadRead.
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    // Returns the segments to the pool and takes every field back to its default.
    void Clear() noexcept;
    // What the zone body stores: an envelope bound to a slot that has a segment list.
    bool IsStored() const noexcept { return extModIdx >= 0 && segments != nullptr; }
    // The owner's mask of stored envelopes and this envelope's bit in it; the bit is brought in
    // step at once. Called once by the owning zone.
    void AttachPresence(std::uint16_t* mask, std::uint16_t bit) noexcept;
    // An envelope the zone body does not hold: no segments, no slot, target 0 and target index
    // -1; the loop settings stay.
    void ClearCurve() noexcept;
    // Installs up to 32000 segments, each at least 32 frames after the previous one; resets the
    // release segment. False (and no segments) when the pool has no block.
    bool SetEnv(const BZoneLevelEnvSegment* list, int count) noexcept;
    // The level at sample position x: 0 before the first segment or without segments, the last
    // level from the last segment on, the curved blend between two breakpoints otherwise.
    float RenderValue(double x, BCurveRenderCache* cache) const noexcept;

    int GetNumSegments() const noexcept { return numSegments; }
    const BZoneLevelEnvSegment* GetSegments() const noexcept { return segments; }
    // The points may be edited in place; the list itself changes through SetEnv.
    BZoneLevelEnvSegment* GetSegments() noexcept { return segments; }
    // The group external-modulator slot, -1 when not in use.
    std::int16_t GetExtModIdx() const noexcept { return extModIdx; }
    void SetExtModIdx(std::int16_t slot) noexcept;
    // Exchanges the curve, the slot, the target and the loop with other (the update mark and
    // the owners stay).
    void SwapContent(BZoneLevelEnv& other) noexcept;

    // The fields in this order keep the record at 48 bytes; the list, the slot and the owner's
    // mask change only through the members above.
private:
    BZoneLevelEnvSegment* segments = nullptr;
    std::uint16_t* m_presence = nullptr;

public:
    std::int16_t numSegments = 0;

private:
    std::int16_t extModIdx = -1; // -1: not in use

public:
    std::int32_t target = 0;
    bool speedLock = true;
    bool loopActive = false;

private:
    std::uint16_t m_presenceBit = 0;

public:
    std::int32_t loopStart = 0;
    std::int32_t loopLength = 0;
    std::int16_t releaseSegment = -1;
    std::int8_t targetIdx = -1;
    // Set to 1 when an edit exchanged a new envelope in; the voice side clears it once it has
    // taken the new points over. Not stored.
    std::uint8_t update = 0;

private:
    void notePresence() noexcept
    {
        if (m_presence != nullptr)
            *m_presence = static_cast<std::uint16_t>(IsStored() ? *m_presence | m_presenceBit : *m_presence & ~m_presenceBit);
    }
};
