// The header readers of the sample file formats: each fills the settings from a file positioned
// where the sample begins, and the loops the file carries when a loop set is given. Every read is
// checked against the bytes the file holds, so a damaged header gives a result code, never a
// read outside the file.
#include "Engine/Samples/BSampleSettings.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BPoolMem.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/REXAutoHandle.h"
#include "gp/ByteOrder.h"
#include "gp/FileName.h"
#include "platform/ResourceFork.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using OV::GP::ByteOrder::loadBE16;
using OV::GP::ByteOrder::loadBE32;
using OV::GP::ByteOrder::loadLE16;
using OV::GP::ByteOrder::loadLE32;

namespace {

// The data type of integer PCM of `bits` bits (8-bit data as `eightBitType`: unsigned in WAV,
// signed in AIFF) or of 32-bit float; -1 for any other depth.
std::int32_t pcmDataType(int bits, bool isFloat, std::int32_t eightBitType) noexcept
{
    if (isFloat)
        return bits == 32 ? BSampleEnums::kFloat32 : -1;
    switch (bits) {
    case 8: return eightBitType;
    case 16: return BSampleEnums::kInt16;
    case 24: return BSampleEnums::kInt24;
    case 32: return BSampleEnums::kInt32;
    default: return -1;
    }
}

using R = BSampleEnums::Result;
constexpr int kMaxChannels = 16;
constexpr int kMaxLoops = BLoopSet::kNumLoops;

constexpr std::uint32_t fourCC(const char (&s)[5]) noexcept
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

// Reads at absolute positions of one open file, never past its end. Small reads are served
// from a window of the file read in one go: a header is a dozen reads of a few bytes, each of
// which would otherwise cost three system calls, and whole instruments read thousands of them.
// The file's position afterwards is wherever the last window or large read left it.
class Reader {
public:
    explicit Reader(BFile& f) : file(f), length(f.GetLength()) {}

    bool read(std::int64_t at, void* out, std::int64_t size)
    {
        if (at < 0 || size < 0 || at + size > length)
            return false;
        if (size == 0)
            return true;
        if (size > kWindow)
            return readDirect(at, out, size);
        if (at < m_windowAt || at + size > m_windowAt + m_windowSize) {
            const std::int64_t want = std::min<std::int64_t>(kWindow, length - at);
            m_windowSize = 0;
            if (!readDirect(at, m_window, want))
                return false;
            m_windowAt = at;
            m_windowSize = want;
        }
        std::memcpy(out, m_window + (at - m_windowAt), static_cast<std::size_t>(size));
        return true;
    }

    // A chunk with a code and a 32-bit size, searched in [begin, end). First with a pad byte
    // after odd sizes, then without, since writers disagree on the padding.
    struct Chunk {
        std::int64_t data = -1; // position of the chunk's data
        std::int64_t size = 0;  // its stored size
    };
    bool findChunk(std::int64_t begin, std::int64_t end, std::uint32_t id, bool bigEndian, Chunk& out)
    {
        end = std::min(end, length);
        for (int pass = 0; pass < 2; ++pass) {
            std::int64_t at = begin;
            unsigned char h[8];
            while (at + 8 <= end && read(at, h, 8)) {
                const std::uint32_t code = loadBE32(h);
                const std::int64_t size = bigEndian ? loadBE32(h + 4) : loadLE32(h + 4);
                if (code == id) {
                    out.data = at + 8;
                    out.size = size;
                    return true;
                }
                at += 8 + size + (pass == 0 ? (size & 1) : 0);
            }
        }
        return false;
    }

    BFile& file;
    const std::int64_t length;

private:
    static constexpr std::int64_t kWindow = 4096;

    bool readDirect(std::int64_t at, void* out, std::int64_t size)
    {
        file.Seek(at, false);
        return file.Tell() == at && file.Read(out, static_cast<unsigned>(size)) == size;
    }

