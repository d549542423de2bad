#include "Engine/Voice/BDsp.h"

#include "Core/BOptions.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Machine/BGrainMachine.h"
#include "Engine/Machine/BMPC60.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Machine/BSP1200.h"
#include "Engine/Machine/BSlice.h"
#include "Engine/Machine/BTimeMachine.h"
#include "Engine/Machine/BTimeMachine2.h"
#include "Engine/Machine/BTimeMachine3.h"
#include "Engine/Machine/BToneMachine.h"
#include "Engine/Machine/BWavetableMachine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "../AudioSide.h"
#include "../DspRenderTest.h"
#include "../MultiTestPool.h"

namespace {

constexpr float kRate = 44100.0f;

// One render thread with its render memory, a sample and a voice that plays it through a machine.
class MachineFetchTest : public tessora::test::DspRenderTest {
protected:

    // A ramp 0, 1, 2, ... on every channel (channel c offset by 1000 c).
    void MakeSample(int frames, int channels = 1, int rate = 44100)
    {
        std::vector<float> planar(static_cast<std::size_t>(frames) * channels);
        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < frames; ++f)
                planar[static_cast<std::size_t>(c) * frames + f] = static_cast<float>(f + 1000 * c);
        ASSERT_TRUE(sample.SetAudioF32(planar.data(), frames, channels, rate));
    }
    void UseMachine(BMachineBase& machine, int start = 0)
    {
        machine.Initialize(kRate);
        machine.Start(&sample, start, 1.0);
        voice.sample = &sample;
        voice.objects[BVoice::kSourceSlot] = &machine;
        voice.pcmCache = &cache;
        storage.AttachTo(cache);
        cache.Reset(nullptr, &voice);
        if (auto* grain = dynamic_cast<BGrainMachine*>(&machine)) {
            grain->grainInfo = &markers;
            grain->Reset(start);
        }
        // The beat machine plays the whole sample as one slice, without fades.
        if (auto* slice = dynamic_cast<BSlice*>(&machine)) {
            const BSliceEntry whole[] = {{0, 0.0f, 0}, {sample.numFrames, static_cast<float>(sample.numFrames), 0}};
            ASSERT_TRUE(slices.SetSliceList(sample.numFrames, whole, 2));
            slice->grainInfo = &slices;
            slice->sliceAttack = 0;
            slice->sliceRelease = 0;
            slice->Reset(start);
        }
        if (auto* vintage = dynamic_cast<BVintageMachine*>(&machine))
            vintage->Reset(start);
    }
    // The grain machines' marker table: a marker every `step` frames up to and at `length`.
    void MarkEvery(int step, int length)
    {
        std::vector<BSliceEntry> entries;
        for (int at = 0; at <= length; at += step)
            entries.push_back({at, static_cast<float>(at), 0});
        ASSERT_TRUE(markers.SetSliceList(length, entries.data(), static_cast<int>(entries.size())));
    }
    // Fills the source buffers with a marker, so that frames a fetch leaves alone show.
    void MarkBuffers(float marker = -7.0f)
    {
        for (int c = 0; c < BDsp::kNumVoiceBuffers; ++c)
            std::fill(dsp->voiceBuffers[0][c], dsp->voiceBuffers[0][c] + BDsp::kBufferFrames, marker);
    }
    float Out(int c, int f) const { return dsp->voiceBuffers[0][c][f]; }
    // Writes a modulation buffer for target (object 0) as the current voice's.
    float* WriteMod(int target, float value)
    {
        BModBufferManager* manager = dsp->ModBufferManager(0);
        float* buffer = manager->valueBuffers[manager->numUsed++];
        std::fill(buffer, buffer + BModBufferManager::kValuesPerBuffer, value);
        BModBufferManager::Entry& e = manager->entries[BModBufferManager::Key(target, 0)];
        e.buffer = buffer;
        e.stamp = static_cast<std::int32_t>(stamp.renderSerial);
        return buffer;
    }

    BDSPTimeStamp stamp;
    BSample sample{BFileName("ramp.wav", false)};
    BVoice voice;
    BSampleInfo markers;
    BPCMCache cache;
    BPCMCacheStorage storage;
    BSampleInfo slices;
};

