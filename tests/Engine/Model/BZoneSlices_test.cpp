/*
 * Tests how a zone's sample is cut into slices and what is done with the cuts. Slices come from
 * transient detection on synthetic tones or from a fixed tempo grid; locked ones are backed up and
 * merged back, and PrepareSlices builds a second list that also contains the markers and playing
 * loops. Later tests run the engine's grid-mode command through the same steps and compare
 * exported MIDI files byte for byte. A slice list is a row of boundary points, usually with the
 * sample's end as the last, so n points delimit n - 1 slices. The envelope cache is shared by all
 * samples and is cleared between signals.
 */
#include "Engine/Model/BZone.h"

#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Core/BString.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Samples/BSampleRMSCache.h"
#include "../EngineTestFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Two seconds are 88200 frames at this rate, the length behind most of the grid and tick numbers
// below.
constexpr int kRate = 44100;

// A mono signal built from segments of a tone at half the sample rate, which the detector's
// 2 kHz high-pass passes with unit gain.
class Signal {
public:
    explicit Signal(int frames) : m_frames(static_cast<std::size_t>(frames), 0.0f) {}
    // Amplitude `level` from frame `from` up to (not including) `to`.
    Signal& tone(int from, int to, float level)
    {
        // The sign depends on the absolute frame number, so neighbouring tones continue in phase
        // and differ in level alone. Samples are assigned and not added, so a later call replaces
        // what an earlier one wrote. A `to` past the end is cut off there.
        for (int i = from; i < to && i < static_cast<int>(m_frames.size()); ++i)
            m_frames[static_cast<std::size_t>(i)] = (i % 2 == 0) ? level : -level;
        return *this;
    }
    const std::vector<float>& frames() const { return m_frames; }

private:
    std::vector<float> m_frames;
};

std::vector<int> positions(const BSampleInfo& info)
{
    std::vector<int> out;
    for (int i = 0; i < info.GetNumSlices(); ++i)
        out.push_back(info.GetSlice(i)->position);
    return out;
}

std::vector<BSliceEntry> entriesAt(const std::vector<int>& at, int flagsOfAll = 0)
{
    std::vector<BSliceEntry> out;
    // Both position fields get the same whole number, and flagsOfAll goes to every entry. Tests
    // that need a single flagged slice change the returned vector.
    for (int p : at)
        out.push_back(BSliceEntry{p, static_cast<float>(p), flagsOfAll});
    return out;
}

std::vector<std::uint8_t> readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ZoneSlicesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    // The cache is a static member and outlives the fixture's sample, so an envelope left in it
    // could leak into the next test.
    void TearDown() override { BSample::rmsCache.Clear(); }

    void useAudio(const Signal& signal)
    {
        // A failed ASSERT in a helper leaves just the helper. The test itself would go on, with
        // the zone not bound to the new audio.
        ASSERT_TRUE(sample.SetAudioF32(signal.frames().data(), static_cast<int>(signal.frames().size()), 1, kRate));
        zone.SetSampleRef(&sample);
    }
    // A silent mono sample of `frames` frames.
    void useSilence(int frames) { useAudio(Signal(frames)); }
    void setList(const std::vector<BSliceEntry>& entries)
    {
        // The sample's length is stored along with the points, so the sample must have its audio
        // before a list is set.
        ASSERT_TRUE(zone.sampleInfo.SetSliceList(sample.numFrames, entries.data(), static_cast<int>(entries.size())));
    }

    BSample sample{BFileName()};
    BZone zone;
};

// --- transient detection ---

TEST_F(ZoneSlicesTest, SensitivityMapsToThresholdsFrom128To1)
{
    // A tenfold step of a steady tone rises the envelope by about 7.5 (in units of 40 x the
    // running mean): above the threshold from sensitivity ~0.6 on, below it before.
    useAudio(Signal(kRate).tone(0, kRate, 0.02f).tone(20000, kRate, 0.2f));
    struct Row {
        float sensitivity;
        bool found;
    };
    // The step measures about 7.5, so the threshold has to pass that value between sensitivity 0.5
    // and 0.7. The two outer rows check the ends of the range.
    for (const Row row : {Row{1.0f, true}, Row{0.7f, true}, Row{0.5f, false}, Row{0.0f, false}}) {
        SCOPED_TRACE(row.sensitivity);
        const int count = zone.FindSlices(row.sensitivity, 50.0f);
        EXPECT_FLOAT_EQ(zone.slicerSens, row.sensitivity);
        // The list begins with 0 and closes with the sample's end even when nothing is found. The
        // returned number counts these two as well: 3 with the onset, 2 without.
        const std::vector<int> expected = row.found ? std::vector<int>{0, 20000, kRate} : std::vector<int>{0, kRate};
        EXPECT_EQ(positions(zone.sampleInfo), expected);
        EXPECT_EQ(count, static_cast<int>(expected.size()));
        EXPECT_EQ(zone.sampleInfo.GetCoveredLength(), kRate);
    }
}

