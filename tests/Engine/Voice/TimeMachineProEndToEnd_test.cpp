// A time machine pro group from MIDI to the host output: the instrument's stretch slots are made
// off the audio thread, a voice borrows one at its start, renders the sample's sine through the
// stretch instance at the played pitch, and gives the slot back when it ends. Voices beyond the
// slot budget take a slot from an older voice or render silence.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Machine/BTimeMachine3.h"
#include "Engine/Machine/TM3ResourceManager.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Voice/BVoice.h"

#include "Core/BOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "../AudioSide.h"
#include "../EngineTestFixture.h"
#include "../HostBlock.h"
#include "../SampleObjPoolScope.h"
#include "../SampleWaveFiles.h"
#include "FileNameText.h"
#include "TestSupport.h"

namespace {

constexpr int kRate = 44100;
constexpr double kSineHz = 441.0;
constexpr int kBlock = 512;
constexpr int kRootKey = 60;
// The stretch instance's lead-in is over by then.
constexpr int kSettleBlocks = 8;
constexpr int kHeardBlocks = 40;

// Frequency from the rising zero crossings, interpolated between frames.
double frequencyOf(const std::vector<float>& s)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + s[i - 1] / static_cast<double>(s[i - 1] - s[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    return crossings >= 2 ? (crossings - 1) * kRate / (last - first) : 0.0;
}

double rmsOf(const std::vector<float>& s)
{
    double sum = 0.0;
    for (float x : s)
        sum += static_cast<double>(x) * x;
    return s.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(s.size()));
}

class TimeMachineProEndToEndTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        m_savedTune = BOptions::masterTune;
        BOptions::masterTune = 1.0f;
        BBank& multi = *engine->GetBank();
        for (auto& setting : multi.midiChannels)
            setting = 0;
        multi.outputConfiguration.InitializeMinimumStereo();
        multi.masterVolume = multi.appliedMasterVolume = 1.0f;
        program->SetNumChannels(2);
        engine->MaxNumChannelsChanged();
        ASSERT_NE(engine->channelBufferBlock, nullptr);

        const std::string wave =
            tessora::test::waveFile(tessora::test::kWaveFloat, 1, 4 * kRate, kRate, [](int f, int) {
                return 0.5 * std::sin(2.0 * std::numbers::pi * kSineHz * f / kRate);
            });
        const int z = program->AddZone(0, nullptr);
        ASSERT_GE(z, 0);
        ASSERT_EQ(engine->SetSample(0, z, tessora::test::pathOf(dir.write("sine.wav", wave)), false, false, nullptr,
                                    nullptr, true),
                  BEngine::kOk);
        BZone* zone = program->GetZone(z);
        zone->lowKey = 0;
        zone->highKey = 127;
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        zone->rootKey = kRootKey;
        program->CalculateNoteOnLookupTable();
        BGroup* group = program->GetGroup(0);
        group->baseChannelCount = 1;
        group->InitializeRouting();
        group->srcMode.mode = BParSrcMode::srcTimeMachinePro;
        group->UpdateTemplates(false, true, false, false);
        stretch = program->tm3ResourceManager;
        ASSERT_NE(stretch, nullptr);
    }
    void TearDownInstrument() override
    {
        audioSide([&] {
            while (BVoice* voice = engine->voices.First())
                engine->StopVoice(voice);
        });
        BOptions::masterTune = m_savedTune;
    }

    void noteOn(int note)
    {
        engine->ReceiveMIDI(0x90, note, 100, 0, 0, -1, -1);
        engine->CommitReceivedMIDI(-1, -1);
    }
    void noteOff(int note)
    {
        engine->ReceiveMIDI(0x80, note, 0, 0, 0, -1, -1);
        engine->CommitReceivedMIDI(-1, -1);
    }
    // Renders `blocks` host blocks and returns channel 0 of those from `from` on.
    std::vector<float> render(int blocks, int from = 0)
    {
        std::vector<float> heard;
        for (int block = 0; block < blocks; ++block) {
            tessora::test::runHostBlock(*engine, host.get(), kBlock);
            if (block >= from)
                heard.insert(heard.end(), host[0].begin(), host[0].end());
        }
        return heard;
    }
    int slotsInUse() const
    {
        int used = 0;
        for (int i = 0; i < TM3ResourceManager::kNumSlots; ++i)
            if (const TM3VoiceData* slot = stretch->slotAt(i))
                used += slot->state.load() == TM3VoiceData::kInUse ? 1 : 0;
        return used;
    }
    static BTimeMachine3* machineOf(BVoice* voice)
    {
        return dynamic_cast<BTimeMachine3*>(voice->objects[BVoice::kSourceSlot]);
    }

    tessora::test::PoolScope samplePool; // outlives the engine, whose cache buffers it holds
    tessora::test::TempDir dir;
    tessora::test::HostChannels host{2, kBlock};
    TM3ResourceManager* stretch = nullptr;

private:
    float m_savedTune = 1.0f;
};

// The slots follow the instrument's groups: made for the allowed voices plus two spares while a
// group plays through them, gone when none does.
TEST_F(TimeMachineProEndToEndTest, SlotsFollowTheInstrumentsGroups)
{
    program->adaptTM3Resources();
    ASSERT_TRUE(stretch->isGenerated());
    EXPECT_EQ(stretch->getNumFreeSlots(0, true), stretch->getNumActiveVoices(0) + 2);
    EXPECT_EQ(stretch->getNumFreeSlots(1, true), 0) << "no group plays the pro engine";

    program->GetGroup(0)->srcMode.flag537 = true;
    program->adaptTM3Resources();
    EXPECT_EQ(stretch->getNumFreeSlots(0, true), 0);
    EXPECT_EQ(stretch->getNumFreeSlots(1, true), stretch->getNumActiveVoices(1) + 2);

    program->GetGroup(0)->srcMode.mode = BParSrcMode::srcSampler;
    program->adaptTM3Resources();
    EXPECT_FALSE(stretch->isGenerated());
    EXPECT_EQ(stretch->getMemSize(), 0);
}

