#include "platform/Thread.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <pthread.h>
#include <type_traits>

namespace platform {

// glibc's pthread_t is the address of the thread's descriptor: an integer that is never 0 for a
// thread, and compared by value in pthread_equal.
static_assert(std::is_integral_v<pthread_t> && sizeof(pthread_t) <= sizeof(std::uintptr_t));

namespace {

pthread_t native(ThreadId id) noexcept
{
    return static_cast<pthread_t>(id.value());
}

struct Start {
    ThreadEntry entry;
    void* argument;
};

void* threadMain(void* raw)
{
    const Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    start.entry(start.argument);
    return nullptr;
}

} // namespace

ThreadId currentThreadId() noexcept
{
    return ThreadId::fromValue(static_cast<std::uintptr_t>(pthread_self()));
}

bool startThread(ThreadEntry entry, void* argument, std::size_t stackSize, ThreadId& started) noexcept
{
    if (entry == nullptr)
        return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    if (stackSize != 0 && pthread_attr_setstacksize(&attributes, stackSize) != 0) {
        pthread_attr_destroy(&attributes);
        return false;
    }
    Start* start = new (std::nothrow) Start{entry, argument};
    if (start == nullptr) {
        pthread_attr_destroy(&attributes);
        return false;
    }
    pthread_t handle{};
    const int result = pthread_create(&handle, &attributes, threadMain, start);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        delete start;
        return false;
    }
    started = ThreadId::fromValue(static_cast<std::uintptr_t>(handle));
    return true;
}

bool joinThread(ThreadId thread) noexcept
{
    if (!thread.valid() || thread == currentThreadId())
        return false;
    return pthread_join(native(thread), nullptr) == 0;
}

bool detachThread(ThreadId thread) noexcept
{
    return thread.valid() && pthread_detach(native(thread)) == 0;
}

void sleepCurrentThread(std::uint32_t milliseconds) noexcept
{
    const std::uint64_t micros = static_cast<std::uint64_t>(milliseconds) * 1000ull;
    timespec remaining{static_cast<time_t>(micros / 1000000ull), static_cast<long>((micros % 1000000ull) * 1000ull)};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace platform
