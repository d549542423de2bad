#pragma once
// OV::AB::EventBuffer: the time-ordered host events of one block, a doubly linked list of
// BufferedEvent nodes taken from and returned to a lock-free event pool. Events are kept in
// ascending frame offset; events of equal offset keep their insertion order. Used by the device
// thread (or the thread configuring the interface while no block runs); only the pool is shared.

#include "abFramework/Event.h"

#include <cstdint>

#include "gp/AtomicRegularAllocator.h"
#include "gp/AtomicStack.h"

namespace OV::AB {

class InterfaceBase;

using EventStack = OV::GP::Atomic::Stack<BufferedEvent>;

class EventBuffer {
public:
    explicit EventBuffer(OV::GP::Atomic::RegularAllocator& allocator) noexcept : m_allocator(&allocator) {}
    ~EventBuffer() { removeAll(); }
    EventBuffer(const EventBuffer&) = delete;
    EventBuffer& operator=(const EventBuffer&) = delete;

    // Copies the event, sets its frame offset and inserts it in time order. Throws std::bad_alloc
    // when the pool is dry and cannot grow.
    void insertMidiEvent(std::uint32_t frame, const Event& midiEvent);
    // A tempo and meter event at frame. Throws std::bad_alloc like insertMidiEvent.
    void insertTempoEvent(std::uint32_t frame, float bpm, std::uint8_t numerator, std::uint8_t denominator);
    // Inserts a copy of event at its own frame offset.
    void insertEvent(const Event& event);
    // Takes every event posted on stack, oldest first, and inserts it in time order; its frame
    // offset is scaled by the interface's event time factor while that interface converts rates.
    void insertEventsFrom(EventStack& stack, const InterfaceBase* interface) noexcept;

    // Reads the event at frame after cursor (null: from the start). nextFrame becomes -1 when
    // there is no further event, else the offset of the next event; true (with the event copied
    // out and the cursor on it) only when that offset is frame.
    bool getNextEvent(BufferedEvent*& cursor, std::uint32_t frame, Event& event, std::int32_t& nextFrame) const noexcept;

    // Returns every event to the pool.
    void removeAll() noexcept;

    std::uint32_t count() const noexcept { return m_count; }
    bool empty() const noexcept { return m_count == 0; }
    BufferedEvent* first() const noexcept { return m_first; }
    BufferedEvent* last() const noexcept { return m_last; }

private:
    void insertNode(BufferedEvent* node) noexcept;

    OV::GP::Atomic::RegularAllocator* m_allocator;
    BufferedEvent* m_first = nullptr;
    BufferedEvent* m_last = nullptr;
    std::uint32_t m_count = 0;
    std::uint32_t m_reserved = 0;
};

} // namespace OV::AB
