// Life of the follower, glide, step, external and zone envelope modulators with targets: made in
// pool memory on cleared blocks, released by their containers and their group, replaced by the
// template rebuild only after the voices let go of them.

#include "Core/BPoolMem.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModParser.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Modulation/BModWithTargets.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "../MultiTestPool.h"
#include "../SuiteEngineGroupFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

namespace {

// Held as int to match the id lists passed to setTargets and the comparisons with slot ids.
constexpr int kVolume = BModTargetBase::targetVolume;
constexpr int kPan = BModTargetBase::targetPan;

// A local pool, so that byte counts and exhaustion are this test's own.
struct LocalPool {
    // Builds one arena, 4 MiB unless the test asks for another size, and then fixes the pool. A
    // request that does not fit then yields null, which the exhaustion checks rely on.
    explicit LocalPool(std::size_t arena = 4u << 20)
    {
        tessora::test::EnsureGlobalPool();
        pool.AddNewArena(arena);
        pool.SetFixed(true);
    }
    BPoolMemInstance<PMThreadSync::None> pool;
};

// Fields every new modulator with targets shares.
template <class T>
void expectNewModulator(const T& m, int n)
{
    // n is the template argument of the class, so the slots exist from the start even though none
    // has a target yet.
    EXPECT_EQ(m.GetNumTargets(), n);
    EXPECT_EQ(m.classId, -1);
    EXPECT_EQ(m.serial, -1);
    EXPECT_EQ(m.modIndex, -1);
    EXPECT_FALSE(m.bypass);
    // A fresh object is its own template. Only a voice's copy points elsewhere, namely at the
    // template it was copied from.
    EXPECT_EQ(m.modTemplate, &m);
    EXPECT_EQ(m.sharedBuffer, nullptr);
    EXPECT_EQ(m.blockShortfall, 0);
    EXPECT_FALSE(m.shared);
    for (int j = 0; j < n; ++j) {
        // GetTarget is called on a non-const object, hence the cast; the slots are only read here.
        BModTargetWithParser* slot = const_cast<T&>(m).GetTarget(j);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->targetId, BModTargetBase::targetNone) << j;
        EXPECT_EQ(slot->flags, 0) << j;
        EXPECT_EQ(slot->delay, 0) << j;
        EXPECT_EQ(slot->intensity, 0.0f) << j;
        // No engine and no compiled statements yet: a program gets its engine through
        // InitializeModParser and its statements through ReadScript.
        EXPECT_EQ(slot->program.engine, nullptr) << j;
        EXPECT_EQ(slot->program.modulateStatements, nullptr) << j;
    }
}

// Creates, checks and releases one object of T in the pool; the pool ends where it started.
template <class T>
void checkCreation(BPoolMem& pool, int n, const std::function<void(const T&)>& family)
{
    // T must be named at the call, since it cannot be deduced from a lambda passed as
    // std::function. The family callback adds the checks that fit only one kind of modulator.
    const std::uint64_t before = pool.GetBytesInUse();
    T* m = pool.New<T>(1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m) % BPoolMem::kAllocAlignment, 0u);
    // A lower bound only, as the pool may count more than the bare object size for a block.
    EXPECT_GE(pool.GetBytesInUse(), before + sizeof(T));
    expectNewModulator(*m, n);
    family(*m);
    // The count must match the one given to New. Equal byte counts afterwards show that
    // construction left nothing else behind in the pool.
    pool.Delete(m, 1);
    EXPECT_EQ(pool.GetBytesInUse(), before);
}

