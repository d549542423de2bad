// The voice amplifier and output stage: gains, pan law, ramps shared by a group's voices, the
// preview voice, routing codes on both paths, the group meters under concurrent render threads,
// and the four-lane loops against the scalar formulas.

#include "Engine/Voice/BDsp.h"

#include "Core/BLevelInformation.h"
#include "Core/BOptions.h"
#include "Engine/Voice/BBufferManager.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Effect/BEffectSurroundPanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "../Filter/FilterTestSupport.h"
#include "../MultiTestPool.h"
#include "TestSupport.h"

namespace {

using Signal = std::vector<float>;
constexpr float kUntouched = 77.0f;

// The engine's answers as a test sets them: routing codes per (source, destination), the
// preview volume, whether voices feed the group meters, and the meters themselves.
class AmpDsp : public BDsp {
public:
    std::function<int(int, int)> routing = [](int s, int d) { return s == d ? 4 : 0; };
    float previewVolume = 1.0f;
    bool metered = false;
    BLevelInformation meters[4];

    // When set, codes per group: (group index, source, destination).
    std::function<int(int, int, int)> groupRouting;

    int GetGroupOutRouting(int, int groupIdx, int source, int dest) override
    {
        return groupRouting ? groupRouting(groupIdx, source, dest) : routing(source, dest);
    }
    float GetPreviewVolume() const noexcept override { return previewVolume; }
    bool VoiceContributesToGroupOutLevels(const BVoice*) const noexcept override { return metered; }
    BLevelInformation* GroupOutLevelMeter(int channel) noexcept override
    {
        return channel >= 0 && channel < 4 ? &meters[channel] : nullptr;
    }
    void AdvanceLevelRingBuf() noexcept override
    {
        BDsp::AdvanceLevelRingBuf();
        for (BLevelInformation& m : meters)
            m.AdvanceRing();
    }
};

// A frame-dependent test signal, so that a misplaced or swapped frame shows.
Signal wave(int n, float scale = 1.0f, int seed = 0)
{
    Signal s(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<std::size_t>(i)] = scale * static_cast<float>(((i * 7 + seed * 13) % 23) - 11) / 11.0f;
    return s;
}

float ramp(float start, float target, float steps, int frames)
{
    float g = start;
    for (int i = 0; i < frames; ++i)
        g += (target - g) / steps;
    return g;
}

class AmplifierTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    void SetUp() override
    {
        m_settings.Set(BOptions::numCPUsUsed, 2);
        dsp = std::make_unique<AmpDsp>();
        ASSERT_TRUE(dsp->HasRenderMemory(1));
        dsp->maxNumVoices = 8;
        dsp->MaxNumVoicesChanged();
        for (auto& d : data)
            d = std::make_unique<BProcessData>();
        data[1]->threadIndex = 1;
        group.volume = 1.0f;
        group.smoothedVolume = 1.0f;
        initVoice(voice);
    }

    // A playing mono voice of the group at full volume into a stereo destination.
    void initVoice(BVoice& v)
    {
        v.programIdx = 0;
        v.groupIdx = 0;
        v.group = &group;
        v.volume = 1.0f;
        v.renderChannels = 2;
    }

    // Renders the voice's input channels on thread t into `dest` channels (pre-filled with
    // kUntouched unless given), with written flags cleared; `offset` shifts the destination
    // pointers as a start offset does.
    std::vector<Signal> render(BVoice& v, const std::vector<Signal>& in, int destChannels, bool firstWriter = true,
                               int t = 0, std::vector<Signal>* given = nullptr, int offset = 0)
    {
        const int n = static_cast<int>(in[0].size());
        for (std::size_t c = 0; c < in.size(); ++c)
            std::copy(in[c].begin(), in[c].end(), dsp->voiceBuffers[t][c]);
        std::vector<Signal> dest = given != nullptr
                                       ? *given
                                       : std::vector<Signal>(static_cast<std::size_t>(destChannels),
                                                             Signal(static_cast<std::size_t>(n + offset), kUntouched));
        std::vector<float*> ptrs;
        for (Signal& d : dest)
            ptrs.push_back(d.data() + offset);
        std::vector<char> flags(static_cast<std::size_t>(destChannels), 0);
        v.renderChannels = destChannels;
        // Each call is a block of its own (the group's routing and meter answers hold for a
        // block), unless sameBlock.
        BDSPTimeStamp& stamp = dsp->renderTimeStamps[t];
        if (!sameBlock)
            stamp.sampleClock += static_cast<std::uint32_t>(n);
        dsp->AmplifyAndRoute(*data[t], stamp, v, n, static_cast<int>(in.size()), firstWriter, ptrs.data(),
                             reinterpret_cast<bool*>(flags.data()), 0);
        if (t == 0)
            written = flags;
        if (offset > 0)
            for (Signal& d : dest)
                d.erase(d.begin(), d.begin() + offset);
        return dest;
    }

