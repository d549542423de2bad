// Reading sample files: the header readers of each format over hand-built files, the result codes
// of the loading operations, the data held (whole, truncated, or the preload range of a streamed
// sample), the compressed-wave block area and the four-point rate converter.
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BHeapMem.h"
#include "Core/BPoolMem.h"
#include "Core/Monolith/BMonolith.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Samples/BSampleRateConversion.h"

#include "FileNameText.h"
#include "../MultiTestPool.h"
#include "../SampleObjPoolScope.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessora::test::PoolScope;

using tessora::test::pathOf;

// These four helpers append to the string in place, so the order of the calls is the order of the
// fields in the file. The masks keep one byte per char: le16 of 0x1234 appends 0x34 then 0x12,
// be16 the reverse. The 32-bit forms are two 16-bit calls, low half first for little-endian and
// high half first for big-endian.
void le16(std::string& s, unsigned v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); }
void le32(std::string& s, unsigned v) { le16(s, v & 0xFFFF); le16(s, v >> 16); }
void be16(std::string& s, unsigned v) { s += char((v >> 8) & 0xFF); s += char(v & 0xFF); }
void be32(std::string& s, unsigned v) { be16(s, v >> 16); be16(s, v & 0xFFFF); }
// The size field counts the body alone, while an odd body is followed by a zero byte that the size
// leaves out. A body of 101 bytes thus takes 8 + 101 + 1 = 110 bytes. Tests that shorten a file at
// its end have to count this extra byte before they reach audio.
std::string chunkLE(const std::string& id, const std::string& body)
{
    std::string s = id;
    le32(s, static_cast<unsigned>(body.size()));
    s += body;
    if (body.size() & 1)
        s += '\0';
    return s;
}
// Same layout and padding as chunkLE, with the size in big-endian order as AIFF stores it.
std::string chunkBE(const std::string& id, const std::string& body)
{
    std::string s = id;
    be32(s, static_cast<unsigned>(body.size()));
    s += body;
    if (body.size() & 1)
        s += '\0';
    return s;
}

// Byte i of the generated audio.
std::string audioBytes(std::size_t n)
{
    std::string s(n, '\0');
    // The factor 37 is odd, so 256 bytes in a row take 256 different values (11, 48, 85 and so on)
    // and then the sequence repeats. Data read one byte or one frame off therefore fails a memcmp.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return s;
}

// The end is the last frame played, not the one after it: 20 to 59 is a loop of 40 frames. Loops
// made from AIFF markers differ in this, there the length is end minus begin.
struct Loop {
    unsigned start, end, count;
};

// A RIFF/WAVE file. tag 0xFFFE writes the extensible form with `subFormat` (1 PCM, 3 float).
std::string wav(unsigned tag, unsigned bits, unsigned channels, unsigned frames, const std::vector<Loop>* loops = nullptr,
                int unityNote = -1, unsigned subFormat = 1)
{
    // The fields run in file order: tag, channels, rate, bytes per second, bytes per frame, bits.
    // This plain form is 16 bytes long, the extensible one 40.
    std::string fmt;
    le16(fmt, tag);
    le16(fmt, channels);
    le32(fmt, 48000);
    le32(fmt, 48000 * channels * bits / 8);
    le16(fmt, channels * bits / 8);
    le16(fmt, bits);
    if (tag == 0xFFFE) {
        // 22 is the number of bytes still to come: 2 for the valid bits, 4 for the speaker mask
        // and 16 for the GUID. The first GUID byte carries the real format, the other fifteen are
        // the fixed tail of the wave sub-format GUIDs.
        le16(fmt, 22);
        le16(fmt, bits);
        le32(fmt, 0);
        const unsigned char guid[16] = {static_cast<unsigned char>(subFormat), 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA,
                                        0, 0x38, 0x9B, 0x71};
        // The length is passed explicitly because the GUID holds zero bytes, at which a C string
        // append would stop.
        fmt.append(reinterpret_cast<const char*>(guid), 16);
    }
    std::string body = "WAVE" + chunkLE("fmt ", fmt);
    if (loops != nullptr || unityNote >= 0) {
        // The fixed part of the sampler chunk is 36 bytes, with the unity note at byte 12 and the
        // number of loop records at byte 28. When loops are given without a note, 60 is written,
        // which is also the root key the tests expect of a file without this chunk.
        std::string smpl(36, '\0');
        smpl[12] = static_cast<char>(unityNote >= 0 ? unityNote : 60);
        const unsigned n = loops != nullptr ? static_cast<unsigned>(loops->size()) : 0;
        // memcpy writes the number in the byte order of the machine, which is the order of the
        // file on a little-endian host. The same holds for the loop records below.
        std::memcpy(&smpl[28], &n, 4);
        if (loops != nullptr)
            for (const Loop& l : *loops) {
                // Each record is 24 bytes, and start, end and play count go to bytes 8, 12 and 20.
                // The other fields, among them the loop type, stay zero.
                std::string r(24, '\0');
                std::memcpy(&r[8], &l.start, 4);
                std::memcpy(&r[12], &l.end, 4);
                std::memcpy(&r[20], &l.count, 4);
                smpl += r;
            }
        // This applies when a note is given but no loop: one record already brings the chunk to 36
        // + 24 = 60 bytes. The tests expect a chunk of only 36 bytes to be ignored, so without the
        // extra room the note would be lost.
        if (smpl.size() < 60)
            smpl.resize(60, '\0'); // room for one record, which the count leaves unused
        body += chunkLE("smpl", smpl);
    }
    // The audio has to be the last chunk, since the tests find its start by counting back from the
    // end of the file. The cast to size_t comes first so that the product is computed in that
    // type.
    body += chunkLE("data", audioBytes(std::size_t{frames} * channels * bits / 8));
    return chunkLE("RIFF", body);
}

// 44100 Hz as the 80-bit extended float of AIFF.
std::string rate44100() { return std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10); }

// The id ties a marker to the INST loops, which name their begin and end by id and not by position
// in the list.
struct Marker {
    unsigned id, position;
    std::string name;
};

// An AIFF (or AIFC with `compression`) file; with inst, INST loops over the markers given.
std::string aiff(unsigned bits, unsigned channels, unsigned frames, const char* compression = nullptr,
                 const std::vector<Marker>* markers = nullptr, bool padNames = true, unsigned sustainMode = 0,
                 unsigned releaseMode = 0)
{
    // COMM holds channels, frame count, bits and the rate, 2 + 4 + 2 + 10 = 18 bytes. With a
    // compression code of four characters and an empty padded name it grows to 24, and the form
    // type below has to change to AIFC with it.
    std::string comm;
    be16(comm, channels);
    be32(comm, frames);
    be16(comm, bits);
    comm += rate44100();
    if (compression != nullptr) {
        comm += compression;
        comm += std::string("\0\0", 2); // empty name, padded
    }
    std::string body = compression != nullptr ? "AIFC" : "AIFF";
    body += chunkBE("COMM", comm);
    if (markers != nullptr) {
        // The sustain loop occupies bytes 8 to 13 and the release loop bytes 14 to 19, each as
        // mode, begin id and end id in big-endian pairs. The values are small, so setting the low
        // byte at the odd index is enough. The ids are fixed: markers 1 and 2 bound the sustain
        // loop, 3 and 4 the release loop.
        std::string inst(20, '\0');
        inst[0] = 48; // base note
        inst[9] = static_cast<char>(sustainMode);
        inst[11] = 1; // begin id
        inst[13] = 2; // end id
        inst[15] = static_cast<char>(releaseMode);
        inst[17] = 3;
        inst[19] = 4;
        body += chunkBE("INST", inst);
        std::string mark;
        be16(mark, static_cast<unsigned>(markers->size()));
        for (const Marker& m : *markers) {
            be16(mark, m.id);
            be32(mark, m.position);
            // A name is stored as a length byte and its characters, so padding depends on the
            // length plus one. "ab" takes 3 bytes and gets a pad byte, "a" takes 2 and gets none.
            // With padNames false the next marker follows an even-length name at an odd position.
            mark += char(m.name.size());
            mark += m.name;
            if (padNames && (m.name.size() + 1) % 2)
                mark += '\0';
        }
        body += chunkBE("MARK", mark);
    }
    // The audio of this chunk is preceded by two 32-bit fields, offset and block size. Both are
    // zero here, so the first frame lies 8 bytes into the chunk body.
    std::string ssnd(8, '\0');
    ssnd += audioBytes(std::size_t{frames} * channels * bits / 8);
    body += chunkBE("SSND", ssnd);
    return chunkBE("FORM", body);
}