// A vintage machine that copies its sample at the ratio (linear interpolation), so the fetch's
// passes and loop jumps show in the output frame by frame; it finishes when asked for a frame at
// or past its end.
class CopyingVintage : public BVintageMachine {
public:
    void FillBufferResampledMod_fwd(BProcessData&, BVoice* voice, float** outputs, const float* pitchMod,
                                    float ratio, int& count, int offset) override
    {
        const BSample& s = *voice->sample;
        int produced = 0;
        for (; produced < count; ++produced) {
            const double p = sourcePos.AsDouble();
            if (p >= std::min(endPos, s.numFrames)) {
                finished = true;
                break;
            }
            const int i = static_cast<int>(p);
            const auto frac = static_cast<float>(p - i);
            for (int c = 0; c < s.numChannels; ++c) {
                const float* in = s.GetChannelData(c);
                const float b = i + 1 < s.numFrames ? in[i + 1] : 0.0f;
                outputs[c][offset + produced] = in[i] + (b - in[i]) * frac;
            }
            sourcePos.SetFromDouble(p + ratio * (pitchMod != nullptr ? pitchMod[produced] : 1.0f));
        }
        count -= produced;
    }
};

// Each factor of a ratio is 2^(bit / 64) for its own bit, so the product's log2 x 64 names the
// factors it holds.
TEST(MachineRatioComposition, EachModeMultipliesItsOwnFactors)
{
    enum : unsigned { SR = 1, ST = 2, KEY = 4, TUNE = 8, MASTER = 16, TUNING = 32, LOOP = 64, CMOD = 128,
                      TEMPO = 256, SPEED = 512 };
    auto factor = [](unsigned bit) { return static_cast<float>(std::exp2(bit / 64.0)); };
    BDsp::MachineRatioInputs in;
    in.sampleRateRatio = factor(SR);
    in.sampleTune = factor(ST);
    in.key = factor(KEY);
    in.tune = factor(TUNE);
    in.master = factor(MASTER);
    in.tuning = factor(TUNING);
    in.loopTune = factor(LOOP);
    in.constantPitchMod = factor(CMOD);
    in.tempoRatio = factor(TEMPO);
    in.machineSpeed = factor(SPEED);
    auto bits = [](float ratio) { return static_cast<unsigned>(std::lround(std::log2(ratio) * 64.0)); };

    struct Row {
        const char* name;
        int mode;
        bool preview;
        unsigned stored;
        unsigned source;
    } rows[] = {
        {"beat", BParSrcMode::srcBeatMachine, false, SR | ST | KEY | MASTER | TUNING | CMOD,
         SR | ST | KEY | MASTER | TUNING | CMOD},
        {"beat preview", BParSrcMode::srcBeatMachine, true, TEMPO | CMOD, TEMPO | CMOD},
        {"BSP1200", BParSrcMode::srcS1200Machine, false, TUNE | MASTER | TUNING | LOOP,
         SR | ST | KEY | TUNE | MASTER | TUNING | LOOP},
        {"BMPC60 preview", BParSrcMode::srcMP60Machine, true, TEMPO, SR | ST | KEY | TEMPO},
        {"tone", BParSrcMode::srcToneMachine, false, TUNE | MASTER | TUNING, SR | ST | SPEED},
        {"tone preview", BParSrcMode::srcToneMachine, true, TEMPO, SR | ST | SPEED},
        {"time", BParSrcMode::srcTimeMachine, false, TUNE | MASTER | TUNING, SR | ST | KEY | TUNE | MASTER | TUNING},
        {"time 2 preview", BParSrcMode::srcTimeMachine2, true, TEMPO, SR | ST | KEY | TEMPO},
        {"wavetable", BParSrcMode::srcWavetable, false, TUNE | MASTER | TUNING, TUNE | MASTER | TUNING},
        {"wavetable preview", BParSrcMode::srcWavetable, true, TUNE | MASTER | TUNING, TUNE | MASTER | TUNING},
        {"time pro", BParSrcMode::srcTimeMachinePro, false, TUNE | MASTER | TUNING | LOOP,
         KEY | TUNE | MASTER | TUNING | LOOP},
        {"time pro preview", BParSrcMode::srcTimeMachinePro, true, TEMPO, KEY | TEMPO},
    };
    for (const Row& row : rows) {
        in.preview = row.preview;
        const BDsp::MachineRatio r = BDsp::ComposeMachineRatio(row.mode, in);
        EXPECT_EQ(bits(r.stored), row.stored) << row.name;
        EXPECT_EQ(bits(r.source), row.source) << row.name;
    }
}

