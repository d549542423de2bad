// BInstrument: what the stand-alone host has in inputs and outputs, and the connection of the
// engine's outputs to the device's outputs. Main thread.

#include "Engine/Model/BInstrument.h"

#include "Engine/EngineCore/BFormManager.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BOutputConfiguration.h"

#include "abFramework/InterfaceQSA.h"
#include "abFramework/QSA/LockedDevices.h"
#include "abFramework/QSA/MidiDevice.h"

#include <boost/format.hpp>

#include <algorithm>
#include <bitset>
#include <vector>

// With no device manager the list stays empty, so all ports keep the placeholder name. The whole
// list is searched once per port.
void BInstrument::IO_GetMIDIInChannelNames(std::array<std::string, kNumMidiInPorts>& names)
{
    std::vector<OV::AB::LockedMidiDevice*> devices;
    if (m_qsa != nullptr)
        m_qsa->midiDeviceGetList(devices);
    for (int port = 0; port < kNumMidiInPorts; ++port) {
        std::string& name = names[static_cast<std::size_t>(port)];
        name = "not available";
        int found = 0;
        for (OV::AB::LockedMidiDevice* device : devices) {
            if (device->getType() != OV::QSA::MidiDevice::kInput || device->getPortID() != port)
                continue;
            // Three inputs on one port, the first called A, give "A + others": the second adds the
            // suffix, the third changes nothing.
            if (++found == 1)
                name = device->getName();
            else if (found == 2)
                name += " + others";
        }
    }
}

void BInstrument::UpdateOutputConnection()
{
    if (!defaultsInitialised || m_qsa == nullptr || bank == nullptr)
        return;
    // Device channels the multi's routing feeds; entries from kNotConnected on feed none.
    std::bitset<kMaxOutputChannels> used;
    // The range check must come before set(), which throws for a position outside the bitset. Two
    // entries feeding the same device channel share one bit.
    for (const std::int32_t channel : bank->outputConfiguration.physOutMapping)
        if (channel >= 0 && channel < kMaxOutputChannels)
            used.set(static_cast<std::size_t>(channel));

    m_qsa->doMute(true);
    unsigned deviceOutputs = 0;
    // A failed query counts as a device without outputs, so the loop below disconnects all
    // channels.
    if (!m_qsa->audioDevice().getNumOutputs(deviceOutputs))
        deviceOutputs = 0;
    for (int i = 0; i < kMaxOutputChannels; ++i) {
        // With channels 0, 1 and 5 fed and a device of two outputs, 0 and 1 map to themselves and
        // 5 gets -1.
        const bool connected = used.test(static_cast<std::size_t>(i)) && static_cast<unsigned>(i) < deviceOutputs;
        outputConnected[i] = connected;
        m_qsa->setChannelMapping(static_cast<unsigned>(i), connected ? i : -1, true);
    }
    if (formManager != nullptr)
        formManager->SetABChanged();
    maxBlockLength = 0;
    blockCount = 0;
    // The mute covers the whole change, so no early return may be added between the two doMute
    // calls.
    m_qsa->doMute(false);
}

std::string BInstrument::IO_GetPhysChannelOutName(int channel)
{
    std::string name;
    if (m_qsa != nullptr && channel >= 0)
        m_qsa->audioDevice().getOutputChannelName(static_cast<unsigned>(channel), name);
    // Channel 0 shows as "1 - " and its name; without a device manager, or for a negative channel,
    // the name part is empty.
    return (boost::format("%1% - %2%") % (channel + 1) % name).str();
}

int BInstrument::IO_GetNumPhysChannels() const
{
    unsigned outputs = 0;
    if (m_qsa == nullptr || !m_qsa->audioDevice().getNumOutputs(outputs))
        return 0;
    return static_cast<int>(std::min<unsigned>(outputs, kMaxPhysChannels));
}
