// The voice render pipeline as the engine drives it: one voice per sub-block into destination
// channels, with the start offset, the first-writer rule, the source choice and the ended state.
// The source block is read back from the render thread's voice buffers (frame f of the test
// sample holds f + 1), the mix from the destination channels.

#include "Engine/Voice/BDsp.h"

#include "Core/BFile.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Machine/BMachineBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../AudioSide.h"
#include "../EngineTestFixture.h"
#include "../MultiTestPool.h"
#include "../SampleWaveFiles.h"
#include "../StreamingTestSupport.h"
#include "FileNameText.h"
#include "TestSupport.h"

namespace {

constexpr float kMarker = 1234.5f;
constexpr int kChannels = 2;

float valueOf(int frame) { return static_cast<float>(frame + 1); }

// The engine's answers that the pipeline asks for, counted.
class TestDsp : public BDsp {
public:
    void DFDError(BVoice& voice) override
    {
        (void)voice;
        ++dfdErrors;
    }
    bool CPUProfilingEnabled(bool any) override { return (void)any, profiling; }
    int dfdErrors = 0;
    bool profiling = false;
};

// A machine of a given source mode that may refuse to play.
class TestMachine : public BMachineBase {
public:
    TestMachine(int mode, bool useable) : m_useable(useable) { sourceMode = mode; }
    bool IsUseable() const override { return m_useable; }

private:
    bool m_useable;
};

class ProcessVoiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    void SetUp() override
    {
        m_settings.Set(BOptions::numCPUsUsed, 1);
        dsp = std::make_unique<TestDsp>();
        ASSERT_TRUE(dsp->HasRenderMemory(0));
        dsp->MaxNumVoicesChanged(); // the reminder lists
        data = std::make_unique<BProcessData>();
        for (auto& channel : out)
            channel.assign(BDsp::kBufferFrames, kMarker);
        sample = load("ramp.wav");
        setUpVoice(voice, *sample);
    }
    void TearDown() override { BSample::CloseAuxFile(); }

    // A mono sample of 4096 ramp frames, loaded unless `loaded` is false.
    std::unique_ptr<BSample> load(const std::string& name, bool loaded = true)
    {
        const std::string wave = tessora::test::waveFile(tessora::test::kWaveFloat, 1, 4096, 44100,
                                                         [](int f, int) { return valueOf(f); });
        auto s = std::make_unique<BSample>(tessora::test::pathOf(dir.write(name, wave)));
        if (loaded) {
            BFile file;
            EXPECT_EQ(file.Open(s->fileName, false, false, 0), BFile::kOk);
            EXPECT_EQ(s->DoLoadAudio(file), BSample::kOk);
        }
        return s;
    }
    void setUpVoice(BVoice& v, BSample& s)
    {
        v.Reset();
        v.sample = &s;
        v.loopSet = &loops;
        v.pcmCache = &cache;
        v.renderChannels = kChannels;
        storage.AttachTo(cache);
        cache.Reset(nullptr, &v);
        v.SetNextActiveLoop(0, false);
    }
    // One sub-block of `frames` for v, the voice buffers marked first so that untouched frames show.
    void render(BVoice& v, int frames, bool firstWriter)
    {
        for (int c = 0; c < BDsp::kNumVoiceBuffers; ++c)
            std::fill_n(dsp->voiceBuffers[0][c], BDsp::kBufferFrames, kMarker);
        float* channels[kChannels] = {out[0].data(), out[1].data()};
        audioSide([&] { dsp->ProcessVoice(*data, stamp, channels, &v, frames, firstWriter); });
    }
    const float* source() const { return dsp->voiceBuffers[0][0]; }

    tessora::test::TempDir dir;
    std::unique_ptr<TestDsp> dsp;
    std::unique_ptr<BProcessData> data;
    BDSPTimeStamp stamp;
    std::unique_ptr<BSample> sample;
    BPCMCacheStorage storage;
    BPCMCache cache;
    BLoopSet loops;
    BVoice voice;
    std::vector<float> out[kChannels];

private:
    tessora::test::SettingsRestorer m_settings;
};

