#pragma once
// OV::AB::MidiSysExEvent: a system-exclusive message of variable length. The 40-byte event
// header is followed by the count of message bytes used and the bytes themselves; the allocation
// grows in steps of 4 bytes and holds at least 4 message bytes. Heap-allocated: create and
// destroy off the audio thread. The word holds 0xF0 in its low byte and the manufacturer id in
// the three above it (id1 << 8, or a three-byte id 0, id2 << 16, id3 << 24); hostTime is its time.

#include "abFramework/Event.h"

#include <cstddef>
#include <cstdint>

namespace OV::AB {

struct MidiSysExEvent : Event {
    static constexpr std::uint32_t kHeaderSize = 44;

    std::uint32_t used = 0;

    // A new event for bytes message bytes (rounded up to a multiple of 4, at least 4); kind 2,
    // status 0xF0, nothing used. Throws std::bad_alloc.
    static MidiSysExEvent* create(std::uint32_t bytes);
    static void destroy(MidiSysExEvent* event) noexcept;
    // Resizes event to bytes (rounded up to a multiple of 4); the same event when that is its
    // capacity already, else a new one (the old is destroyed, the reference cleared), with the
    // used bytes copied when keepContent. Null for a null event.
    static MidiSysExEvent* changeCapacity(MidiSysExEvent*& event, std::uint32_t bytes, bool keepContent);

    std::uint32_t capacity() const noexcept { return size - kHeaderSize; }
    std::uint8_t* bytes() noexcept { return reinterpret_cast<std::uint8_t*>(this) + kHeaderSize; }
    const std::uint8_t* bytes() const noexcept { return reinterpret_cast<const std::uint8_t*>(this) + kHeaderSize; }
    // Stores byte at position inside the capacity (ignored beyond it) and raises the used count.
    void setSysExByte(std::uint32_t position, std::uint8_t byte) noexcept;

private:
    MidiSysExEvent() = default;
};
static_assert(sizeof(Event) + sizeof(std::uint32_t) == MidiSysExEvent::kHeaderSize);

} // namespace OV::AB
