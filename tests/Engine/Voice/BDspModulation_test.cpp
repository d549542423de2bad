/*
 * Checks how BDsp runs a voice's modulators and turns their values into modulation inputs, a
 * sample start offset, a pitch ratio and interpolated frames. Fake sources write recognisable
 * values into a render thread's buffer manager and log the calls, while the fixture places them in
 * a voice, sets the group's order and reads the manager back. The stamp has two parts that tests
 * move separately: a new sampleClock is a new block, which makes sources generate again, and a new
 * renderSerial leaves earlier manager entries no longer current. One control value covers 32
 * frames throughout.
 */
#include "Engine/Voice/BDsp.h"

#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Engine/Arpeggiator/BArp32Step.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetWithParser.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "Engine/Envelope/BEnvelopeAHDSR.h"
#include "Engine/Envelope/BEnvelopeDBD.h"
#include "Engine/Envelope/BEnvelopeQZ7.h"
#include "Engine/LFO/BLfoBasePW.h"
#include "Engine/Machine/BMachineBase.h"
#include "Engine/Misc/BContMod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "../AudioSide.h"
#include "../MultiTestPool.h"
#include "TestSupport.h"

namespace {

using Key = BModBufferManager;

// The target slots of a test source, written as {target id, object index} pairs. Slots are not
// copyable objects, so a copy builds slots of its own with the same head.
class Targets {
public:
    Targets() = default;
    Targets(std::initializer_list<std::pair<int, int>> list)
    {
        for (auto [target, object] : list)
            add(target, object);
    }
    Targets(const Targets& other) { *this = other; }
    // The self check is needed because the list is cleared before it is refilled: assigning an
    // object to itself would otherwise lose its slots. Only targetId and objIdx are carried over
    // to the new slots.
    Targets& operator=(const Targets& other)
    {
        if (this != &other) {
            m_slots.clear();
            for (const auto& slot : other.m_slots)
                add(slot->targetId, slot->objIdx);
        }
        return *this;
    }

    int size() const noexcept { return static_cast<int>(m_slots.size()); }
    // The index has to lie between 0 and size() - 1. Slots are held by pointer, so a reference to
    // one stays valid while the list grows.
    BModTargetWithParser& operator[](int index) const noexcept { return *m_slots[static_cast<std::size_t>(index)]; }

private:
    void add(int target, int object)
    {
        BModTargetWithParser& slot = *m_slots.emplace_back(std::make_unique<BModTargetWithParser>());
        slot.targetId = static_cast<BModTargetBase::eTarget>(target);
        slot.objIdx = static_cast<std::int8_t>(object);
    }

    std::vector<std::unique_ptr<BModTargetWithParser>> m_slots;
};

// A source whose values name it: value i of a run is base + i. Its targets write the values
// into the manager as the targets of a real modulator would, and every run is logged.
class TestSource : public BContMod {
public:
    // One call of RunForAllTargetsInt with the arguments the engine passed. Of the values only the
    // address is kept, which tells a test which block was handed over; the numbers behind it may
    // belong to a later run by the time they are read.
    struct Run {
        int object;
        const float* values;
        int count;
        bool constant;
        std::int16_t firstCount;
        BVisualModFeedback* feedback;
    };

    // With base 400 two values become 400 and 401, so a number found in the manager leads back to
    // its source and position. The counter separates a fresh generation from the reuse of an
    // earlier block.
    void Generate(float* values, int count) override
    {
        ++generated;
        for (int i = 0; i < count; ++i)
            values[i] = base + static_cast<float>(i);
    }
    bool StaysConstant() const noexcept override { return staysConstant; }
    bool WasConstant() const noexcept override { return wasConstant; }
    bool GetSkipExecution() const noexcept override { return skip; }
    bool IsValid() const noexcept override { return valid; }
    bool IsEnvFollower() const noexcept override { return follower; }
    bool IsZoneLevelEnv() const noexcept override { return zoneEnvelope; }
    float GetConstVal() const noexcept override { return constVal; }
    // The cast requires the other modulator to be a TestSource too, so templates in these tests
    // must be of this class. The state number shows which way a copy went, from voice to template
    // or back.
    void CopyState(BContMod* from) override
    {
        ++copiesTaken;
        state = static_cast<TestSource*>(from)->state;
    }
    BModTargetWithParser* GetTarget(int index) noexcept override { return &targets[index]; }
    int GetNumTargets() const noexcept override { return targets.size(); }
    // Stands in for the real distribution to targets: it logs the call, then fills one manager
    // entry per target under the stamp's renderSerial. The entry's constant flag is passed on from
    // the engine's argument, not worked out from the values.
    void RunForAllTargetsInt(BDsp*, BVoice*, float* values, const BDSPTimeStamp& stamp, BModBufferManager* manager,
                             int count, const std::int16_t* targetCounts, int, bool constant,
                             BVisualModFeedback* feedback) override
    {
        // The counts are filled only below the number of targets.
        const std::int16_t firstCount = targets.size() == 0 ? std::int16_t{0} : targetCounts[0];
        // Logged before the targets are walked, so a source without targets still leaves a record
        // of having run.
        if (log != nullptr)
            log->push_back(Run{modIndex, values, count, constant, firstCount, feedback});
        for (int j = 0; j < targets.size(); ++j) {
            const BModTargetWithParser& target = targets[j];
            // Target 21 addresses another modulator's intensity in these tests. It gets no manager
            // entry here; what matters for it is the count the engine supplies in targetCounts.
            if (target.targetId == 21)
                continue;
            BModBufferManager::Entry* entry = manager->Acquire(Key::Key(target.targetId, target.objIdx),
                                                               static_cast<std::int32_t>(stamp.renderSerial));
            ASSERT_NE(entry, nullptr);
            // A null pointer is how the engine passes a constant modulator, so constVal is spread
            // over the whole count instead of reading a block.
            for (int i = 0; i < count; ++i)
                entry->buffer[i] = values != nullptr ? values[i] : constVal;
            entry->constant = constant ? 1 : 0;
        }
    }