TEST_F(ZoneSlicesTest, HoldIsClampedTo100And20000Frames)
{
    struct Row {
        const char* name;
        int secondOnset;
        float minSliceMs;
        int frames;
        bool secondRecorded;
    };
    // 1 ms would be 44 frames, 1000 ms 44100: the clamp decides whether the second onset counts.
    const Row rows[] = {
        {"1 ms holds 100 frames", 5070, 1.0f, kRate, false},
        {"1 ms lets 100 frames pass", 5100, 1.0f, kRate, true},
        {"1000 ms holds 20000, not 44100", 35000, 1000.0f, 2 * kRate, true},
        {"1000 ms holds 20000 frames", 24000, 1000.0f, 2 * kRate, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The same sample object gets new audio in each row, so an envelope cached for the
        // previous row would no longer match.
        BSample::rmsCache.Clear();
        useAudio(Signal(row.frames).tone(5000, row.frames, 0.01f).tone(row.secondOnset, row.frames, 1.0f));
        zone.FindSlices(1.0f, row.minSliceMs);
        const std::vector<int> got = positions(zone.sampleInfo);
        // Frame 0, the first onset and at least one more point: a second onset or the sample's
        // end.
        ASSERT_GE(got.size(), 3u);
        EXPECT_EQ(got[1], 5000);
        if (row.secondRecorded) {
            EXPECT_EQ(got[2], row.secondOnset);
        } else {
            const int hold = row.minSliceMs < 10.0f ? 100 : 20000;
            // Something may still be recorded once the hold is over, so the check sets a lower
            // bound instead of naming a frame.
            EXPECT_NE(got[2], row.secondOnset);
            EXPECT_GE(got[2], 5000 + hold) << "nothing is recorded while the hold lasts";
        }
    }
}

TEST_F(ZoneSlicesTest, OnsetInTheFirstWindowIsNotRecordedButStartsTheHold)
{
    // The onset at 100 falls in the detector's first window. A hold of 1 ms, raised to 100 frames,
    // is over at 200, so the onset at 300 gets through; a hold of 20000 frames lasts until 20100
    // and covers it.
    const Signal signal = Signal(2 * kRate).tone(100, 2 * kRate, 0.01f).tone(300, 2 * kRate, 1.0f);
    useAudio(signal);
    zone.FindSlices(1.0f, 1.0f);
    std::vector<int> got = positions(zone.sampleInfo);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[1], 300) << "a short hold lets the later onset through";

    zone.FindSlices(1.0f, 1000.0f);
    got = positions(zone.sampleInfo);
    EXPECT_EQ(got.front(), 0);
    for (std::size_t k = 1; k < got.size(); ++k)
        EXPECT_GE(got[k], 100 + 20000) << "the unrecorded onset at 100 holds until frame 20100";
}

TEST_F(ZoneSlicesTest, SignalsWithoutTransientsGiveOneSlice)
{
    // Neither pure silence nor a tone at constant level from frame 0 contains a step. The silent
    // signal also puts a running mean of zero to the test.
    for (const Signal& signal : {Signal(30000), Signal(30000).tone(0, 30000, 0.5f)}) {
        BSample::rmsCache.Clear();
        useAudio(signal);
        EXPECT_EQ(zone.FindSlices(0.4f, 50.0f), 2);
        EXPECT_EQ(positions(zone.sampleInfo), (std::vector<int>{0, 30000}));
        EXPECT_EQ(zone.sampleInfo.GetSlice(1)->positionF, 30000.0f);
        EXPECT_EQ(zone.sampleInfo.GetSlice(1)->flags, 0);
    }
}