TEST(ModWithTargetsCreation, EveryFamilyStartsInItsDocumentedState)
{
    LocalPool local;
    BPoolMem& pool = local.pool;
    // For families without extra fields to check. The lambdas are generic because each target
    // count makes a different class.
    auto none = [](const auto&) {};
    auto step = [](const auto& m) {
        // The rate a step modulator assumes before it is given another one. The reciprocal is
        // stored, so the comparison allows for rounding.
        EXPECT_FLOAT_EQ(m.invSampleRate, 1.0f / 44100.0f);
        EXPECT_EQ(m.numSteps, 0);
        EXPECT_EQ(m.phase, 0.0);
        EXPECT_EQ(m.phaseIncrement, 0.0);
        EXPECT_EQ(m.freqModInput, nullptr);
        EXPECT_FALSE(m.hasStepInputs);
        for (int i = 0; i < BArp32Step::kNumSteps; ++i) {
            EXPECT_EQ(m.steps[i], 0.0f);
            EXPECT_EQ(m.stepInputs[i], nullptr);
        }
    };
    auto zone = [](const auto& m) {
        EXPECT_EQ(m.speed, 0.0f);
        EXPECT_EQ(m.reverseOffset, 0);
        EXPECT_EQ(m.env, nullptr);
        EXPECT_EQ(m.speedInput, nullptr);
    };
    auto external = [](const auto& m) {
        // No source is chosen yet, and skip is false. The template rebuild sets both from the
        // parameters, as the external source test below shows.
        EXPECT_EQ(m.sourceType, BExternalModSource::none);
        EXPECT_EQ(m.ccNumber, 0);
        EXPECT_EQ(m.delayTicks, 0);
        EXPECT_EQ(m.value, 0.0f);
        EXPECT_EQ(m.pendingValue, 0.0f);
        EXPECT_FALSE(m.skip);
        EXPECT_FALSE(m.released);
    };
    {
        SCOPED_TRACE("follower");
        // Each family is made at two target counts, since every count is a separate class with its
        // own size and its own constructor.
        checkCreation<BEnvFollowAWithTargets<1>>(pool, 1, none);
        checkCreation<BEnvFollowAWithTargets<16>>(pool, 16, none);
    }
    {
        SCOPED_TRACE("glide");
        checkCreation<BGlideWithTargets<1>>(pool, 1, none);
        checkCreation<BGlideWithTargets<7>>(pool, 7, [](const auto& m) { EXPECT_EQ(m.position, 0.0f); });
    }
    {
        SCOPED_TRACE("step");
        checkCreation<BArp32StepWithTargets<1>>(pool, 1, step);
        checkCreation<BArp32StepWithTargets<8>>(pool, 8, step);
    }
    {
        SCOPED_TRACE("external");
        checkCreation<BExtModWithTargets<2>>(pool, 2, external);
        checkCreation<BExtModWithTargets<16>>(pool, 16, external);
    }
    {
        SCOPED_TRACE("zone envelope");
        checkCreation<BZEnvModWithTargets<1>>(pool, 1, zone);
        checkCreation<BZEnvModWithTargets<12>>(pool, 12, zone);
    }
}

TEST(ModWithTargetsCreation, TwoObjectsLieBackToBackEachItsOwnTemplate)
{
    LocalPool local;
    using T = BGlideWithTargets<3>;
    T* objects = local.pool.New<T>(2);
    ASSERT_NE(objects, nullptr);
    // The distance is taken in bytes and must equal sizeof(T): New leaves no gap or header between
    // the elements of one block.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&objects[1]) - reinterpret_cast<unsigned char*>(&objects[0]),
              static_cast<std::ptrdiff_t>(sizeof(T)));
    EXPECT_EQ(objects[0].modTemplate, &objects[0]);
    // The second object must point at itself and not at the first, or it would follow a
    // neighbour's settings.
    EXPECT_EQ(objects[1].modTemplate, &objects[1]);
    expectNewModulator(objects[1], 3);
    local.pool.Delete(objects, 2);
    EXPECT_EQ(local.pool.GetBytesInUse(), 0u);
}