    Targets targets;
    std::vector<Run>* log = nullptr;
    float base = 0.0f;
    float constVal = 0.0f;
    int state = 0;
    int generated = 0;
    int copiesTaken = 0;
    bool staysConstant = false;
    bool wasConstant = false;
    bool skip = false;
    bool valid = true;
    bool follower = false;
    bool zoneEnvelope = false;
};

// The engine's answers the modulation asks for.
class ModDsp : public BDsp {
public:
    // Counts the request and does nothing else, which lets the sample start test see when a
    // machine would be restarted.
    void ResetMachine(BGroup*, BVoice*) override { ++machineResets; }
    bool GroupBeingEdited(int programIdx, int groupIdx) override
    {
        // The default program and group of 0 match the fixture's voice, so raising the flag alone
        // is enough to make its group the edited one.
        return edited && programIdx == editedProgram && groupIdx == editedGroup;
    }
    BVoice* GetNewestVoice(int, int) override { return newest; }

    int machineResets = 0;
    bool edited = false;
    int editedProgram = 0;
    int editedGroup = 0;
    BVoice* newest = nullptr;
};

// Three render threads' memory, a group and a voice of it on render thread 0.
class BDspModulationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    void SetUp() override
    {
        // The thread count is set before the engine is built, and the loop below then confirms
        // that render memory exists for threads 0 to 2. The settings restorer is a member, so the
        // change ends with the test.
        m_settings.Set(BOptions::numCPUsUsed, kThreads);
        dsp = std::make_unique<ModDsp>();
        for (int t = 0; t < kThreads; ++t) {
            ASSERT_TRUE(dsp->HasRenderMemory(t));
            data[t] = std::make_unique<BProcessData>();
            data[t]->threadIndex = t;
        }
        // order() writes only the leading entries, so the rest must already hold -1, which names
        // no modulator.
        std::fill(std::begin(group.m_modExecOrder), std::end(group.m_modExecOrder), std::int16_t{-1});
        voice.Reset();
        voice.group = &group;
        voice.programIdx = 0;
        voice.groupIdx = 0;
        runs.reserve(64); // the log grows inside the real-time guard
    }
    void TearDown() override
    {
        // The voice only borrows its objects. Members are destroyed in reverse order, so sources
        // goes before voice, and without this the voice would be destroyed while still holding
        // pointers to dead modulators.
        for (BSoundObj*& object : voice.objects)
            object = nullptr;
    }

    // Creates a source, puts it into the voice's slot of that number and returns it for further
    // set-up. The base of 100 times the object number keeps the values of different sources apart.
    // A slot that is already filled is simply overwritten, and the modulator does not run until
    // order() names it.
    TestSource& add(int object, Targets targets = {})
    {
        auto& source = *sources.emplace_back(std::make_unique<TestSource>());
        source.modIndex = object;
        source.base = 100.0f * static_cast<float>(object);
        // Targets declares its own copy operations and so has no move: this line copies, and the
        // source ends up with slots of its own.
        source.targets = std::move(targets);
        source.log = &runs;
        voice.objects[object] = &source;
        return source;
    }
    void order(std::initializer_list<int> objects)
    {
        int i = 0;
        // Entries behind the given ones keep what they held before, so a shorter second list
        // leaves the tail of the first in place.
        for (int o : objects)
            group.m_modExecOrder[i++] = static_cast<std::int16_t>(o);
    }
    // Returns the engine's own result, which SkipRules pins down as whether an envelope follower
    // was among the modulators that ran. The thread number selects the process data and with it
    // the manager that receives the values.
    bool run(int frames, int t = 0) { return audioSide([&] { return dsp->RunModulators(*data[t], stamp, voice, frames, true); }); }
    // The current values of target/object for the voice stamp, null when unmodulated.
    const BModBufferManager::Entry* entry(int target, int object, int t = 0)
    {
        return dsp->ModBufferManager(t)->Current(Key::Key(target, object), static_cast<std::int32_t>(stamp.renderSerial));
    }
    // Plays the part of a modulator that already ran: the values become current for the present
    // stamp. The returned address is what a bound input is later compared with. Positions after
    // the given values are left as they were.
    float* put(int target, int object, std::initializer_list<float> values, bool constant = false, int t = 0)
    {
        BModBufferManager::Entry* e = dsp->ModBufferManager(t)->Acquire(Key::Key(target, object),
                                                                       static_cast<std::int32_t>(stamp.renderSerial));
        // ASSERT_NE would expand to a return without a value, which does not compile in a function
        // that returns a pointer.
        EXPECT_NE(e, nullptr);
        int i = 0;
        for (float v : values)
            e->buffer[i++] = v;
        e->constant = constant ? 1 : 0;
        return e->buffer;
    }
    std::vector<int> objectsRun() const
    {
        std::vector<int> out;
        for (const TestSource::Run& r : runs)
            out.push_back(r.object);
        return out;
    }

