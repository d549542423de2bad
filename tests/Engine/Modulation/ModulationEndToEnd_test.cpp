// Modulation from the parameter sets to the host output: an instrument built in memory with one
// stereo group whose volume follows an AHDSR envelope and whose pan follows a sine LFO plays a
// steady tone on a real audio thread running the engine's block processing. The level heard
// follows the envelope, the left/right balance the LFO, and an edit of the LFO's frequency while
// the note plays reaches the playing voice.

#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/LFO/BLfoSine.h"

#include "../ModulationAudioFixture.h"

namespace {

using namespace tessora::test;

constexpr int kToneBlocks = 200; // looped after its first block, so that a note lasts while held
constexpr double kToneAmplitude = 0.5;

class ModulationEndToEndTest : public ModulationAudioTest {
protected:
    void SetUpInstrument() override
    {
        ModulationAudioTest::SetUpInstrument();
        loadTone(kToneBlocks, 1, [](int) { return kToneAmplitude; });

        BParInternalMod* env = group->intMods.Create(0);
        ASSERT_NE(env, nullptr);
        env->kind = BParInternalMod::kindEnvelope;
        env->envType = BParInternalMod::envAHDSR;
        BParEnv_AHDSR& a = env->env.envAHDSR;
        a.attack = 400.0f;
        a.hold = 0.0f;
        a.decay = 400.0f;
        a.sustain = kSustain;
        a.release = 50.0f;
        addTarget(env->targetList, BModTargetBase::targetVolume);

        lfo = group->intMods.Create(1);
        ASSERT_NE(lfo, nullptr);
        lfo->kind = BParInternalMod::kindLFO;
        lfo->lfoWaveform = 0;
        lfo->lfoFrequency = 1.0f;
        addTarget(lfo->targetList, BModTargetBase::targetPan);
        group->UpdateTemplates(true, false, false, true);
        ASSERT_NE(group->modTemplates[0].GetActive(), nullptr);
        ASSERT_NE(group->modTemplates[1].GetActive(), nullptr);
    }
    // The LFO copy's phase after each block.
    void recordVoice(const BVoice& voice, Block& block) override
    {
        if (const auto* sine = dynamic_cast<const BLfoSine*>(voice.objects[1]))
            block.phase = sine->phase;
    }

    // The voice's gain in block b: balance leaves one side at unity, so the louder channel.
    double level(int b) const { return ModulationAudioTest::level(b, kToneAmplitude); }
    // The rate of the heard balance over blocks [from, to), in Hz, from its zero crossings, two
    // a cycle (interpolated between blocks); 0 with fewer than two.
    double balanceHz(int from, int to) const
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (int b = from + 1; b < to; ++b) {
            const double x0 = balance(b - 1), x1 = balance(b);
            if ((x0 < 0.0) != (x1 < 0.0)) {
                last = (b - 1) + x0 / (x0 - x1);
                if (first < 0.0)
                    first = last;
                ++crossings;
            }
        }
        return crossings >= 2 ? (crossings - 1) * kBlocksPerSecond / (2.0 * (last - first)) : 0.0;
    }
    // Mean phase step of the LFO copy per block over half a second from block `from`.
    double cyclesPerBlock(int from) const
    {
        const int count = blocksIn(500.0);
        double total = 0.0;
        for (int b = from + 1; b <= from + count; ++b) {
            const double step = blocks[static_cast<std::size_t>(b)].phase - blocks[static_cast<std::size_t>(b - 1)].phase;
            total += step < 0.0 ? step + 1.0 : step;
        }
        return total / count;
    }

    static constexpr float kSustain = 0.3f;
    BParInternalMod* lfo = nullptr;
};

