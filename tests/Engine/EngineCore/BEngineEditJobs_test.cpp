/*
 * Checks the engine's edit jobs: changes asked for on the control thread that must take effect
 * between two audio blocks. Most tests start RealtimeHostBlocks, which plays the host on its own
 * thread, make an edit through the engine, and compare both the result and the number of jobs
 * queued. The fixture supplies an instrument with three groups. The DetachedProgram tests run the
 * same edits with no job manager, where they apply directly in the calling thread. Tests that
 * change BOptions put the old values back, since those options are shared by the whole process.
 */
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Model/BZoneLevelEnv.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "platform/RealtimeScope.h"

#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Host blocks on a thread of their own, each under the real-time guard, so that every job the
// audio thread runs (in FinishThreadSyncing) aborts the test if it allocates or blocks.
// inBlock runs inside each block (after Process, before the block's jobs) for what the voices or
// the mixer would read there.
class RealtimeHostBlocks {
public:
    explicit RealtimeHostBlocks(BEngine& engine, std::function<void()> inBlock = {})
        : m_engine(engine), m_inBlock(std::move(inBlock))
    {
        // Started in the constructor's body and not in the initializer list: m_stop and m_blocks
        // are declared after m_thread, and the loop reads them at once.
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                {
                    // The guard covers one block and ends before the counter and the yield, so
                    // giving up the processor is not done under it.
                    platform::RealtimeScope realtime;
                    m_engine.GetJobManager()->EnterProcess();
                    if (m_inBlock)
                        m_inBlock();
                    m_engine.Process(nullptr, 64, true);
                    if (m_inBlock)
                        m_inBlock();
                    m_engine.FinishThreadSyncing();
                }
                // Counted after FinishThreadSyncing, so a counted block has also run its jobs.
                m_blocks.fetch_add(1);
                std::this_thread::yield();
            }
        });
        // Returns once a first block is through, so a test's first edit already meets running
        // audio.
        awaitBlocks(1);
    }
    ~RealtimeHostBlocks() { stop(); }

    void stop()
    {
        // Makes a second call harmless: a test may stop the audio early, and the destructor then
        // finds nothing left to join.
        if (!m_thread.joinable())
            return;
        m_stop.store(true);
        m_thread.join();
        // Told only after the join, when no block can be running any more.
        m_engine.GetJobManager()->AudioProcessingWasStopped();
    }
    void awaitBlocks(int count)
    {
        // The first block counted may have begun before this call. With a count of 2, the second
        // one began after it, so at least one whole block has seen the state the caller left.
        const int target = m_blocks.load() + count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_blocks.load() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // A fatal assertion returns from this function alone; the calling test goes on with the
        // failure recorded.
        ASSERT_GE(m_blocks.load(), target) << "the audio thread ran no block within 30 s";
    }

private:
    BEngine& m_engine;
    std::function<void()> m_inBlock;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_blocks{0};
};

// An engine with one instrument of three groups at program index 0.
class BEngineEditJobsTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // The assertion also ends the loop: if adding a group fails, it leaves the set-up instead
        // of trying forever. No audio runs yet, so the groups are added without a job manager.
        while (program->GetNumGroups() < 3)
            ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
        ASSERT_EQ(program->GetNumGroups(), 3);
        // The solo mode is a global option that the mute and solo steps overwrite, so it is
        // restored after each test.
        m_savedSoloMode = BOptions::soloMode;
    }
    void TearDownInstrument() override { BOptions::soloMode = m_savedSoloMode; }

    // A running total. Tests take the difference of two readings, which stays right in unsigned
    // arithmetic even if the counter wraps.
    std::uint32_t queuedJobs() const { return engine->GetJobManager()->QueuedJobs(); }

private:
    int m_savedSoloMode = 0;
};

// ---- group mute and solo -----------------------------------------------------------------------

