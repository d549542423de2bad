/*
 * Routes parsed MIDI input to the engine: once connectParserToEngine() has run, the parser's
 * callbacks stamp each message with the device's port and pass it on with the device as its
 * source.
 */
#include "abFramework/QSA/MidiDevice.h"

#include "abFramework/Event.h"
#include "abFramework/EventBuffer.h"
#include "abFramework/MidiSysExEvent.h"
#include "abFramework/QSA/AudioEngine.h"
#include "abFramework/QSA/Drivers.h"

namespace OV::QSA {

MidiDevice::MidiDevice(BaseDriver& driver, eType type) : m_driver(driver), m_type(type) {}

MidiDevice::~MidiDevice() = default;

AudioEngine& MidiDevice::getEngine() const noexcept { return m_driver.getEngine(); }

void MidiDevice::connectParserToEngine()
{
    // The callback captures this, so the device must stay at its address while the parser can call
    // it.
    m_parser.setMidiCallback([this](std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint64_t timeUs) {
        OV::AB::MidiEvent event;
        event.port = getPortID();
        event.word = OV::AB::Event::midiWord(status, data1, data2);
        event.hostTime = timeUs;
        getEngine().onProcessMidi(*this, event);
    });
    m_parser.setSysExCallback([this](const std::shared_ptr<OV::AB::MidiSysExEvent>& event) {
        event->port = getPortID();
        // Asked per message, so switching SysEx input takes effect without reconnecting.
        if (getEngine().isSysExInputEnabled())
            getEngine().onProcessMidiSysEx(*this, event);
    });
}

} // namespace OV::QSA
