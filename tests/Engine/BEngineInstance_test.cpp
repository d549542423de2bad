/*
 * Checks the life of engine instances and the small services an engine offers. The Disk and
 * BGLoading threads are shared by the process: the first instance starts them and the last one
 * stops them, while each engine has its own render workers, their number set by an option. Because
 * this state is static, the fixture insists that no engine is alive when a test begins. The later
 * tests cover the listener list, flags that are cleared by being read, and the channel buffer
 * block taken from a global pool.
 */
#include "Engine/BEngine.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/BBackgroundLoader.h"
#include "Engine/BBank.h"
#include "Engine/BStreamingEngine.h"
#include "MultiTestPool.h"
#include "TestSupport.h"
#include "platform/ThreadPolicy.h"

#include <gtest/gtest.h>

#include <chrono>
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
    // On a timeout this is the last name read, so the caller's comparison fails and shows what the
    // thread was called instead.
    return name;
}

// Constructing an engine does not wait for its workers to be running, so tests wait here before
// they rely on the count. The count must match exactly: a worker too many also ends in false after
// 5 seconds.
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

// Returns a copy made under the shared lock, so the comparison runs without holding it.
std::vector<BEngine*> instances()
{
    std::shared_lock lock(BEngine::s_bengineInstanceListLock);
    return BEngine::instList;
}

class BEngineInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        // One CPU means no render workers; tests that need some raise the option before they
        // construct their engine.
        settings.Set(BOptions::numCPUsUsed, 1);
        ASSERT_EQ(BEngine::instCounter, 0) << "an engine of another test is still alive";
    }

    tessora::test::SettingsRestorer settings;
};