    unsigned char m_window[kWindow];
    std::int64_t m_windowAt = 0;
    std::int64_t m_windowSize = 0;
};

void clearLoops(BLoopSet* loops)
{
    if (loops == nullptr)
        return;
    for (int i = 0; i < kMaxLoops; ++i)
        loops->loops[i].ResetParameters();
}

void setLoop(BLoop& loop, int start, int length, int count, bool alternating, int mode)
{
    loop.loopStart = loop.loopStart2 = start;
    loop.loopLength = loop.loopLength2 = length;
    loop.loopCount = count;
    loop.alternating = alternating;
    loop.SetLoopMode(mode);
}

// The 80-bit extended float of an AIFF rate, truncated; out of range gives INT32_MIN.
std::int32_t extendedToInt(const unsigned char* p) noexcept
{
    const int exponent = ((p[0] & 0x7F) << 8) | p[1];
    const std::uint32_t hi = loadBE32(p + 2);
    const std::uint32_t lo = loadBE32(p + 6);
    if (exponent == 0 && hi == 0 && lo == 0)
        return 0;
    double v = std::ldexp(static_cast<double>(hi), -31) + std::ldexp(static_cast<double>(lo), -63);
    v = std::ldexp(v, exponent - 16383);
    if (p[0] & 0x80)
        v = -v;
    v = std::trunc(v);
    if (!(v >= static_cast<double>(INT32_MIN) && v <= static_cast<double>(INT32_MAX)))
        return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// MIDI notes only: files carry unity notes from 0 to 65535 (WAV) or -128 to 127 (AIFF).
std::int32_t midiKey(std::int64_t key) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(key, 0, 127));
}

std::int32_t toS32(std::int64_t v) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// A frame count the sample's 32-bit frame positions can address.
bool framesFit(std::int64_t frames) noexcept
{
    return frames <= INT32_MAX;
}

// The largest size a 32-bit chunk size stores; writers that overflow it leave this value.
constexpr std::int64_t kMaxChunkSize = 0xFFFFFFFF;

} // namespace

int BSampleSettings::ReadInfo(BFile& file, BSampleEnums::eFormat format, BLoopSet* loops)
{
    switch (format) {
    case BSampleEnums::kFormatWAV: return ReadWAVInfo(file, loops);
    case BSampleEnums::kFormatAIF: return ReadAIFInfo(file, loops);
    case BSampleEnums::kFormatOCW: return ReadOCWInfo(file, loops);
    case BSampleEnums::kFormatREX: return ReadREXInfo(file, loops);
    case BSampleEnums::kFormatSND: return ReadSNDInfo(file, loops);
    case BSampleEnums::kFormatSD2: return ReadSDIIInfo(file, loops);
    default: return R::kErrUnknownFormat;
    }
}

int BSampleSettings::ReadInfo(const BFileName& name, BLoopSet* loops)
{
    BFile file;
    if (file.Open(name, false, false, 0) != BFile::kOk || !file.IsOpen())
        return R::kErrNotOpened;
    return ReadInfo(file, GetFormatFromExt(BFile::GetVirtExtension(name, 0)), loops);
}

