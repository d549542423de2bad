// A wavetable group from the modulators to the host output: the zone sample is a WAV of four
// one-cycle frames of rising amplitude that sox writes, the group plays it in the wavetable mode
// without the inharmonic shift on a real audio thread, and sine LFOs drive the table position
// and the pitch (and the warp and inharmonic amounts). What the voice's machine holds after each
// block and the level heard follow them; a sample without wavetable data plays through the
// sample player instead.

#include "Engine/Machine/BWavetableMachine.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Samples/BSample.h"

#include "../ModulationAudioFixture.h"

#include <cstdlib>

namespace {

using namespace tessora::test;

constexpr int kFrameSamples = 2048;

bool soxInstalled() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

class WavetableVoiceTest : public ModulationAudioTest {
protected:
    struct Heard {
        float position = -1.0f; // the modulation ramp's position lane after the block
        float warp = -1.0f;
        float inharmonic = -1.0f;
        float incrementRatio = 0.0f; // the last sample's increment over the set frequency's
        bool useable = false;
        bool wavetable = false;
    };

    void SetUpInstrument() override
    {
        ModulationAudioTest::SetUpInstrument();
        if (!soxInstalled())
            GTEST_SKIP() << "sox is not installed (scripts/packages.txt lists it)";
        // Frame j: one cycle of a sine at (j + 1) / 4 of full scale.
        std::string parts;
        for (int j = 0; j < 4; ++j) {
            const auto part = dir / ("frame" + std::to_string(j) + ".wav");
            const std::string command = "sox -r 44100 -c 1 -n -r 44100 -c 1 -e floating-point -b 32 '" + part.string() +
                                        "' synth " + std::to_string(kFrameSamples) + "s sine " +
                                        std::to_string(44100.0 / kFrameSamples) + " vol " +
                                        std::to_string((j + 1) / 4.0) + " 2>/dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            parts += " '" + part.string() + "'";
        }
        const auto table = dir / "table.wav";
        const std::string join = "sox" + parts + " '" + table.string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(join.c_str()), 0) << join;

        const int z = program->AddZone(0, nullptr);
        ASSERT_GE(z, 0);
        ASSERT_EQ(engine->SetSample(0, z, pathOf(table), false, false, nullptr, nullptr, true), BEngine::kOk);
        zone = program->GetZone(z);
        zone->lowKey = 0;
        zone->highKey = 127;
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        zone->rootKey = 60;
        BLoop& loop = zone->loops.loops[0];
        loop.SetLoopMode(BLoop::eLoopUntilEnd);
        loop.loopStart = loop.loopStart2 = 0;
        loop.loopLength = loop.loopLength2 = 4 * kFrameSamples;
        program->CalculateNoteOnLookupTable();
        ASSERT_NE(zone->GetSample(), nullptr);
        ASSERT_EQ(zone->GetSample()->numFrames, 4 * kFrameSamples);

        group->srcMode.mode = BParSrcMode::srcWavetable;
        group->srcMode.wavetableSel1 = BWavetableMachineEnums::Mirror;
        group->srcMode.wavetableSel2 = 1; // Medium
        group->srcMode.wavetableFlag = false;
        if (withTables())
            program->ComputeWavetables(0);

        BParInternalMod* position = group->intMods.Create(0);
        ASSERT_NE(position, nullptr);
        position->kind = BParInternalMod::kindLFO;
        position->lfoWaveform = 0;
        position->lfoFrequency = 2.0f;
        addTarget(position->targetList, BModTargetBase::targetWavetablePosition);
        BParInternalMod* pitch = group->intMods.Create(1);
        ASSERT_NE(pitch, nullptr);
        pitch->kind = BParInternalMod::kindLFO;
        pitch->lfoWaveform = 0;
        pitch->lfoFrequency = 3.0f;
        addTarget(pitch->targetList, BModTargetBase::targetPitch);
        pitch->targetList.targets[0].intensity = 0.25f;
        for (const int target : {BModTargetBase::targetWarpFactor, BModTargetBase::targetWavetableInharmonic}) {
            BParInternalMod* lfo = group->intMods.Create(target == BModTargetBase::targetWarpFactor ? 2 : 3);
            ASSERT_NE(lfo, nullptr);
            lfo->kind = BParInternalMod::kindLFO;
            lfo->lfoWaveform = 0;
            lfo->lfoFrequency = 5.0f;
            addTarget(lfo->targetList, target);
        }
        group->UpdateTemplates(true, false, false, true);
    }
    virtual bool withTables() const { return true; }

