// Analyses of samples loaded from real files: base cycles of known tones, pitch marks, the
// request bits and what CalcMetaInfo computes, wavetables, value and zero crossings, overviews.
#include "Engine/Samples/BSample.h"

#include "../SampleObjPoolScope.h"
#include "../SampleWaveFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tessora::test;

constexpr double kTwoPi = 6.283185307179586;

// Waves loaded in a test body are locals, so they are destroyed before TearDown() runs and before
// the pool and the directory go. A wave kept beyond its test body would break that order.
class SampleAnalysisTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the auxiliary file is closed while `dir`
    // still exists.
    void TearDown() override { BSample::CloseAuxFile(); }

    // A failed load is reported but does not stop the test, as the wave is returned either way.
    // The counter names the files "a1.wav", "a2.wav" and so on, so two loads of one test never
    // share a file.
    std::unique_ptr<LoadedWave> load(const WaveFormat& format, unsigned channels, unsigned frames,
                                     std::function<double(int, int)> value, unsigned rate = 44100)
    {
        auto wave = std::make_unique<LoadedWave>(dir, "a" + std::to_string(++files) + ".wav", format, channels, frames,
                                                 rate, value);
        EXPECT_EQ(wave->loadResult, 0);
        return wave;
    }
    // The channel is ignored, so every channel carries the same tone. `rate` has to match the one
    // given to load(), otherwise the period in frames is not rate / hz.
    static std::function<double(int, int)> sine(double hz, double amplitude = 0.5, unsigned rate = 44100)
    {
        return [=](int f, int) { return amplitude * std::sin(kTwoPi * hz * f / rate); };
    }

    // Declared before `dir`, so it is built first and destroyed last.
    PoolScope pool;
    TempDir dir;
    int files = 0;
};

const BSampleInfo& cycles(const BSample& s) { return s.analysisRecords[BSample::kBaseCyclesRecord]; }
// The pitch marks of each type have their own record; the records lie side by side in the order of
// the types.
const BSampleInfo& marks(const BSample& s, int type) { return s.analysisRecords[BSample::kFirstPitchMarksRecord + type]; }

TEST_F(SampleAnalysisTest, BaseCyclesOfAToneAreWholePeriodsWithTheirLevel)
{
    // 441 Hz: a period of exactly 100 frames.
    auto wave = load(kWave16, 2, 44100, sine(441.0));
    BSample& s = wave->sample;
    BSampleInfo& record = s.analysisRecords[BSample::kBaseCyclesRecord];
    ASSERT_TRUE(record.FindBaseCycles(&s));
    const int n = record.GetNumSlices();
    EXPECT_EQ(record.GetCoveredLength(), 44100);
    ASSERT_GT(n, 20);
    EXPECT_EQ(record.GetSlice(0)->position, 0);
    // The list ends with a closing record at the sample's length, with level 0. It starts no
    // cycle, so n records describe n - 1 cycles.
    EXPECT_EQ(record.GetSlice(n - 1)->position, 44100);
    EXPECT_EQ(record.GetSliceValue(n - 1), 0.0f);
    // Stops before the closing record: the last cycle ends where the sample ends, not where the
    // search chose, so its length and level are not checked.
    for (int i = 1; i + 1 < n; ++i) {
        const int at = record.GetSlice(i)->position;
        const int length = at - record.GetSlice(i - 1)->position;
        // With a period of 100 frames, a minimum of 221 makes about 300 frames the shortest cycle
        // that also holds whole periods.
        EXPECT_GE(length, 221) << "at least the template";
        // Distance to the nearest multiple of 100 on either side: 299 gives min(99, 1) = 1 and 301
        // gives min(1, 99) = 1.
        const int offPeriod = std::min(at % 100, 100 - at % 100);
        EXPECT_LE(offPeriod, 1) << "cycle " << i << " ends at " << at;
        // The level is the RMS of the cycle. For a sine of amplitude 0.5 over whole periods that
        // is 0.3536, whatever phase the cycle starts at; the tolerance covers ends that are a
        // frame off.
        EXPECT_NEAR(record.GetSliceValue(i - 1), 0.5 / std::sqrt(2.0), 0.005) << "cycle " << i;
    }
    // Has to come last, because the failed search throws away the list checked above.
    EXPECT_FALSE(record.FindBaseCycles(nullptr));
    EXPECT_FALSE(record.HasSliceList()) << "a failed search frees the old list";
}