    // A volume or pan modulation buffer for the voice about to render on thread t.
    float* modulate(int target, std::initializer_list<float> values, bool constant, int t = 0)
    {
        BModBufferManager::Entry* e = dsp->ModBufferManager(t)->Acquire(
            BModBufferManager::Key(target, 0), static_cast<std::int32_t>(dsp->renderTimeStamps[t].renderSerial));
        std::copy(values.begin(), values.end(), e->buffer);
        e->constant = constant ? 1 : 0;
        return e->buffer;
    }

    // The control-rate interpolation belongs to the modulation code; tests that need it skip
    // while it is not there.
    bool interpolationAvailable()
    {
        float values[2] = {0.25f, 0.25f};
        BL2InterpolState state;
        dsp->gainBuffers[0][0] = kUntouched;
        dsp->InterpolateMod(0, values, 4, true, state, 0);
        return dsp->gainBuffers[0][0] != kUntouched;
    }

    std::unique_ptr<AmpDsp> dsp;
    std::array<std::unique_ptr<BProcessData>, 2> data;
    BGroup group;
    BVoice voice;
    std::vector<char> written;
    bool sameBlock = false;

private:
    tessora::test::SettingsRestorer m_settings;
};

// The balance law (not constant power) of group pan plus voice pan, saturating beyond +-1; a
// voice without a group is not panned.
TEST_F(AmplifierTest, StaticPanFollowsTheBalanceLaw)
{
    struct Row {
        const char* name;
        bool inGroup;
        float groupPan, voicePan, left, right;
    };
    const Row rows[] = {
        {"centre", true, 0.0f, 0.0f, 1.0f, 1.0f},        {"half right", true, 0.0f, 0.5f, 0.5f, 1.0f},
        {"hard left", true, 0.0f, -1.0f, 1.0f, 0.0f},    {"sum beyond right", true, 0.8f, 0.7f, 0.0f, 1.0f},
        {"sum beyond left", true, -0.9f, -0.6f, 1.0f, 0.0f}, {"group and voice", true, 0.25f, 0.25f, 0.5f, 1.0f},
        {"no group", false, 0.0f, 0.5f, 1.0f, 1.0f},
    };
    const Signal in = wave(64);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        group.pan = group.smoothedPan = row.groupPan;
        BVoice v;
        initVoice(v);
        v.pan = row.voicePan;
        if (!row.inGroup) {
            v.group = nullptr;
            v.programIdx = v.groupIdx = -1;
        }
        const auto out = render(v, {in}, 2);
        for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_FLOAT_EQ(out[0][i], in[i] * row.left) << i;
            ASSERT_FLOAT_EQ(out[1][i], in[i] * row.right) << i;
        }
        EXPECT_EQ(written, std::vector<char>({1, 1}));
    }
}

// Negative volume modulation silences instead of inverting; a steady constant buffer scales by
// its value.
TEST_F(AmplifierTest, VolumeModulationClampsNegativeGains)
{
    const Signal in = wave(64);
    for (float constant : {-0.7f, 0.5f}) {
        BVoice v;
        initVoice(v);
        v.volumeInterp = {constant, constant, true};
        modulate(2, {constant, constant}, true);
        const auto out = render(v, {in}, 2);
        const float g = std::max(constant, 0.0f);
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[0][i], in[i] * g) << constant << " @" << i;
        EXPECT_EQ(v.volumeInterp.current, g);
        EXPECT_EQ(v.volumeInterp.previous, g);
        dsp->renderTimeStamps[0].renderSerial++;
    }

    // A moving buffer: its negative control values are replaced by 0 in place and the gains
    // never go below 0.
    BVoice v;
    initVoice(v);
    float* values = modulate(2, {1.0f, -2.0f, -0.5f}, false);
    if (!interpolationAvailable())
        GTEST_SKIP() << "the control-rate interpolation of the modulation code is not built yet";
    const Signal ones(96, 1.0f);
    const auto out = render(v, {ones}, 2);
    EXPECT_EQ(values[1], 0.0f);
    EXPECT_EQ(values[2], 0.0f);
    for (float x : out[0])
        ASSERT_GE(x, 0.0f);
    EXPECT_EQ(out[0][95], 0.0f);
}