enum class Switch { mute, solo };
// One edit and the state of all three groups expected after it. The steps build on each other, so
// their order matters: group index 1, muted in the second step, is still muted when the solo is
// cleared in the third.
struct MuteSoloStep {
    const char* what;
    Switch kind;
    int group;
    bool on;
    // Chooses how a new solo treats the others: in the table, 0 clears them and 1 keeps them.
    int soloMode;
    bool solo[3];
    // What is heard in the end. While some group is soloed, every group without solo is silent and
    // a soloed one sounds even if it is muted, as index 1 is in the fourth step. With no solo,
    // each group's own mute decides.
    bool effectiveMute[3];
};

// Group indexes 0..2 ("group 1" of the examples is index 0).
const MuteSoloStep kMuteSoloSteps[] = {
    {"solo group 1", Switch::solo, 0, true, 0, {true, false, false}, {false, true, true}},
    {"mute group 2 while group 1 is soloed", Switch::mute, 1, true, 0, {true, false, false}, {false, true, true}},
    {"clearing the solo leaves group 2 muted", Switch::solo, 0, false, 0, {false, false, false}, {false, true, false}},
    {"non-exclusive solo of group 2", Switch::solo, 1, true, 1, {false, true, false}, {true, false, true}},
    {"non-exclusive solo of group 3 keeps group 2's", Switch::solo, 2, true, 1, {false, true, true}, {true, false, false}},
    {"exclusive solo clears every other", Switch::solo, 0, true, 0, {true, false, false}, {false, true, true}},
    {"group past the end is ignored", Switch::mute, 3, false, 0, {true, false, false}, {false, true, true}},
    {"negative group is ignored", Switch::solo, -1, false, 0, {true, false, false}, {false, true, true}},
    {"unmute with no solo left", Switch::mute, 1, false, 0, {true, false, false}, {false, true, true}},
};

// Shared by the engine path and the direct path, so both must give the same results. How a step is
// carried out is left to apply.
template <class Apply>
void runMuteSoloSteps(BProgram& program, Apply apply)
{
    for (const MuteSoloStep& step : kMuteSoloSteps) {
        // Set before the step is applied, since the solo edit depends on it.
        BOptions::soloMode = step.soloMode;
        apply(step);
        // All three groups are checked after each step, as one solo changes the effective mute of
        // the others.
        for (int g = 0; g < 3; ++g) {
            EXPECT_EQ(program.GetGroup(g)->soloed, step.solo[g]) << step.what << ", group " << g;
            EXPECT_EQ(program.GetGroup(g)->effectiveMute, step.effectiveMute[g]) << step.what << ", group " << g;
        }
    }
}

TEST_F(BEngineEditJobsTest, GroupMuteAndSoloWhileTheAudioThreadRuns)
{
    RealtimeHostBlocks audio(*engine);
    // Read after the audio has started, so that just the jobs of the steps are counted: 9 steps
    // less the 2 with a bad group index make 7.
    const std::uint32_t before = queuedJobs();
    runMuteSoloSteps(*program, [&](const MuteSoloStep& step) {
        if (step.kind == Switch::mute)
            engine->IO_SetGroupAudioMute(0, step.group, step.on);
        else
            engine->IO_SetGroupAudioSolo(0, step.group, step.on);
    });
    // The two ignored steps schedule nothing; every other step went through the audio thread.
    EXPECT_EQ(queuedJobs() - before, std::size(kMuteSoloSteps) - 2);
    // A missing instrument is ignored.
    engine->IO_SetGroupAudioMute(130, 0, true);
    EXPECT_EQ(queuedJobs() - before, std::size(kMuteSoloSteps) - 2);
}

using DetachedProgram = tessora::test::DetachedProgramTest<0>;

