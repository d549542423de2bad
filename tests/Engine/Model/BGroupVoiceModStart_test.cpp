// A voice's modulator copies start their own run: a fresh copy is reset (a random LFO draws a
// sequence of its own), a shared free-running LFO continues where the group's one stands, and
// a playing voice keeps its copy's running state through later publishes.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Modulation/BModWithTargets.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/LFO/BLfoBase.h"

#include "../SuiteEngineGroupFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace {

class GroupVoiceModStartTest : public tessora::test::EngineBoundGroupTest {
protected:
    void SetUp() override
    {
        EngineBoundGroupTest::SetUp();
        savedClock = BLfoBase::seedClock;
        // Every reading of the clock a later moment.
        BLfoBase::seedClock = []() noexcept -> std::uint32_t { return ticks.fetch_add(7919u) + 1u; };
    }
    void TearDown() override
    {
        BLfoBase::seedClock = savedClock;
        for (BVoice* v : {&second})
            engine->ReleaseVoiceObjects(v);
        EngineBoundGroupTest::TearDown();
    }
    BParInternalMod& lfo(int slot, int waveform)
    {
        BParInternalMod* mod = group->intMods.Create(slot);
        EXPECT_NE(mod, nullptr);
        mod->kind = BParInternalMod::kindLFO;
        mod->lfoWaveform = waveform;
        mod->lfoFrequency = 5.0f;
        mod->targetList.count = 0;
        mod->targetList.targets[mod->targetList.count++].targetId = BModTargetBase::targetVolume;
        return *mod;
    }
    void rebuild() { group->UpdateTemplates(true, false, false, false); }
    // A voice of the group starting now.
    void start(BVoice& v)
    {
        v.group = group;
        v.started = false;
        ASSERT_TRUE(group->UpdateVoiceFromTemplates(&v));
        v.started = true;
    }
    static std::vector<float> run(BContMod& mod, int ticks)
    {
        std::vector<float> values(static_cast<std::size_t>(ticks));
        mod.Generate(values.data(), ticks);
        return values;
    }

    static inline std::atomic<std::uint32_t> ticks{0};
    BLfoBase::SeedClock savedClock = nullptr;
    BVoice second;
};

TEST_F(GroupVoiceModStartTest, RandomLfoVoicesStartedApartDrawTheirOwnSequences)
{
    lfo(0, 4);
    rebuild();
    auto* templ = dynamic_cast<BLfoChaoticWithTargets<1>*>(group->modTemplates[0].object);
    ASSERT_NE(templ, nullptr);
    const std::uint32_t templateState = templ->randomState;
    start(voice);
    start(second);
    auto* a = dynamic_cast<BLfoChaoticWithTargets<1>*>(voice.objects[0]);
    auto* b = dynamic_cast<BLfoChaoticWithTargets<1>*>(second.objects[0]);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_NE(a->randomState, templateState) << "the template's draws never reach a voice";
    EXPECT_NE(a->randomState, b->randomState);
    EXPECT_NE(run(*a, 64), run(*b, 64));

    // Coefficients and running state move between copies without their draws.
    const std::uint32_t own = b->randomState;
    const float value = b->randomValue;
    const double trigger = b->switchPhase;
    a->phase = 0.75;
    b->CopyState(a);
    b->CopyCoefficients(a);
    EXPECT_EQ(b->phase, 0.75);
    EXPECT_EQ(b->randomState, own);
    EXPECT_EQ(b->randomValue, value);
    EXPECT_EQ(b->switchPhase, trigger);
}