TEST(ModWithTargetsCreation, NoCountNoRoomAndOverflowingCountsGiveNull)
{
    // The arena is 1 MiB, so the request for about 2 MiB of objects below is a valid count that
    // cannot fit.
    LocalPool local(1u << 20);
    using T = BExtModWithTargets<16>;
    // A count of zero is no request at all: null comes back, and the byte count at the end shows
    // no empty block was taken.
    EXPECT_EQ(local.pool.New<T>(0), nullptr);
    // sizeof(T) x count would wrap to a small request without the overflow test.
    const unsigned long wrapping = SIZE_MAX / sizeof(T) + 1;
    // With 16-bit sizes and a 100-byte object the count would be 65535 / 100 + 1 = 656, and 656 x
    // 100 = 65600 wraps to 64. A block of that size could be handed out for 656 objects.
    EXPECT_EQ(local.pool.New<T>(wrapping), nullptr);
    EXPECT_EQ(local.pool.New<T>(SIZE_MAX), nullptr);
    // A fixed pool without room: null, nothing taken.
    EXPECT_EQ(local.pool.New<T>((2u << 20) / sizeof(T)), nullptr);
    EXPECT_EQ(local.pool.GetBytesInUse(), 0u);
}

TEST(ModWithTargetsRelease, ContainerReleaseRunsTheDestructorAndFreesTheBlock)
{
    tessora::test::EnsureGlobalPool();
    BPoolMem& pool = *BPoolMem::globalPoolMem;
    {
        // An empty container: nothing to run, nothing to free.
        BSoundObjContainer empty;
        // Size and flag are set although no object is held, so the checks show that Clear resets
        // them even when there is nothing to release.
        empty.objectSize = 12;
        empty.active = true;
        const std::uint64_t before = pool.GetBytesInUse();
        empty.Clear();
        EXPECT_EQ(empty.object, nullptr);
        EXPECT_EQ(empty.objectSize, 0u);
        EXPECT_FALSE(empty.active);
        EXPECT_EQ(pool.GetBytesInUse(), before);
    }
    // Compiled target programs and the object block go back to the pool with the release.
    tessora::test::SuiteEngineGroupTest::SetUpTestSuite();
    // Taken after the engine is set up, so its own memory is part of the baseline and only the
    // container's content is measured.
    const std::uint64_t before = pool.GetBytesInUse();
    {
        BSoundObjContainer c;
        auto* m = pool.New<BArp32StepWithTargets<4>>(1);
        ASSERT_NE(m, nullptr);
        // From here the container owns the block. The test makes no Delete call of its own, and m
        // must not be used after Clear.
        c.object = m;
        c.objectSize = sizeof(*m);
        c.active = true;
        // Has to come before the scripts: it ties the slot programs to the engine, and a new
        // slot's program has none.
        m->InitializeModParser(tessora::test::SuiteEngineGroupTest::engine.get());
        // Each slot's program owns a table in the pool: every one of the N parsers must go.
        const char* script = "on init\n  make_table($c)\nend on\n"
                             "on modulate\n  $out := $in + ftable($c, $signal) * $intensity\nend on\n";
        for (int j = 0; j < m->GetNumTargets(); ++j) {
            BModParser& program = m->GetTarget(j)->program;
            // Measured per slot and before ReadScript, so the growth checked below belongs to this
            // slot's program alone.
            const std::uint64_t untabled = pool.GetBytesInUse();
            EXPECT_EQ(program.ReadScript(script), 0);
            ASSERT_NE(program.modulateStatements, nullptr) << j;
            program.Reset();
            // ReadScript only compiles. The table is made when the init statements run, after
            // Reset has prepared the program.
            program.Run(program.initStatements);
            EXPECT_GT(pool.GetBytesInUse(), untabled) << j;
        }
        c.Clear();
        EXPECT_EQ(c.object, nullptr);
        EXPECT_FALSE(c.active);
    }
    // Freeing the object block alone would leave the four programs' allocations in use. Equality
    // therefore shows that the destructor ran through every slot.
    EXPECT_EQ(pool.GetBytesInUse(), before);
    tessora::test::SuiteEngineGroupTest::TearDownTestSuite();
}