    std::unique_ptr<ModDsp> dsp;
    static constexpr int kThreads = 3;
    std::unique_ptr<BProcessData> data[kThreads];
    // The first number is the sampleClock, the second the renderSerial.
    BDSPTimeStamp stamp{1000, 7};
    BGroup group;
    BVoice voice;
    std::vector<std::unique_ptr<TestSource>> sources;
    std::vector<TestSource::Run> runs;

private:
    tessora::test::SettingsRestorer m_settings;
};

TEST_F(BDspModulationTest, ModulatorsRunInTheGroupsOrderIntoTheThreadsManager)
{
    add(4, {{6, 0}});
    add(1, {{2, 0}});
    add(9, {{3, 0}});
    // No modulator sits in slot 60, yet the entry still uses up one of the three steps, which
    // leaves 4 and 1 to run.
    order({60, 4, 1, 9});
    // Four entries for three modulators: the walk stops after three, so 9 is never reached.
    EXPECT_FALSE(run(64));
    EXPECT_EQ(objectsRun(), (std::vector<int>{4, 1}));
    ASSERT_NE(entry(6, 0), nullptr);
    // Object 4 has base 400, and the second value of its block is 400 + 1.
    EXPECT_EQ(entry(6, 0)->buffer[1], 401.0f);
    EXPECT_EQ(entry(3, 0), nullptr);
    // 64 frames at 32 frames per control value make two values.
    EXPECT_EQ(runs[0].count, 2);
    EXPECT_EQ(runs[0].values, data[0]->ModValues(4)) << "generated into the modulator's block";

    runs.clear();
    // An entry of -1 is passed over but also costs a step: 9, -1 and 4 are the three steps, and 1
    // is not reached.
    order({9, -1, 4, 1});
    stamp = {1064, 8};
    run(64);
    EXPECT_EQ(objectsRun(), (std::vector<int>{9, 4}));
}

TEST_F(BDspModulationTest, ControlValueCountAndShortfallFollowTheFrames)
{
    TestSource& source = add(0);
    order({0});
    // The count is rounded up to whole periods of 32 frames, and the shortfall is what the last
    // period has left over: 44 frames need 2 values, which cover 64, so 20 are missing. A single
    // frame still needs one value and leaves 31.
    for (auto [frames, ticks, shortfall] : {std::tuple{44, 2, 20}, {64, 2, 0}, {1, 1, 31}, {1024, 32, 0}}) {
        SCOPED_TRACE(frames);
        runs.clear();
        // A new block for each case, so the source has to generate with the new frame count
        // instead of reusing the last block.
        stamp.sampleClock += 1024;
        run(frames);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].count, ticks);
        EXPECT_EQ(source.blockShortfall, shortfall);
    }
}