TEST_F(DetachedProgram, GroupMuteAndSoloApplyDirectlyWithoutAJobManager)
{
    // This program starts without groups, and the steps need the indexes 0 to 2.
    for (int g = 0; g < 3; ++g)
        ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
    const int savedSoloMode = BOptions::soloMode;
    runMuteSoloSteps(*program, [&](const MuteSoloStep& step) {
        // The guard lives for one step and is gone before the expectations run, since those may
        // allocate.
        platform::RealtimeScope realtime; // the job body alone allocates nothing either
        if (step.kind == Switch::mute)
            BEngine::SetGroupAudioMute(*program, step.group, step.on, nullptr);
        else
            BEngine::SetGroupAudioSolo(*program, step.group, step.on, nullptr);
    });
    BOptions::soloMode = savedSoloMode;
}

// ---- group and zone lists ----------------------------------------------------------------------

// The audio thread reads an instrument's group and zone lists throughout a block; additions
// prepared on the control thread reach it only between blocks, and whole.
TEST_F(BEngineEditJobsTest, GroupsAndZonesAddedWhileBlocksRunAppearBetweenBlocks)
{
    // Written on the audio thread and read by the test after the audio has stopped. Failures are
    // counted rather than asserted because the hook runs under the real-time guard.
    std::atomic<int> changedWithinABlock{0};
    std::atomic<int> brokenLists{0};
    int groupsAtStart = -1;
    int zonesAtStart = -1;
    bool first = true;
    // The hook captures the locals above by reference. They are declared before the audio object
    // and so outlive its thread, which is joined in the destructor at the latest.
    RealtimeHostBlocks audio(*engine, [&] {
        const int groups = program->GetNumGroups();
        const int zones = program->GetNumZones();
        for (int g = 0; g < groups; ++g)
            if (program->GetGroup(g) == nullptr)
                brokenLists.fetch_add(1);
        for (int z = 0; z < zones; ++z)
            if (program->GetZone(z) == nullptr)
                brokenLists.fetch_add(1);
        // At the end of a block, the counts must equal those taken at its start. A change between
        // the end of one block and the start of the next is allowed and just becomes the new
        // starting value.
        if (!first && (groups != groupsAtStart || zones != zonesAtStart))
            changedWithinABlock.fetch_add(1);
        groupsAtStart = groups;
        zonesAtStart = zones;
        first = !first; // the hook runs twice per block: start, then end
    });
    SyncedThreadingJobManager* jobs = engine->GetJobManager();
    const std::uint32_t before = jobs->QueuedJobs();
    for (int i = 0; i < 20; ++i) {
        // Passing the job manager sends the addition through the audio thread. Each round adds one
        // group and one zone in it, so 20 rounds make 40 additions.
        const int g = program->AddGroup(-1, jobs, false);
        ASSERT_GE(g, 0);
        ASSERT_GE(program->AddZone(g, jobs), 0);
    }
    // Lets the hook see the finished lists for at least one whole block before the audio stops.
    audio.awaitBlocks(2);
    audio.stop();
    // The 3 groups of the set-up and the 20 added here.
    EXPECT_EQ(program->GetNumGroups(), 23);
    EXPECT_EQ(program->GetNumZones(), 20);
    EXPECT_GE(jobs->QueuedJobs() - before, 40u) << "every addition went through the audio thread";
    EXPECT_EQ(changedWithinABlock.load(), 0);
    EXPECT_EQ(brokenLists.load(), 0);
}

// ---- flags set between blocks ------------------------------------------------------------------

TEST_F(BEngineEditJobsTest, OutputDelayMuteIsSetBetweenAudioBlocks)
{
    BInsertBus* bus = program->GetMainBus();
    ASSERT_NE(bus, nullptr);
    RealtimeHostBlocks audio(*engine);
    const std::uint32_t before = queuedJobs();
    // Checked directly afterwards with no waiting in between, so the call must not return before
    // the flag is set. Each call costs one job.
    bus->setMuteOutputDelaySynced(true);
    EXPECT_TRUE(bus->muteOutputDelay.load());
    bus->setMuteOutputDelaySynced(false);
    EXPECT_FALSE(bus->muteOutputDelay.load());
    EXPECT_EQ(queuedJobs() - before, 2u);
}

