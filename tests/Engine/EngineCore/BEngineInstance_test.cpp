/*
 * Exercises what one engine owns and what all engines of a process share: the Disk and BGLoading
 * threads, the instance list, the sample pool and the real-time memory pool. The base fixture sets
 * the CPU option to one and insists that no engine is alive, because these counts are
 * process-wide; derived fixtures add a ready engine or a temporary home folder. Where a change has
 * to hold up during rendering, an AudioThreadRunner runs a callback on the audio side while the
 * test alters limits, and atomics carry the findings back. Destruction is often the step being
 * tested, so many cases hold the engine in a unique_ptr and reset it at a chosen point.
 */
#include "Engine/EngineCore/BEngine.h"

#include "Core/BHeapMem.h"
#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Samples/BStreamingEngine.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "Engine/Model/BZone.h"
#include "../AudioThreadRunner.h"
#include "../HostBlock.h"
#include "../MultiTestPool.h"
#include "TestSupport.h"
#include "platform/RealtimeScope.h"
#include "platform/ThreadPolicy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::ThreadPolicy;

// A new thread names itself once it runs: wait (bounded) until the system shows the name.
std::string nameOnceSet(platform::ThreadId thread, const std::string& expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string name = ThreadPolicy::threadName(thread);
    while (name != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        name = ThreadPolicy::threadName(thread);
    }
    // After five seconds the last name read is returned as it is, so the caller's comparison
    // prints the wrong name instead of the test hanging.
    return name;
}

// Yields until the engine reports exactly count running workers, and gives up with false after
// five seconds. The comparison is for equality, so too many workers time out just as too few do; a
// count of 0 succeeds at once when none runs.
bool waitForRunningWorkers(const BEngine& engine, int count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (engine.RunningAuxProcessThreads() != count) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Returns a copy taken under the shared lock. The copy is complete before the lock is released, so
// callers can compare it while instances come and go.
std::vector<BEngine*> instances()
{
    std::shared_lock lock(BEngine::s_bengineInstanceListLock);
    return BEngine::instList;
}

// Common ground for the engine tests: a global pool, a known CPU option and a process without
// engines. Tests that need another CPU count write the option after SetUp and before they build
// their engine.
class BEngineInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        // One CPU means no worker threads (the case {1, 0} further down), so an engine starts with
        // only the shared threads unless a test asks for more.
        settings.Set(BOptions::numCPUsUsed, 1);
        // A fatal failure here keeps the test body from running. A leftover engine would already
        // hold the shared threads and shift each instance count by one.
        ASSERT_EQ(BEngine::instCounter, 0) << "an engine of another test is still alive";
    }

    // As a base-class member it is destroyed after the members of a derived fixture, so an engine
    // held there is gone before the settings object.
    tessora::test::SettingsRestorer settings;
};

TEST_F(BEngineInstanceTest, FirstInstanceStartsTheSharedThreadsAndTheLastStopsThem)
{
    // References to the static handles, so the same two variables show the threads appear, persist
    // and vanish as instances come and go.
    OV::GP::HThread& disk = BStreamingEngine::diskStreamEngine.handle();
    OV::GP::HThread& loader = BBackgroundLoader::bglStreamEngine.handle();
    EXPECT_FALSE(disk.hasThread());
    EXPECT_FALSE(loader.hasThread());

    auto first = std::make_unique<BEngine>();
    ASSERT_TRUE(disk.hasThread());
    ASSERT_TRUE(loader.hasThread());
    const platform::ThreadId diskId = disk.nativeHandle();
    const platform::ThreadId loaderId = loader.nativeHandle();
    EXPECT_EQ(nameOnceSet(diskId, "Disk"), "Disk");
    EXPECT_EQ(nameOnceSet(loaderId, "BGLoading"), "BGLoading");
    EXPECT_EQ(BEngine::instCounter, 1);

    auto second = std::make_unique<BEngine>();
    EXPECT_EQ(BEngine::instCounter, 2);
    EXPECT_TRUE(disk.nativeHandle() == diskId) << "a second instance starts no second Disk thread";
    EXPECT_TRUE(loader.nativeHandle() == loaderId);
    EXPECT_EQ(instances(), (std::vector<BEngine*>{first.get(), second.get()}));

    BEngine* survivor = second.get();
    // The older instance goes first on purpose: the threads it started must stay, which shows that
    // they hang on the instance count and not on the engine that created them.
    first.reset();
    EXPECT_EQ(BEngine::instCounter, 1);
    EXPECT_EQ(instances(), std::vector<BEngine*>{survivor});
    ASSERT_TRUE(disk.hasThread()) << "the threads outlive all but the last instance";
    EXPECT_TRUE(disk.nativeHandle() == diskId);
    EXPECT_EQ(ThreadPolicy::threadName(diskId), "Disk");
    EXPECT_EQ(ThreadPolicy::threadName(loaderId), "BGLoading");

    second.reset();
    EXPECT_EQ(BEngine::instCounter, 0);
    EXPECT_TRUE(instances().empty());
    EXPECT_FALSE(disk.hasThread());
    EXPECT_FALSE(loader.hasThread());
    // The trigger objects must be gone along with the threads, so that nothing of the shared
    // machinery remains between the last instance and a later first one.
    EXPECT_FALSE(BStreamingEngine::triggerDFD.isCreated());
    EXPECT_FALSE(BBackgroundLoader::triggerBGL.isCreated());

    // A later first instance starts them again.
    auto again = std::make_unique<BEngine>();
    EXPECT_TRUE(disk.hasThread());
    EXPECT_TRUE(loader.hasThread());
}

