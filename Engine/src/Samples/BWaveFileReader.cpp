/*
 * Reads RIFF/WAVE audio and hands it to a BSample as 32-bit floats, one whole channel after
 * another. Two stages are joined by a BWaveFormat: readFormat walks the chunks and records the
 * layout and position of the sample data, then readAudio reads that region in steps, decodes it
 * and passes it on in a single call. Load runs both stages, ReadFormat only the first, and
 * LoadData only the second, with a layout its caller supplies. File access goes through
 * ItemReader, which checks item-relative offsets against the item's length.
 */
#include "Engine/Samples/BWaveFileReader.h"

#include "Engine/BSampleSettings.h"

#include "Core/BFile.h"
#include "Engine/BSample.h"
#include "gp/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr std::uint16_t kFormatPCM = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// Bytes read and decoded per step, so a long file needs no second copy of its raw data.
constexpr std::int64_t kReadStep = 1 << 20;

using OV::GP::ByteOrder::loadLE16;
using OV::GP::ByteOrder::loadLE32;

// A BFile positioned relative to the first byte of the file or container item.
class ItemReader {
public:
    bool open(const BFileName& name)
    {
        int length = 0;
        if (m_file.Open(name, false, false, 0, &length) != BFile::kOk || !m_file.IsOpen())
            return false;
        // The position right after opening is the item's start, which need not be 0 inside a
        // container; readAt adds it to each offset.
        m_base = m_file.Tell();
        m_length = length;
        return m_base >= 0 && m_length >= 0;
    }
    std::int64_t length() const noexcept { return m_length; }
    bool readAt(std::int64_t offset, void* out, std::int64_t size)
    {
        // A request reaching past the end fails as a whole instead of being shortened.
        if (offset < 0 || size < 0 || offset + size > m_length)
            return false;
        const std::int64_t at = m_base + offset;
        // Seek takes an int, so a larger position would not survive the cast.
        if (at > std::numeric_limits<int>::max())
            return false;
        m_file.Seek(static_cast<int>(at), false);
        if (m_file.Tell() != at)
            return false;
        return m_file.Read(out, static_cast<unsigned>(size)) == size;
    }

private:
    BFile m_file;
    int m_base = 0;
    std::int64_t m_length = 0;
};

