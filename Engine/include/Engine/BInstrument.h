#pragma once
// BInstrument: the plug-in instance an engine reports its host automation to. Wraps the host's
// OV::AB::IInstrument (not owned; the binding layer keeps it alive for the engine's life).
// SendHostAutomation runs on the thread that changed the parameter and allocates nothing; what
// the host does with the call is the host's affair.

#include "Engine/HostBinding.h"

#include <cstdint>

class BInstrument {
public:
    // The host automation parameters an instance offers its host.
    static constexpr int kNumHostAutomationParameters = 512;

    explicit BInstrument(OV::AB::IInstrument* host) noexcept : m_host(host) {}

    // Passes value (0..1) of host parameter index to the host: for a beginning or a whole
    // gesture the touch first, for an ending or a whole gesture the release after it. Nothing
    // for an index the instance does not offer or without a host.
    void SendHostAutomation(std::uint16_t index, float value, HostAutomationAction action,
                            OV::AB::eThread thread) const;

private:
    OV::AB::IInstrument* m_host;
};