TEST_F(BEngineInstanceTest, WorkersAreNamedByIndexAndShutdownJoinsThem)
{
    struct Case {
        int cpus;
        int workers;
    };
    // There is one worker fewer than CPUs, because the audio thread renders too, and 15 is the
    // ceiling: 4 CPUs give 3 workers, 16 give 15, and 20 still give 15.
    for (const Case c : {Case{1, 0}, Case{4, 3}, Case{16, 15}, Case{20, 15}}) {
        SCOPED_TRACE(c.cpus);
        BOptions::numCPUsUsed = c.cpus;
        auto engine = std::make_unique<BEngine>();
        EXPECT_FALSE(engine->HasAuxProcessThread(0)) << "the audio thread renders as index 0";
        // Also checks the indices without a worker. With 4 CPUs, 1 to 3 must report a thread and 4
        // to 15 must not.
        for (int i = 1; i < 16; ++i)
            EXPECT_EQ(engine->HasAuxProcessThread(i), i <= c.workers) << "worker " << i;
        ASSERT_TRUE(waitForRunningWorkers(*engine, c.workers));
        for (int i = 1; i <= c.workers; ++i) {
            const std::string expected = "AuxProcess #" + std::to_string(i);
            // The engine's own record of the name is compared directly, while the name known to
            // the system is polled for, since the thread sets it only after it has begun to run.
            EXPECT_EQ(engine->AuxProcessThreadName(i), expected);
            EXPECT_EQ(nameOnceSet(engine->AuxProcessThreadId(i), expected), expected);
        }

        engine->ShutdownEngine(true);
        EXPECT_EQ(engine->RunningAuxProcessThreads(), 0) << "shutdown returns after every worker ended";
        engine->ShutdownEngine(true); // the destructor's second call finds nothing left to stop
    }
}

TEST_F(BEngineInstanceTest, WorkersStartedUnderOneOptionAreStoppedAfterItChanged)
{
    BOptions::numCPUsUsed = 3;
    auto engine = std::make_unique<BEngine>();
    ASSERT_TRUE(waitForRunningWorkers(*engine, 2));
    // Two workers are running when the option drops to one. A shutdown that derived its worker
    // count from the option would now find none to stop and leave both behind.
    BOptions::numCPUsUsed = 1;
    engine->ShutdownEngine(false);
    EXPECT_EQ(engine->RunningAuxProcessThreads(), 0);
}

TEST_F(BEngineInstanceTest, ShutdownSuspendsAndClearsTheMultiBeforeTheWorkersLeave)
{
    // Two CPUs give one worker, so the shutdown has a thread to stop as well as a multi to clear.
    BOptions::numCPUsUsed = 2;
    auto engine = std::make_unique<BEngine>();
    ASSERT_EQ(engine->GetBank()->NewProgram(0), BBank::Result::ok);
    ASSERT_NE(engine->GetProgram(0), nullptr);
    engine->ShutdownEngine(true);
    EXPECT_TRUE(engine->IsProcessingSuspended());
    ASSERT_NE(engine->GetBank(), nullptr) << "the multi is deleted with the engine, not before";
    EXPECT_EQ(engine->GetProgram(0), nullptr);
    EXPECT_EQ(engine->formManager, nullptr);
}

TEST(BEngineIdentity, ConstantTexts)
{
    EXPECT_STREQ(BEngine::GetApplicationName(), "Tessora");
    EXPECT_STREQ(BEngine::GetApplicationRegKey(), "Tessora Application");
    // Only the length is pinned, not the text itself.
    EXPECT_EQ(std::string(BEngine::GetApplicationPID()).size(), 3u);
}

TEST(BEngineIdentity, ThreadLocalKeyIsCreatedOnceAndPerThread)
{
    ASSERT_EQ(BEngine::InitializeTLS(), 0);
    // A repeated call has to report success as well, since more than one caller may want the key
    // to exist.
    ASSERT_EQ(BEngine::InitializeTLS(), 0);
    ASSERT_TRUE(BEngine::tlsKey.valid());
    int marker = 0;
    // A fresh thread is used because a thread-local value starts as null there, whatever other
    // threads have stored. The address of marker is just a recognisable value, and the join keeps
    // marker alive for as long as the thread uses it.
    std::thread([&] {
        EXPECT_EQ(BEngine::tlsKey.get(), nullptr) << "a new thread has not locked its stack yet";
        EXPECT_TRUE(BEngine::tlsKey.set(&marker));
        EXPECT_EQ(BEngine::tlsKey.get(), &marker);
    }).join();
    BEngine::MakeProcessImageRealtimeCapable();
}

// Adds a ready engine to the base fixture. It is built after the base SetUp, because that checks
// that no instance exists and sets the CPU option the constructor is to see.
class BEngineMembersTest : public BEngineInstanceTest {
protected:
    void SetUp() override
    {
        BEngineInstanceTest::SetUp();
        engine = std::make_unique<BEngine>();
    }
    std::unique_ptr<BEngine> engine;
};

