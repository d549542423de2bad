/*
 * Keeps the list of MIDI devices in step with the sequencer's ports and passes incoming bytes to
 * the device whose own port they arrived on. Start-up opens the sequencer, scans both directions,
 * adds a virtual input and a virtual output, and only then lets the receive and change callbacks
 * run. A change notice leads to new scans, which register and unregister just the differences from
 * the scan before. Scanning and receiving share the list mutex, which start-up already holds when
 * the scans lock it again.
 */
#include "abFramework/QSA/AlsaMidiDriver.h"

#include "gp/Application.h"

#include <algorithm>

namespace OV::QSA {

AlsaMidiDriver::AlsaMidiDriver(AudioEngine& engine)
    : MidiDriver<unsigned>(engine), m_sequencer(std::make_unique<platform::MidiSequencer>())
{
}

// AudioEngine::deInit() calls deInit() itself before it deletes a driver, so a second call must
// find nothing left to do.
AlsaMidiDriver::~AlsaMidiDriver()
{
    deInit();
}

std::string AlsaMidiDriver::baseName()
{
    const char* name = OV::GP::Application::getName();
    return name && name[0] ? std::string(name) : std::string("Unknown");
}

bool AlsaMidiDriver::init()
{
    if (!platform::MidiSequencer::isAvailable() || !m_sequencer->open(baseName().c_str())) {
        deInit();
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(listMutex());
        updateCurrentDeviceList(true);
        updateCurrentDeviceList(false);

        // Another instance holds the ids before ours.
        const int others = m_sequencer->countOtherClientsNamed(baseName());
        const std::uint32_t signature = OV::GP::Application::getSignature().value;
        // The count of other instances shifts the ids, so two running copies of the application do
        // not claim the same ones.
        m_virtualInputID = virtualUniqueID(signature, MidiDevice::kInput, others);
        m_virtualOutputID = virtualUniqueID(signature, MidiDevice::kOutput, others);
        registerDevice(new AlsaMidiDevice(*this, MidiDevice::kInput, m_virtualInputID));
        registerDevice(new AlsaMidiDevice(*this, MidiDevice::kOutput, m_virtualOutputID));
    }
    // Started last and outside the lock: the callbacks take the list mutex themselves and find the
    // devices already registered.
    m_sequencer->startReceiving([this](int ownPort, const std::uint8_t* bytes, std::size_t count) { onBytes(ownPort, bytes, count); },
                                [this] { onChange(); });
    return true;
}

void AlsaMidiDriver::deInit()
{
    // No rescan or receive runs once the thread has ended.
    m_sequencer->stopReceiving();
    // The base class is torn down while the sequencer is still open, because a running device that
    // is destroyed deletes its port there.
    MidiDriver<unsigned>::deInit();
    m_sequencer->close();
    // With both lists empty, a later init() treats each port it finds as new.
    m_sources.clear();
    m_destinations.clear();
}

// Previous {1, 2} and current {2, 3, 3} give added {3} and removed {1}. The second search, through
// diff.added, is what drops the repeated 3.
AlsaMidiDriver::ScanDiff AlsaMidiDriver::diffScan(const std::vector<unsigned>& previous, const std::vector<unsigned>& current)
{
    ScanDiff diff;
    for (unsigned handle : current)
        if (std::find(previous.begin(), previous.end(), handle) == previous.end() &&
            std::find(diff.added.begin(), diff.added.end(), handle) == diff.added.end())
            diff.added.push_back(handle);
    for (unsigned handle : previous)
        if (std::find(current.begin(), current.end(), handle) == current.end())
            diff.removed.push_back(handle);
    return diff;
}

std::string AlsaMidiDriver::virtualUniqueID(std::uint32_t signature, MidiDevice::eType type, int otherInstances)
{
    // Signed 64-bit arithmetic lets the input id go below zero instead of wrapping. Signature 100
    // with one other instance gives 101 minus the offset for the input and 101 plus it for the
    // output.
    const std::int64_t base = static_cast<std::int64_t>(signature) +
                              (type == MidiDevice::kInput ? -kVirtualIDOffset : kVirtualIDOffset);
    return std::to_string(base + otherInstances);
}

void AlsaMidiDriver::updateCurrentDeviceList(bool sources)
{
    std::lock_guard<std::recursive_mutex> guard(listMutex());
    std::vector<platform::MidiSequencer::Port> ports = m_sequencer->listPorts();
    std::vector<unsigned> current;
    for (const platform::MidiSequencer::Port& port : ports)
        if (sources ? port.source : port.destination)
            current.push_back(AlsaMidiDevice::handleOf(port.client, port.port));
    std::vector<unsigned>& previous = sources ? m_sources : m_destinations;
    const ScanDiff diff = diffScan(previous, current);

    // These handles are what the next scan compares with. Own virtual ports are left out, so each
    // scan meets them as added again and drops them again.
    std::vector<unsigned> kept;
    for (unsigned handle : current)
        if (std::find(diff.added.begin(), diff.added.end(), handle) == diff.added.end())
            kept.push_back(handle);
    for (unsigned handle : diff.added) {
        // The search always succeeds, since each added handle was computed from an entry of this
        // same list; that is why the result is used without a check.
        const auto port = std::find_if(ports.begin(), ports.end(), [&](const platform::MidiSequencer::Port& p) {
            return AlsaMidiDevice::handleOf(p.client, p.port) == handle;
        });
        auto* device = new AlsaMidiDevice(*this, sources ? MidiDevice::kInput : MidiDevice::kOutput, *port);
        // Our own virtual ports are never listed as devices of their own.
        const std::string id = device->getUniqueID();
        if (id == m_virtualInputID || id == m_virtualOutputID) {
            delete device;
            continue;
        }
        registerDevice(device);
        kept.push_back(handle);
    }
    for (unsigned handle : diff.removed)
        unregisterDeviceByOSHandle(handle);
    previous = std::move(kept);
}

void AlsaMidiDriver::onBytes(int ownPort, const std::uint8_t* bytes, std::size_t count)
{
    std::lock_guard<std::recursive_mutex> guard(listMutex());
    for (Item* item : items()) {
        auto* device = static_cast<AlsaMidiDevice*>(item->getDeviceInstance());
        // A stopped device holds -1 as its port, so bytes that arrive late for it match nothing
        // and are dropped.
        if (device->getType() != MidiDevice::kInput || device->getOwnPort() != ownPort)
            continue;
        // The sequencer delivers without a time stamp: the bytes are stamped on arrival.
        AlsaMidiDevice::Packet packet{0, bytes, count};
        device->receive(&packet, 1);
        return;
    }
}

void AlsaMidiDriver::onChange()
{
    updateCurrentDeviceList(false);
    updateCurrentDeviceList(true);
}

} // namespace OV::QSA