// A compressed-wave file of `channels` channels of 16-bit plain blocks (width -16) whose values
// are the frame numbers; `version`, `bits` and the float flag go into the header as given.
std::string ocw(unsigned frames, unsigned channels = 1, unsigned version = 305, unsigned bits = 16, unsigned floatFlag = 0,
                bool swapHeader = false)
{
    // Frames are stored in groups of 512, rounded up: 1000 frames make 2 groups, 2660 make 6. Each
    // group has one block per channel, and a block is 16 header bytes plus 512 values of 2 bytes,
    // 1040 in all. A stereo file of 1000 frames thus has a block area of 2 x 2 x 1040 = 4160
    // bytes.
    const unsigned groups = (frames + 511) / 512;
    const unsigned blockSize = 16 + 64 * 16;
    const unsigned area = groups * channels * blockSize;
    std::string h;
    // swapHeader reverses the fields written through these two lambdas. The float flag, the offset
    // table and the blocks call the little-endian helpers directly and keep their order.
    auto put32 = [&](unsigned v) { swapHeader ? be32(h, v) : le32(h, v); };
    auto put16 = [&](unsigned v) { swapHeader ? be16(h, v) : le16(h, v); };
    put32(0xD69EA801u);
    put32(version);
    put16(channels);
    put16(bits);
    put32(44100);
    put32(frames);
    put32(120);
    // The table follows the 120-byte header and has one entry more than there are groups, so the
    // block area begins at 120 + 4 x (groups + 1). For 2 groups that is 132.
    put32(120 + 4 * (groups + 1));
    put32(area);
    le32(h, floatFlag);
    h.resize(120, '\0');
    // Offsets count from the start of the block area. The loop runs through `groups` inclusive
    // because the last entry marks the end of the area: for two stereo groups the table is 0,
    // 2080, 4160.
    for (unsigned g = 0; g <= groups; ++g)
        le32(h, g * channels * blockSize);
    for (unsigned g = 0; g < groups; ++g)
        for (unsigned c = 0; c < channels; ++c) {
            // The block header is 4 + 4 + 2 + 2 + 4 = 16 bytes: a fixed first word, the first
            // frame of the group, the width, a zero and the channel number.
            le32(h, 0x3E9A0C16u);
            le32(h, g * 512);
            le16(h, 0xFFF0); // width -16
            le16(h, 0);
            le32(h, c);
            // Blocks are written at full length even when the audio ends inside them. With 1000
            // frames the second group holds the values 512 to 999 and then 24 zeros. All channels
            // carry the same values, so they differ only in the channel number of their block
            // headers.
            for (unsigned i = 0; i < 512; ++i)
                le16(h, g * 512 + i < frames ? g * 512 + i : 0);
        }
    return h;
}

class SampleLoadTest : public ::testing::Test {
protected:
    // TearDown runs before the members of the fixture are destroyed, so the auxiliary file is
    // closed while the directory of the test still exists, and no later test finds it open.
    void TearDown() override { BSample::CloseAuxFile(); }
    BFileName write(const std::string& name, const std::string& bytes) const { return pathOf(dir.write(name, bytes)); }

    // The header of `bytes` as `name`, read by ReadInfo; the result code, settings in `out`.
    int readHeader(const std::string& name, const std::string& bytes, BSampleSettings& out, BLoopSet* loops = nullptr)
    {
        // The suffix of `name` selects the reader, so a test chooses the format by the name as
        // much as by the bytes. Callers may pass the same `out` for several files in a row, as the
        // refusal checks do.
        return out.ReadInfo(write(name, bytes), loops);
    }

    // Members are destroyed in reverse order, so the directory goes first and the pool last.
    // Samples and settings local to a test body are gone before either.
    PoolScope pool;
    tessora::test::TempDir dir;
};