// ---- the group's templates ---------------------------------------------------------------------

class ModWithTargetsLifeTest : public tessora::test::EngineBoundGroupTest {
protected:
    // Starts the count over and writes the ids from slot 0, so a shorter list simply leaves later
    // entries beyond count. The size is not checked; callers must stay within the array.
    static void setTargets(BParModTargetList& list, std::initializer_list<int> targets)
    {
        list.count = 0;
        for (int id : targets)
            list.targets[list.count++].targetId = static_cast<BModTargetBase::eTarget>(id);
    }
    // Reuses the parameters of a slot that already has some, so a second call models an edit and
    // not a new modulator. Nothing reaches the templates until rebuild runs; the returned
    // reference lets a test set further fields before that.
    BParInternalMod& intMod(int slot, int kind, std::initializer_list<int> targets)
    {
        BParInternalMod* mod = group->intMods.Get(slot) != nullptr ? group->intMods.Get(slot) : group->intMods.Create(slot);
        EXPECT_NE(mod, nullptr);
        mod->kind = kind;
        setTargets(mod->targetList, targets);
        return *mod;
    }
    // External slots count from zero on their own: slot e here becomes
    // modTemplates[BGroup::kNumIntMods + e] after the rebuild.
    BParExternalMod& extMod(int slot, int kind, int source, std::initializer_list<int> targets)
    {
        BParExternalMod* mod = group->extMods.Get(slot) != nullptr ? group->extMods.Get(slot) : group->extMods.Create(slot);
        EXPECT_NE(mod, nullptr);
        mod->kind = kind;
        mod->source = source;
        setTargets(mod->targetList, targets);
        return *mod;
    }
    // The first of the four flags is enough to bring modTemplates up to date with the parameters.
    void rebuild() { group->UpdateTemplates(true, false, false, false); }
    // Makes the fixture's voice the group's one playing voice and gives it copies of the current
    // templates. The voice must be linked and counted before a later rebuild, so that the rebuild
    // finds a user of the old template to deal with.
    void playVoice()
    {
        voice.started = true;
        voice.active = true;
        group->firstVoice = &voice;
        group->playingVoices.store(1);
        ASSERT_TRUE(group->UpdateVoiceFromTemplates(&voice));
    }
};

TEST_F(ModWithTargetsLifeTest, FourthTargetReplacesTheTemplateAfterTheVoicesLetGo)
{
    // Slots are counted, not distinct targets: volume appears twice and the list still selects the
    // 3-target class.
    intMod(0, BParInternalMod::kindGlide, {kVolume, kPan, kVolume});
    rebuild();
    auto* three = dynamic_cast<BGlideWithTargets<3>*>(group->modTemplates[0].object);
    ASSERT_NE(three, nullptr);
    playVoice();
    // The voice remembers the address of the template it copied. After the replacement this
    // address must not survive, as the block behind it is gone.
    ASSERT_EQ(voice.templates[0], three);
    // Taken with the 3-target template and the voice's copy both in place.
    const std::uint64_t withThree = BPoolMem::globalPoolMem->GetBytesInUse();

    // One more target changes the class and the object size, so the template cannot be updated in
    // place and needs a new block.
    intMod(0, BParInternalMod::kindGlide, {kVolume, kPan, kVolume, kPan});
    rebuild();
    const BSoundObjContainer& slot = group->modTemplates[0];
    auto* four = dynamic_cast<BGlideWithTargets<4>*>(slot.object);
    ASSERT_NE(four, nullptr);
    EXPECT_TRUE(slot.active);
    EXPECT_EQ(slot.objectSize, sizeof(BGlideWithTargets<4>));
    EXPECT_EQ(four->modTemplate, four);
    // The index is -1 in a new object; the rebuild has filled in the slot's position.
    EXPECT_EQ(four->modIndex, 0);
    // The voice was rebuilt: it copies the new template and no longer the old one.
    EXPECT_EQ(voice.templates[0], four);
    ASSERT_NE(voice.objects[0], nullptr);
    // The copy carries its template's serial and points its modTemplate there, which ties it to
    // this build of the template.
    EXPECT_EQ(voice.objects[0]->serial, four->serial);
    EXPECT_EQ(static_cast<BContMod*>(voice.objects[0])->modTemplate, four);
    // The 3-target block went back: only the size difference remains.
    EXPECT_LE(BPoolMem::globalPoolMem->GetBytesInUse(),
              withThree - sizeof(BGlideWithTargets<3>) + 2 * sizeof(BGlideWithTargets<4>));
}