TEST_F(BEngineInstanceTest, FirstInstanceStartsTheSharedThreadsAndTheLastStopsThem)
{
    // These refer to static objects that outlive the engines, so they can still be asked after the
    // last engine has gone.
    OV::GP::HThread& disk = BStreamingEngine::diskStreamEngine.handle();
    OV::GP::HThread& loader = BBackgroundLoader::bglStreamEngine.handle();
    EXPECT_FALSE(disk.hasThread());
    EXPECT_FALSE(loader.hasThread());

    auto first = std::make_unique<BEngine>();
    ASSERT_TRUE(disk.hasThread());
    ASSERT_TRUE(loader.hasThread());
    // Kept to tell a thread that went on running from one that was stopped and started again.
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
    // The instance that started the threads goes first, which shows that they belong to the count
    // of instances and not to their starter.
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
    // The workers number one less than the CPUs, because the audio thread takes index 0, and 16
    // indexes are the limit: 4 CPUs give 3 workers, 20 give 15.
    for (const Case c : {Case{1, 0}, Case{4, 3}, Case{16, 15}, Case{20, 15}}) {
        SCOPED_TRACE(c.cpus);
        BOptions::numCPUsUsed = c.cpus;
        auto engine = std::make_unique<BEngine>();
        EXPECT_FALSE(engine->HasAuxProcessThread(0)) << "the audio thread renders as index 0";
        for (int i = 1; i < 16; ++i)
            EXPECT_EQ(engine->HasAuxProcessThread(i), i <= c.workers) << "worker " << i;
        ASSERT_TRUE(waitForRunningWorkers(*engine, c.workers));
        for (int i = 1; i <= c.workers; ++i) {
            const std::string expected = "AuxProcess #" + std::to_string(i);
            // The engine's own record of the name is compared first, then the name the system
            // reports. The longest, "AuxProcess #15", has 14 characters and so fits the 15 that
            // Linux allows.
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
    // Two workers are running when the option drops to a value that stands for none. Shutdown has
    // to go by the workers it started; going by the option would leave both running.
    BOptions::numCPUsUsed = 1;
    engine->ShutdownEngine(false);
    EXPECT_EQ(engine->RunningAuxProcessThreads(), 0);
}

TEST_F(BEngineInstanceTest, ShutdownSuspendsAndClearsTheMultiBeforeTheWorkersLeave)
{
    BOptions::numCPUsUsed = 2;
    auto engine = std::make_unique<BEngine>();
    // Puts a program into slot 0, so that the null found there after shutdown proves it was
    // cleared.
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
    EXPECT_EQ(std::string(BEngine::GetApplicationPID()).size(), 3u);
}

TEST(BEngineIdentity, ThreadLocalKeyIsCreatedOnceAndPerThread)
{
    // The second call must report success too, although the key already exists.
    ASSERT_EQ(BEngine::InitializeTLS(), 0);
    ASSERT_EQ(BEngine::InitializeTLS(), 0);
    ASSERT_TRUE(BEngine::tlsKey.valid());
    int marker = 0;
    // A fresh thread starts with a null value under the key, whatever other threads have stored.
    // The join keeps marker alive for as long as the thread can use its address.
    std::thread([&] {
        EXPECT_EQ(BEngine::tlsKey.get(), nullptr) << "a new thread has not locked its stack yet";
        EXPECT_TRUE(BEngine::tlsKey.set(&marker));
        EXPECT_EQ(BEngine::tlsKey.get(), &marker);
    }).join();
    BEngine::MakeProcessImageRealtimeCapable();
}

class BEngineMembersTest : public BEngineInstanceTest {
protected:
    void SetUp() override
    {
        BEngineInstanceTest::SetUp();
        engine = std::make_unique<BEngine>();
    }
    // As a member of the derived fixture it is destroyed before the base's settings, so the engine
    // is gone by the time they are.
    std::unique_ptr<BEngine> engine;
};

TEST_F(BEngineMembersTest, ListenerItemsStayOrderedAndKeepTheirFirstValue)
{
    using Item = BEngine::SignalListenerItem;
    // Flattens the list in its stored order, so one comparison covers order, keys and values.
    auto triples = [&] {
        std::vector<std::vector<int>> out;
        for (const Item& item : engine->listenerItems())
            out.push_back({item.program, item.scriptSlot, item.signalType, item.value});
        return out;
    };
    // The third item has the lowest signal type of its slot and must move in front of the second:
    // 3 before 4 under program 1, slot 2.
    engine->insertListenerItem(1, 0, 5, 10);
    engine->insertListenerItem(1, 2, 4, 20);
    engine->insertListenerItem(1, 2, 3, 30);
    EXPECT_EQ(triples(), (std::vector<std::vector<int>>{{1, 0, 5, 10}, {1, 2, 3, 30}, {1, 2, 4, 20}}));

    // This is not a plain sort by program: (0, 5, 1) has the lowest program, but its slot 5 is
    // above the slots 0 and 2 of the items there, so none qualifies and it goes to the end.
    engine->insertListenerItem(0, 5, 1, 40); // no item is at or above it in all three: appended
    EXPECT_EQ(triples().back(), (std::vector<int>{0, 5, 1, 40}));

    // Inserting an existing triple neither adds an item nor changes its value; changeListenerPar
    // is the call that does the latter.
    engine->insertListenerItem(1, 2, 3, 99);
    EXPECT_EQ(triples()[1], (std::vector<int>{1, 2, 3, 30})) << "an existing triple keeps its value";
    engine->changeListenerPar(1, 2, 3, 99);
    EXPECT_EQ(triples()[1], (std::vector<int>{1, 2, 3, 99}));
    engine->changeListenerPar(7, 7, 7, 1); // no such item: nothing
    EXPECT_EQ(triples().size(), 4u);
    for (const Item& item : engine->listenerItems())
        EXPECT_EQ(item.state, 0);

    // Matches program and slot whatever the signal type, so the items of types 3 and 4 both go and
    // the other two keep their order.
    engine->deleteListenerItems(1, 2);
    EXPECT_EQ(triples(), (std::vector<std::vector<int>>{{1, 0, 5, 10}, {0, 5, 1, 40}}));
}

TEST_F(BEngineMembersTest, InterfaceFlagsAreTakenOnce)
{
    // Reading the flag clears it, so one request is answered with true once and then with false
    // until it is set again.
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
    // The pool gets one arena and is then fixed, so a request that does not fit fails instead of
    // growing the pool. An existing global pool is left in place, and m_pool stays empty.
    explicit ScopedSampleObjPool(std::size_t arena)
    {
        if (BPoolMem::globalSampleObjPoolMem != nullptr)
            return;
        m_pool = std::make_unique<BPoolMemInstance<PMThreadSync::LikelyConcurrent>>();
        m_pool->AddNewArena(arena);
        m_pool->SetFixed(true);
        BPoolMem::globalSampleObjPoolMem = m_pool.get();
    }
    // The global pointer is cleared in the body, before the member frees the pool, so it does not
    // outlive what it points to. A pool that was there before is not touched.
    ~ScopedSampleObjPool()
    {
        if (m_pool)
            BPoolMem::globalSampleObjPoolMem = nullptr;
    }
    bool ours() const noexcept { return m_pool != nullptr; }

private:
    std::unique_ptr<BPoolMemInstance<PMThreadSync::LikelyConcurrent>> m_pool;
};

TEST_F(BEngineInstanceTest, ChannelBufferBlockFollowsTheChannelCountAndSurvivesAnEmptyPool)
{
    // Declared before the engine so that it is destroyed after it: the engine gives its buffer
    // block back to this pool. The byte counts below also need a pool that nothing else uses.
    ScopedSampleObjPool pool(1u << 20);
    if (!pool.ours())
        GTEST_SKIP() << "the process already has a sample-object pool";
    auto engine = std::make_unique<BEngine>();
    ASSERT_EQ(engine->maxNumChannels, 64);
    std::uint8_t* first = engine->channelBufferBlock;
    ASSERT_NE(first, nullptr);
    const std::uint64_t used64 = BPoolMem::globalSampleObjPoolMem->GetBytesInUse();
    // Two buffers per channel, 128 for 64 channels. The byte right behind a buffer's data marks it
    // as valid, and a new block starts with these marks at 0.
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(first[i * BEngine::kChannelBufferBytes + BEngine::kChannelBufferDataBytes], 0) << "buffer " << i;

    first[BEngine::kChannelBufferDataBytes] = 1; // a buffer marked valid in the old block
    // The new count is stored first; MaxNumChannelsChanged then sizes the block by it, here 4
    // buffers.
    engine->maxNumChannels = 2;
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
    // The block kept is the one for 2 channels, so the count is set back to agree with it before
    // the engine is destroyed.
    engine->maxNumChannels = 2;
    // Destroyed by hand while the pool still exists, so that the bytes in use can be checked for a
    // block that was not given back.
    engine.reset();
    EXPECT_EQ(BPoolMem::globalSampleObjPoolMem->GetBytesInUse(), 0u);
}

} // namespace