TEST_F(ZoneSlicesTest, DetectionStopsAt255Onsets)
{
    // 400 bursts of 200 frames, each after 400 silent frames; a hold of 441 frames covers each
    // burst's rise and fall.
    constexpr int kPeriod = 600;
    // One burst starts every 600 frames, which is longer than the hold of 441, so each of the 400
    // could be recorded.
    const int frames = 1000 + 400 * kPeriod;
    Signal signal(frames);
    for (int b = 0; b < 400; ++b)
        signal.tone(1000 + b * kPeriod, 1000 + b * kPeriod + 200, 0.5f);
    useAudio(signal);
    // 255 onsets plus the start and the end make 257 points. The last onset kept is burst 254, at
    // 1000 + 254 * 600 = 153400, and the end follows it directly although 145 bursts remain.
    EXPECT_EQ(zone.FindSlices(1.0f, 10.0f), 257);
    const std::vector<int> got = positions(zone.sampleInfo);
    ASSERT_EQ(got.size(), 257u);
    EXPECT_EQ(got[1], 1000);
    EXPECT_EQ(got[255], 1000 + 254 * kPeriod);
    EXPECT_EQ(got[256], frames);
}

TEST_F(ZoneSlicesTest, RunningMeanForgetsAllButTheLast800Values)
{
    // A quiet entry 1000 frames after a loud passage: the mean of the last 800 values holds
    // only the loud passage's fading tail, so the entry stands out; a longer memory (or the
    // mean of everything so far) would still hold the loud passage and hide it.
    useAudio(Signal(30000).tone(0, 20000, 0.5f).tone(21000, 30000, 0.01f));
    // Even a hold begun at frame 0 would be over at 20000, before the entry at 21000. The hold
    // begun there reaches 41000, past the end of the signal.
    zone.FindSlices(1.0f, 1000.0f); // the hold of 20000 frames keeps the entry's rise to one onset
    EXPECT_EQ(positions(zone.sampleInfo), (std::vector<int>{0, 21000, 30000}));
}

TEST_F(ZoneSlicesTest, DetectionWithoutEnvelopeKeepsTheList)
{
    useSilence(200); // no longer than the window: no envelope
    setList(entriesAt({0, 50, 200}));
    // A result of 0 means that detection did not run. It cannot be confused with "no onsets",
    // which returns 2.
    EXPECT_EQ(zone.FindSlices(0.4f, 50.0f), 0);
    EXPECT_EQ(positions(zone.sampleInfo), (std::vector<int>{0, 50, 200}));

    zone.SetSampleRef(nullptr);
    EXPECT_EQ(zone.FindSlices(0.4f, 50.0f), 0);
    // The list object survives with no entries in it, so HasSliceList alone does not tell whether
    // there are slices.
    EXPECT_TRUE(zone.sampleInfo.HasSliceList());
    EXPECT_EQ(zone.sampleInfo.GetNumSlices(), 0) << "without a sample the list is emptied";
}

TEST_F(ZoneSlicesTest, DetectionStaysInsideTheEnvelopeWithEndMarkerBeyondTheSample)
{
    useAudio(Signal(3000).tone(1000, 3000, 0.5f));
    // The end marker lies beyond the 3000 frames of audio, and the envelope covers no more than
    // the audio. Detection must stop at the envelope's end and not at the marker.
    zone.SetSampleEnd(5000);
    EXPECT_EQ(positions(zone.sampleInfo), std::vector<int>{});
    zone.FindSlices(1.0f, 1.0f);
    const std::vector<int> got = positions(zone.sampleInfo);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[1], 1000);
    for (int p : got)
        EXPECT_LE(p, 3000);
}

// --- fixed grid ---

TEST_F(ZoneSlicesTest, FixedGridAt120BpmSixteenths)
{
    useSilence(2 * kRate); // two seconds in 4/4: 120 BPM
    // A sixteenth is 88200 / 16 = 5512.5 frames. Positions are computed from the exact step and
    // then cut to whole frames, giving 5512, 11025 and 16537, so the half frames do not add up to
    // a drift.
    zone.fixedUnitNum = 1;
    zone.fixedUnitDenom = 16;
    ASSERT_FLOAT_EQ(zone.GetEffectiveRefTempo(false), 120.0f);
    // 0 is returned although 17 points are written, so unlike FindSlices the result is no slice
    // count.
    EXPECT_EQ(zone.FindSlicesFixed(), 0);
    const std::vector<int> got = positions(zone.sampleInfo);
    ASSERT_EQ(got.size(), 17u);
    EXPECT_EQ((std::vector<int>(got.begin(), got.begin() + 4)), (std::vector<int>{0, 5512, 11025, 16537}));
    EXPECT_EQ(got.back(), 2 * kRate);
    EXPECT_EQ(zone.sampleInfo.GetCoveredLength(), 2 * kRate);
}