    void recordVoice(const BVoice& voice, Block& block) override
    {
        Heard& h = heard[static_cast<std::size_t>(&block - blocks.data())];
        const auto* machine = dynamic_cast<const BWavetableMachine*>(voice.objects[BVoice::kSourceSlot]);
        h.wavetable = machine != nullptr;
        if (machine == nullptr)
            return;
        h.useable = machine->IsUseable();
        h.position = machine->GetModulationRamp().current[BWavetableMachine::position];
        h.warp = machine->GetModulationRamp().current[BWavetableMachine::warpAmount];
        h.inharmonic = machine->GetModulationRamp().current[BWavetableMachine::inharmonicAmount];
        const auto& osc = machine->GetOscillator();
        const float set = machine->GetControlRamp().current[BWavetableMachine::frequency] * osc.inverseSampleRate;
        h.incrementRatio = set > 0.0f ? osc.phaseIncrement / set : 0.0f;
    }

    std::vector<Heard> heard = std::vector<Heard>(kMaxBlocks);
};

// The position follows the LFO (clamped into [0, 1]) and the level its frame blend: a block whose
// position stands well above another's is louder. The pitch factors move the increment both ways
// around the set frequency's.
TEST_F(WavetableVoiceTest, PositionAndPitchModulatorsDriveTheOscillator)
{
    const int start = playFor(1500.0);
    ASSERT_GE(start, 0);
    const int end = start + blocksIn(1500.0);
    float lowest = 2.0f;
    float highest = -1.0f;
    float slowest = 10.0f;
    float fastest = 0.0f;
    float warpLow = 2.0f, warpHigh = -1.0f, inharmonicLow = 2.0f, inharmonicHigh = -1.0f;
    for (int b = start + 2; b < end; ++b) {
        const Heard& h = heard[static_cast<std::size_t>(b)];
        ASSERT_TRUE(h.wavetable && h.useable) << b;
        ASSERT_GE(h.position, 0.0f) << b;
        ASSERT_LE(h.position, 1.0f) << b;
        lowest = std::min(lowest, h.position);
        highest = std::max(highest, h.position);
        warpLow = std::min(warpLow, h.warp);
        warpHigh = std::max(warpHigh, h.warp);
        inharmonicLow = std::min(inharmonicLow, h.inharmonic);
        inharmonicHigh = std::max(inharmonicHigh, h.inharmonic);
        slowest = std::min(slowest, h.incrementRatio);
        fastest = std::max(fastest, h.incrementRatio);
    }
    EXPECT_LT(lowest, 0.05f);
    EXPECT_GT(highest, 0.9f);
    // The warp and inharmonic LFOs reach their lanes too (from 0 and 0.5, clamped into [0, 1]).
    EXPECT_LT(warpLow, 0.05f);
    EXPECT_GT(warpHigh, 0.9f);
    EXPECT_LT(inharmonicLow, 0.05f);
    EXPECT_GT(inharmonicHigh, 0.95f);
    EXPECT_LT(slowest, 0.97f);
    EXPECT_GT(fastest, 1.03f);
    EXPECT_GT(slowest, 0.5f);
    EXPECT_LT(fastest, 2.0f);
    for (int a = start + 2; a < end; ++a)
        for (int b = start + 2; b < end; ++b) {
            if (heard[static_cast<std::size_t>(a)].position + 0.3f < heard[static_cast<std::size_t>(b)].position) {
                ASSERT_LT(blocks[static_cast<std::size_t>(a)].left, blocks[static_cast<std::size_t>(b)].left)
                    << "blocks " << a << " and " << b;
            }
        }
}

class WavetableVoiceWithoutTablesTest : public WavetableVoiceTest {
protected:
    bool withTables() const override { return false; }
};

// Without wavetable data the machine is not usable: the voice plays the sample itself.
TEST_F(WavetableVoiceWithoutTablesTest, PlaysThroughTheSamplePlayer)
{
    const int start = playFor(200.0);
    ASSERT_GE(start, 0);
    for (int b = start + 1; b < start + blocksIn(200.0); ++b) {
        const Heard& h = heard[static_cast<std::size_t>(b)];
        ASSERT_TRUE(h.wavetable) << b;
        EXPECT_FALSE(h.useable) << b;
        EXPECT_GT(blocks[static_cast<std::size_t>(b)].left, 0.01) << b;
    }
}

} // namespace