// Turns one stored sample into a float; integers are divided by half their range, so the lowest
// value gives -1.0. The bytes are first copied to b in little-endian order, so the cases need not
// care about the source order. bytes must be 1 to 4, the size of b, which formatIsDecodable
// ensures for readAudio.
float decode(const unsigned char* p, int bytes, bool isFloat, bool bigEndian) noexcept
{
    unsigned char b[4] = {};
    for (int i = 0; i < bytes; ++i)
        b[i] = bigEndian ? p[bytes - 1 - i] : p[i];
    switch (bytes) {
    case 1:
        return (static_cast<int>(b[0]) - 128) / 128.0f; // WAVE stores 8-bit data unsigned
    case 2:
        return static_cast<std::int16_t>(loadLE16(b)) / 32768.0f;
    case 3: {
        std::int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
        // Extends the sign from bit 23: bytes FF FF FF give 0xFFFFFF, which becomes -1, while
        // 0x7FFFFF stays positive.
        if (v & 0x800000)
            v -= 0x1000000;
        return static_cast<float>(v) / 8388608.0f;
    }
    default: {
        const std::uint32_t bits = loadLE32(b);
        if (isFloat) {
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        return static_cast<float>(static_cast<std::int32_t>(bits) / 2147483648.0);
    }
    }
}

bool formatIsDecodable(const BWaveFormat& f) noexcept
{
    if (f.isFloat)
        return f.bitsPerSample == 32;
    return f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 || f.bitsPerSample == 32;
}

// Checks the layout even though readFormat did, because LoadData passes one straight from its
// caller. Only the final SetAudioF32 touches the sample, so an earlier failure leaves it as it
// was.
BWaveFileReader::Result readAudio(ItemReader& in, const BWaveFormat& format, BSample& sample)
{
    if (!formatIsDecodable(format))
        return BWaveFileReader::kUnsupported;
    if (format.channels <= 0 || format.channels > BSample::kMaxChannels || format.sampleRate <= 0 ||
        format.frames < 0 || format.frames > std::numeric_limits<std::int32_t>::max())
        return BWaveFileReader::kBadData;
    const int bytes = format.bitsPerSample / 8;
    const std::int64_t frameBytes = static_cast<std::int64_t>(bytes) * format.channels;
    if (format.dataOffset < 0 || format.dataOffset + format.frames * frameBytes > in.length())
        return BWaveFileReader::kBadData;
    const std::int64_t frames = format.frames;
    std::vector<float> planar;
    std::vector<unsigned char> raw;
    try {
        planar.resize(static_cast<std::size_t>(frames * format.channels));
        // The step is rounded down to whole frames so that none is split between two reads. For
        // 24-bit stereo, 6 bytes per frame, 1048576 becomes 1048572 bytes, or 174762 frames.
        raw.resize(static_cast<std::size_t>(std::min(frames * frameBytes, kReadStep - kReadStep % frameBytes)));
    } catch (const std::bad_alloc&) {
        return BWaveFileReader::kNoMemory;
    }
    const std::int64_t framesPerStep = static_cast<std::int64_t>(raw.size()) / frameBytes;
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t n = std::min(framesPerStep, frames - done);
        if (!in.readAt(format.dataOffset + done * frameBytes, raw.data(), n * frameBytes))
            return BWaveFileReader::kBadData;
        const unsigned char* p = raw.data();
        // p walks the interleaved samples in file order while channel c fills its own run of the
        // output. With 100 stereo frames, frame 5 of the second channel lands at index 105.
        for (std::int64_t i = 0; i < n; ++i)
            for (int c = 0; c < format.channels; ++c, p += bytes)
                planar[static_cast<std::size_t>(c * frames + done + i)] =
                    decode(p, bytes, format.isFloat, format.bigEndian);
        done += n;
    }
    // With zero frames the loop above does not run; a refusal is then reported as bad data,
    // otherwise as lack of memory.
    if (!sample.SetAudioF32(planar.data(), static_cast<int>(frames), format.channels, format.sampleRate))
        return frames == 0 ? BWaveFileReader::kBadData : BWaveFileReader::kNoMemory;
    return BWaveFileReader::kOk;
}