TEST_F(DetachedProgram, OutputDelayMuteIsSetDirectlyWithoutAnEngine)
{
    BInsertBus* bus = program->GetMainBus();
    ASSERT_NE(bus, nullptr);
    // No job manager is involved here: the flag is set in this thread, and the guard shows that
    // this alone neither allocates nor blocks.
    platform::RealtimeScope realtime;
    bus->setMuteOutputDelaySynced(true);
    EXPECT_TRUE(bus->muteOutputDelay.load());
}

// ---- master tones ------------------------------------------------------------------------------

TEST_F(BEngineEditJobsTest, ToneSwitchesTakeTheirVolumeOptionsOver)
{
    const float savedMetronome = BOptions::metronomeVolume;
    const float savedRefTone = BOptions::refToneVolume;
    // Set before the tones are switched on, as switching takes the options over. 0.25, 0.5 and the
    // later 0.125 are exact in a float, so they can be compared with plain equality.
    BOptions::metronomeVolume = 0.25f;
    BOptions::refToneVolume = 0.5f;
    {
        RealtimeHostBlocks audio(*engine);
        const std::uint32_t before = queuedJobs();
        engine->IO_SetMetronomeState(true);
        engine->IO_SetRefToneState(true);
        EXPECT_EQ(queuedJobs() - before, 2u);
        // The audio thread glides the volumes towards their options from block to block, so
        // they are read between blocks; gliding to the value they hold keeps them.
        float metronome = 0.0f, refTone = 0.0f;
        bool metronomeOn = false, refToneOn = false;
        auto readBetweenBlocks = [&] {
            // The job writes to locals of the test by reference. That works because the call waits
            // until the job has run, after which this thread may read them.
            engine->GetJobManager()->scheduleAndWait([&] {
                metronome = engine->metronomeVolume;
                refTone = engine->refToneVolume;
                metronomeOn = engine->metronomeOn;
                refToneOn = engine->referenceToneOn;
            });
        };
        readBetweenBlocks();
        EXPECT_TRUE(metronomeOn);
        EXPECT_TRUE(refToneOn);
        EXPECT_EQ(metronome, 0.25f);
        EXPECT_EQ(refTone, 0.5f);
        audio.awaitBlocks(2); // blocks with the reference tone on run under the guard too

        // The click reads its option on the audio thread while it sounds.
        engine->GetJobManager()->scheduleAndWait([] { BOptions::metronomeVolume = 0.125f; });
        engine->IO_SetMetronomeState(false);
        engine->IO_SetRefToneState(false);
        readBetweenBlocks();
        EXPECT_FALSE(metronomeOn);
        EXPECT_FALSE(refToneOn);
        // Switching off takes the option over as well: the volume is now 0.125, not the 0.25 it
        // was switched on with.
        EXPECT_EQ(metronome, 0.125f);
    }
    // Restored outside the inner scope, so the audio thread is joined before the options are
    // written.
    BOptions::metronomeVolume = savedMetronome;
    BOptions::refToneVolume = savedRefTone;
}

TEST_F(BEngineEditJobsTest, StoppingAPreviewThatDoesNotPlayChangesNothing)
{
    RealtimeHostBlocks audio(*engine);
    // Idle and loaded are both states in which nothing sounds. Each is tried with both values of
    // the argument, and the state must come out as it went in.
    for (auto state : {BEngine::kPreviewIdle, BEngine::kPreviewLoaded}) {
        engine->previewState.store(state);
        engine->IO_StopPreview(false);
        EXPECT_EQ(engine->previewState.load(), state);
        engine->IO_StopPreview(true);
        EXPECT_EQ(engine->previewState.load(), state);
    }
}

// ---- PGS-changed events ------------------------------------------------------------------------

int queuedPGSEvents(const BEngine& e, int program)
{
    // Walks the chained list and counts the events of one program. The tests expect at most one
    // per program.
    int n = 0;
    for (const BPGSChangedEvent* ev = e.pgsChangedEvents.First(); ev != nullptr;
         ev = BDoubleChainedArray<BPGSChangedEvent>::Next(ev))
        n += ev->program == program ? 1 : 0;
    return n;
}

