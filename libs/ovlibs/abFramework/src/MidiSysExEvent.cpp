/*
 * Allocates SysEx events as one block, sized for a header plus payload rounded up to four bytes,
 * and changes capacity by copying into a new block. The memory comes from plain operator new, so
 * an event is given back through destroy.
 */
#include "abFramework/MidiSysExEvent.h"

#include <cstring>
#include <new>

namespace OV::AB {

namespace {

// 5 becomes 8, 8 stays 8.
std::uint32_t roundedBytes(std::uint32_t bytes) noexcept { return (bytes + 3u) & ~3u; }
std::uint32_t allocationFor(std::uint32_t rounded) noexcept
{
    return rounded < 8 ? 48u : rounded + MidiSysExEvent::kHeaderSize;
}

} // namespace

MidiSysExEvent* MidiSysExEvent::create(std::uint32_t bytes)
{
    const std::uint32_t size = allocationFor(roundedBytes(bytes));
    void* memory = ::operator new(size);
    std::memset(memory, 0, size);
    auto* event = new (memory) MidiSysExEvent;
    event->size = size;
    event->kind = kSysEx;
    event->port = 0;
    event->word = 0xF0;
    return event;
}

void MidiSysExEvent::destroy(MidiSysExEvent* event) noexcept
{
    if (event == nullptr)
        return;
    event->~MidiSysExEvent();
    ::operator delete(event);
}

MidiSysExEvent* MidiSysExEvent::changeCapacity(MidiSysExEvent*& event, std::uint32_t bytes, bool keepContent)
{
    if (event == nullptr)
        return nullptr;
    const std::uint32_t rounded = roundedBytes(bytes);
    // Compared after rounding: asking for 126 bytes when the capacity is 128 hands back the same
    // event.
    if (event->capacity() == rounded)
        return event;
    // This may throw; nothing has changed by then, so the caller still holds the old event.
    MidiSysExEvent* resized = create(rounded);
    const std::uint32_t size = resized->size;
    std::memcpy(static_cast<Event*>(resized), static_cast<const Event*>(event), sizeof(Event));
    // The copy above brings the old block's size along, so the new one is put back.
    resized->size = size;
    resized->used = 0;
    if (keepContent) {
        const std::uint32_t keep = event->used < resized->capacity() ? event->used : resized->capacity();
        std::memcpy(resized->bytes(), event->bytes(), keep);
        resized->used = keep;
    }
    destroy(event);
    event = nullptr;
    return resized;
}

void MidiSysExEvent::setSysExByte(std::uint32_t position, std::uint8_t byte) noexcept
{
    if (position >= capacity())
        return;
    bytes()[position] = byte;
    if (used < position + 1)
        used = position + 1;
}

} // namespace OV::AB
