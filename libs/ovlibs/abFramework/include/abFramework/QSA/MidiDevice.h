#pragma once
// OV::QSA::MidiDevice: one MIDI port of the stand-alone host (one direction, one endpoint). An
// input device parses the bytes it receives (MidiParser, ignore mask 0xE070) and reports each
// message to the audio engine stamped with its port id and its time in microseconds; an output
// device sends the events of an event buffer. The port id is -1 until the host assigns one.
//
// Threads: open/close/start/stop on the main thread through the locked wrappers; an input's
// parser and callbacks on the device's receive thread; sendEvents on the audio thread.

#include "abFramework/MidiParser.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace OV::AB {
class EventBuffer;
struct MidiSysExEvent;
} // namespace OV::AB

namespace OV::QSA {

class BaseDriver;
class AudioEngine;

class MidiDevice {
public:
    enum eType : std::uint32_t { kInput = 0, kOutput = 1 };
    static constexpr std::uint32_t kInputIgnoreMask = 0xE070;

    MidiDevice(BaseDriver& driver, eType type);
    virtual ~MidiDevice();
    MidiDevice(const MidiDevice&) = delete;
    MidiDevice& operator=(const MidiDevice&) = delete;

    // ---- virtual operations, in slot order ----
    virtual std::string getName() = 0;
    virtual std::string getUniqueID() = 0;
    virtual bool open() = 0;
    virtual bool close() = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual bool isOpen() = 0;
    virtual bool isRunning() = 0;
    virtual bool isVirtualDevice() { return false; }
    // [audio] Output devices while running; false otherwise.
    virtual bool sendEvents(OV::AB::EventBuffer& events) = 0;
    virtual bool sendSysExEvent(const std::shared_ptr<OV::AB::MidiSysExEvent>& event) = 0;
    virtual void synchronizeWithExternalClock(std::uint64_t /*timeUs*/) {}

    eType getType() const noexcept { return m_type; }
    // Read on the receive and audio threads while the main thread may set it.
    std::int32_t getPortID() const noexcept { return m_portID.load(std::memory_order_relaxed); }
    void setPortID(std::int32_t port) noexcept { m_portID.store(port, std::memory_order_relaxed); }
    BaseDriver& getDriver() const noexcept { return m_driver; }
    AudioEngine& getEngine() const noexcept; // the driver's engine
    OV::AB::MidiParser& getParser() noexcept { return m_parser; }

protected:
    // An input's receive path, set up once by the input device: each message the parser completes
    // reaches the engine's onProcessMidi as a MidiEvent of this port, stamped with the time its
    // bytes came with; each SysEx message reaches onProcessMidiSysEx where the engine takes SysEx.
    void connectParserToEngine();

    BaseDriver& m_driver;
    eType m_type;
    std::atomic<std::int32_t> m_portID{-1};
    OV::AB::MidiParser m_parser{kInputIgnoreMask};
};

} // namespace OV::QSA
