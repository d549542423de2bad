// A group's templates as the rebuild leaves them: which modulator class each slot gets, what a
// value edit keeps and what replaces a template, the programs compiled per assignment, the shared
// blocks, the publish path (job or voice-refresh flag), the effect order and the voice copies.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModParser.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Modulation/BModWithTargets.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Voice/BVoice.h"

#include "../AudioThreadRunner.h"
#include "../SuiteEngineGroupFixture.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

namespace {

constexpr int kVolume = BModTargetBase::targetVolume;
constexpr int kPan = BModTargetBase::targetPan;
constexpr int kPitch = BModTargetBase::targetPitch;
constexpr int kFrequency = BModTargetBase::targetFrequency;
constexpr int kIntensity = BModTargetBase::targetIntensity;
constexpr std::uint8_t kFirstIntensityGiven = 0x10;

class GroupTemplatesTest : public tessora::test::EngineBoundGroupTest {
protected:

    BParInternalMod& intMod(int slot, int kind, int sub, std::initializer_list<int> targets)
    {
        BParInternalMod* mod = group->intMods.Get(slot) != nullptr ? group->intMods.Get(slot) : group->intMods.Create(slot);
        EXPECT_NE(mod, nullptr);
        mod->kind = kind;
        mod->lfoWaveform = kind == BParInternalMod::kindLFO ? sub : 0;
        mod->envType = kind == BParInternalMod::kindEnvelope ? sub : 0;
        mod->stepKind = kind == BParInternalMod::kindStep ? sub : 0;
        setTargets(mod->targetList, targets);
        return *mod;
    }
    BParExternalMod& extMod(int slot, int kind, int source, std::initializer_list<int> targets)
    {
        BParExternalMod* mod = group->extMods.Get(slot) != nullptr ? group->extMods.Get(slot) : group->extMods.Create(slot);
        EXPECT_NE(mod, nullptr);
        mod->kind = kind;
        mod->source = source;
        setTargets(mod->targetList, targets);
        return *mod;
    }
    static void setTargets(BParModTargetList& list, std::initializer_list<int> targets)
    {
        list.count = 0;
        for (int id : targets)
            list.targets[list.count++].targetId = id;
    }
    // An edit command's rebuild (mayDefer) or a plain one.
    void rebuild(bool mayDefer = false) { group->UpdateTemplates(true, false, false, mayDefer); }
    BContMod* templ(int m) const { return dynamic_cast<BContMod*>(group->modTemplates[m].object); }
    // The voice plays the group and holds copies of its templates.
    void playVoice()
    {
        voice.started = true;
        voice.active = true;
        group->firstVoice = &voice;
        group->playingVoices.store(1);
        ASSERT_TRUE(group->UpdateVoiceFromTemplates(&voice));
    }
};

// ---- classes ---------------------------------------------------------------------------------------

struct ClassCase {
    const char* name;
    bool internal;
    int kind, sub, count;
    std::function<bool(const BSoundObj*)> isExpected; // null: no template
};

TEST_F(GroupTemplatesTest, ModulatorClassFollowsKindSubtypeAndTargetCount)
{
    auto is = [](auto* typed) { return [](const BSoundObj* o) { return dynamic_cast<decltype(typed)>(o) != nullptr; }; };
    const ClassCase cases[] = {
        {"sine LFO, 3 targets", true, BParInternalMod::kindLFO, 0, 3, is((const BLfoSineWithTargets<3>*)nullptr)},
        {"sawtooth LFO", true, BParInternalMod::kindLFO, 3, 1, is((const BLfoSawToothWithTargets<1>*)nullptr)},
        {"LFO waveform 7", true, BParInternalMod::kindLFO, 7, 1, nullptr},
        {"dbd envelope", true, BParInternalMod::kindEnvelope, 2, 2, is((const BEnvelopeDBDWithTargets<2>*)nullptr)},
        {"step modulator", true, BParInternalMod::kindStep, 0, 1, is((const BArp32StepWithTargets<1>*)nullptr)},
        {"step modulator subtype 1", true, BParInternalMod::kindStep, 1, 1, nullptr},
        {"follower, 16 targets", true, BParInternalMod::kindFollower, 0, 16, is((const BEnvFollowAWithTargets<16>*)nullptr)},
        {"external source", false, BParExternalMod::kindExternal, BExternalModSource::velocity, 1,
         is((const BExtModWithTargets<1>*)nullptr)},
        {"zone envelope", false, BParExternalMod::kindZoneEnvelope, 0, 2, is((const BZEnvModWithTargets<2>*)nullptr)},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.name);
        group->intMods.ClearAll();
        group->extMods.ClearAll();
        BParModTargetList& list = c.internal ? intMod(0, c.kind, c.sub, {}).targetList
                                             : extMod(0, c.kind, c.sub, {}).targetList;
        for (int j = 0; j < c.count; ++j)
            list.targets[list.count++].targetId = kVolume;
        rebuild();
        const int m = c.internal ? 0 : BGroup::kNumIntMods;
        const BSoundObjContainer& slot = group->modTemplates[m];
        if (!c.isExpected) {
            EXPECT_EQ(slot.object, nullptr);
            continue;
        }
        ASSERT_NE(slot.object, nullptr);
        EXPECT_TRUE(c.isExpected(slot.object));
        EXPECT_TRUE(slot.active);
        EXPECT_EQ(slot.object->classId, group->GetModKindCode(m));
        EXPECT_EQ(templ(m)->modIndex, m);
        EXPECT_FLOAT_EQ(slot.object->GetSampleRate(), engine->sampleRate / 32.0f);
    }
}

