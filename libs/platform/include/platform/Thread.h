#pragma once
// Threads of our own below the thread classes: an opaque thread id, starting, joining and
// detaching a thread with a chosen stack size, and sleeping. The stand-in for Mach thread ports;
// over POSIX threads. Plain functions, any thread.

#include <cstddef>
#include <cstdint>

namespace platform {

// Names one thread of this process, or none (default). A small value that compares equal for the
// same thread, so it can live in an atomic; valid until the thread is joined or, once detached,
// ends, after which the system may give its value to a new thread.
class ThreadId {
public:
    constexpr ThreadId() noexcept = default;

    constexpr bool valid() const noexcept { return m_value != 0; }
    friend constexpr bool operator==(ThreadId a, ThreadId b) noexcept { return a.m_value == b.m_value; }

    // The value as a number, for logs and as a key; never 0 for a thread.
    constexpr std::uintptr_t value() const noexcept { return m_value; }
    static constexpr ThreadId fromValue(std::uintptr_t value) noexcept
    {
        ThreadId id;
        id.m_value = value;
        return id;
    }

private:
    std::uintptr_t m_value = 0;
};

ThreadId currentThreadId() noexcept;

using ThreadEntry = void (*)(void* argument);

// Starts a joinable thread that runs entry(argument). stackSize 0 takes the system's default;
// another size below the system's minimum or not accepted by it makes the start fail. Scheduling
// is left to the new thread. False (and nothing started) when the system refuses.
bool startThread(ThreadEntry entry, void* argument, std::size_t stackSize, ThreadId& started) noexcept;
// Waits for a thread started here to end. False for the calling thread itself (that would never
// return) and an invalid id. Each started thread is joined or detached exactly once.
bool joinThread(ThreadId thread) noexcept;
// Lets a thread started here release its resources when it ends, without a join.
bool detachThread(ThreadId thread) noexcept;

// Sleeps at least `milliseconds`, resuming after signal handlers.
void sleepCurrentThread(std::uint32_t milliseconds) noexcept;

} // namespace platform