// A start offset beyond the sub-block renders nothing there and carries over: 700 in 512 starts
// at frame 188 of the next one, then the voice renders whole sub-blocks.
TEST_F(ProcessVoiceTest, AStartOffsetBeyondTheSubBlockCarriesOver)
{
    for (bool firstWriter : {true, false}) {
        SCOPED_TRACE(firstWriter);
        setUpVoice(voice, *sample);
        voice.startFrame = 700;
        for (auto& channel : out)
            std::fill(channel.begin(), channel.end(), kMarker);

        render(voice, 512, firstWriter);
        EXPECT_EQ(voice.startFrame, 188u);
        EXPECT_EQ(voice.playbackPosition.frame, 0);
        EXPECT_EQ(source()[0], kMarker) << "nothing fetched";
        for (const auto& channel : out)
            for (int f = 0; f < 512; ++f)
                ASSERT_EQ(channel[f], firstWriter ? 0.0f : kMarker) << f;

        for (auto& channel : out)
            std::fill(channel.begin(), channel.end(), kMarker);
        render(voice, 512, firstWriter);
        EXPECT_EQ(voice.startFrame, 0u);
        EXPECT_EQ(voice.inBlockStartOffset, 188);
        EXPECT_EQ(voice.playbackPosition.frame, 512 - 188);
        EXPECT_EQ(voice.controlPhase, (512 - 188) % 32);
        EXPECT_EQ(source()[0], valueOf(0));
        EXPECT_EQ(source()[323], valueOf(323));
        for (const auto& channel : out)
            for (int f = 0; f < 188; ++f)
                ASSERT_EQ(channel[f], firstWriter ? 0.0f : kMarker) << f;

        render(voice, 512, firstWriter);
        EXPECT_EQ(voice.inBlockStartOffset, 0);
        EXPECT_EQ(voice.playbackPosition.frame, 2 * 512 - 188);
        EXPECT_EQ(source()[0], valueOf(512 - 188));
    }
}

// A sample still loading in the background: silent sub-blocks that use up the start offset but
// not the sample; once loaded the voice plays from its start.
// A voice effect that notes the control phase its voice shows while the chain runs it: what the
// voice's send feeds read to line their level modulation up with the amplifier's.
class PhaseProbe : public BEffectBase {
public:
    explicit PhaseProbe(const BVoice& voice) : m_voice(voice) { classId = MakeClassId(BParFX::typeLimiter, 0); }
    void Process(BProcessData&, bool) override
    {
        if (count < 4)
            seen[count++] = m_voice.controlPhase;
    }
    int seen[4] = {};
    int count = 0;

private:
    const BVoice& m_voice;
};

// The effects (a "Send Levels" slot among them) saw the phase the next sub-block starts with,
// n mod 32 frames past the amplifier's: a modulated send level was shifted against the volume.
TEST_F(ProcessVoiceTest, VoiceEffectsSeeTheControlPhaseTheSubBlockStartedWith)
{
    PhaseProbe probe(voice);
    voice.objects[BVoice::kFirstFXSlot] = &probe;
    for (int block = 0; block < 3; ++block)
        render(voice, 48, true);
    voice.objects[BVoice::kFirstFXSlot] = nullptr;
    ASSERT_EQ(probe.count, 3);
    EXPECT_EQ(probe.seen[0], 0);
    EXPECT_EQ(probe.seen[1], 16);
    EXPECT_EQ(probe.seen[2], 0);
    EXPECT_EQ(voice.controlPhase, (3 * 48) % 32);
}

