/*
 * Builds small loop files in memory, byte by byte, and checks what BSample reads out of them:
 * slice positions, tempo, time signature and the kind of loop. Three builder structs hold a
 * well-formed file as their default values; a test changes a field or two, calls file() for the
 * bytes, writes them into the fixture's folder and passes the name to BSample. The expected
 * results stand in tables written against those defaults, so changing a default means updating the
 * rows too. Grid files also depend on WAV files in the same folder, which have to be written
 * before the grid is read.
 */
#include "Core/BFileName.h"
#include "Engine/Samples/BEnrichedSampleMetaInfo.h"
#include "Engine/Samples/BSample.h"

#include "FileNameText.h"
#include "TestSupport.h"
#include "../WaveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace tessora::test {
namespace {

using Info = BEnrichedSampleMetaInfo;

// The shifts and masks make the output independent of the host's byte order: be16(s, 0x0102)
// appends 01 02 and le16 appends 02 01. Bits above the lowest 16 are dropped.
void be16(std::string& s, unsigned v) { s += char((v >> 8) & 0xFF); s += char(v & 0xFF); }
void be32(std::string& s, std::uint32_t v) { be16(s, v >> 16); be16(s, v & 0xFFFF); }
void le16(std::string& s, unsigned v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); }
void le32(std::string& s, std::uint32_t v) { le16(s, v & 0xFFFF); le16(s, v >> 16); }

// The length field holds the size of the body alone; the zero byte that follows an odd-sized body
// is not counted. A 5-byte body gives length 5 and 14 bytes in total.
std::string chunkBE(const char* id, const std::string& body)
{
    std::string c = id;
    be32(c, static_cast<std::uint32_t>(body.size()));
    c += body;
    if (body.size() & 1)
        c += '\0';
    return c;
}
// 0xFFFFFFFF means "use the real size"; another value goes into the length field as given and may
// disagree with the body. No pad byte is added, so a body needs an even size for the next chunk to
// start at an even offset.
std::string chunkLE(const char* id, const std::string& body, std::uint32_t announced = 0xFFFFFFFF)
{
    std::string c = id;
    le32(c, announced != 0xFFFFFFFF ? announced : static_cast<std::uint32_t>(body.size()));
    return c + body;
}

// The 80-bit extended float of a whole-number rate.
std::string extended(unsigned rate)
{
    // Finds the position of the highest set bit, 15 for 44100. The exponent field becomes 16383 +
    // 15 = 16398, and shifting by 63 - 15 = 48 puts the leading one in bit 63, since this format
    // stores that bit explicitly. The rate must not be zero.
    int e = 0;
    while ((rate >> e) > 1)
        ++e;
    std::string s;
    be16(s, 16383 + e);
    const std::uint64_t mantissa = static_cast<std::uint64_t>(rate) << (63 - e);
    be32(s, static_cast<std::uint32_t>(mantissa >> 32));
    be32(s, static_cast<std::uint32_t>(mantissa));
    return s;
}

// The defaults give 88200 frames at 44100 Hz, which is 2 s, and 4 beats: 4 * 60 / 2 = 120 BPM. The
// markers are out of order, so a reader has to sort them to return 100, 200, 300.
struct AppleLoop {
    std::vector<std::int32_t> markers{300, 100, 200};
    std::uint32_t announced = 3; // marker count in the 'trns' chunk
    bool basc = true;
    std::uint32_t beats = 4;
    std::uint32_t frames = 88200;
    unsigned rate = 44100;
    unsigned numerator = 3, denominator = 4;

