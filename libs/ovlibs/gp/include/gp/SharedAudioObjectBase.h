#pragma once
// SharedAudioObjectBase<T>: hands an object (an instrument's note-on lookup table) to the audio
// thread without letting the audio thread block or read an object that is being freed. Two slots
// hold the published object and the one being installed; the audio thread only flags its use of
// the published slot with compare-and-swap, and a writer that finds the flag set waits on the
// engine's hand-over semaphore until the audio thread has flipped to the new slot.
// Owned by its instrument. exchange() runs on control threads, serialised by the write lock of
// the engine-wide SharedAudioObjectSync; acquire()/release() run on the audio thread, one use at
// a time per object. The object never owns what it publishes: exchange() hands the former
// object back to the caller.

#include "gp/SharedAudioObjectSync.h"

#include <atomic>
#include <cstdint>

namespace OV::GP {

template <class T>
class SharedAudioObjectBase {
public:
    static constexpr std::uint32_t kIndexBit = 0x001u;
    static constexpr std::uint32_t kInUseBit = 0x100u;   // the audio thread reads the published slot
    static constexpr std::uint32_t kWriterBit = 0x200u;  // a writer waits for the audio thread

    SharedAudioObjectBase() noexcept = default;
    explicit SharedAudioObjectBase(SharedAudioObjectSync* sync) noexcept : m_sync(sync) {}
    SharedAudioObjectBase(const SharedAudioObjectBase&) = delete;
    SharedAudioObjectBase& operator=(const SharedAudioObjectBase&) = delete;

    // [control] Before the first exchange.
    void setSync(SharedAudioObjectSync* sync) noexcept { m_sync = sync; }
    SharedAudioObjectSync* getSync() const noexcept { return m_sync; }

    // [control] Publishes newObject (null publishes "no object") and returns the previously
    // published one, which the audio thread no longer uses when this returns; the caller owns
    // it. Without a synchronisation object there is no audio thread to wait for (an instrument
    // that is not bound yet), so the slots are swapped directly.
    T* exchange(T* newObject) noexcept
    {
        if (m_sync == nullptr)
            return exchangeUnsynced(newObject);

        AutoLock<ReadWriteLock> writer(m_sync->lock(), AutoLock<ReadWriteLock>::Kind::Write);
        const std::uint32_t published = m_state.load(std::memory_order_acquire) & kIndexBit;
        m_slots[published ^ 1u].store(newObject, std::memory_order_release);

        std::uint32_t s = m_state.load(std::memory_order_acquire);
        for (;;) {
            if ((s & kInUseBit) != 0) {
                if (m_state.compare_exchange_weak(s, s | kWriterBit, std::memory_order_acq_rel,
                                                  std::memory_order_acquire)) {
                    // The audio thread flips the index itself when it lets go, then posts.
                    m_sync->waitHandOver();
                    break;
                }
            } else if (m_state.compare_exchange_weak(s, published ^ 1u, std::memory_order_acq_rel,
                                                     std::memory_order_acquire)) {
                break;
            }
        }

        T* former = m_slots[published].exchange(nullptr, std::memory_order_acq_rel);
        return former;
    }

    // [audio] Marks the published object as in use and returns it (null: none published).
    // Every acquire is paired with one release on every path.
    T* acquire() noexcept
    {
        std::uint32_t s = m_state.load(std::memory_order_acquire);
        while (!m_state.compare_exchange_weak(s, s | kInUseBit, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
        }
        return m_slots[s & kIndexBit].load(std::memory_order_acquire);
    }

    // [audio] Ends the use begun by acquire(). When a writer waits, the audio thread flips to
    // the writer's slot and wakes it; never blocks.
    void release() noexcept
    {
        std::uint32_t s = m_state.load(std::memory_order_acquire);
        for (;;) {
            if ((s & kWriterBit) == 0) {
                if (m_state.compare_exchange_weak(s, s & kIndexBit, std::memory_order_acq_rel,
                                                  std::memory_order_acquire))
                    return;
            } else if (m_state.compare_exchange_weak(s, (s & kIndexBit) ^ 1u, std::memory_order_acq_rel,
                                                     std::memory_order_acquire)) {
                m_sync->signalHandOver();
                return;
            }
        }
    }

    // [control] The published object without flagging a use; only for threads that cannot race
    // with exchange() (the writer itself, tests, a stopped engine).
    T* peek() const noexcept
    {
        return m_slots[m_state.load(std::memory_order_acquire) & kIndexBit].load(std::memory_order_acquire);
    }

    std::uint32_t state() const noexcept { return m_state.load(std::memory_order_acquire); }

private:
    T* exchangeUnsynced(T* newObject) noexcept
    {
        const std::uint32_t published = m_state.load(std::memory_order_acquire) & kIndexBit;
        m_slots[published ^ 1u].store(newObject, std::memory_order_release);
        m_state.store(published ^ 1u, std::memory_order_release);
        return m_slots[published].exchange(nullptr, std::memory_order_acq_rel);
    }

    std::atomic<T*> m_slots[2] = {nullptr, nullptr};
    std::atomic<std::uint32_t> m_state{0};
    SharedAudioObjectSync* m_sync = nullptr;
};

// Holds one audio-side use of a shared object for a scope, so the release runs on every exit.
template <class T>
class SharedAudioObjectUse {
public:
    explicit SharedAudioObjectUse(SharedAudioObjectBase<T>& shared) noexcept
        : m_shared(shared), m_object(shared.acquire()) {}
    ~SharedAudioObjectUse() { m_shared.release(); }
    SharedAudioObjectUse(const SharedAudioObjectUse&) = delete;
    SharedAudioObjectUse& operator=(const SharedAudioObjectUse&) = delete;

    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

private:
    SharedAudioObjectBase<T>& m_shared;
    T* m_object;
};

} // namespace OV::GP
