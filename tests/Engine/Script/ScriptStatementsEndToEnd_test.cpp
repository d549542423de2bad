// Script statements heard at the output: a script text compiled into a slot of an instrument
// through the editor's path, a note-on and its note-off as MIDI bytes through the engine's intake,
// and the host blocks rendered (under the real-time guard) from a sine sample. Pitch is taken from
// the zero crossings, level from the peak.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"

#include "Core/BOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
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
constexpr int kScriptSlot = 0;
// Group 1's zone plays an octave up and only at velocities up to this one.
constexpr int kSecondGroupTopVelocity = 50;

struct Heard {
    double hz = 0.0; // from the rising zero crossings, interpolated between frames
    double peak = 0.0;
};

Heard listen(const std::vector<float>& s)
{
    Heard heard;
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        heard.peak = std::max(heard.peak, static_cast<double>(std::fabs(s[i])));
        if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + s[i - 1] / static_cast<double>(s[i - 1] - s[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings >= 2)
        heard.hz = (crossings - 1) * kRate / (last - first);
    return heard;
}

// One instrument of two groups over a 441 Hz sine at root key 60: group 0 plays every key and
// velocity, group 1 an octave up (zone tune 2) at velocities 1 to 50 only.
class ScriptStatementsEndToEnd : public tessora::test::OneInstrumentEngineTest {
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
        while (program->GetNumGroups() < 2)
            ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);

        const std::string wave =
            tessora::test::waveFile(tessora::test::kWaveFloat, 1, 4 * kRate, kRate, [](int f, int) {
                return 0.5 * std::sin(2.0 * std::numbers::pi * kSineHz * f / kRate);
            });
        const BFileName path = tessora::test::pathOf(dir.write("sine.wav", wave));
        for (int g = 0; g < 2; ++g) {
            const int z = program->AddZone(g, nullptr);
            ASSERT_GE(z, 0);
            ASSERT_EQ(engine->SetSample(0, z, path, false, false, nullptr, nullptr, true), BEngine::kOk);
            BZone* zone = program->GetZone(z);
            tessora::test::playEveryNote(*zone);
            zone->rootKey = kRootKey;
            if (g == 1) {
                zone->highVelocity = kSecondGroupTopVelocity;
                zone->zoneTune = 2.0f;
            }
            // A mono group whose channel reaches both channels of the main bus at unity.
            program->GetGroup(g)->baseChannelCount = 1;
            program->GetGroup(g)->InitializeRouting();
        }
        program->CalculateNoteOnLookupTable();
    }
    void TearDownInstrument() override { BOptions::masterTune = m_savedTune; }

    // The slot's script (its init declares $id), compiled as the editor applies a text; false
    // when it does not compile.
    bool setScript(const std::string& noteCallback)
    {
        const std::string text = "on init\n    declare $id\nend on\non note\n" + noteCallback + "\nend on\n";
        engine->IO_SetScript(0, kScriptSlot, text.c_str(), true);
        BScriptParser* parser = program->GetScriptParser(kScriptSlot);
        return parser != nullptr && parser->GetNumErrors() == 0 && parser->GetFirstCallback(MPrsCallback::kNote) != nullptr;
    }

    void midi(int status, int data1, int data2)
    {
        engine->ReceiveMIDI(status, data1, data2, 0, 0, -1, -1);
        engine->CommitReceivedMIDI(-1, -1);
    }

    // Plays key 60 at `velocity` from the first frame and returns channel 0 of host blocks 2 to 9
    // (the blocks before them hold the voices' start); then the key is released, and whatever
    // the note started must end with it.
    std::vector<float> play(int velocity)
    {
        tessora::test::HostChannels host(2, kBlock);
        std::vector<float> heard;
        midi(0x90, kRootKey, velocity);
        for (int block = 0; block < 10; ++block) {
            tessora::test::runHostBlock(*engine, host.get(), kBlock);
            if (block >= 2)
                heard.insert(heard.end(), host[0].begin(), host[0].end());
        }
        midi(0x80, kRootKey, 0);
        for (int block = 0; block < 4; ++block)
            tessora::test::runHostBlock(*engine, host.get(), kBlock);
        EXPECT_EQ(engine->voices.Count(), 0) << "the note-off ends every voice the note started";
        audioSide([&] {
            while (BVoice* voice = engine->voices.First())
                engine->StopVoice(voice);
        });
        return heard;
    }

    tessora::test::PoolScope samplePool; // outlives the engine, whose cache buffers it holds
    tessora::test::TempDir dir;

private:
    float m_savedTune = 1.0f;
};

TEST_F(ScriptStatementsEndToEnd, NoteCallbackStatementsChangeWhatIsHeard)
{
    // A script that does nothing: group 0 alone at velocity 100, both groups at 40.
    ASSERT_TRUE(setScript("")) << "the empty note callback compiles";
    const Heard loud = listen(play(100));
    ASSERT_GT(loud.peak, 0.05) << "the note is heard";
    EXPECT_NEAR(loud.hz, kSineHz, 0.5);
    const Heard soft = listen(play(40));
    ASSERT_GT(soft.peak, 0.02) << "the soft note is heard";

    // sin x + sin 2x peaks at 1.760 times either: the share of a single group in the mix.
    constexpr double kOneOfTwoGroups = 1.0 / 1.760;
    struct Case {
        const char* name;
        const char* script;
        int velocity;
        double hz;    // 0: silence
        double level; // peak relative to the empty script's at the same velocity
    };
    const Case cases[] = {
        {"tuned an octave up", "change_tune($EVENT_ID, 1200000, 0)", 100, 2.0 * kSineHz, 1.0},
        {"6 dB down: half the peak", "change_vol($EVENT_ID, -6000, 0)", 100, kSineHz, 0.5},
        {"an ignored note is silent", "ignore_event($EVENT_ID)", 100, 0.0, 0.0},
        {"a note played an octave up in place of the key's",
         "ignore_event($EVENT_ID)\n$id := play_note($EVENT_NOTE + 12, $EVENT_VELOCITY, 0, -1)", 100, 2.0 * kSineHz,
         1.0},
        {"group 1 kept out", "disallow_group(1)", 40, kSineHz, kOneOfTwoGroups},
        {"group 0 kept out", "disallow_group(0)", 40, 2.0 * kSineHz, kOneOfTwoGroups},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(setScript(c.script));
        const Heard heard = listen(play(c.velocity));
        const Heard& reference = c.velocity == 100 ? loud : soft;
        if (c.hz == 0.0) {
            EXPECT_EQ(heard.peak, 0.0);
            continue;
        }
        EXPECT_NEAR(heard.hz, c.hz, c.hz * 0.002);
        EXPECT_NEAR(heard.peak / reference.peak, c.level, 0.03);
    }
}

} // namespace