// With kind and target count unchanged the class stays the same, so the rebuild rewrites the slots
// in the existing object and the playing voice keeps a valid template.
TEST_F(ModWithTargetsLifeTest, NewTargetScriptsKeepTheObjectActive)
{
    intMod(1, BParInternalMod::kindFollower, {kVolume, kPan});
    rebuild();
    BSoundObj* before = group->modTemplates[1].object;
    ASSERT_NE(before, nullptr);
    playVoice();
    intMod(1, BParInternalMod::kindFollower, {kPan, kVolume});
    rebuild();
    // The address is compared, so releasing the object and building an equal one elsewhere would
    // fail.
    EXPECT_EQ(group->modTemplates[1].object, before);
    EXPECT_TRUE(group->modTemplates[1].active);
    auto* m = dynamic_cast<BContMod*>(before);
    // The new order shows that the object was really updated and not merely left alone.
    EXPECT_EQ(m->GetTarget(0)->targetId, kPan);
    EXPECT_EQ(m->GetTarget(1)->targetId, kVolume);
}

// A voice's copy must not own the template's programs and tables. If releasing the copy freed
// them, the template would be left with dangling pointers for the next voice.
TEST_F(ModWithTargetsLifeTest, DroppingAVoiceLeavesTheTemplatesProgramsAndTables)
{
    intMod(0, BParInternalMod::kindStep, {kVolume, kPan});
    rebuild();
    auto* templ = dynamic_cast<BContMod*>(group->modTemplates[0].object);
    ASSERT_NE(templ, nullptr);
    BModParser& program = templ->GetTarget(1)->program;
    ASSERT_EQ(program.ReadScript("on init\n  make_table($c)\nend on\n"
                                 "on modulate\n  $out := ftable($c, $signal)\nend on\n"),
              0);
    program.Reset();
    program.Run(program.initStatements);
    // Non-zero once make_table has run; compared again after the voice is dropped.
    const std::uint32_t tables = program.tableModeBits;
    ASSERT_NE(tables, 0u);
    // Taken after the table exists and before the voice copies anything, so the difference is the
    // copy's memory alone.
    const std::uint64_t before = BPoolMem::globalPoolMem->GetBytesInUse();
    playVoice();
    ASSERT_NE(voice.objects[0], nullptr);
    engine->ReleaseVoiceObjects(&voice);
    // The copy's block went back whole; nothing of the template's went with it.
    EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), before);
    EXPECT_EQ(program.tableModeBits, tables);
    EXPECT_NE(program.modulateStatements, nullptr);
    // A later voice copies and uses the same template.
    playVoice();
    EXPECT_EQ(voice.templates[0], templ);
}