// Object 5 is the subject and object 0 a plain companion that runs in each case, which proves that
// a skipped modulator does not end the walk. One unusable intensity target is enough to drop the
// whole modulator, including its ordinary target 2.
TEST_F(BDspModulationTest, SkipRules)
{
    struct Case {
        const char* name;
        std::function<void(TestSource&)> setUp;
        bool runs;
        // The expected return value of RunModulators.
        bool followerRan;
    };
    const Case cases[] = {
        {"plain", [](TestSource&) {}, true, false},
        {"bypassed", [](TestSource& s) { s.bypass = true; }, false, false},
        {"skips execution", [](TestSource& s) { s.skip = true; }, false, false},
        {"invalid", [](TestSource& s) { s.valid = false; }, false, false},
        {"follower", [](TestSource& s) { s.follower = true; }, true, true},
        // A zone envelope without an envelope to play is not prepared.
        {"unprepared zone envelope", [](TestSource& s) { s.zoneEnvelope = true; }, false, false},
        {"intensity of an absent modulator",
         [](TestSource& s) { s.targets = {{2, 0}, {21, 11}}; }, false, false},
        {"intensity of a negative object", [](TestSource& s) { s.targets = {{2, 0}, {21, -1}}; }, false, false},
        {"intensity of a present modulator", [](TestSource& s) { s.targets = {{21, 0}, {2, 0}}; }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This leaves slots 0 and 5 of the voice pointing at destroyed sources until the two add()
        // calls below replace them, so nothing may run in between.
        sources.clear();
        runs.clear();
        stamp.sampleClock += 64;
        // Without a new serial, an entry for target 2 written by an earlier case would still be
        // current and hide that this case wrote none.
        ++stamp.renderSerial;
        add(0, {{3, 0}, {6, 0}, {7, 0}});
        TestSource& subject = add(5, {{2, 0}});
        c.setUp(subject);
        order({5, 0});
        EXPECT_EQ(run(64), c.followerRan);
        EXPECT_EQ(objectsRun(), (c.runs ? std::vector<int>{5, 0} : std::vector<int>{0}));
        EXPECT_EQ(entry(2, 0) != nullptr, c.runs) << "no target of a skipped modulator is written";
        // True only for the last case, the one that lists the intensity target first. The engine
        // then reports for it how many targets object 0 has, and object 0 was given three above.
        if (c.runs && subject.targets[0].targetId == 21) {
            EXPECT_EQ(runs[0].firstCount, 3) << "the intensity's modulator has three targets";
        }
    }
}

TEST_F(BDspModulationTest, ConstantModulatorsPassNoValuesUnlessTheirTemplateIsShared)
{
    TestSource& source = add(2, {{6, 0}});
    source.staysConstant = true;
    source.constVal = 0.25f;
    order({2});
    run(64);
    ASSERT_EQ(runs.size(), 1u);
    // With no shared template the engine neither generates nor passes a block. The source is left
    // to supply constVal itself, which is how 0.25 reaches the manager below.
    EXPECT_EQ(runs[0].values, nullptr);
    EXPECT_TRUE(runs[0].constant);
    EXPECT_EQ(source.generated, 0);
    EXPECT_EQ(entry(6, 0)->buffer[0], 0.25f);

    // A generated block is as constant as the source says it was.
    TestSource templ;
    // A shared template is enough to force real values, even though staysConstant is still set and
    // the source itself is not marked as shared.
    templ.shared = true;
    source.modTemplate = &templ;
    for (bool flat : {true, false}) {
        runs.clear();
        source.wasConstant = flat;
        // Moves on to a new block, so both rounds generate and the counter ends at 2.
        stamp.sampleClock += 64;
        run(64);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_NE(runs[0].values, nullptr);
        EXPECT_EQ(runs[0].constant, flat);
    }
    EXPECT_EQ(source.generated, 2);
}

TEST_F(BDspModulationTest, AModulatorGeneratesOncePerBlockAndThread)
{
    TestSource& source = add(3, {{6, 0}});
    order({3});
    run(64);
    // Same stamp and same thread: the block generated by the first call is handed to the targets
    // again.
    run(64);
    EXPECT_EQ(source.generated, 1);
    ASSERT_EQ(runs.size(), 2u) << "its targets still hear it";
    EXPECT_EQ(runs[1].values, data[0]->ModValues(3));
    run(64, 1);
    EXPECT_EQ(source.generated, 2) << "another thread generates its own";
    EXPECT_EQ(runs[2].values, data[1]->ModValues(3));
    stamp.sampleClock += 64;
    run(64);
    EXPECT_EQ(source.generated, 3) << "a new block generates again";
}

TEST_F(BDspModulationTest, AGroupWideModulatorIsGeneratedByTheFirstVoiceOfTheBlock)
{
    BContMod::SharedBlock block;
    TestSource templ;
    templ.shared = true;
    templ.sharedBuffer = &block;
    templ.state = 1;
    // A second voice of the same group. It starts with the fixture's modulation order but needs
    // its own modulator in slot 0, tied to the same template and block as the first voice's.
    BVoice second;
    second.Reset();
    second.group = &group;
    TestSource& first = add(0, {{6, 0}});
    TestSource copy;
    for (TestSource* s : {&first, &copy}) {
        s->shared = true;
        s->sharedBuffer = &block;
        s->modTemplate = &templ;
        s->modIndex = 0;
        s->log = &runs;
    }
    // Three different states, 5 here, 1 in the template and 0 in the copy, make it visible who
    // copied from whom.
    first.state = 5;
    copy.base = 900.0f;
    copy.targets = first.targets;
    second.objects[0] = &copy;
    order({0});

    EXPECT_TRUE(first.SharedBlockPending(stamp.sampleClock));
    run(64);
    EXPECT_FALSE(first.SharedBlockPending(stamp.sampleClock)) << "the others may render in parallel now";
    EXPECT_EQ(first.generated, 1);
    EXPECT_EQ(templ.state, 5) << "the template takes the generating voice's state";
    EXPECT_EQ(block.count, 2);
    EXPECT_EQ(block.stamp, stamp.sampleClock);
    EXPECT_EQ(runs[0].values, block.values);

    // A voice that starts 44 frames into the block reads the last of the block's values, on any
    // thread, and continues from the template's state.
    ++stamp.renderSerial;
    // 20 frames need one value while the block holds two, so the voice reads from index 2 - 1 = 1.
    // That value is the first voice's base 0 plus 1, not the copy's 900.
    audioSide([&] { return dsp->RunModulators(*data[1], stamp, second, 20, true); });
    EXPECT_EQ(copy.generated, 0);
    EXPECT_EQ(copy.state, 5);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].values, block.values + 1);
    EXPECT_EQ(entry(6, 0, 1)->buffer[0], 1.0f);

    stamp.sampleClock += 64;
    EXPECT_TRUE(copy.SharedBlockPending(stamp.sampleClock));
    // Now the copy comes first and generates, so the shared block starts with its own base of 900.
    audioSide([&] { return dsp->RunModulators(*data[1], stamp, second, 64, true); });
    EXPECT_EQ(copy.generated, 1) << "a new block is generated by whichever voice comes first";
    EXPECT_EQ(block.values[0], 900.0f);
    // The copy is declared after the voice and is destroyed before it, so the pointer has to go
    // first.
    second.objects[0] = nullptr;
}

