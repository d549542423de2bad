#pragma once
// BLoop and BLoopSet: the loops of a zone (and of a sample's information record). A set holds
// nine records; loops 0..7 are the zone's, the ninth is carried along untouched by the checks.
// Owned by value by BZone / BSampleInfo; edited on the control thread, read by voices through
// the prepared slice record that is exchanged between audio blocks. A zone keeps a mask of its
// loops that are on: the mode changes only through SetLoopMode and assignment, which keep the
// owner's bit in step.

#include "Engine/Serialization/BSerializable.h"

#include <cstdint>

struct BPrsVTag;
template <class T>
class BChainedList;
struct BT2PrsVTagList;

class BLoop : public SER::BSerializable {
public:
    enum eLoopMode : std::int32_t {
        eLoopOff = 0,
        eLoopOneShot = 1,
        eLoopUntilEnd = 3,
        eLoopUntilRelease = 4,
        // The loop editor's alternating variants: the mode plus 256.
        eLoopAlternatingFlag = 256,
        eLoopUntilEndAlternating = 259,
        eLoopUntilReleaseAlternating = 260,
    };

    static constexpr std::uint16_t kChunkId = 5;
    static constexpr std::uint16_t kStructVersion = 0x60;

    // Chunk body: mode as its stored code (0 off, 1 until end, 2 until release, 3 one shot),
    // start, length, count, alternating, tuning, crossfade. Modes without a code and codes
    // outside 0..3 are refused with SER::BWrongValue; postRead copies the stored start, length
    // and crossfade into the working pair.
    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion); // oldest text format: 0

    BLoop() noexcept = default;
    // A copy is not attached to any owner's mask.
    BLoop(const BLoop& other) noexcept;
    // Copies every field but the attachment, and brings the owner's bit in step.
    BLoop& operator=(const BLoop& other) noexcept;
    ~BLoop() override = default;

    void ResetParameters() noexcept { *this = BLoop(); }
    // Copies every data field; the record's own version stays.
    void CopyData(const BLoop& other) noexcept;
    // [control] A version-2 loop element: mode until-end and no crossfade unless the list says
    // otherwise; the working pair follows. Returns the tags recognised.
    int PrsSetValues(const BT2PrsVTagList* tags);

    std::int32_t GetLoopMode() const noexcept { return loopMode; }
    void SetLoopMode(std::int32_t mode) noexcept
    {
        loopMode = mode;
        notePresence();
    }
    // Whether the zone's loop list stores the loop.
    bool IsOn() const noexcept { return loopMode != eLoopOff; }
    // The owner's mask of loops that are on and this loop's bit in it; the bit is brought in
    // step at once. Called once by the owning zone.
    void AttachPresence(std::uint8_t* mask, std::uint8_t bit) noexcept
    {
        m_presence = mask;
        m_presenceBit = bit;
        notePresence();
    }

    // The fields in this order keep the record at 56 bytes.
private:
    std::uint8_t* m_presence = nullptr;

public:
    std::int32_t loopStart = 0;
    std::int32_t loopLength = 0;
    // Copied from the first pair by the readers.
    std::int32_t loopStart2 = 0;
    std::int32_t loopLength2 = 0;
    std::int32_t loopCount = 0;

private:
    std::int32_t loopMode = eLoopOff;

public:
    float loopTuning = 1.0f;
    std::int32_t xfadeLength = 0;
    std::int32_t xfadeLength2 = 0;
    bool alternating = false;

private:
    std::uint8_t m_presenceBit = 0;

public:
    std::uint16_t version = kStructVersion;

private:
    void notePresence() noexcept
    {
        if (m_presence != nullptr)
            *m_presence = static_cast<std::uint8_t>(IsOn() ? *m_presence | m_presenceBit : *m_presence & ~m_presenceBit);
    }
};

class BLoopSet {
public:
    static constexpr int kNumRecords = 9;
    // Loops the checks and the zone look at; the ninth record is not one of them.
    static constexpr int kNumLoops = 8;

    // Null for an index outside 0..8.
    BLoop* GetLoop(int index) noexcept { return index >= 0 && index < kNumRecords ? &loops[index] : nullptr; }
    const BLoop* GetLoop(int index) const noexcept {
        return index >= 0 && index < kNumRecords ? &loops[index] : nullptr;
    }

    void ResetParameters() noexcept;
    // Every data field of the nine records (not their versions).
    void CopyData(const BLoopSet& other) noexcept;
    void ExchangeData(BLoopSet& other) noexcept;

    // Keeps every active loop (mode 2 or more) of loops 0..7 inside a sample of `frames`
    // frames, at least 4 frames long; switches them off when the sample has 3 frames or fewer.
    // True when anything changed.
    bool CheckLoopBoundaries(int frames) noexcept;

    BLoop loops[kNumRecords];
};

namespace SER::CHUNKED {
// The loop-array list chunk 0x39 of a zone: a presence byte (bit i: loop i is not off), then the
// bodies of the present loops among loops 0..7. The ninth record is never stored. `on` is the
// owning zone's mask of loops that are on (BZone::LoopsOn), so that the loops that are off are
// not read.
void WriteLoopArray(OV::GP::Stream& stream, const BLoopSet& loops, std::uint8_t on, WriteContext& context);
// Reads that chunk (BWrongChunk for another id); absent loops are reset to off with zero
// positions and unit tuning, the ninth record is left alone.
void ReadLoopArray(OV::GP::Stream& stream, BLoopSet& loops, ReadContext& context);
} // namespace SER::CHUNKED