// The kind codes the voices and controller events match copies by: internal type << 8 | subtype.
TEST_F(GroupTemplatesTest, LfoAndEnvelopeTemplatesCarryTheirKindCodes)
{
    struct KindCase {
        const char* name;
        int kind, sub;
        std::int32_t code;
    };
    const KindCase cases[] = {
        {"sawtooth LFO", BParInternalMod::kindLFO, 3, 0x10103},
        {"random LFO", BParInternalMod::kindLFO, 4, 0x10104},
        {"multi-wave LFO", BParInternalMod::kindLFO, 5, 0x10105},
        {"digital multi-wave LFO", BParInternalMod::kindLFO, 6, 0x10106},
        {"AHDSR", BParInternalMod::kindEnvelope, 0, 0x10200},
        {"multi-stage envelope", BParInternalMod::kindEnvelope, 1, 0x10201},
        {"DBD", BParInternalMod::kindEnvelope, 2, 0x10202},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        group->intMods.ClearAll();
        intMod(0, c.kind, c.sub, {kVolume, kVolume});
        rebuild();
        const BContMod* made = templ(0);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->classId, c.code);
        EXPECT_EQ(made->GetNumTargets(), 2);
        EXPECT_TRUE(group->modTemplates[0].active);
    }
}

// A value edit keeps the template and its serial; a fourth assignment replaces it; losing the
// last target releases it.
TEST_F(GroupTemplatesTest, TemplateLivesWhileKindAndTargetCountFit)
{
    BParInternalMod& lfo = intMod(2, BParInternalMod::kindLFO, 0, {kVolume, kPan, kPitch});
    rebuild();
    auto* three = dynamic_cast<BLfoSineWithTargets<3>*>(group->modTemplates[2].object);
    ASSERT_NE(three, nullptr);
    const std::int32_t serial = three->serial;
    EXPECT_GE(serial, 0);

    lfo.lfoFrequency = 7.0f;
    const double before = three->phaseIncrement;
    rebuild(true);
    EXPECT_EQ(group->modTemplates[2].object, three);
    EXPECT_EQ(three->serial, serial);
    EXPECT_NE(three->phaseIncrement, before) << "the new frequency is written into the live template";

    lfo.targetList.targets[lfo.targetList.count++].targetId = BModTargetBase::targetFilterCutoff;
    rebuild(true);
    auto* four = dynamic_cast<BLfoSineWithTargets<4>*>(group->modTemplates[2].object);
    ASSERT_NE(four, nullptr);
    EXPECT_GT(four->serial, serial);
    EXPECT_TRUE(group->modTemplates[2].active);

    for (int j = 0; j < lfo.targetList.count; ++j)
        lfo.targetList.targets[j].targetId = 0;
    rebuild(true);
    EXPECT_EQ(group->modTemplates[2].object, nullptr);
    EXPECT_EQ(group->modTemplates[2].objectSize, 0u);
}

