#include "abFramework/EventBuffer.h"

#include "abFramework/InterfaceBase.h"

#include <new>

namespace OV::AB {

void EventBuffer::insertNode(BufferedEvent* node) noexcept
{
    node->m_stackNext = nullptr;
    // The first event with a greater offset; equal offsets keep their insertion order.
    BufferedEvent* after = m_first;
    while (after != nullptr && after->frameOffset <= node->frameOffset)
        after = after->next;
    node->next = after;
    if (after == nullptr) {
        node->prev = m_last;
        if (m_last != nullptr)
            m_last->next = node;
        else
            m_first = node;
        m_last = node;
    } else {
        node->prev = after->prev;
        if (after->prev != nullptr)
            after->prev->next = node;
        else
            m_first = node;
        after->prev = node;
    }
    ++m_count;
}

void EventBuffer::insertEvent(const Event& event)
{
    void* slot = m_allocator->allocate();
    insertNode(new (slot) BufferedEvent(event));
}

void EventBuffer::insertMidiEvent(std::uint32_t frame, const Event& midiEvent)
{
    void* slot = m_allocator->allocate();
    auto* node = new (slot) BufferedEvent(midiEvent);
    node->frameOffset = frame;
    insertNode(node);
}

void EventBuffer::insertTempoEvent(std::uint32_t frame, float bpm, std::uint8_t numerator, std::uint8_t denominator)
{
    insertEvent(Event::tempo(frame, bpm, numerator, denominator));
}

void EventBuffer::insertEventsFrom(EventStack& stack, const InterfaceBase* interface) noexcept
{
    BufferedEvent* node = EventStack::reverse(stack.detachAll());
    const bool scale = interface != nullptr && interface->isEventScaling();
    const double factor = scale ? interface->getEventTimeFactor() : 1.0;
    while (node != nullptr) {
        BufferedEvent* following = node->m_stackNext;
        if (scale)
            node->frameOffset = static_cast<std::uint32_t>(node->frameOffset * factor);
        insertNode(node);
        node = following;
    }
}

bool EventBuffer::getNextEvent(BufferedEvent*& cursor, std::uint32_t frame, Event& event,
                               std::int32_t& nextFrame) const noexcept
{
    nextFrame = -1;
    if (m_count == 0)
        return false;
    BufferedEvent* candidate = cursor != nullptr ? cursor->next : m_first;
    cursor = candidate;
    if (candidate == nullptr)
        return false;
    nextFrame = static_cast<std::int32_t>(candidate->frameOffset);
    if (candidate->frameOffset != frame) {
        cursor = candidate->prev;
        return false;
    }
    event = static_cast<const Event&>(*candidate);
    return true;
}

void EventBuffer::removeAll() noexcept
{
    BufferedEvent* node = m_first;
    while (node != nullptr) {
        BufferedEvent* following = node->next;
        node->~BufferedEvent();
        m_allocator->deallocate(node);
        node = following;
    }
    m_first = nullptr;
    m_last = nullptr;
    m_count = 0;
}

} // namespace OV::AB
