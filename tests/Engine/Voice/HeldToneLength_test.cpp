// A held note of an unlooped tone plays the whole sample: a two-second sine loaded from a WAVE
// file through the engine, rendered block by block through the host entry, sounds until its
// sample runs out, at its own pitch and an octave up, and then ends.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Voice/BVoice.h"

#include "Core/BOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "../AudioSide.h"
#include "../EngineTestFixture.h"
#include "../HostBlock.h"
#include "../SampleObjPoolScope.h"
#include "../SampleWaveFiles.h"
#include "FileNameText.h"
#include "TestSupport.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 256;
constexpr int kRootKey = 60;
constexpr double kSampleSeconds = 2.0;

class HeldToneLengthTest : public tessora::test::OneInstrumentEngineTest {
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
        const std::string wave = tessora::test::waveFile(
            tessora::test::kWaveFloat, 1, static_cast<int>(kSampleSeconds * kRate), kRate, [](int f, int) {
                return 0.5 * std::sin(2.0 * std::numbers::pi * 441.0 * f / kRate);
            });
        const int z = program->AddZone(0, nullptr);
        ASSERT_GE(z, 0);
        ASSERT_EQ(engine->SetSample(0, z, tessora::test::pathOf(dir.write("tone.wav", wave)), false, false, nullptr,
                                    nullptr, true),
                  BEngine::kOk);
        BZone* zone = program->GetZone(z);
        tessora::test::playEveryNote(*zone);
        zone->rootKey = kRootKey;
        program->CalculateNoteOnLookupTable();
    }
    void TearDownInstrument() override
    {
        audioSide([&] {
            while (BVoice* voice = engine->voices.First())
                engine->StopVoice(voice);
        });
        BOptions::masterTune = m_savedTune;
    }

    // The loudest sample of both host channels in one block, which first receives `midi`.
    float playBlock(tessora::test::HostChannels& host, int noteOn = -1)
    {
        tessora::test::runHostBlock(*engine, host.get(), kBlock, {}, [&] {
            if (noteOn >= 0)
                engine->ReceiveMIDI(0x90, noteOn, 100, 0, 0, -1, -1);
            engine->CommitReceivedMIDI(-1, -1);
        });
        float peak = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (float x : host[c])
                peak = std::max(peak, std::fabs(x));
        return peak;
    }

    tessora::test::PoolScope samplePool; // outlives the engine, whose cache buffers it holds
    tessora::test::TempDir dir;

private:
    float m_savedTune = 1.0f;
};

TEST_F(HeldToneLengthTest, AHeldNoteSoundsUntilItsSampleRunsOut)
{
    struct Case {
        const char* name;
        int note;
        double speed; // sample seconds a second
    };
    const Case cases[] = {
        {"at the sample's pitch", kRootKey, 1.0},
        {"an octave up", kRootKey + 12, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tessora::test::HostChannels host(2, kBlock);
        // Sounds up to 1.5 s, or 50 ms before the sample's end; silent and ended 50 ms after it.
        const double heard = std::min(1.5, kSampleSeconds / c.speed - 0.05);
        const int soundingBlocks = static_cast<int>(heard * kRate / kBlock);
        const int endBlocks = static_cast<int>((kSampleSeconds / c.speed + 0.05) * kRate / kBlock);
        ASSERT_GT(playBlock(host, c.note), 0.1f) << "the note starts";
        int b = 1;
        for (; b < soundingBlocks; ++b)
            ASSERT_GT(playBlock(host), 0.1f) << "block " << b << " (" << b * kBlock * 1000 / kRate
                                              << " ms) still sounds";
        for (; b < endBlocks; ++b)
            playBlock(host);
        EXPECT_EQ(playBlock(host), 0.0f) << "silent once the sample has run out";
        EXPECT_EQ(engine->voices.Count(), 0) << "the voice ended with its sample";
    }
}

} // namespace