TEST_F(ProcessVoiceTest, AVoiceWaitsForItsSampleWithoutMoving)
{
    std::unique_ptr<BSample> loading = load("loading.wav", false);
    setUpVoice(voice, *loading);
    voice.startFrame = 100;
    render(voice, 256, true);
    EXPECT_EQ(voice.startFrame, 0u);
    EXPECT_EQ(voice.playbackPosition.frame, 0);
    EXPECT_EQ(source()[0], kMarker);
    for (const auto& channel : out)
        for (int f = 0; f < 256; ++f)
            ASSERT_EQ(channel[f], 0.0f) << f;

    BFile file;
    ASSERT_EQ(file.Open(loading->fileName, false, false, 0), BFile::kOk);
    ASSERT_EQ(loading->DoLoadAudio(file), BSample::kOk);
    cache.Reset(nullptr, &voice);
    render(voice, 256, true);
    EXPECT_EQ(voice.playbackPosition.frame, 256);
    EXPECT_EQ(source()[0], valueOf(0));
    EXPECT_EQ(source()[255], valueOf(255));
}

// The first writer owns the destination: before its start it is zero, from there on nothing of
// what was there before survives. A later writer adds exactly what the first would have written.
TEST_F(ProcessVoiceTest, TheFirstWriterOverwritesAndLaterWritersAdd)
{
    voice.startFrame = 100;
    render(voice, 512, true);
    std::vector<float> alone[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        for (int f = 0; f < 100; ++f)
            ASSERT_EQ(out[c][f], 0.0f) << c << "/" << f;
        for (int f = 100; f < 512; ++f)
            ASSERT_NE(out[c][f], kMarker) << c << "/" << f;
        alone[c] = out[c];
    }

    BVoice second;
    setUpVoice(second, *sample);
    second.startFrame = 100;
    for (int c = 0; c < kChannels; ++c)
        for (int f = 0; f < 512; ++f)
            out[c][f] = 0.25f * static_cast<float>(f % 7);
    render(second, 512, false);
    for (int c = 0; c < kChannels; ++c)
        for (int f = 0; f < 512; ++f)
            ASSERT_FLOAT_EQ(out[c][f], 0.25f * static_cast<float>(f % 7) + alone[c][f]) << c << "/" << f;
}

