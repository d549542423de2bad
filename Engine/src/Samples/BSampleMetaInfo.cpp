// The loop meta data readers: Apple Loops (AIFF 'trns', 'basc'), acidized WAV ('strc', 'acid'),
// REX loops (through the REX loop library) and beat-creator grid files ("ZGR"). Every chunk read
// is bounded by the chunk's own size and by the file, so a damaged file gives less information,
// never a read into a neighbouring chunk or a division by zero.
#include "Engine/Samples/BSample.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BString.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Samples/REXAutoHandle.h"
#include "gp/ByteOrder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using OV::GP::ByteOrder::loadBE16;
using OV::GP::ByteOrder::loadBE32;
using OV::GP::ByteOrder::loadLE16;
using OV::GP::ByteOrder::loadLE32;

namespace {

// Takes a literal of exactly four characters; "FORM" gives 0x464F524D. The step through unsigned
// char matters where char is signed, since a character above 0x7F would otherwise set all the
// higher bits.
constexpr std::uint32_t fourCC(const char (&s)[5]) noexcept
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

// The four characters of s, the first most significant.
std::uint32_t code(const char* s) noexcept
{
    // s must have at least four characters, so a shorter id needs its blanks, as in "fmt ".
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(s[i]);
    return v;
}

// The readers open with the "any type" code: the type code is only consulted on creation.
constexpr unsigned kAnyType = fourCC("XXXX");
// 15360 ticks to a quarter note in REX loops.
constexpr int kREXTicksPerBeat = 15360;

// An open file that is closed on every path out of a reader.
class ReadFile {
public:
    // A failed open leaves the length at 0. Each reader therefore tests isOpen before it reads.
    explicit ReadFile(const BFileName& name)
    {
        m_open = m_file.Open(name, false, false, kAnyType) == BFile::kOk && m_file.IsOpen();
        if (m_open)
            m_length = m_file.GetLength();
    }
    ~ReadFile() { m_file.Close(); }
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    bool isOpen() const noexcept { return m_open; }
    BFile& file() noexcept { return m_file; }
    // Negative when the position lies beyond the end, in which case read and skip refuse any size.
    std::int64_t remaining() const { return m_length - m_file.Tell(); }

    // Succeeds only if all the bytes were read. Callers pass 32-bit lengths at most, so the cast
    // to unsigned loses nothing. A size of 0 succeeds without touching the file.
    bool read(void* out, std::int64_t size)
    {
        if (size < 0 || size > remaining())
            return false;
        return size == 0 || m_file.Read(out, static_cast<unsigned>(size)) == size;
    }
    bool readAt(std::int64_t at, void* out, std::int64_t size)
    {
        if (at < 0 || at > m_length)
            return false;
        m_file.Seek(at, false);
        return read(out, size);
    }
    // The size is tested before the seek, so a damaged length is noticed here and not at some
    // later read.
    bool skip(std::int64_t size)
    {
        if (size < 0 || size > remaining())
            return false;
        m_file.Seek(size, true);
        return true;
    }
    bool readLE32(std::uint32_t& v)
    {
        unsigned char b[4];
        if (!read(b, 4))
            return false;
        v = loadLE32(b);
        return true;
    }
    // The next bytes equal tag; otherwise the position goes back to where it was.
    bool expectTag(const char* tag)
    {
        // Lets the grid reader test for optional sections: after a miss, the next test starts at
        // the same place. On a match the position is just behind the tag. A tag longer than 16
        // characters never matches.
        const std::size_t n = std::strlen(tag);
        const std::int64_t at = m_file.Tell();
        char b[16] = {};
        if (n <= sizeof b && read(b, static_cast<std::int64_t>(n)) && std::memcmp(b, tag, n) == 0)
            return true;
        m_file.Seek(at, false);
        return false;
    }

