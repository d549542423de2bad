// The WAV writer: a sample's audio, whatever its stored form, as a little-endian RIFF WAVE file
// with its sustain loops. The audio is read back value by value through the sample's frame
// access, so compressed, streamed and REX samples are written like plain ones.
#include "Engine/Samples/BSample.h"

#include "Core/BFile.h"
#include "Engine/Model/BLoopSet.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr unsigned kTypeCodeWAVE = 0x57415645; // 'WAVE'
// Frames converted and written at a time.
constexpr int kPieceFrames = 24576;
// The largest data chunk: BFile positions are 32-bit signed, and the headers come first.
constexpr std::int64_t kMaxDataBytes = std::numeric_limits<std::int32_t>::max() - 4096;

// Little-endian header bytes.
class Header {
public:
    void tag(const char* t)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(t[i]));
    }
    void u16(unsigned v)
    {
        bytes.push_back(static_cast<unsigned char>(v & 0xFF));
        bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    }
    void u32(std::uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    std::vector<unsigned char> bytes;
};

bool writeAll(BFile& file, const void* data, std::size_t size)
{
    return size == 0 || file.Write(data, static_cast<unsigned>(size)) == static_cast<int>(size);
}

struct Depth {
    int bits = 0;
    bool isFloat = false;
};

// The depth and kind written for `bits` (0: the sample's own); 0 bits when none can be written.
Depth wavDepth(const BSample& sample, int bits) noexcept
{
    const std::int32_t type = sample.settings.dataType;
    if (bits == 0) {
        switch (type) {
        case BSampleEnums::kUInt8: case BSampleEnums::kInt8: bits = 8; break;
        case BSampleEnums::kInt16: case BSampleEnums::kCodedInt16: bits = 16; break;
        case BSampleEnums::kInt24: case BSampleEnums::kCodedInt24: bits = 24; break;
        case BSampleEnums::kFloat32: case BSampleEnums::kInt32: case BSampleEnums::kCodedInt32:
        case BSampleEnums::kCodedFloat32: bits = 32; break;
        default: return {};
        }
    }
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return {};
    const bool isFloat =
        bits == 32 && (!sample.IsHeaderRead() || type == BSampleEnums::kFloat32 || type == BSampleEnums::kCodedFloat32);
    return {bits, isFloat};
}

} // namespace

int BSample::WriteSampleWAV(const BFileName& name, int bits, const BLoopSet* loops)
{
    if (wavDepth(*this, bits).bits == 0 || numChannels <= 0 || numFrames < 0)
        return kErrCannotStream;
    BFile file;
    if (file.Open(name, true, true, kTypeCodeWAVE) != BFile::kOk || !file.IsOpen())
        return kErrNotOpened;
    const int written = WriteSampleWAVInternal(file, bits, loops);
    // A full disk may show only when the last buffered bytes go out.
    const bool closed = file.Close() == 0;
    if (written != kOk)
        return written;
    return closed ? kOk : kErrTruncated;
}