TEST_F(ZoneSlicesTest, FixedGridStartsAtTheAnchor)
{
    useSilence(2 * kRate);
    std::vector<BSliceEntry> list = entriesAt({0, 1000, 3000});
    // The anchored entry at 1000 becomes the start of the grid: the next point is 1000 + 5512.5,
    // cut to 6512. The whole grid moves along, so its last point, 89200, lies past the end of the
    // sample.
    list[1].flags = BSampleInfo::kSliceGridAnchor;
    setList(list);
    zone.FindSlicesFixed();
    const std::vector<int> got = positions(zone.sampleInfo);
    ASSERT_EQ(got.size(), 17u);
    EXPECT_EQ(got[0], 1000);
    EXPECT_EQ(got[1], 6512);
    EXPECT_EQ(got.back(), 2 * kRate + 1000);
    // The rebuilt list carries no flags at all, so the anchor is used once and not passed on.
    // PrepareSlices sets it again for a fixed grid.
    for (int k = 0; k < zone.sampleInfo.GetNumSlices(); ++k)
        EXPECT_EQ(zone.sampleInfo.GetSlice(k)->flags, 0);
}

TEST_F(ZoneSlicesTest, FixedGridWithoutUsableStepIsOneSlice)
{
    // Tempo 0 or unit 0 gives a step that never reaches the end: the grid is the whole sample.
    struct Row {
        const char* name;
        float tempoScaling;
        std::uint8_t unitNum;
    };
    for (const Row& row : {Row{"tempo 0", 0.0f, 1}, Row{"unit 0", 1.0f, 0}}) {
        SCOPED_TRACE(row.name);
        useSilence(2 * kRate);
        // Both fields are written in every row, so the zero from the first row does not carry over
        // into the second.
        zone.tempoScaling = row.tempoScaling;
        zone.fixedUnitNum = row.unitNum;
        std::vector<BSliceEntry> list = entriesAt({0, 700});
        list[1].flags = BSampleInfo::kSliceGridAnchor;
        setList(list);
        EXPECT_EQ(zone.FindSlicesFixed(), 0);
        // The anchor at 700 still counts: the one slice starts there and ends a full sample length
        // later, at 88900.
        EXPECT_EQ(positions(zone.sampleInfo), (std::vector<int>{700, 700 + 2 * kRate}));
    }
}

// --- locked slices ---

TEST_F(ZoneSlicesTest, LockedSlicesAreBackedUpAndMergedIntoANewGrid)
{
    useSilence(2 * kRate);
    std::vector<BSliceEntry> list = entriesAt({0, 300, 5512, 9000});
    list[1].flags = BSampleInfo::kSliceLocked;
    // A second flag bit beside the lock shows that backup and merge carry the whole flag value and
    // not just the lock.
    list[2].flags = BSampleInfo::kSliceLocked | 2;
    setList(list);

    BSampleInfo scratch(BPoolMem::globalPoolMem);
    // Values other than -1, so that the check below can see the backup reset the scratch record.
    scratch.info1 = scratch.info2 = 5;
    // The backup has to come before the new grid, since FindSlicesFixed replaces the zone's list.
    // The unlocked point at 9000 is lost that way, while 300 and 5512 return through Merge.
    zone.BackupLockedSlices(scratch);
    EXPECT_EQ(positions(scratch), (std::vector<int>{300, 5512}));
    EXPECT_EQ(scratch.GetCoveredLength(), 4) << "the header keeps the zone list's entry count";
    EXPECT_EQ(scratch.info1, -1);
    EXPECT_EQ(scratch.GetSlice(1)->flags, BSampleInfo::kSliceLocked | 2);

    zone.FindSlicesFixed();
    ASSERT_TRUE(zone.sampleInfo.Merge(scratch));
    const std::vector<int> got = positions(zone.sampleInfo);
    EXPECT_EQ((std::vector<int>(got.begin(), got.begin() + 4)), (std::vector<int>{0, 300, 5512, 11025}));
    EXPECT_EQ(zone.sampleInfo.GetSlice(1)->flags, BSampleInfo::kSliceLocked);
    EXPECT_EQ(zone.sampleInfo.GetSlice(2)->flags, BSampleInfo::kSliceLocked | 2) << "an existing slice takes the flags";
    // The grid has 17 points. 300 adds one, and 5512 is already a grid point, so the total is 18.
    EXPECT_EQ(zone.sampleInfo.GetNumSlices(), 18);

    setList(entriesAt({0, 100}));
    // The scratch record still holds the two slices of the first backup; with nothing locked they
    // must be removed and not left behind.
    zone.BackupLockedSlices(scratch);
    EXPECT_FALSE(scratch.HasSliceList()) << "nothing locked: no list";
}

