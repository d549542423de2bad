// The real-time guard that every test executable links: inside a RealtimeScope each heap call,
// each wait that would block and each mutex lock kills the process with the guard's report, and
// work that neither allocates nor waits passes.

#include "platform/RealtimeScope.h"
#include "platform/Semaphore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <pthread.h>
#include <shared_mutex>
#include <string>
#include <thread>

namespace {

// Keeps the compiler from pairing up and dropping an allocation and its release.
void* volatile g_sink = nullptr;

struct alignas(128) OverAligned {
    char bytes[128];
};

class RealtimeGuard : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

#if defined(__SANITIZE_THREAD__)
// gcc's ThreadSanitizer runtime runs no allocation hook for its aligned allocations.
constexpr bool kAlignedAllocHooked = false;
#else
constexpr bool kAlignedAllocHooked = true;
#endif

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define TESSORA_TEST_LOCKS_UNHOOKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSORA_TEST_LOCKS_UNHOOKED 1
#endif
#endif
#if defined(TESSORA_TEST_LOCKS_UNHOOKED)
// The sanitizer runtimes own the pthread lock functions; the guard leaves them to them.
constexpr bool kLocksHooked = false;
#else
constexpr bool kLocksHooked = true;
#endif

struct FaultCase {
    const char* name;
    std::function<void()> body; // runs inside the scope
    std::function<void()> before = [] {};
    bool caught = true;
};

void freeSink()
{
    std::free(g_sink);
}

TEST_F(RealtimeGuard, EveryHeapCallAndBlockingWaitInsideTheScopeAborts)
{
    static platform::Semaphore empty(0);
    const FaultCase cases[] = {
        {"operator new", [] { g_sink = new int(1); }},
        {"operator new[]", [] { g_sink = new int[4]; }},
        {"nothrow new", [] { g_sink = new (std::nothrow) int(2); }},
        {"aligned new", [] { g_sink = new OverAligned; }},
        {"operator delete", [] { delete static_cast<int*>(g_sink); }, [] { g_sink = new int(3); }},
        {"operator delete[]", [] { delete[] static_cast<int*>(g_sink); }, [] { g_sink = new int[2]; }},
        {"aligned delete", [] { delete static_cast<OverAligned*>(g_sink); }, [] { g_sink = new OverAligned; }},
        {"malloc", [] { g_sink = std::malloc(16); }},
        {"calloc", [] { g_sink = std::calloc(4, 4); }},
        {"realloc", [] { g_sink = std::realloc(g_sink, 4096); }, [] { g_sink = std::malloc(8); }},
        {"free", freeSink, [] { g_sink = std::malloc(8); }},
        {"posix_memalign", [] { void* p = nullptr; (void)posix_memalign(&p, 64, 64); g_sink = p; }, [] {},
         kAlignedAllocHooked},
        {"aligned_alloc", [] { g_sink = std::aligned_alloc(64, 64); }, [] {}, kAlignedAllocHooked},
        {"growing a string", [] { std::string s(100, 'x'); g_sink = s.data(); }},
        {"semaphore wait", [] { empty.wait(); }},
        {"timed semaphore wait", [] { empty.waitFor(1000000); }},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.caught)
            continue;
        EXPECT_DEATH(
            {
                c.before();
                platform::RealtimeScope realtime;
                c.body();
            },
            "real-time guard: .* inside a RealtimeScope");
    }
}

// A free mutex is reported too: in the field a control thread may hold it at that moment.
TEST_F(RealtimeGuard, EveryMutexLockInsideTheScopeAbortsContendedOrNot)
{
    if (!kLocksHooked)
        GTEST_SKIP() << "the sanitizer runtime owns the pthread lock functions";
    static std::mutex mutex;
    static std::recursive_mutex recursive;
    static std::shared_mutex shared;
    static pthread_mutex_t plain = PTHREAD_MUTEX_INITIALIZER;
    const FaultCase cases[] = {
        {"std::mutex", [] { mutex.lock(); }},
        {"lock_guard", [] { std::lock_guard<std::mutex> guard(mutex); }},
        {"std::recursive_mutex", [] { recursive.lock(); }},
        {"shared lock", [] { shared.lock_shared(); }},
        {"exclusive lock", [] { shared.lock(); }},
        {"pthread_mutex_lock", [] { pthread_mutex_lock(&plain); }},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                platform::RealtimeScope realtime;
                c.body();
            },
            "real-time guard: .* inside a RealtimeScope");
    }
    // Tries pass: they are how the audio side shares a structure without waiting.
    {
        platform::RealtimeScope realtime;
        ASSERT_TRUE(mutex.try_lock());
        mutex.unlock();
        ASSERT_TRUE(shared.try_lock_shared());
        shared.unlock_shared();
        ASSERT_EQ(pthread_mutex_trylock(&plain), 0);
        pthread_mutex_unlock(&plain);
    }
    // Outside a scope locks are free to use.
    std::lock_guard<std::mutex> guard(mutex);
}

TEST_F(RealtimeGuard, TheScopeNestsAndEndsWithItsOutermostLevel)
{
    EXPECT_FALSE(platform::inRealtimeScope());
    {
        platform::RealtimeScope outer;
        {
            platform::RealtimeScope inner;
            EXPECT_TRUE(platform::inRealtimeScope());
        }
        EXPECT_TRUE(platform::inRealtimeScope()) << "leaving the inner scope keeps the outer one";
        {
            platform::RealtimeScopePause pause;
            EXPECT_FALSE(platform::inRealtimeScope());
            g_sink = std::malloc(8); // allowed while paused
            std::free(g_sink);
        }
        EXPECT_TRUE(platform::inRealtimeScope());
    }
    EXPECT_FALSE(platform::inRealtimeScope());
    g_sink = new int(4); // outside any scope the heap is free to use
    delete static_cast<int*>(g_sink);

    EXPECT_DEATH(
        {
            platform::RealtimeScope outer;
            { platform::RealtimeScope inner; }
            g_sink = std::malloc(8);
        },
        "real-time guard: .* inside a RealtimeScope");
}

TEST_F(RealtimeGuard, ScopeIsPerThread)
{
    platform::RealtimeScope realtime;
    bool otherThreadInScope = true;
    {
        platform::RealtimeScopePause pause; // starting a thread allocates its state
        std::thread other([&] {
            otherThreadInScope = platform::inRealtimeScope();
            g_sink = std::malloc(8);
            std::free(g_sink);
        });
        other.join();
    }
    EXPECT_FALSE(otherThreadInScope);
}

TEST_F(RealtimeGuard, WorkThatNeitherAllocatesNorBlocksPasses)
{
    platform::Semaphore semaphore(1);
    float buffer[64];
    double sum = 0.0;
    {
        platform::RealtimeScope realtime;
        for (int i = 0; i < 64; ++i)
            buffer[i] = std::sin(0.1f * static_cast<float>(i));
        for (float v : buffer)
            sum += v;
        EXPECT_TRUE(semaphore.tryWait()) << "a try that succeeds";
        EXPECT_FALSE(semaphore.tryWait()) << "a try that fails does not wait either";
        EXPECT_TRUE(semaphore.post());
        EXPECT_TRUE(semaphore.wait()) << "a wait that need not block";
        EXPECT_FALSE(semaphore.waitFor(0)) << "a poll";
        std::free(nullptr);
        delete static_cast<int*>(nullptr);
    }
    EXPECT_NE(sum, 0.0);
}

} // namespace