// Which source fills the voice buffers: the plain sampler (the ramp) or the group's machine,
// here one of a mode that fetches nothing (the buffers keep the marker).
TEST_F(ProcessVoiceTest, TheSamplerPlaysWhenTheMachineCannotOrMayNot)
{
    struct Case {
        const char* name;
        int mode;
        bool useable, forceSampler, preview, previewThroughMachine;
        bool sampler;
    };
    const Case cases[] = {
        {"no machine", -1, true, false, false, false, true},
        {"tone machine not usable", 1, false, false, false, false, true},
        {"time machine, note asks for the sampler", 3, true, true, false, false, true},
        {"disk mode fetches nothing", 4, true, false, false, false, false},
        {"mode outside the table", 42, true, false, false, false, false},
        {"preview ignores the machine", 4, true, false, true, false, true},
        {"preview through the machine", 4, true, false, true, true, false},
        {"preview through an unusable machine", 1, false, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUpVoice(voice, *sample);
        TestMachine machine(c.mode, c.useable);
        if (c.mode >= 0)
            voice.objects[BVoice::kSourceSlot] = &machine;
        voice.noMachine = c.forceSampler;
        voice.isPreview = c.preview;
        voice.previewThroughMachine = c.previewThroughMachine;
        render(voice, 128, true);
        voice.objects[BVoice::kSourceSlot] = nullptr;
        EXPECT_EQ(source()[0], c.sampler ? valueOf(0) : kMarker);
        EXPECT_EQ(source()[127], c.sampler ? valueOf(127) : kMarker);
        EXPECT_EQ(voice.playbackPosition.frame, c.sampler ? 128 : 0);
        EXPECT_TRUE(voice.signalBeforeAmp);
    }
}

// An ended voice fetches nothing: its voice buffers are silent for its effects' tails.
TEST_F(ProcessVoiceTest, AnEndedVoiceFetchesNothing)
{
    voice.state = BVoice::kEnding;
    voice.signalBeforeAmp = true;
    voice.effectsStillSound = true;
    render(voice, 256, true);
    EXPECT_EQ(voice.playbackPosition.frame, 0);
    EXPECT_FALSE(voice.signalBeforeAmp);
    EXPECT_FALSE(voice.effectsStillSound) << "cleared for the effects to set again";
    for (int f = 0; f < BDsp::kBufferFrames; ++f)
        ASSERT_EQ(source()[f], 0.0f) << f;
    for (const auto& channel : out)
        for (int f = 0; f < 256; ++f)
            ASSERT_EQ(channel[f], 0.0f) << f;
}

// While profiling, the source's time is added to its group's share of the sub-block (two voices
// of one group add up), the group is listed once, and the end of the block folds the share into
// the group's load.
TEST_F(ProcessVoiceTest, SourceTimeIsAddedPerGroupAndFoldedAfterTheBlock)
{
    BGroup group;
    dsp->profiling = true;
    voice.group = &group;
    render(voice, 512, true);
    const float first = group.sourceCPUShare;
    EXPECT_GE(first, 0.0f);
    BVoice second;
    setUpVoice(second, *sample);
    second.group = &group;
    render(second, 512, false);
    EXPECT_GE(group.sourceCPUShare, first);
    ASSERT_EQ(dsp->GroupReminders(BDsp::kReminderCPU, 0)->Count(), 1);

    const float share = group.sourceCPUShare;
    dsp->ClearGroupReminders();
    EXPECT_EQ(group.sourceCPUShare, -1.0f);
    EXPECT_FLOAT_EQ(group.sourceCPULoad, 0.05f * share);
    EXPECT_EQ(dsp->GroupReminders(BDsp::kReminderCPU, 0)->Count(), 0);

    dsp->profiling = false;
    render(voice, 512, true);
    EXPECT_EQ(group.sourceCPUShare, -1.0f) << "nothing measured without profiling";
}

// A streamed block that has not arrived: the engine hears of it once, ends the voice, and the
// sub-block is silent.
using ProcessVoiceStreamingTest = tessora::test::StreamingEngineTest;

TEST_F(ProcessVoiceStreamingTest, AnUnderrunIsReportedOnceAndEndsTheVoice)
{
    BSample& streamedSample = streamed("late.wav", 40, 4);
    BPCMCacheStorage storage;
    BPCMCache cache;
    storage.AttachTo(cache);
    BVoice voice;
    voice.Reset();
    voice.sample = &streamedSample;
    voice.pcmCache = &cache;
    voice.renderChannels = 1;
    voice.dfdStreamingOff = true;
    cache.Reset(engine.get(), &voice);
    voice.playbackPosition.Store(30 * BPCMCache::kFrames, 0.0f);
    auto data = std::make_unique<BProcessData>();
    std::vector<float> out(512, kMarker);
    float* channels[1] = {out.data()};
    const int before = engine->statDFDErrors.load();
    audioSide([&] { engine->ProcessVoice(*data, engine->renderTimeStamps[0], channels, &voice, 512, true); });
    EXPECT_EQ(engine->statDFDErrors.load(), before + 1);
    EXPECT_TRUE(voice.stopRequest);
    for (int f = 0; f < 512; ++f)
        ASSERT_EQ(out[f], 0.0f) << f;
    BEngine::s_bGetSampleFrameError.store(false);
}

// The group editor shows the active group of the instrument being edited, and only that one.
using GroupBeingEditedTest = tessora::test::OneInstrumentEngineTest;

TEST_F(GroupBeingEditedTest, OnlyTheActiveGroupOfTheEditedInstrument)
{
    while (program->GetNumGroups() < 2)
        ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
    program->uiInfo.activeGroupIdx = 1;
    struct Case {
        int edited, programIdx, groupIdx;
        bool expected;
    };
    for (const Case& c : {Case{0, 0, 1, true}, Case{0, 0, 0, false}, Case{-1, 0, 1, false}, Case{0, 1, 1, false},
                          Case{0, -1, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.edited << " " << c.programIdx << " " << c.groupIdx);
        engine->GetBank()->uiInfo.editedProgramIdx = c.edited;
        EXPECT_EQ(engine->GroupBeingEdited(c.programIdx, c.groupIdx), c.expected);
    }
}

} // namespace