TEST_F(BEngineEditJobsTest, PGSChangedEventsAreQueuedOncePerProgramUntilThePoolIsExhausted)
{
    BEngine& e = *engine;
    // No audio thread is started in this test, so nothing takes events out of the list while it is
    // being examined.
    ASSERT_EQ(e.pgsChangedEvents.Count(), 0);
    e.eventIdCounter = std::numeric_limits<std::int32_t>::max(); // the next id wraps to 1
    // Program 0, script slot 2 and channel 5, which the fields checked below repeat.
    ASSERT_TRUE(e.ScriptInsertPGSChangedEvent(0, 2, 5));
    ASSERT_EQ(e.pgsChangedEvents.Count(), 1);
    const BPGSChangedEvent& ev = *e.pgsChangedEvents.First();
    EXPECT_EQ(ev.time, 0);
    EXPECT_TRUE(ev.isNew);
    EXPECT_FALSE(ev.toMidiOut);
    EXPECT_EQ(ev.channel, 5);
    EXPECT_EQ(ev.group, -1);
    EXPECT_EQ(ev.program, 0);
    EXPECT_EQ(ev.scriptSlot, 2);
    EXPECT_EQ(ev.source, 2);
    EXPECT_EQ(ev.isSoft, 0);
    EXPECT_EQ(ev.ignoreMark, -1);
    EXPECT_FALSE(ev.handled);
    EXPECT_EQ(ev.holdCount, 0);
    EXPECT_EQ(ev.eventId, 1);
    // The counter holds the id given out last. After the largest 32-bit value it goes on at 1, so
    // neither 0 nor a negative id appears.
    EXPECT_EQ(e.eventIdCounter, 1);

    // Queued already: reported true, not queued again.
    EXPECT_TRUE(e.ScriptInsertPGSChangedEvent(0, 3, 1));
    EXPECT_EQ(queuedPGSEvents(e, 0), 1);
    EXPECT_EQ(e.eventIdCounter, 1);

    // Fill the pool with other programs; the one after the last record is refused.
    const int capacity = EngineConfig::kPGSChangedEventCapacity;
    // Starts at 1 because program 0 is still queued: capacity - 1 more events fill the list
    // exactly.
    for (int p = 1; p < capacity; ++p)
        ASSERT_TRUE(e.ScriptInsertPGSChangedEvent(p, 0, 0)) << p;
    EXPECT_EQ(e.pgsChangedEvents.Count(), capacity);
    EXPECT_FALSE(e.ScriptInsertPGSChangedEvent(capacity, 0, 0));
    EXPECT_TRUE(e.ScriptInsertPGSChangedEvent(7, 0, 0)) << "a queued program still answers true";
    // Empties the list before the fixture takes the engine down.
    e.pgsChangedEvents.Clear();
}

TEST_F(BEngineEditJobsTest, PGSChangedEventIsInsertedBetweenAudioBlocks)
{
    RealtimeHostBlocks audio(*engine);
    const std::uint32_t before = queuedJobs();
    // The id counter is compared instead of the list, so the check does not depend on whether a
    // block has already taken the event.
    const std::int32_t idBefore = engine->eventIdCounter;
    EXPECT_TRUE(engine->ScriptInsertPGSChangedEvent(0, 0, 0));
    EXPECT_EQ(queuedJobs() - before, 1u);
    EXPECT_NE(engine->eventIdCounter, idBefore);
}

// ---- modulator names ---------------------------------------------------------------------------

