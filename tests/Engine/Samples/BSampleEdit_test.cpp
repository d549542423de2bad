// Destructive edits of samples loaded from real files: cuts and inserts frame-exact across
// channels and data types, copies of regions, blank samples, DC removal, the range and state
// checks, and edits that run out of memory keeping the old audio.
#include "Core/BHeapMem.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Filter/BFilter4Pole.h"

#include "../SampleObjPoolScope.h"
#include "../SampleWaveFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace tessora::test;

// Distinct in every frame and channel, exactly representable in 8 bits and wider.
double pattern(int f, int c)
{
    // 7 and 200 share no factor, so a channel runs through 200 different values before it repeats.
    // The numerators stay within -100 to 99 and fit a signed byte: frame 0 holds -100/128 in
    // channel 0 and -47/128 in channel 1.
    return ((f * 7 + c * 53) % 200 - 100) / 128.0;
}

class SampleEditTest : public ::testing::Test {
protected:
    // The auxiliary file is closed before the fixture's directory is destroyed.
    void TearDown() override { BSample::CloseAuxFile(); }

    // A loaded sample of `frames` frames carrying pattern().
    std::unique_ptr<LoadedWave> load(const WaveFormat& format, unsigned channels, unsigned frames,
                                     std::function<double(int, int)> value = pattern, unsigned rate = 44100)
    {
        // The running number keeps the files apart when one test loads several samples, such as
        // the target and the source of an insert.
        auto wave = std::make_unique<LoadedWave>(dir, "s" + std::to_string(++files) + ".wav", format, channels, frames,
                                                 rate, value);
        EXPECT_EQ(wave->loadResult, 0);
        return wave;
    }

    // Stored frames, the float channels and the header fields describe the same audio.
    static void expectConsistent(BSample& s, int frames, int channels)
    {
        EXPECT_EQ(s.numFrames, frames);
        EXPECT_EQ(s.settings.numFrames, frames);
        EXPECT_EQ(s.numChannels, channels);
        EXPECT_TRUE(s.IsAudioLoaded());
        // The byte count follows from the other fields: 300 stereo frames of 24 bits are 300 * 2 *
        // 3 = 1800 bytes.
        EXPECT_EQ(s.numBytesLoaded, frames * channels * BSampleEnums::GetBytesPerSample(s.settings.dataType));
        // An empty sample has no frame to compare, and `frames - 1` would be an index of -1. The
        // checks above still apply to it: a sample cut down to nothing counts as loaded, with 0
        // bytes.
        for (int c = 0; c < channels && frames > 0; ++c) {
            const float* planar = s.GetChannelData(c);
            // Leaves only this helper, not the calling test, when the channel is missing.
            ASSERT_NE(planar, nullptr);
            // The first, middle and last frame are enough to notice float channels that were left
            // at the old length or shifted.
            for (int f : {0, frames / 2, frames - 1})
                EXPECT_EQ(planar[f], frameValue(s, f, c)) << "frame " << f << " channel " << c;
        }
    }

    PoolScope pool;
    TempDir dir;
    int files = 0;
};

struct TypeCase {
    const char* name;
    WaveFormat format;
};
const TypeCase kTypes[] = {{"8-bit", kWave8},   {"16-bit", kWave16},  {"24-bit", kWave24},
                           {"32-bit integer", kWave32}, {"float", kWaveFloat}};

