// The host's list of audio devices as the drivers announce and withdraw them, the selection of a
// device, the reconnection of the device in use when it returns, the lists for the settings
// dialog, the notifications forwarded to registered handlers and the application channel names.
//
// Threads: the hot-plug callbacks come from whatever thread a driver updates its list on and take
// the device-list lock exclusively; listing and selection (main thread) take it shared.
// Notifications are posted to the interface's own handle, so handlers always run on the main
// thread.

#include "abFramework/InterfaceQSA.h"

#include "abFramework/IInstrument.h"
#include "abFramework/QSA/AudioDevice.h"
#include "abFramework/QSA/Drivers.h"
#include "uia/AsyncEventTargetImpl.h"
#include "uia/EventData.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace OV::AB {

namespace {

constexpr std::int32_t kMaxBusNameLength = 200;

// The suffix of the channel at position within a bus of the given layout code.
const char* channelSuffix(unsigned position, std::uint32_t layout)
{
    if (layout == 0)
        return "?";
    switch (position) {
    case 0:
        return "L";
    case 1:
        return "R";
    case 2:
        return layout == 5 ? "Ls" : layout == 3 ? "Cs" : "C";
    case 3:
        return layout == 6 ? "Ls" : layout == 5 ? "Rs" : "LFE";
    case 4:
        return layout == 6 ? "Rs" : "Ls";
    case 5:
        return "Rs";
    case 6:
        return layout == 8 ? "Cs" : "Lc";
    case 7:
        return "Rc";
    default:
        return "?";
    }
}

// The name of the channel at index across buses, one direction: the instrument's bus name, with the
// channel's suffix unless the bus is mono. False where the instrument gives the bus no name.
bool busChannelName(const AudioBlockArray& buses, const IInstrument* instrument,
                    bool (IInstrument::*busProperties)(unsigned, BusProperties&) const, unsigned index,
                    std::string& name)
{
    unsigned first = 0;
    for (std::size_t bus = 0; bus < buses.size(); ++bus) {
        const unsigned count = buses[bus]->getNumChannels();
        if (index < first + count) {
            BusProperties properties;
            properties.maxNameLength = kMaxBusNameLength;
            if (instrument == nullptr || !(instrument->*busProperties)(static_cast<unsigned>(bus), properties) ||
                properties.name.empty())
                return false;
            name = properties.name;
            if (properties.channelLayout != 1)
                name += std::string(" ") + channelSuffix(index - first, properties.channelLayout);
            return true;
        }
        first += count;
    }
    return false;
}

} // namespace

// ---- hot-plug ---------------------------------------------------------------------------------

void InterfaceQSA::onAudioDeviceAdded(OV::QSA::AudioDevice& device)
{
    {
        std::unique_lock<std::shared_timed_mutex> list(m_deviceListMutex);
        m_audioDevices.push_back({&device, m_nextDeviceID++});

        LockedAudioDevice& wrapper = *m_pLockedAudioDevice;
        // The device in use has come back: reopen it as it was.
        if (wrapper.getAudioDevice() == nullptr && !wrapper.getDriverName().empty() &&
            device.getName() == wrapper.getDeviceName() && device.getDriver().getName() == wrapper.getDriverName()) {
            wrapper.setAudioDevice(&device);
            if (wrapper.open()) {
                wrapper.setSampleRate(getDeviceSampleRate());
                if (!loadChannelConfigFromRegistry()) {
                    for (unsigned i = 0; i < getNumInputs(); ++i)
                        setChannelMapping(i, getChannelMapping(i, false), false);
                    for (unsigned i = 0; i < getNumOutputs(); ++i)
                        setChannelMapping(i, getChannelMapping(i, true), true);
                }
                wrapper.start();
            }
        }
    }
    postNotification(kNotifyAudioDeviceAdded);
}

void InterfaceQSA::onAudioDeviceRemoved(OV::QSA::AudioDevice& device)
{
    {
        std::unique_lock<std::shared_timed_mutex> list(m_deviceListMutex);
        if (m_pLockedAudioDevice->getAudioDevice() == &device) {
            storeChannelConfigAnywhere();
            // The cached names stay, so the device is recognised when it returns.
            m_pLockedAudioDevice->setAudioDevice(nullptr);
            if (device.isRunning())
                device.stop();
            if (device.isOpen())
                device.close();
        }
        auto it = std::find_if(m_audioDevices.begin(), m_audioDevices.end(),
                               [&](const KnownDevice& known) { return known.device == &device; });
        if (it != m_audioDevices.end())
            m_audioDevices.erase(it);
    }
    postNotification(kNotifyAudioDeviceRemoved);
}

void InterfaceQSA::storeChannelConfigAnywhere()
{
    if (!storeChannelConfigToRegistry())
        storeChannelConfig();
}

// ---- lists and selection ----------------------------------------------------------------------

void InterfaceQSA::audioDeviceGetDriverList(std::vector<std::string>& drivers)
{
    std::shared_lock<std::shared_timed_mutex> list(m_deviceListMutex);
    drivers.clear();
    for (const KnownDevice& known : m_audioDevices) {
        std::string name = known.device->getDriver().getName();
        if (std::find(drivers.begin(), drivers.end(), name) == drivers.end())
            drivers.push_back(std::move(name));
    }
}

