#pragma once
// The compressed-wave ("ocw") file layout: the 120-byte file header, the 16-byte block header
// and the constants both sides of the codec share. A file is the header, a block-offset table of
// N + 1 little-endian 32-bit entries (N = ceil(frames / 512) block groups), then per group one
// block per channel, channel 0 first. Offsets in the header count from the header's first byte,
// so an image may sit anywhere inside a container. Plain values; any thread.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

static_assert(std::endian::native == std::endian::little, "block headers are read in place");

namespace BOCW {

constexpr std::uint32_t kFileMagic = 0xD69EA801u;
constexpr std::uint32_t kVersion = 305;
// The oldest version readers accept; it has no float samples.
constexpr std::uint32_t kMinVersion = 304;
constexpr int kFileHeaderSize = 120;
constexpr int kFramesPerBlock = 512;
// The writer's channel slots; no reader of ours produces more channels.
constexpr int kMaxChannels = 16;
// A staged block: header plus the widest payload (512 plain 32-bit values).
constexpr int kBlockSlotBytes = 16 + 64 * 32;

// Block groups of a sample of `frames` frames (0 for none or a negative count).
constexpr std::int64_t NumGroups(std::int64_t frames) noexcept
{
    return frames > 0 ? (frames + kFramesPerBlock - 1) / kFramesPerBlock : 0;
}

// The float scale of a file's integer samples: s stands for s x 2^-(B-1); 0 for other depths.
constexpr float ScaleForBitDepth(int bits) noexcept
{
    switch (bits) {
    case 16: return 1.0f / 32768.0f;
    case 24: return 1.0f / 8388608.0f;
    case 32: return 1.0f / 2147483648.0f;
    default: return 0.0f;
    }
}

} // namespace BOCW

// The file header as its fields read, in host order.
struct BOCWFileHeader {
    std::uint32_t magic = BOCW::kFileMagic;
    std::uint32_t version = BOCW::kVersion;
    std::uint16_t numChannels = 0;
    std::uint16_t bitsPerSample = 0; // 16, 24 or 32
    std::int32_t sampleRate = 0;
    std::int32_t numFrames = 0;      // the true length; the last group is padded
    std::uint32_t tableOffset = BOCW::kFileHeaderSize;
    std::uint32_t blockAreaOffset = 0;
    std::int32_t blockAreaSize = 0;  // negative: taken as frames x channels x B / 8
    std::uint32_t floatFlag = 0;     // only the lowest bit of its first byte counts
    bool byteSwapped = false;        // the header's fields were stored big-endian (not a stored field)

    // 0; 2 (fewer than 120 bytes); 5 (magic in neither byte order, version below 304, bits per
    // sample not 16, 24 or 32): header unchanged on an error. A byte-reversed magic makes the
    // fields at offsets 0..31 read big-endian; the float flag reads little-endian in either case.
    int Parse(const void* data, std::size_t size) noexcept;
    // The 120 stored bytes, little-endian, reserved bytes zero.
    void Store(unsigned char out[BOCW::kFileHeaderSize]) const noexcept;

    // Float samples: the float flag counts only for 32 bits and a version other than 304.
    bool IsFloat() const noexcept { return bitsPerSample == 32 && version != 304 && (floatFlag & 1u) != 0; }
    // The sample data type the header gives (BSampleEnums codes 5..8), kNone for no valid depth.
    std::int32_t GetSampleDataType() const noexcept;
    // The block area's size as a reader takes it (header field 28, or its fallback when negative).
    std::int64_t GetDataSize() const noexcept;
};

// The 16-byte header of one block of one channel, read in place from the coded data; the
// payload of 64 x abs(width) bytes follows it directly.
struct BADPCMBlockHeader {
    static constexpr std::uint32_t kMagic = 0x3E9A0C16u;
    static constexpr std::uint16_t kFlagMidSide = 1; // read from channel 0 of a two-channel file
    static constexpr std::uint16_t kFlagFloat = 2;

    std::uint32_t magic;
    std::int32_t baseValue; // the block's first sample (float samples: its bit pattern)
    std::int16_t width;     // > 0 delta bits per value; < 0 plain samples of -width bits
    std::uint16_t flags;
    std::uint32_t reserved;

    static constexpr int PayloadBytes(int width) noexcept { return 64 * std::abs(width); }
    int PayloadBytes() const noexcept { return PayloadBytes(width); }
    int BlockBytes() const noexcept { return 16 + PayloadBytes(width); }
};
static_assert(sizeof(BADPCMBlockHeader) == 16);