// One table covers accepted and refused headers. A refused row gives -1 as type, which is never
// compared because the loop moves on after the result code. The limits show in pairs: 16 channels
// pass and 17 fail, 32-bit float passes and 64-bit float fails.
TEST_F(SampleLoadTest, WaveHeadersGiveTypeShapeAndDataPosition)
{
    struct Case {
        const char* name;
        unsigned tag, bits, channels, subFormat;
        int result, type;
    };
    const Case cases[] = {
        {"pcm8", 1, 8, 1, 1, 0, BSampleEnums::kUInt8},
        {"pcm16", 1, 16, 2, 1, 0, BSampleEnums::kInt16},
        {"pcm24", 1, 24, 2, 1, 0, BSampleEnums::kInt24},
        {"pcm32", 1, 32, 1, 1, 0, BSampleEnums::kInt32},
        {"float", 3, 32, 2, 1, 0, BSampleEnums::kFloat32},
        {"ext-pcm24", 0xFFFE, 24, 16, 1, 0, BSampleEnums::kInt24},
        {"ext-float", 0xFFFE, 32, 1, 3, 0, BSampleEnums::kFloat32},
        {"ext-other", 0xFFFE, 16, 1, 2, BSampleEnums::kErrUnsupported, -1},
        {"float64", 3, 64, 1, 1, BSampleEnums::kErrUnsupported, -1},
        {"pcm12", 1, 12, 1, 1, BSampleEnums::kErrUnsupported, -1},
        {"adpcm", 2, 16, 1, 1, BSampleEnums::kErrUnsupported, -1},
        {"channels0", 1, 16, 0, 1, BSampleEnums::kErrUnsupported, -1},
        {"channels17", 1, 16, 17, 1, BSampleEnums::kErrUnsupported, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 100 frames keep the data size even for every accepted row, the smallest being 100 x 1 x
        // 1 byte. No pad byte follows the audio then, and its offset is exactly the file size less
        // the data size.
        const std::string bytes = wav(c.tag, c.bits, c.channels, 100, nullptr, -1, c.subFormat);
        BSampleSettings s;
        ASSERT_EQ(readHeader(std::string(c.name) + ".wav", bytes, s), c.result);
        if (c.result != 0)
            continue;
        EXPECT_TRUE(s.infoValid);
        EXPECT_EQ(s.dataType, c.type);
        EXPECT_EQ(s.numChannels, static_cast<int>(c.channels));
        EXPECT_EQ(s.sampleRate, 48000);
        EXPECT_EQ(s.numFrames, 100);
        EXPECT_EQ(s.dataSize, static_cast<int>(100 * c.channels * c.bits / 8));
        EXPECT_EQ(s.dataOffset, static_cast<int>(bytes.size() - s.dataSize));
        EXPECT_EQ(s.fileStartOffset, 0);
        EXPECT_FALSE(s.bigEndian);
        EXPECT_EQ(s.rootKey, 60);
        EXPECT_TRUE(s.dfdInfoValid);
        EXPECT_EQ(s.dfdPreloadBytes, 0) << "no zone, no preload";
    }
    BSampleSettings s;
    EXPECT_EQ(readHeader("text.wav", "not a wave file at all", s), BSampleEnums::kErrUnknownFormat);
    // substr(20, 16) lifts the bare format fields out of a whole file: 12 bytes of RIFF header and
    // 8 bytes of chunk id and size come before them. The result is a wave file that ends after its
    // format chunk.
    const std::string noData = chunkLE("RIFF", "WAVE" + chunkLE("fmt ", wav(1, 16, 1, 1).substr(20, 16)));
    EXPECT_EQ(readHeader("nodata.wav", noData, s), BSampleEnums::kErrTruncated);
    // The container is recognised here, so a missing format chunk counts as a truncated file and
    // not as an unknown format.
    EXPECT_EQ(readHeader("nofmt.wav", chunkLE("RIFF", "WAVE" + chunkLE("data", "abcd")), s), BSampleEnums::kErrTruncated);
}

TEST_F(SampleLoadTest, WaveSamplerChunkGivesRootKeyAndLoops)
{
    // Skipped records leave no gap. The second record becomes loop 0, the third loop 1 and the
    // fourth loop 2, whose length is cut to 100 - 90 = 10. Its neighbour starting at frame 150 is
    // not skipped, it keeps its slot with start and length 0.
    const std::vector<Loop> loops = {
        {10, 12, 0},   // end - start 2: skipped
        {20, 59, 3},   // loop 0
        {150, 400, 0}, // starts beyond the 100 frames: start and length 0
        {90, 200, 1},  // reaches past the end: clipped
    };
    BLoopSet set;
    // A mode is set beforehand in a slot the file has no record for. It must be off after the
    // read, otherwise loops of an earlier file would survive in a set that is used again.
    set.loops[5].SetLoopMode(BLoop::eLoopUntilRelease); // cleared by the reader
    BSampleSettings s;
    ASSERT_EQ(readHeader("loops.wav", wav(1, 16, 1, 100, &loops, 72), s, &set), 0);
    EXPECT_EQ(s.rootKey, 72);
    EXPECT_EQ(set.loops[0].loopStart, 20);
    EXPECT_EQ(set.loops[0].loopLength, 40);
    EXPECT_EQ(set.loops[0].loopStart2, 20);
    EXPECT_EQ(set.loops[0].loopCount, 3);
    EXPECT_EQ(set.loops[0].GetLoopMode(), BLoop::eLoopUntilEnd);
    EXPECT_EQ(set.loops[1].loopStart, 0);
    EXPECT_EQ(set.loops[1].loopLength, 0);
    EXPECT_EQ(set.loops[2].loopStart, 90);
    EXPECT_EQ(set.loops[2].loopLength, 10);
    EXPECT_EQ(set.loops[3].GetLoopMode(), BLoop::eLoopOff);
    EXPECT_EQ(set.loops[5].GetLoopMode(), BLoop::eLoopOff);

    // Nine records are more than the eight loops checked below. The read has to succeed all the
    // same and fill those eight.
    const std::vector<Loop> nine(9, Loop{0, 10, 0});
    ASSERT_EQ(readHeader("nine.wav", wav(1, 16, 1, 100, &nine), s, &set), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(set.loops[i].GetLoopMode(), BLoop::eLoopUntilEnd) << i;

    // A chunk of the 36-byte header only is too short to count.
    std::string bare = wav(1, 16, 1, 100);
    // The body is 12 + 1 + 23 = 36 bytes, with a root key of 80 at byte 12. It is inserted after
    // the 12 bytes of RIFF header and the 24 of the format chunk, so it precedes the data. The
    // expected key stays 60, which shows that the 80 was not taken.
    const std::string smpl36 = chunkLE("smpl", std::string(12, '\0') + char(80) + std::string(23, '\0'));
    bare.insert(12 + 24, smpl36);
    ASSERT_EQ(readHeader("bare.wav", bare, s, &set), 0);
    EXPECT_EQ(s.rootKey, 60);
    EXPECT_EQ(set.loops[0].GetLoopMode(), BLoop::eLoopOff);
}

// Covers the sample type and byte order for each compression code, then the loops built from INST
// and MARK. 8-bit AIFF is signed where 8-bit WAVE is unsigned, and "sowt" is the one accepted code
// here whose data is little-endian.
TEST_F(SampleLoadTest, AiffHeadersGiveTypeByteOrderAndInstrumentLoops)
{
    struct Case {
        const char* name;
        unsigned bits;
        const char* compression;
        int result, type;
        bool bigEndian;
    };
    const Case cases[] = {
        {"aiff8", 8, nullptr, 0, BSampleEnums::kInt8, true},
        {"aiff24", 24, nullptr, 0, BSampleEnums::kInt24, true},
        {"sowt16", 16, "sowt", 0, BSampleEnums::kInt16, false},
        {"in32", 32, "in32", 0, BSampleEnums::kInt32, true},
        {"fl32", 32, "fl32", 0, BSampleEnums::kFloat32, true},
        {"fl32-24", 24, "fl32", BSampleEnums::kErrUnsupported, -1, false},
        {"ima4", 16, "ima4", BSampleEnums::kErrUnsupported, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = aiff(c.bits, 2, 50, c.compression);
        BSampleSettings s;
        ASSERT_EQ(readHeader(std::string(c.name) + ".aif", bytes, s), c.result);
        if (c.result != 0)
            continue;
        EXPECT_EQ(s.dataType, c.type);
        EXPECT_EQ(s.bigEndian, c.bigEndian);
        EXPECT_EQ(s.sampleRate, 44100);
        EXPECT_EQ(s.numChannels, 2);
        EXPECT_EQ(s.numFrames, 50);
        EXPECT_EQ(s.dataOffset, static_cast<int>(bytes.size() - 50 * 2 * c.bits / 8));
    }
    BSampleSettings s;
    EXPECT_EQ(readHeader("c0.aif", aiff(16, 0, 10), s), BSampleEnums::kErrUnsupported);
    EXPECT_EQ(readHeader("c17.aif", aiff(16, 17, 10), s), BSampleEnums::kErrUnsupported);
    // A valid wave file under an .aif name is refused: the suffix picks the AIFF reader, and no
    // other reader is tried when the container does not match.
    EXPECT_EQ(readHeader("riff.aif", wav(1, 16, 1, 10), s), BSampleEnums::kErrUnknownFormat);

    // Names of odd and of even lengths, with and without the pad byte after them.
    const std::vector<Marker> odd = {{1, 100, "a"}, {2, 300, "abc"}, {3, 400, "b"}, {4, 900, "xyz"}};
    const std::vector<Marker> even = {{1, 100, "ab"}, {2, 300, "abcd"}, {3, 400, "bc"}, {4, 900, "wxyz"}};
    // Padding changes only the files with even-length names, as the odd-length ones already fill
    // an even number of bytes. The reader has to find marker 2 and those after it in both forms,
    // so it cannot rely on the pad byte being there.
    for (const auto* markers : {&odd, &even}) {
        for (bool pad : {true, false}) {
            SCOPED_TRACE(markers == &odd ? "odd" : "even");
            SCOPED_TRACE(pad);
            BLoopSet set;
            // Sustain mode 2 plays back and forth and release mode 1 plays forward, hence
            // `alternating` on loop 0 only. The sustain loop becomes loop 0 and lasts until
            // release, the release loop becomes loop 1 and lasts until the end. Lengths are marker
            // differences: 300 - 100 = 200 and 900 - 400 = 500.
            ASSERT_EQ(readHeader("inst.aif", aiff(16, 1, 1000, nullptr, markers, pad, 2, 1), s, &set), 0);
            EXPECT_EQ(s.rootKey, 48);
            EXPECT_EQ(set.loops[0].loopStart, 100);
            EXPECT_EQ(set.loops[0].loopLength, 200);
            EXPECT_TRUE(set.loops[0].alternating);
            EXPECT_EQ(set.loops[0].GetLoopMode(), BLoop::eLoopUntilRelease);
            EXPECT_EQ(set.loops[1].loopStart, 400);
            EXPECT_EQ(set.loops[1].loopLength, 500);
            EXPECT_FALSE(set.loops[1].alternating);
            EXPECT_EQ(set.loops[1].GetLoopMode(), BLoop::eLoopUntilEnd);
        }
    }
    // A sustain end marker before its begin gave a loop of negative length: no loop.
    const std::vector<Marker> reversed = {{1, 600, "a"}, {2, 300, "b"}};
    BLoopSet set;
    ASSERT_EQ(readHeader("reversed.aif", aiff(16, 1, 1000, nullptr, &reversed, true, 1, 0), s, &set), 0);
    EXPECT_EQ(set.loops[0].GetLoopMode(), BLoop::eLoopOff);
}

// The rows show that the float flag counts from version 305 on: the same flag in a version 304
// file gives kCodedInt32. A header with its bytes reversed is accepted and reported through
// `bigEndian`, while version 303 and 8 bits are refused.
TEST_F(SampleLoadTest, CompressedWaveHeaderAndBlockOffsetTable)
{
    struct Case {
        const char* name;
        unsigned version, bits, floatFlag;
        bool swapped;
        int result, type;
    };
    const Case cases[] = {
        {"v305-16", 305, 16, 0, false, 0, BSampleEnums::kCodedInt16},
        {"v305-24", 305, 24, 0, false, 0, BSampleEnums::kCodedInt24},
        {"v304-float", 304, 32, 1, false, 0, BSampleEnums::kCodedInt32},
        {"v305-float", 305, 32, 1, false, 0, BSampleEnums::kCodedFloat32},
        {"swapped", 305, 16, 0, true, 0, BSampleEnums::kCodedInt16},
        {"v303", 303, 16, 0, false, BSampleEnums::kErrUnknownFormat, -1},
        {"bits8", 305, 8, 0, false, BSampleEnums::kErrUnknownFormat, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = ocw(1000, 2, c.version, c.bits, c.floatFlag, c.swapped);
        BSampleSettings s;
        BLoopSet set;
        // This format supplies no loops, so the mode set here must be off after a successful read.
        set.loops[0].SetLoopMode(BLoop::eLoopUntilEnd);
        ASSERT_EQ(readHeader(std::string(c.name) + ".ocw", bytes, s, &set), c.result);
        if (c.result != 0) {
            EXPECT_FALSE(s.infoValid);
            continue;
        }
        EXPECT_EQ(s.dataType, c.type);
        EXPECT_EQ(s.bigEndian, c.swapped);
        EXPECT_EQ(s.numFrames, 1000);
        EXPECT_EQ(s.numChannels, 2);
        EXPECT_EQ(s.dataOffset, 0);
        EXPECT_EQ(s.fileStartOffset, 0);
        // 1000 frames make 2 groups and so 3 table entries, which puts the blocks at 120 + 12 =
        // 132. `dataOffset` stays 0, since for this format it is the position of the header.
        EXPECT_EQ(s.blockDataOffset, 120 + 4 * 3);
        EXPECT_EQ(s.dataSize, 2 * 2 * (16 + 1024));
        EXPECT_EQ(set.loops[0].GetLoopMode(), BLoop::eLoopOff);
        const int* table = s.blockOffsets.load();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table[0], 0);
        EXPECT_EQ(table[1], 2 * (16 + 1024));
        EXPECT_EQ(table[2], s.dataSize);
        // A copy holds its own table.
        BSampleSettings copy(s);
        // The copy needs a table of its own because the settings own theirs: sharing one pointer
        // would leave two objects responsible for the same memory.
        ASSERT_NE(copy.blockOffsets.load(), nullptr);
        EXPECT_NE(copy.blockOffsets.load(), table);
        EXPECT_EQ(copy.blockOffsets.load()[1], table[1]);
    }
    BSampleSettings s;
    // 119 bytes is one less than the header itself needs.
    EXPECT_EQ(readHeader("short.ocw", ocw(10).substr(0, 119), s), BSampleEnums::kErrTruncated);
    // A file ending inside the table holds neither the table nor the blocks it announces.
    const std::string cut = ocw(2000).substr(0, 120 + 4 * 2 + 2);
    EXPECT_EQ(readHeader("cut.ocw", cut, s), BSampleEnums::kErrTruncated);
    // 2000 frames announce 4 groups and 5 entries, while the cut leaves two entries and half of a
    // third. The settings must not keep a table that was only partly read.
    EXPECT_EQ(s.blockOffsets.load(), nullptr);
}

// Builds the 42-byte header by hand, then checks that the suffix alone decides which reader is
// asked.
TEST_F(SampleLoadTest, SndHeaderAndFormatDispatch)
{
    std::string h(42, '\0');
    h[20] = static_cast<char>(-120); // an octave down, in tenths of a semitone
    h[21] = 1; // stereo
    // The frame count is end minus start, 102 - 2 = 100. The file stores the end and the length of
    // the loop, so its start is 80 - 40 = 40, not shifted by the sample start of 2.
    const std::int32_t start = 2, end = 102, loopEnd = 80, loopLength = 40;
    std::memcpy(&h[22], &start, 4);
    std::memcpy(&h[26], &loopEnd, 4);
    std::memcpy(&h[30], &end, 4);
    std::memcpy(&h[34], &loopLength, 4);
    h[38] = 1;
    h[40] = 0x22; // a rate the reader ignores
    BSampleSettings s;
    BLoopSet set;
    ASSERT_EQ(readHeader("a.snd", h + audioBytes(2 * 2 * 102), s, &set), 0);
    EXPECT_EQ(s.sampleRate, 44100);
    EXPECT_EQ(s.numChannels, 2);
    EXPECT_EQ(s.numFrames, 100);
    // The start moves the data offset by 2 values of 2 bytes. It is 4 bytes although the file is
    // stereo, where two interleaved frames would take 8.
    EXPECT_EQ(s.dataOffset, 42 + 4);
    // -120 tenths are -12 semitones, and 2 to the power of -12/12 is 0.5.
    EXPECT_FLOAT_EQ(s.tuneFactor, 0.5f);
    EXPECT_EQ(set.loops[0].loopStart, 40);
    EXPECT_EQ(set.loops[0].loopLength, 40);
    h[21] = 2;
    EXPECT_EQ(readHeader("b.snd", h, s), BSampleEnums::kErrTruncated);
    h[0] = h[1] = 1;
    EXPECT_EQ(readHeader("c.snd", h, s), BSampleEnums::kErrNotOpened);

    EXPECT_EQ(readHeader("a.sd2", audioBytes(100), s), BSampleEnums::kErrUnsupported) << "no resource fork here";
    // The capital suffix is matched too: the result is kErrUnsupported, which means the format was
    // recognised, and not the kErrUnknownFormat that an unlisted suffix such as .xyz gives.
    EXPECT_EQ(readHeader("a.REX", audioBytes(100), s), BSampleEnums::kErrUnsupported) << "no REX library here";
    EXPECT_EQ(readHeader("a.xyz", wav(1, 16, 1, 10), s), BSampleEnums::kErrUnknownFormat);
    EXPECT_EQ(s.ReadInfo(pathOf(dir / "missing.wav"), nullptr), BSampleEnums::kErrNotOpened);
}

// A Sun/NeXT sound file as sox writes it: a big-endian header of 24 bytes, the annotation, then
// 16-bit audio (`silent`: zeros); `littleEndian` gives the byte-reversed variant of the format.
std::string sunSound(unsigned channels, unsigned frames, const std::string& note, bool silent = false,
                     bool littleEndian = false)
{
    auto put = [&](std::string& out, unsigned v) { littleEndian ? le32(out, v) : be32(out, v); };
    std::string f;
    put(f, 0x2E736E64); // ".snd"
    // The second field is the position of the audio, which the annotation pushes back: a note of
    // 20 bytes gives 44.
    put(f, static_cast<unsigned>(24 + note.size()));
    put(f, 2 * channels * frames);
    put(f, 3); // 16-bit linear
    put(f, 44100);
    put(f, channels);
    const std::size_t bytes = std::size_t{2} * channels * frames;
    return f + note + (silent ? std::string(bytes, '\0') : audioBytes(bytes));
}

// A header of this format describing `start` to `end`, followed by `dataBytes` bytes.
std::string sndFile(std::int32_t start, std::int32_t end, std::size_t dataBytes)
{
    // Bytes left at zero make this a mono header without loop or detuning, so one frame takes 2
    // bytes of the data that follows.
    std::string h(42, '\0');
    std::memcpy(&h[22], &start, 4);
    std::memcpy(&h[30], &end, 4);
    return h + audioBytes(dataBytes);
}

// Issue: files that are not of this format (or describe no audio of it) were read as success
// with an empty sample; they are refused, by the header read and by the load alike.
TEST_F(SampleLoadTest, SndHeadersWithoutAudioOfTheFormatAreRefused)
{
    // The length is given because the annotation ends in four zero bytes: 16 characters and 4
    // zeros make 20.
    const std::string sox("Processed by SoX\0\0\0\0", 20);
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    };
    // In "audio past the end" frame 300 would start 600 bytes into only 400 bytes of audio. The
    // last row is the opposite limit: of five announced frames the file holds one, and that is
    // enough for success.
    const Case cases[] = {
        {"Sun sound, mono", sunSound(1, 441, sox), BSampleEnums::kErrUnknownFormat},
        {"Sun sound, stereo", sunSound(2, 441, sox), BSampleEnums::kErrUnknownFormat},
        {"Sun sound, silent, no annotation", sunSound(1, 441, "", true), BSampleEnums::kErrUnknownFormat},
        {"Sun sound, little-endian", sunSound(1, 441, sox, false, true), BSampleEnums::kErrUnknownFormat},
        {"end at start", sndFile(10, 10, 400), BSampleEnums::kErrUnknownFormat},
        {"end before start", sndFile(10, 1, 400), BSampleEnums::kErrUnknownFormat},
        {"audio past the end", sndFile(300, 400, 400), BSampleEnums::kErrTruncated},
        {"one frame held", sndFile(0, 5, 2), BSampleEnums::kOk},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "f" + std::to_string(n++) + ".snd";
        BSampleSettings s;
        EXPECT_EQ(readHeader(name, c.bytes, s), c.result);
        // The load is checked next to the plain header read because both have to give the same
        // code. A refusal must also leave the sample without audio, so that a caller cannot take
        // it for an empty one.
        BSample sample(write(name, c.bytes));
        EXPECT_EQ(sample.LoadSample(false, nullptr, nullptr), c.result);
        if (c.result == BSampleEnums::kOk) {
            EXPECT_EQ(sample.numFrames, 1) << "cut to the frame the file holds";
            EXPECT_TRUE(sample.IsAudioLoaded());
        } else {
            EXPECT_FALSE(sample.IsAudioLoaded());
        }
    }
}

// Checks that audio is kept exactly as stored, 24-bit and interleaved, and then that a known
// header can stand in for the file.
TEST_F(SampleLoadTest, LoadSampleHoldsTheStoredBytes)
{
    const std::string bytes = wav(1, 24, 2, 700);
    BSample sample(write("s24.wav", bytes));
    ASSERT_EQ(sample.LoadSample(false, nullptr, nullptr), 0);
    EXPECT_TRUE(sample.IsAudioLoaded());
    EXPECT_TRUE(sample.IsHeaderRead());
    EXPECT_EQ(sample.numFrames, 700);
    EXPECT_EQ(sample.numBytesLoaded, 700 * 2 * 3);
    EXPECT_FALSE(sample.IsStreamedFromDisk());
    // Blocks are 512 frames of 6 bytes. The 700 frames fill block 0 and leave 700 - 512 = 188 for
    // block 1, so only that much of the second block is compared.
    for (int b : {0, 1}) {
        const auto* block = static_cast<const char*>(sample.GetBlock(b, BSample::kBlockResident));
        ASSERT_NE(block, nullptr);
        const std::size_t at = bytes.size() - 700 * 6 + std::size_t(b) * 512 * 6;
        EXPECT_EQ(std::memcmp(block, bytes.data() + at, b == 0 ? 512 * 6 : 188 * 6), 0) << b;
    }
    ASSERT_NE(sample.GetChannelData(1), nullptr);
    EXPECT_EQ(sample.LoadSample(false, nullptr, nullptr), 0) << "a new load clears the sample first";

    // Header only, from a known header: no file is touched (the file is gone).
    BSampleSettings known(sample.settings);
    BSample elsewhere(pathOf(dir / "gone.wav"));
    ASSERT_EQ(elsewhere.LoadSample(true, &known, nullptr), 0);
    EXPECT_TRUE(elsewhere.IsHeaderRead());
    EXPECT_FALSE(elsewhere.IsAudioLoaded());
    EXPECT_EQ(elsewhere.settings.numFrames, 700);
    EXPECT_EQ(elsewhere.LoadSample(true, &known, nullptr), 0);
    BLoopSet loops;
    EXPECT_EQ(elsewhere.LoadSample(true, &known, &loops), BSampleEnums::kErrNotOpened) << "loops need the file";
}

// Under ScopedAudioLeftUnread a sample whose whole audio a load would hold keeps only its
// header and the size a whole load records; every other load reads as it would without it.
TEST_F(SampleLoadTest, AudioLeftUnreadRecordsWhatAWholeLoadWould)
{
    std::string short24 = wav(1, 24, 2, 100);
    // Of 600 bytes of audio 587 remain, which is 97 whole frames of 6 bytes and 5 bytes over. A
    // fresh header still announces 100 frames, stored settings already say 97.
    short24.resize(short24.size() - 13);
    std::string mono8 = wav(1, 8, 1, 101);
    mono8.resize(mono8.size() - 2); // the pad byte and the last value
    struct Case {
        const char* name;
        std::string bytes;
        int preload;
        bool unread, unreadStored; // without and with the settings an instrument stores
    };
    const Case cases[] = {
        {"whole16.wav", wav(1, 16, 1, 700), 0, true, true},
        {"stereo24.wav", wav(1, 24, 2, 1500), 0, true, true},
        {"float.wav", wav(3, 32, 2, 600), 0, true, true},
        {"whole.aif", aiff(16, 2, 900), 0, true, true},
        // The header's frame count shrinks to what the file holds; the stored count fits it.
        {"short24.wav", short24, 0, false, true},
        {"mono8.wav", mono8, 0, false, false}, // the missing value is read as 0
        {"streamed.wav", wav(1, 16, 1, 5000), 4 * 512, false, false},
        {"coded.ocw", ocw(3 * 512), 0, false, false},
    };
    for (const Case& c : cases) {
        for (const bool stored : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (stored ? " stored" : " read"));
            const BFileName name = write(c.name, c.bytes);
            BSample first(name);
            BSampleSettings firstSettings(c.preload, 0);
            ASSERT_EQ(first.LoadSample(false, &firstSettings, nullptr), 0);
            // The settings an instrument stores for the sample, as loads from patches pass them.
            const BSampleSettings given = stored ? BSampleSettings(first.settings) : BSampleSettings(c.preload, 0);
            BSample whole(name);
            // Each load gets its own copy of the settings, because LoadSample takes a pointer to
            // settings that are not const. The reference load then cannot influence the one under
            // test.
            BSampleSettings wholeSettings(given);
            ASSERT_EQ(whole.LoadSample(false, &wholeSettings, nullptr), 0);
            ASSERT_TRUE(whole.IsAudioLoaded());
            BSample lazy(name);
            {
                // The object lives just for this block. The ReloadAudio further down has to run
                // after it is gone, or the audio might be left out again.
                const BSample::ScopedAudioLeftUnread unread;
                BSampleSettings lazySettings(given);
                ASSERT_EQ(lazy.LoadSample(false, &lazySettings, nullptr), 0);
            }
            const bool unread = stored ? c.unreadStored : c.unread;
            EXPECT_EQ(lazy.IsAudioLoaded(), !unread);
            EXPECT_TRUE(lazy.IsHeaderRead());
            // The recorded size must match the whole load even though nothing is held yet, so that
            // code adding up sizes gets the same figure either way.
            EXPECT_EQ(lazy.fullSize, whole.fullSize);
            EXPECT_EQ(lazy.numFrames, whole.numFrames);
            EXPECT_EQ(lazy.numChannels, whole.numChannels);
            EXPECT_EQ(lazy.settings.numFrames, whole.settings.numFrames);
            EXPECT_EQ(lazy.settings.dataSize, whole.settings.dataSize);
            EXPECT_EQ(lazy.settings.dataType, whole.settings.dataType);
            if (unread) {
                EXPECT_GT(lazy.fullSize, 0);
                EXPECT_EQ(lazy.numBytesLoaded, 0);
                EXPECT_EQ(lazy.loadedSize, 0) << "nothing is held";
                // Out of the scope the audio comes as with any sample loaded header first.
                ASSERT_EQ(lazy.ReloadAudio(), 0);
            }
            // From here on both kinds of row are in the same state, either because the audio was
            // read at once or because the reload has brought it in.
            EXPECT_EQ(lazy.numBytesLoaded, whole.numBytesLoaded);
            EXPECT_EQ(lazy.fullSize, whole.fullSize);
            const void* a = lazy.GetBlock(0, BSample::kBlockResident);
            const void* b = whole.GetBlock(0, BSample::kBlockResident);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(std::memcmp(a, b, 64), 0);
        }
    }

    // The scope holds for its own thread only.
    const BFileName name = write("other.wav", wav(1, 16, 1, 700));
    // The scope is opened on the test's own thread while the load runs on another, so the audio
    // has to be read there. join() comes before `result` is examined, and the initial -1 differs
    // from the code of a successful load.
    const BSample::ScopedAudioLeftUnread unread;
    BSample elsewhere(name);
    int result = -1;
    std::thread([&] { result = elsewhere.LoadSample(false, nullptr, nullptr); }).join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(elsewhere.IsAudioLoaded());
}

// The cases show how much may be missing. A 16-bit file four bytes short keeps its 50 frames with
// zeros filled in; with five bytes missing only 95 remain and the count drops to 47 whole frames.
TEST_F(SampleLoadTest, ShortFilesLoadWhatTheyHoldAndNeverReadPastTheEnd)
{
    struct Case {
        const char* name;
        unsigned bits, channels, frames;
        std::size_t cut;
        int frameCount, bytesLoaded;
    };
    const Case cases[] = {
        // The data chunk announces more frames than the file holds: the count shrinks.
        {"short24", 24, 2, 100, 13, 97, 600 - 13}, // the rest of the file is held
        // Mono 8-bit one byte short: the whole data, the missing value 0.
        {"mono8", 8, 1, 101, 1, 101, 101},
        // 16-bit four bytes short: the whole data, the missing bytes 0.
        {"short16", 16, 1, 50, 4, 50, 100},
        {"short16-more", 16, 1, 50, 5, 47, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = wav(1, c.bits, c.channels, c.frames);
        // Removing the pad byte first makes `cut` count bytes of audio only. It matters for the
        // 101 bytes of the mono 8-bit case.
        if ((std::size_t{c.frames} * c.channels * c.bits / 8) % 2)
            bytes.pop_back(); // the pad byte after odd data
        bytes.resize(bytes.size() - c.cut);
        BSample sample(write(std::string(c.name) + ".wav", bytes));
        ASSERT_EQ(sample.LoadSample(false, nullptr, nullptr), 0);
        EXPECT_EQ(sample.settings.numFrames, c.frameCount);
        EXPECT_EQ(sample.numBytesLoaded, c.bytesLoaded);
        // The formula leaves out the channels, so it picks the two mono cases whose missing bytes
        // are filled in. The generated values there would be 127 (byte 100) and 90 (byte 99), so a
        // last byte of 0 proves the filling.
        if (c.bytesLoaded == static_cast<int>(c.frames * c.bits / 8)) {
            const auto* block = static_cast<const unsigned char*>(sample.GetBlock(0, BSample::kBlockResident));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block[c.bytesLoaded - 1], 0);
        }
    }
}

// A series of separate checks, each provoking one result code. They share `plain`, a file that
// loads normally, so the error in the later ones comes from the state set up around it.
TEST_F(SampleLoadTest, ResultCodesOfTheLoadingOperations)
{
    BFileName plain = write("plain.wav", wav(1, 16, 1, 64));
    BSample missing(pathOf(dir / "missing.wav"));
    EXPECT_EQ(missing.LoadSample(false, nullptr, nullptr), BSampleEnums::kErrNotOpened);
    BLoopSet loops;
    EXPECT_FALSE(missing.ReadLoops(loops));

    BSample rex(write("loop.rx2", audioBytes(64)));
    EXPECT_EQ(rex.LoadSample(false, nullptr, nullptr), BSampleEnums::kErrUnsupported);
    BSample unknown(write("data.bin", wav(1, 16, 1, 64)));
    EXPECT_EQ(unknown.LoadSample(false, nullptr, nullptr), BSampleEnums::kErrUnknownFormat);

    // Settings of a SD2 file held with the instrument: streaming is refused, a whole load reads.
    BSampleSettings sd2;
    sd2.infoValid = true;
    sd2.dataType = BSampleEnums::kInt16;
    sd2.sampleRate = 44100;
    sd2.numChannels = 1;
    sd2.numFrames = 32;
    sd2.dfdInfoValid = true;
    sd2.dfdPreloadBytes = 6144;
    BSample designer(write("take.sd2", audioBytes(64)));
    EXPECT_EQ(designer.LoadSample(false, &sd2, nullptr), BSampleEnums::kErrCannotStream);
    sd2.dfdPreloadBytes = 0;
    ASSERT_EQ(designer.LoadSample(false, &sd2, nullptr), 0);
    EXPECT_EQ(designer.numBytesLoaded, 64);
    // After a whole load without preload the reload is still refused, with the streaming code.
    EXPECT_EQ(designer.ReloadAudio(), BSampleEnums::kErrCannotStream);

    // Reading data needs a taken-over header and no audio.
    BSample state(plain);
    BFile file;
    // The file opens without error, so the three refusals that follow come from the state of the
    // sample: no header has been taken over yet.
    ASSERT_EQ(state.OpenAudioFile(file, false), 0);
    EXPECT_EQ(state.ReadPCM(file), BSampleEnums::kErrWrongState);
    EXPECT_EQ(state.ReadADPCM(file), BSampleEnums::kErrWrongState);
    EXPECT_EQ(state.ReadREX(file), BSampleEnums::kErrWrongState);

    // The memory server refuses (no client here); the mapping stays unmapped.
    BSample served(plain);
    served.useMemoryServer = true;
    EXPECT_EQ(served.LoadSample(false, nullptr, nullptr), BSampleEnums::kErrWrongState);
    EXPECT_FALSE(served.vmMapInfo.mapped);
    EXPECT_FALSE(served.IsAudioLoaded());

    // Not enough pages for the data.
    const std::size_t saved = BHeapMem::numPagesAllocated;
    BHeapMem::numPagesAllocated = static_cast<std::size_t>(1) << 50;
    BSample big(plain);
    EXPECT_EQ(big.LoadSample(false, nullptr, nullptr), BSampleEnums::kErrNoMemory);
    BHeapMem::numPagesAllocated = saved;

    // ReadLoops leaves the sample as it is.
    const std::vector<Loop> wanted = {{4, 40, 0}};
    BSample looped(write("looped.wav", wav(1, 16, 1, 64, &wanted)));
    EXPECT_TRUE(looped.ReadLoops(loops));
    // The stored end is inclusive: frames 4 to 40 are 37 frames.
    EXPECT_EQ(loops.loops[0].loopLength, 37);
    EXPECT_FALSE(looped.IsHeaderRead());
    EXPECT_FALSE(looped.settings.infoValid);
}

// A positive preload size counts forward from the start frame, a negative one backward from a
// position measured from the end. Either way the range widens to whole blocks of 512 frames. In
// the reversed case frames 87952 to about 90128 fall into blocks 171 to 176, six in all.
TEST_F(SampleLoadTest, StreamedPcmHoldsThePreloadRange)
{
    struct Case {
        const char* name;
        int preload, start;
        int firstBlock, numBlocks;
    };
    const Case cases[] = {
        // 24576 frames from frame 1000: frames 512 to 25599.
        {"forward", 98304, 1000, 1, 49},
        {"from-zero", 4 * 512, 0, 0, 1},
        // Reversed: 2048 frames before frame 100000 - 10000 and 128 after it, in whole blocks.
        {"reversed", -4 * 2048, 10000, 171, 6},
    };
    const std::string bytes = wav(1, 16, 2, 100000);
    const BFileName name = write("long.wav", bytes);
    // 100000 stereo frames of 16 bits are 400000 bytes, and the audio is the last thing in the
    // file.
    const std::size_t dataStart = bytes.size() - 400000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSample sample(name);
        BSampleSettings settings(c.preload, c.start);
        ASSERT_EQ(sample.LoadSample(false, &settings, nullptr), 0);
        EXPECT_TRUE(sample.IsStreamedFromDisk());
        EXPECT_EQ(sample.firstPreloadBlock, c.firstBlock);
        EXPECT_EQ(sample.numPreloadBlocks, c.numBlocks);
        EXPECT_EQ(sample.numBytesLoaded, c.numBlocks * 512 * 4);
        EXPECT_EQ(sample.GetChannelData(0), nullptr) << "no whole channels of a partial sample";
        EXPECT_FALSE(sample.HoldsStoredFrames());
        // A region read into one buffer fails instead of reading through the missing channels.
        float region[4] = {};
        EXPECT_FALSE(static_cast<const BSample&>(sample).GetFrameRegionF32(c.firstBlock * 512, c.firstBlock * 512 + 2,
                                                                           0, 2, region));
        // Block numbers for a voice are those of the file, so the expected bytes lie at b x 2048
        // from the start of the audio.
        for (int b = c.firstBlock; b < c.firstBlock + c.numBlocks; ++b) {
            const void* block = sample.GetBlock(b, BSample::kBlockForVoice);
            ASSERT_NE(block, nullptr) << b;
            ASSERT_EQ(std::memcmp(block, bytes.data() + dataStart + std::size_t(b) * 2048, 2048), 0) << b;
        }
        EXPECT_EQ(sample.GetBlock(c.firstBlock + c.numBlocks, BSample::kBlockForVoice), nullptr);
        // With kBlockResident blocks are counted from the first one held. In the forward case 49
        // is a valid number for a voice, whose range is 1 to 49, but as a resident index it is one
        // past the last, 48.
        EXPECT_EQ(sample.GetBlock(c.numBlocks, BSample::kBlockResident), nullptr) << "beyond the bytes held";
        // The preload range is the one resident segment; the rest of the file streams in others.
        int resident = 0;
        int covered = 0;
        for (int i = 0; i < sample.numDFDSegments; ++i) {
            covered += sample.dfdSegments[i].numBlocks;
            if (sample.dfdSegments[i].resident) {
                ++resident;
                EXPECT_EQ(sample.dfdSegments[i].firstBlock, c.firstBlock);
                EXPECT_EQ(sample.dfdSegments[i].numBlocks, c.numBlocks);
            }
        }
        EXPECT_EQ(resident, 1);
        // The segments together must cover the file once: 100000 frames are 195.3 blocks, rounded
        // up to 196.
        EXPECT_EQ(covered, (100000 + 511) / 512);
    }
}

