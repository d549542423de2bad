// Waveform overviews through BEngine::IO_GetWaveFormEx on an instrument built in memory: the
// direct reads of close views, the overview of wide ones, bad requests and the kept last answer.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BFileName.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"

#include "../EngineTestFixture.h"
#include "../SampleObjPoolScope.h"
#include "../WaveZoneTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lies outside the -1 to 1 range of the pairs the tests expect, so a value still equal to it after
// a call was not written.
constexpr float kUntouched = 9.0f;
// One step of the overview's 16-bit values as IO_GetWaveFormEx scales them back.
float overviewValue(float v)
{
    // The product is cut toward zero and then divided by 32768 although it was multiplied by
    // 32767, so the result lies a little nearer zero than the input: 0.5 gives 16383.5, cut to
    // 16383, which reads back as about 0.49997. In the same way -0.75 gives -24575, about
    // -0.74997.
    return static_cast<float>(static_cast<int>(static_cast<double>(v) * 32767.0)) / 32768.0f;
}

// Fixture for zones whose samples come straight from memory: zoneOver builds one, request prepares
// a call and its buffer, and pair reads the answer back. They share one buffer, so a further call
// of request wipes the previous answer; copy what is still needed first.
class WaveFormTest : public tessora::test::WaveZoneTest<tessora::test::OneInstrumentEngineTest> {
protected:
    using Base = tessora::test::WaveZoneTest<tessora::test::OneInstrumentEngineTest>;

    void TearDownInstrument() override
    {
        // Samples built by zoneOver have no pool item and belong to this fixture, so their zones
        // let go of them before the base tears the instrument down. Zones with a pooled sample are
        // left to the base.
        for (BZone* zone : program->zones)
            if (zone->GetSample() != nullptr && zone->GetSample()->GetSamplePoolItem() == nullptr)
                zone->SetSampleRef(nullptr);
        Base::TearDownInstrument();
    }
    // A zone of group 0 over a sample held in memory: channel c, frame f is value(f, c).
    int zoneOver(int frames, int channels, const std::function<float(int, int)>& value)
    {
        auto sample = std::make_unique<BSample>(BFileName());
        // Channels lie one after the other: with 10 stereo frames, frame 7 of channel 1 is at 1 *
        // 10 + 7 = 17.
        std::vector<float> planar(static_cast<std::size_t>(frames) * channels);
        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < frames; ++f)
                planar[static_cast<std::size_t>(c) * frames + f] = value(f, c);
        EXPECT_TRUE(sample->SetAudioF32(planar.data(), frames, channels, 44100));
        const int z = program->AddZone(0, nullptr);
        // The zone gets a plain pointer, while ownership goes to samples on the next line. Moving
        // the unique_ptr does not move the BSample, so the pointer stays valid as long as the
        // fixture keeps it.
        program->GetZone(z)->SetSampleRef(sample.get());
        samples.push_back(std::move(sample));
        return z;
    }
    // The buffer holds exactly columns x channels pairs, so that a write past it shows.
    BGetWaveForm request(int zoneIdx, std::int64_t start, int columns, int perColumn, bool merge = false,
                         int channels = 2)
    {
        BGetWaveForm r;
        r.programIdx = 0;
        r.zoneIdx = zoneIdx;
        r.startFrame = start;
        r.numColumns = columns;
        r.samplesPerColumn = perColumn;
        r.mergeChannels = merge ? 1 : 0;
        // A request for no columns still gets room for one, so that its buffer pointer is a real
        // one and the column count alone is wrong. Refilling with kUntouched keeps pairs of an
        // earlier answer from passing as new ones.
        buffer.assign(static_cast<std::size_t>(columns > 0 ? columns : 1) * 2 * channels, kUntouched);
        r.buffer = buffer.data();
        return r;
    }
    // Pair `column` of channel c of the last request's buffer (columns columns per channel).
    std::pair<float, float> pair(int columns, int c, int column) const
    {
        // Each channel has its own run of pairs, minimum first. With 3 columns, column 2 of
        // channel 1 starts at 2 * (1 * 3 + 2) = 10, the last pair of 12 values. Passing another
        // column count than the request had would look in the wrong place for channel 1.
        const std::size_t at = 2 * (static_cast<std::size_t>(c) * columns + column);
        return {buffer[at], buffer[at + 1]};
    }

    tessora::test::PoolScope samplePool;
    // Declared after samplePool, so the samples are destroyed before it.
    std::vector<std::unique_ptr<BSample>> samples;
    std::vector<float> buffer;
};