// --- preparation ---

TEST_F(ZoneSlicesTest, PreparationMergesMarkersAndPlayingLoops)
{
    useSilence(1000);
    setList(entriesAt({0, 500, 1000}));
    zone.gridMode = BZone::gridModeAuto;
    zone.SetSampleStart(10);
    // The end marker counts from the sample's end: -100 puts it at 1000 - 100 = 900, the point
    // that turns up in the prepared list.
    zone.SetSampleEnd(-100);
    BLoop& playing = zone.loops.loops[0];
    playing.SetLoopMode(BLoop::eLoopUntilEnd);
    playing.loopStart = 600;
    playing.loopLength = 600; // ends beyond the sample
    BLoop& oneShot = zone.loops.loops[1];
    oneShot.SetLoopMode(BLoop::eLoopOneShot);
    oneShot.loopStart = 200;
    oneShot.loopLength = 50;

    zone.PrepareSlices(true);
    // 0, 500 and 1000 come from the user's list, 10 and 900 from the markers, and 600 from the
    // start of the playing loop. The loop would end at 1200 and is cut to 1000, which is already a
    // point.
    EXPECT_EQ(positions(zone.preparedSampleInfo), (std::vector<int>{0, 10, 500, 600, 900, 1000}));
    EXPECT_EQ(playing.loopLength, 400) << "the zone's loop is cut at the sample end";
    // The prepared loops count in slices: 600..1000 spans slices 3 and 4; the one-shot loop's
    // boundaries were not merged, so it starts at the first point after 200 and spans none.
    EXPECT_EQ(zone.preparedSampleInfo.loops.loops[0].loopStart, 3);
    EXPECT_EQ(zone.preparedSampleInfo.loops.loops[0].loopLength, 2);
    EXPECT_EQ(zone.preparedSampleInfo.loops.loops[1].GetLoopMode(), BLoop::eLoopOneShot);
    EXPECT_EQ(zone.preparedSampleInfo.loops.loops[1].loopStart, 2);
    EXPECT_EQ(zone.preparedSampleInfo.loops.loops[1].loopLength, 0);
    EXPECT_EQ(positions(zone.sampleInfo), (std::vector<int>{0, 500, 1000})) << "the user's list stays";
    EXPECT_EQ(zone.sampleInfo.GetSlice(0)->flags, 0) << "no anchor outside the fixed grid";
}

TEST_F(ZoneSlicesTest, PreparationOfAFixedGridAnchorsTheFirstSlice)
{
    useSilence(1000);
    setList(entriesAt({100, 400}));
    zone.gridMode = BZone::gridModeFixed;
    zone.PrepareSlices(true);
    // In fixed mode the preparation writes to the user's own list as well: its first slice gets
    // the anchor that the next FindSlicesFixed starts from.
    EXPECT_EQ(zone.sampleInfo.GetSlice(0)->flags, BSampleInfo::kSliceGridAnchor);
    EXPECT_EQ(zone.sampleInfo.GetSlice(1)->flags, 0);
    // The sample's end lies past the list's last point, which is where the list ends.
    EXPECT_EQ(positions(zone.preparedSampleInfo), (std::vector<int>{0, 100, 400}));

    setList({});
    zone.PrepareSlices(true);
    EXPECT_EQ(zone.sampleInfo.GetNumSlices(), 0) << "an empty list stays empty";
}

TEST_F(ZoneSlicesTest, PreparationNeedsAListASampleAndAGridMode)
{
    struct Row {
        const char* name;
        bool list;
        bool sample;
        int mode;
    };
    // Each row lacks exactly one of the three conditions, so each refusal is tested by itself.
    const Row rows[] = {
        {"grid mode none", true, true, BZone::gridModeNone},
        {"no list", false, true, BZone::gridModeAuto},
        {"no sample", true, false, BZone::gridModeAuto},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BZone fresh;
        // Refills the shared sample and binds it to the fixture's zone. The fresh zone is bound
        // separately on the next line, or left without a sample.
        useSilence(1000);
        fresh.SetSampleRef(row.sample ? &sample : nullptr);
        if (row.list) {
            ASSERT_TRUE(fresh.sampleInfo.SetSliceList(1000, entriesAt({0, 500}).data(), 2));
        }
        fresh.gridMode = row.mode;
        // An arbitrary marker value: if the preparation touched the record before giving up, it
        // would not survive.
        fresh.preparedSampleInfo.refRate = 123.0f;
        fresh.PrepareSlices(true);
        EXPECT_FALSE(fresh.preparedSampleInfo.HasSliceList());
        EXPECT_FLOAT_EQ(fresh.preparedSampleInfo.refRate, 123.0f) << "the prepared record is untouched";
    }
}