TEST_F(BEngineEditJobsTest, ModulatorAndTargetNamesAreSetBetweenAudioBlocks)
{
    BGroup& group = *program->GetGroup(1);
    // Internal slot 3 and external slot 2 are filled before the audio starts; the other slots used
    // below stay empty.
    BParInternalMod* intMod = group.intMods.Create(3);
    BParExternalMod* extMod = group.extMods.Create(2);
    ASSERT_NE(intMod, nullptr);
    ASSERT_NE(extMod, nullptr);
    // Makes targets 0 and 1 valid, so target 1 can be named while target 2 is refused.
    intMod->targetList.count = 2;

    RealtimeHostBlocks audio(*engine);
    // The arguments are program, group, modulator and target. Target -1 names the modulator
    // itself, 0 and above one of its targets.
    EXPECT_TRUE(engine->IO_SetModName(0, 1, 3, -1, "LFO_PITCH"));
    EXPECT_STREQ(intMod->GetName(), "LFO_PITCH");
    EXPECT_TRUE(engine->IO_SetModName(0, 1, 3, 1, "LFO_PITCH_TUNE"));
    EXPECT_STREQ(intMod->targetList.GetTargetName(1), "LFO_PITCH_TUNE");
    // One index runs over both kinds: the internal modulators come first, so external slot 2 is
    // found at kNumIntMods + 2.
    EXPECT_TRUE(engine->IO_SetModName(0, 1, BGroup::kNumIntMods + 2, -1, "VEL"));
    EXPECT_STREQ(extMod->GetName(), "VEL");

    // A name longer than the modulator holds is cut, never written past it.
    const std::string longName(200, 'x');
    EXPECT_TRUE(engine->IO_SetModName(0, 1, 3, -1, longName.c_str()));
    // One place of the name buffer is kept for the terminating zero.
    EXPECT_EQ(std::strlen(intMod->GetName()), static_cast<std::size_t>(BParModBase::kNameSize - 1));

    // Each row has one invalid index and is otherwise well formed, so a refusal can be traced to
    // that index.
    struct Bad {
        const char* what;
        int program, group, mod, target;
    };
    const Bad bad[] = {
        {"target at the count", 0, 1, 3, 2},  {"empty internal slot", 0, 1, 4, -1},
        {"empty external slot", 0, 1, 16, -1}, {"modulator past the end", 0, 1, BGroup::kNumMods, -1},
        {"negative modulator", 0, 1, -1, -1}, {"group past the end", 0, 3, 3, -1},
        {"no instrument", 130, 1, 3, -1},
    };
    for (const Bad& b : bad)
        EXPECT_FALSE(engine->IO_SetModName(b.program, b.group, b.mod, b.target, "NAME")) << b.what;
    EXPECT_FALSE(engine->IO_SetModName(0, 1, 3, -1, nullptr));
    // The target named earlier still has its name: none of the refused calls has changed it.
    EXPECT_STREQ(intMod->targetList.GetTargetName(1), "LFO_PITCH_TUNE");
}

// ---- zone level envelopes ----------------------------------------------------------------------

void fillEnvelope(BZoneLevelEnv& env, int points, float level, std::int16_t extModIdx)
{
    // Fills an envelope with values derived from the number of points, so that after an exchange
    // each field shows where it came from: 5 points give loop start 5 and release segment 4, 2
    // points give 2 and 1.
    std::vector<BZoneLevelEnvSegment> list(static_cast<std::size_t>(points));
    for (int i = 0; i < points; ++i)
        list[static_cast<std::size_t>(i)] = {i * 100, level, 0.0f};
    ASSERT_TRUE(env.SetEnv(list.data(), points));
    env.SetExtModIdx(extModIdx);
    env.loopActive = true;
    env.loopStart = points;
    env.releaseSegment = static_cast<std::int16_t>(points - 1);
}

