// Loop meta data from outside: Apple Loops AIFF ('trns', 'basc', 'COMM'), acidized WAV ('strc',
// 'acid', 'fmt ', 'data') and beat-creator grid files. Any chunk or section must give a
// consistent record (slices only with valid, a tempo only with valid and hasTempo, a kind only
// with both), never a read outside the file. The first input byte picks the reader; the rest is
// the file. The grid's WAV file exists beside it under the grid's own name, so the tempo path
// runs as well whatever path the input stores.

#include "EngineFuzzSupport.h"

#include "Engine/Samples/BEnrichedSampleMetaInfo.h"
#include "Engine/Samples/BSample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The casts to bytes come from masking with 0xFF, and the 32-bit writers split a value into two
// 16-bit halves, so 0x01020304 becomes 04 03 02 01 here and 01 02 03 04 through put32be.
void put16le(fuzz::Bytes& b, unsigned v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); }
void put32le(fuzz::Bytes& b, unsigned v) { put16le(b, v & 0xFFFF); put16le(b, v >> 16); }
void put16be(fuzz::Bytes& b, unsigned v) { b.push_back((v >> 8) & 0xFF); b.push_back(v & 0xFF); }
void put32be(fuzz::Bytes& b, unsigned v) { put16be(b, v >> 16); put16be(b, v & 0xFFFF); }
// Appends the characters without a terminator or a length; a caller whose format needs a length
// writes it first.
void text(fuzz::Bytes& b, const char* t) { b.insert(b.end(), t, t + std::strlen(t)); }