// --- the grid-mode command ---

class ZoneSlicesEngineTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUp() override
    {
        // The default slice length is a global option that the grid-mode command can read, so it
        // is fixed at 50 for the test. The old value is put back after the base class has shut
        // down.
        m_savedMinSlice = BOptions::defaultMinSliceDuration;
        BOptions::defaultMinSliceDuration = 50;
        tessora::test::OneInstrumentEngineTest::SetUp();
    }
    void SetUpInstrument() override
    {
        zoneIdx = program->AddZone(0, nullptr);
        zone = program->GetZone(zoneIdx);
        ASSERT_NE(zone, nullptr);
        // The sample gets its audio here but is not bound to the zone, because the test first
        // checks the command on a zone without a sample.
        const Signal signal = Signal(2 * kRate).tone(10000, 2 * kRate, 0.5f);
        ASSERT_TRUE(sample.SetAudioF32(signal.frames().data(), 2 * kRate, 1, kRate));
    }
    void TearDownInstrument() override
    {
        // The sample belongs to this fixture while the zone belongs to the program, so the link is
        // cut before either goes away. The pointer is still null if the setup stopped early.
        if (zone != nullptr)
            zone->SetSampleRef(nullptr);
    }
    void TearDown() override
    {
        // The base class goes first, so the engine is taken down before the shared cache is
        // emptied and the option restored.
        tessora::test::OneInstrumentEngineTest::TearDown();
        BSample::rmsCache.Clear();
        BOptions::defaultMinSliceDuration = m_savedMinSlice;
    }

    int zoneIdx = -1;
    BZone* zone = nullptr;
    BSample sample{BFileName()};

private:
    int m_savedMinSlice = 0;
};

TEST_F(ZoneSlicesEngineTest, GridModeCommandDetectsKeepsLockedSlicesAndPrepares)
{
    // A zone without a sample is not an error: the command reports kOk and leaves the mode alone.
    EXPECT_EQ(engine->IO_SetGridMode(0, zoneIdx, BZone::gridModeAuto), BEngine::kOk);
    EXPECT_EQ(zone->gridMode, BZone::gridModeNone) << "nothing happens without a sample";

    zone->SetSampleRef(&sample);
    // The vector from entriesAt is a temporary that lives until the call is complete, so the
    // pointer from data() is valid for exactly as long as it is needed.
    ASSERT_TRUE(zone->sampleInfo.SetSliceList(2 * kRate, entriesAt({0, 30000}, BSampleInfo::kSliceLocked).data(), 2));
    EXPECT_EQ(engine->IO_SetGridMode(0, zoneIdx, BZone::gridModeAuto), BEngine::kOk);
    EXPECT_EQ(zone->gridMode, BZone::gridModeAuto);
    // Detection finds the tone's start at 10000, between 0 and the end. The locked slice at 30000,
    // where the signal has no step, is there because it was merged back in.
    EXPECT_EQ(positions(zone->sampleInfo), (std::vector<int>{0, 10000, 30000, 2 * kRate}));
    EXPECT_EQ(zone->sampleInfo.GetSlice(2)->flags, BSampleInfo::kSliceLocked);
    EXPECT_EQ(positions(zone->preparedSampleInfo), (std::vector<int>{0, 10000, 30000, 2 * kRate}));

    // From auto to fixed the detected list serves as the grid.
    EXPECT_EQ(engine->IO_SetGridMode(0, zoneIdx, BZone::gridModeFixed), BEngine::kOk);
    EXPECT_EQ(positions(zone->sampleInfo), (std::vector<int>{0, 10000, 30000, 2 * kRate}));
    // Masked with the anchor bit, because slice 0 was locked at the start and may carry that flag
    // too.
    EXPECT_EQ(zone->sampleInfo.GetSlice(0)->flags & BSampleInfo::kSliceGridAnchor, BSampleInfo::kSliceGridAnchor);

    // Back to none and to fixed: a real grid, with the locked slice merged in.
    EXPECT_EQ(engine->IO_SetGridMode(0, zoneIdx, BZone::gridModeNone), BEngine::kOk);
    EXPECT_EQ(engine->IO_SetGridMode(0, zoneIdx, BZone::gridModeFixed), BEngine::kOk);
    const std::vector<int> got = positions(zone->sampleInfo);
    EXPECT_EQ(got.size(), 18u);
    EXPECT_EQ(got[1], 5512);
    // 30000 is looked up by value, because its index depends on how many grid points come before
    // it.
    EXPECT_NE(std::find(got.begin(), got.end(), 30000), got.end());

    // Mode 3 is outside the accepted range and, unlike a missing sample, is reported as an error.
    EXPECT_EQ(engine->IO_SetGridMode(0, zoneIdx, 3), BEngine::kErrBadIndex);
}