TEST_F(BEngineMembersTest, ListenerItemsStayOrderedAndKeepTheirFirstValue)
{
    using Item = BEngine::SignalListenerItem;
    // Each row holds program, script slot, signal type and value, so one comparison covers the
    // order of the items and their contents.
    auto triples = [&] {
        std::vector<std::vector<int>> out;
        for (const Item& item : engine->listenerItems())
            out.push_back({item.program, item.scriptSlot, item.signalType, item.value});
        return out;
    };
    engine->insertListenerItem(1, 0, 5, 10);
    engine->insertListenerItem(1, 2, 4, 20);
    // A new item goes in front of the first one that is at or above it in all three keys. For (1,
    // 2, 3), the item (1, 0, 5) fails on the slot, 0 being below 2, and (1, 2, 4) passes, so it
    // lands between them.
    engine->insertListenerItem(1, 2, 3, 30);
    EXPECT_EQ(triples(), (std::vector<std::vector<int>>{{1, 0, 5, 10}, {1, 2, 3, 30}, {1, 2, 4, 20}}));

    engine->insertListenerItem(0, 5, 1, 40); // no item is at or above it in all three: appended
    // Program 0 ends up behind program 1, so the list is not a plain sort by program: the slots
    // already listed, 0 and 2, are all below 5.
    EXPECT_EQ(triples().back(), (std::vector<int>{0, 5, 1, 40}));

    engine->insertListenerItem(1, 2, 3, 99);
    EXPECT_EQ(triples()[1], (std::vector<int>{1, 2, 3, 30})) << "an existing triple keeps its value";
    // Inserting leaves the value of a listed item alone; this is the call that overwrites it, here
    // 30 by 99.
    engine->changeListenerPar(1, 2, 3, 99);
    EXPECT_EQ(triples()[1], (std::vector<int>{1, 2, 3, 99}));
    engine->changeListenerPar(7, 7, 7, 1); // no such item: nothing
    EXPECT_EQ(triples().size(), 4u);
    for (const Item& item : engine->listenerItems())
        EXPECT_EQ(item.state, 0);

    // Deletion goes by program and script slot and ignores the signal type: both (1, 2) items
    // leave, while (1, 0) and (0, 5) stay.
    engine->deleteListenerItems(1, 2);
    EXPECT_EQ(triples(), (std::vector<std::vector<int>>{{1, 0, 5, 10}, {0, 5, 1, 40}}));
}

TEST_F(BEngineMembersTest, InterfaceFlagsAreTakenOnce)
{
    // The flag starts clear, one request makes one fetch return true, and that fetch clears it
    // again, so a request is acted on once.
    EXPECT_FALSE(engine->fetchUpdateHostDisplay());
    engine->setUpdateHostDisplay();
    EXPECT_TRUE(engine->fetchUpdateHostDisplay());
    EXPECT_FALSE(engine->fetchUpdateHostDisplay());

    EXPECT_FALSE(engine->checkAndResetMustUpdateAutomationBrowser());
    engine->doUpdateAutomationInHostAfterScriptChange();
    EXPECT_TRUE(engine->automationChangedByScript);
    EXPECT_TRUE(engine->checkAndResetMustUpdateAutomationBrowser());
    EXPECT_FALSE(engine->checkAndResetMustUpdateAutomationBrowser());
}

// The sample-object pool the channel buffers come from, installed for one test when the process
// has none (and removed again).
class ScopedSampleObjPool {
public:
    explicit ScopedSampleObjPool(std::size_t arena)
    {
        // An existing pool is left in place and m_pool stays null. ours() then returns false and
        // the test skips, because its byte counts need a pool that nothing else uses.
        if (BPoolMem::globalSampleObjPoolMem != nullptr)
            return;
        m_pool = std::make_unique<BPoolMemInstance<PMThreadSync::LikelyConcurrent>>();
        m_pool->AddNewArena(arena);
        // Fixed once its single arena is in, so a request that does not fit fails instead of
        // adding an arena. The oversized channel block in the test depends on this.
        m_pool->SetFixed(true);
        BPoolMem::globalSampleObjPoolMem = m_pool.get();
    }
    ~ScopedSampleObjPool()
    {
        // Clears the global pointer before m_pool frees the pool behind it. A pool that was
        // already there is not touched.
        if (m_pool)
            BPoolMem::globalSampleObjPoolMem = nullptr;
    }
    bool ours() const noexcept { return m_pool != nullptr; }

private:
    std::unique_ptr<BPoolMemInstance<PMThreadSync::LikelyConcurrent>> m_pool;
};