// A played note sounds at its pitch within a cent, through a slot it holds while it plays and
// gives back when it ends; the displayed position moves through the sample at speed 1.
TEST_F(TimeMachineProEndToEndTest, ANoteRendersThePitchedSineThroughItsSlot)
{
    program->adaptTM3Resources();
    ASSERT_TRUE(stretch->isGenerated());
    struct Case {
        const char* name;
        int note;
        double hz;
    };
    const Case cases[] = {
        {"root key", kRootKey, kSineHz},
        {"a fifth up", kRootKey + 7, kSineHz * std::exp2(7.0 / 12.0)},
        {"an octave down", kRootKey - 12, kSineHz / 2.0},
    };
    const double cent = std::exp2(1.0 / 1200.0) - 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        noteOn(c.note);
        const std::vector<float> heard = render(kSettleBlocks + kHeardBlocks, kSettleBlocks);
        BVoice* voice = engine->voices.First();
        ASSERT_NE(voice, nullptr) << "the note still sounds";
        BTimeMachine3* machine = machineOf(voice);
        ASSERT_NE(machine, nullptr);
        ASSERT_NE(machine->GetSlot(), nullptr) << "the voice holds a slot";
        EXPECT_EQ(machine->GetSlot()->owner, voice);
        EXPECT_EQ(slotsInUse(), 1);
        EXPECT_GT(rmsOf(heard), 0.05) << "the sine is heard";
        EXPECT_NEAR(frequencyOf(heard), c.hz, c.hz * cent);
        const double rendered = static_cast<double>(kSettleBlocks + kHeardBlocks) * kBlock;
        EXPECT_NEAR(voice->playbackPosition.AsDouble(), rendered, 0.05 * rendered)
            << "speed 1 reads the sample as fast as it plays";

        noteOff(c.note);
        render(4);
        EXPECT_EQ(engine->voices.Count(), 0) << "the release ends the voice";
        EXPECT_EQ(slotsInUse(), 0) << "the slot is free again";
    }
}

// With room for one voice (three slots with the spares), further notes make the oldest voices
// give way; a voice that finds no slot renders silence and ends by itself. Slots in use never
// exceed the slots made, and all are free once the notes are gone.
TEST_F(TimeMachineProEndToEndTest, VoicesBeyondTheBudgetStealOrStaySilent)
{
    stretch->setNumActiveVoices(0, 1);
    program->voiceLimits[0].msFadeTime = 30; // the voice giving way holds its slot a while
    program->adaptTM3Resources();
    ASSERT_EQ(stretch->getNumFreeSlots(0, true), 3);

    // Two notes take the voice and one spare: the next one is past the budget.
    noteOn(kRootKey);
    render(1);
    noteOn(kRootKey + 4);
    render(1);
    EXPECT_EQ(slotsInUse(), 2);
    noteOn(kRootKey + 7);
    render(1);
    std::vector<int> stopping;
    for (BVoice* v = engine->voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v)) {
        if (v->state == BVoice::kFadingOut && v->endAfterFade)
            stopping.push_back(v->note);
        if (v->note == kRootKey + 7) {
            EXPECT_NE(machineOf(v)->GetSlot(), nullptr) << "the new voice took the last slot";
        }
    }
    ASSERT_FALSE(stopping.empty());
    EXPECT_EQ(stopping.front(), kRootKey) << "the oldest stretched voice gives way";
    EXPECT_EQ(slotsInUse(), 3);

    // All slots are held: a note now finds none and renders nothing.
    noteOn(kRootKey + 12);
    render(1);
    BVoice* late = nullptr;
    for (BVoice* v = engine->voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v))
        if (v->note == kRootKey + 12)
            late = v;
    // The fading voice still holds its slot: the newest finds none, renders silence and ends.
    if (late != nullptr) {
        BTimeMachine3* machine = machineOf(late);
        ASSERT_NE(machine, nullptr);
        EXPECT_EQ(machine->GetSlot(), nullptr);
        EXPECT_FALSE(machine->IsUseable());
        EXPECT_NE(late->state, BVoice::kPlaying);
    }
    EXPECT_EQ(slotsInUse(), 3);

    for (int note : {kRootKey, kRootKey + 4, kRootKey + 7, kRootKey + 12})
        noteOff(note);
    render(8);
    EXPECT_EQ(engine->voices.Count(), 0);
    EXPECT_EQ(slotsInUse(), 0);
}

// A template rebuild that drops the machine of a playing voice takes its slot back.
TEST_F(TimeMachineProEndToEndTest, ARebuildThatDropsTheMachineFreesTheSlot)
{
    program->adaptTM3Resources();
    noteOn(kRootKey);
    render(2);
    ASSERT_EQ(slotsInUse(), 1);
    BGroup* group = program->GetGroup(0);
    group->srcMode.mode = BParSrcMode::srcSampler;
    group->UpdateTemplates(false, true, false, false);
    EXPECT_EQ(slotsInUse(), 0);
}

} // namespace