// Once the first voice generated the block (the engine renders it before the parallel phase),
// the group's other voices only read the block and the template, on any threads at once.
TEST_F(BDspModulationTest, VoicesOfAGroupReadTheGeneratedSharedBlockInParallel)
{
    BContMod::SharedBlock block;
    TestSource templ;
    templ.shared = true;
    templ.sharedBuffer = &block;
    TestSource copies[kThreads];
    BVoice voices[kThreads];
    // Bases are 10, 20 and 30, so the second value of a block is 11, 21 or 31 and tells which
    // voice produced it. The log pointer stays null here, because the threads would otherwise
    // append to one vector at the same time.
    for (int t = 0; t < kThreads; ++t) {
        TestSource& c = copies[t];
        c.shared = true;
        c.sharedBuffer = &block;
        c.modTemplate = &templ;
        c.modIndex = 0;
        c.targets = {{6, 0}};
        c.base = 10.0f * static_cast<float>(t + 1);
        voices[t].Reset();
        voices[t].group = &group;
        voices[t].objects[0] = &c;
    }
    order({0});
    for (int round = 0; round < 50; ++round) {
        stamp.sampleClock += 64;
        ASSERT_TRUE(copies[0].SharedBlockPending(stamp.sampleClock));
        // Has to finish before a worker starts: it fills the block and the template that the
        // workers read without any lock.
        audioSide([&] { return dsp->RunModulators(*data[0], stamp, voices[0], 64, true); });
        std::vector<std::thread> workers;
        for (int t = 1; t < kThreads; ++t)
            workers.emplace_back([&, t] {
                // The same sampleClock makes this the block just generated, while a different
                // serial gives each voice its own entries.
                BDSPTimeStamp own{stamp.sampleClock, stamp.renderSerial + static_cast<std::uint32_t>(t)};
                audioSide([&] { return dsp->RunModulators(*data[t], own, voices[t], 64, true); });
                const BModBufferManager::Entry* e =
                    dsp->ModBufferManager(t)->Current(Key::Key(6, 0), static_cast<std::int32_t>(own.renderSerial));
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->buffer[1], 11.0f) << "the first voice's values";
            });
        // The next round changes the stamp and writes the shared block again, so no worker may
        // still be reading.
        for (std::thread& w : workers)
            w.join();
    }
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(copies[t].generated, 0);
    EXPECT_EQ(copies[0].generated, 50);
    for (BVoice& v : voices)
        v.objects[0] = nullptr;
}

TEST_F(BDspModulationTest, TheWatchedVoiceGetsTheDisplayRecordInUse)
{
    add(0);
    order({0});
    BVoice other;
    // The second record is selected, so passing the first one by habit would fail the test.
    dsp->visualModFeedbackIndex = 1;
    struct Case {
        bool edited;
        BVoice* newest;
        BVisualModFeedback* expected;
    };
    // Feedback needs both conditions: the voice's group is being edited and this voice is the
    // group's newest. With either one missing the modulator gets null.
    for (const Case& c : {Case{true, &voice, &dsp->visualModFeedback[1]}, Case{true, &other, nullptr},
                          Case{false, &voice, nullptr}}) {
        runs.clear();
        stamp.sampleClock += 64;
        dsp->edited = c.edited;
        dsp->newest = c.newest;
        run(32);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].feedback, c.expected);
    }
}

TEST_F(BDspModulationTest, PreviewVoicesRunNoModulators)
{
    add(0, {{6, 0}});
    order({0});
    voice.isPreview = true;
    run(64);
    EXPECT_TRUE(runs.empty());
}

// ---- modulation inputs ----

class TestAHDSR : public BEnvelopeAHDSR {
public:
    // Lets a test switch modulation off for the envelope without playing it into a stage where
    // that would happen.
    bool AllowModulation() const noexcept override { return allow; }
    bool allow = true;
};

// For each kind of modulator the test fills the targets it understands, binds them with
// ModulateMod and compares addresses, not values. The lambdas read the input members when called,
// so the same table serves for the bound and the unbound check.
TEST_F(BDspModulationTest, ModulationInputsPointAtTheCurrentBuffersOfTheirTargets)
{
    BLfoBasePW pwLfo;
    BLfoBase lfo;
    BArp32Step steps;
    TestAHDSR ahdsr;
    BEnvelopeDBD dbd;
    BEnvelopeQZ7 qz7;
    // As a voice starts them: an envelope takes modulation from its reset on.
    dbd.Reset(0);
    qz7.Reset(0);
    using Input = std::pair<int, std::function<const float*()>>;
    struct Case {
        const char* name;
        BContMod* mod;
        std::vector<Input> inputs;
    };
    std::vector<Case> cases = {
        {"pulse-width LFO", &pwLfo,
         {{22, [&] { return pwLfo.freqModInput; }}, {23, [&] { return pwLfo.pwModInput; }},
          {170, [&] { return pwLfo.startPhaseInput; }}}},
        {"LFO", &lfo, {{22, [&] { return lfo.freqModInput; }}, {170, [&] { return lfo.startPhaseInput; }}}},
        {"AHDSR", &ahdsr,
         {{174, [&] { return ahdsr.attackInput; }}, {175, [&] { return ahdsr.holdInput; }},
          {176, [&] { return ahdsr.decayInput; }}, {177, [&] { return ahdsr.releaseInput; }},
          {179, [&] { return ahdsr.sustainInput; }}}},
        {"DBD", &dbd,
         {{181, [&] { return dbd.decay1Input; }}, {182, [&] { return dbd.decay2Input; }},
          {184, [&] { return dbd.breakInput; }}}},
        {"step modulator", &steps, {{22, [&] { return steps.freqModInput; }}}},
        {"multi-stage envelope", &qz7, {}},
    };
    // Targets 131 to 162 belong to steps 0 to 31. The index 4 relies on the step modulator staying
    // fifth in the table above.
    for (int i = 0; i < 32; ++i)
        cases[4].inputs.push_back({131 + i, [&, i] { return steps.stepInputs[i]; }});
    // Levels use targets 186 to 193 and times 196 to 203, eight stages each, so the two ranges do
    // not touch. Index 5 is the last row of the table.
    for (int s = 0; s < 8; ++s) {
        cases[5].inputs.push_back({186 + s, [&, s] { return qz7.levelInput[s]; }});
        cases[5].inputs.push_back({196 + s, [&, s] { return qz7.timeInput[s]; }});
    }
    constexpr int kObject = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++stamp.renderSerial;
        // Starts each case with an empty manager. The step modulator alone takes 66 entries: 33
        // targets, each for two objects.
        dsp->ModBufferManager(0)->numUsed = 0;
        voice.objects[kObject] = c.mod;
        std::vector<const float*> buffers;
        for (const Input& in : c.inputs) {
            buffers.push_back(put(in.first, kObject, {1.0f}));
            put(in.first, kObject + 1, {2.0f}); // another object's: never bound
        }
        audioSide([&] { dsp->ModulateMod(0, voice, stamp, kObject); });
        for (std::size_t i = 0; i < c.inputs.size(); ++i)
            EXPECT_EQ(c.inputs[i].second(), buffers[i]) << "target " << c.inputs[i].first;

        // For the next voice stamp nothing is current: every input is unbound.
        ++stamp.renderSerial;
        audioSide([&] { dsp->ModulateMod(0, voice, stamp, kObject); });
        for (const Input& in : c.inputs)
            EXPECT_EQ(in.second(), nullptr) << "target " << in.first;
    }
    EXPECT_FALSE(steps.hasStepInputs) << "recomputed from the inputs";
    EXPECT_TRUE(qz7.hasInputs) << "raised once, only a new envelope starts clear";
    voice.objects[kObject] = nullptr;
}

