#pragma once
// Lock-free multi-producer queue over two pre-allocated stacks: producers push onto the first
// stack; the consumer pops the second, and when it is empty moves the whole first stack over
// (which reverses it), so values come out oldest first. Only one pop runs at a time: an
// overlapping pop returns false at once instead of waiting.
// Owned by its user (the GUI-thread call queue holds one). push from any thread, pop from any
// thread (one at a time wins), init/deInit while nobody else uses the queue.

#include "gp/PreAllocatedAtomicStack.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace OV::GP {

template <class T>
class PreAllocatedAtomicQueue {
public:
    PreAllocatedAtomicQueue() = default;
    ~PreAllocatedAtomicQueue() { deInit(); }
    PreAllocatedAtomicQueue(const PreAllocatedAtomicQueue&) = delete;
    PreAllocatedAtomicQueue& operator=(const PreAllocatedAtomicQueue&) = delete;

    // [stopped] Gives each stack `count` free nodes and the under-run strategy.
    bool init(std::uint32_t count, int strategy)
    {
        const bool inOk = m_in.init(count, strategy);
        const bool outOk = m_out.init(count, strategy);
        return inOk && outOk;
    }

    // [stopped]
    void deInit() noexcept
    {
        m_in.deInit();
        m_out.deInit();
    }

    // [any thread] False when the value was dropped (no free node and strategy 0).
    bool push(const T& value) { return m_in.push(value); }
    bool push(T&& value) { return m_in.push(std::move(value)); }

    // [any thread] The oldest value; false when nothing is queued or another pop is running.
    bool pop(T& out)
    {
        if (m_busy.fetch_add(1, std::memory_order_acquire) != 0) {
            m_busy.fetch_sub(1, std::memory_order_release);
            return false;
        }
        bool taken = m_out.pop(out);
        if (!taken) {
            refill();
            taken = m_out.pop(out);
        }
        m_busy.fetch_sub(1, std::memory_order_release);
        return taken;
    }

    bool empty() const noexcept { return m_in.empty() && m_out.empty(); }
    const PreAllocatedAtomicStack<T>& inStack() const noexcept { return m_in; }
    const PreAllocatedAtomicStack<T>& outStack() const noexcept { return m_out; }

private:
    // The detached list is newest first; pushing it in that order leaves the oldest on top.
    void refill()
    {
        auto* node = m_in.detachAll();
        while (node != nullptr) {
            auto* next = node->next.load(std::memory_order_relaxed);
            m_out.push(std::move(*node->value));
            m_in.recycle(node);
            node = next;
        }
    }

    PreAllocatedAtomicStack<T> m_in;
    PreAllocatedAtomicStack<T> m_out;
    std::atomic<std::int32_t> m_busy{0};
};

} // namespace OV::GP
