/*
 * Creates the host's interface and takes it down again. Construction makes a MIDI and a Link
 * clock, puts the MIDI one in use and leaves the channels unmapped. init() starts the audio engine
 * before the base class and stops it again if the base fails; deInit() ends the device in use,
 * then the engine, then the MIDI wrappers. m_bInitialised is set between a successful init() and
 * deInit(), and MIDI receive threads read it to decide whether to take events.
 */
#include "abFramework/InterfaceQSA.h"

#include "abFramework/MasterClockLink.h"
#include "abFramework/QSA/AudioDevice.h"

namespace OV::AB {

namespace {
// The pool behind the interface's own event buffers (clock input, MIDI output, one device's
// share): 64-byte elements, 100 per packet, 100 packets up front.
constexpr std::size_t kQSAEventSize = 64;
constexpr std::size_t kQSAEventsPerPacket = 100;
constexpr std::size_t kQSAEventPackets = 100;
} // namespace

InterfaceQSA::InterfaceQSA(unsigned inputs, unsigned outputs)
    : InterfaceBase(inputs, outputs),
      m_pLockedAudioDevice(std::make_unique<LockedAudioDevice>(m_audioDeviceMutex, nullptr)),
      m_qsaEventAllocator(kQSAEventSize, kQSAEventsPerPacket * kQSAEventPackets, kQSAEventsPerPacket, 0),
      m_clockEvents(m_qsaEventAllocator),
      m_midiOutEvents(m_qsaEventAllocator),
      m_deviceSendEvents(m_qsaEventAllocator)
{
    m_pMidiClock = std::make_shared<MasterClockMidi>(this, 120.0f);
    m_pLinkClock = std::make_shared<MasterClockLink>(this, 120.0f);
    m_pMasterClock = m_pMidiClock;
    setTransport(m_pMasterClock);
    // -1 means that no device channel is assigned; device selection later writes the real mapping.
    m_inputMapping.assign(inputs, -1);
    m_outputMapping.assign(outputs, -1);
    // A direction with no channels still gets one null slot, so the array is never empty.
    m_boundInputs.assign(inputs > 0 ? inputs : 1, nullptr);
    m_boundOutputs.assign(outputs > 0 ? outputs : 1, nullptr);
    enableClipping(true);
}

void InterfaceQSA::applyOutputLatencyToLinkClock()
{
    if (auto* link = dynamic_cast<MasterClockLink*>(m_pLinkClock.get())) {
        link->setDeviceOutputLatency(m_outputLatencyUs.load(std::memory_order_relaxed));
        link->resetHostTimeFilter();
    }
}

InterfaceQSA::~InterfaceQSA()
{
    if (m_bInitialised.load())
        deInit();
    // A failed init announced its MIDI devices (and got their wrappers) before it failed.
    deleteMidiWrappers();
}

bool InterfaceQSA::init()
{
    OV::QSA::AudioEngine::init();
    m_pLockedAudioDevice->setAudioDevice(nullptr);
    if (InterfaceBase::init()) {
        m_bInitialised.store(true);
        return true;
    }
    OV::QSA::AudioEngine::deInit();
    return false;
}

void InterfaceQSA::deInit()
{
    // Cleared first, so MIDI intake and notifications turn away new work while the devices go
    // down.
    m_bInitialised.store(false);
    if (m_pLockedAudioDevice->isRunning())
        m_pLockedAudioDevice->stop();
    if (m_pLockedAudioDevice->isOpen())
        m_pLockedAudioDevice->close();
    m_pLockedAudioDevice->setAudioDevice(nullptr);
    OV::QSA::AudioEngine::deInit();
    deleteMidiWrappers();
    InterfaceBase::deInit();
}

void InterfaceQSA::deleteMidiWrappers()
{
    // The exchange empties the list in one step, so a second call finds nothing to delete.
    LockedMidiDevice* wrapper = m_pMidiDevices.exchange(nullptr);
    while (wrapper != nullptr) {
        LockedMidiDevice* next = wrapper->getNext();
        delete wrapper;
        wrapper = next;
    }
}

} // namespace OV::AB
