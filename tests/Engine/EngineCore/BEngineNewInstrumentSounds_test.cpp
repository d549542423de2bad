// A new instrument plays as it is made: NewProgram gives it its default group and the channel
// count of its slot's partition, the zone added to that group gets a real sample through
// SetSample, which gives the group its source's channel count and default routing, and a note
// sounds at the slot's output without any routing or channel set-up of the test's own.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"

#include "../EngineTestFixture.h"
#include "FileNameText.h"
#include "../HostBlock.h"
#include "../SampleObjPoolScope.h"
#include "../SampleWaveFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 256;

class BEngineNewInstrumentSoundsTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // The options are not read here, so the multi would start at master volume 0.
        BBank& multi = *engine->GetBank();
        multi.masterVolume = multi.appliedMasterVolume = 1.0f;
    }
    void TearDownInstrument() override
    {
        engine->GetJobManager()->AudioProcessingWasStopped();
        while (BVoice* voice = engine->voices.First())
            engine->StopVoice(voice);
    }

    // A zone of the default group over every key, with `channels` channels of the test tone.
    void addZone(unsigned channels)
    {
        const std::string wave = tessora::test::waveFile(tessora::test::kWaveFloat, channels, kRate, kRate, [](int f, int) {
            return 0.5 * std::sin(2.0 * 3.14159265358979323846 * 441.0 * f / kRate);
        });
        const int z = program->AddZone(0, engine->GetJobManager());
        ASSERT_GE(z, 0);
        tessora::test::playEveryNote(*program->GetZone(z));
        program->CalculateNoteOnLookupTable();
        ASSERT_EQ(engine->SetSample(0, z, tessora::test::pathOf(dir.write("tone.wav", wave)), false, false, nullptr,
                                    engine->GetJobManager(), true),
                  BEngine::kOk);
    }

    // The loudest sample of both host channels (the slot's partition) over `blocks` blocks, the
    // first of which starts a note on key 60 of MIDI channel 1, the slot's own.
    float playNote(int blocks)
    {
        tessora::test::HostChannels host(2, kBlock);
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            tessora::test::runHostBlock(*engine, host.get(), kBlock, {}, [&] {
                if (b != 0)
                    return;
                engine->ReceiveMIDI(0x90, 60, 100, 0, 0, -1, -1);
                engine->CommitReceivedMIDI(-1, -1);
            });
            for (int c = 0; c < 2; ++c)
                for (float x : host[c])
                    peak = std::max(peak, std::fabs(x));
        }
        return peak;
    }

    tessora::test::PoolScope samplePool;
    tessora::test::TempDir dir;
};

// Mono and stereo samples alike: the group's voices play both as two channels, each routed at
// unity to its own channel of the stereo instrument.
class NewInstrumentTone : public BEngineNewInstrumentSoundsTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(NewInstrumentTone, ANoteOnTheNewZoneReachesTheSlotOutput)
{
    ASSERT_EQ(program->GetNumGroups(), 1) << "the default group";
    EXPECT_EQ(program->numChannels, engine->GetContainer(0)->mixBuffers[0].numChannels);
    EXPECT_EQ(program->numChannels, 2) << "the minimum stereo configuration's first partition";
    addZone(GetParam());

    EXPECT_EQ(program->GetGroup(0)->GetNumChannelsOut(), 2);
    EXPECT_EQ(engine->GetGroupOutRouting(0, 0, 0, 0), 4);
    EXPECT_EQ(engine->GetGroupOutRouting(0, 0, 1, 1), 4);
    EXPECT_EQ(engine->GetGroupOutRouting(0, 0, 0, 1), 0);
    EXPECT_EQ(engine->GetGroupOutRouting(0, 0, 1, 0), 0);

    EXPECT_GT(playNote(8), 0.05f);
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, NewInstrumentTone, ::testing::Values(1u, 2u));

// An instrument added to an instrument bank takes the bank slot's channel count too.
TEST_F(BEngineNewInstrumentSoundsTest, AnInstrumentOfABankSlotGetsTheSlotsChannels)
{
    BBank& multi = *engine->GetBank();
    ASSERT_EQ(multi.NewProgramContainer(3), BBank::Result::ok);
    ASSERT_EQ(multi.NewProgram(3 * 128 + 5), BBank::Result::ok);
    const BProgram* added = engine->GetProgram(3 * 128 + 5);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->numChannels, engine->GetContainer(3)->mixBuffers[0].numChannels);
    EXPECT_GT(added->numChannels, 0);
}

} // namespace