TEST_F(ModulationEndToEndTest, LevelFollowsTheEnvelopeBalanceTheLFOAndAFrequencyEditReachesThePlayingVoice)
{
    const int start = startAudioAndPlay();
    ASSERT_GE(start, 0) << "the note plays";
    waitFor(start + blocksIn(2000.0));
    const int beforeEdit = done();
    lfo->lfoFrequency = 6.0f;
    group->UpdateTemplates(true, false, false, true); // an edit command's rebuild, values only
    const int edited = done() + 1; // the edit reached the voice before this block
    waitFor(edited + blocksIn(1200.0));
    const int end = stopAudio();
    ASSERT_GE(end, edited + blocksIn(1200.0)) << "the audio thread ran out of room";
    for (int b = start; b < end; ++b)
        ASSERT_TRUE(blocks[static_cast<std::size_t>(b)].playing) << "block " << b << ": the note still plays";

    // The envelope: the level rises through the attack (400 ms) to its peak, falls through the
    // decay (400 ms) and holds at the sustain level.
    const int peak = start + blocksIn(400.0);
    EXPECT_NEAR(level(peak), group->volume * program->volume, 0.01) << "the attack reaches the unmodulated gain";
    for (int b = start + 1; b <= peak; ++b)
        ASSERT_GT(level(b), level(b - 1)) << "block " << b - start << " of the attack rises";
    for (int b = peak + 2; b <= start + blocksIn(800.0); ++b)
        ASSERT_LT(level(b), level(b - 1)) << "block " << b - start << " of the decay falls";
    EXPECT_NEAR(level(start + blocksIn(600.0)) / level(peak), 0.5, 0.25) << "half-way down the decay";
    for (int b = start + blocksIn(850.0); b < beforeEdit; ++b)
        ASSERT_NEAR(level(b) / level(peak), kSustain, 0.01) << "block " << b - start << " at the sustain level";

    // The balance: a full-swing sine at 1 Hz from the note's start, then at 6 Hz once the edit
    // has reached the playing voice.
    for (int b = start; b < beforeEdit; ++b) {
        const double cycles = (b - start + 0.5) / kBlocksPerSecond;
        ASSERT_NEAR(balance(b), std::sin(2.0 * std::numbers::pi * cycles), 0.05) << "block " << b - start;
    }
    EXPECT_NEAR(balanceHz(start, beforeEdit), 1.0, 0.02);
    EXPECT_NEAR(balanceHz(edited + 2, end), 6.0, 0.1);

    // The voice's LFO copy advances by f x 512 / 44100 cycles per block, before and after.
    EXPECT_NEAR(cyclesPerBlock(start + 4), 1.0 * kFrames / kRate, 0.002);
    EXPECT_NEAR(cyclesPerBlock(edited + 4), 6.0 * kFrames / kRate, 0.004);
}

// While a builder holds the template lock the audio thread leaves the voices alone (it only tries
// the lock); the waiting refresh runs in the first block after the lock is free.
TEST_F(ModulationEndToEndTest, RefreshWaitsWhileABuilderHoldsTheLock)
{
    const int start = startAudioAndPlay();
    ASSERT_GE(start, 0) << "the note plays";
    waitFor(start + blocksIn(500.0));
    engine->templateLock.fetch_add(1);
    // What a builder does under the lock: values into the live template, then the flag.
    auto* templ = dynamic_cast<BLfoSine*>(group->modTemplates[1].object);
    ASSERT_NE(templ, nullptr);
    templ->phaseIncrement = 6.0 * templ->invSampleRate;
    engine->voiceRefresh.store(true);
    const int held = done() + 1;
    waitFor(held + blocksIn(1000.0));
    const bool refreshedWhileHeld = !engine->voiceRefresh.load();
    engine->templateLock.fetch_sub(1);
    const int released = done() + 1;
    waitFor(released + blocksIn(1200.0));
    const int end = stopAudio();
    ASSERT_GE(end, released + blocksIn(1200.0)) << "the audio thread ran out of room";
    EXPECT_FALSE(refreshedWhileHeld);
    EXPECT_NEAR(cyclesPerBlock(held + 2), 1.0 * kFrames / kRate, 0.002) << "the voice kept its values";
    EXPECT_NEAR(cyclesPerBlock(released + 2), 6.0 * kFrames / kRate, 0.004);
    EXPECT_NEAR(balanceHz(released + 2, end), 6.0, 0.1) << "and is heard at the new rate";
    EXPECT_FALSE(engine->voiceRefresh.load());
}

} // namespace
