// A group's surround panner in the voices that play the group: every voice's copy takes delay
// lines of its own from the voice pool, silent, and gives them back when it is replaced or the
// voice lets its objects go; the group's object size counts them.

#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Voice/BVoice.h"

#include "Core/BPoolMem.h"

#include <gtest/gtest.h>

#include "../SuiteEngineGroupFixture.h"

namespace {

// Builds a group with one surround panner whose speaker delays and Doppler are both on, then
// compares the voice pool's byte count before, during and after two voices hold copies of it.
// SetUp fills the parameters, rebuilds the templates and keeps the resulting panner and the pool;
// play() then gives a voice its objects from those templates. The byte counts are differences
// within one test, so the order of readings and plays matters.
class SurroundPannerVoiceTest : public tessora::test::EngineBoundGroupTest {
protected:
    void SetUp() override
    {
        EngineBoundGroupTest::SetUp();
        BParFX* fx = group->effects.Create(0);
        ASSERT_NE(fx, nullptr);
        fx->effectType = BParFX::typeSurroundPanner;
        BParFXSurroundPanner& p = fx->surroundPanner;
        p.speakerSetup = 16; // "5.1 cinema"
        p.speakers.SetPreset(16);
        p.numSrc = 2;
        p.sp_size = 0.5f;
        p.useSpeakerDelays = true;
        p.useDopplerEffect = true;
        p.amountDelay = 0.5f;
        p.amountDoppler = 0.5f;
        // The parameters must be complete before this call, since the template fetched next is
        // built from them.
        rebuild();
        templ = dynamic_cast<BEffectSurroundPanner*>(group->fxTemplates[0].object);
        ASSERT_NE(templ, nullptr);
        pool = engine->VoiceTemplatePool();
        ASSERT_NE(pool, nullptr);
    }
    void TearDown() override
    {
        group->firstVoice = nullptr;
        group->playingVoices.store(0);
        // This voice is a member of the fixture, so its objects are released here, before the base
        // class tears down.
        engine->ReleaseVoiceObjects(&second);
        EngineBoundGroupTest::TearDown();
    }
    void rebuild() { group->UpdateTemplates(true, false, false, false); }
    void play(BVoice& v)
    {
        v.group = group;
        v.started = true;
        v.active = true;
        group->firstVoice = &voice;
        group->playingVoices.store(2);
        ASSERT_TRUE(group->UpdateVoiceFromTemplates(&v));
    }
    // Gives null when the slot is empty or holds another kind of effect, so callers check before
    // using it.
    static BEffectSurroundPanner* copyIn(BVoice& v)
    {
        return dynamic_cast<BEffectSurroundPanner*>(v.objects[BVoice::kFirstFXSlot]);
    }

    BEffectSurroundPanner* templ = nullptr;
    BPoolMem* pool = nullptr;
    BVoice second;
};

TEST_F(SurroundPannerVoiceTest, EveryVoiceCopyOwnsItsLinesAndGivesThemBack)
{
    const unsigned lines = templ->GetNumBytesReqDelayMem();
    ASSERT_GT(lines, 0u);
    EXPECT_GE(group->sizeSoundObjects, group->fxTemplates[0].objectSize + lines) << "the voice pool is sized for them";

    // Read before either voice plays; the last check returns to this figure.
    const std::uint64_t idle = pool->GetBytesInUse();
    play(voice);
    const std::uint64_t oneVoice = pool->GetBytesInUse();
    play(second);
    BEffectSurroundPanner* a = copyIn(voice);
    BEffectSurroundPanner* b = copyIn(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(a->HasDelayMem());
    ASSERT_TRUE(b->HasDelayMem());
    EXPECT_NE(a->DelayMemBlock(), templ->DelayMemBlock());
    EXPECT_NE(a->DelayMemBlock(), b->DelayMemBlock());
    EXPECT_GE(oneVoice - idle, lines);
    EXPECT_EQ(pool->GetBytesInUse() - oneVoice, oneVoice - idle) << "the second voice takes as much again";
    // The size is in bytes, so it is divided into floats: 4096 bytes would be 1024 samples to
    // check.
    for (unsigned k = 0; k < lines / sizeof(float); ++k)
        ASSERT_EQ(a->DelayMemBlock()[k], 0.0f) << "new lines are silent";

    // A new layout replaces the copies; the replaced ones give their lines back.
    const std::uint64_t twoVoices = pool->GetBytesInUse();
    // Speaker delays stay on, so the new copies still need lines, only shorter ones.
    group->effects.Get(0)->surroundPanner.useDopplerEffect = false;
    rebuild();
    play(voice);
    play(second);
    ASSERT_NE(copyIn(voice), nullptr);
    EXPECT_LT(copyIn(voice)->GetNumBytesReqDelayMem(), lines);
    EXPECT_TRUE(copyIn(voice)->HasDelayMem());
    // Both voices have been played again by now, so lines kept by a replaced copy would show up in
    // this total.
    EXPECT_LT(pool->GetBytesInUse(), twoVoices);

    engine->ReleaseVoiceObjects(&voice);
    engine->ReleaseVoiceObjects(&second);
    EXPECT_EQ(pool->GetBytesInUse(), idle);
}

} // namespace
