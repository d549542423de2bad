#pragma once
// OV::AB::MidiEventQueue: a lock-free queue of at most 500 MIDI events, many producers and one
// consumer (the audio thread). A fixed pool of nodes sits on a free list; push takes a node, copies
// the event in and links it onto the pending list; drain detaches the whole pending list at once
// and hands the events over in order of arrival. Heads hold a node index (500 = empty) in their
// low 16 bits and a modification tag in the high 16 bits. A push into a full queue drops the event.
// Allocates nothing after construction.

#include "abFramework/Event.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace OV::AB {

class MidiEventQueue {
public:
    static constexpr std::uint16_t kCapacity = 500;

    MidiEventQueue() noexcept;
    MidiEventQueue(const MidiEventQueue&) = delete;
    MidiEventQueue& operator=(const MidiEventQueue&) = delete;

    // [any thread] False when the queue is full (the event is dropped).
    bool push(const MidiEvent& event) noexcept;
    // [consumer] Calls handle(const MidiEvent&) for every pending event, oldest first; returns the
    // count. handle may push into this same queue (those wait for the next drain).
    template <class F>
    std::uint32_t drain(F&& handle) noexcept
    {
        std::uint16_t chain = detachPending();
        std::uint32_t count = 0;
        while (chain != kCapacity) {
            Node& node = m_nodes[chain];
            const std::uint16_t next = node.link;
            handle(static_cast<const MidiEvent&>(node.event));
            release(chain);
            chain = next;
            ++count;
        }
        return count;
    }

private:
    struct alignas(64) Node {
        std::uint16_t link = kCapacity;
        MidiEvent event;
    };

    // The pending chain in order of arrival (reversed from the stack order).
    std::uint16_t detachPending() noexcept;
    void release(std::uint16_t index) noexcept;

    std::array<Node, kCapacity> m_nodes;
    std::atomic<std::uint32_t> m_pending;
    std::atomic<std::uint32_t> m_free;
};

} // namespace OV::AB