// A group volume change ramps with 1/180 per frame from the group's smoothed value in every
// voice of the group, on whichever thread renders it; all end at the same value, which becomes
// the start of the next block once every thread has rendered.
TEST_F(AmplifierTest, GroupVolumeRampIsSharedByTheGroupsVoices)
{
    group.volume = 0.5f;
    const Signal ones(128, 1.0f);
    BVoice a, b;
    initVoice(a);
    initVoice(b);
    const auto outA = render(a, {ones}, 2, true, 0);
    const auto outB = render(b, {ones}, 2, true, 1);
    float g = 1.0f;
    for (std::size_t i = 0; i < ones.size(); ++i) {
        ASSERT_FLOAT_EQ(outA[0][i], g) << i;
        ASSERT_EQ(outB[1][i], outA[0][i]) << i;
        g += (0.5f - g) / 180.0f;
    }
    EXPECT_FLOAT_EQ(group.endVolume.load(), g);
    EXPECT_EQ(group.smoothedVolume, 1.0f);
    for (int t : {0, 1})
        EXPECT_EQ(dsp->GroupReminders(BDsp::kReminderVolume, t)->Count(), 1) << t;
    dsp->ClearGroupReminders();
    EXPECT_EQ(group.smoothedVolume, group.endVolume.load());
    const auto next = render(a, {ones}, 2);
    EXPECT_EQ(next[0][0], group.smoothedVolume);

    // A muted group ramps towards silence.
    group.effectiveMute = true;
    group.smoothedVolume = 1.0f;
    const auto muted = render(a, {ones}, 2);
    EXPECT_FLOAT_EQ(muted[0][127], ramp(1.0f, 0.0f, 180.0f, 127));
}

// The voice volume ramps with 1/1800 per frame only past the 0.1 % tolerance; a new voice
// starts at its volume.
TEST_F(AmplifierTest, VoiceVolumeRampsOnlyPastTheTolerance)
{
    const Signal ones(256, 1.0f);
    struct Row {
        const char* name;
        float change;
        bool ramps;
    };
    for (const Row& row : {Row{"0.05 %", 1.0005f, false}, Row{"0.2 %", 1.002f, true}, Row{"halved", 0.5f, true}}) {
        SCOPED_TRACE(row.name);
        BVoice v;
        initVoice(v);
        v.smoothedVolume = 0.8f;
        v.smoothedVolumeValid = true;
        v.volume = 0.8f * row.change;
        const auto out = render(v, {ones}, 2);
        if (!row.ramps) {
            EXPECT_EQ(out[0][0], v.volume);
            EXPECT_EQ(out[0][255], v.volume);
            EXPECT_EQ(v.smoothedVolume, 0.8f);
            continue;
        }
        float g = 0.8f;
        for (std::size_t i = 0; i < ones.size(); ++i) {
            ASSERT_FLOAT_EQ(out[0][i], g) << i;
            g += (v.volume - g) / 1800.0f;
        }
        EXPECT_FLOAT_EQ(v.smoothedVolume, g);
    }

    BVoice fresh;

    initVoice(fresh);
    fresh.volume = 0.3f;
    const auto out = render(fresh, {ones}, 2);
    EXPECT_EQ(out[0][0], 0.3f);
    EXPECT_TRUE(fresh.smoothedVolumeValid);
    EXPECT_EQ(fresh.smoothedVolume, 0.3f);
}

