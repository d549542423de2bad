#pragma once
// Handle of a thread (started through the platform layer) that runs a Thread object, with the start gate the new thread waits at
// before run(). Owned by its Thread; create/close/waitTermination from the owning thread.

#include "gp/ThreadDefinitions.h"
#include "platform/Thread.h"

#include <cstdint>
#include <memory>

namespace OV::GP {

class HEvent;
class Thread;

class HThread {
public:
    HThread() = default;
    // Frees the start gate; a thread that was neither joined nor closed is detached.
    ~HThread();
    HThread(const HThread&) = delete;
    HThread& operator=(const HThread&) = delete;

    // Starts a thread that runs thread->run(). Priorities are applied by the new thread itself and
    // never make creation fail. False when the attributes (stack size) or the thread were refused.
    bool create(Thread* thread, ThreadDefinitions::Priority priority, std::uint32_t stackSize, bool suspended);
    // Opens the start gate of a thread created suspended; false when there is no gate.
    bool resume();
    // False when there is no thread; else frees the start gate, detaches unless joined, clears.
    bool close();
    void waitTermination();

    bool hasThread() const noexcept { return m_hasHandle; }
    platform::ThreadId nativeHandle() const noexcept { return m_handle; }
    bool operator==(const HThread& other) const noexcept;

    static void _getHCurrentThread(HThread& thread) noexcept;
    static void sleepCurrentThread(std::uint32_t milliseconds) noexcept;

private:
    friend class Thread;
    void release() noexcept;

    platform::ThreadId m_handle{};
    bool m_hasHandle = false;
    // Shared: the thread that opens the gate may still be inside HEvent::signal() when a
    // self-deleting thread has already passed the gate and released its handle.
    std::shared_ptr<HEvent> m_startGate;
    bool m_joined = false;
    // Set for threads this handle created; a handle that only names a thread never detaches it.
    bool m_ownsThread = false;
};

} // namespace OV::GP