TEST(MachineRatioComposition, ResamplingThresholdAndTonePeriod)
{
    struct {
        float ratio;
        bool perFrame;
        bool resamples;
    } cases[] = {
        {1.0f, false, false},       {1.0000005f, false, false}, {0.9999995f, false, false},
        {1.000002f, false, true},   {0.999998f, false, true},   {1.0f, true, true},
        {std::nanf(""), false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BDsp::MachineResamples(c.ratio, c.perFrame), c.resamples) << c.ratio << " " << c.perFrame;

    EXPECT_EQ(BDsp::ToneMachinePeriod(44100.0f, 1.0f, 441.0f), 100);
    EXPECT_EQ(BDsp::ToneMachinePeriod(44100.0f, 2.0f, 441.0f), 50);
    EXPECT_EQ(BDsp::ToneMachinePeriod(44100.0f, 1.0f, 10000.0f), 16); // 4.4 samples: the floor
    EXPECT_EQ(BDsp::ToneMachinePeriod(44100.0f, 0.0f, 441.0f), 16);   // no frequency at all
}

TEST(FastExp2, ExactAtIntegersAndCloseBetween)
{
    for (int k = -30; k <= 30; ++k)
        EXPECT_EQ(BDsp::FastExp2(static_cast<float>(k)), std::exp2(static_cast<float>(k))) << k;
    double worst = 0.0;
    for (int i = -8000; i <= 8000; ++i) {
        const float x = static_cast<float>(i) / 1000.0f;
        const double exact = std::exp2(static_cast<double>(x));
        worst = std::max(worst, std::fabs(BDsp::FastExp2(x) / exact - 1.0));
    }
    EXPECT_LT(worst, 0.003);
    EXPECT_GT(worst, 0.0); // an approximation, not the library call
    // Far outside the exponent range the pattern saturates instead of wrapping around.
    EXPECT_EQ(BDsp::FastExp2(-200.0f), 0.0f);
    EXPECT_TRUE(std::isinf(BDsp::FastExp2(200.0f)));
}

// The beat machine: a copy at ratio 1, interpolation off it; the voice follows the machine's
// whole frame; the sample's end marks the source finished and leaves zeros.
TEST_F(MachineFetchTest, SliceCopiesResamplesAndEndsWithTheSample)
{
    MakeSample(40, 2);
    struct {
        const char* name;
        float tune; // the zone's tuning, a factor of the beat machine's ratio
        int frames;
        float expectedAt5;
        double position;
        bool finished;
    } cases[] = {
        {"unity copies", 1.0f, 16, 5.0f, 16.0, false},
        {"half speed interpolates", 0.5f, 16, 2.5f, 8.0, false},
        {"runs into the end", 1.0f, 64, 5.0f, 40.0, true},
    };
    for (const auto& c : cases) {
        BSlice machine;
        UseMachine(machine);
        BZone zone;
        zone.zoneTune = c.tune;
        voice.zone = &zone;
        voice.state = BVoice::kPlaying;
        MarkBuffers();
        ASSERT_TRUE(audioSide([&] { return dsp->GetBlockSlice(*data, stamp, &voice, c.frames); }));
        EXPECT_FLOAT_EQ(Out(0, 5), c.expectedAt5) << c.name;
        EXPECT_FLOAT_EQ(Out(1, 5), 1000.0f + c.expectedAt5) << c.name;
        EXPECT_FLOAT_EQ(voice.pitchRatio, c.tune) << c.name;
        EXPECT_EQ(voice.playbackPosition.AsDouble(), c.position) << c.name;
        EXPECT_EQ(voice.state == BVoice::kEnding, c.finished) << c.name;
        if (c.finished) {
            EXPECT_FLOAT_EQ(Out(0, 39), 39.0f);
            for (int f = 40; f < c.frames; ++f)
                ASSERT_EQ(Out(0, f), 0.0f) << f;
        }
        EXPECT_EQ(Out(0, c.frames), -7.0f) << "wrote past the block";
        EXPECT_EQ(Out(2, 0), -7.0f) << "wrote a channel the sample does not have";
        voice.zone = nullptr;
    }
}

// A per-frame pitch buffer forces the modulated path even at ratio 1, and the grain speed buffer
// reaches the machine only while it is the current voice's.
TEST_F(MachineFetchTest, SliceTakesPerFramePitchAndCurrentSpeedModulation)
{
    MakeSample(200);
    BSlice machine;
    UseMachine(machine);
    std::fill(dsp->gainBuffers[0], dsp->gainBuffers[0] + 32, 2.0f);
    dsp->pitchHandOver[0].gainBufferHoldsPitch = true;
    const float* speed = WriteMod(17, 0.25f);
    ASSERT_TRUE(audioSide([&] { return dsp->GetBlockSlice(*data, stamp, &voice, 32); }));
    EXPECT_FLOAT_EQ(Out(0, 10), 20.0f);
    EXPECT_EQ(voice.playbackPosition.AsDouble(), 64.0);
    EXPECT_EQ(machine.speedModulationData, speed);

    ++stamp.renderSerial; // the next voice: the entry is stale
    dsp->pitchHandOver[0].gainBufferHoldsPitch = false;
    ASSERT_TRUE(audioSide([&] { return dsp->GetBlockSlice(*data, stamp, &voice, 32); }));
    EXPECT_EQ(machine.speedModulationData, nullptr);
    EXPECT_FLOAT_EQ(Out(0, 0), 64.0f);
}

// The wavetable oscillator runs at the stored ratio times the note's frequency and gets the three
// modulation buffers of the voice (null when another voice wrote them).
TEST_F(MachineFetchTest, WavetableFrequencyAndModulationBuffers)
{
    // Two cycles of a sine.
    std::vector<float> table(2 * 2048, 0.0f);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(i % 2048) / 2048.0));
    ASSERT_TRUE(sample.SetAudioF32(table.data(), static_cast<int>(table.size()), 1, 44100));
    ASSERT_TRUE(sample.wavetableInfo.CreateWaveTable(&sample));
    BWavetableMachine machine;
    UseMachine(machine);
    machine.wavetableInfo = &sample.wavetableInfo;
    ASSERT_TRUE(machine.IsUseable());
    machine.Reset(0.0);
    voice.note = 69;
    voice.tuneFactor = 2.0f;
    const float* position = WriteMod(12, 0.0f);
    const float* warp = WriteMod(11, 0.3f);
    ASSERT_TRUE(audioSide([&] { return dsp->GetBlockWavetable(*data, stamp, &voice, 64); }));
    EXPECT_FLOAT_EQ(voice.pitchRatio, 2.0f);
    EXPECT_FLOAT_EQ(machine.GetFrequency(), 880.0f);
    EXPECT_EQ(machine.GetWaveTablePositionModData(), position);
    EXPECT_EQ(machine.GetWarpModData(), warp);
    EXPECT_EQ(machine.GetInharmonicModData(), nullptr);
    // 880 Hz at 44.1 kHz from phase 0: the sine of the warped phase (Linear: the phase itself), at
    // the half amplitude the table's levels hold.
    EXPECT_NEAR(Out(0, 10), 0.5 * std::sin(6.283185307179586 * 10.0 * 880.0 / 44100.0), 0.005);
    EXPECT_EQ(voice.state, BVoice::kPlaying);

    machine.wavetableInfo = nullptr;
    machine.Reset(0.0);
    MarkBuffers();
    ASSERT_TRUE(audioSide([&] { return dsp->GetBlockWavetable(*data, stamp, &voice, 64); }));
    for (int f = 0; f < 64; ++f)
        ASSERT_EQ(Out(0, f), 0.0f) << f; // nothing to play: silence
}

