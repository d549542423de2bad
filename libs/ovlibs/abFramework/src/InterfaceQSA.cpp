#include "abFramework/InterfaceQSA.h"

namespace OV::AB {

InterfaceQSA::InterfaceQSA(unsigned inputs, unsigned outputs)
    : InterfaceBase(inputs, outputs), m_masterClock(std::make_shared<MasterClock>(this))
{
    setTransport(m_masterClock);
}

InterfaceQSA::~InterfaceQSA() = default;

void InterfaceQSA::MasterClock::advance(std::uint32_t, std::uint32_t) noexcept {}
bool InterfaceQSA::sendMidiEvent(MidiEvent*) { return false; }
bool InterfaceQSA::getInterfaceTimeInfo(TimeInfo&) { return false; }
void InterfaceQSA::prepareBlocks(std::uint32_t) {}
void InterfaceQSA::changeSampleRate(unsigned) {}
bool InterfaceQSA::processDeviceBlock(const float* const*, float* const*, std::uint32_t) { return false; }
bool InterfaceQSA::takeSentMidi(MidiEvent&) noexcept { return false; }
bool InterfaceQSA::passesOverloadProtection(std::uint32_t) { return false; }
void InterfaceQSA::silence(float* const*, std::uint32_t) const noexcept {}

} // namespace OV::AB
