#pragma once
// OV::GP::Atomic::Stack: a lock-free intrusive stack of nodes that live elsewhere (typically in an
// OV::GP::Atomic::RegularAllocator). The link is a member of the node, named by Link. Any thread
// pushes; one consumer takes the whole stack at once with detachAll(), so no thread ever reads the
// link of a node that another thread is taking, and the links need not be atomic.
// The head is one 64-bit word: the node address in the low 48 bits and a 16-bit change counter in
// the top bits that every successful swap increases.

#include <atomic>
#include <cstdint>

namespace OV::GP::Atomic {

template <class T, T* T::*Link = &T::m_stackNext>
class Stack {
public:
    Stack() = default;
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    // [any thread] Puts node on top; the node belongs to the stack until detached.
    void push(T* node) noexcept
    {
        std::uint64_t old = m_head.load(std::memory_order_relaxed);
        do {
            node->*Link = nodeOf(old);
        } while (!m_head.compare_exchange_weak(old, makeHead(node, old), std::memory_order_release,
                                               std::memory_order_relaxed));
    }

    // [any thread] Takes every node at once, the newest first, linked through Link.
    T* detachAll() noexcept
    {
        std::uint64_t old = m_head.load(std::memory_order_relaxed);
        while (!m_head.compare_exchange_weak(old, makeHead(nullptr, old), std::memory_order_acq_rel,
                                             std::memory_order_relaxed)) {
        }
        return nodeOf(old);
    }

    bool empty() const noexcept { return nodeOf(m_head.load(std::memory_order_acquire)) == nullptr; }
    // The change counter of the head word; grows by one per push and per detach.
    std::uint16_t changeCount() const noexcept
    {
        return static_cast<std::uint16_t>(m_head.load(std::memory_order_relaxed) >> 48);
    }

    // Reverses a detached chain in place, so that the oldest pushed node comes first.
    static T* reverse(T* node) noexcept
    {
        T* reversed = nullptr;
        while (node != nullptr) {
            T* next = node->*Link;
            node->*Link = reversed;
            reversed = node;
            node = next;
        }
        return reversed;
    }

private:
    static constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << 48) - 1;
    static constexpr std::uint64_t kCounterOne = std::uint64_t{1} << 48;

    static T* nodeOf(std::uint64_t head) noexcept
    {
        return reinterpret_cast<T*>(static_cast<std::uintptr_t>(head & kAddressMask));
    }
    static std::uint64_t makeHead(T* node, std::uint64_t previous) noexcept
    {
        return ((previous & ~kAddressMask) + kCounterOne) | (reinterpret_cast<std::uintptr_t>(node) & kAddressMask);
    }

    std::atomic<std::uint64_t> m_head{0};
};

} // namespace OV::GP::Atomic