// The oscillator's frequency is the product voice tune x master x group x instrument x zone x
// base, rounded step by step in that order (grouping the tunes first gives 422.565 here); the base
// is the note's frequency only under key tracking. The three buffers are set before every block,
// so one that no modulator wrote in this block is null, not the last block's.
TEST_F(MachineFetchTest, WavetableFrequencyProductAndBuffersOfEveryBlock)
{
    std::vector<float> table(2048);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(i) / 2048.0));
    ASSERT_TRUE(sample.SetAudioF32(table.data(), static_cast<int>(table.size()), 1, 44100));
    ASSERT_TRUE(sample.wavetableInfo.CreateWaveTable(&sample));
    BWavetableMachine machine;
    UseMachine(machine);
    machine.wavetableInfo = &sample.wavetableInfo;
    machine.Reset(0.0);
    ASSERT_EQ(dsp->GetMasterTune(), 1.0f);
    BGroup group;
    group.tune = 1.1f;
    BZone zone;
    zone.zoneTune = 1.05946f;
    voice.group = &group;
    voice.zone = &zone;
    voice.note = 64;
    voice.tuneFactor = 1.1f;
    struct Row {
        const char* what;
        float base;
        float expected;
    };
    const Row rows[] = {
        {"key tracking: the note's frequency", 329.6275634765625f, 422.56494140625f},
        {"no key tracking: 440 Hz", 440.0f, ((1.1f * 1.1f) * 1.05946f) * 440.0f},
    };
    for (const Row& r : rows) {
        voice.baseFrequency = r.base;
        ASSERT_TRUE(audioSide([&] { return dsp->GetBlockWavetable(*data, stamp, &voice, 64); }));
        EXPECT_EQ(machine.GetFrequency(), r.expected) << r.what;
    }

    const float* position = WriteMod(12, 0.5f);
    const float* warp = WriteMod(11, 0.25f);
    const float* inharmonic = WriteMod(13, 0.75f);
    ASSERT_TRUE(audioSide([&] { return dsp->GetBlockWavetable(*data, stamp, &voice, 64); }));
    EXPECT_EQ(machine.GetWaveTablePositionModData(), position);
    EXPECT_EQ(machine.GetWarpModData(), warp);
    EXPECT_EQ(machine.GetInharmonicModData(), inharmonic);
    ++stamp.renderSerial; // a block in which no modulator wrote them
    ASSERT_TRUE(audioSide([&] { return dsp->GetBlockWavetable(*data, stamp, &voice, 64); }));
    EXPECT_EQ(machine.GetWaveTablePositionModData(), nullptr);
    EXPECT_EQ(machine.GetWarpModData(), nullptr);
    EXPECT_EQ(machine.GetInharmonicModData(), nullptr);
    voice.group = nullptr;
    voice.zone = nullptr;
}