using Pair = std::pair<float, float>;

// Ten stereo frames: channel 0 rises 0.1 .. 1.0 with frame 7 over full scale, channel 1 is its
// negative.
float tenFrames(int f, int c)
{
    // Frame 7 would be 0.8 by the formula. At 1.5 it shows that answers are limited to full scale,
    // and on channel 1 that the limit holds at -1 too.
    const float v = f == 7 ? 1.5f : 0.1f * static_cast<float>(f + 1);
    return c == 0 ? v : -v;
}

TEST_F(WaveFormTest, CloseViewsReadTheFramesPerColumn)
{
    const int z = zoneOver(10, 2, tenFrames);
    struct Row {
        const char* name;
        std::int64_t start;
        int columns, perColumn;
        bool merge;
        // Expected samplesPerColumnUsed, columnsFilled and channelsFilled. A column counts as
        // filled once it has a frame: from frame 6 at 2 per column, the 4 frames left fill 2 of
        // the 4 columns asked for.
        int used, filled, channels;
        std::vector<Pair> left, right; // expected pairs; kUntouched where nothing may be written
    };
    const Pair none{kUntouched, kUntouched};
    // In the first row 10 frames at 4 per column make frames 0-3, 4-7 and 8-9. With -1 per column
    // the 10 frames are shared among 5 columns, hence 2 used. The merged row starts at frame 2:
    // frames 2-4 are 0.3 to 0.5 on channel 0 and the negatives on channel 1, so the common pair is
    // -0.5, 0.5.
    const Row rows[] = {
        {"whole columns and a short last one", 0, 3, 4, false, 4, 3, 2,
         {{0.1f, 0.4f}, {0.5f, 1.0f}, {0.9f, 1.0f}}, {{-0.4f, -0.1f}, {-1.0f, -0.5f}, {-1.0f, -0.9f}}},
        {"columns past the end are not written", 6, 4, 2, false, 2, 2, 2,
         {{0.7f, 1.0f}, {0.9f, 1.0f}, none, none}, {{-1.0f, -0.7f}, {-1.0f, -0.9f}, none, none}},
        {"negative frames per column share the sample out", 0, 5, -1, false, 2, 5, 2,
         {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 1.0f}, {0.9f, 1.0f}},
         {{-0.2f, -0.1f}, {-0.4f, -0.3f}, {-0.6f, -0.5f}, {-1.0f, -0.7f}, {-1.0f, -0.9f}}},
        {"merged channels go into channel 0", 2, 2, 3, true, 3, 2, 1, {{-0.5f, 0.5f}, {-1.0f, 1.0f}}, {none, none}},
        {"one frame per column", 7, 2, 1, false, 1, 2, 2, {{1.0f, 1.0f}, {0.9f, 0.9f}}, {{-1.0f, -1.0f}, {-0.9f, -0.9f}}},
        {"no frames per column reads one", 0, 1, 0, false, 1, 1, 2, {{0.1f, 0.1f}}, {{-0.1f, -0.1f}}},
        {"a start at the end fills nothing", 10, 2, 4, false, 4, 0, 2, {none, none}, {none, none}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BGetWaveForm r = request(z, row.start, row.columns, row.perColumn, row.merge);
        ASSERT_EQ(engine->IO_GetWaveFormEx(r), 0);
        EXPECT_EQ(r.samplesPerColumnUsed, row.used);
        EXPECT_EQ(r.columnsFilled, row.filled);
        EXPECT_EQ(r.channelsFilled, row.channels);
        // Both channels are compared in every row, so the merged row also shows that channel 1
        // stays untouched. left and right therefore need one entry per requested column.
        for (int i = 0; i < row.columns; ++i) {
            EXPECT_FLOAT_EQ(pair(row.columns, 0, i).first, row.left[i].first) << "column " << i;
            EXPECT_FLOAT_EQ(pair(row.columns, 0, i).second, row.left[i].second) << "column " << i;
            EXPECT_FLOAT_EQ(pair(row.columns, 1, i).first, row.right[i].first) << "column " << i;
            EXPECT_FLOAT_EQ(pair(row.columns, 1, i).second, row.right[i].second) << "column " << i;
        }
    }
}