// --- MIDI export ---

class ZoneSlicesExportTest : public ZoneSlicesTest {
protected:
    void SetUp() override
    {
        // 88200 frames hold four quarters of 960 ticks, so a tick is 88200 / 3840 = 22.96875
        // frames.
        useSilence(2 * kRate); // reference tempo 120: one tick is 22.96875 frames
    }
    BFileName nameOf(const std::string& leaf) const { return BFileName((dir / leaf).string().c_str(), false); }
    tessora::test::TempDir dir;
};

TEST_F(ZoneSlicesExportTest, WritesTheExactFile)
{
    // Slices of 1000 and 10 ticks: the first note ends the gap (19 ticks at 10 ms) early, the
    // short one lasts one tick.
    setList(entriesAt({0, 22969, 23199}));
    // Just the low seven bits of a note number reach the file: 0x124 is written as 0x24.
    const std::vector<std::uint16_t> notes = {0x124, 61};
    const double qt = zone.ExportSliceListAsMIDIFile(nameOf("beat.mid"), BString("Loop"), notes, 4, 4, 10.0f, 120.0);
    EXPECT_DOUBLE_EQ(qt, 120.0);
    // 0x03C0 is 960 ticks per quarter, and the track length 44 is the sum 8 + 7 + 8 + 9 + 8 + 4 of
    // the rows below it. Delta times use seven bits per byte: 981 = 7 * 128 + 85 becomes 0x87
    // 0x55. The denominator is stored as a power of two, so 4 is written as 2.
    const std::vector<std::uint8_t> expected = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xC0, //
        'M', 'T', 'r', 'k', 0, 0, 0, 44,                         //
        0x00, 0xFF, 0x03, 4, 'L', 'o', 'o', 'p',                 // track name
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,                // 500000 us per quarter
        0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8,                     // 4/4
        0x00, 0x90, 0x24, 0x7F, 0x87, 0x55, 0x80, 0x24, 0x00,    // 1000 ticks, off 981 after on
        0x13, 0x90, 61, 0x7F, 0x01, 0x80, 61, 0x00,              // on 19 later, off 1 later
        0x01, 0xFF, 0x2F, 0x00,                                  // end of track
    };
    EXPECT_EQ(readAll(dir / "beat.mid"), expected);
}

TEST_F(ZoneSlicesExportTest, OneSliceWritesOnlyTheMetaEvents)
{
    // A single point delimits no slice, so an empty note list is enough and the export still
    // succeeds.
    setList(entriesAt({0}));
    // The returned value is the zone's reference tempo of 120, not the tempo written to the file.
    EXPECT_DOUBLE_EQ(zone.ExportSliceListAsMIDIFile(nameOf("one.mid"), BString("A"), {}, 3, 8, 10.0f, 0.0), 120.0);
    const std::vector<std::uint8_t> bytes = readAll(dir / "one.mid");
    ASSERT_EQ(bytes.size(), 22u + 5 + 7 + 8 + 4);
    const std::vector<std::uint8_t> track(bytes.begin() + 22, bytes.end());
    // Tempo 0 and no embedded tempo: the sample is one 3/8 measure of 2 s, 45 BPM.
    const std::vector<std::uint8_t> expected = {
        0x00, 0xFF, 0x03, 1, 'A', 0x00, 0xFF, 0x51, 0x03, 0x14, 0x58, 0x55,
        0x00, 0xFF, 0x58, 0x04, 3, 3, 24, 8, 0x00, 0xFF, 0x2F, 0x00,
    };
    EXPECT_EQ(track, expected);
}