// Every fetch of a machine that runs out of sample inside the block leaves the sample's last
// frame in place, zeros after it, and the voice's source marked finished.
TEST_F(MachineFetchTest, FinishedMachineEndsTheSourceAndZeroesTheRest)
{
    MakeSample(20, 2);
    using Fetcher = std::function<bool(BDsp&, BProcessData&, BDSPTimeStamp&, BVoice*, int)>;
    const Fetcher vintageFetch = [](BDsp& d, BProcessData& pd, BDSPTimeStamp&, BVoice* v, int n) {
        return d.GetBlockVintage(pd, nullptr, nullptr, v, n);
    };
    struct Row {
        const char* name;
        std::function<std::unique_ptr<BMachineBase>()> make;
        Fetcher fetch;
    } rows[] = {
        {"beat", [] { return std::make_unique<BSlice>(); },
         [](BDsp& d, BProcessData& pd, BDSPTimeStamp& ts, BVoice* v, int n) { return d.GetBlockSlice(pd, ts, v, n); }},
        {"BSP1200", [] { return std::make_unique<BSP1200>(); }, vintageFetch},
        {"BMPC60", [] { return std::make_unique<BMPC60>(); }, vintageFetch},
    };
    for (const Row& row : rows) {
        std::unique_ptr<BMachineBase> machine = row.make();
        UseMachine(*machine);
        voice.state = BVoice::kPlaying;
        voice.playbackPosition.SetFromDouble(0.0);
        MarkBuffers();
        ASSERT_TRUE(audioSide([&] { return row.fetch(*dsp, *data, stamp, &voice, 64); })) << row.name;
        EXPECT_EQ(voice.state, BVoice::kEnding) << row.name;
        // The vintage machines filter their sample: their silent tail is the fetch shortfall
        // turned into output frames, give or take a frame or two.
        const bool filtered = dynamic_cast<BVintageMachine*>(machine.get()) != nullptr;
        if (!filtered) {
            EXPECT_FLOAT_EQ(Out(0, 19), 19.0f) << row.name;
            EXPECT_FLOAT_EQ(Out(1, 19), 1019.0f) << row.name;
        }
        for (int f = filtered ? 23 : 20; f < 64; ++f) {
            ASSERT_EQ(Out(0, f), 0.0f) << row.name << " frame " << f;
            ASSERT_EQ(Out(1, f), 0.0f) << row.name << " frame " << f;
        }
        EXPECT_EQ(Out(0, 64), -7.0f) << row.name;
        EXPECT_EQ(voice.playbackPosition.AsDouble(), 20.0) << row.name;
    }
}

