// The settings dialog's view of the host: everything goes through the interface's set-up
// operations or its audio device wrapper, so a device that is gone answers neutral values.
#include "abFramework/InterfaceQSA.h"

#include <algorithm>

namespace OV::AB::QSAAccess {

namespace {
// Applied only when setClockOffset writes: a request of 250 is stored as 200 and one of -5 as 0.
constexpr std::int32_t kMaxClockOffsetMs = 200;
}

unsigned getCurrentSamplerate(InterfaceQSA& host)
{
    // The result of the query is not checked, so 48000 is the answer whenever the device leaves
    // the variable unwritten.
    unsigned rate = 48000;
    host.audioDevice().getSampleRate(rate);
    return rate;
}

void selectFirstDevice(InterfaceQSA& host, const std::string& driver)
{
    std::map<InterfaceQSA::DeviceID, std::string> devices;
    host.audioDeviceGetIDList(devices, driver);
    // The map is sorted by ID, so "first" means the lowest ID, not the order of listing. An empty
    // list leaves the present selection alone.
    if (!devices.empty())
        host.audioDeviceSelectByID(devices.begin()->first, true);
}

std::string getCurrentDriver(InterfaceQSA& host) { return host.audioDevice().getDriverName(); }

std::string getCurrentDevice(InterfaceQSA& host) { return host.audioDevice().getDeviceName(); }

void setDeviceByID(InterfaceQSA& host, InterfaceQSA::DeviceID id)
{
    host.audioDeviceSelectByID(id, true);
    // The engine follows the rate the device runs at.
    unsigned rate = 0;
    // Both tests must pass before the engine is touched, so the initial 0 is not handed on as a
    // rate when the query fails.
    if (host.audioDevice().isOpen() && host.audioDevice().getSampleRate(rate))
        host.setSampleRate(rate);
}

bool setSamplerate(InterfaceQSA& host, unsigned rate) { return host.setSampleRate(rate); }

void setBufferSize(InterfaceQSA& host, unsigned size)
{
    LockedAudioDevice& device = host.audioDevice();
    unsigned current = 0;
    // Leaving here when the size is unreadable or already set spares a running stream a needless
    // stop and restart.
    if (!device.getBufferSize(current) || current == size)
        return;
    // Read before the stop, because afterwards the state is lost; a device that was idle stays
    // idle.
    const bool running = device.isRunning();
    if (running)
        device.stop();
    unsigned frames = size;
    device.setBufferSize(frames);
    if (running)
        device.start();
}

unsigned getCurrentBufferSizeValue(InterfaceQSA& host)
{
    unsigned frames = 0;
    host.audioDevice().getBufferSize(frames);
    return frames;
}

bool setMappedChannel(InterfaceQSA& host, unsigned engineChannel, unsigned deviceChannelPlusOne, bool input)
{
    // The dialog counts from one with 0 as "not connected": 0 becomes -1 and 3 becomes channel 2.
    // The cast comes first so that 0 - 1 is signed arithmetic.
    const std::int32_t channel = static_cast<std::int32_t>(deviceChannelPlusOne) - 1;
    return host.setChannelMapping(engineChannel, channel, !input);
}

unsigned getInternalChannelsCount(InterfaceQSA& host, bool input)
{
    return input ? host.getNumInputs() : host.getNumOutputs();
}

unsigned getPhysicalChannelsCount(InterfaceQSA& host, bool input)
{
    // If the device writes nothing, the result is 1, just the "not connected" entry; two physical
    // channels give 3.
    unsigned count = 0;
    if (input)
        host.audioDevice().getNumInputs(count);
    else
        host.audioDevice().getNumOutputs(count);
    // One more for the dialog's "not connected" entry.
    return count + 1;
}

void openASIOPanel(InterfaceQSA& host, OV::UIA::WindowBase* window)
{
    if (window != nullptr)
        host.audioDevice().openControlPanel(window);
}

bool isDeviceUnplugged(InterfaceQSA& host) { return host.audioDevice().getAudioDevice() == nullptr; }

bool isDeviceRunning(InterfaceQSA& host) { return host.audioDevice().isRunning(); }

bool hasControlPanel(InterfaceQSA& host) { return host.audioDevice().hasControlPanel(); }

void setClockOffset(InterfaceQSA& host, std::int32_t milliseconds)
{
    // Clamped while still signed: cast first, a negative offset would turn into a huge delay.
    const std::int32_t clamped = std::clamp(milliseconds, std::int32_t{0}, kMaxClockOffsetMs);
    if (std::shared_ptr<MasterClock> clock = host.getMasterClock())
        clock->setMasterClockDelayCompensation(static_cast<std::uint32_t>(clamped));
}

std::uint32_t getCurrentClockOffset(InterfaceQSA& host)
{
    std::shared_ptr<MasterClock> clock = host.getMasterClock();
    // A host without a clock and a clock with no compensation both read as 0.
    return clock ? clock->getMasterClockDelayCompensation() : 0;
}

} // namespace OV::AB::QSAAccess
