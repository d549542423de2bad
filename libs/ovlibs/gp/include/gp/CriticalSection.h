#pragma once
// Recursive lock with an atomic contender count: uncontended enter/leave are one atomic increment
// and one decrement; the semaphore is touched only under contention. The lock state comes from a
// process-wide pre-allocated pool: the owner calls init() before first use and deInit() to give
// the state back (the destructor does nothing). enter/tryEnter/leave from any thread; a section
// is left by the thread that entered it. init/deInit serialise on the pool's mutex, but one
// section must not be initialised from two threads at once.

#include "gp/RegularAllocator.h"

namespace OV::GP {

class CriticalSection {
public:
    CriticalSection() noexcept = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // True at once when a state exists. Starts the pool if nobody did yet. False when the pool
    // yields no state; throws std::bad_alloc when the pool cannot get memory for a new packet.
    bool init();
    void deInit() noexcept;
    bool isInitialised() const noexcept { return m_state != nullptr; }

    void enter() noexcept;
    bool tryEnter() noexcept;
    void leave() noexcept;

    // Configures the pool and allocates its first packet once; later calls return true at once.
    static bool staticInit();
    // Releases every packet (and with it every state) and marks the pool uninitialised.
    static void staticDeInit() noexcept;

private:
    struct State;
    State* m_state = nullptr;

    static DA::RegularAllocator s_heap;
};

} // namespace OV::GP