TEST_F(GroupTemplatesTest, NewAssignmentsGetTheirFirstIntensityStoredOnesKeepTheirs)
{
    BParInternalMod& lfo = intMod(0, BParInternalMod::kindLFO, 0, {kFrequency, kIntensity, kPitch, kVolume, kPitch});
    for (BModTarget& t : lfo.targetList.targets)
        t.intensity = 0.7f;
    lfo.targetList.targets[4].flags |= kFirstIntensityGiven; // read from a file
    rebuild();
    const float expected[] = {0.1f, 0.05f, 1.0f / 6.0f, 0.7f, 0.7f};
    BContMod* mod = templ(0);
    ASSERT_NE(mod, nullptr);
    for (int j = 0; j < 5; ++j) {
        SCOPED_TRACE(j);
        EXPECT_FLOAT_EQ(lfo.targetList.targets[j].intensity, expected[j]);
        EXPECT_NE(lfo.targetList.targets[j].flags & kFirstIntensityGiven, 0);
        EXPECT_FLOAT_EQ(mod->GetTarget(j)->intensity, expected[j]);
    }
    // Given once: a later edit stands.
    lfo.targetList.targets[0].intensity = 0.4f;
    rebuild();
    EXPECT_FLOAT_EQ(mod->GetTarget(0)->intensity, 0.4f);
}

// ---- publish path ----------------------------------------------------------------------------------

// Under the lock a rebuild that changes no modulator value is left to the audio thread
// (voice-refresh flag, no job). A new value of a published modulator (an intensity) is written
// by the publish job, between blocks, so that a voice starting meanwhile copies the template
// whole; a new target id needs the list bound anew, which only a job does.
TEST_F(GroupTemplatesTest, IntensityChangesInPlaceTargetChangeGoesThroughAJob)
{
    BParInternalMod& lfo = intMod(0, BParInternalMod::kindLFO, 0, {kVolume});
    rebuild(true);
    BContMod* mod = templ(0);
    ASSERT_NE(mod, nullptr);
    EXPECT_FALSE(engine->voiceRefresh.load()) << "a structural rebuild publishes through its job";

    rebuild(true);
    EXPECT_TRUE(engine->voiceRefresh.load()) << "nothing changed: no job, the audio thread refreshes";

    lfo.targetList.targets[0].intensity = 0.3f;
    rebuild(true);
    EXPECT_EQ(templ(0), mod);
    EXPECT_FLOAT_EQ(mod->GetTarget(0)->intensity, 0.3f);
    EXPECT_FALSE(engine->voiceRefresh.load()) << "the publish job wrote the intensity and cleared the flag";

    lfo.targetList.targets[0].targetId = kPan;
    rebuild(true);
    EXPECT_EQ(templ(0), mod) << "same kind and count: the template stays";
    EXPECT_EQ(mod->GetTarget(0)->targetId, kPan);
    EXPECT_FALSE(engine->voiceRefresh.load()) << "the publish job ran and cleared the flag";

    // Without mayDefer nothing is left to the audio thread.
    lfo.targetList.targets[0].intensity = 0.6f;
    rebuild(false);
    EXPECT_FALSE(engine->voiceRefresh.load());
    EXPECT_EQ(engine->templateLock.load(), 0) << "the lock is given back";
}

