#pragma once
// BZoneLevelEnv: one of a zone's sixteen level envelopes, a breakpoint curve over the zone's
// sample that feeds a group external modulator of the zone-envelope kind. Owned by value by its
// BZone; the segment array comes from the global real-time pool. Edited on the control thread
// while the instrument is suspended.

#include <cstdint>

struct BZoneLevelEnvSegment {
    std::int32_t position = 0; // sample frames from the sample start
    float level = 0.0f;
    float curve = 0.0f;
};

class BZoneLevelEnv {
public:
    static constexpr int kMaxSegments = 32000;
    static constexpr int kMinSpacing = 32;

    BZoneLevelEnv() noexcept = default;
    BZoneLevelEnv(const BZoneLevelEnv&) = delete;
    BZoneLevelEnv& operator=(const BZoneLevelEnv&) = delete;
    ~BZoneLevelEnv() { Clear(); }

    // Returns the segments to the pool and takes every field back to its default.
    void Clear() noexcept;
    // Installs up to 32000 segments, at least 32 frames apart. False (and no segments) when the
    // pool has no block.
    bool SetEnv(const BZoneLevelEnvSegment* list, int count) noexcept;

    int GetNumSegments() const noexcept { return numSegments; }
    const BZoneLevelEnvSegment* GetSegments() const noexcept { return segments; }

    BZoneLevelEnvSegment* segments = nullptr;
    std::int16_t numSegments = 0;
    std::int16_t extModIdx = -1;
    std::int32_t target = 0;
    bool speedLock = true;
    bool loopActive = false;
    std::int32_t loopStart = 0;
    std::int32_t loopLength = 0;
    std::int16_t releaseSegment = -1;
    std::int8_t targetIdx = -1;
};