TEST_F(BDspModulationTest, InputsStayWhileAnEnvelopeTakesNoModulation)
{
    TestAHDSR ahdsr;
    voice.objects[2] = &ahdsr;
    const float* attack = put(174, 2, {1.0f});
    audioSide([&] { dsp->ModulateMod(0, voice, stamp, 2); });
    ASSERT_EQ(ahdsr.attackInput, attack);
    ahdsr.allow = false;
    // Nothing is current for the new serial, so an envelope that takes modulation would have its
    // input cleared here. With modulation refused, the old pointer stays.
    ++stamp.renderSerial;
    audioSide([&] { dsp->ModulateMod(0, voice, stamp, 2); });
    EXPECT_EQ(ahdsr.attackInput, attack);
    voice.objects[2] = nullptr;
}

TEST_F(BDspModulationTest, ObjectsBeyondTheKeysObjectRangeHaveNoInputs)
{
    // Key(22, 20) is the slot of Key(23, 4): object 20 must not read another target's values.
    BLfoBase lfo;
    voice.objects[20] = &lfo;
    // Key gives each target 16 object places, so object 20 of target 22 runs over into object 4 of
    // target 23. This entry is what an unguarded lookup would find.
    put(23, 4, {1.0f});
    audioSide([&] { dsp->ModulateMod(0, voice, stamp, 20); });
    EXPECT_EQ(lfo.freqModInput, nullptr);
    voice.objects[20] = nullptr;
}

// Valid steps are 0 to 31 and valid stages 0 to 7. An index outside is dropped without raising the
// flag, and the last valid index raises it.
TEST(BModulationInputSetters, StepAndStageInputsIgnoreIndexesOutsideTheirRange)
{
    float buffer[32] = {};
    BArp32Step steps;
    steps.SetModDataStep(-1, buffer);
    steps.SetModDataStep(32, buffer);
    EXPECT_FALSE(steps.hasStepInputs);
    steps.SetModDataStep(31, buffer);
    EXPECT_TRUE(steps.hasStepInputs);
    BEnvelopeQZ7 qz7;
    qz7.SetModDataLevel(8, buffer);
    qz7.SetModDataTime(-1, buffer);
    EXPECT_FALSE(qz7.hasInputs);
    qz7.SetModDataTime(7, buffer);
    EXPECT_TRUE(qz7.hasInputs);
}

// ---- sample start ----

