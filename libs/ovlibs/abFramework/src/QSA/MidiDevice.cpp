#include "abFramework/QSA/MidiDevice.h"

#include "abFramework/QSA/Drivers.h"

namespace OV::QSA {

MidiDevice::MidiDevice(BaseDriver& driver, eType type) : m_driver(driver), m_type(type) {}

MidiDevice::~MidiDevice() = default;

AudioEngine& MidiDevice::getEngine() const noexcept { return m_driver.getEngine(); }

} // namespace OV::QSA
