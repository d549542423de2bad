#include "platform/ThreadPolicy.h"

#include "platform/Semaphore.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using platform::ThreadPolicy;

TEST(ThreadPolicy, TruncatesNamesOnCharacterBoundaries)
{
    struct Case {
        const char* label;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"short", "Loader", "Loader"},
        {"exactly 15", "123456789012345", "123456789012345"},
        {"16 bytes", "1234567890123456", "123456789012345"},
        {"long", "Background sample loader thread", "Background samp"},
        // "é" is two bytes at offsets 14-15: keeping byte 14 alone would leave a broken sequence.
        {"two-byte at limit", "12345678901234\xC3\xA9xyz", "12345678901234"},
        // "€" is three bytes at offsets 13-15.
        {"three-byte at limit", "1234567890123\xE2\x82\xACxyz", "1234567890123"},
        {"embedded NUL", std::string("abc\0defghijklmnopq", 18), "abc"},
        {"not UTF-8", std::string(20, '\x80'), std::string(15, '\x80')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThreadPolicy::truncateName(c.input), c.expected) << c.label;
}

TEST(ThreadPolicy, LongNameIsAppliedShortenedInsteadOfRefused)
{
    std::string seen;
    bool ok = false;
    std::thread([&] {
        ok = ThreadPolicy::setCurrentThreadName("Streaming dis\xE2\x82\xAC reader 42");
        seen = ThreadPolicy::currentThreadName();
    }).join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(seen, "Streaming dis");
}

TEST(ThreadPolicy, ReadsTheNameOfAnotherThread)
{
    struct Shared {
        platform::Semaphore named;
        platform::Semaphore release;
    } shared;
    platform::ThreadId worker;
    ASSERT_TRUE(platform::startThread(
        [](void* argument) {
            auto* s = static_cast<Shared*>(argument);
            ThreadPolicy::setCurrentThreadName("Worker name over the limit");
            s->named.post();
            s->release.wait();
        },
        &shared, 0, worker));
    shared.named.wait();
    EXPECT_EQ(ThreadPolicy::threadName(worker), "Worker name ove");
    shared.release.post();
    ASSERT_TRUE(platform::joinThread(worker));
    EXPECT_EQ(ThreadPolicy::threadName(platform::ThreadId()), "");
}

TEST(ThreadPolicy, PlansFifoOnlyWhereTheLimitAllowsIt)
{
    struct Case {
        int priority;
        unsigned long limit;
        ThreadPolicy::Policy policy;
        int fifo;
        int nice;
    };
    using P = ThreadPolicy::Policy;
    const Case cases[] = {
        {31, 99, P::Other, 0, 0},  // normal stays time-sharing even with real-time rights
        {47, 0, P::Other, 0, -8},  // no RLIMIT_RTPRIO: nice value instead
        {47, 99, P::Fifo, 16, -8},
        {47, 5, P::Fifo, 5, -8},   // clamped to the limit
        {32, 99, P::Fifo, 1, 0},
        {25, 99, P::Other, 0, 3},
        {21, 0, P::Other, 0, 5},
        {0, 0, P::Other, 0, 15},
        {127, 0, P::Other, 0, -20},
        {-50, 0, P::Other, 0, 19},
    };
    for (const Case& c : cases) {
        const ThreadPolicy::Plan plan = ThreadPolicy::plan(c.priority, c.limit);
        EXPECT_EQ(plan.policy, c.policy) << c.priority << "/" << c.limit;
        if (c.policy == P::Fifo) {
            EXPECT_EQ(plan.fifoPriority, c.fifo) << c.priority << "/" << c.limit;
        }
        EXPECT_EQ(plan.nice, c.nice) << c.priority << "/" << c.limit;
    }
}

TEST(ThreadPolicy, LoweringPriorityIsAppliedAndRaisingNeverBreaksTheThread)
{
    // Priority 21 maps to nice 5, which lowers the priority only from a runner below it (a suite
    // run under `nice -n 10` would be raising it, which needs rights).
    int start = 0;
    std::thread([&] { start = ThreadPolicy::currentThreadNice(); }).join();
    if (start > 5)
        GTEST_SKIP() << "the runner's nice value " << start << " is above the one priority 21 maps to";
    ThreadPolicy::Result low{};
    int niceAfterLow = 0;
    std::thread([&] {
        low = ThreadPolicy::applyToCurrentThread(21);
        niceAfterLow = ThreadPolicy::currentThreadNice();
    }).join();
    // Raising the nice value needs no rights.
    EXPECT_EQ(low, ThreadPolicy::Result::Applied);
    EXPECT_EQ(niceAfterLow, 5);

    // Whatever the rights of this process, an elevated priority only reports its result.
    bool ran = false;
    std::thread([&] {
        ThreadPolicy::applyToCurrentThread(47);
        ran = true;
    }).join();
    EXPECT_TRUE(ran);
}