void InterfaceQSA::audioDeviceGetIDList(std::map<DeviceID, std::string>& devices, const std::string& driver)
{
    std::shared_lock<std::shared_timed_mutex> list(m_deviceListMutex);
    devices.clear();
    for (const KnownDevice& known : m_audioDevices)
        if (driver.empty() || known.device->getDriver().getName() == driver)
            devices[known.id] = known.device->getName();
}

bool InterfaceQSA::audioDeviceSelectByID(DeviceID id, bool start)
{
    std::shared_lock<std::shared_timed_mutex> list(m_deviceListMutex);
    auto it = std::find_if(m_audioDevices.begin(), m_audioDevices.end(),
                           [&](const KnownDevice& known) { return known.id == id; });
    if (it == m_audioDevices.end())
        return false;
    OV::QSA::AudioDevice* selected = it->device;

    LockedAudioDevice& wrapper = *m_pLockedAudioDevice;
    if (OV::QSA::AudioDevice* current = wrapper.getAudioDevice()) {
        storeChannelConfigAnywhere();
        if (current->isRunning())
            current->stop();
        if (current->isOpen())
            current->close();
    }
    wrapper.setAudioDevice(selected);

    if (wrapper.open()) {
        if (!loadChannelConfigFromRegistry()) {
            unsigned inputs = 0;
            unsigned outputs = 0;
            wrapper.getNumInputs(inputs);
            wrapper.getNumOutputs(outputs);
            for (unsigned i = 0; i < getNumInputs(); ++i)
                setChannelMapping(i, i < inputs ? static_cast<std::int32_t>(i) : -1, false);
            for (unsigned i = 0; i < getNumOutputs(); ++i)
                setChannelMapping(i, i < outputs ? static_cast<std::int32_t>(i) : -1, true);
        }
        if (start)
            wrapper.start();
        postNotification(kNotifyAudioDeviceChanged);
        return true;
    }

    for (unsigned i = 0; i < getNumInputs(); ++i)
        setChannelMapping(i, -1, false);
    for (unsigned i = 0; i < getNumOutputs(); ++i)
        setChannelMapping(i, -1, true);
    wrapper.setAudioDevice(nullptr);
    return false;
}

void InterfaceQSA::midiDeviceGetList(std::vector<LockedMidiDevice*>& devices)
{
    devices.clear();
    for (LockedMidiDevice* midi = m_pMidiDevices.load(std::memory_order_acquire); midi != nullptr;
         midi = midi->getNext())
        devices.push_back(midi);
}

// ---- notifications ----------------------------------------------------------------------------

void InterfaceQSA::registerNotificationHandler(OV::UIA::EventTarget* handler)
{
    std::lock_guard<std::recursive_mutex> guard(m_notificationMutex);
    m_notificationHandlers.push_back(handler);
}

void InterfaceQSA::unregisterNotificationHandler(OV::UIA::EventTarget* handler)
{
    std::lock_guard<std::recursive_mutex> guard(m_notificationMutex);
    auto it = std::find(m_notificationHandlers.begin(), m_notificationHandlers.end(), handler);
    if (it != m_notificationHandlers.end())
        m_notificationHandlers.erase(it);
}

// The default mode always queues, so handlers run on the main thread later, never inside a
// driver's callback and its locks.
void InterfaceQSA::postNotification(std::uint32_t eventId)
{
    OV::UIA::AsyncEventTargetImpl::postEventWithMode(getHandle(), eventId, 0);
}

bool InterfaceQSA::onEvent(std::uint32_t eventId, void* /*eventData*/)
{
    if (!m_bInitialised.load() || eventId < kNotifyAudioDeviceAdded || eventId > kNotifyLast)
        return false;
    if (eventId == kNotifyAudioDeviceChanged) {
        unsigned inputLatency = 0;
        unsigned outputLatency = 0;
        unsigned rate = 0;
        if (!m_pLockedAudioDevice->getLatency(inputLatency, outputLatency))
            outputLatency = 0;
        m_pLockedAudioDevice->getSampleRate(rate);
        const std::int64_t latencyUs =
            rate == 0 ? 0 : static_cast<std::int64_t>(static_cast<double>(outputLatency) / rate * 1000000.0);
        m_outputLatencyUs.store(latencyUs, std::memory_order_relaxed);
        applyOutputLatencyToLinkClock();
    }
    std::lock_guard<std::recursive_mutex> guard(m_notificationMutex);
    // A handler may unregister itself while it is called: walk a copy.
    const std::vector<OV::UIA::EventTarget*> handlers = m_notificationHandlers;
    OV::UIA::EventData empty;
    for (OV::UIA::EventTarget* handler : handlers)
        handler->sendEvent(eventId, &empty);
    return true;
}

// ---- channel names ----------------------------------------------------------------------------

bool InterfaceQSA::getApplicationOutputChannelName(unsigned index, std::string& name)
{
    return index < getNumOutputs() &&
           busChannelName(m_ownOutputs, m_instrument, &IInstrument::getOutputBusProperties, index, name);
}

bool InterfaceQSA::getApplicationInputChannelName(unsigned index, std::string& name)
{
    return index < getNumInputs() &&
           busChannelName(m_ownInputs, m_instrument, &IInstrument::getInputBusProperties, index, name);
}

} // namespace OV::AB