TEST_F(GroupTemplatesTest, RetriggerOffSharesABlockReleasedOnceRetriggerIsBackAndNoVoicePlays)
{
    BParInternalMod& lfo = intMod(0, BParInternalMod::kindLFO, 0, {kVolume});
    lfo.retrigger = false;
    rebuild(true);
    BContMod* mod = templ(0);
    ASSERT_NE(mod, nullptr);
    ASSERT_NE(group->GetModSharedBlock(0), nullptr);
    EXPECT_EQ(mod->sharedBuffer, group->GetModSharedBlock(0));
    EXPECT_TRUE(mod->shared);

    lfo.retrigger = true;
    rebuild(true);
    EXPECT_EQ(group->GetModSharedBlock(0), nullptr);
    EXPECT_EQ(mod->sharedBuffer, nullptr);
    EXPECT_FALSE(mod->shared);
}

// A reader's direct rebuild while audio runs: detaching and publishing (voice updates, and the
// release that follows a detach) happen on the audio side of synchronised jobs, never while the
// voices render.
TEST_F(GroupTemplatesTest, DirectRebuildWhileAudioRunsPublishesThroughJobs)
{
    BParInternalMod& lfo = intMod(0, BParInternalMod::kindLFO, 0, {kVolume});
    rebuild();
    playVoice();
    const std::int32_t oldSerial = templ(0)->serial;
    tessora::test::AudioThreadRunner audio(*engine);
    SyncedThreadingJobManager& jobs = *engine->GetJobManager();
    const std::uint32_t before = jobs.QueuedJobs();

    lfo.lfoWaveform = 1; // a preset read into the group: rectangle
    group->UpdateTemplates(true, true, false, true);
    EXPECT_GE(jobs.QueuedJobs(), before + 2) << "detach and publish each waited for the audio side";
    auto* copy = dynamic_cast<BLfoRectangleWithTargets<1>*>(voice.objects[0]);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->serial, oldSerial);
    EXPECT_FALSE(engine->voiceRefresh.load());
    audio.Stop();
}

// ---- effect order ----------------------------------------------------------------------------------

TEST_F(GroupTemplatesTest, OrderChangeFirstCallOnlyReordersTheSecondRebuilds)
{
    for (int s : {0, 1}) {
        BParFX* fx = group->effects.Create(s);
        ASSERT_NE(fx, nullptr);
        fx->effectType = s == 0 ? BParFX::typeCompressor : BParFX::typeFerrox;
    }
    intMod(0, BParInternalMod::kindLFO, 0, {BModTargetBase::targetFilterCutoff}).targetList.targets[0].objIdx = 1;
    rebuild();
    BSoundObj* first = group->fxTemplates[0].object;
    BSoundObj* second = group->fxTemplates[1].object;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    playVoice();
    BSoundObj* copyOfSecond = voice.objects[BVoice::kFirstFXSlot + 1];
    ASSERT_NE(copyOfSecond, nullptr);

    // What the change-of-order command does before it calls: slots swapped, targets moved.
    BParFX* a = group->effects.Release(0);
    group->effects.Set(0, group->effects.Release(1));
    group->effects.Set(1, a);
    group->intMods.Get(0)->targetList.targets[0].objIdx = 0;
    const std::int16_t order[BGroup::kNumFX] = {1, 0, 2, 3, 4, 5, 6, 7};
    group->SetPendingFXOrder(order);
    intMod(1, BParInternalMod::kindLFO, 0, {kPan}); // a structural change waits

    rebuild(true);
    EXPECT_EQ(group->fxTemplates[0].object, second);
    EXPECT_EQ(group->fxTemplates[1].object, first);
    EXPECT_EQ(voice.objects[BVoice::kFirstFXSlot], copyOfSecond) << "the voice's effect objects follow";
    EXPECT_EQ(templ(0)->GetTarget(0)->objIdx, 0) << "the target list is bound anew";
    EXPECT_EQ(group->modTemplates[1].object, nullptr) << "nothing else happens in the first call";

    rebuild(true);
    EXPECT_NE(group->modTemplates[1].object, nullptr);
    EXPECT_EQ(group->fxTemplates[0].object, second) << "the moved objects fit their slots";
    EXPECT_EQ(group->fxTemplates[1].object, first);
}

