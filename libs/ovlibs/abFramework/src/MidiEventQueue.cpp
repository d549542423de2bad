#include "abFramework/MidiEventQueue.h"

namespace OV::AB {

namespace {

constexpr std::uint32_t kIndexMask = 0xFFFFu;
constexpr std::uint32_t kTagUnit = 0x10000u;

constexpr std::uint16_t indexOf(std::uint32_t head) noexcept
{
    return static_cast<std::uint16_t>(head & kIndexMask);
}
constexpr std::uint32_t withIndex(std::uint32_t head, std::uint16_t index) noexcept
{
    return (head & ~kIndexMask) | index;
}

// A node's link is read by a producer that lost the race for that node while its new owner
// rewrites it, so it is accessed atomically.
std::uint16_t loadLink(std::uint16_t& link) noexcept
{
    return std::atomic_ref<std::uint16_t>(link).load(std::memory_order_relaxed);
}
void storeLink(std::uint16_t& link, std::uint16_t value) noexcept
{
    std::atomic_ref<std::uint16_t>(link).store(value, std::memory_order_relaxed);
}

} // namespace

MidiEventQueue::MidiEventQueue() noexcept : m_pending(kCapacity), m_free(0)
{
    for (std::uint16_t i = 0; i < kCapacity; ++i)
        m_nodes[i].link = static_cast<std::uint16_t>(i + 1);
}

bool MidiEventQueue::push(const MidiEvent& event) noexcept
{
    // Take a node off the free list; the tag increment makes a head that was taken and given back in
    // between fail the swap.
    std::uint32_t head = m_free.load(std::memory_order_acquire);
    std::uint16_t index = 0;
    for (;;) {
        index = indexOf(head);
        if (index == kCapacity)
            return false;
        const std::uint16_t next = loadLink(m_nodes[index].link);
        if (m_free.compare_exchange_weak(head, withIndex(head + kTagUnit, next), std::memory_order_acquire,
                                         std::memory_order_acquire))
            break;
    }

    Node& node = m_nodes[index];
    node.event = event;

    std::uint32_t pending = m_pending.load(std::memory_order_relaxed);
    for (;;) {
        storeLink(node.link, indexOf(pending));
        if (m_pending.compare_exchange_weak(pending, withIndex(pending, index), std::memory_order_release,
                                            std::memory_order_relaxed))
            return true;
    }
}

std::uint16_t MidiEventQueue::detachPending() noexcept
{
    std::uint32_t head = m_pending.load(std::memory_order_relaxed);
    if (indexOf(head) == kCapacity)
        return kCapacity;
    while (!m_pending.compare_exchange_weak(head, withIndex(head + kTagUnit, kCapacity), std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
    }
    // The stack holds the newest first; reverse it into the order of arrival.
    std::uint16_t chain = indexOf(head);
    std::uint16_t reversed = kCapacity;
    while (chain != kCapacity) {
        const std::uint16_t next = loadLink(m_nodes[chain].link);
        storeLink(m_nodes[chain].link, reversed);
        reversed = chain;
        chain = next;
    }
    return reversed;
}

void MidiEventQueue::release(std::uint16_t index) noexcept
{
    std::uint32_t head = m_free.load(std::memory_order_relaxed);
    for (;;) {
        storeLink(m_nodes[index].link, indexOf(head));
        if (m_free.compare_exchange_weak(head, withIndex(head, index), std::memory_order_release,
                                         std::memory_order_relaxed))
            return;
    }
}

} // namespace OV::AB