    std::string file() const
    {
        std::string comm;
        be16(comm, 1);
        be32(comm, frames);
        be16(comm, 16);
        comm += extended(rate);
        // The marker count stands at offset 72 and the 24-byte records start at 76, with the
        // position at offset 4 of a record. The count comes from its own field and not from
        // markers.size(), so a file can announce 4 markers and hold 3.
        std::string trns(72, '\0');
        be32(trns, announced);
        for (std::int32_t m : markers) {
            std::string record(4, '\0');
            be32(record, static_cast<std::uint32_t>(m));
            record.resize(24, '\0');
            trns += record;
        }
        // The beats stand at offset 4 and the two halves of the signature at 12 and 14, in a body
        // of 16 bytes.
        std::string b(4, '\0');
        be32(b, beats);
        b.resize(12, '\0');
        be16(b, numerator);
        be16(b, denominator);
        std::string ssnd(8, '\0');
        // Holds 16 frames of 16 bits whatever `frames` says, so the 2 s behind the expected tempo
        // can only come from the count in 'COMM'.
        ssnd.resize(8 + 2 * 16, '\0');
        // 'trns' first and 'COMM' last: sub-chunks are found wherever they stand.
        std::string body = "AIFF" + chunkBE("trns", trns) + (basc ? chunkBE("basc", b) : "") + chunkBE("SSND", ssnd) +
                           chunkBE("COMM", comm);
        std::string f = "FORM";
        be32(f, static_cast<std::uint32_t>(body.size()));
        return f + body;
    }
};

// No chunk stores a frame count here; it follows from the size of the data: 200002 bytes at 2
// bytes per frame are 100001 frames.
struct AcidWAV {
    std::vector<std::int32_t> slices{500, 0, 250};
    std::uint32_t announced = 3;
    std::uint32_t beats = 3;
    unsigned channels = 1, bits = 16, rate = 44100;
    std::uint32_t dataBytes = 2 * 100001;
    bool acid = true;

    std::string file() const
    {
        std::string fmt;
        le16(fmt, 1);
        le16(fmt, channels);
        le32(fmt, rate);
        le32(fmt, rate * channels * bits / 8);
        // Integer division: one channel of 4 bits gives 4 / 8 = 0 bytes per frame, and zero
        // channels give 0 as well. Two rows of the test use this to leave the reader without a
        // divisor for the frame count.
        le16(fmt, channels * bits / 8);
        le16(fmt, bits);
        // The count stands at offset 4. Records of 32 bytes follow from offset 8, and the slice
        // position is the last 4 bytes of a record.
        std::string strc(4, '\0');
        le32(strc, announced);
        for (std::int32_t s : slices) {
            std::string record(28, '\0');
            le32(record, static_cast<std::uint32_t>(s));
            strc += record;
        }
        // The beats stand at offset 12 and the signature 7/8 at 16 and 18, in a body of 24 bytes.
        std::string a(12, '\0');
        le32(a, beats);
        le16(a, 7);
        le16(a, 8);
        a.resize(24, '\0');
        std::string body = "WAVE" + chunkLE("fmt ", fmt) + chunkLE("data", std::string(dataBytes, '\0')) +
                           chunkLE("strc", strc) + (acid ? chunkLE("acid", a) : "");
        std::string f = "RIFF";
        le32(f, static_cast<std::uint32_t>(body.size()));
        return f + body;
    }
};

// A header with fixed offsets, followed by sections that start with their name. cutAt shortens the
// finished bytes; npos keeps them whole.
struct Grid {
    std::vector<std::int32_t> positions{100, 200, 300};
    std::uint32_t key = 7;
    double tempo = 120.0;
    std::int32_t byte51 = 0;
    std::int32_t version = 51;
    bool peaks = true;
    bool wavPath = true;
    std::string path = "Macintosh HD:Users:someone:Loops:beat.wav";
    bool extras = true;
    std::size_t cutAt = std::string::npos;