void chunk(fuzz::Bytes& b, const char* id, const fuzz::Bytes& body, bool bigEndian)
{
    text(b, id);
    bigEndian ? put32be(b, static_cast<unsigned>(body.size())) : put32le(b, static_cast<unsigned>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    // The size field keeps the unpadded length while an odd big-endian body gets a zero byte after
    // it: 3 bytes are announced as 3 and stored as 4. Little-endian chunks get no padding, so
    // their bodies must have even sizes, as the 16, 24, 72 and 400 bytes in acidWAV do.
    if (bigEndian && (body.size() & 1))
        b.push_back(0);
}

fuzz::Bytes appleLoop()
{
    fuzz::Bytes comm;
    put16be(comm, 1); put32be(comm, 88200); put16be(comm, 16);
    const std::uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    comm.insert(comm.end(), rate, rate + 10);
    fuzz::Bytes trns(72, 0);
    put32be(trns, 3);
    // Each marker takes 24 bytes with its position at offset 4. The positions are deliberately out
    // of order, so the sortedness check in the harness has something to test.
    for (unsigned m : {300u, 100u, 200u}) {
        put32be(trns, 0); put32be(trns, m); trns.resize(trns.size() + 16, 0);
    }
    fuzz::Bytes basc(4, 0);
    put32be(basc, 4); basc.resize(12, 0); put16be(basc, 4); put16be(basc, 4);
    fuzz::Bytes body;
    text(body, "AIFF");
    chunk(body, "COMM", comm, true);
    chunk(body, "basc", basc, true);
    chunk(body, "trns", trns, true);
    chunk(body, "SSND", fuzz::Bytes(16, 0), true);
    fuzz::Bytes file;
    chunk(file, "FORM", body, true);
    return file;
}

fuzz::Bytes acidWAV()
{
    fuzz::Bytes fmt;
    put16le(fmt, 1); put16le(fmt, 2); put32le(fmt, 44100); put32le(fmt, 44100 * 4); put16le(fmt, 4); put16le(fmt, 16);
    fuzz::Bytes strc(4, 0);
    put32le(strc, 2);
    // Each record is 32 bytes with its position in the last four. 64 comes before 0, again
    // unsorted, and both lie within the 100 frames of the data chunk (400 bytes at 4 per frame).
    for (unsigned s : {64u, 0u}) {
        strc.resize(strc.size() + 28, 0); put32le(strc, s);
    }
    fuzz::Bytes acid(12, 0);
    put32le(acid, 2); put16le(acid, 4); put16le(acid, 4); acid.resize(24, 0);
    fuzz::Bytes body;
    text(body, "WAVE");
    chunk(body, "fmt ", fmt, false);
    chunk(body, "acid", acid, false);
    chunk(body, "strc", strc, false);
    chunk(body, "data", fuzz::Bytes(400, 0), false);
    fuzz::Bytes file;
    chunk(file, "RIFF", body, false);
    return file;
}

// Builds the grid image at fixed offsets: the tempo at 31, the key at 47 and the first named
// section at 55, which is 51 bytes after the leading 32-bit value. Changing a field's width shifts
// all that follows.
fuzz::Bytes grid(const std::string& wavName)
{
    fuzz::Bytes f;
    put32le(f, 51);
    text(f, "Zero-X Grid");
    f.resize(31, 0);
    const double tempo = 96.5;
    // Copies the double in the host's byte order, which matches the other little-endian fields
    // only on a little-endian host.
    const auto* t = reinterpret_cast<const std::uint8_t*>(&tempo);
    f.insert(f.end(), t, t + 8);
    f.resize(47, 0);
    const unsigned key = 12345;
    put32le(f, key); put32le(f, 0);
    text(f, "Positions"); put32le(f, 3);
    // Positions are stored XORed with the square of the key, and the same XOR restores them: 12345
    // squared is 152399025, so 10 is stored as 152399035.
    for (unsigned p : {10u, 20u, 30u})
        put32le(f, p ^ (key * key));
    text(f, "Names"); put32le(f, 1); put32le(f, 2); text(f, "ab");
    text(f, "Peaks"); put32le(f, 3); text(f, "xyz");
    // The 6 counts the five characters of "Disk:" and the extra colon, so a name of 5 characters
    // gives a length of 11.
    text(f, "Wav Path"); put32le(f, static_cast<unsigned>(wavName.size() + 6)); text(f, "Disk:"); text(f, ":");
    text(f, wavName.c_str());
    text(f, "Extras 1");
    fuzz::Bytes extras;
    // 44 is the size of the block after this first value, as the block is padded to 48 bytes.
    put32le(extras, 44); put32le(extras, 0); put32le(extras, 7); put32le(extras, 8);
    extras.resize(48, 0);
    f.insert(f.end(), extras.begin(), extras.end());
    return f;
}

// One object shared by seeds() and the harness, created on first use, so the name put into the
// grid seed is that of the file written below.
fuzz::ScratchFile& wavFile()
{
    static fuzz::ScratchFile wav(".wav");
    return wav;
}

// Without a slash, find_last_of gives npos, and adding 1 wraps to 0, so the whole string is
// returned.
std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

fuzz::Bytes withSelector(std::uint8_t selector, const fuzz::Bytes& file)
{
    // Braces make a buffer holding one byte; parentheses would take the selector as a size.
    fuzz::Bytes out{selector};
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    out.emplace_back("apple-loop", withSelector(0, appleLoop()));
    out.emplace_back("acid-wav", withSelector(1, acidWAV()));
    out.emplace_back("grid", withSelector(2, grid(baseName(wavFile().path()))));
    return out;
}

void check(const BEnrichedSampleMetaInfo& info, int kind)
{
    if (!info.valid && !info.slices.empty())
        __builtin_trap();
    // This holds in one direction only: a record with valid and hasTempo but kind 0 passes.
    if (kind != 0 && !(info.valid && info.hasTempo))
        __builtin_trap();
    if (info.valid && info.hasTempo && !std::isfinite(info.tempo))
        __builtin_trap();
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::ScratchFile files[3] = {fuzz::ScratchFile(".aif"), fuzz::ScratchFile("-acid.wav"), fuzz::ScratchFile(".ZGR")};
    // Runs once, before the first grid is read; the grid seed holds only the WAV's name, not its
    // audio.
    static const bool wavWritten = [] {
        const fuzz::Bytes wav = fuzz::monoWave16(4410);
        wavFile().write(wav.data(), wav.size());
        return true;
    }();
    (void)wavWritten;
    if (size < 1)
        return 0;
    // The remainder maps every byte value to a reader, so 5 picks the grid just as 2 does.
    const int reader = data[0] % 3;
    const BFileName& name = files[reader].write(data + 1, size - 1);

    BEnrichedSampleMetaInfo info;
    // info is passed by reference and the inner call finishes before check starts, so check sees
    // the filled record.
    check(info, BSample::CheckForEnrichedSampleMetaInfo(name, info));
    // Equal neighbours and an empty list count as sorted.
    if (reader == 0 || reader == 1)
        if (!std::is_sorted(info.slices.begin(), info.slices.end()))
            __builtin_trap();
    if (reader == 2) {
        // info is not cleared between calls, so mode 0 must itself reset valid that the call above
        // may have set, while wav starts fresh for each mode. Mode 0 must leave the record invalid
        // and mode 1 must leave the WAV name empty.
        for (int mode = 0; mode < 3; ++mode) {
            BFileName wav;
            BSample::GetBeatCreatorMetaInfo(name, mode, info, wav);
            // Kind 0 skips the kind rule, as this call's result gives none to test.
            check(info, 0);
            if ((mode == 1 && !wav.IsEmpty()) || (mode == 0 && info.valid))
                __builtin_trap();
        }
    }
    return 0;
}