// Machine modes keep the voice at whole frames: the grain machines at their target (half up),
// which moves at the speed, not at the pitch; the time machine pro at its own travel through the
// sample through its stretch slot (the end-to-end voice tests play it with one).
TEST_F(MachineFetchTest, PositionFollowsTheMachineInWholeFrames)
{
    MakeSample(400, 1, 22050); // half the engine's rate
    MarkEvery(4, 400);
    BZone zone;
    zone.zoneTune = 3.0f; // 3 x 0.5: the time machine reads 1.5 frames per frame
    voice.zone = &zone;
    BTimeMachine time;
    time.hiQuality = true;
    UseMachine(time);
    time.SetAddSpeedRatio(0.5); // the rate ratio, as the engine sets it at voice start
    ASSERT_TRUE(audioSide([&] { return dsp->GetBlockMachine(*data, stamp, &voice, 15); }));
    EXPECT_DOUBLE_EQ(time.GetCurTargetPos(), 7.5);
    EXPECT_EQ(voice.playbackPosition.AsDouble(), 8.0);
    EXPECT_FLOAT_EQ(voice.pitchRatio, 3.0f);
    voice.zone = nullptr;

    // A time machine pro without a stretch slot plays nothing: silence, the voice ends, and the
    // position stays where the slot-less machine is (at its start).
    BTimeMachine3 pro;
    UseMachine(pro);
    voice.state = BVoice::kPlaying;
    voice.playbackPosition.SetFromDouble(0.0);
    MarkBuffers();
    ASSERT_TRUE(audioSide([&] { return dsp->GetBlockTimeMachine3(*data, stamp, &voice, 15); }));
    for (int f = 0; f < 15; ++f)
        ASSERT_EQ(Out(0, f), 0.0f) << f;
    EXPECT_EQ(voice.state, BVoice::kEnding);
    EXPECT_EQ(voice.playbackPosition.AsDouble(), 0.0);
}

// The vintage fetch jumps back to the loop start each time the machine reaches the loop end, counts
// the repetitions down and, after the last, moves on to the next loop or plays to the end.
TEST_F(MachineFetchTest, VintageLoopsWrapAndCountTheirRepetitions)
{
    MakeSample(128);
    struct Loop {
        int start;
        int length;
        int count;
    };
    struct Row {
        const char* name;
        std::vector<Loop> loops;
        int wrapsOfFirst; // -1: endless
    } rows[] = {
        {"two repetitions", {{8, 8, 2}}, 2},
        {"one repetition", {{8, 8, 1}}, 1},
        {"endless", {{8, 8, 0}}, -1},
        {"next loop after the first", {{8, 8, 1}, {40, 8, 1}}, 1},
    };
    for (const Row& row : rows) {
        BLoopSet set;
        for (std::size_t i = 0; i < row.loops.size(); ++i) {
            set.loops[i].SetLoopMode(BLoop::eLoopUntilEnd);
            set.loops[i].loopStart = row.loops[i].start;
            set.loops[i].loopLength = row.loops[i].length;
            set.loops[i].loopCount = row.loops[i].count;
        }
        CopyingVintage machine;
        UseMachine(machine);
        voice.loopSet = &set;
        voice.playbackPosition.SetFromDouble(0.0);
        voice.state = BVoice::kPlaying;
        voice.SetNextActiveLoop(0, false);
        ASSERT_EQ(voice.activeLoop, 0) << row.name;

        // What the loops should make of the ramp: the frame numbers in play order.
        std::vector<float> expected;
        int position = 0;
        std::vector<int> wrapsLeft;
        for (const Loop& l : row.loops)
            wrapsLeft.push_back(l.count == 0 ? -1 : l.count);
        std::size_t current = 0;
        while (expected.size() < 96) {
            if (current < row.loops.size() && position == row.loops[current].start + row.loops[current].length &&
                wrapsLeft[current] != 0) {
                position = row.loops[current].start;
                if (wrapsLeft[current] > 0 && --wrapsLeft[current] == 0)
                    ++current;
            }
            expected.push_back(static_cast<float>(position++));
        }

        std::vector<float> got;
        for (int block = 0; block < 3; ++block) {
            ASSERT_TRUE(audioSide([&] { return dsp->GetBlockVintage(*data, nullptr, nullptr, &voice, 32); }));
            got.insert(got.end(), dsp->voiceBuffers[0][0], dsp->voiceBuffers[0][0] + 32);
        }
        EXPECT_EQ(got, expected) << row.name;
        EXPECT_EQ(voice.state, BVoice::kPlaying) << row.name;
        if (row.wrapsOfFirst < 0) {
            EXPECT_EQ(voice.activeLoop, 0) << row.name;
            EXPECT_TRUE(voice.inLoop) << row.name;
        } else {
            EXPECT_EQ(voice.activeLoop, BVoice::kNoLoop) << row.name;
            EXPECT_EQ(voice.loopRepetitions, -1) << row.name;
        }
    }
    voice.loopSet = nullptr;
}