TEST_F(SampleEditTest, DeleteSectionCutsExactFramesAndKeepsTheType)
{
    struct Cut {
        int start, count;
    };
    // The cuts take a piece from the middle, the start, the end and the whole sample, for each
    // data type in mono and stereo.
    for (const TypeCase& t : kTypes)
        for (unsigned channels : {1u, 2u})
            for (const Cut cut : {Cut{100, 100}, Cut{0, 100}, Cut{900, 100}, Cut{0, 1000}}) {
                SCOPED_TRACE(std::string(t.name) + " x" + std::to_string(channels) + " cut " +
                             std::to_string(cut.start) + "+" + std::to_string(cut.count));
                auto wave = load(t.format, channels, 1000);
                BSample& s = wave->sample;
                const std::string before = storedBytes(s);
                // Bytes of one frame over all channels, taken from the stored size: 6 for 24-bit
                // stereo.
                const std::size_t frameBytes = before.size() / 1000;
                ASSERT_EQ(s.DeleteSection(cut.start, cut.count), 0);
                EXPECT_EQ(s.settings.dataType, t.format.type);
                // What should remain is the old bytes with the range left out: for 24-bit stereo
                // and the cut 100+100, bytes 0 to 599 followed by those from 1200 on. When the cut
                // reaches the end, the second substr() starts exactly at the string's size and
                // gives an empty string.
                const std::string expected = before.substr(0, cut.start * frameBytes) +
                                             before.substr((cut.start + cut.count) * frameBytes);
                EXPECT_EQ(storedBytes(s), expected);
                expectConsistent(s, 1000 - cut.count, static_cast<int>(channels));
            }
}