// 1000 mono frames, silent but for a peak of 0.5 at frame 300 and a trough of -0.75 at frame 700.
float twoPeaks(int f, int)
{
    return f == 300 ? 0.5f : f == 700 ? -0.75f : 0.0f;
}

TEST_F(WaveFormTest, WideViewsReadTheOverviewComputedOnFirstUse)
{
    const int z = zoneOver(1000, 1, twoPeaks);
    BSample* sample = program->GetZone(z)->GetSample();
    // The rows below would prove nothing about first use if the overview existed already.
    ASSERT_EQ(sample->overview.points, nullptr);
    // Differs from 0.5 by about 0.00003, more than EXPECT_FLOAT_EQ allows, so a direct read of the
    // frames would not pass for an overview answer.
    const float peak = overviewValue(0.5f);
    const float trough = overviewValue(-0.75f);
    struct Row {
        const char* name;
        std::int64_t start;
        int columns, perColumn;
        int filled;
        std::vector<Pair> expected;
    };
    const Pair none{kUntouched, kUntouched};
    // In the first row frame 300 falls into column 1 (256-511) and frame 700 into column 2
    // (512-767). In the last one, columns start at 512, 896 and 1280; the second still has the 104
    // frames up to 1000, the third has none and stays unwritten.
    const Row rows[] = {
        {"columns of two points", 0, 4, 256, 4, {{0.0f, 0.0f}, {0.0f, peak}, {trough, 0.0f}, {0.0f, 0.0f}}},
        {"the whole sample in one column", 0, 1, -1, 1, {{trough, peak}}},
        {"a short last column", 640, 3, 128, 3, {{trough, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}}},
        {"a column past the end of a wide view", 512, 3, 384, 2, {{trough, 0.0f}, {0.0f, 0.0f}, none}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BGetWaveForm r = request(z, row.start, row.columns, row.perColumn, false, 1);
        ASSERT_EQ(engine->IO_GetWaveFormEx(r), 0);
        EXPECT_NE(sample->overview.points, nullptr);
        EXPECT_EQ(r.columnsFilled, row.filled);
        EXPECT_EQ(r.channelsFilled, 1);
        for (int i = 0; i < row.columns; ++i) {
            EXPECT_FLOAT_EQ(pair(row.columns, 0, i).first, row.expected[i].first) << "column " << i;
            EXPECT_FLOAT_EQ(pair(row.columns, 0, i).second, row.expected[i].second) << "column " << i;
        }
    }
}

// A NaN frame counts as silence in the overview, wherever it lies in its point.
TEST_F(WaveFormTest, ANaNFrameCountsAsSilenceInTheOverview)
{
    // Three columns of 128 frames: 0.5, then -0.25, then 0.5 again. The position matters because
    // comparisons with NaN are false: a minimum or maximum that starts from a NaN would keep it,
    // while one met later could be passed over.
    const int z = zoneOver(384, 1, [](int f, int) {
        if (f == 10 || f == 128)
            return NAN;
        return f < 128 || f >= 256 ? 0.5f : -0.25f;
    });
    BGetWaveForm r = request(z, 0, 3, 128, false, 1);
    ASSERT_EQ(engine->IO_GetWaveFormEx(r), 0);
    ASSERT_EQ(r.columnsFilled, 3);
    // The silent frame pulls the minimum down to 0; without it the pair would be the one of column
    // 2.
    EXPECT_EQ(pair(3, 0, 0), Pair(0.0f, overviewValue(0.5f))) << "a NaN among positive frames";
    EXPECT_EQ(pair(3, 0, 1), Pair(overviewValue(-0.25f), 0.0f)) << "a NaN first among negative frames";
    EXPECT_EQ(pair(3, 0, 2), Pair(overviewValue(0.5f), overviewValue(0.5f))) << "no NaN";
}

// A sample whose audio is not in memory is read from its file, chunk by chunk: the same answers
// as for the same frames held in memory.
TEST_F(WaveFormTest, ASampleNotInMemoryIsReadFromItsFile)
{
    constexpr int kFrames = 70000;
    // Lives to the end of the test, since the comparison means something just as long as the
    // second sample's audio stays out of memory.
    BBackgroundLoader::AutoSuspendBGL holdLoader;
    addWaveZone(0, "held.wav", kFrames);
    const int held = program->GetNumZones() - 1;
    const int onDisk = program->AddZone(0, nullptr);
    ASSERT_EQ(engine->SetSample(0, onDisk, wave("ondisk.wav", kFrames), true, false, nullptr, nullptr, true),
              BEngine::kOk);
    // One sample must be loaded and the other not, or both answers would come from the same kind
    // of read.
    ASSERT_TRUE(program->GetZone(held)->GetSample()->IsAudioLoaded());
    ASSERT_FALSE(program->GetZone(onDisk)->GetSample()->IsAudioLoaded());
    for (const int perColumn : {3, 1000}) {
        SCOPED_TRACE(perColumn);
        // Rounded up so that the last column may be short: 3 per column needs 23334 columns, the
        // last with one frame, while 1000 per column gives exactly 70.
        const int columns = (kFrames + perColumn - 1) / perColumn;
        BGetWaveForm r = request(held, 0, columns, perColumn, false, 1);
        ASSERT_EQ(engine->IO_GetWaveFormEx(r), 0);
        ASSERT_EQ(r.columnsFilled, columns);
        // A copy, because the next request refills the same buffer.
        const std::vector<float> expected = buffer;
        r = request(onDisk, 0, columns, perColumn, false, 1);
        ASSERT_EQ(engine->IO_GetWaveFormEx(r), 0);
        ASSERT_EQ(r.columnsFilled, columns);
        EXPECT_EQ(buffer, expected);
        // Compares the minimum of the first column with that of the last. On constant audio a read
        // from the wrong place in the file would go unnoticed.
        EXPECT_NE(expected[0], expected[2 * (columns - 1)]) << "the frames differ along the sample";
    }
    BSamplePool::ClearSample(*program->GetZone(onDisk));
}

TEST_F(WaveFormTest, BadRequestsAnswerMinusOneAndWriteNothing)
{
    const int z = zoneOver(10, 2, tenFrames);
    const int empty = program->AddZone(0, nullptr);
    struct Row {
        const char* name;
        std::function<void(BGetWaveForm&)> change;
    };
    const Row rows[] = {
        {"zone without a sample", [&](BGetWaveForm& r) { r.zoneIdx = empty; }},
        {"negative zone", [](BGetWaveForm& r) { r.zoneIdx = -1; }},
        {"zone past the last", [](BGetWaveForm& r) { r.zoneIdx = 99; }},
        {"negative program", [](BGetWaveForm& r) { r.programIdx = -1; }},
        {"program without an instrument", [](BGetWaveForm& r) { r.programIdx = 5; }},
        {"program past the last", [](BGetWaveForm& r) { r.programIdx = 9000; }},
        {"no buffer", [](BGetWaveForm& r) { r.buffer = nullptr; }},
        {"no columns", [](BGetWaveForm& r) { r.numColumns = 0; }},
        {"negative start", [](BGetWaveForm& r) { r.startFrame = -4; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A valid request, covering frames 0-7 of 10, so that the -1 comes from the one field the
        // row changes.
        BGetWaveForm r = request(z, 0, 2, 4);
        row.change(r);
        EXPECT_EQ(engine->IO_GetWaveFormEx(r), -1);
        EXPECT_EQ(r.columnsFilled, 0);
        EXPECT_EQ(r.channelsFilled, 0);
        // Looks at the fixture's buffer and not at r.buffer, which one row sets to null.
        for (float v : buffer)
            EXPECT_EQ(v, kUntouched);
    }
}

TEST_F(WaveFormTest, AnIdenticalRequestIsAnsweredFromTheLastResult)
{
    const int z = zoneOver(10, 2, tenFrames);
    BSample* sample = program->GetZone(z)->GetSample();
    // Sends the same request each time into a refilled buffer, so a kept answer has to be copied
    // out again to give this pair. Column 0 covers frames 0-4, that is 0.1 to 0.5.
    const auto first = [&] {
        BGetWaveForm r = request(z, 0, 2, 5);
        EXPECT_EQ(engine->IO_GetWaveFormEx(r), 0);
        EXPECT_EQ(r.columnsFilled, 2);
        return pair(2, 0, 0);
    };
    EXPECT_EQ(first(), Pair(0.1f, 0.5f));
    EXPECT_GE(engine->waveFormCache.id, 0);

    // The audio changes behind the engine's back: the kept answer stands until it is cleared.
    std::vector<float> quiet(20, 0.0f);
    ASSERT_TRUE(sample->SetAudioF32(quiet.data(), 10, 2, 44100));
    EXPECT_EQ(first(), Pair(0.1f, 0.5f)) << "answered from the kept result";
    BGetWaveForm other = request(z, 0, 2, 5);
    other.flag = 1;
    ASSERT_EQ(engine->IO_GetWaveFormEx(other), 0);
    EXPECT_EQ(pair(2, 0, 0), Pair(0.0f, 0.0f)) << "another flag is another request";
    // The request with flag 1 has replaced the kept answer, so this one is computed afresh and
    // sees the quiet audio.
    EXPECT_EQ(first(), Pair(0.0f, 0.0f));

    // Another sample in the zone is never answered from the old one's result.
    const int loud = zoneOver(10, 2, tenFrames);
    // The zone index and every other request field stay the same; the sample alone differs.
    program->GetZone(z)->SetSampleRef(program->GetZone(loud)->GetSample());
    EXPECT_EQ(first(), Pair(0.1f, 0.5f));

    engine->ClearWaveFormCache();
    EXPECT_EQ(engine->waveFormCache.id, -1);
    EXPECT_TRUE(engine->waveFormCache.data.empty());
}

TEST_F(WaveFormTest, ExchangingAZoneSampleEmptiesTheKeptResult)
{
    BZone& zone = addWaveZone(0, "first.wav", 600);
    const int z = program->GetNumZones() - 1;
    BGetWaveForm r = request(z, 0, 4, 100, false, 1);
    ASSERT_EQ(engine->IO_GetWaveFormEx(r), 0);
    ASSERT_GE(engine->waveFormCache.id, 0);
    ASSERT_EQ(engine->IO_ExchangeSample(0, z, wave("second.wav", 300), false, false), 0);
    // Checked before the next request, which would store a new answer and hide whether the
    // exchange dropped the old one.
    EXPECT_EQ(engine->waveFormCache.id, -1);
    EXPECT_TRUE(engine->waveFormCache.data.empty());
    r = request(z, 0, 4, 100, false, 1);
    ASSERT_EQ(engine->IO_GetWaveFormEx(r), 0);
    // The new file has 300 frames, so 100 per column fill 3 of the 4 columns; the old one's 600
    // would have filled all 4.
    EXPECT_EQ(r.columnsFilled, 3) << zone.GetSample()->numFrames;
}

} // namespace
