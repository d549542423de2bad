#include "Engine/Samples/T3MSProtocol.h"

#include "Core/BHeapMem.h"
#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Core/BFileName.h"
#include "Engine/Samples/BSample.h"
#include "platform/Alert.h"
#include "platform/MemoryLock.h"
#include "platform/ServicePorts.h"

#include "../T3MSStandInWorker.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tessora::test::ScopedEnv;
using tessora::test::SettingsRestorer;
using tessora::test::TempDir;

std::string serviceName(int i)
{
    char name[64];
    std::snprintf(name, sizeof name, T3MS::kServiceNameFormat, i);
    return name;
}

// Bytes that differ at every position, so a mapping of the wrong range shows.
std::string pattern(std::size_t size, unsigned seed)
{
    std::string s(size, '\0');
    // The term i >> 8 keeps the bytes from repeating every 256 positions: with seed 2, position 0
    // holds 34 and position 256 holds 35, where i * 131 alone would give the same byte at both.
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return s;
}

class MemoryServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_settings.Set(BOptions::useMemoryExtension, true);
        m_settings.Set(BOptions::mxMemoryExtension, true);
        m_settings.Set(BOptions::mxAutoMode, true);
        // Starts at zero so that a test can tell whether Initialize got as far as setting the page
        // size.
        m_settings.Set(BSample::VMMapInfo::systemPageSize, 0u);
        // Bounds how long a request waits for its reply, in milliseconds; the test with a silent
        // worker lowers it to 100.
        m_settings.Set(T3MS_IPC::s_replyTimeoutMs, 2000);
        // Assigns the value it already has, so nothing changes here; it puts the limit among the
        // settings held by m_settings, because the purge test overwrites it directly.
        m_settings.Set(BHeapMem::numPagesPhysMem, BHeapMem::numPagesPhysMem);
        BEngine::s_bMemoryServerError = false;
        fs::create_directories(m_dir / "programs");
        // Worker and monitor programs are looked for in this folder, which stays empty until
        // InstallPrograms fills it. Without that call a missing worker cannot be started.
        BSample::VMMapInfo::SetProgramFolderForTesting((m_dir / "programs").c_str());
    }

    void TearDown() override
    {
        // The connections outlive the fixture, so they are cleared while the workers still run;
        // otherwise the next test would begin with connections to workers that are gone.
        for (auto& ipc : t3msIPC)
            ipc.Clear();
        StopWorkers();
        BSample::VMMapInfo::SetProgramFolderForTesting(nullptr);
        BEngine::s_bMemoryServerError = false;
    }

    // Stand-in workers on threads of this process for every index but those in `missing`.
    void StartWorkers(std::vector<int> missing = {}, T3MSStandInWorker::Options base = {})
    {
        // Tests that loop over cases call this once per round; stopping the former set first means
        // new workers start with request counts at zero.
        StopWorkers();
        // The list is empty at this point, so resizing fills it with null entries, and an index in
        // `missing` stays null.
        m_workers.resize(T3MS::kNumServers);
        for (int i = 0; i < T3MS::kNumServers; ++i) {
            if (std::find(missing.begin(), missing.end(), i) != missing.end())
                continue;
            // Each worker gets its own copy of the base options, with only the index replaced; an
            // index set in `base` has no effect.
            T3MSStandInWorker::Options options = base;
            options.index = i;
            m_workers[i] = std::make_unique<T3MSStandInWorker>(options);
            ASSERT_TRUE(m_workers[i]->Start()) << i;
        }
    }

    // Valid only for an index that was started: a missing worker's entry is null, which is why
    // tests with a gap skip that index in their loops.
    T3MSStandInWorker& Worker(int i) { return *m_workers[i]; }

    // Asks every worker to stop before the first is destroyed, so they can wind down side by side.
    // Null entries are passed over, and the call does nothing when no worker was started.
    void StopWorkers()
    {
        for (auto& w : m_workers)
            if (w)
                w->RequestStop();
        m_workers.clear();
    }

    // The worker programs as links to the stand-in program, and a monitor that leaves a mark.
    void InstallPrograms()
    {
        for (int i = 0; i < T3MS::kNumServers; ++i)
            fs::create_symlink(TESSORA_T3MS_STANDIN, m_dir / "programs" / ("Vaultling" + std::to_string(i)));
        const fs::path monitor = m_dir / "programs" / T3MS::kMonitorProgram;
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before it is made executable and can be run.
        std::ofstream(monitor) << "#!/bin/sh\necho started > \"" << (m_dir / "monitor-started").string() << "\"\n";
        fs::permissions(monitor, fs::perms::owner_all);
    }

    // Polls for the monitor's mark every 10 ms until `wait` has passed. The check comes before the
    // first look at the clock, so a wait of zero still checks once. False means only that the mark
    // did not appear in that time.
    bool MonitorStarted(std::chrono::milliseconds wait)
    {
        const auto end = std::chrono::steady_clock::now() + wait;
        do {
            if (fs::exists(m_dir / "monitor-started"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    std::string WriteFile(const std::string& name, const std::string& bytes)
    {
        return m_dir.write(name, bytes).string();
    }

    // Must stay declared before m_runtime, whose initializer reads the folder's path: members are
    // built in declaration order. It is also destroyed after the members below it, so the folder
    // outlasts the workers.
    TempDir m_dir;
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.str()};
    SettingsRestorer m_settings;
    std::vector<std::unique_ptr<T3MSStandInWorker>> m_workers;
};

// Workers are running and programs are installed, so any ping, connection or program start made
// despite the option would show up in the counts.
TEST_F(MemoryServerTest, OptionOffTouchesNoWorker)
{
    BOptions::useMemoryExtension = false;
    StartWorkers();
    InstallPrograms();
    BSample::VMMapInfo::Initialize();
    for (int i = 0; i < T3MS::kNumServers; ++i) {
        EXPECT_EQ(Worker(i).Requests(T3MS::kPing), 0) << i;
        EXPECT_FALSE(t3msIPC[i].IsConnected()) << i;
        // An index of -1 marks a connection that was not made.
        EXPECT_EQ(t3msIPC[i].index, -1);
    }
    EXPECT_EQ(BSample::VMMapInfo::systemPageSize, 0u);
    EXPECT_FALSE(MonitorStarted(std::chrono::milliseconds(0)));
    EXPECT_FALSE(BEngine::s_bMemoryServerError);
    EXPECT_EQ(BSample::VMMapInfo::GetTotalAllocSizeAllServers(), 0);
}

// The counts must be exactly one per worker: a second ping, version request or attachment would
// mean that Initialize repeats a step for a worker that already answered.
TEST_F(MemoryServerTest, RunningWorkersArePingedCheckedAndAttachedOnce)
{
    StartWorkers();
    InstallPrograms();
    BSample::VMMapInfo::Initialize();
    EXPECT_TRUE(BOptions::useMemoryExtension);
    EXPECT_FALSE(BEngine::s_bMemoryServerError);
    for (int i = 0; i < T3MS::kNumServers; ++i) {
        EXPECT_TRUE(t3msIPC[i].IsConnected()) << i;
        EXPECT_EQ(t3msIPC[i].index, i);
        EXPECT_EQ(Worker(i).Requests(T3MS::kPing), 1) << i;
        EXPECT_EQ(Worker(i).Requests(T3MS::kGetVersion), 1) << i;
        EXPECT_EQ(Worker(i).ClientsAttached(), 1) << i;
    }
    // The monitor would run as a separate process, so its absence is watched for a moment rather
    // than checked once.
    EXPECT_FALSE(MonitorStarted(std::chrono::milliseconds(100))); // nothing had to be started
    EXPECT_EQ(BSample::VMMapInfo::systemPageSize, platform::pageSize());
}

TEST_F(MemoryServerTest, AnotherVersionSwitchesTheServerOffAndShutsTheOthersDown)
{
    struct Case {
        std::uint16_t major, minor, patch;
    };
    // The accepted version is 1.4.2. The first three cases each change a single part (patch,
    // major, minor), so a check that ignored one of them would fail here.
    for (const Case c : {Case{1, 4, 3}, Case{2, 4, 2}, Case{1, 3, 2}, Case{0, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.patch));
        // Initialize switches the option off in each round, so it has to be on again before the
        // next one.
        BOptions::useMemoryExtension = true;
        BEngine::s_bMemoryServerError = false;
        // StartWorkers gives the same options to every worker it starts, so index 7 is left out
        // and filled by hand with the odd version.
        StartWorkers({7});
        T3MSStandInWorker::Options odd;
        odd.index = 7;
        odd.major = c.major;
        odd.minor = c.minor;
        odd.patch = c.patch;
        m_workers[7] = std::make_unique<T3MSStandInWorker>(odd);
        ASSERT_TRUE(m_workers[7]->Start());

        BSample::VMMapInfo::Initialize();
        EXPECT_TRUE(BEngine::s_bMemoryServerError);
        EXPECT_FALSE(BOptions::useMemoryExtension);
        EXPECT_TRUE(BOptions::mxMemoryExtension); // the stored preference keeps its value
        // The loop includes worker 7: the one with the wrong version is shut down and detached
        // like the rest.
        for (int i = 0; i < T3MS::kNumServers; ++i) {
            EXPECT_TRUE(Worker(i).ShutDown()) << i;
            EXPECT_EQ(Worker(i).ClientsAttached(), 0) << i;
            EXPECT_FALSE(t3msIPC[i].IsConnected()) << i;
        }
        StopWorkers();
    }
}

TEST_F(MemoryServerTest, UnreachableWorkerSwitchesTheServerOffAndIsReportedOnce)
{
    StartWorkers({3}); // and no program to start it from
    const auto start = std::chrono::steady_clock::now();
    BSample::VMMapInfo::Initialize();
    // Initialize must keep trying for at least 400 ms before it gives the worker up, which leaves
    // a slow starter time to appear.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(8 * 50));
    EXPECT_TRUE(BEngine::s_bMemoryServerError);
    EXPECT_FALSE(BOptions::useMemoryExtension);
    for (int i = 0; i < T3MS::kNumServers; ++i) {
        if (i == 3)
            continue;
        // Reachable workers were pinged but not attached to, so attaching waits until every worker
        // has been reached. They are still told to shut down, because the extension works with the
        // full set or not at all.
        EXPECT_EQ(Worker(i).Requests(T3MS::kPing), 1) << i;
        EXPECT_EQ(Worker(i).Requests(T3MS::kAttachClient), 0) << i;
        EXPECT_TRUE(Worker(i).ShutDown()) << i;
    }
    // The page size is set even though starting failed, unlike the case where the option is off.
    EXPECT_NE(BSample::VMMapInfo::systemPageSize, 0u);

    // Off for the run: nothing is mapped.
    const std::string file = WriteFile("a.raw", pattern(5000, 1));
    BSample::VMMapInfo info;
    EXPECT_FALSE(info.DoFMap(BString(file.c_str()), 0, 5000));

    std::vector<std::string> shown;
    // The presenter writes into `shown` by reference, so the previous one has to be put back
    // before `shown` goes out of scope.
    auto previous = platform::setAlertPresenter([&](const platform::Alert& alert) {
        shown.push_back(alert.messageText + "|" + alert.informativeText);
        return 0;
    });
    EXPECT_TRUE(BEngine::ReportMemoryServerError());
    EXPECT_FALSE(BEngine::s_bMemoryServerError);
    BEngine::s_bMemoryServerError = true; // a later failure in the same run is not shown again
    // The second report returns false and shows nothing, yet it still clears the error flag.
    EXPECT_FALSE(BEngine::ReportMemoryServerError());
    EXPECT_FALSE(BEngine::s_bMemoryServerError);
    platform::setAlertPresenter(std::move(previous));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Could not start MemoryServer. Memory Extension will be disabled"), std::string::npos);
}

TEST_F(MemoryServerTest, MissingWorkerIsStartedAndTheMonitorAfterIt)
{
    StartWorkers({5});
    InstallPrograms();
    BSample::VMMapInfo::Initialize();
    ASSERT_FALSE(BEngine::s_bMemoryServerError);
    EXPECT_TRUE(BOptions::useMemoryExtension);
    ASSERT_TRUE(t3msIPC[5].IsConnected());
    T3MS_NumClientsAttached_out clients;
    ASSERT_TRUE(t3msIPC[5].T3MS_NumClientsAttached({}, clients, 0));
    EXPECT_EQ(clients.count, 1u); // the started program counts this client
    for (int i = 0; i < T3MS::kNumServers; ++i) {
        if (i == 5)
            continue;
        EXPECT_EQ(Worker(i).Requests(T3MS::kPing), 1) << i;
    }
    EXPECT_TRUE(MonitorStarted(std::chrono::seconds(5)));

    // Detached in automatic mode, a worker left without clients is shut down: the started
    // program gives up its name.
    BSample::VMMapInfo::UnInitialize();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int port = -1;
    // A look-up that still finds the name returns an open port, which is closed before the next
    // try so that polling does not pile up ports. If the time runs out, `port` keeps its last
    // non-negative value and the check below fails.
    while (std::chrono::steady_clock::now() < end) {
        port = platform::lookUpServicePort(serviceName(5));
        if (port < 0)
            break;
        platform::closePort(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(port, 0);
}

// In automatic mode a worker is purged on detaching and shut down once no client is left. In
// manual mode nothing is purged, and the stored option decides: kept on, the workers stay; off,
// they are shut down.
TEST_F(MemoryServerTest, UnInitializeShutsWorkersDownAsTheOptionsSay)
{
    struct Case {
        const char* name;
        bool autoMode, stored, otherClient;
        bool shutDown, purged;
    };
    const Case cases[] = {
        {"auto, last client", true, true, false, true, true},
        {"auto, another client left", true, true, true, false, true},
        {"manual, option kept", false, true, false, false, false},
        {"manual, option off", false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BOptions::useMemoryExtension = true;
        BOptions::mxAutoMode = c.autoMode;
        BOptions::mxMemoryExtension = c.stored;
        StartWorkers();
        // A second client, attached to worker 0 alone and before Initialize, so that worker 0
        // still counts one client after UnInitialize.
        T3MS_IPC other;
        if (c.otherClient) {
            ASSERT_TRUE(other.Connect(0));
            T3MS_AttachClient_out attached;
            ASSERT_TRUE(other.T3MS_AttachClient({}, attached, 0));
        }
        BSample::VMMapInfo::Initialize();
        ASSERT_FALSE(BEngine::s_bMemoryServerError);
        BSample::VMMapInfo::UnInitialize();
        EXPECT_EQ(Worker(0).ShutDown(), c.shutDown);
        EXPECT_EQ(Worker(0).Requests(T3MS::kPurge), c.purged ? 1 : 0);
        EXPECT_EQ(Worker(0).ClientsAttached(), c.otherClient ? 1 : 0);
        // Worker 1 has no second client, so in automatic mode it goes down even when worker 0
        // stays. For "auto, another client left" worker 0 expects false, while this gives false ||
        // (true && true), which is true.
        EXPECT_EQ(Worker(1).ShutDown(), c.shutDown || (c.autoMode && c.otherClient));
        for (auto& ipc : t3msIPC)
            EXPECT_FALSE(ipc.IsConnected());
        // Dropped while its worker is still running, as the fixture does for the shared
        // connections.
        other.Clear();
        StopWorkers();
    }
}

TEST_F(MemoryServerTest, MappedRangeIsReadFromTheWorkersMemoryAndSharedByLookUp)
{
    StartWorkers();
    BSample::VMMapInfo::Initialize();
    ASSERT_TRUE(BOptions::useMemoryExtension);
    const std::string bytes = pattern(3 * 4096 + 100, 2);
    const std::string file = WriteFile("s.raw", bytes);

    BSample::VMMapInfo first;
    ASSERT_TRUE(first.DoFMap(BString(file.c_str()), 1000, 9000));
    EXPECT_TRUE(first.mapped);
    ASSERT_NE(first.mappedAddress, nullptr);
    EXPECT_EQ(std::memcmp(first.mappedAddress, bytes.data() + 1000, 9000), 0);
    EXPECT_EQ(first.serverIndex, 0);
    EXPECT_EQ(Worker(0).Blocks(), 1);
    // 9000 / 4096 is a little over 2, rounded up to 3 pages.
    EXPECT_EQ(BSample::VMMapInfo::GetTotalAllocSizeAllServers(), 3); // 9000 bytes in 4096-byte pages

    // The same range again is found by look-up: no second copy.
    BSample::VMMapInfo second;
    ASSERT_TRUE(second.DoFMap(BString(file.c_str()), 1000, 9000));
    EXPECT_EQ(second.blockHandle, first.blockHandle);
    EXPECT_EQ(std::memcmp(second.mappedAddress, bytes.data() + 1000, 9000), 0);
    EXPECT_EQ(Worker(0).Blocks(), 1);
    // Another range is another block.
    BSample::VMMapInfo third;
    ASSERT_TRUE(third.DoFMap(BString(file.c_str()), 0, 100));
    EXPECT_EQ(Worker(0).Blocks(), 2);
    // The 100-byte range takes a whole page: 3 + 1 = 4.
    EXPECT_EQ(BSample::VMMapInfo::GetTotalAllocSizeAllServers(), 4);

    // Unmapping keeps the worker's copy unless in automatic mode.
    BOptions::mxAutoMode = false;
    // Both `first` and `second` refer to the same block, so giving up `second` cannot remove it;
    // what is checked here is the keep flag sent to the worker.
    second.DoFUnMap();
    EXPECT_EQ(Worker(0).LastUnMapKeep(), 1);
    EXPECT_FALSE(second.mapped);
    EXPECT_EQ(second.mappedAddress, nullptr);
    BOptions::mxAutoMode = true;
    first.DoFUnMap();
    EXPECT_EQ(Worker(0).LastUnMapKeep(), 0);
    // The shared block lost its last reference without the keep flag and is gone; the one left
    // belongs to `third`.
    EXPECT_EQ(Worker(0).Blocks(), 1);
    third.DoFUnMap();
    EXPECT_EQ(Worker(0).Blocks(), 0);
    BSample::VMMapInfo::UnInitialize();
}

TEST_F(MemoryServerTest, SampleLoadedThroughTheServerIsReadFromTheMapping)
{
    StartWorkers();
    BSample::VMMapInfo::Initialize();
    ASSERT_TRUE(BOptions::useMemoryExtension);
    // 16-bit mono, 700 frames: two 512-frame blocks.
    const std::string data = pattern(1400, 6);
    // Writes the low `n` bytes of a value, lowest first, as RIFF stores its numbers.
    auto le = [](std::uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    // PCM, one channel, 44100 frames and 88200 bytes a second, 2 bytes a frame, 16 bits.
    const std::string fmt = le(1, 2) + le(1, 2) + le(44100, 4) + le(88200, 4) + le(2, 2) + le(16, 2);
    const std::string body = "WAVEfmt " + le(16, 4) + fmt + "data" + le(1400, 4) + data;
    const std::string file = WriteFile("s.wav", "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body);

    BSample sample{BFileName(file.c_str(), false)};
    // Has to be set before LoadSample, which picks the way the audio is held.
    sample.useMemoryServer = true;
    ASSERT_EQ(sample.LoadSample(false, nullptr, nullptr), BSample::kOk);
    ASSERT_TRUE(sample.vmMapInfo.mapped);
    // The audio starts after 8 bytes of RIFF header, 4 of "WAVE", 24 of format chunk and 8 of data
    // chunk header: 44. The mapping covers just the 1400 bytes of audio, not the header.
    EXPECT_EQ(sample.vmMapInfo.fileOffset, 44);
    EXPECT_EQ(sample.vmMapInfo.length, 1400);
    EXPECT_TRUE(sample.PrepareProcessing());
    const auto* second = static_cast<const char*>(sample.GetBlock(1, BSample::kBlockForVoice));
    ASSERT_NE(second, nullptr);
    // A block of 512 frames is 1024 bytes, so the second block starts there and holds the
    // remaining 376 bytes; only those are compared, as the file has no data for the rest of the
    // block.
    EXPECT_EQ(std::memcmp(second, data.data() + 1024, 1400 - 1024), 0);
    EXPECT_EQ(Worker(0).Blocks(), 1);
    // Unloading the audio gives the mapping back: in automatic mode the worker lets the block go.
    sample.DoUnloadAudio();
    EXPECT_FALSE(sample.vmMapInfo.mapped);
    EXPECT_EQ(sample.vmMapInfo.mappedAddress, nullptr);
    EXPECT_EQ(Worker(0).Requests(T3MS::kUnMapFile), 1);
    EXPECT_EQ(Worker(0).Blocks(), 0);
    BSample::VMMapInfo::UnInitialize();
}

TEST_F(MemoryServerTest, RangesThatCannotBeMappedAreRefused)
{
    T3MSStandInWorker::Options shortMemory;
    // Makes each block come back smaller than asked for, which the client must notice and refuse.
    shortMemory.shortenBlocksBy = 1;
    StartWorkers({}, shortMemory);
    BSample::VMMapInfo::Initialize();
    ASSERT_TRUE(BOptions::useMemoryExtension);
    const std::string file = WriteFile("s.raw", pattern(8192, 3));

    struct Case {
        const char* name;
        std::string path;
        int offset, length;
        int mapRequests; // at worker 0
    };
    // The first four cases are turned down before any request leaves the client. The last two cost
    // two requests each, a look-up and then the mapping itself, because only the worker's answer
    // shows that the range cannot be had.
    const Case cases[] = {
        {"path longer than the request holds", std::string(600, 'a'), 0, 100, 0},
        {"empty path", "", 0, 100, 0},
        {"negative offset", file, -1, 100, 0},
        {"empty range", file, 0, 0, 0},
        {"missing file", file + ".none", 0, 100, 2},
        {"memory shorter than the range", file, 0, 100, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The worker lives through all cases, so each case is judged by the difference in its
        // count.
        const int before = Worker(0).Requests(T3MS::kMapFile);
        BSample::VMMapInfo info;
        EXPECT_FALSE(info.DoFMap(BString(c.path.c_str()), c.offset, c.length));
        EXPECT_FALSE(info.mapped);
        EXPECT_EQ(info.mappedAddress, nullptr);
        EXPECT_EQ(Worker(0).Requests(T3MS::kMapFile) - before, c.mapRequests);
    }
    // The short block was given back, not left referenced.
    EXPECT_EQ(Worker(0).Requests(T3MS::kUnMapFile), 1);
    EXPECT_EQ(Worker(0).Blocks(), 0);
    BSample::VMMapInfo::UnInitialize();
}

TEST_F(MemoryServerTest, WorkersArePurgedInTurnUntilTheRangeFits)
{
    StartWorkers();
    BSample::VMMapInfo::Initialize();
    ASSERT_TRUE(BOptions::useMemoryExtension);
    const std::string file = WriteFile("s.raw", pattern(4 * 4096, 4));
    const std::string old = WriteFile("old.raw", pattern(8 * 4096, 5));
    Worker(1).AddUnreferencedBlock(old, 0, pattern(8 * 4096, 5)); // 8 pages, freed by a purge
    // Falls back to 4096 while the heap's page size is still zero, which would otherwise be a
    // division by zero below.
    const std::size_t page = BHeapMem::physMemPageSize ? BHeapMem::physMemPageSize : 4096;
    // The limit counts pages already allocated by this process, so they are added on top of the
    // room for the test's blocks.
    const std::size_t pages = 10 * 4096 / page + BHeapMem::numPagesAllocated; // room for 10 pages

    BHeapMem::numPagesPhysMem = pages;
    BSample::VMMapInfo info;
    // Worker 1 holds 8 pages and the file needs 4, which makes 12 against room for 10. Purging
    // worker 0 frees nothing; purging worker 1 frees 8, and the 4 pages then fit.
    ASSERT_TRUE(info.DoFMap(BString(file.c_str()), 0, 4 * 4096));
    EXPECT_EQ(Worker(0).Requests(T3MS::kPurge), 1);
    EXPECT_EQ(Worker(0).LastPurgeBytes(), 4 * 4096);
    EXPECT_EQ(Worker(1).Requests(T3MS::kPurge), 1);
    EXPECT_EQ(Worker(2).Requests(T3MS::kPurge), 0); // fits after worker 1 gave its block up
    EXPECT_EQ(Worker(1).Blocks(), 0);
    EXPECT_EQ(std::memcmp(info.mappedAddress, pattern(4 * 4096, 4).data(), 4 * 4096), 0);

    // Nothing left to purge and still no room: refused after every worker was asked.
    BSample::VMMapInfo big;
    // The 4 pages of `info` are in use and cannot be purged, so 4 + 8 = 12 pages still exceed 10
    // after every worker was asked.
    EXPECT_FALSE(big.DoFMap(BString(old.c_str()), 0, 8 * 4096));
    for (int i = 0; i < T3MS::kNumServers; ++i)
        EXPECT_GE(Worker(i).Requests(T3MS::kPurge), 1) << i;
    // The refused request left the block in use untouched.
    EXPECT_EQ(Worker(0).Blocks(), 1);
    info.DoFUnMap();
    BSample::VMMapInfo::UnInitialize();
}

TEST_F(MemoryServerTest, RequestsFailOnUnsetOrSilentConnections)
{
    // Unset connections fail at once and add nothing to the total.
    T3MS_IPC unset;
    // Filled with nines so that the zero expected below can only come from the failed call.
    T3MS_GetVersion_out version{9, 9, 9};
    EXPECT_FALSE(unset.T3MS_GetVersion({}, version, 0));
    EXPECT_EQ(version.major, 0); // written even when failing
    EXPECT_EQ(BSample::VMMapInfo::GetTotalAllocSizeAllServers(), 0);

    // A worker that takes requests and never answers: the request gives up after the reply
    // time-out and the connection is dropped, so a late reply cannot answer a later request.
    T3MS_IPC::s_replyTimeoutMs = 100;
    T3MSStandInWorker::Options silent;
    silent.index = 2;
    silent.answers = false;
    T3MSStandInWorker worker(silent);
    ASSERT_TRUE(worker.Start());
    T3MS_IPC ipc;
    ASSERT_TRUE(ipc.Connect(2));
    T3MS_NumClientsAttached_out clients;
    EXPECT_FALSE(ipc.T3MS_NumClientsAttached({}, clients, 0));
    EXPECT_FALSE(ipc.IsConnected());
    // The dropped connection refuses this request on the client's side: the worker's count stays
    // at one.
    EXPECT_FALSE(ipc.T3MS_NumClientsAttached({}, clients, 0));
    EXPECT_EQ(worker.Requests(T3MS::kNumClientsAttached), 1);

    // A worker that ends while a client is connected: requests fail and the connection goes.
    T3MSStandInWorker::Options sound;
    sound.index = 4;
    auto ending = std::make_unique<T3MSStandInWorker>(sound);
    ASSERT_TRUE(ending->Start());
    T3MS_IPC ended;
    ASSERT_TRUE(ended.Connect(4));
    // Ends the worker while the client still holds its connection, so the next request meets a
    // peer that is gone.
    ending.reset();
    EXPECT_FALSE(ended.T3MS_NumClientsAttached({}, clients, 0));
    EXPECT_FALSE(ended.IsConnected());
}

// Four threads share one connection, two asking for the version and two for the allocated size, 50
// times each. A reply handed to the wrong thread would show as a failed request, a wrong version
// or a non-zero status.
TEST_F(MemoryServerTest, ConcurrentRequestsOnOneConnectionGetTheirOwnReplies)
{
    T3MSStandInWorker::Options options;
    options.index = 0;
    T3MSStandInWorker worker(options);
    ASSERT_TRUE(worker.Start());
    T3MS_IPC ipc;
    ASSERT_TRUE(ipc.Connect(0));
    // Failures are counted atomically in the threads and judged once, after the joins.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < 50; ++n) {
                if (t % 2 == 0) {
                    T3MS_GetVersion_out v;
                    if (!ipc.T3MS_GetVersion({}, v, 0) || v.major != 1 || v.minor != 4 || v.patch != 2)
                        ++wrong;
                } else {
                    T3MS_GetOverallAllocSize_out a;
                    if (!ipc.T3MS_GetOverallAllocSize({}, a, 0) || a.status != 0)
                        ++wrong;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(MemoryServerReply, OnlyAWholeReplyOfTheRequestsKindAndTagIsTaken)
{
    // Builds a raw reply: a zeroed header with kind and tag filled in, then payload bytes 1, 2, 3
    // and so on, so that each decoded field shows which bytes it was read from.
    auto reply = [](std::uint32_t kind, std::uint32_t tag, std::size_t payload) {
        std::vector<unsigned char> m(T3MS::kReplyPayloadAt + payload, 0);
        std::memcpy(m.data() + T3MS::kReplyKindAt, &kind, 4);
        std::memcpy(m.data() + T3MS::kReplyTagAt, &tag, 4);
        for (std::size_t i = 0; i < payload; ++i)
            m[T3MS::kReplyPayloadAt + i] = static_cast<unsigned char>(i + 1);
        return m;
    };
    struct Case {
        const char* name;
        std::vector<unsigned char> message;
        bool taken;
    };
    std::vector<unsigned char> tooLong = reply(T3MS::kGetOverallAllocSize, 0, T3MS::kMaxReplyPayload + 1);
    // The structure to fill is 12 bytes long. A payload of 12 is just enough, 40 is taken with the
    // surplus ignored, and 11 is refused.
    const Case cases[] = {
        {"whole", reply(T3MS::kGetOverallAllocSize, 0, 12), true},
        {"longer payload", reply(T3MS::kGetOverallAllocSize, 0, 40), true},
        {"other kind", reply(T3MS::kGetVersion, 0, 12), false},
        {"other tag", reply(T3MS::kGetOverallAllocSize, 1, 12), false},
        {"payload cut short", reply(T3MS::kGetOverallAllocSize, 0, 11), false},
        {"header only", std::vector<unsigned char>(T3MS::kReplyPayloadAt - 1, 0), false},
        {"longer than a reply", tooLong, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-zero so that a refused reply can be seen to clear the result rather than
        // leave old values in it.
        T3MS_GetOverallAllocSize_out out{7, 7, 7};
        EXPECT_EQ(T3MS::DecodeReply(c.message.data(), c.message.size(), T3MS::kGetOverallAllocSize, 0, &out,
                                    sizeof out),
                  c.taken);
        if (c.taken) {
            // Payload bytes 1 to 4 read lowest first give 0x04030201; the status comes from bytes
            // 9 to 12.
            EXPECT_EQ(out.allocatedPages, 0x04030201u);
            EXPECT_EQ(out.status, 0x0C0B0A09);
        } else {
            EXPECT_EQ(out.allocatedPages, 0u);
        }
    }
}

TEST(MemoryServerRequest, PayloadSitsAfterTheHeaderAndOversizeIsRefused)
{
    unsigned char message[T3MS::kRequestSize];
    T3MS_MapFile_in in;
    std::strcpy(in.path, "/x");
    in.length = 5;
    // Eight different bytes, so an offset written at the wrong place or in another byte order
    // would not compare equal.
    in.fileOffset = 0x0102030405060708ull;
    in.lookupOnly = 1;
    ASSERT_TRUE(T3MS::EncodeRequest(message, T3MS::kMapFile, 3, &in, sizeof in));
    std::uint32_t v;
    std::memcpy(&v, message + T3MS::kRequestKindAt, 4);
    EXPECT_EQ(v, T3MS::kMapFile);
    std::memcpy(&v, message + T3MS::kRequestIdAt, 4);
    EXPECT_EQ(v, T3MS::kMessageId);
    // The size field holds the size of the whole fixed-length message, not of the payload used.
    std::memcpy(&v, message + T3MS::kRequestSizeAt, 4);
    EXPECT_EQ(v, T3MS::kRequestSize);
    // Compares three bytes, so the path's terminating zero is checked too.
    EXPECT_EQ(std::memcmp(message + T3MS::kRequestPayloadAt, "/x", 3), 0);
    std::uint64_t offset;
    std::memcpy(&offset, message + T3MS::kRequestPayloadAt + 516, 8); // packed after path and length
    EXPECT_EQ(offset, 0x0102030405060708ull);
    // One byte more than a request can carry, which must be refused rather than cut short.
    std::vector<unsigned char> big(T3MS::kMaxRequestPayload + 1);
    EXPECT_FALSE(T3MS::EncodeRequest(message, T3MS::kMapFile, 0, big.data(), big.size()));
}

} // namespace