TEST_F(BDspModulationTest, SampleStartMovesThePositionOnceAndKeepsItInsideTheSample)
{
    BSample sample(BFileName("start.wav"));
    sample.numFrames = 8000;
    BZone zone;
    // A modulation value of 1 means 10000 frames, more than the 8000 the sample has, so both ends
    // can be overshot.
    zone.SetSampleStartModRange(10000);
    BMachineBase machine;
    struct Case {
        const char* name;
        float value;
        int position;
        float fraction;
        bool withMachine;
        int expectedFrame;
        float expectedFraction;
        int resets;
    };
    // The new frame is position + value * range, held within 0 and 7999. For example 10 + 0.1 *
    // 10000 = 1010 keeps its fraction, while 100 + 0.9 * 10000 = 9100 becomes 7999 and loses it,
    // as does -4900, which becomes 0. A machine is reset only if the position changed.
    const Case cases[] = {
        {"half the range later", 0.5f, 0, 0.0f, false, 5000, 0.0f, 0},
        {"fraction kept", 0.1f, 10, 0.25f, false, 1010, 0.25f, 0},
        {"before the start", -0.5f, 100, 0.5f, true, 0, 0.0f, 1},
        {"beyond the end", 0.9f, 100, 0.5f, true, 7999, 0.0f, 1},
        {"machine restarted where it moved", 0.0001f, 7, 0.0f, true, 8, 0.0f, 1},
        {"machine kept where it stayed", 0.0f, 7, 0.0f, true, 7, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++stamp.renderSerial;
        dsp->machineResets = 0;
        voice.sample = &sample;
        voice.zone = &zone;
        voice.sampleStartApplied = false;
        voice.objects[BVoice::kSourceSlot] = c.withMachine ? &machine : nullptr;
        voice.playbackPosition.Store(c.position, c.fraction);
        // The second value differs on purpose: only the first one of the block may decide the
        // offset.
        put(166, 0, {c.value, 0.9f});
        audioSide([&] { dsp->ModulateSampleStart(0, voice, stamp); });
        EXPECT_EQ(voice.playbackPosition.frame, c.expectedFrame);
        EXPECT_FLOAT_EQ(voice.playbackPosition.fraction, c.expectedFraction);
        EXPECT_EQ(dsp->machineResets, c.resets);
        EXPECT_TRUE(voice.sampleStartApplied);
        // The modulation is still current, so the sampleStartApplied flag is what keeps the offset
        // from being added twice.
        audioSide([&] { dsp->ModulateSampleStart(0, voice, stamp); });
        EXPECT_EQ(voice.playbackPosition.frame, c.expectedFrame) << "applied once per voice";
    }
    voice.objects[BVoice::kSourceSlot] = nullptr;
}

TEST_F(BDspModulationTest, SampleStartWithoutModulationOrForAPreviewLeavesThePosition)
{
    BSample sample(BFileName("start.wav"));
    sample.numFrames = 8000;
    BZone zone;
    zone.SetSampleStartModRange(10000);
    voice.sample = &sample;
    voice.zone = &zone;
    voice.playbackPosition.Store(100, 0.0f);
    audioSide([&] { dsp->ModulateSampleStart(0, voice, stamp); });
    EXPECT_EQ(voice.playbackPosition.frame, 100) << "no current play-position values";
    // The flag is raised even though nothing moved, so a value that turns up later cannot make a
    // sounding voice jump.
    EXPECT_TRUE(voice.sampleStartApplied);

    put(166, 0, {0.5f});
    // Cleared by hand, since the raised flag would leave the position alone too and hide whether
    // the preview rule works.
    voice.sampleStartApplied = false;
    voice.isPreview = true;
    audioSide([&] { dsp->ModulateSampleStart(0, voice, stamp); });
    EXPECT_EQ(voice.playbackPosition.frame, 100);
}

// ---- pitch ----

TEST_F(BDspModulationTest, ConstantPitchGivesOneRatioFromTheSecondBlockOn)
{
    // Pitch is in octaves: a value of 1 gives 2^1 = 2. Three values cover the 96 frames.
    put(6, 0, {1.0f, 1.0f, 1.0f}, true);
    audioSide([&] { dsp->ComputePitchRatio(0, voice, stamp, 96, 0, true); });
    const BDsp::PitchHandOver& pitch = dsp->pitchHandOver[0];
    ASSERT_TRUE(pitch.gainBufferHoldsPitch) << "the first block initialises the interpolation";
    EXPECT_FALSE(pitch.constantFactorApplies);
    for (int i = 0; i < 96; ++i)
        ASSERT_EQ(dsp->gainBuffers[0][i], 2.0f) << i;

    // The values match the ones the interpolation already holds, so one factor replaces the
    // per-frame buffer.
    ++stamp.renderSerial;
    put(6, 0, {1.0f, 1.0f}, true);
    audioSide([&] { dsp->ComputePitchRatio(0, voice, stamp, 64, 0, true); });
    EXPECT_FALSE(pitch.gainBufferHoldsPitch);
    EXPECT_TRUE(pitch.constantFactorApplies);
    EXPECT_EQ(pitch.constantFactor, 2.0f);

    // A change, even a marked-constant one, is interpolated again.
    ++stamp.renderSerial;
    put(6, 0, {0.0f, 0.0f}, true);
    audioSide([&] { dsp->ComputePitchRatio(0, voice, stamp, 64, 0, true); });
    EXPECT_TRUE(pitch.gainBufferHoldsPitch);
    // The ramp runs from 1 to 0 within the first 32 frames: frame 0 still has 2^1 = 2, frame 16
    // has 2^0.5 and frame 32 has reached 2^0 = 1. The middle is compared with FastExp2 itself,
    // because the check is for exact equality.
    EXPECT_EQ(dsp->gainBuffers[0][0], 2.0f);
    EXPECT_EQ(dsp->gainBuffers[0][32], 1.0f);
    EXPECT_EQ(dsp->gainBuffers[0][16], BDsp::FastExp2(0.5f));

    ++stamp.renderSerial;
    audioSide([&] { dsp->ComputePitchRatio(0, voice, stamp, 64, 0, true); });
    EXPECT_FALSE(pitch.gainBufferHoldsPitch || pitch.constantFactorApplies) << "no pitch modulation";
}

TEST_F(BDspModulationTest, PitchSourceAndShortcutDependOnTheMachine)
{
    BMachineBase tone;
    tone.sourceMode = BParSrcMode::srcToneMachine;
    BMachineBase time;
    time.sourceMode = BParSrcMode::srcTimeMachine;
    struct Case {
        const char* name;
        BMachineBase* machine;
        bool sampler;
        float ratio;
        bool shortcut;
    };
    for (const Case& c : {Case{"tone machine reads formant shift", &tone, false, 0.5f, false},
                          Case{"plain sampler chosen reads pitch", &tone, true, 2.0f, true},
                          Case{"other machine reads pitch per frame", &time, false, 2.0f, false},
                          Case{"no machine", nullptr, false, 2.0f, true}}) {
        SCOPED_TRACE(c.name);
        voice.objects[BVoice::kSourceSlot] = c.machine;
        // Puts the voice in the state after a block at pitch 1, so the first-block rule does not
        // get in the way of the shortcut.
        voice.pitchInterp = {1.0f, 1.0f, true};
        put(6, 0, {1.0f, 1.0f}, true);
        // The formant shift differs from the pitch, so the ratio reveals which target was read:
        // 2^-1 = 0.5 against 2^1 = 2.
        put(14, 0, {-1.0f, -1.0f}, true);
        audioSide([&] { dsp->ComputePitchRatio(0, voice, stamp, 64, 0, c.sampler); });
        const BDsp::PitchHandOver& pitch = dsp->pitchHandOver[0];
        EXPECT_EQ(pitch.constantFactorApplies, c.shortcut);
        EXPECT_EQ(pitch.gainBufferHoldsPitch, !c.shortcut);
        // The last frame is compared because the tone machine's buffer first ramps from the stored
        // 1 down to -1 and is level only from frame 32 on.
        EXPECT_EQ(c.shortcut ? pitch.constantFactor : dsp->gainBuffers[0][63], c.ratio);
        ++stamp.renderSerial;
    }
    voice.objects[BVoice::kSourceSlot] = nullptr;
}

// ---- interpolation ----

TEST_F(BDspModulationTest, InterpolationReachesEachValueOnePeriodLater)
{
    // A fresh state begins level at the first value, so frames 0 to 31 are 0. The second value is
    // then approached in steps of 1/32 and reached at frame 64.
    float values[] = {0.0f, 1.0f, 1.0f};
    BL2InterpolState state;
    dsp->InterpolateMod(0, values, 96, true, state, 0);
    const float* out = dsp->gainBuffers[0];
    for (int j = 0; j < 32; ++j) {
        ASSERT_EQ(out[j], 0.0f) << j;
        ASSERT_EQ(out[32 + j], static_cast<float>(j) / 32.0f) << j;
    }
    EXPECT_EQ(out[64], 1.0f);
    EXPECT_TRUE(state.initialised);
}

TEST_F(BDspModulationTest, InterpolationCarriesItsStateAndPhaseAcrossBlocks)
{
    float whole[] = {0.0f, 1.0f, 3.0f, -2.0f};
    BL2InterpolState one;
    dsp->InterpolateMod(0, whole, 128, true, one, 5);
    // Copied out, because the calls below write into the same gain buffer.
    const std::vector<float> expected(dsp->gainBuffers[0], dsp->gainBuffers[0] + 128);

    for (auto interpolate : {&BDsp::InterpolateMod, &BDsp::InterpolateMod_SSE}) {
        // From phase 5 the next period starts after 32 - 5 = 27 frames, so the first 40 frames use
        // up one value. The second call therefore goes on at whole + 1 with phase 45 % 32 = 13,
        // and both parts together must equal the 128 frames done at once.
        BL2InterpolState split;
        std::vector<float> got;
        (dsp.get()->*interpolate)(0, whole, 40, true, split, 5); // crosses one period start
        got.insert(got.end(), dsp->gainBuffers[0], dsp->gainBuffers[0] + 40);
        (dsp.get()->*interpolate)(0, whole + 1, 88, true, split, (5 + 40) % 32);
        got.insert(got.end(), dsp->gainBuffers[0], dsp->gainBuffers[0] + 88);
        EXPECT_EQ(got, expected);
    }
}

TEST_F(BDspModulationTest, VectorAndScalarInterpolationAgreeBitForBit)
{
    // A fixed seed, so a failing phase and frame count can be reproduced.
    std::mt19937 random(20261220);
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    // 1024 frames are 32 periods, but from a phase other than 0 they touch 33.
    float values[33];
    std::vector<float> scalar(1024);
    for (int phase = 0; phase < 32; ++phase) {
        for (int frames = 1; frames <= 1024; ++frames) {
            for (float& v : values)
                v = value(random);
            // Every third length starts from a fresh state, the others from a running one, so both
            // ways into the interpolation are compared.
            const BL2InterpolState start = frames % 3 == 0 ? BL2InterpolState{} : BL2InterpolState{value(random), value(random), true};
            BL2InterpolState a = start;
            BL2InterpolState b = start;
            dsp->InterpolateMod(0, values, frames, true, a, phase);
            // Both versions write to the same gain buffer, so the scalar result must be saved
            // before the vector version runs.
            std::memcpy(scalar.data(), dsp->gainBuffers[0], sizeof(float) * static_cast<std::size_t>(frames));
            dsp->InterpolateMod_SSE(0, values, frames, true, b, phase);
            // A byte comparison is stricter than ==, which would let 0 and -0 pass as equal.
            ASSERT_EQ(std::memcmp(scalar.data(), dsp->gainBuffers[0], sizeof(float) * static_cast<std::size_t>(frames)), 0)
                << "phase " << phase << ", frames " << frames;
            // The states must agree as well, or a difference would only show in the following
            // block.
            ASSERT_EQ(a.current, b.current);
            ASSERT_EQ(a.previous, b.previous);
        }
    }
}

} // namespace