TEST_F(BEngineInstanceTest, ChannelBufferBlockFollowsTheChannelCountAndSurvivesAnEmptyPool)
{
    // Declared before the engine so that it is destroyed after it, even when an ASSERT leaves the
    // test early: the engine's channel buffers live in this pool.
    ScopedSampleObjPool pool(1u << 20);
    if (!pool.ours())
        GTEST_SKIP() << "the process already has a sample-object pool";
    auto engine = std::make_unique<BEngine>();
    ASSERT_EQ(engine->maxNumChannels, 64);
    std::uint8_t* first = engine->channelBufferBlock;
    ASSERT_NE(first, nullptr);
    const std::uint64_t used64 = BPoolMem::globalSampleObjPoolMem->GetBytesInUse();
    // 64 channels give 128 buffers, two per channel. Buffers are kChannelBufferBytes apart, and
    // the byte right behind a buffer's data is its valid mark, 0 in a new block.
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(first[i * BEngine::kChannelBufferBytes + BEngine::kChannelBufferDataBytes], 0) << "buffer " << i;

    first[BEngine::kChannelBufferDataBytes] = 1; // a buffer marked valid in the old block
    engine->maxNumChannels = 2;
    // Exchanges the block to match the new limit: 2 channels need 4 buffers. They must start
    // unmarked, so the mark set in the old block may not be carried over.
    engine->MaxNumChannelsChanged();
    ASSERT_NE(engine->channelBufferBlock, nullptr);
    EXPECT_EQ(engine->channelBuffersInUse, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(engine->channelBufferBlock[i * BEngine::kChannelBufferBytes + BEngine::kChannelBufferDataBytes], 0);
    EXPECT_LT(BPoolMem::globalSampleObjPoolMem->GetBytesInUse(), used64) << "the old block went back to the pool";

    std::uint8_t* small = engine->channelBufferBlock;
    engine->maxNumChannels = 4096; // 17 MB: more than the fixed pool holds
    engine->MaxNumChannelsChanged();
    EXPECT_EQ(engine->channelBufferBlock, small) << "without memory the current block stays";
    // Back to the limit that the kept block was built for, so limit and block agree again when the
    // engine is destroyed.
    engine->maxNumChannels = 2;
    engine.reset();
    EXPECT_EQ(BPoolMem::globalSampleObjPoolMem->GetBytesInUse(), 0u);
}

// ---- voices and the memory that follows the limits ----------------------------------------------

using VoicePool = BDoubleChainedArray<BVoice>;

// The audio side fills the whole pool every block and walks it, so slots linked while it runs
// would show as a short or broken list.
TEST_F(BEngineInstanceTest, VoicePoolGrowsWhileTheAudioThreadFillsAndWalksIt)
{
    auto engine = std::make_unique<BEngine>();
    BEngine& e = *engine;
    ASSERT_EQ(e.voices.Capacity(), 16);
    // The callback runs on the audio side and only records into these atomics; the test thread
    // judges them.
    std::atomic<int> listedLastBlock{0};
    std::atomic<int> brokenWalks{0};
    {
        tessora::test::AudioThreadRunner audio(e, [&] {
            platform::RealtimeScope realtime;
            // Insert returns null once no slot is free, so this takes every slot the pool has in
            // this block.
            while (e.voices.Insert(nullptr) != nullptr) {
            }
            int listed = 0;
            for (BVoice* v = e.voices.First(); v != nullptr; v = VoicePool::Next(v)) {
                if (VoicePool::IsFree(v))
                    brokenWalks.fetch_add(1);
                ++listed;
            }
            // The walk has to meet as many voices as Count reports and as many as there are slots.
            // A slot that was counted but not properly linked shows up as a difference.
            if (listed != e.voices.Count() || listed != e.voices.Capacity())
                brokenWalks.fetch_add(1);
            listedLastBlock.store(listed);
            // Gives all slots back, so the next block fills the pool from empty again and picks up
            // any slots added in between.
            e.voices.Clear();
        });
        for (int n : {64, 200, 1024}) {
            SCOPED_TRACE(n);
            e.maxNumVoices = n;
            e.MaxNumVoicesChanged();
            EXPECT_EQ(e.voices.Capacity(), n);
            // Lets the callback run with the new capacity before its last count is read; without
            // the wait the value could still come from a block before the growth.
            audio.AwaitBlocks(2);
            EXPECT_EQ(listedLastBlock.load(), n) << "the audio side reaches every new slot";
        }
    }
    EXPECT_EQ(brokenWalks.load(), 0);

    // Shrinking needs the voices stopped; the audio thread has gone.
    e.maxNumVoices = 8;
    e.MaxNumVoicesChanged();
    EXPECT_EQ(e.voices.Capacity(), 8);
    int inserted = 0;
    // Counts by inserting, since the shortened free list has to end after 8 slots and not merely
    // report that capacity.
    while (e.voices.Insert(nullptr) != nullptr)
        ++inserted;
    EXPECT_EQ(inserted, 8);
}

TEST_F(BEngineInstanceTest, VoiceObjectPoolFollowsTheLoadedInstruments)
{
    // kNone leaves the multi empty, kSingle puts a program straight into slot 0, and kBank makes a
    // container there first.
    enum SlotKind { kNone, kSingle, kBank };
    struct Case {
        const char* name;
        SlotKind kind;
        std::uint32_t objectSize;
        int instrumentLimit;
        int slotLimit;
        std::size_t expected;
    };
    // The expected need is the object size plus a fifth, cut to whole bytes, times the voice
    // limit, rounded up to a multiple of 64, with 1048576 as the floor. For 51401 bytes and 17
    // voices, 61681 times 17 is 1048577, which becomes 1048640. For 1000 bytes and 16 voices the
    // need is 19200, so the floor applies.
    const Case cases[] = {
        {"empty multi", kNone, 0, 0, 0, 1048576},
        {"small need stays at the minimum", kSingle, 1000, 16, 0, 1048576},
        {"need of 1048577 rounds to 64", kSingle, 51401, 17, 99, 1048640},
        {"instrument limit", kSingle, 100000, 16, 99, 1920000},
        {"bank uses the slot's limit", kBank, 100000, 99, 10, 1200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_unique<BEngine>();
        BBank& multi = *engine->GetBank();
        // With a container in the slot, the slot's own limit counts and the instrument's does not:
        // 120000 times 10 is 1200000, although the instrument allows 99. In the single cases it is
        // the other way round, and the slot's 99 has no effect.
        if (c.kind == kBank) {
            ASSERT_EQ(multi.NewProgramContainer(0), BBank::Result::ok);
        }
        if (c.kind != kNone) {
            ASSERT_EQ(multi.NewProgram(0), BBank::Result::ok);
            BProgram* program = engine->GetProgram(0);
            ASSERT_NE(program, nullptr);
            ASSERT_NE(program->GetGroup(0), nullptr);
            program->GetGroup(0)->sizeSoundObjects = c.objectSize;
            program->voiceLimits[0].maxNumVoices = c.instrumentLimit;
            multi.slots[0]->voiceLimit.maxNumVoices = c.slotLimit;
        }
        // The size and limits above were written straight into the model; this call makes the pool
        // follow them.
        engine->GroupObjSizeChanging();
        EXPECT_EQ(engine->VoiceObjectPoolBytesNeeded(), c.expected);
        const BEngine::VoiceObjectPool* pool = engine->GetVoiceObjectPool();
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->GetArenaBytes(), c.expected);
        EXPECT_EQ(pool->GetArenaCount(), 1u);
        engine->GroupObjSizeChanging();
        EXPECT_EQ(engine->GetVoiceObjectPool(), pool) << "an unchanged need keeps the pool";
    }
}

// The pool is exchanged between blocks while the audio side allocates from it every block.
TEST_F(BEngineInstanceTest, VoiceObjectPoolIsExchangedBetweenBlocks)
{
    auto engine = std::make_unique<BEngine>();
    BEngine& e = *engine;
    ASSERT_EQ(e.GetBank()->NewProgram(0), BBank::Result::ok);
    BProgram* program = e.GetProgram(0);
    program->voiceLimits[0].maxNumVoices = 16;
    std::atomic<int> failedAllocations{0};
    const BEngine::VoiceObjectPool* first = e.GetVoiceObjectPool();
    {
        tessora::test::AudioThreadRunner audio(e, [&] {
            platform::RealtimeScope realtime;
            // Fetched anew in each block, because the pool may have been exchanged since the last
            // one and a pointer kept from then would refer to the old pool.
            BEngine::VoiceObjectPool* pool = e.GetVoiceObjectPool();
            void* object = pool->Alloc(4096);
            if (object == nullptr) {
                failedAllocations.fetch_add(1);
            } else {
                std::memset(object, 1, 4096);
            }
            pool->Free(object);
        });
        // 200000 bytes plus a fifth is 240000, and 16 voices make that 3840000, well above the
        // minimum, so the pool has to be replaced. Setting the size to 0 later shrinks it to the
        // minimum again.
        program->GetGroup(0)->sizeSoundObjects = 200000;
        e.GroupObjSizeChanging();
        EXPECT_NE(e.GetVoiceObjectPool(), first);
        EXPECT_EQ(e.GetVoiceObjectPool()->GetArenaBytes(), 3840000u);
        audio.AwaitBlocks(2);
        program->GetGroup(0)->sizeSoundObjects = 0;
        e.GroupObjSizeChanging();
        EXPECT_EQ(e.GetVoiceObjectPool()->GetArenaBytes(), BEngine::kMinVoiceObjectPoolBytes);
        audio.AwaitBlocks(2);
    }
    EXPECT_EQ(failedAllocations.load(), 0);
}

// Everything an instance takes from the real-time pool goes back when it is destroyed.
TEST_F(BEngineInstanceTest, RenderBlockAndPoolsReturnToTheRealtimePool)
{
    // The pool is shared by the whole process, so only the difference across the engine's life
    // means anything, not the absolute figure.
    const std::uint64_t before = BPoolMem::globalPoolMem->GetBytesInUse();
    auto engine = std::make_unique<BEngine>();
    ASSERT_TRUE(engine->RenderBlockFromPool());
    const std::uint8_t* area = engine->GetRenderArea();
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(std::all_of(area, area + BEngine::kRenderAreaBytes, [](std::uint8_t b) { return b == 0; }));
    for (int i = 0; i < EngineConfig::kMaxRenderThreads; ++i) {
        const BProcessData* data = engine->GetProcessData(i);
        // The records sit directly behind the render area in the same block, with record i
        // starting i times sizeof(BProcessData) after its end.
        ASSERT_EQ(reinterpret_cast<const std::uint8_t*>(data),
                  area + BEngine::kRenderAreaBytes + static_cast<std::size_t>(i) * sizeof(BProcessData));
        // Read by memcpy rather than through a member, so the check pins the position of the index
        // in memory. The start value -1 cannot pass for an index.
        std::int32_t first = -1;
        std::memcpy(&first, data, sizeof first);
        EXPECT_EQ(first, i) << "the first int32 names the render thread";
        EXPECT_EQ(data->numFrames, 0);
    }
    // The first index past the end must give null and not an address behind the block.
    EXPECT_EQ(engine->GetProcessData(EngineConfig::kMaxRenderThreads), nullptr);
    engine->maxNumVoices = 300;
    // Enlarges the voice pool before the engine goes, so the final balance also covers storage
    // taken after construction.
    engine->MaxNumVoicesChanged();
    engine.reset();
    EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), before);
}