    // The top-level chunk id / formType from the start of the file.
    bool findForm(BChunkInfo& form, const char* id, const char* type, bool bigEndian, int align)
    {
        // The two codes are what FindChunk is to look for, so they have to be in place before the
        // call.
        form.id = code(id);
        form.formType = code(type);
        m_file.Seek(0, false);
        return m_file.FindChunk(&form, bigEndian, align);
    }
    // A sub-chunk of form, searched from the start of form's data, with the size as stored (the
    // search reports odd sizes padded on its first pass).
    bool findSub(BChunkInfo& sub, BChunkInfo& form, const char* id, bool bigEndian, int align)
    {
        sub.id = code(id);
        if (!m_file.FindSubChunk(&sub, &form, bigEndian, false, align))
            return false;
        unsigned char b[4];
        // The stored size is the four bytes right before the chunk's data.
        if (!readAt(sub.dataPosition - 4, b, 4))
            return false;
        const std::uint32_t stored = bigEndian ? loadBE32(b) : loadLE32(b);
        // A size above 0x7FFFFFFF is taken as damage, since it would not fit a signed 32-bit
        // value.
        if (stored > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
            return false;
        sub.size = stored;
        // Reading the size moved the position; this puts it back at the start of the chunk's data.
        m_file.Seek(sub.dataPosition, false);
        return true;
    }
    // The first `size` bytes of a chunk that holds at least that many.
    bool readChunk(const BChunkInfo& chunk, void* out, std::int64_t size)
    {
        // Leaves the position right behind the bytes read. The marker loops depend on this, as
        // they go on with plain read calls.
        return chunk.size >= size && readAt(chunk.dataPosition, out, size);
    }

private:
    BFile m_file;
    bool m_open = false;
    std::int64_t m_length = 0;
};

// int(x) of the tempo formulas, for a finite, non-negative x that an int holds.
bool truncatesToInt(double x) noexcept
{
    // Converting a double that an int cannot hold is undefined, so every tempo is tested here
    // before its cast. Not-a-number and infinity fail as well.
    return std::isfinite(x) && x >= 0.0 && x < 2147483647.0;
}

// The 80-bit IEEE extended rate of an AIFF 'COMM' chunk (bytes 8 to 17).
double extendedRate(const unsigned char* p) noexcept
{
    // 15 bits of exponent with a bias of 16383, then a 64-bit mantissa whose top bit is the whole
    // part. For 44100 the exponent is 16398 and hi is 0xAC440000: 1.3458 times 2 to the power 15
    // gives 44100.
    const int exponent = ((p[0] & 0x7F) << 8) | p[1];
    const std::uint32_t hi = loadBE32(p + 2);
    const std::uint32_t lo = loadBE32(p + 6);
    if ((p[0] & 0x80) == 0 && exponent == 0 && hi == 0 && lo == 0)
        return 0.0;
    double v = std::ldexp(static_cast<double>(hi), -31) + std::ldexp(static_cast<double>(lo), -63);
    v = std::ldexp(v, exponent - 16383);
    return (p[0] & 0x80) ? -v : v;
}

std::string upper(std::string s)
{
    // toupper is undefined for negative values, which a plain char above 0x7F can be.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// True as soon as the slices could be read, even without a tempo. The static version below is
// stricter and returns a kind only if there is a tempo too.
bool BSample::CheckForEnrichedSampleMetaInfo(BEnrichedSampleMetaInfo& info) const
{
    CheckForEnrichedSampleMetaInfo(fileName, info);
    return info.valid;
}

// The extension picks the reader and, for AIFF and WAV, a look into the file must confirm it. With
// kNone as the result, info can still hold valid slices without a tempo.
int BSample::CheckForEnrichedSampleMetaInfo(const BFileName& name, BEnrichedSampleMetaInfo& info)
{
    using Kind = BEnrichedSampleMetaInfo::Kind;
    info.BeginRead();
    const std::string ext = upper(BFile::GetVirtExtension(name, 0));
    // Captures info by reference, so it judges what the reader has just filled in.
    auto kindIfTempo = [&info](Kind kind) { return info.valid && info.hasTempo ? kind : Kind::kNone; };
    if (ext == "ZGR") {
        BFileName unused;
        // Mode 1 fills info and leaves the file name argument empty.
        GetBeatCreatorMetaInfo(name, 1, info, unused);
        return kindIfTempo(Kind::kBeatCreator);
    }
    if ((ext == "AIF" || ext == "AIFF") && BFile::FileIsAppleLoop(name)) {
        GetAppleLoopsMetaInfo(name, info);
        return kindIfTempo(Kind::kAppleLoops);
    }
    if (BFile::FileExtIsRecycle(ext)) {
        GetRecycleMetaInfo(name, info);
        return kindIfTempo(Kind::kRecycle);
    }
    if (ext == "WAV" && BFile::FileIsAcidizedWAV(name)) {
        GetAcidizedWAVMetaInfo(name, info);
        return kindIfTempo(Kind::kAcidizedWAV);
    }
    return Kind::kNone;
}

// Fills info in stages: the slices from 'trns', beats and signature from 'basc', length and tempo
// with the help of 'COMM'. A return on the way keeps what was read so far, and valid and hasTempo
// say how far it got.
void BSample::GetAppleLoopsMetaInfo(const BFileName& name, BEnrichedSampleMetaInfo& info)
{
    info.BeginRead();
    ReadFile in(name);
    BChunkInfo form, trns, basc, comm;
    if (!in.isOpen() || !in.findForm(form, "FORM", "AIFF", true, 2) || !in.findSub(trns, form, "trns", true, 2))
        return;
    // The marker count is at byte 72 of this head, and the records of 24 bytes follow directly
    // behind it.
    unsigned char head[76];
    if (!in.readChunk(trns, head, sizeof head))
        return;
    // Markers announced beyond the chunk are a damaged chunk, not markers of the next one.
    const std::uint32_t count = loadBE32(head + 72);
    // A chunk of 100 bytes has room for (100 - 76) / 24 = 1 marker. The size is at least 76 here,
    // as readChunk has checked, so the subtraction cannot go negative. The test also limits what
    // reserve is asked for.
    if (count > static_cast<std::uint32_t>((trns.size - 76) / 24))
        return;
    info.slices.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char record[24];
        // Goes on from where the last read ended. Half a list is not kept: the slices are cleared
        // and valid stays unset.
        if (!in.read(record, sizeof record)) {
            info.slices.clear();
            return;
        }
        const auto position = static_cast<std::int32_t>(loadBE32(record + 4));
        info.slices.push_back({position, static_cast<float>(position)});
    }
    std::stable_sort(info.slices.begin(), info.slices.end());
    // Set before the other chunks are looked for, so a file that lacks them still gives its
    // slices.
    info.valid = true;

    unsigned char b[16];
    if (!in.findSub(basc, form, "basc", true, 2) || !in.readChunk(basc, b, 16))
        return;
    info.numBeats = static_cast<std::int32_t>(loadBE32(b + 4));
    info.signatureNumerator = loadBE16(b + 12);
    info.signatureDenominator = loadBE16(b + 14);

    unsigned char c[18];
    if (!in.findSub(comm, form, "COMM", true, 2) || !in.readChunk(comm, c, 18))
        return;
    info.numFrames = static_cast<std::int32_t>(loadBE32(c + 2));
    const double rate = extendedRate(c + 8);
    // No tempo from a loop without length, beats or rate.
    if (!(rate > 0.0) || info.numFrames <= 0 || info.numBeats <= 0)
        return;
    // Beats per minute, rounded to hundredths: 176400 frames at 44100 last 4 seconds, 8 beats in
    // that time give 120, scaled is 12000.5, and the cast and the factor 0.01 make 120.00 of it.
    const double scaled = 60.0 / ((info.numFrames / rate) / info.numBeats) * 100.0 + 0.5;
    if (!truncatesToInt(scaled))
        return;
    info.tempo = static_cast<int>(scaled) * 0.01;
    info.hasTempo = true;
}

// Works in the same stages as the Apple Loops reader, but with little-endian values: slices from
// 'strc', beats and signature from 'acid', then the tempo from 'fmt ' and 'data'.
void BSample::GetAcidizedWAVMetaInfo(const BFileName& name, BEnrichedSampleMetaInfo& info)
{
    info.BeginRead();
    ReadFile in(name);
    BChunkInfo form, strc, acid, fmt, data;
    if (!in.isOpen() || !in.findForm(form, "RIFF", "WAVE", false, 1) || !in.findSub(strc, form, "strc", false, 1))
        return;
    unsigned char head[8];
    if (!in.readChunk(strc, head, sizeof head))
        return;
    const std::uint32_t count = loadLE32(head + 4);
    // The records are 32 bytes each, behind a head of 8 bytes: a chunk of 72 bytes holds (72 - 8)
    // / 32 = 2 of them.
    if (count > static_cast<std::uint32_t>((strc.size - 8) / 32))
        return;
    info.slices.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char record[32];
        if (!in.read(record, sizeof record)) {
            info.slices.clear();
            return;
        }
        const auto position = static_cast<std::int32_t>(loadLE32(record + 28));
        info.slices.push_back({position, static_cast<float>(position)});
    }
    std::stable_sort(info.slices.begin(), info.slices.end());
    info.valid = true;