// Loop modulation moves the vintage loop by fractions of the sample's length, never beyond it.
TEST_F(MachineFetchTest, VintageLoopFollowsLoopModulation)
{
    MakeSample(100);
    BLoopSet set;
    set.loops[0].SetLoopMode(BLoop::eLoopUntilEnd);
    set.loops[0].loopStart = 10;
    set.loops[0].loopLength = 10;
    struct {
        const char* name;
        float startMod;
        float lengthMod;
        int from;
        std::vector<float> expected;
    } cases[] = {
        // +5 frames and 8 shorter: [15, 17), widened to 4 frames.
        {"moved and shortened", 0.05f, -0.08f, 12, {12, 13, 14, 15, 16, 17, 18, 15, 16, 17, 18, 15, 16, 17, 18, 15}},
        // A runaway start moves the loop by one sample length at most, then back inside: [90, 100).
        {"runaway values", 1e30f, std::nanf(""), 95, {95, 96, 97, 98, 99, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 90}},
    };
    for (const auto& c : cases) {
        CopyingVintage machine;
        UseMachine(machine, c.from);
        voice.loopSet = &set;
        voice.playbackPosition.SetFromDouble(c.from);
        voice.activeLoop = 0;
        voice.loopRepetitions = 0;
        float startMod[32];
        float lengthMod[32];
        std::fill(std::begin(startMod), std::end(startMod), c.startMod);
        std::fill(std::begin(lengthMod), std::end(lengthMod), c.lengthMod);
        ASSERT_TRUE(audioSide([&] { return dsp->GetBlockVintage(*data, startMod, lengthMod, &voice, 16); }));
        EXPECT_EQ(std::vector<float>(dsp->voiceBuffers[0][0], dsp->voiceBuffers[0][0] + 16), c.expected) << c.name;
    }
    voice.loopSet = nullptr;
}

// The tone machine gets its pitch modulation as factors (2^x of the octave values, in place),
// its period from the base frequency (at least 16 samples) and a DC-filtered block.
TEST_F(MachineFetchTest, ToneMachinePitchPeriodAndDCFilter)
{
    std::vector<float> dc(4096, 1.0f);
    ASSERT_TRUE(sample.SetAudioF32(dc.data(), 4096, 1, 44100));
    MarkEvery(100, 4096);
    BToneMachine tone;
    tone.dcFilter = true;
    UseMachine(tone);
    float* pitch = WriteMod(6, 0.0f);
    pitch[0] = 1.0f;
    pitch[1] = -1.0f;
    pitch[2] = 0.5f;
    ASSERT_TRUE(audioSide([&] { return dsp->GetBlockMachine(*data, stamp, &voice, 96); }));
    EXPECT_EQ(tone.pitchModulationData, pitch);
    EXPECT_FLOAT_EQ(pitch[0], 2.0f);
    EXPECT_FLOAT_EQ(pitch[1], 0.5f);
    EXPECT_NEAR(pitch[2], std::sqrt(2.0f), 0.005f);
    EXPECT_EQ(pitch[3], 0.0f) << "values past the block stay as written";
    EXPECT_EQ(tone.period, 100); // 44100 / 440
    float peak = 0.0f;
    for (int f = 0; f < 96; ++f)
        peak = std::max(peak, Out(0, f));
    EXPECT_GT(peak, 0.5f);
    EXPECT_LT(Out(0, 95), peak) << "a constant decays behind the DC filter";

    struct {
        float baseHz;
        int period;
    } periods[] = {{440.0f, 100}, {10000.0f, 16}, {441.0f, 100}, {220.0f, 200}};
    for (const auto& p : periods) {
        voice.baseFrequency = p.baseHz;
        ASSERT_TRUE(audioSide([&] { return dsp->GetBlockMachine(*data, stamp, &voice, 32); }));
        EXPECT_EQ(tone.period, p.period) << p.baseHz;
    }
}