// ---- external sources and programs ------------------------------------------------------------------

TEST_F(GroupTemplatesTest, ControllerSourceStartsAtItsInitialValue)
{
    BParExternalMod& cc = extMod(3, BParExternalMod::kindExternal, BExternalModSource::midiController, {kVolume});
    cc.ccNumber = 11;
    cc.initialValue = 64;
    rebuild();
    auto* source = dynamic_cast<BExtMod*>(group->modTemplates[BGroup::kNumIntMods + 3].object);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->sourceType, BExternalModSource::midiController);
    EXPECT_FLOAT_EQ(source->value, 64.0f / 127.0f);
    EXPECT_FLOAT_EQ(source->pendingValue, 64.0f / 127.0f);
    EXPECT_EQ(source->delayTicks, -1);
    EXPECT_FALSE(source->skip);
    EXPECT_EQ(source->classId, 0x20000 | 1 << 8 | 4 | 11 << 24);
}

// A custom script index compiles the group's text; from the audio thread a changed assignment
// keeps its old program until a later rebuild.
TEST_F(GroupTemplatesTest, CustomScriptIsCompiledAndTheAudioThreadLeavesTheOldProgram)
{
    group->scriptTexts.resize(1);
    group->scriptTexts.emplace_back("on init\r\n    $a := 0.75\r\nend on\r\n");
    group->scriptTexts.emplace_back("on init\r\n    $a := 0.25\r\nend on\r\non modulate\r\n    $b := $intensity\r\nend on\r\n");
    BParInternalMod& lfo = intMod(0, BParInternalMod::kindLFO, 0, {kVolume});
    BModTarget& entry = lfo.targetList.targets[0];
    entry.customScriptIdx = 2;
    rebuild();
    BContMod* mod = templ(0);
    ASSERT_NE(mod, nullptr);
    const BModParser& program = mod->GetTarget(0)->program;
    EXPECT_FLOAT_EQ(program.registers[BModParser::kRegA].value.f, 0.25f) << "init ran";
    EXPECT_FLOAT_EQ(program.registers[BModParser::kRegB].value.f, 1.0f) << "the priming run of modulate";
    EXPECT_NE(program.flags & BModParser::kFlagHasRun, 0);
    EXPECT_FALSE(entry.changed);

    entry.customScriptIdx = 1;
    entry.changed = true;
    group->UpdateTemplates(true, false, true, false);
    EXPECT_FLOAT_EQ(program.registers[BModParser::kRegA].value.f, 0.25f);
    EXPECT_TRUE(entry.changed) << "kept for the next rebuild";

    rebuild();
    EXPECT_FLOAT_EQ(program.registers[BModParser::kRegA].value.f, 0.75f);
    EXPECT_FALSE(entry.changed);
}

// The tempo rebuild runs on the audio thread (direct, fromAudioThread): it writes values into the
// templates that fit and replaces nothing there, since releasing a template frees its programs on
// the heap and building one compiles (the test build aborts on heap calls); a later rebuild
// elsewhere replaces it.
TEST_F(GroupTemplatesTest, AudioThreadRebuildWritesValuesAndLeavesReplacementsForLater)
{
    BParInternalMod& lfo = intMod(0, BParInternalMod::kindLFO, 0, {kVolume});
    intMod(1, BParInternalMod::kindLFO, 0, {kPan});
    rebuild();
    auto* sine = dynamic_cast<BLfoSineWithTargets<1>*>(group->modTemplates[1].object);
    ASSERT_NE(sine, nullptr);
    const double before = sine->phaseIncrement;
    lfo.lfoWaveform = 1;
    group->intMods.Get(1)->lfoFrequency = 5.0f;
    std::thread audio([&] {
        platform::RealtimeScope realtime;
        group->UpdateTemplates(true, true, true, true);
    });
    audio.join();
    EXPECT_NE(dynamic_cast<BLfoSineWithTargets<1>*>(group->modTemplates[0].object), nullptr);
    EXPECT_TRUE(group->modTemplates[0].active) << "the old template keeps playing";
    EXPECT_NE(sine->phaseIncrement, before) << "a fitting template takes its values";

    rebuild();
    EXPECT_NE(dynamic_cast<BLfoRectangleWithTargets<1>*>(group->modTemplates[0].object), nullptr);
    EXPECT_NE(templ(0)->GetTarget(0)->program.modulateStatements, nullptr);
}

