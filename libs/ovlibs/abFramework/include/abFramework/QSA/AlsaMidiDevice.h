#pragma once
// OV::QSA::AlsaMidiDevice: one MIDI port of the stand-alone host on the ALSA sequencer. An
// external device stands for a port of another sequencer client (handle client << 8 | port; an
// input for a source, an output for a destination) and, while running, connects a hidden port
// of ours to it; a virtual device publishes a port of ours named after the program ("... Virtual
// Input" / "... Virtual Output") that exists only while the device runs, so that other programs
// can play into the sampler or hear its output.
//
// Threads: open, close, start and stop on the main thread (through the locked wrappers); receive
// on the driver's receive thread, under the driver's list mutex; sendEvents on the audio thread
// (allocates nothing, never waits); sendSysExEvent on any one thread besides.

#include "abFramework/MidiSysExEvent.h"
#include "abFramework/QSA/Drivers.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/MidiSequencer.h"

namespace OV::QSA {

class AlsaMidiDriver;

class AlsaMidiDevice : public MidiDeviceOS<unsigned> {
public:
    // Bytes that arrived together and the time they are stamped with (0: not stamped).
    struct Packet {
        std::uint64_t timeUs = 0;
        const std::uint8_t* bytes = nullptr;
        std::size_t count = 0;
    };
    static constexpr std::size_t kSysExChunk = 256;

    // An external device for port of another client.
    AlsaMidiDevice(AlsaMidiDriver& driver, eType type, const platform::MidiSequencer::Port& port);
    // A virtual device; uniqueID is the one its driver chose.
    AlsaMidiDevice(AlsaMidiDriver& driver, eType type, std::string uniqueID);
    ~AlsaMidiDevice() override;

    std::string getName() override { return m_name; }
    std::string getUniqueID() override { return m_uniqueID; }
    bool open() override;
    bool close() override;
    bool start() override;
    bool stop() override;
    bool isOpen() override { return m_open; }
    bool isRunning() override { return m_running; }
    bool isVirtualDevice() override { return m_virtual; }
    // [audio]
    bool sendEvents(OV::AB::EventBuffer& events) override;
    bool sendSysExEvent(const std::shared_ptr<OV::AB::MidiSysExEvent>& event) override;

    bool matchesOSHandle(const unsigned& handle) override { return !m_virtual && handle == m_handle; }
    unsigned getHandle() const noexcept { return m_handle; }
    // Our port while running, else -1.
    int getOwnPort() const noexcept { return m_ownPort.load(std::memory_order_acquire); }

    // [receive thread] Parses the packets in time order (stable: equal stamps keep their order);
    // an unstamped packet takes the current time.
    void receive(Packet* packets, std::size_t count);

    // ---- the device's rules, free of the sequencer ----
    static unsigned handleOf(int client, int port) noexcept
    {
        return (static_cast<unsigned>(client) << 8) | (static_cast<unsigned>(port) & 0xFFu);
    }
    // Bytes of a message with this status: 3 for note off/on, poly pressure, control change,
    // pitch bend and song position; 2 for program change, channel pressure, time code and song
    // select; 1 for every other.
    static std::uint32_t messageLength(std::uint8_t status) noexcept;
    // "model (name)" with what there is of both; "???" with neither.
    static std::string displayName(const std::string& model, const std::string& name);
    // Stable sort by time stamp, unstamped packets taking now first. Allocates nothing.
    static void sortPackets(Packet* packets, std::size_t count, std::uint64_t nowUs) noexcept;
    // Hands the message's bytes to sink(const uint8_t*, size_t) in chunks of at most
    // kSysExChunk: 0xF0, the manufacturer id and the payload, 0xF7 ending the last chunk (which
    // may hold it alone). Stops at the first chunk sink refuses; false then.
    template <class Sink>
    static bool forEachSysExChunk(const OV::AB::MidiSysExEvent& event, Sink&& sink);

private:
    AlsaMidiDriver& alsaDriver() noexcept;
    platform::MidiSequencer& sequencer() noexcept;

    unsigned m_handle = 0;
    int m_client = -1;
    int m_port = -1;
    std::string m_name;
    std::string m_uniqueID;
    bool m_virtual = false;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_running{false};
    std::atomic<int> m_ownPort{-1};
    // Outputs: the byte-to-event coder, kept for the device's lifetime so that a block still
    // sending while the device stops never sees it go.
    std::unique_ptr<platform::MidiSequencer::Encoder> m_encoder;
};

template <class Sink>
bool AlsaMidiDevice::forEachSysExChunk(const OV::AB::MidiSysExEvent& event, Sink&& sink)
{
    std::uint8_t chunk[kSysExChunk];
    std::size_t n = 0;
    const auto put = [&](std::uint8_t b) {
        chunk[n++] = b;
        if (n < kSysExChunk)
            return true;
        n = 0;
        return static_cast<bool>(sink(static_cast<const std::uint8_t*>(chunk), kSysExChunk));
    };
    const std::uint8_t id1 = static_cast<std::uint8_t>(event.word >> 8);
    bool ok = put(0xF0);
    if (id1 != 0) {
        ok = ok && put(id1 & 0x7F);
    } else {
        ok = ok && put(0x00) && put(static_cast<std::uint8_t>(event.word >> 16) & 0x7F) &&
             put(static_cast<std::uint8_t>(event.word >> 24) & 0x7F);
    }
    const std::uint8_t* payload = event.bytes();
    for (std::uint32_t i = 0; ok && i < event.used; ++i)
        ok = put(payload[i]);
    if (!ok)
        return false;
    chunk[n++] = 0xF7;
    return static_cast<bool>(sink(static_cast<const std::uint8_t*>(chunk), n));
}

} // namespace OV::QSA