// The unit of loading here is the group, which for this mono file is a single block of 1040 bytes.
// A preload size is a budget that whole groups must stay below, with at least one group always
// held.
TEST_F(SampleLoadTest, CompressedWaveBlockAreaWholeAndAsPreloadWindow)
{
    constexpr int kGroupBytes = 16 + 1024;
    // 2660 frames make five full groups and a sixth with 100 frames, which is stored at full
    // length like the others.
    const std::string bytes = ocw(5 * 512 + 100);
    const BFileName name = write("coded.ocw", bytes);
    {
        BSample sample(name);
        ASSERT_EQ(sample.LoadSample(false, nullptr, nullptr), 0);
        EXPECT_EQ(sample.settings.dataType, BSampleEnums::kCodedInt16);
        EXPECT_EQ(sample.numBytesLoaded, 6 * kGroupBytes);
        EXPECT_EQ(sample.numPreloadBlocks, 6);
        ASSERT_NE(sample.settings.blockOffsets.load(), nullptr);
        EXPECT_EQ(sample.settings.blockOffsets.load()[6], 6 * kGroupBytes);
    }
    struct Case {
        const char* name;
        int preload, start;
        int firstBlock, numBlocks;
    };
    // Forward ranges begin 128 frames before the start frame: 700 - 128 = 572 lies in group 1, and
    // 2000 - 128 = 1872 in group 3. Two groups are 2080 bytes, so a budget of 2081 holds both and
    // one of 2080 holds one.
    const Case cases[] = {
        {"start600", 2 * kGroupBytes + 1, 600, 0, 2}, // 600 - 128 lies in group 0
        {"start700", 2 * kGroupBytes + 1, 700, 1, 2},
        {"exact-budget", 2 * kGroupBytes, 700, 1, 1}, // two groups reach the budget: one fits
        {"tiny-budget", 10, 2000, 3, 1},              // none fits: the group alone
        {"backward-end", -10, 0, 5, 1},               // the last group alone reaches the budget
        {"backward", -(3 * kGroupBytes + 1), 1024, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSample sample(name);
        BSampleSettings settings(c.preload, c.start);
        ASSERT_EQ(sample.LoadSample(false, &settings, nullptr), 0);
        EXPECT_EQ(sample.firstPreloadBlock, c.firstBlock);
        EXPECT_EQ(sample.numPreloadBlocks, c.numBlocks);
        EXPECT_EQ(sample.numBytesLoaded, c.numBlocks * kGroupBytes);
    }
    // Settings held with the instrument carry no block-offset table: the header is read again at
    // the data offset (the header's position) for it.
    {
        BSampleSettings stored;
        ASSERT_EQ(stored.ReadInfo(name, nullptr), 0);
        // TakeBlockOffsets hands the table over, so the caller has to free it, and to the pool it
        // came from. The settings remain valid but without a table, which is the state to be
        // tested.
        BPoolMem::globalSampleObjPoolMem->Free(stored.TakeBlockOffsets());
        BSample sample(name);
        ASSERT_EQ(sample.LoadSample(false, &stored, nullptr), 0);
        ASSERT_NE(sample.settings.blockOffsets.load(), nullptr);
        EXPECT_EQ(sample.settings.blockOffsets.load()[3], 3 * kGroupBytes);
        EXPECT_EQ(sample.numBytesLoaded, 6 * kGroupBytes);
    }
    // A file shorter than its block area announces.
    BSample cut(write("cut.ocw", bytes.substr(0, bytes.size() - 100)));
    // Missing bytes are not made up for in this format. A plain wave file that is short still
    // loads with fewer frames or added zeros, here 100 missing bytes make the load fail.
    EXPECT_EQ(cut.LoadSample(false, nullptr, nullptr), BSampleEnums::kErrTruncated);
    EXPECT_FALSE(cut.IsAudioLoaded());
}

// A monolith whose one sample item starts `kItemOffset` bytes into the container.
class ItemLocator : public BMonolith::MonolithBase {
public:
    static constexpr int kItemOffset = 100;
    static MonolithBase* factory() { return new ItemLocator(); }
    bool LocateSample(BFile&, const BFileName& inner, int& offset) override
    {
        if (inner.IsEmpty())
            return false;
        // The offset is added to, not replaced, so a position already counted by the caller is
        // kept. An empty inner name is refused because it names no item.
        offset += kItemOffset;
        return true;
    }
    bool LocateGeneric(BFile&, const BFileName&, int&) override { return false; }
};

TEST_F(SampleLoadTest, ItemsOfAContainerKeepOffsetsOfTheContainerFile)
{
    const auto saved = BMonolith::MonolithLocator::s_pLocatorFactory;
    BMonolith::MonolithLocator::s_pLocatorFactory = &ItemLocator::factory;
    // The factory is a static that other tests use too. The destructor puts it back on every way
    // out, including the early return of a failed ASSERT. `restore` is declared before `sample`,
    // so the sample is destroyed while the locator is still in place.
    struct Restore {
        BMonolith::MonolithLocator::Factory factory;
        ~Restore() { BMonolith::MonolithLocator::s_pLocatorFactory = factory; }
    } restore{saved};

    const std::string item = wav(1, 16, 2, 600);
    // The item sits behind 100 filler bytes. A reader that forgot the offset would meet those
    // instead of a RIFF header.
    dir.write("lib.otx", std::string(ItemLocator::kItemOffset, 'x') + item);
    BFileName path;
    ASSERT_TRUE(path.MakeMonolithPath(pathOf(dir / "lib.otx"), pathOf("Samples/C3.wav")));
    BSample sample(path);
    // The format comes from the name of the item inside, .wav, and not from the .otx of the
    // container. It is known before anything is loaded.
    ASSERT_EQ(sample.format, BSampleEnums::kFormatWAV);
    ASSERT_EQ(sample.LoadSample(false, nullptr, nullptr), 0);
    EXPECT_EQ(sample.settings.fileStartOffset, ItemLocator::kItemOffset);
    // Offsets are positions in the container file: the 100 bytes before the item count, and the
    // 600 x 4 bytes of audio end the item.
    const int dataStart = static_cast<int>(ItemLocator::kItemOffset + item.size() - 600 * 4);
    EXPECT_EQ(sample.settings.dataOffset, dataStart);
    const std::string container = dir.read("lib.otx");
    // Block 1 is compared because its position depends on the data offset and the block size
    // together: it starts 512 x 4 = 2048 bytes into the audio and holds the remaining 88 frames.
    auto matches = [&](const BSample& s) {
        const void* block = s.GetBlock(1, BSample::kBlockResident);
        return block != nullptr && std::memcmp(block, container.data() + dataStart + 2048, 88 * 4) == 0;
    };
    EXPECT_TRUE(matches(sample));

    // Reloading opens the container itself and finds the data at the same offset.
    sample.DoUnloadAudio();
    ASSERT_EQ(sample.ReloadAudio(), 0);
    EXPECT_TRUE(matches(sample));

    // Readers without the audio map the container at the data.
    sample.DoUnloadAudio();
    std::vector<float> frames(2);
    float* rows[2] = {&frames[0], &frames[1]};
    // The end frame is exclusive, so 599 to 600 reads just the last frame, one value for each of
    // the two rows. A wrong offset would show here, at the very end of the file.
    ASSERT_TRUE(sample.GetFrameRegionF32(599, 600, 0, 2, rows));
    std::int16_t last[2];
    std::memcpy(last, container.data() + dataStart + 599 * 4, 4);
    // 16-bit values are scaled by 1/32768, which maps the full range to -1 up to just below 1.
    EXPECT_FLOAT_EQ(frames[0], last[0] / 32768.0f);
    EXPECT_FLOAT_EQ(frames[1], last[1] / 32768.0f);
}

TEST(SampleSettingsPreload, OnlyGroupsPlayingFromDiskPreload)
{
    // This test has no fixture and so no PoolScope; the global pool has to exist before the
    // program is created.
    tessora::test::EnsureGlobalPool();
    BProgram* program = BProgram::Create(nullptr, nullptr, 0);
    ASSERT_NE(program, nullptr);
    BGroup group;
    BZone zone;
    zone.sampleStart = 1000;
    zone.sampleStartModRange = 0;
    // The size is per channel, so the stereo sample below preloads 2 x 61440 = 122880 bytes. That
    // is exactly 20 units of 6144 and needs no rounding.
    program->dfdChannelPreloadSize = 61440;
    struct Case {
        const char* name;
        int mode;
        bool reverse;
        int modRange, preload, start;
    };
    // In the modulated row 122880 + 1600 = 124480 bytes are 20.3 units, which rounds up to 21, and
    // the start moves from 1000 to 800. In sampler mode nothing is preloaded, yet the start frame
    // is still filled in.
    const Case cases[] = {
        {"sampler", BParSrcMode::modeSampler, false, 0, 0, 1000},
        {"disk", BParSrcMode::srcDFD, false, 0, 2 * 61440, 1000},
        // A start modulation range of 200 frames: 2 x 200 x 4 bytes more (rounded up to whole
        // 6144-byte units: 21), from 200 frames earlier.
        {"modulated", BParSrcMode::srcDFD, false, 200, 21 * 6144, 800},
        // Reversed: counted from the end, negated.
        {"reversed", BParSrcMode::srcDFD, true, 0, -2 * 61440, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Group and zone are shared by all rows, so each row sets all three fields it depends on;
        // otherwise the modulation range of one would carry over to the next.
        group.srcMode.mode = c.mode;
        group.reverse = c.reverse;
        zone.sampleStartModRange = c.modRange;
        BSampleSettings settings(*program, group, zone);
        ASSERT_TRUE(settings.CalculateDFDInfo(16, 2, 100000));
        EXPECT_TRUE(settings.dfdInfoValid);
        EXPECT_EQ(settings.dfdPreloadBytes, c.preload);
        EXPECT_EQ(settings.dfdPreloadBytes % 6144, 0);
        EXPECT_EQ(settings.dfdStartFrame, c.start);
    }
    BProgram::Destroy(program);
}

// The curve through four points of a cubic is that cubic itself, so the converter must reproduce
// it at any fraction. What remains is float rounding, for which 1e-5 leaves room.
TEST(SampleRateConversion, FourPointInterpolationIsExactOnCubics)
{
    auto cubic = [](double t) { return 0.5 + 0.01 * t - 0.002 * t * t + 0.00003 * t * t * t; };
    std::vector<float> in(64);
    for (int i = 0; i < 64; ++i)
        in[i] = static_cast<float>(cubic(i));
    for (const double ratio : {1.0, 0.37, 1.7}) {
        SCOPED_TRACE(ratio);
        BSampleRateConversion src(in.data(), static_cast<int>(in.size()), ratio, 1.0);
        int steps = 0;
        while (src.inputPosition < src.inputLength) {
            // Position and fraction are read before the step, because ProcessOneStep moves them on
            // and the output belongs to the old values.
            const int position = src.inputPosition;
            const double fraction = src.fraction;
            const float out = src.ProcessOneStep();
            // The output lags two input values: it lies between input[position - 2] and input[position - 1].
            if (position >= 3) {
                // Four inputs take part, from position - 3 to position. Below position 3 some of
                // them are the zero history and not the cubic, so the comparison starts there.
                EXPECT_NEAR(out, cubic(position - 2 + fraction), 1e-5) << position << " " << fraction;
            }
            ++steps;
        }
        // Each step advances the input by `ratio`, so 64 values last about 173 steps at 0.37 and
        // about 38 at 1.7. The tolerance of one step allows for the last partial advance.
        EXPECT_NEAR(steps, 64 / ratio, 1.0);
    }
    // Values before the input come from the history, zero at start.
    const float one[1] = {1.0f};
    BSampleRateConversion start(one, 1, 1.0, 1.0);
    // At position 0 the output lies two values back, in the zero history, so the 1.0 just taken in
    // is not heard yet. At a ratio of 1 the step still uses up one input value.
    EXPECT_EQ(start.ProcessOneStep(), 0.0f);
    EXPECT_EQ(start.inputPosition, 1);
}

} // namespace