// Swap exchanges a stereo voice's channels, polarity flips the sign; the constant fade gain
// applies after them.
TEST_F(AmplifierTest, GroupSwapPolarityAndFadeGain)
{
    const Signal l = wave(40, 1.0f, 1), r = wave(40, 0.5f, 2);
    struct Row {
        bool swap, invert;
    };
    for (Row row : {Row{true, false}, Row{false, true}, Row{true, true}}) {
        group.swapChannels = row.swap;
        group.invertPolarity = row.invert;
        BVoice v;
        initVoice(v);
        v.fadeGain = 0.5f;
        const auto out = render(v, {l, r}, 2);
        const float sign = row.invert ? -0.5f : 0.5f;
        for (std::size_t i = 0; i < l.size(); ++i) {
            ASSERT_EQ(out[0][i], sign * (row.swap ? r[i] : l[i])) << row.swap << row.invert << i;
            ASSERT_EQ(out[1][i], sign * (row.swap ? l[i] : r[i])) << row.swap << row.invert << i;
        }
    }
}

// A moving group pan ramps with 1/1800 per frame from the smoothed pan and hands its end value
// on through the pan reminder.
TEST_F(AmplifierTest, MovingGroupPanRampsAndIsReminded)
{
    group.pan = 1.0f;
    group.smoothedPan = 0.0f;
    const Signal ones(200, 1.0f);
    const auto out = render(voice, {ones}, 2);
    float g = 0.0f;
    for (std::size_t i = 0; i < ones.size(); ++i) {
        ASSERT_FLOAT_EQ(out[0][i], 1.0f - g) << i;
        ASSERT_EQ(out[1][i], 1.0f) << i;
        g += (1.0f - g) / 1800.0f;
    }
    EXPECT_FLOAT_EQ(group.endPan.load(), g);
    dsp->ClearGroupReminders();
    EXPECT_EQ(group.smoothedPan, group.endPan.load());
}

// Pan modulation adds per-frame values to the static pan.
TEST_F(AmplifierTest, PanModulationMovesThePan)
{
    if (!interpolationAvailable())
        GTEST_SKIP() << "the control-rate interpolation of the modulation code is not built yet";
    voice.panInterp = {0.5f, 0.5f, true};
    modulate(3, {0.5f, 0.5f}, false);
    const auto out = render(voice, {Signal(64, 1.0f)}, 2);
    EXPECT_FLOAT_EQ(out[0][10], 0.5f);
    EXPECT_FLOAT_EQ(out[1][10], 1.0f);
}

// A preview voice plays at the preview volume with no group gain or pan: on a stereo
// destination on both channels, on any other through the channel adaptation.
TEST_F(AmplifierTest, PreviewVoicePlaysAtThePreviewVolume)
{
    group.volume = 0.25f;
    group.pan = group.smoothedPan = 1.0f;
    dsp->previewVolume = 0.5f;
    const Signal in = wave(48);
    for (int destChannels : {2, 4}) {
        SCOPED_TRACE(destChannels);
        BVoice v;
        initVoice(v);
        v.isPreview = true;
        v.programIdx = v.groupIdx = -1;
        v.pan = -1.0f;
        const auto out = render(v, {in}, destChannels);
        EXPECT_EQ(v.volume, 0.5f);
        Signal scaled = in;
        for (float& x : scaled)
            x *= 0.5f;
        std::vector<Signal> expected(static_cast<std::size_t>(destChannels), Signal(in.size(), kUntouched));
        std::vector<float*> dst;
        for (Signal& e : expected)
            dst.push_back(e.data());
        const float* src[] = {scaled.data()};
        BBufferManager::AdaptChannels(dst.data(), src, destChannels, 1, static_cast<int>(in.size()), 1.0f, true);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(written, std::vector<char>(static_cast<std::size_t>(destChannels), 1));
    }
}