TEST_F(SampleEditTest, InsertSampleSpreadsMonoAndTakesTheFirstChannelOfWiderSources)
{
    struct Case {
        const char* name;
        WaveFormat target, source;
        unsigned targetChannels, sourceChannels;
        int position;
    };
    // Position 100 equals the target's length and is still valid: the source is appended.
    const Case cases[] = {
        {"mono into stereo at 0", kWave16, kWave16, 2, 1, 0},
        {"stereo into mono in the middle", kWave24, kWave16, 1, 2, 40},
        {"float mono at the end of 8-bit stereo", kWave8, kWaveFloat, 2, 1, 100},
        {"32-bit stereo into stereo", kWave32, kWave32, 2, 2, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = load(c.target, c.targetChannels, 100);
        // Uses other values than pattern(), so inserted frames can be told from the target's own.
        // Multiples of 1/64 still fit an 8-bit target.
        auto source = load(c.source, c.sourceChannels, 50, [](int f, int ch) { return ((f * 3 + ch * 31) % 100 - 50) / 64.0; });
        BSample& s = target->sample;
        const std::string before = storedBytes(s);
        const std::size_t frameBytes = before.size() / 100;
        ASSERT_EQ(s.InsertSample(c.position, &source->sample), 0);
        EXPECT_EQ(s.settings.dataType, c.target.type);
        expectConsistent(s, 150, static_cast<int>(c.targetChannels));
        const std::string after = storedBytes(s);
        // The target's own frames are compared as raw bytes: an insert may convert the source but
        // must not touch them. Those from the insert position on move up by the source's 50
        // frames.
        EXPECT_EQ(after.substr(0, c.position * frameBytes), before.substr(0, c.position * frameBytes));
        EXPECT_EQ(after.substr((c.position + 50) * frameBytes), before.substr(c.position * frameBytes));
        // The modulo picks the source channel: with a mono source it is 0 for both target
        // channels, a mono target reads channel 0 only, and equal counts map one to one. The
        // tolerance is one step of an 8-bit sample.
        for (int j = 0; j < 50; ++j)
            for (unsigned ch = 0; ch < c.targetChannels; ++ch)
                EXPECT_NEAR(frameValue(s, c.position + j, ch), frameValue(source->sample, j, ch % c.sourceChannels),
                            1.0 / 128.0)
                    << "frame " << j << " channel " << ch;
    }
}

TEST_F(SampleEditTest, InitializeFromCopiesARegionWithTheSourcesWidth)
{
    struct Case {
        const char* name;
        WaveFormat source;
        // The type expected in the copy, which differs from the source's for 32-bit integers and
        // for unsigned 8-bit.
        BSampleEnums::SampleDataType copyType;
    };
    const Case cases[] = {
        {"16-bit", kWave16, BSampleEnums::kInt16},
        {"24-bit", kWave24, BSampleEnums::kInt24},
        {"32-bit integer becomes float", kWave32, BSampleEnums::kFloat32},
        {"float", kWaveFloat, BSampleEnums::kFloat32},
        // Blank 8-bit samples are signed: the copy carries the values, not silence.
        {"8-bit unsigned becomes 8-bit signed", kWave8, BSampleEnums::kInt8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = load(c.source, 2, 600, pattern, 48000);
        BSample copy(pathOf(dir / "copy.wav"));
        // Takes 300 frames from frame 10 on, so frame j of the copy is frame 10 + j of the source.
        ASSERT_EQ(copy.InitializeFrom(&source->sample, 10, 300), 0);
        EXPECT_EQ(copy.settings.dataType, c.copyType);
        EXPECT_EQ(copy.settings.sampleRate, 48000);
        expectConsistent(copy, 300, 2);
        // Exact equality is possible even where the type changes, because the pattern's values
        // need no more than 8 bits.
        for (int j = 0; j < 300; ++j)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(frameValue(copy, j, ch), frameValue(source->sample, 10 + j, ch)) << j << "/" << ch;
    }
}

// The new audio is built from the old before the old is freed: a sample may be its own source.
TEST_F(SampleEditTest, ASampleCanBeItsOwnSource)
{
    auto wave = load(kWave16, 2, 500);
    BSample& s = wave->sample;
    std::vector<float> before;
    // The values are copied out first, since the edits below replace the audio they come from.
    for (int f = 0; f < 500; ++f)
        before.push_back(frameValue(s, f, 1));
    ASSERT_EQ(s.InsertSample(100, &s), 0);
    expectConsistent(s, 1000, 2);
    for (int f = 0; f < 1000; ++f) {
        // The whole old sample now sits at frame 100: frames 0 to 99 are unchanged, 100 to 599 are
        // old frames 0 to 499, and 600 to 999 are old frames 100 to 499.
        const int from = f < 100 ? f : f < 600 ? f - 100 : f - 500;
        ASSERT_EQ(frameValue(s, f, 1), before[from]) << f;
    }
    // Frames 100 to 599 are the inserted copy, so taking them out restores the original sample,
    // and `before` applies again without a shift.
    ASSERT_EQ(s.InitializeFrom(&s, 100, 500), 0);
    expectConsistent(s, 500, 2);
    for (int f = 0; f < 500; ++f)
        ASSERT_EQ(frameValue(s, f, 1), before[f]) << f;
}

TEST_F(SampleEditTest, InitializeBlankMakesSilenceOfTheBitDepth)
{
    struct Case {
        int bits;
        int result;
        std::int32_t type;
    };
    // Depths other than these four are refused with 6, and the data type is then -1.
    const Case cases[] = {{8, 0, BSampleEnums::kInt8},   {16, 0, BSampleEnums::kInt16}, {24, 0, BSampleEnums::kInt24},
                          {32, 0, BSampleEnums::kFloat32}, {12, 6, -1},                 {0, 6, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        auto wave = load(kWave16, 2, 300); // replaced or cleared either way
        BSample& s = wave->sample;
        // Set beforehand so that the checks below can see the call clear it.
        s.flags |= BSample::kFlagBaseCyclesValid;
        ASSERT_EQ(s.InitializeBlank(2, c.bits, 22050.0f, 700), c.result);
        EXPECT_EQ(s.settings.dataType, c.type);
        if (c.result != 0) {
            EXPECT_FALSE(s.settings.infoValid);
            // After a refused depth only kFlagLoadedOnce may survive; after success no flag does.
            EXPECT_EQ(s.flags & ~BSample::kFlagLoadedOnce, 0u);
            continue;
        }
        EXPECT_TRUE(s.IsAudioLoaded());
        EXPECT_EQ(s.flags, 0u);
        EXPECT_EQ(s.settings.sampleRate, 22050);
        EXPECT_EQ(s.settings.dataSize, 2 * 700 * (c.bits / 8));
        EXPECT_EQ(s.settings.rootKey, 60);
        expectConsistent(s, 700, 2);
        // Silence is all zero bytes because the blank types are signed or float. Unsigned 8-bit
        // audio would rest at 128 instead.
        EXPECT_EQ(storedBytes(s), std::string(2 * 700 * (c.bits / 8), '\0'));
    }
}

TEST_F(SampleEditTest, EditsOutsideTheSampleOrOfUneditableSamplesChangeNothing)
{
    auto wave = load(kWave16, 2, 1000);
    auto other = load(kWave16, 1, 10);
    BSample& s = wave->sample;
    const std::string before = storedBytes(s);
    struct Case {
        const char* name;
        std::function<int()> edit;
    };
    // Several cases miss the limit narrowly: 900 + 101 ends one frame past 1000, and 5 + 6 one
    // frame past the 10 of `other`. A start of 1001 is refused even though nothing would be
    // deleted.
    const Case cases[] = {
        {"delete before the start", [&] { return s.DeleteSection(-1, 10); }},
        {"delete past the end", [&] { return s.DeleteSection(990, 20); }},
        {"delete reversed", [&] { return s.DeleteSection(500, -5); }},
        {"delete from beyond the end", [&] { return s.DeleteSection(1001, 0); }},
        {"insert before the start", [&] { return s.InsertSample(-1, &other->sample); }},
        {"insert past the end", [&] { return s.InsertSample(1001, &other->sample); }},
        {"insert nothing", [&] { return s.InsertSample(0, nullptr); }},
        {"copy before the source", [&] { return s.InitializeFrom(&other->sample, -1, 5); }},
        {"copy past the source", [&] { return s.InitializeFrom(&other->sample, 5, 6); }},
        {"copy of zero frames", [&] { return s.InitializeFrom(&other->sample, 0, 0); }},
        {"copy of no source", [&] { return s.InitializeFrom(nullptr, 0, 5); }},
        {"DC removal past the end", [&] { return s.RemoveDC(900, 101); }},
        {"DC removal before the start", [&] { return s.RemoveDC(-1, 10); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.edit(), BSampleEnums::kErrWrongState);
        EXPECT_EQ(storedBytes(s), before);
        EXPECT_EQ(s.numFrames, 1000);
    }
    // The end itself is a valid start for an empty cut: the call succeeds and changes nothing.
    EXPECT_EQ(s.DeleteSection(1000, 0), 0);
    EXPECT_EQ(storedBytes(s), before);

    // A streamed sample, one mapped from the memory server and a compressed one are not edited.
    struct State {
        const char* name;
        std::function<void(BSample&)> make, undo;
    };
    // Each state is faked by changing one field of an ordinary loaded sample, so `undo` has to put
    // back exactly the value that a loaded 16-bit sample has.
    const State states[] = {
        {"streamed", [](BSample& x) { x.settings.dfdPreloadBytes = 4096; }, [](BSample& x) { x.settings.dfdPreloadBytes = 0; }},
        {"mapped", [](BSample& x) { x.vmMapInfo.mapped = true; }, [](BSample& x) { x.vmMapInfo.mapped = false; }},
        {"block-coded", [](BSample& x) { x.settings.dataType = BSampleEnums::kCodedInt16; },
         [](BSample& x) { x.settings.dataType = BSampleEnums::kInt16; }},
    };
    for (const State& st : states) {
        SCOPED_TRACE(st.name);
        st.make(s);
        EXPECT_FALSE(s.IsEditable());
        EXPECT_EQ(s.DeleteSection(0, 10), BSampleEnums::kErrWrongState);
        EXPECT_EQ(s.InsertSample(0, &other->sample), BSampleEnums::kErrWrongState);
        EXPECT_EQ(s.InitializeFrom(&other->sample, 0, 5), BSampleEnums::kErrWrongState);
        // Here the refusal comes before anything is cleared, unlike an unsupported bit depth,
        // which leaves the sample without valid info.
        EXPECT_EQ(s.InitializeBlank(1, 16, 44100.0f, 10), BSampleEnums::kErrWrongState);
        EXPECT_EQ(s.RemoveDC(0, 0), BSampleEnums::kErrWrongState);
        // Undone before the comparison, so the stored bytes are read in the same state as
        // `before`.
        st.undo(s);
        EXPECT_EQ(storedBytes(s), before);
        EXPECT_EQ(s.numFrames, 1000);
    }
}

// An edit used to free the old audio before it knew the new block could be made: out of memory
// left an empty sample. Now it keeps the old audio and reports 4.
TEST_F(SampleEditTest, EditsThatRunOutOfMemoryKeepTheOldAudio)
{
    auto wave = load(kWave24, 2, 1000);
    auto other = load(kWave16, 1, 100);
    BSample& s = wave->sample;
    const std::string before = storedBytes(s);
    // The page count is static and outlives the test, so it has to be put back after each edit.
    const std::size_t savedPages = BHeapMem::numPagesAllocated;
    struct Case {
        const char* name;
        std::function<int()> edit;
    };
    const Case cases[] = {
        {"delete", [&] { return s.DeleteSection(10, 20); }},
        {"insert", [&] { return s.InsertSample(10, &other->sample); }},
        {"copy", [&] { return s.InitializeFrom(&other->sample, 0, 50); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Raised only after both samples are loaded, so that the edit alone runs out of memory.
        BHeapMem::numPagesAllocated = std::size_t{1} << 40; // the sample-memory budget is spent
        const int result = c.edit();
        // Restored before the checks, so that neither they nor a failing assertion run with the
        // budget spent.
        BHeapMem::numPagesAllocated = savedPages;
        EXPECT_EQ(result, BSampleEnums::kErrNoMemory);
        EXPECT_EQ(storedBytes(s), before);
        expectConsistent(s, 1000, 2);
        // The header has to stay with the old audio as well: a 24-bit sample must not take on the
        // type of the 16-bit source.
        EXPECT_EQ(s.settings.dataType, BSampleEnums::kInt24);
    }
    BHeapMem::numPagesAllocated = std::size_t{1} << 40;
    // Replacing audio with silence has no old content to keep, so this call differs from the three
    // edits above.
    const int result = s.InitializeBlank(2, 16, 44100.0f, 100);
    BHeapMem::numPagesAllocated = savedPages;
    EXPECT_EQ(result, BSampleEnums::kErrNoMemory);
    EXPECT_FALSE(s.IsAudioLoaded()) << "a blank sample that cannot be made leaves the sample cleared";
    EXPECT_FALSE(s.settings.infoValid);
}

TEST(DCFilter, EightHertzHighPassCoefficients)
{
    BFilter4PoleHP filter;
    filter.Initialize(44100.0f);
    filter.SetFilter_direct(8.0f);
    // One row per section, in the order b0, b1, b2, c1, c2. The b values of a row add up to 0, for
    // example 2 * 0.998951 - 1.997902, which is what blocks DC. The c values are the feedback
    // terms with the sign for adding them.
    const float expected[2][5] = {{0.998951f, -1.997902f, 0.998951f, 1.997901f, -0.997902f},
                                  {0.999565f, -1.999130f, 0.999565f, 1.999129f, -0.999131f}};
    for (int i = 0; i < 2; ++i) {
        const BZCoef2Pole<float>& s = filter.GetSection(i);
        const float got[5] = {s.b0, s.b1, s.b2, s.c1, s.c2};
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(got[k], expected[i][k], 2e-6) << "section " << i << " coefficient " << k;
    }
    EXPECT_FLOAT_EQ(filter.GetRateFactor(), static_cast<float>(0.998003991921352));
}

TEST_F(SampleEditTest, RemoveDCTakesOutTheOffsetAndKeepsTonesInPhase)
{
    constexpr int kFrames = 88200;
    constexpr double kTwoPi = 6.283185307179586;
    auto tone = [](int f) { return 0.5 * std::sin(kTwoPi * 1000.0 * f / 44100.0); };
    struct Case {
        const char* name;
        WaveFormat format;
        double tolerance; // of the stored type
    };
    // The 16-bit case is allowed one and a half quantisation steps on top of the filter's own
    // error.
    for (const Case& c : {Case{"float", kWaveFloat, 1e-5}, Case{"16-bit", kWave16, 1.5 / 32768}}) {
        SCOPED_TRACE(c.name);
        // Channel 0: pure DC; channel 1: a 1 kHz tone over DC.
        auto wave = load(c.format, 2, kFrames, [&](int f, int ch) { return ch == 0 ? 0.4 : 0.3 + tone(f); });
        BSample& s = wave->sample;
        // A count of 0 from frame 0 means the whole sample.
        ASSERT_EQ(s.RemoveDC(0, 0), 0);
        expectConsistent(s, kFrames, 2);
        double dc = 0.0, error = 0.0;
        // Only the middle half, frames 22050 to 66149, is measured, which keeps the filter's
        // settling near the ends of the sample out of the result.
        for (int f = kFrames / 4; f < 3 * kFrames / 4; ++f) {
            dc = std::max(dc, std::fabs(double(frameValue(s, f, 0))));
            // Comparing frame by frame with the pure tone also catches a phase shift: a delay of a
            // single frame at 1 kHz would give an error of about 0.07, over a hundred times the
            // limit.
            error = std::max(error, std::fabs(frameValue(s, f, 1) - tone(f)));
        }
        EXPECT_LT(dc, 1e-3);
        // 0.01 dB of 0.5 is 0.00058: the tone keeps its amplitude and its phase.
        EXPECT_LT(error, 0.00058 + c.tolerance);
    }
}

TEST_F(SampleEditTest, RemoveDCOfARangeLeavesTheRestAndNeedsAnOrdinaryPath)
{
    auto wave = load(kWave16, 1, 20000, [](int, int) { return 0.25; });
    BSample& s = wave->sample;
    const std::string before = storedBytes(s);
    // Covers frames 5000 to 14999. At 2 bytes per mono frame these are bytes 10000 to 29999, so
    // the comparisons below take the bytes before 10000 and from 30000 on.
    ASSERT_EQ(s.RemoveDC(5000, 10000), 0);
    const std::string after = storedBytes(s);
    EXPECT_EQ(after.substr(0, 10000), before.substr(0, 10000));
    EXPECT_EQ(after.substr(30000), before.substr(30000));
    // Frame 10000 is the middle of the range, far from both of its edges; the offset there was
    // 0.25.
    EXPECT_LT(std::fabs(frameValue(s, 10000, 0)), 0.01f);

    auto other = load(kWave16, 1, 2000, [](int, int) { return 0.25; });
    const std::string untouched = storedBytes(other->sample);
    BFileName relative;
    relative.AppendSegment(BFileNameSegment(BFileNameSegment::kContent, BFileNameSegment::emptyName()));
    relative.AppendSegment(BFileNameSegment(BFileNameSegment::kFile, BFileNameSegment::Intern("a.wav")));
    // Only the name is exchanged. The audio stays loaded, so the refusal below comes from the kind
    // of path alone.
    other->sample.fileName = relative;
    // Guards the premise: with an ordinary path the next check would test nothing.
    ASSERT_NE(other->sample.fileName.GetPathType(), BFileName::kPathOrdinary);
    EXPECT_EQ(other->sample.RemoveDC(0, 0), BSampleEnums::kErrWrongState);
    EXPECT_EQ(storedBytes(other->sample), untouched);
}

} // namespace