// The grain machines end the voice when their source runs out: the rest of the block is zero,
// and later blocks call no fill.
TEST_F(MachineFetchTest, GrainMachinesEndTheVoiceAndZeroTheRest)
{
    MakeSample(20, 2);
    MarkEvery(4, 20);
    struct Row {
        const char* name;
        std::function<std::unique_ptr<BGrainMachine>()> make;
    } rows[] = {
        {"time",
         [] {
             auto m = std::make_unique<BTimeMachine>();
             m->hiQuality = true;
             return m;
         }},
        {"time 2", [] { return std::make_unique<BTimeMachine2>(); }},
        {"tone",
         [] {
             auto m = std::make_unique<BToneMachine>();
             m->period = 16;
             return m;
         }},
    };
    for (const Row& row : rows) {
        std::unique_ptr<BGrainMachine> machine = row.make();
        UseMachine(*machine);
        voice.state = BVoice::kPlaying;
        MarkBuffers();
        ASSERT_TRUE(audioSide([&] { return dsp->GetBlockMachine(*data, stamp, &voice, 64); })) << row.name;
        EXPECT_TRUE(machine->endReached) << row.name;
        EXPECT_EQ(voice.state, BVoice::kEnding) << row.name;
        int last = 63;
        while (last >= 0 && Out(0, last) == 0.0f && Out(1, last) == 0.0f)
            --last;
        EXPECT_GT(last, 8) << row.name;
        EXPECT_LT(last, 40) << row.name;
        EXPECT_EQ(Out(0, 64), -7.0f) << row.name;
        EXPECT_EQ(voice.playbackPosition.AsDouble(), std::trunc(machine->GetCurTargetPos() + 0.5)) << row.name;
        MarkBuffers();
        ASSERT_TRUE(audioSide([&] { return dsp->GetBlockMachine(*data, stamp, &voice, 64); }));
        for (int f = 0; f < 64; ++f)
            ASSERT_EQ(Out(0, f), 0.0f) << row.name << " frame " << f;
    }
}

TEST_F(MachineFetchTest, MachineLoopWrapCountsARepetition)
{
    MakeSample(64);
    MarkEvery(4, 64);
    BLoopSet set;
    set.loops[0].SetLoopMode(BLoop::eLoopUntilEnd);
    set.loops[0].loopStart = 8;
    set.loops[0].loopLength = 8;
    set.loops[0].loopCount = 2;
    BTimeMachine2 machine;
    UseMachine(machine);
    voice.loopSet = &set;
    voice.SetNextActiveLoop(0, false);

    ASSERT_TRUE(audioSide([&] { return dsp->GetBlockMachine(*data, stamp, &voice, 12); }));
    EXPECT_EQ(machine.loopStart, 8);
    EXPECT_EQ(machine.loopEnd, 16);
    EXPECT_FALSE(voice.inLoop);
    ASSERT_TRUE(audioSide([&] { return dsp->GetBlockMachine(*data, stamp, &voice, 8); })); // wraps at 16
    EXPECT_TRUE(voice.inLoop);
    EXPECT_EQ(voice.loopRepetitions, 1);
    EXPECT_EQ(voice.playbackPosition.AsDouble(), 12.0);
    ASSERT_TRUE(audioSide([&] { return dsp->GetBlockMachine(*data, stamp, &voice, 8); })); // again: the last
    EXPECT_EQ(voice.activeLoop, BVoice::kNoLoop);
    ASSERT_TRUE(audioSide([&] { return dsp->GetBlockMachine(*data, stamp, &voice, 16); }));
    EXPECT_EQ(machine.loopStart, -1);
    EXPECT_FLOAT_EQ(Out(0, 15), 27.0f); // through the old loop end and on
    voice.loopSet = nullptr;
}

} // namespace
