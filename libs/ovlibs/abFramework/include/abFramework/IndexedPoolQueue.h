#pragma once
// OV::AB::IndexedPoolQueue<T, Capacity>: a lock-free queue of at most Capacity values, many
// producers and one consumer (the audio thread). A fixed pool of nodes sits on a free list; push
// takes a node, copies the value in and links it onto the pending list; drain detaches the whole
// pending list at once and hands the values over in order of arrival. Heads hold a node index
// (Capacity = empty) in their low 16 bits and a modification tag in the high 16 bits, so that a
// head taken and given back in between fails the swap. A push into a full queue drops the value.
// Allocates nothing after construction.

#include <array>
#include <atomic>
#include <cstdint>

namespace OV::AB {

template <class T, std::uint16_t Capacity>
class IndexedPoolQueue {
    static_assert(Capacity > 0 && Capacity < 0xFFFF);

public:
    static constexpr std::uint16_t kCapacity = Capacity;

    IndexedPoolQueue() noexcept : m_pending(kCapacity), m_free(0)
    {
        for (std::uint16_t i = 0; i < kCapacity; ++i)
            m_nodes[i].link.store(static_cast<std::uint16_t>(i + 1), std::memory_order_relaxed);
    }
    IndexedPoolQueue(const IndexedPoolQueue&) = delete;
    IndexedPoolQueue& operator=(const IndexedPoolQueue&) = delete;

    // [any thread] False when every node is in use (the value is dropped).
    bool push(const T& value) noexcept
    {
        std::uint32_t head = m_free.load(std::memory_order_acquire);
        std::uint16_t index = 0;
        for (;;) {
            index = indexOf(head);
            if (index == kCapacity)
                return false;
            // A producer that lost the race for this node reads its link while the new owner
            // rewrites it: hence the atomic link.
            const std::uint16_t next = m_nodes[index].link.load(std::memory_order_relaxed);
            if (m_free.compare_exchange_weak(head, withIndex(head + kTagUnit, next), std::memory_order_acquire,
                                             std::memory_order_acquire))
                break;
        }
        Node& node = m_nodes[index];
        node.value = value;
        std::uint32_t pending = m_pending.load(std::memory_order_relaxed);
        for (;;) {
            node.link.store(indexOf(pending), std::memory_order_relaxed);
            if (m_pending.compare_exchange_weak(pending, withIndex(pending, index), std::memory_order_release,
                                                std::memory_order_relaxed))
                return true;
        }
    }

    // [consumer] Calls handle(const T&) for every pending value, oldest first; returns the count.
    // handle may push into this same queue (those wait for the next drain).
    template <class F>
    std::uint32_t drain(F&& handle) noexcept
    {
        std::uint16_t chain = detachPending();
        std::uint32_t count = 0;
        while (chain != kCapacity) {
            const std::uint16_t next = m_nodes[chain].link.load(std::memory_order_relaxed);
            handle(static_cast<const T&>(m_nodes[chain].value));
            release(chain);
            chain = next;
            ++count;
        }
        return count;
    }

private:
    static constexpr std::uint32_t kIndexMask = 0xFFFFu;
    static constexpr std::uint32_t kTagUnit = 0x10000u;

    struct alignas(64) Node {
        std::atomic<std::uint16_t> link{kCapacity};
        T value{};
    };

    static constexpr std::uint16_t indexOf(std::uint32_t head) noexcept
    {
        return static_cast<std::uint16_t>(head & kIndexMask);
    }
    static constexpr std::uint32_t withIndex(std::uint32_t head, std::uint16_t index) noexcept
    {
        return (head & ~kIndexMask) | index;
    }

    // The pending chain in order of arrival (the stack holds the newest first).
    std::uint16_t detachPending() noexcept
    {
        std::uint32_t head = m_pending.load(std::memory_order_relaxed);
        if (indexOf(head) == kCapacity)
            return kCapacity;
        while (!m_pending.compare_exchange_weak(head, withIndex(head + kTagUnit, kCapacity),
                                                std::memory_order_acquire, std::memory_order_relaxed)) {
        }
        std::uint16_t chain = indexOf(head);
        std::uint16_t reversed = kCapacity;
        while (chain != kCapacity) {
            const std::uint16_t next = m_nodes[chain].link.load(std::memory_order_relaxed);
            m_nodes[chain].link.store(reversed, std::memory_order_relaxed);
            reversed = chain;
            chain = next;
        }
        return reversed;
    }

    void release(std::uint16_t index) noexcept
    {
        std::uint32_t head = m_free.load(std::memory_order_relaxed);
        for (;;) {
            m_nodes[index].link.store(indexOf(head), std::memory_order_relaxed);
            if (m_free.compare_exchange_weak(head, withIndex(head, index), std::memory_order_release,
                                             std::memory_order_relaxed))
                return;
        }
    }

    std::array<Node, kCapacity> m_nodes;
    std::atomic<std::uint32_t> m_pending;
    std::atomic<std::uint32_t> m_free;
};

} // namespace OV::AB