// ---- voice copies ------------------------------------------------------------------------------------

// A playing voice keeps its copy (and the copy's running state) while the template stays, taking
// the template's values; a replaced template reaches it as a new copy.
TEST_F(GroupTemplatesTest, PlayingVoiceKeepsItsCopyAndTakesTheTemplatesValues)
{
    BParInternalMod& lfo = intMod(0, BParInternalMod::kindLFO, 0, {kVolume});
    rebuild();
    BContMod* mod = templ(0);
    ASSERT_NE(mod, nullptr);
    playVoice();
    auto* copy = dynamic_cast<BLfoSineWithTargets<1>*>(voice.objects[0]);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(static_cast<BSoundObj*>(copy), mod);
    EXPECT_EQ(copy->serial, mod->serial);
    EXPECT_EQ(mod->runState, 1);
    copy->phase = 0.375; // the voice's running state

    lfo.targetList.targets[0].intensity = 0.2f;
    lfo.lfoFrequency = 9.0f;
    rebuild(true); // the publish job writes the values and updates the voice
    ASSERT_FALSE(engine->voiceRefresh.load());
    EXPECT_EQ(voice.objects[0], copy);
    EXPECT_DOUBLE_EQ(copy->phase, 0.375);
    EXPECT_FLOAT_EQ(copy->GetTarget(0)->intensity, 0.2f);
    EXPECT_DOUBLE_EQ(copy->phaseIncrement, static_cast<BLfoSineWithTargets<1>*>(mod)->phaseIncrement);

    lfo.lfoWaveform = 2; // triangle: a new template, published to the voice by the rebuild's jobs
    rebuild(true);
    auto* replaced = dynamic_cast<BLfoTriangleWithTargets<1>*>(group->modTemplates[0].object);
    ASSERT_NE(replaced, nullptr);
    auto* fresh = dynamic_cast<BLfoTriangleWithTargets<1>*>(voice.objects[0]);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->serial, replaced->serial);
    EXPECT_EQ(replaced->runState, 1);
    EXPECT_EQ(voice.templates[0], replaced);
}

} // namespace

TEST_F(GroupTemplatesTest, PlayingVoiceRenderMaskFollowsAddedAndRemovedModulators)
{
    BParInternalMod& lfo = intMod(0, BParInternalMod::kindLFO, 0, {kVolume});
    rebuild();
    playVoice();
    std::uint32_t stamp = 1;
    const std::uint64_t first = voice.ModObjectMask();
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(voice.TakeRenderModMask(stamp++), first);

    intMod(5, BParInternalMod::kindLFO, 0, {kPan});
    rebuild(true);
    const std::uint64_t added = voice.ModObjectMask();
    EXPECT_EQ(added, first | (1u << 5));
    EXPECT_EQ(voice.TakeRenderModMask(stamp++), added);

    lfo.targetList.targets[0].targetId = 0; // slot 0 loses its template
    rebuild(true);
    const std::uint64_t removed = voice.ModObjectMask();
    EXPECT_EQ(removed, std::uint64_t{1} << 5);
    EXPECT_EQ(voice.TakeRenderModMask(stamp++), removed);
}