    std::string file() const
    {
        std::string f;
        le32(f, static_cast<std::uint32_t>(version));
        f += "Zero-X Grid";
        // The resizes pin the offsets: tempo at 31, key at 47, byte51 at 51 and "Positions" at 55.
        // Text in front of them has to fit, because resize would cut off a longer one.
        f.resize(31, '\0');
        char t[8];
        // The double goes in as raw host bytes, unlike the integers around it, which le32 writes
        // low byte first on any host.
        std::memcpy(t, &tempo, 8);
        f.append(t, 8);
        f.resize(47, '\0');
        le32(f, key);
        le32(f, static_cast<std::uint32_t>(byte51));
        f += "Positions";
        le32(f, static_cast<std::uint32_t>(positions.size()));
        // Positions are masked by XOR with the square of the key. With key 7, 100 is stored as 100
        // ^ 49 = 85, and the same XOR turns 85 back into 100. A zero key would change nothing, and
        // the test expects such a grid to be refused.
        for (std::int32_t p : positions)
            le32(f, static_cast<std::uint32_t>(p) ^ (key * key));
        f += "Names";
        // Two names with a length in front, the second one empty, so a reader has to step over
        // entries of varying size to reach the later sections.
        le32(f, 2);
        le32(f, 3);
        f += "one";
        le32(f, 0);
        if (peaks) {
            f += "Peaks";
            le32(f, 5);
            f += "12345";
        }
        if (wavPath) {
            f += "Wav Path";
            le32(f, static_cast<std::uint32_t>(path.size()));
            f += path;
        }
        if (extras) {
            f += "Extras 1";
            std::string block;
            // 44 is the number of bytes after this field in the 48-byte block. The signature 6/8
            // stands at offsets 8 and 12.
            le32(block, 44);
            le32(block, 0);
            le32(block, 6);
            le32(block, 8);
            block.resize(48, '\0');
            f += block;
        }
        return f.substr(0, cutAt);
    }
};

// GoogleTest constructs a new fixture for each test, so a test works with its own TempDir object
// and has to write the files it needs itself.
class MetaInfo : public ::testing::Test {
protected:
    BFileName write(const std::string& name, const std::string& bytes) const { return pathOf(dir.write(name, bytes)); }
    TempDir dir;
};

using Positions = std::vector<std::int32_t>;

// Keeps the order of info.slices, so comparing the result also checks the sorting. A mismatch
// between the two position fields is reported without ending the test.
Positions positions(const Info& info)
{
    std::vector<std::int32_t> out;
    for (const Info::Slice& s : info.slices) {
        EXPECT_EQ(s.exactPosition, static_cast<float>(s.position));
        out.push_back(s.position);
    }
    return out;
}

