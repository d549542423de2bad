/*
 * Writes samples out as WAV files and checks the result in two ways: raw bytes at fixed offsets in
 * the RIFF image, and values read back through the sample reader. The fixture supplies a pool and
 * a temporary folder, and a test typically builds a sample in memory, writes it there, then
 * inspects the file. Two helpers support this, one locating a chunk's data and one building loop
 * sets from short lists. The tests cover data type conversion, header layout, padding of odd data,
 * the choice and encoding of loops, writing from a mapped file, and the result codes of failed
 * writes.
 */
#include "Core/BFile.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleSettings.h"

#include "../SampleObjPoolScope.h"
#include "FileNameText.h"
#include "SampleFileSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace tessora::test {
namespace {

// Offset of chunk `id`'s data in a RIFF image (chunks walked with their pad bytes), or npos.
std::size_t chunkData(const std::string& b, const char* id)
{
    // The first chunk header follows "RIFF", the size and "WAVE", 4 bytes each. With a 20-byte
    // "fmt " chunk there, the next header is at 12 + 8 + 20 = 40, so for "data" the result is 48.
    std::size_t at = 12;
    // A chunk header takes 8 bytes; a shorter remainder ends the search, so the id and size are
    // read inside the image.
    while (at + 8 <= b.size()) {
        const std::uint32_t size = le32(b, at + 4);
        if (b.compare(at, 4, id) == 0)
            return at + 8;
        // The size field leaves out the pad byte: a 7-byte chunk advances by 8 + 7 + 1 = 16.
        // Without the last term the walk would lose step after odd data and miss "smpl".
        at += 8 + size + (size & 1);
    }
    return std::string::npos;
}

// Fills the set's slots from index 0 in list order, one {mode, start, length} triple per loop. The
// tests rely on this order when they compare written loops by index.
BLoopSet loopsOf(std::initializer_list<std::array<int, 3>> modeStartLength)
{
    BLoopSet set;
    int i = 0;
    for (const auto& [mode, start, length] : modeStartLength) {
        BLoop& loop = *set.GetLoop(i++);
        loop.SetLoopMode(mode);
        // Both copies of start and length get the same values, so the expected result doesn't
        // depend on which of the two the writer takes.
        loop.loopStart = loop.loopStart2 = start;
        loop.loopLength = loop.loopLength2 = length;
    }
    return set;
}

class WriteWAV : public ::testing::Test {
protected:
    // Runs after the test body's samples are gone but before the fixture's members are destroyed,
    // so the shared auxiliary file is closed before the temporary folder goes.
    void TearDown() override { BSample::CloseAuxFile(); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // Members are destroyed in reverse order, so the pool has to stay declared ahead of the folder
    // to go last.
    PoolScope pool; // block tables and morph buffers; outlives the samples
    TempDir dir;
};

// Written files read back through the sample reader: shape, data type, values within the
// depth's step, root key and the sustain loop.
TEST_F(WriteWAV, RoundTripsThroughTheSampleReader)
{
    struct Row {
        const char* name;
        std::int32_t sourceType;
        int channels;
        int frames;
        // Depth passed to the writer. 0 keeps the source's depth, though signed 8-bit comes back
        // unsigned, as WAV stores it. 32 gives 32-bit integers for an integer source but leaves a
        // float source as float.
        int bits;
        std::int32_t readType;
        // Largest accepted difference from the generated value; 0.0 demands exact equality, which
        // the float rows can meet because nothing is quantized.
        double tolerance;
        bool withLoop;
    };
    const Row rows[] = {
        {"8-bit mono, odd data", BSampleEnums::kUInt8, 1, 1001, 0, BSampleEnums::kUInt8, 2.0 / 128, true},
        {"8-bit signed source", BSampleEnums::kInt8, 2, 301, 0, BSampleEnums::kUInt8, 2.0 / 128, false},
        {"16-bit stereo", BSampleEnums::kInt16, 2, 777, 0, BSampleEnums::kInt16, 1.0 / 32768, true},
        {"16-bit as 32-bit integer", BSampleEnums::kInt16, 1, 500, 32, BSampleEnums::kInt32, 1e-9, false},
        {"24-bit three channels, odd data", BSampleEnums::kInt24, 3, 513, 0, BSampleEnums::kInt24, 1.0 / 8388608, true},
        {"float six channels", BSampleEnums::kFloat32, 6, 640, 0, BSampleEnums::kFloat32, 0.0, false},
        {"float as 32 stays float", BSampleEnums::kFloat32, 2, 100, 32, BSampleEnums::kFloat32, 0.0, true},
        {"float as 16-bit", BSampleEnums::kFloat32, 1, 99, 16, BSampleEnums::kInt16, 1.0 / 32768, false},
        {"longer than one piece", BSampleEnums::kInt16, 2, 24576 * 2 + 7, 0, BSampleEnums::kInt16, 1.0 / 32768, true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto source = memorySample(path("source.wav"), row.sourceType, row.channels, row.frames, 48000, 67);
        // The counter gives every row its own target, so no row can pass by reading a file left by
        // an earlier one.
        const std::string target = path("out" + std::to_string(n++) + ".wav");
        const BLoopSet loops = row.withLoop ? loopsOf({{BLoop::eLoopUntilRelease, 10, 50}}) : BLoopSet();
        ASSERT_EQ(source->WriteSampleWAV(pathOf(target), row.bits, &loops), BSampleEnums::kOk);

        BSample back(pathOf(target));
        BLoopSet read;
        ASSERT_EQ(back.LoadSample(false, nullptr, &read), BSampleEnums::kOk);
        EXPECT_EQ(back.settings.dataType, row.readType);
        EXPECT_EQ(back.numChannels, row.channels);
        EXPECT_EQ(back.numFrames, row.frames);
        EXPECT_EQ(back.sampleRate, 48000);
        std::vector<std::vector<float>> values(row.channels, std::vector<float>(row.frames));
        std::vector<float*> out;
        for (auto& v : values)
            out.push_back(v.data());
        ASSERT_TRUE(back.GetFrameRegionF32(0, row.frames, 0, row.channels, out.data()));
        // Collects the largest error first, so a bad conversion gives one message per row instead
        // of one per value.
        double worst = 0.0;
        for (int c = 0; c < row.channels; ++c)
            for (int i = 0; i < row.frames; ++i)
                worst = std::max(worst, std::fabs(values[c][i] - static_cast<double>(sampleValue(i, c))));
        EXPECT_LE(worst, row.tolerance);
        // The root key travels in the "smpl" chunk, which is written only along with a sustain
        // loop, so rows without a loop can't expect it back.
        if (row.withLoop) {
            EXPECT_EQ(back.settings.rootKey, 67);
            EXPECT_EQ(read.GetLoop(0)->loopStart, 10);
            EXPECT_EQ(read.GetLoop(0)->loopLength, 50);
            // The loop went out as eLoopUntilRelease. The file doesn't keep that distinction, so
            // the reader reports eLoopUntilEnd.
            EXPECT_EQ(read.GetLoop(0)->GetLoopMode(), BLoop::eLoopUntilEnd);
        }
        BSample::CloseAuxFile();
    }
}

// Mono and stereo use a 20-byte format chunk, four channels the 40-byte extensible one. The
// expected sizes are worked out by hand in the table, not taken from the writer.
TEST_F(WriteWAV, HeaderLayoutFollowsChannelsAndDataSize)
{
    struct Row {
        const char* name;
        std::int32_t type;
        int channels;
        int frames;
        unsigned fmtSize;
        unsigned tag;
        std::uint32_t dataBytes;
    };
    const Row rows[] = {
        {"mono 16-bit", BSampleEnums::kInt16, 1, 100, 20, 1, 200},
        {"stereo float", BSampleEnums::kFloat32, 2, 10, 20, 3, 80},
        {"four channels", BSampleEnums::kInt16, 4, 10, 40, 0xFFFE, 80},
        {"odd 8-bit data", BSampleEnums::kUInt8, 1, 7, 20, 1, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto sample = memorySample(path("s.wav"), row.type, row.channels, row.frames);
        // An empty set states that there are no loops; a null pointer would instead select the
        // loops of the sample's own file.
        const BLoopSet none;
        ASSERT_EQ(sample->WriteSampleWAV(pathOf(path("h.wav")), 0, &none), BSampleEnums::kOk);
        const std::string b = readBytes(path("h.wav"));
        const std::uint32_t pad = row.dataBytes & 1;
        // RIFF header, format chunk, data chunk and pad. For the odd row this is 12 + 8 + 20 + 8 +
        // 7 + 1 = 56 bytes, so the RIFF size is 48 while the data size stays 7.
        ASSERT_EQ(b.size(), 12 + 8 + row.fmtSize + 8 + row.dataBytes + pad);
        EXPECT_EQ(le32(b, 4), b.size() - 8);
        EXPECT_EQ(le32(b, 16), row.fmtSize);
        EXPECT_EQ(le16(b, 20), row.tag);
        EXPECT_EQ(le16(b, 22), static_cast<unsigned>(row.channels));
        const unsigned blockAlign = le16(b, 32);
        // The byte rate is checked against the block size in the same header, at the 44100 Hz
        // these samples have.
        EXPECT_EQ(le32(b, 28), blockAlign * 44100u);
        EXPECT_EQ(chunkData(b, "data"), 12 + 8 + row.fmtSize + 8);
        EXPECT_EQ(le32(b, chunkData(b, "data") - 4), row.dataBytes);
        EXPECT_EQ(chunkData(b, "smpl"), std::string::npos);
        // The extensible tag defers to a sub-format field 24 bytes into the format data, which
        // starts at byte 20: 20 + 24 = 44.
        if (row.tag == 0xFFFE) {
            EXPECT_EQ(le16(b, 44), 1u); // sub-format: integer PCM
        }
    }
    // A mono 16-bit file without loops starts its audio at byte 48.
    auto mono = memorySample(path("m.wav"), BSampleEnums::kInt16, 1, 3);
    ASSERT_EQ(mono->WriteSampleWAV(pathOf(path("m48.wav")), 0, nullptr), BSampleEnums::kOk);
    EXPECT_EQ(chunkData(readBytes(path("m48.wav")), "data"), 48u);
}

// Odd-sized data is followed by a zero pad byte that the RIFF size counts, so that the "smpl"
// chunk starts on an even offset, where readers that skip by padded sizes look for it; the
// sample reader finds the loop and the root key behind it.
TEST_F(WriteWAV, OddDataIsPaddedBeforeTheLoops)
{
    struct Row {
        const char* name;
        std::int32_t type;
        int frames;
        std::uint32_t dataBytes;
    };
    const Row rows[] = {
        {"8-bit, 7 frames", BSampleEnums::kUInt8, 7, 7},
        {"24-bit, 5 frames", BSampleEnums::kInt24, 5, 15},
        {"16-bit, even data", BSampleEnums::kInt16, 5, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto sample = memorySample(path("s.wav"), row.type, 1, row.frames, 44100, 64);
        const BLoopSet loops = loopsOf({{BLoop::eLoopUntilEnd, 0, row.frames}});
        ASSERT_EQ(sample->WriteSampleWAV(pathOf(path("p.wav")), 0, &loops), BSampleEnums::kOk);
        const std::string b = readBytes(path("p.wav"));
        const std::uint32_t pad = row.dataBytes & 1;
        // Audio starts at byte 48, so 7 data bytes put "smpl" at 48 + 7 + 1 = 56, and 15 bytes put
        // it at 64. The even row needs no pad and gives 58.
        const std::size_t smpl = 48 + row.dataBytes + pad;
        // One loop makes 60 bytes of "smpl" data: 36 fixed bytes and one 24-byte loop record,
        // after the 8-byte chunk header.
        ASSERT_EQ(b.size(), smpl + 8 + 60);
        EXPECT_EQ(le32(b, 4), b.size() - 8);
        // The data size excludes the pad byte; counting it would add a false frame to the 8-bit
        // file.
        EXPECT_EQ(le32(b, 44), row.dataBytes);
        if (pad != 0) {
            EXPECT_EQ(b[48 + row.dataBytes], '\0');
        }
        EXPECT_EQ(b.compare(smpl, 4, "smpl"), 0);

        BSampleSettings read;
        BLoopSet back;
        ASSERT_EQ(read.ReadInfo(pathOf(path("p.wav")), &back), BSampleEnums::kOk);
        EXPECT_EQ(read.numFrames, row.frames);
        EXPECT_EQ(read.dataSize, row.dataBytes);
        EXPECT_EQ(read.rootKey, 64);
        EXPECT_EQ(back.GetLoop(0)->GetLoopMode(), BLoop::eLoopUntilEnd);
        EXPECT_EQ(back.GetLoop(0)->loopLength, row.frames);
    }
}

TEST_F(WriteWAV, OnlySustainLoopsAreWrittenWithTheRootKey)
{
    struct Row {
        const char* name;
        BLoopSet loops;
        // The end is the last frame inside the loop, start + length - 1: start 100 with length 50
        // gives 149, not 150.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> written; // start, end
    };
    const Row rows[] = {
        {"one-shot only", loopsOf({{BLoop::eLoopOneShot, 100, 50}}), {}},
        {"off only", loopsOf({{BLoop::eLoopOff, 100, 50}}), {}},
        {"until release", loopsOf({{BLoop::eLoopUntilRelease, 100, 50}}), {{100, 149}}},
        {"mixed, in loop order",
         loopsOf({{BLoop::eLoopUntilEnd, 5, 10}, {BLoop::eLoopOneShot, 1, 2}, {BLoop::eLoopUntilRelease, 300, 4}}),
         {{5, 14}, {300, 303}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto sample = memorySample(path("s.wav"), BSampleEnums::kInt16, 1, 1000, 44100, 72);
        ASSERT_EQ(sample->WriteSampleWAV(pathOf(path("l.wav")), 0, &row.loops), BSampleEnums::kOk);
        const std::string b = readBytes(path("l.wav"));
        const std::size_t smpl = chunkData(b, "smpl");
        // With no sustain loop the whole chunk is left out, and the root key with it.
        if (row.written.empty()) {
            EXPECT_EQ(smpl, std::string::npos);
            continue;
        }
        ASSERT_NE(smpl, std::string::npos);
        EXPECT_EQ(le32(b, smpl - 4), 36 + 24 * row.written.size());
        // The sample period in nanoseconds, rounded down: 1000000000 / 44100 gives 22675.
        EXPECT_EQ(le32(b, smpl + 8), 1000000000u / 44100u);
        EXPECT_EQ(le32(b, smpl + 12), 72u); // unity note
        // Has to stop the test on a mismatch, because the count decides how many records are read
        // below.
        ASSERT_EQ(le32(b, smpl + 28), row.written.size());
        // Records are 24 bytes long and follow the 36 fixed bytes, with start at +8 and end at
        // +12. The second record's start is thus at 36 + 24 + 8 = 68.
        for (std::size_t i = 0; i < row.written.size(); ++i) {
            EXPECT_EQ(le32(b, smpl + 36 + 24 * i + 8), row.written[i].first);
            EXPECT_EQ(le32(b, smpl + 36 + 24 * i + 12), row.written[i].second);
        }
        EXPECT_EQ(le32(b, 4), b.size() - 8);
    }
}

// A sample whose audio is not held is read back from its stored form (here its mapped file),
// and the loops of the sample's own file are written when none are given.
TEST_F(WriteWAV, WritesTheStoredFormAndTheFileLoops)
{
    auto source = memorySample(path("src.wav"), BSampleEnums::kInt24, 2, 1500);
    const BLoopSet loops = loopsOf({{BLoop::eLoopUntilEnd, 200, 300}});
    ASSERT_EQ(source->WriteSampleWAV(pathOf(path("looped.wav")), 0, &loops), BSampleEnums::kOk);
    BSample looped(pathOf(path("looped.wav")));
    ASSERT_EQ(looped.LoadSample(true, nullptr, nullptr), BSampleEnums::kOk);
    // Makes sure the next write really has no loaded audio to draw on; otherwise the stored path
    // would go untested.
    ASSERT_FALSE(looped.IsAudioLoaded());

    // Converts 24-bit stored frames to 16-bit in the same pass, and the null loop set asks for the
    // file's own loops.
    ASSERT_EQ(looped.WriteSampleWAV(pathOf(path("plain.wav")), 16, nullptr), BSampleEnums::kOk);
    BSample plain(pathOf(path("plain.wav")));
    ASSERT_EQ(plain.LoadSample(false, nullptr, nullptr), BSampleEnums::kOk);
    EXPECT_EQ(plain.settings.dataType, BSampleEnums::kInt16);
    std::vector<float> left(1500), right(1500);
    float* rows[2] = {left.data(), right.data()};
    ASSERT_TRUE(plain.GetFrameRegionF32(0, 1500, 0, 2, rows));
    for (int i = 0; i < 1500; ++i) {
        ASSERT_NEAR(left[i], sampleValue(i, 0), 1.0 / 32768) << i;
        ASSERT_NEAR(right[i], sampleValue(i, 1), 1.0 / 32768) << i;
    }

    // Without loops given, the looped file's own loop is carried over.
    BLoopSet read;
    BSampleSettings header;
    ASSERT_EQ(header.ReadInfo(pathOf(path("plain.wav")), &read), BSampleEnums::kOk);
    EXPECT_EQ(read.GetLoop(0)->loopStart, 200);
    EXPECT_EQ(read.GetLoop(0)->loopLength, 300);
}

// A failed write is never reported as success.
TEST_F(WriteWAV, ReportsFilesThatCannotBeCreatedOrWritten)
{
    auto sample = memorySample(path("s.wav"), BSampleEnums::kInt16, 2, 40000);
    // The parent folder doesn't exist, so opening the target fails before any audio is written.
    EXPECT_EQ(sample->WriteSampleWAV(pathOf(path("missing/folder/x.wav")), 0, nullptr), BSampleEnums::kErrNotOpened);

    // On Linux this device opens normally but refuses writes as if the disk were full, which
    // separates a write error from an open error. Systems without it skip the check.
    if (std::filesystem::exists("/dev/full")) {
        BFileName full;
        full.FromOSPathUnicode("/dev/full", BFileName::kStylePosix);
        EXPECT_EQ(sample->WriteSampleWAV(full, 0, nullptr), BSampleEnums::kErrTruncated);
    }

    // Depths the format has no code for: nothing is created.
    EXPECT_EQ(sample->WriteSampleWAV(pathOf(path("d12.wav")), 12, nullptr), BSampleEnums::kErrCannotStream);
    EXPECT_FALSE(std::filesystem::exists(path("d12.wav")));
    // The source type itself has no WAV form here, so keeping its depth with 0 is refused just
    // like an explicit depth of 12.
    auto coded = memorySample(path("n.wav"), BSampleEnums::kNone, 1, 10);
    EXPECT_EQ(coded->WriteSampleWAV(pathOf(path("none.wav")), 0, nullptr), BSampleEnums::kErrCannotStream);
    EXPECT_FALSE(std::filesystem::exists(path("none.wav")));
}

TEST_F(WriteWAV, ReportsAReadOnlyFolder)
{
    auto sample = memorySample(path("s.wav"), BSampleEnums::kInt16, 1, 100);
    const std::filesystem::path locked = dir / "locked";
    std::filesystem::create_directory(locked);
    ::chmod(locked.c_str(), 0555);
    // Asks the system instead of trusting the mode bits, since root may write to the folder
    // despite 0555.
    const bool enforced = ::access(locked.c_str(), W_OK) != 0; // not for a privileged user
    if (enforced) {
        // An EXPECT, so that a failure still reaches the chmod that makes the folder writable
        // again.
        EXPECT_EQ(sample->WriteSampleWAV(pathOf(locked / "x.wav"), 0, nullptr), BSampleEnums::kErrNotOpened);
    }
    ::chmod(locked.c_str(), 0755);
    // The skip returns from the test, so it has to come after the permissions are restored.
    if (!enforced)
        GTEST_SKIP() << "folder permissions are not enforced for this user";
}

} // namespace
} // namespace tessora::test