// Without room in the real-time pool the render block comes from the general heap: every render
// thread still finds its record and a block runs.
TEST_F(BEngineInstanceTest, RenderBlockFallsBackToTheHeapWhenThePoolIsFull)
{
    BPoolMemInstance<PMThreadSync::LikelyConcurrent> small;
    small.AddNewArena(256u << 10);
    // Together with the 256 KiB arena this leaves no way to fit the render block, as the pool
    // cannot grow.
    small.SetFixed(true);
    BPoolMem* global = BPoolMem::globalPoolMem;
    BPoolMem::globalPoolMem = &small;
    {
        auto engine = std::make_unique<BEngine>();
        EXPECT_FALSE(engine->RenderBlockFromPool());
        for (int i = 0; i < EngineConfig::kMaxRenderThreads; ++i)
            EXPECT_EQ(engine->GetProcessData(i)->threadIndex, i);
        tessora::test::runHostBlock(*engine, nullptr, 64);
    }
    // Restored only after the inner scope has destroyed the engine, so the small pool was still
    // the global one while the engine gave its memory back.
    BPoolMem::globalPoolMem = global;
}

TEST_F(BEngineMembersTest, EnginePoolMemoryIsOneFixedArenaSharedByThreads)
{
    BPoolMem& pool = engine->GetEnginePoolMem();
    EXPECT_EQ(pool.GetArenaBytes(), BEngine::kEnginePoolBytes);
    EXPECT_TRUE(pool.IsFixed());
    // 12 MiB are taken first so that the 8 MiB asked for next no longer fit into the arena.
    void* big = pool.Alloc(12u << 20);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(pool.Alloc(8u << 20), nullptr) << "the pool never grows past its arena";
    pool.Free(big);

    // Script parsers of several threads allocate at once.
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the thread may not have read it
        // yet. pool and failed are references, which is fine as both outlive the joins below.
        threads.emplace_back([&pool, &failed, t] {
            for (int i = 0; i < 2000; ++i) {
                // Sizes cycle from 64 to 256 bytes in steps of 32, so the threads mix block sizes
                // as they allocate and free.
                auto* p = static_cast<unsigned char*>(pool.Alloc(64 + static_cast<std::size_t>(i % 7) * 32));
                if (p == nullptr) {
                    failed.fetch_add(1);
                    continue;
                }
                p[0] = static_cast<unsigned char>(t);
                pool.Free(p);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(pool.GetBytesInUse(), 0u);
}

TEST_F(BEngineMembersTest, MissingSampleRecordsAreOrderedAndUniqueByReferencedName)
{
    auto record = [](const char* path) { return BMissingSampleResolveInfo(BFileName(path, false)); };
    BMissingSamples& set = engine->GetMissingSamples();
    EXPECT_TRUE(set.addMissing(record("/lib/b.wav")));
    EXPECT_TRUE(set.addMissing(record("/lib/a.wav")));
    BMissingSampleResolveInfo again = record("/lib/b.wav");
    // The duplicate differs in its state, so the check of b->state further down would reveal a
    // stored record that had been overwritten.
    again.state = BMissingSampleResolveInfo::kSkip;
    EXPECT_FALSE(set.addMissing(again)) << "a second record of a file changes nothing";

    ASSERT_EQ(set.size(), 2u);
    // b.wav was added first, yet a.wav comes first: the order follows the file name and not the
    // order of insertion.
    EXPECT_TRUE(set.begin()->second.referencedFileName.IsEqual(BFileName("/lib/a.wav", false)));
    BMissingSampleResolveInfo* b = set.getMissingInfo(BFileName("/lib/b.wav", false));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->state, BMissingSampleResolveInfo::kMissing);
    EXPECT_EQ(set.getMissingInfo(BFileName("/lib/c.wav", false)), nullptr);
}

// ---- preview -------------------------------------------------------------------------------------

TEST_F(BEngineMembersTest, StopPreviewAsksOnlyAPlayingPreviewAndNotWhileSuspended)
{
    struct Case {
        const char* name;
        std::int32_t state;
        bool suspended;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"playing", BEngine::kPreviewPlaying, false, BEngine::kPreviewStopRequested},
        {"loaded", BEngine::kPreviewLoaded, false, BEngine::kPreviewLoaded},
        {"start requested", BEngine::kPreviewStartRequested, false, BEngine::kPreviewStartRequested},
        {"suspended engine", BEngine::kPreviewPlaying, true, BEngine::kPreviewPlaying},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.suspended)
            engine->IO_EngineFullStop(-1);
        engine->previewState = c.state;
        // With false the call leaves a request and returns. No audio thread runs during these
        // cases, so nothing answers the request and the state can be read just as the call left
        // it.
        engine->IO_StopPreview(false);
        EXPECT_EQ(engine->previewState.load(), c.expected);
        if (c.suspended)
            engine->IO_ResumeEngineFullStop(-1);
    }

    // Waiting, the request goes through the audio thread and the call returns once it is answered.
    tessora::test::AudioThreadRunner audio(*engine);
    engine->previewState = BEngine::kPreviewPlaying;
    // With true the call waits for an answer, which is why the runner was started first. The state
    // passes from playing through the stop request back to loaded, so the sample remains ready.
    engine->IO_StopPreview(true);
    EXPECT_EQ(engine->previewState.load(), BEngine::kPreviewLoaded);
}

