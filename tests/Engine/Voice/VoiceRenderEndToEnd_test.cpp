// A note from MIDI to the host output: one group whose zone plays a sine sample loaded from a
// WAVE file through the engine; the block processing renders the voice, and the pitch and level
// heard follow the zone's root key, tune and volume.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"

#include "Core/BOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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
constexpr double kSineAmplitude = 0.5;
constexpr int kBlock = 512;
constexpr int kRootKey = 60;

// Frequency from the rising zero crossings (interpolated between frames) and the RMS level.
struct Heard {
    double hz = 0.0;
    double rms = 0.0;
};

Heard listen(const std::vector<float>& s)
{
    Heard heard;
    double first = -1.0, last = -1.0;
    int crossings = 0;
    double sum = 0.0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        sum += static_cast<double>(s[i]) * s[i];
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
    heard.rms = std::sqrt(sum / static_cast<double>(s.size() - 1));
    return heard;
}

class VoiceRenderEndToEndTest : public tessora::test::OneInstrumentEngineTest {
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
        // The voices' PCM cache buffers, as the instance sets them up when it starts.
        engine->MaxNumChannelsChanged();
        ASSERT_NE(engine->channelBufferBlock, nullptr);

        const std::string wave =
            tessora::test::waveFile(tessora::test::kWaveFloat, 1, 4 * kRate, kRate, [](int f, int) {
                return kSineAmplitude * std::sin(2.0 * std::numbers::pi * kSineHz * f / kRate);
            });
        const int z = program->AddZone(0, nullptr);
        ASSERT_GE(z, 0);
        ASSERT_EQ(engine->SetSample(0, z, tessora::test::pathOf(dir.write("sine.wav", wave)), false, false, nullptr,
                                    nullptr, true),
                  BEngine::kOk);
        zone = program->GetZone(z);
        zone->lowKey = 0;
        zone->highKey = 127;
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        zone->rootKey = kRootKey;
        program->CalculateNoteOnLookupTable();
        // A mono group whose channel reaches both channels of the main bus at unity.
        program->GetGroup(0)->baseChannelCount = 1;
        program->GetGroup(0)->InitializeRouting();
    }
    void TearDownInstrument() override { BOptions::masterTune = m_savedTune; }

    // One sub-block as the instrument's block entry runs it: MIDI in, events, then the block.
    void subBlock(tessora::test::HostChannels& host)
    {
        tessora::test::runHostBlock(*engine, host.get(), kBlock);
    }
    // Plays `note` from the first frame and returns channel 0 of host blocks 2 to 9 (the blocks
    // before them hold the voice's start); the note is then released and must end.
    std::vector<float> play(int note)
    {
        tessora::test::HostChannels host(2, kBlock);
        std::vector<float> heard;
        engine->ReceiveMIDI(0x90, note, 100, 0, 0, -1, -1);
        engine->CommitReceivedMIDI(-1, -1);
        for (int block = 0; block < 10; ++block) {
            subBlock(host);
            if (block >= 2)
                heard.insert(heard.end(), host[0].begin(), host[0].end());
        }
        EXPECT_GT(engine->voices.Count(), 0) << "the note still sounds";
        engine->ReceiveMIDI(0x80, note, 0, 0, 0, -1, -1);
        engine->CommitReceivedMIDI(-1, -1);
        // Without a volume envelope the release fades the voice out over 10 ms and ends it.
        for (int block = 0; block < 3; ++block)
            subBlock(host);
        EXPECT_EQ(engine->voices.Count(), 0) << "the release fade ends the voice";
        for (float x : host[0])
            EXPECT_EQ(x, 0.0f);
        // Whatever still sounds goes, so that the next note is heard alone.
        audioSide([&] {
            while (BVoice* voice = engine->voices.First())
                engine->StopVoice(voice);
        });
        return heard;
    }

    tessora::test::PoolScope samplePool; // outlives the engine, whose cache buffers it holds
    tessora::test::TempDir dir;
    BZone* zone = nullptr;

private:
    float m_savedTune = 1.0f;
};

TEST_F(VoiceRenderEndToEndTest, PitchAndLevelFollowTheRootKeyTuneAndVolume)
{
    const Heard reference = listen(play(kRootKey));
    ASSERT_GT(reference.rms, 0.01) << "the note is heard";
    EXPECT_NEAR(reference.hz, kSineHz, 0.5);

    struct Case {
        const char* name;
        int note;
        float tune;   // zone tune factor
        float volume; // zone volume
        double hz;
        double level; // relative to the root key at unity
    };
    const double fifth = std::exp2(7.0 / 12.0);
    const Case cases[] = {
        {"an octave up", kRootKey + 12, 1.0f, 1.0f, 2.0 * kSineHz, 1.0},
        {"a fifth down", kRootKey - 7, 1.0f, 1.0f, kSineHz / fifth, 1.0},
        {"tuned a fifth up", kRootKey, static_cast<float>(fifth), 1.0f, kSineHz * fifth, 1.0},
        {"half volume", kRootKey, 1.0f, 0.5f, kSineHz, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zone->zoneTune = c.tune;
        zone->zoneVolume = c.volume;
        const Heard heard = listen(play(c.note));
        EXPECT_NEAR(heard.hz, c.hz, c.hz * 0.002);
        EXPECT_NEAR(heard.rms / reference.rms, c.level, 0.02);
    }
}

// A group that another group's solo silences starts its first voice at silence instead of
// ramping down from its volume.
TEST_F(VoiceRenderEndToEndTest, AGroupSilencedBySoloStartsSilent)
{
    BGroup* group = program->GetGroup(0);
    group->muted = false;
    group->effectiveMute = true;
    tessora::test::HostChannels host(2, kBlock);
    engine->ReceiveMIDI(0x90, kRootKey, 100, 0, 0, -1, -1);
    engine->CommitReceivedMIDI(-1, -1);
    subBlock(host);
    ASSERT_GT(engine->voices.Count(), 0) << "the voice plays, silenced";
    for (int c = 0; c < 2; ++c)
        for (float x : host[c])
            ASSERT_EQ(x, 0.0f);
    audioSide([&] {
        while (BVoice* voice = engine->voices.First())
            engine->StopVoice(voice);
    });
}

} // namespace