// Routing codes: 0 leaves a channel untouched (and unwritten), 4 copies at unity, 1..6 scale by
// the table, anything else writes silence; the general path serves wide voices and
// destinations other than stereo, and a mono voice feeds both source positions.
TEST_F(AmplifierTest, RoutingCodesOnBothPaths)
{
    struct Row {
        const char* name;
        int voiceChannels, destChannels;
        std::function<int(int, int)> routing;
        // Expected destination channel d as gain x voice channel, or untouched (-1 source).
        std::vector<std::pair<int, float>> expected;
    };
    const Row rows[] = {
        {"mono into six", 1, 6, [](int s, int d) { return s == 0 && d == 0 ? 4 : s == 1 && d == 3 ? 3 : 0; },
         {{0, 1.0f}, {-1, 0}, {-1, 0}, {0, 0.25f}, {-1, 0}, {-1, 0}}},
        {"four into stereo", 4, 2, [](int s, int d) { return s == 3 && d == 0 ? 6 : s == 2 && d == 1 ? 1 : 0; },
         {{3, 4.0f}, {2, 0.015625f}}},
        {"unknown code writes silence", 4, 2, [](int s, int d) { return s == 0 ? (d == 1 ? 9 : 4) : 0; },
         {{0, 1.0f}, {0, 0.0f}}},
        {"stereo matrix crosses", 2, 2, [](int s, int d) { return s != d ? 5 : 0; }, {{1, 2.0f}, {0, 2.0f}}},
        {"stereo matrix keeps identity for unknown codes", 2, 2, [](int s, int d) { return s == d ? 12 : 0; },
         {{0, 1.0f}, {1, 1.0f}}},
        {"stereo code 0 everywhere", 1, 2, [](int, int) { return 0; }, {{-1, 0}, {-1, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dsp->routing = row.routing;
        std::vector<Signal> in;
        for (int c = 0; c < row.voiceChannels; ++c)
            in.push_back(wave(50, 1.0f, c + 1));
        BVoice v;
        initVoice(v);
        const auto out = render(v, in, row.destChannels);
        for (int d = 0; d < row.destChannels; ++d) {
            const auto [s, gain] = row.expected[static_cast<std::size_t>(d)];
            EXPECT_EQ(written[static_cast<std::size_t>(d)] != 0, s >= 0) << d;
            for (std::size_t i = 0; i < in[0].size(); ++i)
                ASSERT_EQ(out[static_cast<std::size_t>(d)][i],
                          s < 0 ? kUntouched : gain * in[static_cast<std::size_t>(s)][i])
                    << d << "@" << i;
        }
    }

    // Without the first-writer flag every route adds.
    dsp->routing = [](int s, int d) { return s == 0 && d == 2 ? 4 : 0; };
    const Signal in = wave(20);
    std::vector<Signal> given(3, Signal(20, 1.0f));
    const auto out = render(voice, {in}, 3, false, 0, &given);
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out[2][i], 1.0f + in[i]);
        ASSERT_EQ(out[0][i], 1.0f);
    }
}

// The routing a group's first voice of a block asks for serves the group's other voices of that
// block only: voices of two groups in one block each take their own group's codes, and the next
// block takes a code changed in between.
TEST_F(AmplifierTest, EachGroupsRoutingServesItsOwnVoicesForOneBlock)
{
    int crossed = 5;
    dsp->groupRouting = [&](int g, int s, int d) { return g == 0 ? (s == d ? 4 : 0) : (s != d ? crossed : 0); };
    BGroup other;
    other.volume = other.smoothedVolume = 1.0f;
    BVoice second;
    initVoice(second);
    second.groupIdx = 1;
    second.group = &other;
    const Signal l = wave(24, 1.0f, 1), r = wave(24, 1.0f, 2);
    const auto expectRouted = [&](BVoice& v, float gain, bool cross) {
        const auto out = render(v, {l, r}, 2);
        for (std::size_t i = 0; i < l.size(); ++i) {
            ASSERT_EQ(out[0][i], gain * (cross ? r[i] : l[i])) << i;
            ASSERT_EQ(out[1][i], gain * (cross ? l[i] : r[i])) << i;
        }
    };
    render(second, {l, r}, 2); // a new block
    sameBlock = true;
    {
        SCOPED_TRACE("one block: group 1, group 0, group 1");
        expectRouted(second, 2.0f, true);
        expectRouted(voice, 1.0f, false);
        expectRouted(second, 2.0f, true);
    }
    crossed = 6;
    sameBlock = false;
    SCOPED_TRACE("the next block");
    expectRouted(second, 4.0f, true);
}

// A surround panner after the amplifier widens a stereo voice on a stereo destination: only the
// two channels the routing matrix has rows for are mixed (the address sanitizer sees a read past
// the matrix).
TEST_F(AmplifierTest, WideEffectOutputOnTheStereoPathStaysInsideTheMatrix)
{
    BEffectSurroundPanner panner;
    panner.classId = BEffectBase::MakeClassId(6, 0);
    panner.SetNumChannelsOut(4);
    group.fxSplitPoint = 0;
    BVoice v;
    initVoice(v);
    v.objects[BVoice::kFirstFXSlot] = &panner;
    for (int c = 0; c < 2; ++c)
        std::fill(dsp->voiceBuffers[0][c], dsp->voiceBuffers[0][c] + 32, 0.0f);
    if (dsp->HandleVoiceEfx(*data[0], dsp->renderTimeStamps[0], v, 32, 2, false, nullptr) <= 2)
        GTEST_SKIP() << "the voice effects do not widen the voice yet";
    const Signal l = wave(32, 1.0f, 1), r = wave(32, 1.0f, 2);
    const auto out = render(v, {l, r}, 2);
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(out[static_cast<std::size_t>(d)][static_cast<std::size_t>(i)], dsp->voiceBuffers[0][d][i]);
    EXPECT_EQ(written, std::vector<char>({1, 1}));
}

// Voices of the shown group feed the group meters from any render thread at once; the meters
// read the largest peak of the block.
TEST_F(AmplifierTest, GroupMetersTakeThePeakOfEveryThread)
{
    dsp->metered = true;
    constexpr int kBlocks = 200;
    const auto renderBlocks = [&](int t, float level) {
        BVoice v;
        initVoice(v);
        const Signal in(64, level);
        for (int b = 0; b < kBlocks; ++b) {
            dsp->renderTimeStamps[t].renderSerial++;
            render(v, {in, in}, 2, true, t);
        }
    };
    std::thread worker(renderBlocks, 1, -0.6f);
    renderBlocks(0, 0.3f);
    worker.join();
    dsp->AdvanceLevelRingBuf();
    // The meters show a block one block late: the next collection takes it into the reading.
    BVoice quiet;
    initVoice(quiet);
    render(quiet, {Signal(64, 0.0f)}, 2);
    dsp->AdvanceLevelRingBuf();
    for (int ch : {0, 1})
        EXPECT_FLOAT_EQ(dsp->meters[ch].GetLevelDB_54Smooth(), BLevelInformation::MapToLevel54(0.6f)) << ch;
    EXPECT_EQ(dsp->meters[2].GetLevelDB_54Smooth(), 0.0f);
}

// The four-lane loops give the scalar formulas' results, also for destinations that a start
// offset leaves unaligned and frame counts with a head and a tail.
TEST_F(AmplifierTest, VectorLoopsMatchTheScalarFormulas)
{
    struct Row {
        const char* name;
        int voiceChannels, destChannels, frames, offset;
        float groupPan, groupSmoothedPan, voicePan;
    };
    const Row rows[] = {
        {"static pan", 2, 2, 37, 1, 0.2f, 0.2f, 0.1f},
        {"moving pan", 1, 2, 130, 3, -0.5f, 0.4f, 0.3f},
        {"general path", 3, 4, 61, 2, 0.0f, 0.0f, 0.0f},
    };
    dsp->routing = [](int s, int d) { return (s + d) % 3 == 0 ? 3 : s == d ? 4 : 0; };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Signal> in;
        for (int c = 0; c < row.voiceChannels; ++c)
            in.push_back(wave(row.frames, 1.0f, c));
        std::vector<Signal> results[2];
        for (bool vector : {false, true}) {
            tessora::test::SimdScope simd(vector);
            group.volume = 0.7f;
            group.smoothedVolume = 0.9f;
            group.invertPolarity = true;
            group.pan = row.groupPan;
            group.smoothedPan = row.groupSmoothedPan;
            BVoice v;
            initVoice(v);
            v.pan = row.voicePan;
            v.volume = 0.6f;
            v.smoothedVolume = 0.6f;
            v.smoothedVolumeValid = true;
            v.fadeGain = 0.75f;
            results[vector ? 1 : 0] = render(v, in, row.destChannels, true, 0, nullptr, row.offset);
        }
        EXPECT_EQ(results[0], results[1]);
    }
}

} // namespace
