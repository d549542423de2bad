/*
 * Traces an audio engine's driver lifecycle through a global log. The fixture installs a driver
 * hook, the engine's init calls it, and the drivers it adds append their init, deInit and deletion
 * to the log as these happen. The tests compare that log with the expected order, and look at the
 * recording engine's lists of added and removed devices to see what the test driver announced. The
 * hook is global state, so it is set before an engine starts and cleared after each test.
 */
#include "TestAudioDevice.h"

#include "abFramework/QSA/AudioEngine.h"
#include "abFramework/QSA/Drivers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using OV::QSA::Test::RecordingAudioEngine;
using OV::QSA::Test::TestAudioDriver;

std::vector<std::string> g_log;

// A driver that writes what happens to it into g_log.
class LogDriver : public OV::QSA::BaseDriver {
public:
    LogDriver(OV::QSA::AudioEngine& engine, std::string name, bool initFails = false)
        : BaseDriver(engine), m_name(std::move(name)), m_initFails(initFails)
    {
    }
    ~LogDriver() override { g_log.push_back("delete " + m_name); }
    std::string getName() override { return m_name; }
    bool init() override
    {
        g_log.push_back("init " + m_name);
        // A failing driver has already logged its init by now, so the log shows that it was tried.
        return !m_initFails;
    }
    void deInit() override { g_log.push_back("deInit " + m_name); }

private:
    std::string m_name;
    bool m_initFails;
};

// Adds the drivers as A1, M1, A2, yet their inits are expected as A1, A2, M1: the mixed order here
// is what shows that the engine goes by kind and not by order of adding.
void logHook(OV::QSA::AudioEngine& engine)
{
    g_log.push_back("hook");
    engine.addAudioDriver(new LogDriver(engine, "A1", true));
    engine.addMidiDriver(new LogDriver(engine, "M1"));
    engine.addAudioDriver(new LogDriver(engine, "A2"));
    TestAudioDriver::addTo(engine);
}

class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is global and would otherwise still hold the previous test's entries, deletions
        // by its engine's destructor included.
        g_log.clear();
        OV::QSA::AudioEngine::setDriverHook(&logHook);
    }
    void TearDown() override { OV::QSA::AudioEngine::setDriverHook(nullptr); }
};

TEST_F(AudioEngineTest, InitRunsTheHookLastThenInitialisesAudioDriversBeforeMidiDrivers)
{
    RecordingAudioEngine engine;
    EXPECT_FALSE(engine.isEngineInitialised());
    ASSERT_TRUE(engine.init());
    EXPECT_TRUE(engine.isEngineInitialised());
    // A1's init fails; the engine goes on with the others.
    EXPECT_EQ(g_log, (std::vector<std::string>{"hook", "init A1", "init A2", "init M1"}));
    // A lower bound, since the hook alone adds three audio drivers (A1, A2 and the test driver)
    // and the built-in ones come on top.
    ASSERT_GE(engine.getAudioDrivers().size(), 3u);
    EXPECT_EQ(engine.getAudioDrivers().back()->getName(), "Test") << "hook drivers come after the built-in ones";
    ASSERT_EQ(engine.getMidiDrivers().back()->getName(), "M1");

    // The Test driver's initial device was announced by its init.
    TestAudioDriver* test = TestAudioDriver::of(engine);
    ASSERT_NE(test, nullptr);
    ASSERT_EQ(test->size(), 1u);
    EXPECT_NE(std::find(engine.added.begin(), engine.added.end(), test->device(std::size_t{0})), engine.added.end());

    EXPECT_FALSE(engine.init()) << "already initialised";
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "hook"), 1);
}

TEST_F(AudioEngineTest, DeInitShutsDownMidiDriversFirstAndDeletesEachAfterItsDeInit)
{
    RecordingAudioEngine engine;
    ASSERT_TRUE(engine.init());
    // Fetched before deInit, which empties the driver list; afterwards the pointer is compared but
    // not dereferenced.
    OV::QSA::AudioDevice* testDevice = TestAudioDriver::of(engine)->device(std::size_t{0});
    g_log.clear();
    engine.deInit();
    EXPECT_FALSE(engine.isEngineInitialised());
    // A1 is shut down like the others although its init failed, so a driver's deInit has to cope
    // with that.
    EXPECT_EQ(g_log, (std::vector<std::string>{"deInit M1", "delete M1", "deInit A1", "delete A1", "deInit A2",
                                               "delete A2"}));
    EXPECT_TRUE(engine.getAudioDrivers().empty());
    EXPECT_TRUE(engine.getMidiDrivers().empty());
    EXPECT_NE(std::find(engine.removed.begin(), engine.removed.end(), testDevice), engine.removed.end())
        << "drivers announce their devices' removal as they shut down";

    g_log.clear();
    engine.deInit();
    EXPECT_TRUE(g_log.empty()) << "not initialised: nothing";

    ASSERT_TRUE(engine.init()) << "an engine can start again";
    EXPECT_EQ(g_log.front(), "hook");
}

TEST_F(AudioEngineTest, BaseOperationsAnswerNeutrally)
{
    RecordingAudioEngine engine;
    EXPECT_FALSE(engine.isSysExInputEnabled());
    EXPECT_EQ(engine.getMasterClock(), nullptr);
    EXPECT_EQ(engine.injectMasterClock(nullptr), nullptr);
}

TEST_F(AudioEngineTest, HotPlugThroughTheTestDriverReachesTheEngine)
{
    RecordingAudioEngine engine;
    ASSERT_TRUE(engine.init());
    TestAudioDriver& driver = *TestAudioDriver::of(engine);
    OV::QSA::Test::TestAudioDeviceConfig config;
    config.name = "Plugged";
    OV::QSA::Test::TestAudioDevice* plugged = driver.plug(config);
    EXPECT_EQ(engine.added.back(), plugged);
    EXPECT_EQ(driver.device("Plugged"), plugged);
    driver.unplug(plugged);
    EXPECT_EQ(engine.removed.back(), plugged);
    EXPECT_EQ(driver.device("Plugged"), nullptr);
}

} // namespace