TEST_F(SampleAnalysisTest, ShortSamplesAreOneCycleWhateverTheirRate)
{
    // m + w = 1323 + 221 frames at the records' rate of 44100, also for a 48 kHz sample.
    struct Case {
        unsigned frames, rate;
        // Counts the closing record too: 2 stands for one cycle, 3 for two.
        int records;
    };
    // 1544 frames are the longest sample kept as one cycle, and 1545 are already split. If the
    // limit followed the sample rate it would be about 1680 frames at 48 kHz, and the last case
    // would give 2 records.
    for (const Case c : {Case{1544, 44100, 2}, Case{1544, 48000, 2}, Case{1000, 96000, 2}, Case{1545, 48000, 3}}) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.rate));
        auto wave = load(kWaveFloat, 1, c.frames, [](int f, int) { return (f % 50) / 100.0; }, c.rate);
        BSample& s = wave->sample;
        BSampleInfo& record = s.analysisRecords[BSample::kBaseCyclesRecord];
        ASSERT_TRUE(record.FindBaseCycles(&s));
        ASSERT_EQ(record.GetNumSlices(), c.records);
        EXPECT_EQ(record.GetSlice(c.records - 1)->position, static_cast<int>(c.frames));
        // A single cycle spans the whole sample, so its level has to equal the RMS of all frames,
        // computed here from the same formula as the signal.
        if (c.records == 2) {
            double sum = 0.0;
            for (unsigned f = 0; f < c.frames; ++f)
                sum += std::pow((f % 50) / 100.0, 2);
            EXPECT_NEAR(record.GetSliceValue(0), std::sqrt(sum / c.frames), 1e-5);
        }
    }
    BSample empty(pathOf(dir / "none.wav"));
    EXPECT_FALSE(empty.analysisRecords[1].FindBaseCycles(&empty));
}