TEST_F(BEngineMembersTest, APreviewSampleIsReleasedOnlyWhenLoadedAndNotPlaying)
{
    // Sets up what a loaded preview holds: a pooled sample, referenced by the preview zone and by
    // previewSample. The state is left to the caller, as it decides whether the sample may be
    // released.
    auto load = [&](const char* path) {
        BSample* sample = BSamplePool::AcquireSample(BFileName(path, false));
        engine->previewZone->SetSampleRef(sample);
        engine->previewSample = sample;
        return sample;
    };
    BSample* sample = load("/samples/preview-one.wav");
    engine->previewState = BEngine::kPreviewPlaying;
    engine->IO_ClearPreviewSample();
    EXPECT_TRUE(BSamplePool::Contains(sample)) << "a playing preview keeps its sample";

    engine->previewState = BEngine::kPreviewLoaded;
    // Once the preview is merely loaded, the release clears everything together: the pool entry,
    // the pointer, the zone's reference and the state.
    engine->IO_ClearPreviewSample();
    EXPECT_FALSE(BSamplePool::Contains(sample));
    EXPECT_EQ(engine->previewSample, nullptr);
    EXPECT_EQ(engine->previewZone->GetSample(), nullptr);
    EXPECT_EQ(engine->previewState.load(), BEngine::kPreviewIdle);

    BSample* second = load("/samples/preview-two.wav");
    engine->previewState = BEngine::kPreviewLoaded;
    engine->ShutdownEngine(false);
    EXPECT_FALSE(BSamplePool::Contains(second)) << "shutdown releases a loaded preview";
    EXPECT_EQ(engine->previewState.load(), BEngine::kPreviewIdle);
}