    unsigned char a[24];
    if (!in.findSub(acid, form, "acid", false, 1) || !in.readChunk(acid, a, sizeof a))
        return;
    info.numBeats = static_cast<std::int32_t>(loadLE32(a + 12));
    info.signatureNumerator = loadLE16(a + 16);
    info.signatureDenominator = loadLE16(a + 18);

    // A longer chunk is cut to the buffer and not refused, since only the first 16 bytes are used
    // below.
    unsigned char f[2048] = {};
    if (!in.findSub(fmt, form, "fmt ", false, 1) || fmt.size < 16 ||
        !in.readChunk(fmt, f, std::min<std::int64_t>(fmt.size, sizeof f)))
        return;
    const unsigned channels = loadLE16(f + 2);
    const std::uint32_t rate = loadLE32(f + 4);
    // 24 bits give 3 bytes. Fewer than 8 bits give 0, which is refused below before it can become
    // a divisor.
    const unsigned bytesPerValue = loadLE16(f + 14) / 8u;
    // A format that gives no frame size gives no frame count, hence no tempo.
    if (!in.findSub(data, form, "data", false, 1) || data.size == 0 || channels == 0 || bytesPerValue == 0)
        return;
    // 705600 bytes in 2 channels of 2 bytes each are 176400 frames.
    info.numFrames = static_cast<std::int32_t>(static_cast<std::uint32_t>(data.size) / channels / bytesPerValue);
    if (info.numFrames == 0 || rate == 0)
        return;
    // Not rounded to hundredths, unlike the Apple Loops tempo. 8 beats in 176400 frames at a rate
    // of 44100 give 8 x 60 / 4 = 120.
    info.tempo = info.numBeats * 60.0 / (static_cast<double>(info.numFrames) / rate);
    info.hasTempo = true;
}

void BSample::GetRecycleMetaInfo(const BFileName& name, BEnrichedSampleMetaInfo& info)
{
    info.BeginRead();
    // The REX library is needed for all that follows; without it, info stays without slices and
    // tempo.
    if (!rexDLLAvailable)
        return;
    ReadFile in(name);
    if (!in.isOpen())
        return;
    REXAutoHandle rex;
    // The uses below show the layout: [2] is the number of slices, [4] the tempo in thousandths,
    // [5] the length in ticks, [6] and [7] the signature, [8] the bit depth.
    std::int32_t record[9] = {};
    if (!rex.Create(in.file()) || platform::rex::REXGetInfo(rex.handle, sizeof record, record) != platform::rex::kOk)
        return;
    const std::int32_t sliceCount = record[2], loopTempo = record[4], ppqLength = record[5];
    BSampleSettings format;
    // The REX handle was created from the same open file, so the position can be anywhere by now.
    in.file().Seek(0, false);
    if (format.ReadInfo(in.file(), kFormatREX, nullptr) != kOk || format.sampleRate <= 0)
        return;
    const double rate = format.sampleRate;
    // Whole milliseconds' resolution, through single precision.
    const double length = static_cast<float>(format.numFrames / rate * 1000.0) * 0.001;

    info.signatureNumerator = static_cast<std::uint32_t>(record[6]);
    info.signatureDenominator = static_cast<std::uint32_t>(record[7]);
    // 122880 ticks are 122880 / 15360 = 8 beats; a started beat at the end is dropped.
    info.numBeats = ppqLength / kREXTicksPerBeat;
    // The tempo as the file states it, 120000 being 120.0. The tempo field below is worked out
    // from beats and playing time and can differ from it.
    info.fileTempo = loopTempo / 1000.0;
    // -1 stands for a loop without length. truncatesToInt refuses it, so such a loop gets a tempo
    // of 0 and no hasTempo.
    const double scaled = length > 0.0 ? info.numBeats * 60.0 / length * 100.0 + 0.5 : -1.0;
    info.tempo = truncatesToInt(scaled) ? static_cast<int>(scaled) * 0.01 : 0.0;
    info.bitDepth = static_cast<std::uint32_t>(record[8]);
    info.numFrames = 0;
    // numFrames serves as the running start position: slices of 1000 and 500 frames start at 0 and
    // 1000, and the final 1500 is the length of the whole loop.
    for (std::int32_t i = 0; i < sliceCount; ++i) {
        std::int32_t slice[2] = {};
        if (platform::rex::REXGetSliceInfo(rex.handle, i, sizeof slice, slice) != platform::rex::kOk) {
            // The beats and tempo fields are already filled in at this point, but valid and
            // hasTempo stay unset, so callers must go by those two.
            info.slices.clear();
            return;
        }
        // The slice's tick position converted to frames: tick 15360 of 122880 in a loop of 4
        // seconds at 44100 gives 44100 x 61440 / 122880 = 22050. This can differ from the summed
        // start stored beside it.
        const double exact = ppqLength != 0 ? rate * (slice[0] * length) / ppqLength : 0.0;
        info.slices.push_back({info.numFrames, static_cast<float>(exact)});
        // Summed in 64 bits and then limited, so bad slice lengths can neither overflow the
        // position nor make it negative.
        info.numFrames = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(std::int64_t{info.numFrames} + slice[1], 0, std::numeric_limits<std::int32_t>::max()));
    }
    std::stable_sort(info.slices.begin(), info.slices.end());
    info.valid = true;
    info.hasTempo = truncatesToInt(scaled);
}