TEST_F(ModWithTargetsLifeTest, AnExhaustedPoolLeavesTheModulatorOut)
{
    intMod(0, BParInternalMod::kindFollower, {kVolume});
    // Both parameter sets are created while the pool still has room, so that only the rebuild
    // meets the shortage.
    extMod(0, BParExternalMod::kindExternal, BExternalModSource::velocity, {kPan, kVolume});
    BPoolMem& pool = *BPoolMem::globalPoolMem;
    const bool wasFixed = pool.IsFixed();
    // The pool must be fixed before it is drained, since the inner loop below ends only when Alloc
    // returns null.
    pool.SetFixed(true);
    // Take everything the pool has, largest pieces first.
    std::vector<void*> taken;
    // Halves from 16 MiB down to 64 bytes and repeats each size until it fails. What remains is
    // too small or too scattered for a modulator.
    for (std::size_t size = 1u << 24; size >= 64; size /= 2)
        while (void* p = pool.Alloc(size))
            taken.push_back(p);
    rebuild();
    for (void* p : taken)
        pool.Free(p);
    // The global pool outlives this test, so its earlier setting is put back.
    pool.SetFixed(wasFixed);
    // The first internal and the first external slot. A failed build must leave no half state:
    // null object, size zero, and the modulator counted as inactive.
    for (int m : {0, BGroup::kNumIntMods}) {
        EXPECT_EQ(group->modTemplates[m].object, nullptr) << m;
        EXPECT_EQ(group->modTemplates[m].objectSize, 0u) << m;
        EXPECT_FALSE(group->IsModActive(m)) << m;
    }
    // The next rebuild with room builds them.
    rebuild();
    // The parameters survived the shortage, so kind and target count select the same classes as
    // they would have before.
    EXPECT_NE(dynamic_cast<BEnvFollowAWithTargets<1>*>(group->modTemplates[0].object), nullptr);
    EXPECT_NE(dynamic_cast<BExtModWithTargets<2>*>(group->modTemplates[BGroup::kNumIntMods].object), nullptr);
}

TEST_F(ModWithTargetsLifeTest, ExternalSourceTakesKindControllerAndInitialValue)
{
    BParExternalMod& cc = extMod(0, BParExternalMod::kindExternal, BExternalModSource::midiController, {kVolume});
    cc.ccNumber = 74;
    cc.initialValue = 64;
    BParExternalMod& silent = extMod(1, BParExternalMod::kindExternal, BExternalModSource::midiController, {kPan});
    silent.ccNumber = 1;
    // A negative initial value means that there is none, as opposed to 0, which is a valid
    // controller value.
    silent.initialValue = -1;
    rebuild();
    auto* a = dynamic_cast<BExtMod*>(group->modTemplates[BGroup::kNumIntMods].object);
    auto* b = dynamic_cast<BExtMod*>(group->modTemplates[BGroup::kNumIntMods + 1].object);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->sourceType, BExternalModSource::midiController);
    EXPECT_EQ(a->ccNumber, 74);
    EXPECT_EQ(a->classId, 0x4A020104);
    // Controller values 0 to 127 map to 0 to 1, so 64 becomes about 0.504. value and pendingValue
    // start equal, so there is no change waiting to be applied.
    EXPECT_FLOAT_EQ(a->value, 64.0f / 127.0f);
    EXPECT_FLOAT_EQ(a->pendingValue, 64.0f / 127.0f);
    // A new object holds 0 here; the rebuild sets -1.
    EXPECT_EQ(a->delayTicks, -1);
    EXPECT_FALSE(a->GetSkipExecution());
    EXPECT_EQ(b->ccNumber, 1);
    EXPECT_TRUE(b->GetSkipExecution()) << "a controller without initial value waits for its first event";
}

TEST_F(ModWithTargetsLifeTest, FollowerSettingsComeFromItsParameters)
{
    BParInternalMod& par = intMod(2, BParInternalMod::kindFollower, {kVolume});
    par.envF.attack = 10.0f;
    par.envF.release = 100.0f;
    par.envF.adaption = -6.0f;
    par.envF.gainBoost = 12.0f;
    rebuild();
    auto* built = dynamic_cast<BEnvFollowA*>(group->modTemplates[2].object);
    ASSERT_NE(built, nullptr);
    BEnvFollowA reference;
    // The reference takes the built object's sample rate before its parameters, so both derive
    // their coefficients from the same rate.
    reference.Initialize(built->GetSampleRate());
    // The order is gain boost, adaption, attack, release, which differs from the order of the
    // assignments above.
    reference.SetParameters(12.0f, -6.0f, 10.0f, 100.0f);
    EXPECT_EQ(built->attackCoef, reference.attackCoef);
    EXPECT_EQ(built->decayCoef, reference.decayCoef);
    EXPECT_EQ(built->gain, reference.gain);
    // A boost of 12 gives 4, two doublings of 6 each. The decibel formula 10^(12/20) gives about
    // 3.98 and would fail this check.
    EXPECT_FLOAT_EQ(built->gain, 4.0f);
}