// ---- slot output mask ----------------------------------------------------------------------------

TEST_F(BEngineMembersTest, OutputMaskSelectsTheNthPartitionOfItsChannelCount)
{
    BOutputConfiguration& config = engine->GetBank()->outputConfiguration;
    config.ResetParameters();
    const std::int16_t channels[] = {2, 8, 2, 2, 0, 6};
    for (int p = 0; p < 6; ++p)
        config.SetPartitionChannels(p, channels[p]);
    struct Case {
        unsigned mask;
        int partition;
    };
    // The upper 16 bits of the mask give a channel count and the lower 16 bits an index among the
    // partitions with that count. Two-channel partitions are 0, 2 and 3, so index 1 selects 2,
    // index 2 selects 3, and index 3 matches nothing and yields 0. The six-channel partition 5
    // stands behind the empty partition 4 and is not selected, so that mask yields 0 too.
    for (const Case c : {Case{(2u << 16) | 1u, 2}, Case{2u << 16, 0}, Case{(2u << 16) | 2u, 3}, Case{8u << 16, 1},
                         Case{(2u << 16) | 3u, 0}, Case{6u << 16, 0}}) {
        SCOPED_TRACE(c.mask);
        BProgramContainer* slot = engine->GetContainer(0);
        // Starts from a partition that none of the cases expects, so a result of 0 was really
        // written by SetOutputMask.
        slot->outputPartition = 5;
        slot->SetOutputMask(c.mask);
        EXPECT_EQ(slot->outputPartition, c.partition);
    }
}

// ---- the shared sample pool and the last instance ---------------------------------------------

TEST_F(BEngineInstanceTest, TheLastInstanceEmptiesTheSamplePool)
{
    auto first = std::make_unique<BEngine>();
    auto second = std::make_unique<BEngine>();
    // Neither engine refers to this sample, so it can leave the pool only when the pool itself is
    // emptied, not because some instrument let go of it.
    BSample* held = BSamplePool::AcquireSample(BFileName("/samples/held-by-nobody.wav", false));
    ASSERT_NE(held, nullptr);
    const int count = BSamplePool::GetNumSamples();

    first.reset();
    EXPECT_TRUE(BSamplePool::Contains(held)) << "the other instance may still play it";
    EXPECT_EQ(BSamplePool::GetNumSamples(), count);
    second.reset();
    EXPECT_EQ(BSamplePool::GetNumSamples(), 0);
}

// ---- defaults -------------------------------------------------------------------------------------

// The default files live in the application-data folder, which the process fixes on first use: one
// temporary home for the whole suite, emptied before each test.
class BEngineDefaultsTest : public BEngineInstanceTest {
protected:
    static void SetUpTestSuite() { s_home = new tessora::test::ScopedHome(); }
    static void TearDownTestSuite()
    {
        delete s_home;
        s_home = nullptr;
    }

    void SetUp() override
    {
        BEngineInstanceTest::SetUp();
        // The default multi is a container body, made by the sampler's item factory as the
        // application installs it.
        m_savedFactory = OV::SOUND::ItemFactory::getInstance();
        OV::SOUND::ItemFactory::setInstance(OVSItemFactory::getInstance());
        std::string folder;
        BOptions::GetDefFilesBasePath().ToOSPath(folder, BFileName::kStylePosix);
        m_folder = folder;
        // Must come before remove_all: a path that does not begin with the temporary home is some
        // other data folder, and it would be deleted with all its contents.
        if (folder.rfind(s_home->dir().str(), 0) != 0)
            GTEST_SKIP() << "the application-data folder was fixed by an earlier test in this process";
        std::filesystem::remove_all(m_folder);
    }

    void TearDown() override
    {
        // TearDown also runs after a skip in SetUp, and by then the saved factory has already been
        // set, so this restores it on either path.
        OV::SOUND::ItemFactory::setInstance(m_savedFactory);
        BEngineInstanceTest::TearDown();
    }

