/*
 * Tests starting and stopping the library as a whole: Lib::init brings up file types, device
 * notifications, volumes and authentication, and Lib::deInit takes them down and resets the
 * assertion and trace settings. All of this is state of the process, so the fixture restores it
 * around each test. Where a test needs a failing start or one without the monitor, it sets a
 * starter function with a fixed result.
 */
#include "gp/Lib.h"

#include <gtest/gtest.h>
#include <string>

#include "TestSupport.h"
#include "gp/Application.h"
#include "gp/Assert.h"
#include "gp/DebugTrace.h"
#include "gp/DeviceNotification.h"
#include "gp/SystemInfo.h"
#include "gp/Volumes.h"

namespace {

using namespace OV::GP;
using tessora::test::ScopedHome;

constexpr FileTypeMacMagic kSignature = FileTypeMacMagic::fromChars("Tsra");

bool refuseToStart()
{
    return false;
}

// Reports success without starting anything, so init can go on to its later steps.
bool startWithoutMonitor()
{
    return true;
}

class LibTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Lib::s_bInitializeDeviceNotifications = true;
        // A known name to start from, so that a test can see whether init replaced it.
        Application::setName("Orvane");
    }
    void TearDown() override
    {
        // Runs after tests that have already stopped the library or never started it, which relies
        // on deInit being harmless without a start.
        Lib::deInit();
        Lib::s_bInitializeDeviceNotifications = true;
        DETAIL::setDeviceNotificationStarter(nullptr);
        Assertion::s_bThrowException = false;
    }

    // Every service that init starts and deInit stops is down.
    static void expectAllStopped()
    {
        EXPECT_FALSE(Lib::s_bInitialized);
        EXPECT_FALSE(FileTypeManager::isInitialized());
        EXPECT_FALSE(DeviceNotification::isInitialized());
        EXPECT_FALSE(VolumeManager::isInitialized());
        EXPECT_FALSE(Authentication::s_bInitialized);
        // Being silent and having no trace groups belong to the stopped state too.
        EXPECT_TRUE(Assertion::s_bSilent);
        EXPECT_TRUE(DebugTrace::s_setDebugTraceGroups.empty());
    }

    // As a member it exists before SetUp and outlives TearDown, so it is still in place while
    // deInit runs.
    ScopedHome m_home;
};

TEST_F(LibTest, InitStartsEveryServiceAndDeInitStopsThemAll)
{
    // Gives deInit a group to clear; otherwise the check for an empty set would pass without it.
    DebugTrace::s_setDebugTraceGroups.insert("AB");
    ASSERT_TRUE(Lib::init(kSignature, "Tessora"));
    EXPECT_TRUE(Lib::s_bInitialized);
    EXPECT_STREQ(Application::getName(), "Tessora");
    EXPECT_EQ(Application::getSignature(), kSignature);
    EXPECT_FALSE(Assertion::s_bSilent);
    EXPECT_TRUE(FileTypeManager::isInitialized());
    EXPECT_NE(FileTypeManager::getStdType(eFileTypeWAV), nullptr);
    EXPECT_TRUE(DeviceNotification::isInitialized());
    EXPECT_TRUE(VolumeManager::isInitialized());
    EXPECT_GE(VolumeManager::getNumVolumes(), 1u); // the home folder at least
    EXPECT_TRUE(Authentication::s_bInitialized);

    Lib::deInit();
    expectAllStopped();
}

TEST_F(LibTest, NamesAreKeptOrCut)
{
    ASSERT_TRUE(Lib::init(kSignature, nullptr));
    EXPECT_STREQ(Application::getName(), "Orvane");
    // A second init without this stop would be an assertion failure.
    Lib::deInit();
    const std::string longName(300, 'n');
    ASSERT_TRUE(Lib::init(kSignature, longName.c_str()));
    // Of the 300 characters, the first 255 are kept.
    EXPECT_EQ(std::string(Application::getName()), longName.substr(0, 255));
}

TEST_F(LibTest, DeInitWithoutInitLeavesEverythingStopped)
{
    // Moves both settings away from their stopped values, so that deInit has something to undo.
    Assertion::setSilent(false);
    DebugTrace::s_setDebugTraceGroups.insert("AB");
    Lib::deInit();
    expectAllStopped();
}

TEST_F(LibTest, DeviceNotificationsCanBeLeftOff)
{
    Lib::s_bInitializeDeviceNotifications = false;
    ASSERT_TRUE(Lib::init(kSignature, "Tessora"));
    EXPECT_FALSE(DeviceNotification::isInitialized());
    EXPECT_TRUE(VolumeManager::isInitialized());
}

TEST_F(LibTest, AFailingStepUndoesTheStepsBeforeIt)
{
    DETAIL::setDeviceNotificationStarter(&refuseToStart);
    DebugTrace::s_setDebugTraceGroups.insert("AB");
    EXPECT_FALSE(Lib::init(kSignature, "Tessora"));
    // File types came up before the failing step; they are down again.
    expectAllStopped();

    // The next start succeeds once the step does.
    DETAIL::setDeviceNotificationStarter(&startWithoutMonitor);
    EXPECT_TRUE(Lib::init(kSignature, "Tessora"));
    EXPECT_TRUE(FileTypeManager::isInitialized());
}

TEST_F(LibTest, SecondInitIsAnAssertionFailure)
{
    ASSERT_TRUE(Lib::init(kSignature, "Tessora"));
    // Reported, and the process ends, as every failed check does. The mount monitor's thread
    // runs, so the child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The call runs in a child process, so the library in this process stays started for the steps
    // below.
    EXPECT_EXIT(Lib::init(kSignature, "Tessora"), ::testing::ExitedWithCode(1), "");
    // With failures configured to throw, the report is caught and the start is performed again.
    Assertion::s_bThrowException = true;
    EXPECT_TRUE(Lib::init(kSignature, "Again"));
    EXPECT_STREQ(Application::getName(), "Again");
    EXPECT_TRUE(Lib::s_bInitialized);
}

} // namespace