TEST_F(ModWithTargetsLifeTest, GlideCopyTakesTheSlotsKeyDistanceAtVoiceStart)
{
    BProgramContainer* keys = engine->GetContainer(0);
    if (keys == nullptr)
        GTEST_SKIP() << "the suite's engine has no instrument slot";
    intMod(0, BParInternalMod::kindGlide, {kVolume});
    rebuild();
    keys->previousKey = 60;
    keys->lastKey = 66;
    // Selects the instrument slot whose keys were just set. It must be set before the copy is
    // made, because the glide distance is read at that moment.
    voice.programIdx = 0;
    ASSERT_TRUE(group->UpdateVoiceFromTemplates(&voice));
    auto* copy = dynamic_cast<BGlide*>(voice.objects[0]);
    ASSERT_NE(copy, nullptr);
    // The distance is counted in octaves: (66 - 60) / 12 = 0.5.
    EXPECT_FLOAT_EQ(copy->scale, 0.5f);
    EXPECT_EQ(copy->position, -1.0f);
    auto* templ = dynamic_cast<BGlide*>(group->modTemplates[0].object);
    // The distance belongs to one voice start. Kept in the template, it would leak into voices
    // that start from other keys.
    EXPECT_EQ(templ->scale, 0.0f) << "the template keeps no distance";
    // The engine is shared by the suite, so the keys go back to -1 for the tests that follow.
    keys->previousKey = keys->lastKey = -1;
}

TEST(ModWithTargetsGroup, DestroyingAGroupReleasesAll48Modulators)
{
    tessora::test::SuiteEngineGroupTest::SetUpTestSuite();
    BEngine* engine = tessora::test::SuiteEngineGroupTest::engine.get();
    BPoolMem& pool = *BPoolMem::globalPoolMem;
    // Taken before the group exists, so the group, its parameters, its templates and their slots
    // must all be gone at the end.
    const std::uint64_t before = pool.GetBytesInUse();
    BGroup* group = BPoolNew<BGroup>();
    ASSERT_NE(group, nullptr);
    group->SetEngineRef(engine);
    const int internalKinds[] = {BParInternalMod::kindFollower, BParInternalMod::kindGlide, BParInternalMod::kindStep};
    for (int m = 0; m < BGroup::kNumIntMods; ++m) {
        BParInternalMod* par = group->intMods.Create(m);
        ASSERT_NE(par, nullptr);
        par->kind = internalKinds[m % 3];
        // Target counts run from 1 to 16 and start over: m = 15 gives 16 and m = 16 gives 1. Kinds
        // change every step, so neighbouring slots get different classes.
        par->targetList.count = 1 + m % 16;
        for (int j = 0; j < par->targetList.count; ++j)
            par->targetList.targets[j].targetId = static_cast<BModTargetBase::eTarget>(kVolume);
    }
    for (int e = 0; e < BGroup::kNumMods - BGroup::kNumIntMods; ++e) {
        BParExternalMod* par = group->extMods.Create(e);
        ASSERT_NE(par, nullptr);
        // Even slots become external modulators and odd ones zone envelopes, which brings in the
        // two remaining families.
        par->kind = e % 2 == 0 ? BParExternalMod::kindExternal : BParExternalMod::kindZoneEnvelope;
        par->source = BExternalModSource::velocity;
        par->targetList.count = 1 + e % 16;
        for (int j = 0; j < par->targetList.count; ++j)
            par->targetList.targets[j].targetId = static_cast<BModTargetBase::eTarget>(kPan);
    }
    group->UpdateTemplates(true, false, false, false);
    for (int m = 0; m < BGroup::kNumMods; ++m)
        ASSERT_NE(group->modTemplates[m].object, nullptr) << m;
    // Some inactive, as after a rebuild that took them out of service: released all the same.
    group->modTemplates[3].active = false;
    // Release must go by the object pointer and not by the active flag, or these two blocks would
    // stay in the pool.
    group->modTemplates[40].active = false;
    BPoolDelete(group);
    EXPECT_EQ(pool.GetBytesInUse(), before);
    tessora::test::SuiteEngineGroupTest::TearDownTestSuite();
}

