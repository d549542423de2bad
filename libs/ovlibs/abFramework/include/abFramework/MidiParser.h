#pragma once
// OV::AB::MidiParser: turns a raw MIDI byte stream into complete messages (running status,
// system common messages, real-time bytes anywhere) and system-exclusive messages, handing each
// to a callback with the time stamp of the bytes it came in. The ignore mask drops system
// statuses (bit n: status 0xF0 + n); the manufacturer filter, when not 0, keeps only SysEx of one
// id (one-byte id << 16, or the three id bytes). A SysEx event carries its manufacturer id in
// the bytes of its word after the 0xF0 (word = 0xF0 | id1 << 8 | id2 << 16 | id3 << 24; id2 and
// id3 are 0 for a one-byte id) and its payload in its bytes.
//
// One thread at a time (the device's receive thread); channel and real-time messages allocate
// nothing, a SysEx message allocates its event at its first payload byte unless one is held.

#include "abFramework/MidiSysExEvent.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace OV::AB {

class MidiParser {
public:
    using MidiCallback = std::function<void(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint64_t timeUs)>;
    using SysExCallback = std::function<void(const std::shared_ptr<MidiSysExEvent>& event)>;

    // Longest SysEx payload kept: a message that grows beyond it (a stream that never sends 0xF7)
    // is dropped and its memory released.
    static constexpr std::uint32_t kMaxSysExPayload = 1u << 20;

    explicit MidiParser(std::uint32_t ignoreMask) noexcept;
    ~MidiParser();
    MidiParser(const MidiParser&) = delete;
    MidiParser& operator=(const MidiParser&) = delete;

    void setMidiCallback(MidiCallback callback) { m_midiCallback = std::move(callback); }
    void setSysExCallback(SysExCallback callback) { m_sysExCallback = std::move(callback); }
    void setManufacturerFilter(std::uint32_t filter) noexcept { m_filter = filter; }
    // Back to idle; a held SysEx event stays for reuse.
    void reset() noexcept;
    // Consumes count bytes stamped timeUs; with deliver false only the state changes.
    void parseData(const std::uint8_t* data, std::uint32_t count, std::uint64_t timeUs, bool deliver);

private:
    void addSysExByte(std::uint8_t b) noexcept;
    void deliverSysEx(std::uint64_t timeUs);

    std::uint8_t m_runningStatus = 0;
    std::uint8_t m_data[4] = {}; // slots 1-3 used
    std::uint32_t m_position = 0;
    std::uint32_t m_remaining = 0;
    std::uint32_t m_sysExCount = 0;
    MidiSysExEvent* m_sysEx = nullptr;
    MidiCallback m_midiCallback;
    SysExCallback m_sysExCallback;
    std::uint32_t m_ignoreMask;
    std::uint32_t m_filter = 0;
};

// Host time in the stand-alone host's time base: microseconds of the monotonic clock.
struct AudioTime {
    // Nanoseconds of the host clock to microseconds, rounded to nearest.
    static std::uint64_t fromSystemTime(std::uint64_t hostNanoseconds) noexcept { return (hostNanoseconds + 500) / 1000; }
    static std::uint64_t toSystemTime(std::uint64_t microseconds) noexcept { return microseconds * 1000; }
    static std::uint64_t getCurrent() noexcept;
};

} // namespace OV::AB
