/*
 * Carries MIDI between one ALSA sequencer port, or a virtual port of the application's own, and
 * the engine. Opening only marks the device; starting creates an own port, subscribes it to the
 * remote one unless the device is virtual, and then publishes the port number. Sending and the
 * driver's receive path both go by that number, which is negative while there is no port. Outgoing
 * events pass through an encoder, incoming bytes through a parser that the constructor connects to
 * the engine. Stopping withdraws the number before it takes the port down, and closing is refused
 * while the device runs.
 */
#include "abFramework/QSA/AlsaMidiDevice.h"

#include "abFramework/Event.h"
#include "abFramework/EventBuffer.h"
#include "abFramework/QSA/AlsaMidiDriver.h"

namespace OV::QSA {

AlsaMidiDevice::AlsaMidiDevice(AlsaMidiDriver& driver, eType type, const platform::MidiSequencer::Port& port)
    : MidiDeviceOS<unsigned>(driver, type), m_handle(handleOf(port.client, port.port)), m_client(port.client),
      m_port(port.port), m_name(displayName(port.clientName, port.portName)),
      // The sequencer numbers clients anew when a device comes back; its names stay.
      m_uniqueID(port.clientName + ":" + port.portName)
{
    if (type == kOutput)
        m_encoder = platform::MidiSequencer::makeEncoder();
    if (type != kInput)
        return;
    connectParserToEngine();
}

AlsaMidiDevice::AlsaMidiDevice(AlsaMidiDriver& driver, eType type, std::string uniqueID)
    : AlsaMidiDevice(driver, type, platform::MidiSequencer::Port{})
{
    // The delegated constructor derived these from a default Port, so they are replaced here; -1
    // stands for no remote client or port.
    m_handle = 0;
    m_client = m_port = -1;
    m_virtual = true;
    m_uniqueID = std::move(uniqueID);
    m_name = AlsaMidiDriver::baseName() + (type == kInput ? " Virtual Input" : " Virtual Output");
}

AlsaMidiDevice::~AlsaMidiDevice()
{
    // Stopping goes through the driver's sequencer, so the driver must still exist when its
    // devices are destroyed.
    if (m_running)
        stop();
}

AlsaMidiDriver& AlsaMidiDevice::alsaDriver() noexcept
{
    return static_cast<AlsaMidiDriver&>(m_driver);
}

platform::MidiSequencer& AlsaMidiDevice::sequencer() noexcept
{
    return alsaDriver().sequencer();
}

bool AlsaMidiDevice::open()
{
    if (m_open)
        return false;
    m_open = true;
    return true;
}

bool AlsaMidiDevice::close()
{
    if (!m_open || m_running)
        return false;
    m_open = false;
    return true;
}

bool AlsaMidiDevice::start()
{
    if (!m_open || m_running)
        return false;
    platform::MidiSequencer& seq = sequencer();
    if (!seq.isOpen() || (m_type == kOutput && !m_encoder))
        return false;
    const bool input = m_type == kInput;
    std::string portName = m_name;
    // Only a virtual port carries the device's own name. The others are named after the
    // application: "Host" gives "Host Input" or "Host Output".
    if (!m_virtual)
        portName = AlsaMidiDriver::baseName() + (input ? " Input" : " Output");
    const int own = seq.createPort(portName, input, m_virtual);
    if (own < 0)
        return false;
    if (!m_virtual) {
        const bool connected = input ? seq.connectFrom(own, m_client, m_port) : seq.connectTo(own, m_client, m_port);
        if (!connected) {
            // A port that could not be subscribed is removed again, so a failed start leaves
            // nothing behind at the sequencer.
            seq.deletePort(own);
            return false;
        }
    }
    if (input) {
        // Under the list mutex: the receive path parses there.
        std::lock_guard<std::recursive_mutex> guard(alsaDriver().listMutex());
        m_parser.reset();
    } else {
        m_encoder->reset();
    }
    // Published after the reset: until then onBytes() finds no device for this port, so no byte
    // reaches a parser that still holds an unfinished message.
    m_ownPort.store(own, std::memory_order_release);
    m_running = true;
    return true;
}

bool AlsaMidiDevice::stop()
{
    if (!m_running)
        return false;
    platform::MidiSequencer& seq = sequencer();
    // The number goes first, so that new calls of sendEvents() and onBytes() no longer pick this
    // device while its port is taken down. The local copy serves the teardown.
    const int own = m_ownPort.exchange(-1, std::memory_order_acq_rel);
    m_running = false;
    if (!m_virtual) {
        if (m_type == kInput)
            seq.disconnectFrom(own, m_client, m_port);
        else
            seq.disconnectTo(own, m_client, m_port);
    }
    seq.deletePort(own);
    return true;
}

bool AlsaMidiDevice::sendEvents(OV::AB::EventBuffer& events)
{
    const int own = getOwnPort();
    if (m_type != kOutput || !m_running || own < 0)
        return false;
    platform::MidiSequencer& seq = sequencer();
    // A message that fails does not end the loop: the rest is still sent, and the result tells
    // that at least one was lost. A list without MIDI events counts as sent.
    bool sent = true;
    for (const OV::AB::BufferedEvent* node = events.first(); node != nullptr; node = node->next) {
        if (node->kind != OV::AB::Event::kMidi)
            continue;
        const std::uint8_t status = node->status();
        // A lone data byte, 0xF0 or 0xF7 is no message; the coder would take it as the start or
        // continuation of one and swallow what follows.
        if (status < 0x80 || status == 0xF0 || status == 0xF7)
            continue;
        // The array has room for the longest message; messageLength() decides how much of it goes
        // out. Status 0xC5 gives 2, so data2 is left out.
        const std::uint8_t bytes[3] = {status, node->data1(), node->data2()};
        if (!seq.send(own, *m_encoder, bytes, messageLength(status)))
            sent = false;
    }
    return sent;
}

bool AlsaMidiDevice::sendSysExEvent(const std::shared_ptr<OV::AB::MidiSysExEvent>& event)
{
    const int own = getOwnPort();
    if (m_type != kOutput || !m_running || own < 0 || !event)
        return false;
    platform::MidiSequencer& seq = sequencer();
    return forEachSysExChunk(*event, [&](const std::uint8_t* bytes, std::size_t count) {
        return seq.sendSysEx(own, bytes, count);
    });
}

void AlsaMidiDevice::receive(Packet* packets, std::size_t count)
{
    if (m_type != kInput)
        return;
    sortPackets(packets, count, OV::AB::AudioTime::getCurrent());
    for (std::size_t i = 0; i < count; ++i)
        m_parser.parseData(packets[i].bytes, static_cast<std::uint32_t>(packets[i].count), packets[i].timeUs, true);
}

// The length includes the status byte. For channel messages the low four bits, the channel, are
// masked off: 0x93 becomes 0x90 and gives 3. System messages are compared whole, so 0xF2 gives 3
// and 0xF8 gives 1.
std::uint32_t AlsaMidiDevice::messageLength(std::uint8_t status) noexcept
{
    if (status < 0xF0) {
        switch (status & 0xF0) {
        case 0x80:
        case 0x90:
        case 0xA0:
        case 0xB0:
        case 0xE0:
            return 3;
        case 0xC0:
        case 0xD0:
            return 2;
        default:
            return 1;
        }
    }
    switch (status) {
    case 0xF2:
        return 3;
    case 0xF1:
    case 0xF3:
        return 2;
    default:
        return 1;
    }
}

// "Synth" and "Port 1" give "Synth (Port 1)"; if one is empty the other stands alone, without
// brackets.
std::string AlsaMidiDevice::displayName(const std::string& model, const std::string& name)
{
    if (!model.empty() && !name.empty())
        return model + " (" + name + ")";
    if (!model.empty())
        return model;
    if (!name.empty())
        return name;
    return "???";
}

// Time 0 means "not stamped" and is replaced before sorting, otherwise such packets would move to
// the front. With nowUs 100, the times 0, 50, 40 become 100, 50, 40 and end as 40, 50, 100. The
// strict comparison keeps packets of equal time in their order of arrival.
void AlsaMidiDevice::sortPackets(Packet* packets, std::size_t count, std::uint64_t nowUs) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        if (packets[i].timeUs == 0)
            packets[i].timeUs = nowUs;
    // Insertion sort: stable, in place, and the lists are a few packets long.
    for (std::size_t i = 1; i < count; ++i) {
        const Packet packet = packets[i];
        std::size_t j = i;
        for (; j > 0 && packets[j - 1].timeUs > packet.timeUs; --j)
            packets[j] = packets[j - 1];
        packets[j] = packet;
    }
}

} // namespace OV::QSA