int BSampleSettings::ReadWAVInfo(BFile& file, BLoopSet* loops)
{
    Reader in(file);
    const std::int64_t start = file.Tell();
    unsigned char riff[12];
    if (!in.read(start, riff, 12) || loadBE32(riff) != fourCC("RIFF") || loadBE32(riff + 8) != fourCC("WAVE"))
        return R::kErrUnknownFormat;
    // The form's size is not trusted: damaged files understate it; the chunks end with the file.
    const std::int64_t body = start + 12;
    const std::int64_t end = in.length;

    Reader::Chunk fmt;
    if (!in.findChunk(body, end, fourCC("fmt "), false, fmt))
        return R::kErrTruncated;
    unsigned char f[2048] = {};
    const std::int64_t fmtBytes = std::min<std::int64_t>(fmt.size, sizeof f);
    if (fmtBytes < 16 || !in.read(fmt.data, f, fmtBytes))
        return R::kErrTruncated;
    const unsigned tag = loadLE16(f);
    const int channels = loadLE16(f + 2);
    const std::int32_t rate = static_cast<std::int32_t>(loadLE32(f + 4));
    const int bits = loadLE16(f + 14);
    // No player can pace a rate of 0 or one beyond 2^31 (negative once stored).
    if (channels < 1 || channels > kMaxChannels || rate <= 0)
        return R::kErrUnsupported;

    static constexpr unsigned char kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    static constexpr unsigned char kGuidTailBE[12] = {0x00, 0x00, 0x00, 0x10, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    bool isFloat = false;
    if (tag == 3) {
        isFloat = true;
    } else if (tag == 0xFFFE) {
        if (fmtBytes < 40)
            return R::kErrUnsupported;
        const unsigned char* g = f + 24;
        const bool le = std::memcmp(g + 4, kGuidTail, 12) == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0;
        const bool be = std::memcmp(g + 4, kGuidTailBE, 12) == 0 && g[0] == 0 && g[1] == 0 && g[2] == 0;
        const unsigned kind = le ? g[0] : be ? g[3] : 0;
        if (kind == 3)
            isFloat = true;
        else if (kind != 1)
            return R::kErrUnsupported;
    } else if (tag != 1) {
        return R::kErrUnsupported;
    }
    const std::int32_t type = pcmDataType(bits, isFloat, BSampleEnums::kUInt8);
    if (type < 0)
        return R::kErrUnsupported;

    Reader::Chunk data;
    if (!in.findChunk(body, end, fourCC("data"), false, data) || data.size == 0)
        return R::kErrTruncated;
    // A data chunk at the 32-bit limit with more audio after it: the file has outgrown its
    // format, and what its sizes say is not what it holds.
    if (data.size == kMaxChunkSize && in.length - data.data > kMaxChunkSize)
        return R::kErrTooLong;
    const std::int64_t frames = data.size / (bits / 8 * channels);
    if (!framesFit(frames))
        return R::kErrTooLong;

    std::int32_t root = 60;
    Reader::Chunk smpl;
    const bool haveSmpl = in.findChunk(body, end, fourCC("smpl"), false, smpl) && smpl.size >= 60;
    unsigned char h[36];
    if (haveSmpl && in.read(smpl.data, h, 36))
        root = midiKey(static_cast<std::int16_t>(loadLE32(h + 12) & 0xFFFF));
    else if (haveSmpl)
        return R::kErrTruncated;
    if (loops != nullptr) {
        clearLoops(loops);
        if (haveSmpl) {
            const std::uint32_t count = loadLE32(h + 28);
            const std::int64_t held = (smpl.size - 36) / 24;
            const int records = static_cast<int>(std::min<std::int64_t>({count, held, kMaxLoops}));
            int next = 0;
            for (int i = 0; i < records; ++i) {
                unsigned char r[24];
                if (!in.read(smpl.data + 36 + 24 * i, r, 24))
                    break;
                std::int64_t ls = loadLE32(r + 8);
                const std::int64_t le = loadLE32(r + 12);
                if (le - ls < 3)
                    continue;
                std::int64_t length = le - ls + 1;
                if (ls > frames)
                    ls = length = 0;
                if (ls + length >= frames)
                    length = frames - ls;
                setLoop(loops->loops[next++], toS32(ls), toS32(length), toS32(loadLE32(r + 20)), false,
                        BLoop::eLoopUntilEnd);
            }
        }
    }

    dataType = type;
    sampleRate = rate;
    numChannels = channels;
    numFrames = static_cast<std::int32_t>(frames);
    dataOffset = data.data;
    fileStartOffset = start;
    rootKey = root;
    tuneFactor = 1.0f;
    bigEndian = false;
    dataSize = frames * channels * (bits / 8);
    infoValid = true;
    if (!dfdInfoValid)
        CalculateDFDInfo(bits, channels, numFrames);
    return R::kOk;
}

int BSampleSettings::ReadAIFInfo(BFile& file, BLoopSet* loops)
{
    Reader in(file);
    const std::int64_t start = file.Tell();
    unsigned char form[12];
    if (!in.read(start, form, 12) || loadBE32(form) != fourCC("FORM"))
        return R::kErrUnknownFormat;
    const bool aifc = loadBE32(form + 8) == fourCC("AIFC");
    if (!aifc && loadBE32(form + 8) != fourCC("AIFF"))
        return R::kErrUnknownFormat;
    const std::int64_t body = start + 12;
    const std::int64_t end = in.length;

    Reader::Chunk comm;
    if (!in.findChunk(body, end, fourCC("COMM"), true, comm))
        return R::kErrTruncated;
    unsigned char c[22] = {};
    const std::int64_t commBytes = std::min<std::int64_t>(comm.size, aifc ? 22 : 18);
    if (commBytes < (aifc ? 22 : 18) || !in.read(comm.data, c, commBytes))
        return R::kErrTruncated;
    const int channels = static_cast<std::int16_t>(loadBE16(c));
    const std::uint32_t commFrames = loadBE32(c + 2);
    const int bits = static_cast<std::int16_t>(loadBE16(c + 6));
    const std::int32_t rate = extendedToInt(c + 8);
    bool big = true;
    bool isFloat = false;
    if (aifc) {
        const std::uint32_t kind = loadBE32(c + 18);
        if (kind == fourCC("sowt") || kind == fourCC("ni24") || kind == fourCC("ni32"))
            big = false;
        else if (kind == fourCC("fl32") || kind == fourCC("FL32"))
            isFloat = true;
        else if (kind != fourCC("NONE") && kind != fourCC("twos") && kind != fourCC("in24") && kind != fourCC("in32"))
            return R::kErrUnsupported;
    }
    if (channels < 1 || channels > kMaxChannels || rate <= 0)
        return R::kErrUnsupported;
    const std::int32_t type = pcmDataType(bits, isFloat, BSampleEnums::kInt8);
    if (type < 0)
        return R::kErrUnsupported;

    Reader::Chunk ssnd;
    unsigned char s[8];
    if (!in.findChunk(body, end, fourCC("SSND"), true, ssnd))
        return R::kErrTruncated;
    if (!in.read(ssnd.data, s, 8))
        return R::kErrTruncated;
    const std::int64_t audio = ssnd.data + 8 + loadBE32(s);

    std::int32_t root = 60;
    Reader::Chunk inst;
    const bool haveInst = in.findChunk(body, end, fourCC("INST"), true, inst);
    unsigned char ins[20] = {};
    if (haveInst) {
        const std::int64_t n = std::min<std::int64_t>(inst.size, 20);
        if (!in.read(inst.data, ins, n))
            return R::kErrTruncated;
        root = midiKey(static_cast<signed char>(ins[0]));
    }
    if (ssnd.size == kMaxChunkSize && in.length - ssnd.data > kMaxChunkSize)
        return R::kErrTooLong;
    const std::int64_t frames =
        std::min<std::int64_t>(commFrames, std::max<std::int64_t>(ssnd.size - 8, 0) / (bits / 8 * channels));
    if (!framesFit(frames))
        return R::kErrTooLong;

    if (loops != nullptr && haveInst) {
        clearLoops(loops);
        struct Marker {
            int id;
            std::int64_t position;
        };
        Marker markers[kMaxLoops];
        int numMarkers = 0;
        Reader::Chunk mark;
        bool abandoned = false;
        if (in.findChunk(body, end, fourCC("MARK"), true, mark)) {
            unsigned char n[2];
            if (!in.read(mark.data, n, 2))
                return R::kErrTruncated;
            const int stored = std::max<int>(static_cast<std::int16_t>(loadBE16(n)), 0);
            const int kept = std::min(stored, kMaxLoops);
            // Writers disagree on the pad byte after a name: none, one after names of even length
            // (records of even size, as the format has it), or one after every name. The first
            // layout whose records fill the chunk exactly wins, else the last one read. Every
            // stored record is walked, so that markers beyond the kept ones still prove a layout.
            for (int pass = 0; pass < 3 && !abandoned; ++pass) {
                numMarkers = 0;
                std::int64_t remaining = mark.size - 2;
                std::int64_t at = mark.data + 2;
                for (int read = 0; remaining >= 7 && read < stored; ++read) {
                    unsigned char r[7];
                    if (!in.read(at, r, 7)) {
                        abandoned = true;
                        break;
                    }
                    const int count = r[6];
                    const int pad = pass == 0 ? 0 : pass == 1 ? (count % 2 == 0 ? 1 : 0) : 1;
                    const int consumed = 7 + count + pad;
                    if (consumed > remaining)
                        break;
                    if (numMarkers < kept)
                        markers[numMarkers++] = {static_cast<std::int16_t>(loadBE16(r)), loadBE32(r + 2)};
                    remaining -= consumed;
                    at += consumed;
                }
                if (remaining == 0)
                    break;
            }
        }
        if (abandoned) {
            numMarkers = 0;
        } else if (numMarkers > 0) {
            auto position = [&](int id) {
                std::int64_t found = -1;
                for (int i = 0; i < numMarkers; ++i)
                    if (markers[i].id == id)
                        found = markers[i].position;
                return found;
            };
            int next = 0;
            const struct {
                int playMode, begin, end, loopMode;
            } kinds[2] = {
                {static_cast<std::int16_t>(loadBE16(ins + 8)), static_cast<std::int16_t>(loadBE16(ins + 10)),
                 static_cast<std::int16_t>(loadBE16(ins + 12)), BLoop::eLoopUntilRelease},
                {static_cast<std::int16_t>(loadBE16(ins + 14)), static_cast<std::int16_t>(loadBE16(ins + 16)),
                 static_cast<std::int16_t>(loadBE16(ins + 18)), BLoop::eLoopUntilEnd},
            };
            for (const auto& k : kinds) {
                if (k.playMode <= 0)
                    continue;
                const std::int64_t b = position(k.begin);
                const std::int64_t e = position(k.end);
                // An end before its begin would give a negative length.
                if (b >= 0 && e > 4 && e > b)
                    setLoop(loops->loops[next++], toS32(b), toS32(e - b), 0, k.playMode == 2, k.loopMode);
            }
        }
    } else {
        clearLoops(loops);
    }

    dataType = type;
    sampleRate = rate;
    numChannels = channels;
    numFrames = static_cast<std::int32_t>(frames);
    dataOffset = audio;
    fileStartOffset = start;
    rootKey = root;
    tuneFactor = 1.0f;
    bigEndian = big;
    dataSize = frames * channels * (bits / 8);
    infoValid = true;
    if (!dfdInfoValid)
        CalculateDFDInfo(bits, channels, numFrames);
    return R::kOk;
}

int BSampleSettings::ReadOCWInfo(BFile& file, BLoopSet* loops)
{
    static constexpr std::uint32_t kMagic = 0xD69EA801u;
    static constexpr std::uint32_t kMinVersion = 304;
    Reader in(file);
    const std::int64_t start = file.Tell();
    unsigned char h[120];
    if (!in.read(start, h, sizeof h))
        return R::kErrTruncated;
    std::uint32_t magic = loadLE32(h);
    bool swapped = false;
    auto u32 = [&](int at) { return swapped ? loadBE32(h + at) : loadLE32(h + at); };
    auto u16 = [&](int at) { return swapped ? loadBE16(h + at) : loadLE16(h + at); };
    if (magic != kMagic) {
        swapped = true;
        magic = u32(0);
        if (magic != kMagic)
            return R::kErrUnknownFormat;
    }
    const std::uint32_t version = u32(4);
    if (version < kMinVersion)
        return R::kErrUnknownFormat;
    const int bits = u16(10);
    std::int32_t type = -1;
    switch (bits) {
    case 16: type = BSampleEnums::kCodedInt16; break;
    case 24: type = BSampleEnums::kCodedInt24; break;
    // Only the flag's lowest bit counts, and version 304 files are integer whatever it holds.
    case 32: type = (version != kMinVersion && (h[32] & 1) != 0) ? BSampleEnums::kCodedFloat32 : BSampleEnums::kCodedInt32; break;
    default: return R::kErrUnknownFormat;
    }
    const int channels = u16(8);
    const std::int32_t frames = static_cast<std::int32_t>(u32(16));
    const std::int32_t areaSize = static_cast<std::int32_t>(u32(28));
    const std::int32_t rate = static_cast<std::int32_t>(u32(12));
    // A frame count beyond 2^31 has no block-offset table a sample could address.
    if (frames < 0)
        return R::kErrTooLong;
    if (channels < 1 || channels > kMaxChannels || rate <= 0)
        return R::kErrUnsupported;
    // The block area as the loader reads it; every block address lies inside it, so it must lie
    // inside the file (the loader fills the last four bytes of 16-bit data that a file lacks).
    const std::int64_t areaBytes =
        areaSize >= 0 ? areaSize : std::int64_t{frames} * channels * (bits / 8);
    if (areaBytes > std::numeric_limits<std::int32_t>::max())
        return R::kErrUnknownFormat;
    const std::int64_t slack = type == BSampleEnums::kCodedInt16 ? 4 : 0;
    const std::int64_t areaAt = start + u32(24);
    if (areaAt + areaBytes > in.length + slack)
        return R::kErrTruncated;

    if (blockOffsets.load(std::memory_order_acquire) == nullptr) {
        if (BPoolMem::globalSampleObjPoolMem == nullptr)
            return R::kErrNoMemory;
        const int entries = NumBlockOffsets(std::max(frames, 0));
        const std::int64_t tableAt = start + u32(20);
        if (tableAt + std::int64_t{4} * entries > in.length)
            return R::kErrTruncated;
        std::vector<unsigned char> raw(std::size_t{4} * static_cast<std::size_t>(entries));
        if (!in.read(tableAt, raw.data(), static_cast<std::int64_t>(raw.size())))
            return R::kErrTruncated;
        // Group g spans entries g to g + 1 of the area, from its start (entry 0) to its end (the
        // last entry): a table that starts elsewhere, steps back or leaves the area addresses no
        // block of this file.
        std::int64_t previous = 0;
        for (int i = 0; i + 1 < entries; ++i) {
            const std::int64_t at = loadLE32(raw.data() + 4 * static_cast<std::size_t>(i));
            if (at < previous || at > areaBytes || (i == 0 && at != 0))
                return R::kErrUnknownFormat;
            previous = at;
        }
        auto* table = static_cast<int*>(BPoolMem::globalSampleObjPoolMem->Alloc(sizeof(int) * entries));
        if (table == nullptr)
            return R::kErrNoMemory;
        for (int i = 0; i + 1 < entries; ++i)
            table[i] = static_cast<int>(loadLE32(raw.data() + 4 * static_cast<std::size_t>(i)));
        table[entries - 1] = static_cast<int>(areaBytes);
        blockDataOffset = static_cast<std::int32_t>(u32(24));
        InstallBlockOffsets(table);
    }

    dataType = type;
    sampleRate = rate;
    numChannels = channels;
    numFrames = frames;
    dataOffset = start;
    fileStartOffset = start;
    rootKey = 60;
    tuneFactor = 1.0f;
    bigEndian = swapped;
    dataSize = areaBytes;
    infoValid = true;
    if (!dfdInfoValid)
        CalculateDFDInfo(bits, channels, frames);
    clearLoops(loops);
    return R::kOk;
}

int BSampleSettings::ReadREXInfo(BFile& file, BLoopSet* loops)
{
    if (!BSample::rexDLLAvailable)
        return R::kErrUnsupported;
    REXAutoHandle rex;
    std::int32_t info[9] = {};
    if (!rex.Create(file) || platform::rex::REXGetInfo(rex.handle, sizeof info, info) != platform::rex::kOk)
        return R::kErrNotOpened;
    const int channels = info[0];
    if (channels != 1 && channels != 2)
        return R::kErrTruncated;
    // A rate of 0 or below is one the library could not render at.
    if (info[1] <= 0 || platform::rex::REXSetOutputSampleRate(rex.handle, info[1]) != platform::rex::kOk)
        return R::kErrNotOpened;
    std::int64_t frames = 0;
    for (int slice = 0; slice < info[2]; ++slice) {
        std::int32_t record[2] = {};
        if (platform::rex::REXGetSliceInfo(rex.handle, slice, sizeof record, record) != platform::rex::kOk)
            return R::kErrTruncated;
        frames += std::max(record[1], 0);
    }
    dataType = BSampleEnums::kFloat32;
    sampleRate = info[1];
    numChannels = channels;
    if (!framesFit(frames))
        return R::kErrTooLong;
    numFrames = static_cast<std::int32_t>(frames);
    dataOffset = fileStartOffset = 0;
    rootKey = 60;
    tuneFactor = 1.0f;
    bigEndian = false;
    dataSize = frames * channels * 4;
    infoValid = true;
    if (!dfdInfoValid)
        CalculateDFDInfo(32, channels, numFrames);
    clearLoops(loops);
    return R::kOk;
}

int BSampleSettings::ReadSNDInfo(BFile& file, BLoopSet* loops)
{
    Reader in(file);
    const std::int64_t start = file.Tell();
    unsigned char h[42];
    if (!in.read(start, h, sizeof h))
        return R::kErrTruncated;
    // The Sun/NeXT sound files that share the extension: their header read as this one's gives
    // positions made of their fields and annotation, often no frames at all.
    if (loadBE32(h) == fourCC(".snd") || loadBE32(h) == fourCC("dns."))
        return R::kErrUnknownFormat;
    if (h[0] == 1 && h[1] == 1)
        return R::kErrNotOpened;
    if (h[21] > 1)
        return R::kErrTruncated;
    const int channels = h[21] + 1;
    const auto tune = static_cast<signed char>(h[20]);
    const std::int32_t first = static_cast<std::int32_t>(loadLE32(h + 22));
    const std::int32_t last = static_cast<std::int32_t>(loadLE32(h + 30));
    // A start before the data describes no audio; nor does an end at or before the start, which
    // would load as an empty sample.
    if (first < 0)
        return R::kErrTruncated;
    if (last <= first)
        return R::kErrUnknownFormat;
    const std::int64_t frames = static_cast<std::int64_t>(last) - first;
    const std::int64_t audio = start + 42 + 2 * static_cast<std::int64_t>(first);
    // Audio that starts past the file's end would be cut to nothing when it is read.
    if (audio + 2 * channels > in.length)
        return R::kErrTruncated;

    dataType = BSampleEnums::kInt16;
    sampleRate = 44100; // the header's rate field is not honoured
    numChannels = channels;
    numFrames = static_cast<std::int32_t>(frames); // the difference of two 32-bit positions
    dataOffset = audio;
    fileStartOffset = start;
    rootKey = 60;
    tuneFactor = static_cast<float>(std::pow(2.0, tune / 120.0));
    bigEndian = false;
    dataSize = static_cast<std::int64_t>(channels) * frames * 2;
    infoValid = true;
    if (!dfdInfoValid)
        CalculateDFDInfo(16, channels, numFrames);
    if (loops != nullptr) {
        clearLoops(loops);
        const std::int32_t loopLength = static_cast<std::int32_t>(loadLE32(h + 34));
        if (loopLength >= 4 && h[38] == 1) {
            const std::int64_t loopEnd = static_cast<std::int32_t>(loadLE32(h + 26));
            const std::int64_t ls = std::max<std::int64_t>(std::min<std::int64_t>(loopEnd - loopLength, frames - 4), 0);
            const std::int64_t length = std::max<std::int64_t>(std::min<std::int64_t>(loopLength, frames - ls), 0);
            setLoop(loops->loops[0], toS32(ls), toS32(length), 0, false, BLoop::eLoopUntilEnd);
        }
    }
    return R::kOk;
}

int BSampleSettings::ReadSDIIInfo(BFile& file, BLoopSet* loops)
{
    // Sound Designer II keeps its format in the resource fork; the data fork is the audio alone.
    // A sample that does not start the file is an item of a container: the open file is the
    // container, whose fork, if any, is not the sample's.
    const std::int64_t start = file.Tell();
    OV::GP::FSRef ref;
    if (start != 0 || !file.GetName().ToFSRef(ref))
        return R::kErrUnsupported;
    platform::ResourceFork fork;
    if (fork.open(ref.path) != platform::ResourceFork::Status::kOpened)
        return R::kErrUnsupported;

    // 'STR ' resources hold a count byte and decimal text ("2", "44100.000000").
    auto number = [&](std::int16_t id, double& out) {
        platform::ResourceFork::Resource str;
        if (!fork.find(fourCC("STR "), id, str) || str.size < 1 || str.data[0] > str.size - 1)
            return false;
        const char* text = reinterpret_cast<const char*>(str.data + 1);
        const char* end = text + str.data[0];
        while (text < end && *text == ' ')
            ++text;
        const auto [next, error] = std::from_chars(text, end, out);
        return error == std::errc() && std::isfinite(out);
    };
    double bytesText = 0, rateText = 0, channelsText = 0;
    if (!number(1000, bytesText) || !number(1001, rateText) || !number(1002, channelsText))
        return R::kErrUnsupported;
    static constexpr std::int32_t kTypes[4] = {BSampleEnums::kInt8, BSampleEnums::kInt16, BSampleEnums::kInt24,
                                               BSampleEnums::kInt32};
    if (!(bytesText >= 1 && bytesText <= 4 && bytesText == std::trunc(bytesText)) ||
        !(channelsText >= 1 && channelsText <= kMaxChannels - 1 && channelsText == std::trunc(channelsText)))
        return R::kErrUnsupported;
    const int bytes = static_cast<int>(bytesText);
    const int channels = static_cast<int>(channelsText);
    const double rate = std::trunc(rateText);
    if (!(rate >= 1 && rate <= INT32_MAX))
        return R::kErrUnsupported;
    const std::int64_t frames = file.GetLength() / (std::int64_t{bytes} * channels);
    if (!framesFit(frames))
        return R::kErrTooLong;

    if (loops != nullptr) {
        clearLoops(loops);
        // Loop records of 14 bytes from offset 8: start and end frame first. Resource data is
        // stored most significant byte first, as is the audio of these files.
        platform::ResourceFork::Resource ll;
        if (fork.find(fourCC("sdLL"), 1000, ll) && ll.size >= 8) {
            const std::size_t held = (ll.size - 8) / 14;
            const int count = static_cast<int>(std::min<std::size_t>({loadBE16(ll.data + 6), held, kMaxLoops}));
            for (int i = 0; i < count; ++i) {
                const unsigned char* r = ll.data + 8 + 14 * i;
                const std::int64_t ls = loadBE32(r);
                const std::int64_t le = std::min<std::int64_t>(loadBE32(r + 4), frames);
                // A loop that ends before it starts or lies beyond the audio is none.
                if (le > ls)
                    setLoop(loops->loops[i], toS32(ls), toS32(le - ls), 0, false, BLoop::eLoopUntilEnd);
            }
        }
    }

    dataType = kTypes[bytes - 1];
    sampleRate = static_cast<std::int32_t>(rate);
    numChannels = channels;
    numFrames = static_cast<std::int32_t>(frames);
    dataOffset = start;
    fileStartOffset = start;
    rootKey = 60;
    tuneFactor = 1.0f;
    bigEndian = true;
    dataSize = frames * channels * bytes;
    infoValid = true;
    if (!dfdInfoValid)
        CalculateDFDInfo(8 * bytes, channels, numFrames);
    return R::kOk;
}
