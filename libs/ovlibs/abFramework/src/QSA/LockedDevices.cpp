// Queries try the lock shared and give up at once (neutral answers), so neither the audio thread
// nor the dialog waits for a device swap; swaps take it exclusively and wait for the queries.
#include "abFramework/QSA/LockedDevices.h"

#include "abFramework/QSA/AudioDevice.h"
#include "abFramework/QSA/Drivers.h"
#include "abFramework/QSA/MidiDevice.h"

#include <mutex>

namespace OV::QSA {

namespace {
using Shared = std::shared_lock<std::shared_timed_mutex>;
using Exclusive = std::unique_lock<std::shared_timed_mutex>;

// The device under a shared try-lock: null when the lock is busy or there is none.
template <class Device>
struct TryShared {
    // Keep the object in a named local for the whole device call: the pointer is protected only
    // while the lock member lives. Callers cannot tell a busy lock from a missing device, since
    // both give null.
    TryShared(std::shared_timed_mutex& mutex, const std::atomic<Device*>& current)
        : lock(mutex, std::try_to_lock), device(lock.owns_lock() ? current.load(std::memory_order_acquire) : nullptr)
    {
    }
    // Declared before the pointer because members are initialised in declaration order, and the
    // pointer's initialiser asks this lock whether it is owned.
    Shared lock;
    Device* const device;
};
} // namespace

// ---- LockedAudioDevice ----

bool LockedAudioDevice::open()
{
    // Unlike the queries, this waits for a running swap, so an open request is not lost to a busy
    // lock. The hold is shared, so queries from other threads still get through while the device
    // opens, but a swap waits until it has finished.
    Shared lock(m_mutex);
    AudioDevice* device = getAudioDevice();
    return device != nullptr && device->open();
}

void LockedAudioDevice::close()
{
    // Waits as open() does: giving up on a busy lock would leave the device open without telling
    // the caller, as there is no result to report it.
    Shared lock(m_mutex);
    if (AudioDevice* device = getAudioDevice())
        device->close();
}

bool LockedAudioDevice::start()
{
    // The blocking lock makes false mean that there is no device or that the device refused, not
    // that a swap was in progress.
    Shared lock(m_mutex);
    AudioDevice* device = getAudioDevice();
    return device != nullptr && device->start();
}

void LockedAudioDevice::stop()
{
    // The device may take long to stop; a swap on another thread is held back until it has, so the
    // device is not replaced halfway through.
    Shared lock(m_mutex);
    if (AudioDevice* device = getAudioDevice())
        device->stop();
}

// False can also mean that a swap holds the lock at this moment, so it is no proof that the device
// is closed.
bool LockedAudioDevice::isOpen()
{
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->isOpen();
}

bool LockedAudioDevice::isRunning()
{
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->isRunning();
}

bool LockedAudioDevice::hasSelectableBufferSize()
{
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->hasSelectableBufferSize();
}

bool LockedAudioDevice::hasControlPanel()
{
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->hasControlPanel();
}

bool LockedAudioDevice::getNumOutputs(unsigned& count)
{
    // Cleared before the lock is tried, so the caller has a defined count on the paths where no
    // device is asked.
    count = 0;
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->getNumOutputs(count);
}

bool LockedAudioDevice::getNumInputs(unsigned& count)
{
    count = 0;
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->getNumInputs(count);
}

// A setter under the try-lock: false may mean that the request never reached a device, and nothing
// here keeps it for later. A caller that needs the change has to ask again.
bool LockedAudioDevice::setOutputChannelActive(unsigned channel, bool active)
{
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->setOutputChannelActive(channel, active);
}

bool LockedAudioDevice::setInputChannelActive(unsigned channel, bool active)
{
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->setInputChannelActive(channel, active);
}

bool LockedAudioDevice::getOutputChannelName(unsigned channel, std::string& name)
{
    // Emptied first, so a name left in the caller's string from an earlier channel cannot pass for
    // this one's.
    name.clear();
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->getOutputChannelName(channel, name);
}

bool LockedAudioDevice::getInputChannelName(unsigned channel, std::string& name)
{
    name.clear();
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->getInputChannelName(channel, name);
}

bool LockedAudioDevice::getSampleRateList(std::vector<unsigned>& rates)
{
    rates.clear();
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->getSampleRateList(rates);
}

bool LockedAudioDevice::getSampleRate(unsigned& rate)
{
    // The neutral rate is 48000 rather than 0, so a caller that ignores the result and divides by
    // the rate does not divide by zero when no device is reached.
    rate = 48000;
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->getSampleRate(rate);
}

bool LockedAudioDevice::setSampleRate(unsigned rate)
{
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->setSampleRate(rate);
}

bool LockedAudioDevice::getSelectableBufferSizeRange(unsigned& minimum, unsigned& maximum)
{
    // With no device both ends are 0, an empty range, and the result is false.
    minimum = maximum = 0;
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->getSelectableBufferSizeRange(minimum, maximum);
}

bool LockedAudioDevice::getBufferSize(unsigned& frames)
{
    frames = 0;
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->getBufferSize(frames);
}

// The argument carries the request in and the answer out, so it cannot be cleared up front as in
// the getters. A request for 256 reaches the device as 256; with no device or a busy lock it comes
// back as 0 with false.
bool LockedAudioDevice::setBufferSize(unsigned& frames)
{
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    if (device == nullptr) {
        frames = 0;
        return false;
    }
    return device->setBufferSize(frames);
}

bool LockedAudioDevice::getLatency(unsigned& input, unsigned& output)
{
    input = output = 0;
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->getLatency(input, output);
}

bool LockedAudioDevice::getDeviceOutputLatency(unsigned& frames)
{
    frames = 0;
    const TryShared<AudioDevice> held(m_mutex, m_device);
    AudioDevice* const device = held.device;
    return device != nullptr && device->getDeviceOutputLatency(frames);
}

bool LockedAudioDevice::openControlPanel(OV::UIA::WindowBase* parent)
{
    AudioDevice* device = nullptr;
    {
        // The inner scope ends the shared hold before the panel opens. Kept longer, it would block
        // a swap made from the panel's own loop on this thread for good, since the exclusive lock
        // would wait for its own caller.
        const TryShared<AudioDevice> held(m_mutex, m_device);
        device = held.device;
    }
    // The panel may run a modal loop in which the device is swapped; it is not held meanwhile.
    return device != nullptr && parent != nullptr && device->openControlPanel(*parent);
}

// Waits until the calls holding the lock have left the old device, then publishes the new one.
// Null is allowed and turns the queries neutral. The old device is not deleted here. Don't call
// this from inside a forwarded call on the same thread: it would wait for itself.
void LockedAudioDevice::setAudioDevice(AudioDevice* device)
{
    Exclusive lock(m_mutex);
    m_device.store(device, std::memory_order_release);
}

// ---- LockedMidiDevice ----

std::int32_t LockedMidiDevice::getPortID()
{
    // -1 stands for no port, and is also the answer while the lock is busy.
    const TryShared<MidiDevice> held(m_mutex, m_device);
    MidiDevice* const device = held.device;
    return device != nullptr ? device->getPortID() : -1;
}

void LockedMidiDevice::setPortID(std::int32_t port)
{
    // With a busy lock the number is dropped here without notice; the derived class in OV::AB
    // keeps its own copy for that case.
    const TryShared<MidiDevice> held(m_mutex, m_device);
    MidiDevice* const device = held.device;
    if (device != nullptr)
        device->setPortID(port);
}

void LockedMidiDevice::setMidiDevice(MidiDevice* device)
{
    Exclusive lock(m_mutex);
    m_device.store(device, std::memory_order_release);
}

bool LockedMidiDevice::open()
{
    // MIDI control calls take the lock exclusively, unlike the audio ones. While the device opens,
    // queries from other threads fail their try-lock and answer neutrally at once: isOpen() gives
    // false and sendEvents() sends nothing.
    Exclusive lock(m_mutex);
    MidiDevice* device = getMidiDevice();
    return device != nullptr && device->open();
}

void LockedMidiDevice::close()
{
    Exclusive lock(m_mutex);
    if (MidiDevice* device = getMidiDevice())
        device->close();
}

bool LockedMidiDevice::start()
{
    Exclusive lock(m_mutex);
    MidiDevice* device = getMidiDevice();
    return device != nullptr && device->start();
}

void LockedMidiDevice::stop()
{
    // Waits for a sendEvents() in progress on another thread, so the device is not stopped in the
    // middle of a send.
    Exclusive lock(m_mutex);
    if (MidiDevice* device = getMidiDevice())
        device->stop();
}

bool LockedMidiDevice::isOpen()
{
    const TryShared<MidiDevice> held(m_mutex, m_device);
    MidiDevice* const device = held.device;
    return device != nullptr && device->isOpen();
}

bool LockedMidiDevice::isRunning()
{
    const TryShared<MidiDevice> held(m_mutex, m_device);
    MidiDevice* const device = held.device;
    return device != nullptr && device->isRunning();
}

// On false from a busy lock or a missing device the buffer has not been touched, and nothing is
// queued here for a later try.
bool LockedMidiDevice::sendEvents(OV::AB::EventBuffer& events)
{
    const TryShared<MidiDevice> held(m_mutex, m_device);
    MidiDevice* const device = held.device;
    return device != nullptr && device->sendEvents(events);
}

void LockedMidiDevice::synchronizeWithExternalClock(std::uint64_t timeUs)
{
    const TryShared<MidiDevice> held(m_mutex, m_device);
    MidiDevice* const device = held.device;
    if (device != nullptr)
        device->synchronizeWithExternalClock(timeUs);
}

} // namespace OV::QSA