    std::filesystem::path file(const char* name) const { return m_folder / name; }

    static inline tessora::test::ScopedHome* s_home = nullptr;
    std::filesystem::path m_folder;
    OV::SOUND::ItemFactory* m_savedFactory = nullptr;
};

TEST_F(BEngineDefaultsTest, AFirstStartWritesBothDefaultFilesOnce)
{
    auto engine = std::make_unique<BEngine>();
    engine->InitDefaults("outputs_sta.cfg");
    EXPECT_TRUE(engine->defaultsInitialised);
    EXPECT_FALSE(engine->defaultMultiLoaded) << "there was no default multi to load";
    EXPECT_TRUE(std::filesystem::is_regular_file(file("tessora_def.otm")));
    EXPECT_TRUE(std::filesystem::is_regular_file(file("outputs_sta.cfg")));
    EXPECT_EQ(engine->GetBank()->GetName(), "New (default)");

    // The new name makes a repeated load visible: if the second InitDefaults read the file again,
    // the name would return to New (default).
    engine->GetBank()->SetName("Live");
    engine->InitDefaults("other.cfg");
    EXPECT_EQ(engine->defOutputConfFileName, "outputs_sta.cfg") << "the second call's name is ignored";
    EXPECT_FALSE(std::filesystem::exists(file("other.cfg")));
    EXPECT_EQ(engine->GetBank()->GetName(), "Live");
}

TEST_F(BEngineDefaultsTest, TheDefaultMultiIsReadFromItsFile)
{
    {
        // This engine ends with the scope, so the program, slot name and tempo seen by the next
        // one have to come from the saved file.
        auto author = std::make_unique<BEngine>();
        ASSERT_EQ(author->GetBank()->NewProgram(0), BBank::Result::ok);
        author->GetBank()->slots[0]->name = "pads";
        author->GetBank()->masterTempo = 97000;
        ASSERT_TRUE(author->SaveDefaultMulti(false));
    }
    auto engine = std::make_unique<BEngine>();
    engine->InitDefaults("outputs_sta.cfg");
    EXPECT_TRUE(engine->defaultMultiLoaded);
    EXPECT_EQ(engine->GetBank()->slots[0]->name, "pads");
    EXPECT_NE(engine->GetProgram(0), nullptr);
    EXPECT_EQ(engine->GetBank()->masterTempo, 97000);
    EXPECT_EQ(engine->GetBank()->GetName(), "New (default)");
}

TEST_F(BEngineDefaultsTest, AnUnreadableDefaultMultiIsReplacedByTheCurrentOne)
{
    // SetUp has removed the folder, and an ofstream does not create missing directories.
    std::filesystem::create_directories(m_folder);
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before the engine looks for the file.
    std::ofstream(file("tessora_def.otm"), std::ios::binary) << "not a multi at all";
    auto engine = std::make_unique<BEngine>();
    engine->InitDefaults("outputs_sta.cfg");
    EXPECT_FALSE(engine->defaultMultiLoaded);
    EXPECT_EQ(engine->GetBank()->GetName(), "New (default)");

    // A separate instance reads the file from scratch, so the result does not rest on anything the
    // first engine still holds in memory.
    auto next = std::make_unique<BEngine>();
    EXPECT_TRUE(next->LoadDefaultMulti(false)) << "the file was written again in a readable form";
}

} // namespace

namespace {

// Kilobytes of locked memory of this process, from /proc/self/status ("VmLck:").
long lockedKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The prefix is 6 characters long; strtol then skips the blanks, reads the number and stops at
    // the unit behind it.
    while (std::getline(status, line))
        if (line.rfind("VmLck:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    // Reached when the file or the entry does not exist. The test treats a negative value as
    // unknown and leaves out its comparisons.
    return -1;
}

} // namespace

TEST_F(BEngineInstanceTest, TheInstanceStaysLockedForItsLifeWhereLockingWorksAndItsStorageIsOpen)
{
    const bool saved = BHeapMem::pageLockingAvailable;
    for (bool available : {false, true}) {
        BHeapMem::pageLockingAvailable = available;
        const long before = lockedKiB();
        {
            // Built in an inner scope so that its destructor has run before the locked memory is
            // read again below.
            BEngine engine;
            EXPECT_EQ(engine.inMemoryStorage.getAccessMode(), OV::GP::IStorage::eAccessReadWrite);
            EXPECT_EQ(engine.inMemoryStorage.getSize(), BEngine::kInMemoryStorageBytes);
            if (!available) {
                EXPECT_FALSE(engine.IsInstanceMemoryLocked());
            } else if (engine.IsInstanceMemoryLocked() && before >= 0) {
                // Locking can fail even where it is available, for example at the system's limit
                // for locked memory, so the growth is checked only if the engine reports success.
                // The division rounds down, while locking works on whole pages, so the growth may
                // exceed this figure but not fall short of it.
                EXPECT_GE(lockedKiB() - before, static_cast<long>(sizeof(BEngine) / 1024)) << "the whole instance";
            }
        }
        if (before >= 0 && available) {
            EXPECT_EQ(lockedKiB(), before) << "unlocked with the instance";
        }
    }
    // The switch applies to the whole process, so later tests must find it as it was.
    BHeapMem::pageLockingAvailable = saved;
}