// Returns at the first data chunk, which must follow a fmt chunk because its length can only be
// turned into frames once the layout is known. On failure, format may be partly filled.
BWaveFileReader::Result readFormat(ItemReader& in, BWaveFormat& format)
{
    format = BWaveFormat{};
    unsigned char head[12];
    if (!in.readAt(0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return BWaveFileReader::kUnsupported;
    bool haveFormat = false;
    std::uint16_t tag = 0;
    std::int32_t blockAlign = 0;
    std::int64_t pos = 12;
    while (pos + 8 <= in.length()) {
        unsigned char chunk[8];
        if (!in.readAt(pos, chunk, 8))
            return BWaveFileReader::kBadData;
        const std::int64_t size = loadLE32(chunk + 4);
        const std::int64_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[40] = {};
            // A chunk shorter than 40 bytes leaves the rest of fmt zero; of a longer one only the
            // first 40 bytes are read.
            if (size < 16 || !in.readAt(body, fmt, std::min<std::int64_t>(size, sizeof fmt)))
                return BWaveFileReader::kBadData;
            tag = loadLE16(fmt);
            format.channels = loadLE16(fmt + 2);
            // The field is unsigned, so it is capped to keep large rates from turning negative in
            // the cast.
            format.sampleRate = static_cast<std::int32_t>(std::min<std::uint32_t>(loadLE32(fmt + 4), 0x7FFFFFFF));
            blockAlign = loadLE16(fmt + 12);
            format.bitsPerSample = loadLE16(fmt + 14);
            if (tag == kFormatExtensible) {
                // The sub-format GUID starts with the plain format tag.
                if (size < 40)
                    return BWaveFileReader::kBadData;
                tag = loadLE16(fmt + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return BWaveFileReader::kBadData;
            if (tag != kFormatPCM && tag != kFormatFloat)
                return BWaveFileReader::kUnsupported;
            format.isFloat = tag == kFormatFloat;
            if (!formatIsDecodable(format))
                return BWaveFileReader::kUnsupported;
            // blockAlign must be the packed frame size, such as 2 * 3 = 6 for 24-bit stereo. This
            // also rules out zero before the division below.
            if (format.channels <= 0 || format.channels > BSample::kMaxChannels || format.sampleRate <= 0 ||
                blockAlign != format.channels * (format.bitsPerSample / 8))
                return BWaveFileReader::kBadData;
            // The header may claim more data than the file holds, so the size is cut to what is
            // there. An incomplete last frame is dropped: 10 bytes with a blockAlign of 4 give 2
            // frames.
            const std::int64_t available = std::min(size, in.length() - body);
            format.dataOffset = body;
            format.frames = available / blockAlign;
            return BWaveFileReader::kOk;
        }
        // A 5-byte chunk advances pos by 8 + 5 + 1 = 14. A size running past the end just ends the
        // loop.
        pos = body + size + (size & 1); // chunks are padded to even sizes
    }
    return haveFormat ? BWaveFileReader::kBadData : BWaveFileReader::kUnsupported;
}

} // namespace

const char* BWaveFileReader::Describe(Result result) noexcept
{
    switch (result) {
    case kOk:
        return "no error";
    case kCannotOpen:
        return "file not found";
    case kUnsupported:
        return "unsupported format";
    case kBadData:
        return "damaged file";
    case kNoMemory:
        return "out of memory";
    }
    return "unknown error";
}

// If the file cannot be opened, format keeps its old contents; otherwise readFormat resets it
// first.
BWaveFileReader::Result BWaveFileReader::ReadFormat(const BFileName& file, BWaveFormat& format)
{
    ItemReader in;
    if (!in.open(file))
        return kCannotOpen;
    return readFormat(in, format);
}

BWaveFileReader::Result BWaveFileReader::Load(const BFileName& file, BSample& sample)
{
    ItemReader in;
    if (!in.open(file))
        return kCannotOpen;
    BWaveFormat format;
    const Result r = readFormat(in, format);
    return r != kOk ? r : readAudio(in, format, sample);
}

// No header is parsed here, so the file need not be a WAVE file, and big-endian data can be read
// by setting bigEndian in format.
BWaveFileReader::Result BWaveFileReader::LoadData(const BFileName& file, const BWaveFormat& format, BSample& sample)
{
    ItemReader in;
    if (!in.open(file))
        return kCannotOpen;
    return readAudio(in, format, sample);
}

void BWaveFileReader::ToSettings(const BWaveFormat& format, BSampleSettings& settings)
{
    // Filled as a local and assigned whole, so fields not set here lose their previous values in
    // settings.
    BSampleSettings s;
    if (format.isFloat)
        s.dataType = BSampleEnums::kFloat32;
    else
        s.dataType = format.bitsPerSample == 8    ? BSampleEnums::kUInt8
                     : format.bitsPerSample == 16 ? BSampleEnums::kInt16
                     : format.bitsPerSample == 24 ? BSampleEnums::kInt24
                                                  : BSampleEnums::kInt32;
    s.sampleRate = format.sampleRate;
    s.numChannels = format.channels;
    s.numFrames = format.frames;
    s.dataOffset = format.dataOffset;
    s.containerOffset = 0;
    s.littleEndian = !format.bigEndian;
    // Size of the sample data in bytes: 1000 frames of 16-bit stereo give 1000 * 2 * 2 = 4000.
    s.expectedSize = format.frames * format.channels * (format.bitsPerSample / 8);
    s.valid = true;
    s.CalculateDFDInfo(format.bitsPerSample, format.channels, format.frames);
    settings = s;
}