// The zone's envelope g takes everything of the edited one, the edited one leaves with the old
// envelope, and only the update marks stay with their objects.
void expectExchanged(BZone& zone, int g, BZoneLevelEnv& edited)
{
    // The numbers are those of the callers: the zone's envelope was filled with 2 points, level
    // 0.5 and modulator 3, the edited one with 5 points, 0.75 and 9, and its update mark set to 7.
    // A caller using other values has to change them here too.
    const BZoneLevelEnv& now = *zone.GetLevelEnv(g);
    EXPECT_EQ(now.GetNumSegments(), 5);
    EXPECT_EQ(now.GetSegments()[4].level, 0.75f);
    EXPECT_EQ(now.GetExtModIdx(), 9);
    EXPECT_EQ(now.loopStart, 5);
    EXPECT_EQ(now.releaseSegment, 4);
    EXPECT_EQ(now.update, 1);
    EXPECT_EQ(edited.GetNumSegments(), 2);
    EXPECT_EQ(edited.GetSegments()[1].level, 0.5f);
    EXPECT_EQ(edited.GetExtModIdx(), 3);
    EXPECT_EQ(edited.loopStart, 2);
    // The 7 set by the caller is still on the edited object; had the marks been exchanged too, it
    // would be on the zone's envelope.
    EXPECT_EQ(edited.update, 7);
}

TEST_F(BEngineEditJobsTest, ZoneLevelEnvelopeIsExchangedBetweenAudioBlocks)
{
    // Added before the audio starts, so no job manager is needed.
    const int z = program->AddZone(0, nullptr);
    BZone* zone = program->GetZone(z);
    ASSERT_NE(zone, nullptr);
    fillEnvelope(*zone->GetLevelEnv(4), 2, 0.5f, 3);
    // Receives the zone's old points in the exchange. Being declared before the audio object, it
    // is destroyed after the audio thread has ended, and its points are freed in this thread.
    BZoneLevelEnv edited;
    fillEnvelope(edited, 5, 0.75f, 9);
    edited.update = 7;

    RealtimeHostBlocks audio(*engine);
    const std::uint32_t before = queuedJobs();
    ASSERT_TRUE(engine->ExchangeZoneLevelEnv(0, z, 4, edited));
    EXPECT_EQ(queuedJobs() - before, 1u);
    expectExchanged(*zone, 4, edited);

    // The two values just outside the range, one on each side.
    for (int g : {-1, BZone::kNumLevelEnvs})
        EXPECT_FALSE(engine->ExchangeZoneLevelEnv(0, z, g, edited)) << g;
    EXPECT_FALSE(engine->ExchangeZoneLevelEnv(0, z + 1, 4, edited));

    // The editor's template goes the same way into the slot stored with it.
    engine->zleTemplate = std::make_unique<BZoneLevelEnv>();
    // A template alone is not enough: until a slot is stored with it, the commit is refused.
    EXPECT_FALSE(engine->CommitTemplateZLE(0, z)) << "no slot stored with the template";
    fillEnvelope(*engine->zleTemplate, 3, 0.25f, 1);
    engine->zleTemplateSlot = 4;
    ASSERT_TRUE(engine->CommitTemplateZLE(0, z));
    EXPECT_EQ(zone->GetLevelEnv(4)->GetNumSegments(), 3);
    // The 5 points the zone received from the first exchange have now moved on into the template.
    EXPECT_EQ(engine->zleTemplate->GetNumSegments(), 5);
    audio.stop();
    engine->zleTemplate.reset(); // frees the old points in the control thread
}

TEST_F(DetachedProgram, ZoneLevelEnvelopeIsExchangedDirectlyWithoutAJobManager)
{
    ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
    const int z = program->AddZone(0, nullptr);
    BZone* zone = program->GetZone(z);
    ASSERT_NE(zone, nullptr);
    // Taken once the zone exists but before any points do, so the difference at the end covers the
    // two point arrays alone.
    const auto before = BPoolMem::globalPoolMem->GetBytesInUse();
    {
        fillEnvelope(*zone->GetLevelEnv(0), 2, 0.5f, 3);
        BZoneLevelEnv edited;
        fillEnvelope(edited, 5, 0.75f, 9);
        edited.update = 7;
        {
            // Both envelopes are filled before the guard begins. The exchange itself must manage
            // without allocating or freeing memory.
            platform::RealtimeScope realtime;
            ASSERT_TRUE(BEngine::ExchangeZoneLevelEnv(*zone, 0, edited, nullptr));
        }
        expectExchanged(*zone, 0, edited);
        EXPECT_FALSE(BEngine::ExchangeZoneLevelEnv(*zone, 0, *zone->GetLevelEnv(0), nullptr)) << "with itself";
        // Frees the 5 points now held by the zone; the 2 old ones go with the edited envelope at
        // the end of this scope. If both objects still held the same array, or one array were
        // lost, the byte count would not return to its start.
        zone->GetLevelEnv(0)->Clear();
    }
    EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), before) << "each point array is freed once";
}