// Mode 0 only looks for the WAV file and skips the slices, mode 1 only fills info, and any other
// mode does both. The sections are read in a fixed order: Positions and Names must be there, while
// Peaks, Wav Path and Extras 1 may be absent.
void BSample::GetBeatCreatorMetaInfo(const BFileName& grid, int mode, BEnrichedSampleMetaInfo& info,
                                     BFileName& wavFile)
{
    info.BeginRead();
    // Emptied first, so that a damaged grid cannot leave the caller with an earlier name.
    wavFile = BFileName();
    ReadFile in(grid);
    unsigned char head[55];
    if (!in.isOpen() || !in.read(head, sizeof head))
        return;
    const std::uint32_t key = loadLE32(head + 47);
    // The first word gives the length of what follows it, so 4 + 51 bytes make up the 55 of the
    // head.
    if (loadLE32(head) != 51 || std::memcmp(head + 4, "Zero-X Grid", 11) != 0 || key == 0 || loadLE32(head + 51) != 0)
        return;
    double tempo = 0.0;
    std::memcpy(&tempo, head + 31, 8); // little-endian like the host

    std::uint32_t count = 0;
    if (!in.expectTag("Positions") || !in.readLE32(count))
        return;
    if (mode == 0) {
        // Multiplied in 64 bits, because a large count times 4 would wrap round in 32 and pass as
        // a small size.
        if (!in.skip(std::int64_t{count} * 4))
            return;
    } else {
        // Tested before reserve, so a damaged count cannot ask for more memory than the file could
        // fill.
        if (std::int64_t{count} * 4 > in.remaining())
            return;
        // Positions are stored XORed with the square of the key, which wraps at 32 bits by design
        // of unsigned arithmetic. With a key of 3 the square is 9, and a stored 1000 becomes 993.
        const std::uint32_t squared = key * key;
        info.slices.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t stored = 0;
            if (!in.readLE32(stored)) {
                info.slices.clear();
                return;
            }
            const auto position = static_cast<std::int32_t>(stored ^ squared);
            info.slices.push_back({position, static_cast<float>(position)});
        }
        // Each slice goes before the ones read so far: the list ends in reverse file order.
        std::reverse(info.slices.begin(), info.slices.end());
        // From here on the slices count, even if a later section is damaged and no tempo can be
        // given.
        info.valid = true;
    }

    std::uint32_t names = 0;
    if (!in.expectTag("Names") || !in.readLE32(names))
        return;
    // The names are passed over only to reach the next section. A damaged count does no harm, as
    // the loop ends with the first length that cannot be read.
    for (std::uint32_t i = 0; i < names; ++i) {
        std::uint32_t length = 0;
        if (!in.readLE32(length) || !in.skip(length))
            return;
    }
    if (in.expectTag("Peaks")) {
        std::uint32_t size = 0;
        if (!in.readLE32(size) || !in.skip(size))
            return;
    }

    BFileName wav;
    bool named = false;
    if (in.expectTag("Wav Path")) {
        std::uint32_t length = 0;
        // The length is compared with the rest of the file before a string of that size is
        // created.
        if (!in.readLE32(length) || static_cast<std::int64_t>(length) > in.remaining())
            return;
        std::string text(length, '\0');
        if (!in.read(text.data(), length))
            return;
        if (length > 0) {
            // Only a path that is present and not empty starts the search. Without one, the
            // fallback below is not tried either, and wav stays empty.
            named = true;
            // Only the file name counts: the grid travels with its WAV file, the stored folder not.
            BFileName stored;
            stored.FromOldStylePath(BString(text.c_str()), BFileName::kStyleColon);
            wav = grid.GetPathOnly();
            if (stored.IsEmpty() || !wav.Concat(stored.GetFileNameWithoutPath()))
                wav = BFileName();
        }
    }
    // If the named file is not there, the grid's own name is tried: loop.zgr leads to loop.wav in
    // the same folder. If that is missing too, wav ends up empty.
    if (named && (wav.IsEmpty() || !BFile::PathExists(wav))) {
        wav = grid;
        if (!wav.ExchangeExtension("wav", -1) || !BFile::PathExists(wav))
            wav = BFileName();
    }
    // Handed over before Extras 1 is read, so damage in that section does not cost the caller the
    // WAV file.
    if (mode != 1)
        wavFile = wav;
    if (mode == 0)
        return;

    // 4/4 holds when the section is absent. A section that is there but damaged ends the reading
    // without a tempo.
    std::uint32_t numerator = 4, denominator = 4;
    if (in.expectTag("Extras 1")) {
        unsigned char extras[48];
        // A length word of 44 and the 44 bytes it announces.
        if (!in.read(extras, sizeof extras) || loadLE32(extras) != 44)
            return;
        numerator = loadLE32(extras + 8);
        denominator = loadLE32(extras + 12);
    }
    if (wav.IsEmpty())
        return;
    BSampleSettings format;
    if (format.ReadInfo(wav, nullptr) != kOk || format.sampleRate <= 0)
        return;
    // Rounds to hundredths: 128.004 gives 12800.9, cut to 12800, hence 128.00.
    const double scaledTempo = 100.0 * tempo + 0.5;
    // Beats from playing time, rounded to the nearest: 176400 frames at 44100 are 4 seconds, and
    // at a tempo of 120 that makes 8. Both values are tested before any field is set, so a tempo
    // that is not a number leaves these fields of info alone.
    const double beats = format.numFrames / static_cast<double>(format.sampleRate) / 60.0 * tempo + 0.5;
    if (!truncatesToInt(scaledTempo) || !truncatesToInt(beats))
        return;
    info.signatureNumerator = numerator;
    info.signatureDenominator = denominator;
    info.tempo = static_cast<int>(scaledTempo) * 0.01;
    info.numFrames = format.numFrames;
    info.numBeats = static_cast<std::int32_t>(beats);
    info.hasTempo = true;
}