TEST_F(ZoneSlicesExportTest, SlicesOnOneTickNeverGiveNegativeDeltas)
{
    // At about 23 frames per tick, the points 0, 10 and 12 all fall on tick 0 and 100 falls on
    // tick 4. Each note still lasts one tick, so the next one is due a tick before the last event,
    // and that delta has to be held at 0.
    setList(entriesAt({0, 10, 12, 100}));
    const std::vector<std::uint16_t> notes = {60, 61, 62};
    ASSERT_GT(zone.ExportSliceListAsMIDIFile(nameOf("dense.mid"), BString(""), notes, 4, 4, 10.0f, 120.0), 0.0);
    const std::vector<std::uint8_t> bytes = readAll(dir / "dense.mid");
    // Events after the meta events: slices of 0, 0 and 4 ticks.
    const std::vector<std::uint8_t> expected = {
        0x00, 0x90, 60, 0x7F, 0x01, 0x80, 60, 0x00, // D 0: off one tick later
        0x00, 0x90, 61, 0x7F, 0x01, 0x80, 61, 0x00, // the -1 before it is written as 0
        0x00, 0x90, 62, 0x7F, 0x01, 0x80, 62, 0x00, 0x01, 0xFF, 0x2F, 0x00,
    };
    ASSERT_GT(bytes.size(), expected.size());
    // Comparing the tail alone leaves out the headers and meta events, which the two tests above
    // check in full.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - static_cast<long>(expected.size()), bytes.end()), expected);
}

TEST_F(ZoneSlicesExportTest, ReferenceTempoZeroUsesTheFileTempo)
{
    // A reference tempo of 0 cannot be returned as a usable result, so the tempo passed in for the
    // file, 100, comes back instead.
    zone.tempoScaling = 0.0f; // reference tempo 0
    setList(entriesAt({0, 1000}));
    const std::vector<std::uint16_t> notes = {60};
    EXPECT_DOUBLE_EQ(zone.ExportSliceListAsMIDIFile(nameOf("t.mid"), BString("x"), notes, 4, 4, 10.0f, 100.0), 100.0);
}

TEST_F(ZoneSlicesExportTest, NothingIsWrittenForBadInput)
{
    const std::vector<std::uint16_t> notes = {60, 61};
    // The setup has bound a silent sample but set no list, so this call must come before setList.
    EXPECT_EQ(zone.ExportSliceListAsMIDIFile(nameOf("a.mid"), BString("x"), notes, 4, 4, 10.0f, 120.0), 0.0)
        << "no slice list";
    const std::vector<std::uint16_t> three = {60, 61, 62};
    // Four points delimit three slices, so the two notes are one short. The vector `three` is long
    // enough and leaves the path, and later the missing sample, as the reason for the refusal.
    setList(entriesAt({0, 100, 200, 300}));
    EXPECT_EQ(zone.ExportSliceListAsMIDIFile(nameOf("b.mid"), BString("x"), notes, 4, 4, 10.0f, 120.0), 0.0)
        << "fewer notes than slices";
    EXPECT_EQ(zone.ExportSliceListAsMIDIFile(nameOf("c.mid"), BString("x"), notes, 4, 0, 10.0f, 120.0), 0.0)
        << "no time-signature denominator";
    EXPECT_EQ(zone.ExportSliceListAsMIDIFile(nameOf("missing/d.mid"), BString("x"), three, 4, 4, 10.0f, 120.0),
              0.0)
        << "the file cannot be created";
    zone.SetSampleRef(nullptr);
    EXPECT_EQ(zone.ExportSliceListAsMIDIFile(nameOf("e.mid"), BString("x"), three, 4, 4, 10.0f, 120.0), 0.0)
        << "no sample";
    // Even the attempts with a usable path must not leave an empty or partial file behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(ZoneSlicesExportTest, FailedWriteRemovesOnlyThePartialFile)
{
    setList(entriesAt({0, 22969, 23199}));
    const std::vector<std::uint16_t> notes = {60, 61};
    // Written before the limit applies. It stands for files of the user in the same folder, which
    // the clean-up must not touch.
    dir.write("keep.txt", "kept");
    // A file-size limit makes the write come up short; the signal it raises is ignored.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. Ignoring it turns the overrun into an ordinary
    // write error that the export can handle.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The complete file would be 14 + 8 + 44 = 66 bytes, so writing breaks off inside the track
    // header. Just the soft limit is lowered, which lets the process raise it again afterwards.
    small.rlim_cur = 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const double result =
        zone.ExportSliceListAsMIDIFile(nameOf("full.mid"), BString("Loop"), notes, 4, 4, 10.0f, 120.0);
    // Limit and signal handler are restored before the checks, so that a failing check or a log
    // file is not hit by the 20-byte limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, 0.0);
    EXPECT_FALSE(std::filesystem::exists(dir / "full.mid"));
    EXPECT_TRUE(std::filesystem::exists(dir / "keep.txt"));
}

} // namespace
