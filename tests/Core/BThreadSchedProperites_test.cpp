#include "Core/BThreadSchedProperites.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/ThreadPolicy.h"
#include "platform/ThreadSchedule.h"

namespace {

using platform::ThreadPolicy;
using platform::ThreadSchedule;

// Runs body on a fresh thread, so that scheduling changes never reach the test runner's thread.
template <class Body>
void onFreshThread(Body body)
{
    std::thread thread(body);
    thread.join();
}

// The nice value a new thread starts with: the test runner's, which need not be 0 (a suite run
// under `nice`). Scheduling changes below are made relative to it, since lowering a nice
// value needs rights the test may not have.
int startingNice()
{
    int nice = 0;
    onFreshThread([&] { nice = ThreadPolicy::currentThreadNice(); });
    return nice;
}

TEST(BThreadSchedProperites, WorkerTakesOverTheCapturedPrecedence)
{
    const int start = startingNice();
    if (start + 4 > 19)
        GTEST_SKIP() << "the runner's nice value " << start << " leaves no room above it";
    BThreadSchedProperites captured;
    onFreshThread([&] {
        ASSERT_EQ(ThreadPolicy::setCurrentThreadNice(start + 4), 0);
        captured.GetFromCurrentThread();
    });
    ASSERT_TRUE(captured.valid);
    EXPECT_EQ(captured.schedPolicy, static_cast<int>(ThreadSchedule::Policy::Other));
    EXPECT_EQ(captured.importance, -(start + 4)) << "a larger nice value is a less important thread";

    int workerNice = 0;
    onFreshThread([&] {
        ASSERT_EQ(ThreadPolicy::currentThreadNice(), start);
        captured.SetToCurrentThread();
        workerNice = ThreadPolicy::currentThreadNice();
    });
    EXPECT_EQ(workerNice, start + 4);
}

TEST(BThreadSchedProperites, WorkerTakesOverRealTimeSchedulingWhereAllowed)
{
    BThreadSchedProperites captured;
    bool allowed = false;
    onFreshThread([&] {
        allowed = platform::applyCurrentThreadSchedule({ThreadSchedule::Policy::Fifo, 10});
        if (allowed)
            captured.GetFromCurrentThread();
    });
    if (!allowed)
        GTEST_SKIP() << "this process may not run threads under SCHED_FIFO";
    ASSERT_TRUE(captured.valid);
    EXPECT_EQ(captured.schedPolicy, static_cast<int>(ThreadSchedule::Policy::Fifo));
    EXPECT_EQ(captured.schedPriority, 10);

    ThreadSchedule worker;
    onFreshThread([&] {
        captured.SetToCurrentThread();
        platform::readCurrentThreadSchedule(worker);
    });
    EXPECT_EQ(worker.policy, ThreadSchedule::Policy::Fifo);
    EXPECT_EQ(worker.priority, 10);
}

// Nothing reaches the thread without a valid capture, and a refused real-time part keeps the
// precedence from being applied on its own.
TEST(BThreadSchedProperites, AppliesNothingWhenInvalidOrRefused)
{
    struct Case {
        const char* what;
        bool valid;
        int policy;
        int priority;
    };
    const Case cases[] = {
        {"not captured", false, static_cast<int>(ThreadSchedule::Policy::Other), 0},
        {"priority out of range", true, static_cast<int>(ThreadSchedule::Policy::Fifo), 1000},
        {"unknown policy", true, 9, 0},
    };
    const int start = startingNice();
    if (start + 6 > 19)
        GTEST_SKIP() << "the runner's nice value " << start << " leaves no room above it";
    for (const Case& c : cases) {
        BThreadSchedProperites props;
        props.valid = c.valid;
        props.schedPolicy = c.policy;
        props.schedPriority = c.priority;
        props.importance = -(start + 6); // would be allowed, so only the refusal keeps it out
        int nice = -1;
        ThreadSchedule after;
        onFreshThread([&] {
            props.SetToCurrentThread();
            nice = ThreadPolicy::currentThreadNice();
            platform::readCurrentThreadSchedule(after);
        });
        EXPECT_EQ(nice, start) << c.what;
        EXPECT_EQ(after.policy, ThreadSchedule::Policy::Other) << c.what;
    }
}

} // namespace