// The rows: a retriggered LFO starts at its start phase with its fade-in armed, whatever the
// template holds; a free-running (shared) one takes the group's running phase and fade state.
TEST_F(GroupVoiceModStartTest, FreshCopiesResetUnlessTheirLfoRunsFreeForTheGroup)
{
    BParInternalMod& retriggered = lfo(0, 0);
    retriggered.lfoStartPhase = 0.25f;
    retriggered.lfo.delay = 100.0f;
    BParInternalMod& freeRunning = lfo(1, 0);
    freeRunning.lfoStartPhase = 0.25f;
    freeRunning.lfo.delay = 100.0f;
    freeRunning.retrigger = false;
    rebuild();
    auto* each = dynamic_cast<BLfoSineWithTargets<1>*>(group->modTemplates[0].object);
    auto* shared = dynamic_cast<BLfoSineWithTargets<1>*>(group->modTemplates[1].object);
    ASSERT_TRUE(each != nullptr && shared != nullptr);
    ASSERT_TRUE(shared->shared);
    ASSERT_FALSE(each->shared);
    ASSERT_GT(each->fadeLength, 0);
    // Where the group's LFOs stand after a while (a shared one kept in step by its voices).
    for (BLfoSineWithTargets<1>* t : {each, shared}) {
        t->phase = 0.6;
        t->fadeRemaining = 0;
        t->fadeLevel = 1.3f;
    }

    start(voice);
    auto* fresh = dynamic_cast<BLfoSineWithTargets<1>*>(voice.objects[0]);
    auto* joining = dynamic_cast<BLfoSineWithTargets<1>*>(voice.objects[1]);
    ASSERT_TRUE(fresh != nullptr && joining != nullptr);
    EXPECT_DOUBLE_EQ(fresh->phase, 0.25);
    EXPECT_EQ(fresh->fadeRemaining, each->fadeLength);
    EXPECT_FLOAT_EQ(fresh->fadeLevel, 0.3f);
    EXPECT_DOUBLE_EQ(joining->phase, 0.6) << "continues in phase with the group";
    EXPECT_EQ(joining->fadeRemaining, 0);
    EXPECT_FLOAT_EQ(joining->fadeLevel, 1.3f);

    // A later publish keeps the playing copy's run and brings its coefficients.
    group->firstVoice = &voice;
    group->playingVoices.store(1);
    fresh->phase = 0.375;
    retriggered.lfoFrequency = 9.0f;
    rebuild();
    ASSERT_EQ(voice.objects[0], fresh);
    EXPECT_DOUBLE_EQ(fresh->phase, 0.375);
    EXPECT_DOUBLE_EQ(fresh->phaseIncrement, each->phaseIncrement);
}

// The voice's note of a shared modulator follows its copies: set by a free-running LFO, cleared
// when a publish makes it retrigger for the playing voice, and cleared for a voice record
// started again in a group without one.
TEST_F(GroupVoiceModStartTest, VoiceNotesWhetherAModulatorCopyIsShared)
{
    auto anyCopyShared = [](const BVoice& v) {
        for (int i = 0; i < BVoice::kNumModSlots; ++i)
            if (v.objects[i] != nullptr && static_cast<const BContMod*>(v.objects[i])->shared)
                return true;
        return false;
    };
    lfo(0, 0);
    rebuild();
    start(voice);
    EXPECT_FALSE(voice.hasSharedModulator);

    BParInternalMod& freeRunning = lfo(1, 0);
    freeRunning.retrigger = false;
    rebuild();
    start(second);
    ASSERT_TRUE(anyCopyShared(second));
    EXPECT_TRUE(second.hasSharedModulator);

    group->firstVoice = &second;
    group->playingVoices.store(1);
    freeRunning.retrigger = true;
    rebuild();
    ASSERT_NE(second.objects[1], nullptr);
    EXPECT_FALSE(anyCopyShared(second));
    EXPECT_FALSE(second.hasSharedModulator) << "the playing copy retriggers now";

    freeRunning.retrigger = false;
    rebuild();
    ASSERT_TRUE(anyCopyShared(second));
    EXPECT_TRUE(second.hasSharedModulator);
    group->firstVoice = nullptr;
    group->playingVoices.store(0);

    group->intMods.ClearAll();
    rebuild();
    second.started = false;
    start(second);
    EXPECT_FALSE(second.hasSharedModulator);
}

} // namespace
