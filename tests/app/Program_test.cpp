// The whole program: started with its folders in a temporary place, it comes up on the Null
// device (the machine has no sound card), ends on SIGTERM through its quit protocol with exit
// status 0, and has written its preferences, the audio device among them.
#include "Core/BLibRegistrationHook.h"
#include "TestSupport.h"
#include "app/BAppModule.h"
#include "gp/Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

#ifdef TESSORA_PROGRAM

namespace {

// Polls until the child has ended or the time is up; the exit status, or -1 on a time-out.
bool waitForExit(pid_t child, int& status, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

TEST(Program, RunsOnTheNullDeviceAndQuitsOnSigterm)
{
    tessora::test::ScopedHome home;
    const std::filesystem::path plist =
        home.home() / ".config/Orvane/Preferences/com.orvane.Tessora Application.plist";
    char program[] = TESSORA_PROGRAM;
    char* argv[] = {program, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, argv, environ), 0);

    // The preferences are written (the stored device cleared) while the device opens, after the
    // program watches its signals.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    bool ended = false;
    while (!std::filesystem::exists(plist) && std::chrono::steady_clock::now() < until) {
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(ended) << "the program ended on its own, status " << status;
    ASSERT_TRUE(std::filesystem::exists(plist));
    // Let the start-up finish before asking it to quit; a quit that arrives earlier waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(kill(child, SIGTERM), 0);
    if (!waitForExit(child, status, std::chrono::seconds(30))) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the program did not end on SIGTERM";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    BAppModule module;
    ASSERT_TRUE(module.initRegistry());
    std::string device;
    EXPECT_TRUE(OV::GP::Registry::get("ZE2 AudioDevice", "", device, OV::GP::Registry::eGetUserThenSystem));
    EXPECT_NE(device.find("Null"), std::string::npos) << device;
    int x = -1;
    EXPECT_TRUE(OV::GP::Registry::get("windowPos_X", -100000, x, OV::GP::Registry::eGetUserThenSystem))
        << "the accepted quit stored the window position";
    OV::GP::Registry::deInit();
    BLibRegistrationHook::s_pInitRegistration = nullptr;
    BLibRegistrationHook::s_pDeInitRegistration = nullptr;
}

#endif