TEST_F(MetaInfo, AppleLoops)
{
    struct Row {
        const char* name;
        AppleLoop loop;
        int kind;
        bool valid;
        bool hasTempo;
        double tempo;
    };
    AppleLoop noBasc;
    noBasc.basc = false;
    AppleLoop overAnnounced;
    overAnnounced.announced = 4;
    // 100001 / 44100 is about 2.2676 s, and 3 * 60 / 2.2676 is about 79.379, which this reader is
    // expected to round to 79.38.
    AppleLoop odd;
    odd.beats = 3;
    odd.frames = 100001;
    AppleLoop noBeats;
    noBeats.beats = 0;
    AppleLoop noFrames;
    noFrames.frames = 0;
    const Row rows[] = {
        {"4 beats over 2 s", AppleLoop{}, Info::kAppleLoops, true, true, 120.0},
        {"rounded to two decimals", odd, Info::kAppleLoops, true, true, 79.38},
        {"no 'basc': slices only", noBasc, Info::kNone, true, false, 0.0},
        {"more markers announced than held", overAnnounced, Info::kNone, false, false, 0.0},
        {"zero beats: no tempo", noBeats, Info::kNone, true, false, 0.0},
        {"zero frames: no tempo", noFrames, Info::kNone, true, false, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const BFileName name = write("loop.aif", row.loop.file());
        Info info;
        EXPECT_EQ(BSample::CheckForEnrichedSampleMetaInfo(name, info), row.kind);
        EXPECT_EQ(info.valid, row.valid);
        EXPECT_EQ(info.hasTempo, row.hasTempo);
        // valid speaks for the slices alone: a loop without a tempo can still be valid, while its
        // kind is then kNone. An invalid record must hold no slices at all.
        EXPECT_EQ(positions(info), row.valid ? Positions({100, 200, 300}) : Positions());
        if (row.hasTempo) {
            EXPECT_NEAR(info.tempo, row.tempo, 1e-9);
            EXPECT_EQ(info.signatureNumerator, 3u);
            EXPECT_EQ(info.signatureDenominator, 4u);
            EXPECT_EQ(static_cast<std::uint32_t>(info.numFrames), row.loop.frames);
        }
        // Expected in every row, also where a tempo was computed: that result goes into tempo and
        // leaves fileTempo at -1.
        EXPECT_EQ(info.fileTempo, -1.0);
        EXPECT_EQ(info.bitDepth, 0u);
    }
}

TEST_F(MetaInfo, AcidizedWAV)
{
    struct Row {
        const char* name;
        AcidWAV wav;
        int kind;
        bool valid;
        bool hasTempo;
        double tempo;
    };
    AcidWAV emptyData;
    emptyData.dataBytes = 0;
    AcidWAV noChannels;
    noChannels.channels = 0;
    AcidWAV fourBits;
    fourBits.bits = 4;
    AcidWAV overAnnounced;
    overAnnounced.announced = 40;
    // Same beats and length as the odd Apple loop, but here the full value of about 79.3792 is
    // expected instead of 79.38.
    const Row rows[] = {
        {"tempo not rounded", AcidWAV{}, Info::kAcidizedWAV, true, true, 3 * 60.0 / (100001 / 44100.0)},
        {"empty data: slices and signature only", emptyData, Info::kNone, true, false, 0.0},
        {"zero channels: no frame count", noChannels, Info::kNone, true, false, 0.0},
        {"under 8 bits: no frame count", fourBits, Info::kNone, true, false, 0.0},
        {"more slices announced than held", overAnnounced, Info::kNone, false, false, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const BFileName name = write("loop.wav", row.wav.file());
        Info info;
        EXPECT_EQ(BSample::CheckForEnrichedSampleMetaInfo(name, info), row.kind);
        EXPECT_EQ(info.valid, row.valid);
        EXPECT_EQ(info.hasTempo, row.hasTempo);
        EXPECT_EQ(positions(info), row.valid ? Positions({0, 250, 500}) : Positions());
        // Tested on valid and not on hasTempo, because the beats and the signature are expected
        // even where no frame count, and so no tempo, can be had.
        if (row.valid) {
            EXPECT_EQ(info.signatureNumerator, 7u);
            EXPECT_EQ(info.signatureDenominator, 8u);
            EXPECT_EQ(info.numBeats, 3);
        }
        if (row.hasTempo) {
            EXPECT_DOUBLE_EQ(info.tempo, row.tempo);
            EXPECT_EQ(info.numFrames, 100001);
        }
    }
}

// The grid's slices, its WAV file and the tempo computed from that file.
TEST_F(MetaInfo, BeatCreatorGrid)
{
    // The two lengths differ so that the frame count in the result shows which file was used.
    dir.write("beat.wav", monoWave16(88200));
    dir.write("named.wav", monoWave16(44100));
    struct Row {
        const char* name;
        Grid grid;
        bool valid;
        const char* wav; // the WAV file resolved, "" for none
        bool hasTempo;
    };
    Grid missingWav;
    missingWav.path = "Macintosh HD:elsewhere:gone.wav";
    Grid fallbackToo;
    fallbackToo.path = "Macintosh HD:elsewhere:gone.wav";
    Grid noPath;
    noPath.wavPath = false;
    Grid noPeaks;
    noPeaks.peaks = false;
    Grid noExtras;
    noExtras.extras = false;
    Grid shortPositions;
    // 55 header bytes, 9 for "Positions", 4 for the count and 6 more: one whole position and half
    // of the second, against an announced count of 3.
    shortPositions.cutAt = 55 + 9 + 4 + 6;
    Grid shortPath;
    shortPath.extras = false;
    // The extras have to be off before file() is called, so that the path is the last section.
    // Cutting 3 bytes then leaves the path shorter than its announced length.
    shortPath.cutAt = shortPath.file().size() - 3;
    Grid badVersion;
    badVersion.version = 52;
    Grid noKey;
    noKey.key = 0;
    Grid byte51;
    byte51.byte51 = 1;
    // A path that is absent or cut short costs the WAV file and the tempo but not the slices.
    // named.wav exists during these rows, so an empty result also shows that the grid's own name
    // is tried only when a path was read.
    const Row rows[] = {
        {"stored file name in the grid's folder", Grid{}, true, "beat.wav", true},
        {"missing file: the grid's own name", missingWav, true, "named.wav", true},
        {"no 'Wav Path': no tempo", noPath, true, "", false},
        {"no peaks", noPeaks, true, "beat.wav", true},
        {"no extras: 4/4", noExtras, true, "beat.wav", true},
        {"positions cut short", shortPositions, false, "", false},
        {"path cut short", shortPath, true, "", false},
        {"wrong header size", badVersion, false, "", false},
        {"zero key", noKey, false, "", false},
        {"byte 51 set", byte51, false, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const BFileName grid = write("named.ZGR", row.grid.file());
        Info info;
        BFileName wav;
        BSample::GetBeatCreatorMetaInfo(grid, 2, info, wav);
        EXPECT_EQ(info.valid, row.valid);
        // The grid stores 100, 200, 300 and the result is expected in descending order, unlike the
        // ascending lists of the other two formats.
        EXPECT_EQ(positions(info), row.valid ? Positions({300, 200, 100}) : Positions());
        EXPECT_EQ(wav.IsEmpty() ? std::string() : wav.GetFileNameWithoutPath().getOSPath(), row.wav);
        EXPECT_EQ(info.hasTempo, row.hasTempo);
        if (row.hasTempo) {
            EXPECT_NEAR(info.tempo, 120.0, 1e-9);
            const bool beat = std::string(row.wav) == "beat.wav";
            EXPECT_EQ(info.numFrames, beat ? 88200 : 44100);
            // The beats follow from the length at 120 BPM: 88200 frames are 2 s and 4 beats, 44100
            // frames are 1 s and 2 beats.
            EXPECT_EQ(info.numBeats, beat ? 4 : 2);
            EXPECT_EQ(info.signatureNumerator, row.grid.extras ? 6u : 4u);
            EXPECT_EQ(info.signatureDenominator, row.grid.extras ? 8u : 4u);
        }
        // The general entry point has to agree with the direct call. It reports kBeatCreator only
        // when a tempo was found; valid slices alone give kNone.
        Info checked;
        EXPECT_EQ(BSample::CheckForEnrichedSampleMetaInfo(grid, checked), row.hasTempo ? Info::kBeatCreator : Info::kNone);
        EXPECT_EQ(checked.valid, row.valid);
    }
    // named.wav was the fallback for a stored path that leads nowhere. Without it the same grid
    // has no WAV file left and gets no tempo.
    std::filesystem::remove(dir / "named.wav");
    Info info;
    BFileName wav;
    BSample::GetBeatCreatorMetaInfo(write("named.ZGR", missingWav.file()), 2, info, wav);
    EXPECT_TRUE(wav.IsEmpty()) << "neither file exists";
    EXPECT_FALSE(info.hasTempo);
}

TEST_F(MetaInfo, GridModesAndTheSampleThatStandsForTheGrid)
{
    dir.write("beat.wav", monoWave16(88200));
    const BFileName grid = write("loop.ZGR", Grid{}.file());
    Info info;
    BFileName wav;
    // Mode 0 resolves the WAV file and leaves the record empty. Mode 1 below fills the record and
    // returns no file name; mode 2, used in the test above, does both.
    BSample::GetBeatCreatorMetaInfo(grid, 0, info, wav);
    EXPECT_FALSE(info.valid);
    EXPECT_FALSE(info.hasTempo);
    EXPECT_TRUE(info.slices.empty());
    EXPECT_EQ(wav.GetFileNameWithoutPath().getOSPath(), "beat.wav");

    // wav still holds beat.wav from the call before, so the empty name expected below shows that
    // the call clears it.
    BSample::GetBeatCreatorMetaInfo(grid, 1, info, wav);
    EXPECT_TRUE(info.valid);
    EXPECT_TRUE(info.hasTempo);
    EXPECT_TRUE(wav.IsEmpty());

    // A sample made for the grid plays the WAV file it names.
    BSample sample(grid);
    EXPECT_EQ(sample.fileName.GetFileNameWithoutPath().getOSPath(), "beat.wav");
    EXPECT_EQ(sample.format, BSampleEnums::kFormatWAV);
    // beat.wav lies in the same folder, yet without a stored path the sample has nothing to stand
    // for and its format stays unknown.
    BSample orphan(write("orphan.ZGR", Grid{.wavPath = false}.file()));
    EXPECT_EQ(orphan.format, BSampleEnums::kFormatUnknown);
}

// One reader per extension, and nothing from files that carry no loop data or REX loops
// without the REX library.
TEST_F(MetaInfo, ReaderIsChosenByExtension)
{
    // Ends the test at once where the REX library is present, because the .REX and .rx2 rows count
    // on its absence.
    ASSERT_FALSE(BSample::rexDLLAvailable);
    struct Row {
        const char* file;
        std::string bytes;
    };
    const Row rows[] = {
        {"apple.wav", AppleLoop{}.file()},  // AIFF contents under a WAV name
        {"acid.aif", AcidWAV{}.file()},     // and the other way round
        {"plain.wav", monoWave16(100)},
        {"loop.REX", AcidWAV{}.file()},
        {"loop.rx2", std::string(64, 'x')},
        {"missing.aif", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // Empty bytes mark a file that is not created; only its name is passed on.
        const BFileName name = row.bytes.empty() ? pathOf(dir / row.file) : write(row.file, row.bytes);
        Info info;
        // Stale values are put in first, so the checks after the call show that the record is
        // reset even when the file is missing or its contents do not fit.
        info.slices.push_back({1, 1.0f});
        info.valid = info.hasTempo = true;
        EXPECT_EQ(BSample::CheckForEnrichedSampleMetaInfo(name, info), Info::kNone);
        EXPECT_FALSE(info.valid);
        EXPECT_FALSE(info.hasTempo);
        EXPECT_TRUE(info.slices.empty());
    }
    Info rex;
    BSample::GetRecycleMetaInfo(write("r.REX", "REX?"), rex);
    EXPECT_FALSE(rex.valid);
    EXPECT_EQ(rex.fileTempo, -1.0);
}

// Every prefix of a valid file gives a consistent record (a partly read slice list is emptied).
TEST_F(MetaInfo, TruncatedFilesGiveConsistentRecords)
{
    dir.write("beat.wav", monoWave16(88200));
    // 20 data bytes keep the WAV file at 208 bytes. The default size would make the loop below
    // write about 200000 files.
    const std::pair<const char*, std::string> files[] = {
        {"t.aif", AppleLoop{}.file()}, {"t.wav", AcidWAV{.dataBytes = 20}.file()}, {"t.ZGR", Grid{}.file()}};
    for (const auto& [file, bytes] : files) {
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            const BFileName name = write(file, bytes.substr(0, cut));
            Info info;
            const int kind = BSample::CheckForEnrichedSampleMetaInfo(name, info);
            // A kind other than kNone promises both slices and a tempo. The list holds all three
            // slices or none: a cut inside it must not leave one or two behind.
            ASSERT_TRUE(kind == Info::kNone || (info.valid && info.hasTempo)) << file << " " << cut;
            ASSERT_TRUE(info.valid || info.slices.empty()) << file << " " << cut;
            ASSERT_TRUE(info.slices.empty() || info.slices.size() == 3u) << file << " " << cut;
        }
    }
}

} // namespace
} // namespace tessora::test