int BSample::WriteSampleWAVInternal(BFile& file, int bits, const BLoopSet* loops)
{
    const Depth depth = wavDepth(*this, bits);
    const int channels = numChannels;
    const int frames = numFrames;
    if (depth.bits == 0 || channels <= 0 || channels > 0xFFFF || frames < 0)
        return kErrCannotStream;
    const int bytesPerValue = depth.bits / 8;
    const std::int64_t dataBytes = std::int64_t{frames} * channels * bytesPerValue;
    if (dataBytes > kMaxDataBytes)
        return kErrCannotStream;
    const bool padded = (dataBytes & 1) != 0;

    BLoopSet source;
    if (loops != nullptr)
        source.CopyData(*loops);
    else
        ReadLoops(source);
    std::vector<const BLoop*> sustain;
    for (int i = 0; i < BLoopSet::kNumLoops; ++i) {
        const BLoop& loop = *source.GetLoop(i);
        if (loop.GetLoopMode() == BLoop::eLoopUntilEnd || loop.GetLoopMode() == BLoop::eLoopUntilRelease)
            sustain.push_back(&loop);
    }

    const bool extensible = channels > 2;
    const std::uint32_t fmtBytes = extensible ? 40 : 20;
    const std::uint32_t smplBytes = 36 + 24 * static_cast<std::uint32_t>(std::max<std::size_t>(sustain.size(), 1));
    std::uint32_t riffBytes = 4 + (8 + fmtBytes) + (8 + static_cast<std::uint32_t>(dataBytes) + (padded ? 1 : 0));
    if (!sustain.empty())
        riffBytes += 8 + smplBytes;

    const unsigned blockAlign = static_cast<std::uint16_t>(channels * bytesPerValue);
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    const unsigned formatTag = depth.isFloat ? 3 : 1;
    Header h;
    h.tag("RIFF");
    h.u32(riffBytes);
    h.tag("WAVE");
    h.tag("fmt ");
    h.u32(fmtBytes);
    h.u16(extensible ? 0xFFFE : formatTag);
    h.u16(static_cast<unsigned>(channels));
    h.u32(rate);
    h.u32(blockAlign * rate);
    h.u16(blockAlign);
    h.u16(static_cast<unsigned>(depth.bits));
    h.u16(extensible ? 22 : 0);
    if (extensible) {
        h.u16(static_cast<unsigned>(depth.bits)); // valid bits
        h.u32(0);                                 // channel mask
        // The published sub-format GUID: the format tag, then a fixed tail.
        static constexpr unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        h.u16(formatTag);
        h.bytes.insert(h.bytes.end(), kGuidTail, kGuidTail + sizeof kGuidTail);
    } else {
        h.u16(0);
    }
    h.tag("data");
    h.u32(static_cast<std::uint32_t>(dataBytes));
    if (!writeAll(file, h.bytes.data(), h.bytes.size()))
        return kErrTruncated;

    const SampleDataType type = depth.bits == 8    ? kUInt8
                                : depth.bits == 16 ? kInt16
                                : depth.bits == 24 ? kInt24
                                : depth.isFloat    ? kFloat32
                                                   : kInt32;
    const std::size_t pieceValues = static_cast<std::size_t>(channels) * kPieceFrames;
    std::unique_ptr<float[]> planar(new (std::nothrow) float[pieceValues]);
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[pieceValues * 4]);
    std::vector<float*> rows;
    try {
        rows.resize(static_cast<std::size_t>(channels));
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    if (!planar || !out)
        return kErrNoMemory;
    for (int c = 0; c < channels; ++c)
        rows[static_cast<std::size_t>(c)] = planar.get() + static_cast<std::size_t>(c) * kPieceFrames;

    for (int first = 0; first < frames; first += kPieceFrames) {
        const int count = std::min(kPieceFrames, frames - first);
        // Audio held as floats is the sample's current audio (an edited sample has no other);
        // else the stored form, the whole piece at once and, when some value cannot be read,
        // value by value, so that only the unreadable ones become 0.
        if (IsAudioLoaded() && GetChannelData(0) != nullptr) {
            for (int c = 0; c < channels; ++c) {
                const float* in = GetChannelData(c);
                std::copy(in + first, in + first + count, rows[static_cast<std::size_t>(c)]);
            }
        } else if (!GetFrameRegionF32(first, first + count, 0, channels, rows.data())) {
            for (int f = 0; f < count; ++f)
                for (int c = 0; c < channels; ++c) {
                    float* one = rows[static_cast<std::size_t>(c)] + f;
                    if (!GetFrameRegionF32(first + f, first + f + 1, c, c + 1, &one))
                        *one = 0.0f;
                }
        }
        int index = 0;
        for (int f = 0; f < count; ++f)
            for (int c = 0; c < channels; ++c)
                SetFrameF32Int(out.get(), index++, type, rows[static_cast<std::size_t>(c)][f], false);
        if (!writeAll(file, out.get(), static_cast<std::size_t>(index) * bytesPerValue))
            return kErrTruncated;
    }
    // RIFF chunks start on even offsets: readers that skip by padded sizes would otherwise miss
    // the "smpl" chunk after odd-sized data.
    if (padded) {
        const unsigned char zero = 0;
        if (!writeAll(file, &zero, 1))
            return kErrTruncated;
    }

    if (!sustain.empty()) {
        Header s;
        s.tag("smpl");
        s.u32(smplBytes);
        s.u32(0); // manufacturer
        s.u32(0); // product
        s.u32(sampleRate > 0 ? 1000000000u / static_cast<std::uint32_t>(sampleRate) : 0);
        s.u32(static_cast<std::uint32_t>(std::clamp(settings.infoValid ? settings.rootKey : 60, 0, 127)));
        s.u32(0); // pitch fraction
        s.u32(0); // SMPTE format
        s.u32(0); // SMPTE offset
        s.u32(static_cast<std::uint32_t>(sustain.size()));
        s.u32(0); // sampler data
        for (const BLoop* loop : sustain) {
            s.u32(0); // identifier
            s.u32(0); // type: forward
            s.u32(static_cast<std::uint32_t>(loop->loopStart));
            s.u32(static_cast<std::uint32_t>(loop->loopStart + loop->loopLength - 1));
            s.u32(0); // fraction
            s.u32(0); // play count: endless
        }
        if (!writeAll(file, s.bytes.data(), s.bytes.size()))
            return kErrTruncated;
    }
    return kOk;
}
