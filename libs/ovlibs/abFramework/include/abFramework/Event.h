#pragma once
// OV::AB::Event: one 40-byte host event of a block (MIDI message, host parameter change, tempo
// and meter). OV::AB::BufferedEvent adds the links by which it sits on the pending stack and in
// an EventBuffer; 64 bytes in all, the node size of the interface's event pool.
// OV::AB::MidiEvent is an Event of kind MIDI with helpers for the message word.

#include <cstdint>
#include <cstring>

namespace OV::AB {

struct Event {
    enum Kind : std::uint32_t { kMidi = 1, kSysEx = 2, kParameter = 3, kTempo = 4 };
    // Top four bits of a MIDI message word.
    enum : std::uint32_t { kMidiChannelMessage = 2, kMidiSystemMessage = 1 };

    std::uint32_t size = 40;
    std::uint32_t kind = 0;
    std::uint32_t frameOffset = 0;
    std::int32_t port = -1;     // MIDI: port (-1 any); parameter change: host parameter index
    std::uint32_t word = 0;     // MIDI: message word; parameter: value bits; tempo: meter bytes 1, 2
    float bpm = 0.0f;           // tempo event
    std::uint32_t data24 = 0;
    std::uint32_t data28 = 0;
    std::uint64_t hostTime = 0; // MIDI: host time stamp

    // The MIDI message word of a status byte and two data bytes (masked to 7 bits).
    static std::uint32_t midiWord(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept
    {
        const std::uint32_t type = status < 0xF0 ? kMidiChannelMessage : kMidiSystemMessage;
        return (type << 28) | (std::uint32_t{status} << 16) | ((std::uint32_t{data1} & 0x7Fu) << 8) |
               (std::uint32_t{data2} & 0x7Fu);
    }
    std::uint8_t status() const noexcept { return static_cast<std::uint8_t>(word >> 16); }
    std::uint8_t data1() const noexcept { return static_cast<std::uint8_t>((word >> 8) & 0x7Fu); }
    std::uint8_t data2() const noexcept { return static_cast<std::uint8_t>(word & 0x7Fu); }

    float value() const noexcept
    {
        float v;
        std::memcpy(&v, &word, sizeof v);
        return v;
    }
    void setValue(float v) noexcept { std::memcpy(&word, &v, sizeof v); }
    // MIDI: the word after the message (for song-position data the ticks below a sixteenth); it
    // takes the place of a tempo event's bpm.
    std::uint32_t extra() const noexcept
    {
        std::uint32_t v;
        std::memcpy(&v, &bpm, sizeof v);
        return v;
    }
    void setExtra(std::uint32_t v) noexcept { std::memcpy(&bpm, &v, sizeof v); }
    std::uint8_t meterNumerator() const noexcept { return static_cast<std::uint8_t>(word >> 8); }
    std::uint8_t meterDenominator() const noexcept { return static_cast<std::uint8_t>(word >> 16); }
    void setMeter(std::uint8_t numerator, std::uint8_t denominator) noexcept
    {
        word = (word & 0xFF0000FFu) | (std::uint32_t{numerator} << 8) | (std::uint32_t{denominator} << 16);
    }

    static Event midi(std::uint32_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                      std::int32_t port = -1) noexcept
    {
        Event e;
        e.kind = kMidi;
        e.frameOffset = frame;
        e.port = port;
        e.word = midiWord(status, data1, data2);
        return e;
    }
    static Event parameter(std::uint32_t frame, std::int32_t index, float value) noexcept
    {
        Event e;
        e.kind = kParameter;
        e.frameOffset = frame;
        e.port = index;
        e.setValue(value);
        return e;
    }
    static Event tempo(std::uint32_t frame, float bpm, std::uint8_t numerator, std::uint8_t denominator) noexcept
    {
        Event e;
        e.kind = kTempo;
        e.frameOffset = frame;
        e.bpm = bpm;
        e.setMeter(numerator, denominator);
        return e;
    }
};
static_assert(sizeof(Event) == 40);

struct MidiEvent : Event {
    MidiEvent() noexcept { kind = kMidi; }
    explicit MidiEvent(const Event& e) noexcept : Event(e) {}
};
static_assert(sizeof(MidiEvent) == 40);

struct BufferedEvent : Event {
    BufferedEvent* m_stackNext = nullptr; // pending-stack link
    BufferedEvent* prev = nullptr;        // event buffer links
    BufferedEvent* next = nullptr;

    BufferedEvent() noexcept = default;
    explicit BufferedEvent(const Event& e) noexcept : Event(e) {}
};
static_assert(sizeof(BufferedEvent) == 64);

} // namespace OV::AB