TEST_F(SampleAnalysisTest, PitchMarksFollowTheToneAndStartAtFrameZero)
{
    struct Case {
        const char* name;
        int type;
        std::function<double(int, int)> signal;
        double period; // 0: unvoiced
    };
    const Case cases[] = {
        {"type 0 grain from the signal", 0, sine(220.0), 44100.0 / 220.0},
        {"type 1", 1, sine(220.0), 44100.0 / 220.0},
        {"type 4", 4, sine(150.0), 44100.0 / 150.0},
        {"silence", 2, [](int, int) { return 0.0; }, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kFrames = 30000;
        auto wave = load(kWave24, 1, kFrames, c.signal);
        BSample& s = wave->sample;
        BSampleInfo& record = s.analysisRecords[BSample::kFirstPitchMarksRecord + c.type];
        ASSERT_TRUE(record.FindPitchMarks(&s, c.type));
        EXPECT_EQ(record.pitchMarkType, c.type);
        EXPECT_EQ(record.GetCoveredLength(), kFrames);
        const int n = record.GetNumSlices();
        // Holds for silence as well: an unvoiced signal still gets marks, though their spacing is
        // not checked.
        ASSERT_GT(n, 2);
        EXPECT_EQ(record.GetSlice(0)->position, 0);
        // Spacing is checked from the third record on, because the gap between the record at frame
        // 0 and the first peak is not a period.
        for (int i = 0; i < n; ++i) {
            const BSliceEntry* e = record.GetSlice(i);
            // Unlike the base cycles, pitch marks have no closing record at the sample's length.
            ASSERT_LT(e->position, kFrames);
            // `position` is `positionF` with its fraction cut off.
            EXPECT_EQ(e->position, static_cast<int>(e->positionF));
            // The last period is cut by the sample's end: its peak need not keep the phase.
            if (i > 1 && c.period > 0.0 && e->position < kFrames - c.period) {
                // Whole positions cannot follow a fractional period exactly: at 220 Hz it is
                // 200.45 frames, so even perfect marks lie 200 or 201 apart.
                EXPECT_NEAR(e->position - record.GetSlice(i - 1)->position, c.period, 1.5) << "mark " << i;
            }
        }
        if (c.period > 0.0) {
            // The tone's first peak lies after frame 0: the leading record is added.
            EXPECT_GT(record.GetSlice(1)->position, 0);
            // One mark per period plus the leading record: 30000 / 200.45 + 1 is about 150.7 at
            // 220 Hz, and 30000 / 294 + 1 about 103 at 150 Hz.
            EXPECT_NEAR(n, kFrames / c.period + 1, 2.0);
        }
    }
    BSample empty(pathOf(dir / "none.wav"));
    EXPECT_FALSE(empty.analysisRecords[2].FindPitchMarks(&empty, 3));
    EXPECT_EQ(empty.analysisRecords[2].pitchMarkType, 3) << "the type is stored first";
}

TEST_F(SampleAnalysisTest, CalcMetaInfoComputesWhatIsAskedForAndMissing)
{
    auto wave = load(kWaveFloat, 1, 5000, sine(441.0));
    BSample& s = wave->sample;
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int bits = -1;
    s.saveMetaInfoMarkers(bits);
    EXPECT_EQ(bits, 0);

    // Pitch mark bits are consecutive, one per type, so shifting the first by 2 asks for type 2.
    // The last two bits are no analysis requests and must be dropped.
    s.setSaveMetaInfoMarkers(static_cast<int>(BSample::kFlagBaseCyclesValid | (BSample::kFlagPitchMarksFirst << 2) |
                                              BSample::kFlagWavetablesValid | BSample::kFlagEditedCopy | 0x1));
    EXPECT_EQ(s.flags & (BSample::kFlagEditedCopy | 0x1), 0u) << "only the analysis bits are taken";
    s.CalcMetaInfo();
    EXPECT_TRUE(cycles(s).HasSliceList());
    EXPECT_TRUE(marks(s, 2).HasSliceList());
    for (int type : {0, 1, 3, 4})
        EXPECT_FALSE(marks(s, type).HasSliceList()) << type;
    EXPECT_TRUE(s.wavetableInfo.HasInfo());
    EXPECT_EQ(s.wavetableInfo.data.NumFrames(), 2u) << "two whole 2048-frame cycles of 5000 frames";

    // Present analyses are kept: a second call computes nothing again.
    const BSliceEntry* first = cycles(s).GetSlice(0);
    s.CalcMetaInfo();
    EXPECT_EQ(cycles(s).GetSlice(0), first);

    // A present analysis counts even when its bit was cleared; bits are never cleared.
    s.flags &= ~BSample::kFlagBaseCyclesValid;
    s.saveMetaInfoMarkers(bits);
    EXPECT_EQ(static_cast<std::uint32_t>(bits),
              BSample::kFlagBaseCyclesValid | (BSample::kFlagPitchMarksFirst << 2) | BSample::kFlagWavetablesValid);
    s.setSaveMetaInfoMarkers(0);
    EXPECT_NE(s.flags & BSample::kFlagWavetablesValid, 0u);

    // A sample shorter than a frame is one zero-padded frame; no sample, no table.
    auto shortWave = load(kWave16, 1, 2047, sine(441.0));
    EXPECT_TRUE(shortWave->sample.wavetableInfo.CreateWaveTable(&shortWave->sample));
    EXPECT_EQ(shortWave->sample.wavetableInfo.data.NumFrames(), 1u);
    EXPECT_FALSE(s.wavetableInfo.CreateWaveTable(nullptr));
}

TEST_F(SampleAnalysisTest, BaseCyclesOnThreadsAtOnceAgree)
{
    // The FFT plans of concurrent searches are made and destroyed under the process-wide lock.
    std::vector<std::unique_ptr<LoadedWave>> waves;
    for (int i = 0; i < 4; ++i)
        waves.push_back(load(kWave16, 1, 20000, sine(441.0)));
    std::vector<std::thread> threads;
    // The literal 1 has to be the index kBaseCyclesRecord, since cycles() reads the results below.
    // Each thread works on its own sample and holds a reference into `waves`, which must not
    // change until the threads are joined.
    for (auto& w : waves)
        threads.emplace_back([&w] { w->sample.analysisRecords[1].FindBaseCycles(&w->sample); });
    for (std::thread& t : threads)
        t.join();
    const BSampleInfo& reference = cycles(waves[0]->sample);
    // Keeps the comparison meaningful: four searches that all failed would agree too.
    ASSERT_GT(reference.GetNumSlices(), 2);
    for (auto& w : waves) {
        const BSampleInfo& r = cycles(w->sample);
        ASSERT_EQ(r.GetNumSlices(), reference.GetNumSlices());
        for (int i = 0; i < r.GetNumSlices(); ++i)
            EXPECT_EQ(r.GetSlice(i)->position, reference.GetSlice(i)->position);
    }
}

TEST_F(SampleAnalysisTest, ValueCrossings)
{
    // The sign changes between frames 3 and 4, 6 and 7, and 9 and 10.
    const std::vector<double> x = {0.0, 0.4, 0.8, 0.4, -0.2, -0.6, -0.2, 0.3, 0.7, 0.2, -0.5, -0.1};
    auto wave = load(kWaveFloat, 1, static_cast<unsigned>(x.size()), [&](int f, int) { return x[f]; });
    BSample& s = wave->sample;
    struct Case {
        const char* name;
        int start, direction;
        bool rising;
        // `reference` -1 looks for a zero crossing in either direction, -2 for value 0 with the
        // slope given by `rising`, and a frame number for that frame's value. `expected` is -1
        // when nothing is found.
        int reference, expected;
    };
    // A crossing is reported at the first frame beyond it in walking order: 4 going forwards from
    // 1, but 3 going backwards from 5. With a reference frame the slope into that frame decides,
    // not `rising`: frame 8 is reached upwards from 0.3 to 0.7, so the search stops at 0.8 in
    // frame 2 although `rising` is false. Slopes follow the walk as well: backwards from 11 the
    // values climb at 9 and first fall below 0 at 6.
    const Case cases[] = {
        {"zero at the start frame", 0, 1, false, -1, 0},
        {"falling through zero forwards", 1, 1, false, -1, 4},
        {"rising through zero backwards", 5, -1, false, -1, 3},
        {"reaching zero backwards", 2, -1, false, -1, 0},
        {"next zero crossing", 9, 1, false, -1, 10},
        {"zero crossing off the end", 10, 1, false, -1, -1},
        {"reference beyond the end: clamped start", -5, 1, false, 12, 0},
        {"reference beyond the end: start clamped to the last frame", 50, -1, false, 99, 11},
        {"no direction", 3, 0, false, 5, 3},
        {"no direction, zero search", 3, 0, false, -1, 3},
        {"rising to the reference's value", 0, 1, false, 8, 2},
        {"rising to the reference's value backwards", 11, -1, false, 9, 9},
        {"falling to the reference's value", 0, 1, true, 5, 5},
        {"reference at 0: the frame before reads as 0", 1, 1, true, 0, 4},
        {"value 0 rising", 2, 1, true, -2, 7},
        {"value 0 falling backwards", 11, -1, false, -2, 6},
        {"never reaching the reference's value", 3, 1, false, 2, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.FindValueCrossing(c.start, c.direction, c.rising, c.reference), c.expected) << c.name;
    BSample empty(pathOf(dir / "none.wav"));
    EXPECT_EQ(empty.FindValueCrossing(0, 1, true, -1), -1);
}

TEST_F(SampleAnalysisTest, OverviewPointsPerChannel)
{
    struct Case {
        unsigned frames;
        int points;
    };
    // With `true` passed below, a whole multiple of 128 gives frames / 128 points and other
    // lengths two more: 192 / 128 + 2 = 3. The last of these covers no frames.
    for (const Case c : {Case{128, 1}, Case{127, 2}, Case{192, 3}, Case{1000, 9}, Case{0, 0}}) {
        SCOPED_TRACE(c.frames);
        // Channel 0 rises from -0.5, channel 1 is its negation.
        auto value = [](int f, int ch) { return (ch == 0 ? 1 : -1) * (f / 1024.0 - 0.5); };
        auto wave = c.frames > 0 ? load(kWave16, 2, c.frames, value) : nullptr;
        BSample none(pathOf(dir / "none.wav"));
        // Set by hand, as no file was loaded that could supply the channel count.
        none.numChannels = 2;
        BSample& s = wave != nullptr ? wave->sample : none;
        s.overview.CalcOverview(&s, true);
        EXPECT_EQ(s.overview.numPoints, c.points);
        EXPECT_EQ(s.overview.numChannels, 2);
        EXPECT_EQ(s.overview.framesPerPoint, 128);
        EXPECT_EQ(s.overview.bitsPerValue, 16);
        EXPECT_EQ(s.overview.sampleRate, 44100.0f);
        EXPECT_EQ(s.overview.points == nullptr, c.points == 0);
        for (int j = 0; j < c.points; ++j)
            for (int ch = 0; ch < 2; ++ch) {
                const BSampleOverview::Point* p = s.overview.GetPoint(j, ch);
                ASSERT_NE(p, nullptr);
                const int first = j * 128;
                const int last = std::min<int>(first + 128, c.frames) - 1;
                // Points past the last frame keep inverted limits, minimum above maximum. For 192
                // frames, point 2 would start at frame 256.
                if (first > last) {
                    EXPECT_EQ(p->minimum, 32767);
                    EXPECT_EQ(p->maximum, -32768);
                    continue;
                }
                // Scales to 16 bits and cuts the fraction off towards zero; rounding would differ
                // by one in places.
                auto stored = [&](int f) { return static_cast<int>(frameValue(s, f, ch) * 32767); };
                // The signal is monotonic, so a point's extremes are its first and last frame.
                // Channel 1 falls, which swaps the two, hence min and max over both.
                EXPECT_EQ(p->minimum, std::min(stored(first), stored(last))) << j << "/" << ch;
                EXPECT_EQ(p->maximum, std::max(stored(first), stored(last))) << j << "/" << ch;
            }
    }

    // Float values beyond full scale are clamped, not wrapped.
    auto loud = load(kWaveFloat, 1, 2, [](int f, int) { return f == 0 ? 1.5 : -2.0; });
    loud->sample.overview.CalcOverview(&loud->sample, false);
    // Two frames give one point here, where `false` is passed.
    ASSERT_EQ(loud->sample.overview.numPoints, 1);
    EXPECT_EQ(loud->sample.overview.GetPoint(0, 0)->maximum, 32767);
    EXPECT_EQ(loud->sample.overview.GetPoint(0, 0)->minimum, -32768);
}

} // namespace