// ---- zone range fix-up -------------------------------------------------------------------------

TEST(BEngineAsyncHelpers, ZoneRangeFixUpKeepsEdgesAndFadesWithinTheRange)
{
    struct Row {
        const char* what;
        // Tells which value was edited and so which side gives way. In the rows, 1 and 3 are a
        // high edge of key and velocity, 2 and 4 a low edge, 6 and 8 a low fade, 7 and 9 a high
        // fade.
        int kind;
        std::int16_t in[4];  // low, high, low fade, high fade
        std::int16_t out[4];
    };
    const Row rows[] = {
        {"high key clamped, fades fit", 1, {60, 200, 10, 50}, {60, 127, 10, 50}},
        {"high fade gives way first", 1, {60, 65, 10, 50}, {60, 65, 6, 0}},
        {"low follows a high below it", 1, {80, 70, 0, 0}, {70, 70, 0, 0}},
        {"negative fades become 0", 1, {0, 127, -3, -4}, {0, 127, 0, 0}},
        {"high velocity at least 1", 3, {0, 0, 0, 0}, {0, 1, 0, 0}},
        {"high key may be 0", 1, {0, -5, 0, 0}, {0, 0, 0, 0}},
        {"low key clamped, high follows", 2, {-7, -9, 0, 0}, {0, 0, 0, 0}},
        {"low edit: low fade gives way first", 2, {60, 65, 50, 10}, {60, 65, 0, 6}},
        {"low velocity at least 1", 4, {0, 127, 0, 0}, {1, 127, 0, 0}},
        {"low key above 127", 2, {300, 20, 0, 0}, {127, 127, 0, 0}},
        {"kinds 6 and 8 limit the high fade first", 6, {10, 19, 8, 8}, {10, 19, 8, 2}},
        {"kind 8 with a low fade wider than the range", 8, {10, 19, 20, 4}, {10, 19, 10, 0}},
        {"kinds 7 and 9 limit the low fade first", 7, {10, 19, 8, 8}, {10, 19, 2, 8}},
        {"kind 9 with a high fade wider than the range", 9, {10, 19, 4, 20}, {10, 19, 0, 10}},
        {"kind 5 changes nothing", 5, {80, 70, -1, 500}, {80, 70, -1, 500}},
        {"unknown kind changes nothing", 42, {80, 70, -1, 500}, {80, 70, -1, 500}},
    };
    for (const Row& r : rows) {
        // Copies, because the function writes its results back into its arguments.
        std::int16_t low = r.in[0], high = r.in[1], lowFade = r.in[2], highFade = r.in[3];
        // The two fades share the width high - low + 1. For 60 to 65 that is 6: with kind 1 a low
        // fade of 10 is cut to 6 and leaves 0 for the high fade. For 10 to 19 it is 10: with kind
        // 6 the low fade keeps its 8 and the high fade drops from 8 to 2.
        BEngine::AsyncHelpers::FixZoneRange(r.kind, low, high, lowFade, highFade);
        EXPECT_EQ(low, r.out[0]) << r.what;
        EXPECT_EQ(high, r.out[1]) << r.what;
        EXPECT_EQ(lowFade, r.out[2]) << r.what;
        EXPECT_EQ(highFade, r.out[3]) << r.what;
    }
}

} // namespace
