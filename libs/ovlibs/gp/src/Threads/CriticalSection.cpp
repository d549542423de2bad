/*
 * Implements a recursive lock whose state sits in a slot of one shared pool guarded by its own
 * mutex. The contenders count covers the holder and the threads waiting behind it, and the
 * semaphore is used only when that count shows a second thread. init must succeed before a section
 * is entered or left, and deInit gives the slot back. The pool starts on demand, and shutting it
 * down releases its packets whether or not sections still point into them.
 */
#include "gp/CriticalSection.h"

#include "platform/Semaphore.h"
#include "platform/Thread.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <mutex>
#include <new>

namespace OV::GP {

// Lives in a pool slot. owner and recursion are written only by the holder; owner is atomic
// because other threads compare it with themselves.
struct CriticalSection::State {
    platform::Semaphore semaphore{0};
    bool created = false;
    std::atomic<platform::ThreadId> owner{};
    std::int32_t recursion = 0;
    std::atomic<std::int32_t> contenders{0};
};

namespace {

constexpr std::size_t kSlotHeader = 8;

} // namespace

// Constant initialisation means static objects in other sources can start the pool before this
// source's dynamic initialisers would have run.
constinit DA::RegularAllocator CriticalSection::s_heap;

bool CriticalSection::staticInit()
{
    std::lock_guard<DETAIL::RecursiveMutex> lock(s_heap.mutex());
    if (s_heap.isInitialised())
        return true;
    DETAIL::RegularAllocatorBase::Config config;
    config.objectSize = sizeof(State);
    // Header plus state, rounded up to a multiple of 8: a 36-byte state would give (8 + 36 + 7) /
    // 8 * 8 = 48.
    config.slotSize = (kSlotHeader + sizeof(State) + 7) / 8 * 8;
    config.slotHeaderSize = kSlotHeader;
    config.packetHeaderSize = 56;
    config.nextPacketSlots = 40;
    config.largestPacketSlots = 0;
    config.packetSlotLimit = 512;
    config.flags = 0;
    if (!s_heap.configure(config))
        return false;
    s_heap.tracker().setName("CriticalSection");
    // Set before the first packet is requested and taken back if that fails, so a later call
    // begins again from configure.
    s_heap.setInitialised(true);
    if (!s_heap.allocNewPacket()) {
        s_heap.setInitialised(false);
        return false;
    }
    return true;
}

void CriticalSection::staticDeInit() noexcept
{
    std::lock_guard<DETAIL::RecursiveMutex> lock(s_heap.mutex());
    s_heap.releaseAllPackets();
    s_heap.setInitialised(false);
}

bool CriticalSection::init()
{
    if (m_state)
        return true;
    // Sections created before the library start-up (static objects, tests) start the pool.
    if (!staticInit())
        return false;
    std::lock_guard<DETAIL::RecursiveMutex> lock(s_heap.mutex());
    void* memory = s_heap.allocate(sizeof(State));
    if (!memory)
        return false;
    auto* state = new (memory) State();
    // m_state is still null here, so a failed init leaves the section as it was and can be tried
    // again.
    if (!state->semaphore.valid()) {
        state->~State();
        s_heap.deallocate(memory);
        return false;
    }
    state->created = true;
    m_state = state;
    return true;
}

void CriticalSection::deInit() noexcept
{
    if (!m_state)
        return;
    std::lock_guard<DETAIL::RecursiveMutex> lock(s_heap.mutex());
    // After staticDeInit the slot's packet is gone; only the pointer is left to drop.
    if (s_heap.isInitialised()) {
        m_state->~State();
        s_heap.deallocate(m_state);
    }
    m_state = nullptr;
}

void CriticalSection::enter() noexcept
{
    State* state = m_state;
    assert(state && "CriticalSection::enter before init");
    if (!state)
        return;
    const platform::ThreadId self = platform::currentThreadId();
    // A relaxed load is enough: only this thread ever stores its own id, so a stale value can
    // never look like self.
    if (state->owner.load(std::memory_order_relaxed) == self) {
        ++state->recursion;
        return;
    }
    // The first arrival takes the count from 0 to 1 and owns the lock. A second sees 1, leaves 2
    // and sleeps until a leave posts for it; its count then stands for the new holder.
    if (state->contenders.fetch_add(1, std::memory_order_acq_rel) > 0)
        state->semaphore.wait();
    state->owner.store(self, std::memory_order_relaxed);
    state->recursion = 1;
}

bool CriticalSection::tryEnter() noexcept
{
    State* state = m_state;
    assert(state && "CriticalSection::tryEnter before init");
    if (!state)
        return false;
    const platform::ThreadId self = platform::currentThreadId();
    if (state->owner.load(std::memory_order_relaxed) == self) {
        ++state->recursion;
        return true;
    }
    std::int32_t expected = 0;
    // Only a free lock is taken. A failed attempt leaves the count alone, so no leave posts for a
    // thread that is not waiting.
    if (!state->contenders.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
        return false;
    state->owner.store(self, std::memory_order_relaxed);
    state->recursion = 1;
    return true;
}

void CriticalSection::leave() noexcept
{
    State* state = m_state;
    assert(state && "CriticalSection::leave before init");
    if (!state)
        return;
    assert(state->owner.load(std::memory_order_relaxed) == platform::currentThreadId());
    if (state->recursion >= 2) {
        --state->recursion;
        return;
    }
    // The owner must be cleared before the count drops; afterwards the next holder may already
    // have stored its id, and this store would erase it.
    state->owner.store(platform::ThreadId{}, std::memory_order_relaxed);
    state->recursion = 0;
    // A previous count of 2 or more means someone is waiting or about to wait, and the post hands
    // the lock to exactly one of them.
    if (state->contenders.fetch_sub(1, std::memory_order_acq_rel) > 1)
        state->semaphore.post();
}

} // namespace OV::GP
