// The packaging service's port on its own: calls from two clients while a packing runs are
// answered one at a time, so a state asked for during a packing is its final one; a client that
// goes away mid-call does not stop the service.

#include "MoldariIntegration/Packaging/PackagingServicePort.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace ov::moldari::packaging;

// The process id and test name make the name unique per process and per test, so test runs side by
// side don't reach each other's service. It can only be called while a test runs, because
// current_test_info() is null otherwise.
std::string serviceName()
{
    return "packaging-port-test-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

TEST(PackagingServicePort, CallsAreAnsweredOneAtATimeAndTheStateIsTheFinalOne)
{
    std::promise<void> packingStarted;
    std::atomic<bool> release{false};
    // The callback refers to the server it is passed to, so the pointer is filled in after
    // construction. That is early enough, since no client can call before the port below exists.
    PackagingServer* self = nullptr;
    PackagingServer server([&](const PackageDescription& d) {
        // A promise can be set only once, so this callback supports a single packing; a second one
        // would throw here.
        packingStarted.set_value();
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        self->setPackagingState({Succeeded, "packed " + d.libraryName});
    });
    self = &server;
    PackagingServicePort port(server, serviceName());
    ASSERT_TRUE(port.isServing());

    PackagingClient packing;
    PackagingClient asking;
    ASSERT_TRUE(packing.connect(serviceName()));
    ASSERT_TRUE(asking.connect(serviceName()));
    auto created = std::async(std::launch::async, [&] {
        PackagingState state;
        std::string error;
        const bool ok = packing.createPackage({"Piano", "Keys", "/src", "/dest"}, state, error);
        return std::make_pair(ok, state);
    });
    // The query must not start until the packing occupies the service, or it could be answered
    // first with the state from before it.
    packingStarted.get_future().wait();
    auto asked = std::async(std::launch::async, [&] {
        PackagingState state;
        std::string error;
        const bool ok = asking.getPackagingState(state, error);
        return std::make_pair(ok, state);
    });
    // This check must not end the test: returning before release is set would leave the callback
    // spinning, and the futures' destructors would wait for it forever.
    EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "answered while the packing ran";
    release.store(true);
    const auto [createdOk, createdState] = created.get();
    ASSERT_TRUE(createdOk);
    // The reply to createPackage says Started even though the callback has already set Succeeded;
    // the outcome comes only from getPackagingState.
    EXPECT_EQ(createdState.state, Started);
    const auto [askedOk, askedState] = asked.get();
    ASSERT_TRUE(askedOk);
    EXPECT_EQ(askedState.state, Succeeded);
    EXPECT_EQ(askedState.message, "packed Piano");
}

TEST(PackagingServicePort, AClientLeavingMidCallOrTimingOutLeavesTheServiceRunning)
{
    std::atomic<int> packings{0};
    std::atomic<bool> slow{true};
    PackagingServer server([&](const PackageDescription&) {
        ++packings;
        while (slow.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    PackagingServicePort port(server, serviceName());
    ASSERT_TRUE(port.isServing());
    {
        PackagingClient leaving;
        ASSERT_TRUE(leaving.connect(serviceName()));
        PackagingState state;
        std::string error;
        // The callback spins while slow is true, so the 50 ms limit always runs out first.
        EXPECT_FALSE(leaving.createPackage({}, state, error, 50));
        EXPECT_EQ(error, "no response in time");
    } // gone before its answer
    slow.store(false);

    PackagingClient staying;
    ASSERT_TRUE(staying.connect(serviceName()));
    PackagingState state;
    std::string error;
    ASSERT_TRUE(staying.createPackage({}, state, error)) << error;
    ASSERT_TRUE(staying.getPackagingState(state, error)) << error;
    // This callback never sets a state, so Started remains after the packing ends.
    EXPECT_EQ(state.state, Started);
    // The abandoned request counts too: one packing for the client that left, one for the one that
    // stayed.
    EXPECT_EQ(packings.load(), 2);

    PackagingClient nobody;
    EXPECT_FALSE(nobody.connect(serviceName() + "-none"));
    EXPECT_FALSE(nobody.getPackagingState(state, error));
    EXPECT_EQ(error, "client is not in connected state");
}

} // namespace