// A job withdrawn after the time-out must not free what a block stuck in progress still reads:
// its caller waits for that block to end. A block begun while the job then runs stays silent.
TEST(ModWithTargetsJobs, AJobTimedOutDuringAStuckBlockRunsOnceThatBlockHasEnded)
{
    SyncedThreadingJobManager manager;
    manager.SetBlockSize(64, 48000.0f); // 300 ms
    // Stands for memory a running block still reads. The job deletes it, so running the job too
    // early would turn the read below into a use after free.
    auto* heldByTheBlock = new int(7);
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> jobRunning{false};
    std::atomic<bool> nextBlockChecked{false};
    int readAfterRelease = 0;
    bool nextBlockSawPending = false;
    // Plays the audio thread: one block that hangs until released, then a second one that begins
    // while the job is running.
    std::thread audio([&] {
        manager.EnterProcess();
        entered.store(true);
        while (!release.load()) // stuck inside its block
            std::this_thread::yield();
        // Read at the very end of the stuck block, the latest moment at which the job could have
        // done harm.
        readAfterRelease = *heldByTheBlock;
        manager.LeaveProcess();
        // Without this wait the second block could begin before the job does, and the check for a
        // pending action would prove nothing.
        while (!jobRunning.load())
            std::this_thread::yield();
        manager.EnterProcess();
        nextBlockSawPending = manager.SyncActionPending();
        nextBlockChecked.store(true);
        manager.LeaveProcess();
    });
    // The job may be scheduled only once the block is in progress; otherwise it could run at once
    // and never time out.
    while (!entered.load())
        std::this_thread::yield();
    bool blockHadEnded = false;
    std::thread caller([&] {
        manager.scheduleAndWait([&] {
            // Recorded inside the job, so it tells whether the block had been released when the
            // job began. The plain variables are read by the main thread only after the joins.
            blockHadEnded = release.load();
            jobRunning.store(true);
            // Holds the job open until the second block has looked. EnterProcess must not block
            // while a job runs, or the two threads would wait for each other forever.
            while (!nextBlockChecked.load())
                std::this_thread::yield();
            delete heldByTheBlock;
            heldByTheBlock = nullptr;
        });
    });
    // The time-out has to pass while the block is still stuck; only then is the job in the state
    // this test is about.
    while (manager.TimedOutJobs() == 0)
        std::this_thread::yield();
    // Gives a job that wrongly runs after its time-out the chance to show itself before the block
    // is released.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(jobRunning.load()) << "the job ran beside the stuck block";
    release.store(true);
    caller.join();
    audio.join();
    EXPECT_TRUE(blockHadEnded);
    EXPECT_EQ(readAfterRelease, 7);
    // The second block saw the pending action, which is how a block learns that it has to stay
    // silent.
    EXPECT_TRUE(nextBlockSawPending);
    EXPECT_EQ(heldByTheBlock, nullptr);
    // Both states are cleared once the job and the blocks are over, so the next block can play
    // normally.
    EXPECT_FALSE(manager.SyncActionPending());
    EXPECT_FALSE(manager.IsInsideBlock());
}

} // namespace