namespace OV::AB {

void LockedAudioDevice::setAudioDevice(OV::QSA::AudioDevice* device)
{
    // The names are copied only from a real device, so after a swap to null they still tell which
    // device and driver were last in use.
    if (device != nullptr) {
        m_deviceName = device->getName();
        m_driverName = device->getDriver().getName();
    }
    OV::QSA::LockedAudioDevice::setAudioDevice(device);
}

// The base starts with no device so that the identity can be copied first. The port has to be
// stored before setMidiDevice(), which writes m_portID back to the device; in the other order the
// device would lose its own port number. The mutex belongs to the caller, and wrappers given the
// same one exclude each other.
LockedMidiDevice::LockedMidiDevice(std::shared_timed_mutex& mutex, OV::QSA::MidiDevice* device)
    : OV::QSA::LockedMidiDevice(mutex, nullptr)
{
    if (device != nullptr) {
        m_name = device->getName();
        m_uniqueID = device->getUniqueID();
        m_type = device->getType();
        m_portID.store(device->getPortID(), std::memory_order_relaxed);
        m_virtual = device->isVirtualDevice();
    }
    LockedMidiDevice::setMidiDevice(device);
}

// Describes a device that is not there: it has a name, ID, type and port, but queries stay neutral
// until setMidiDevice() supplies one. Built with port 3, it hands 3 to that device.
LockedMidiDevice::LockedMidiDevice(std::shared_timed_mutex& mutex, std::string name, std::string uniqueID,
                                   std::uint32_t type, std::int32_t port)
    : OV::QSA::LockedMidiDevice(mutex, nullptr), m_name(std::move(name)), m_uniqueID(std::move(uniqueID)),
      m_type(type), m_portID(port)
{
}

void LockedMidiDevice::setPortID(std::int32_t port)
{
    // Stored before forwarding, so the number survives when there is no device or the lock is
    // busy, and the next setMidiDevice() applies it.
    m_portID.store(port, std::memory_order_relaxed);
    OV::QSA::LockedMidiDevice::setPortID(port);
}

void LockedMidiDevice::setMidiDevice(OV::QSA::MidiDevice* device)
{
    OV::QSA::LockedMidiDevice::setMidiDevice(device);
    // The remembered port wins over the one the new device came with. This must follow the base
    // call, which has released its exclusive lock by then; the try-lock inside setPortID() could
    // not succeed under it. For a null device it does nothing.
    OV::QSA::LockedMidiDevice::setPortID(m_portID.load(std::memory_order_relaxed));
}

} // namespace OV::AB
