#pragma once
// The engine's view of the plug-in host binding: the instrument interface and the host interface
// of the audio-interface framework, through which the engine reports its automation parameters
// on the thread that made the change (named by OV::AB::eThread).

#include "abFramework/IInstrument.h"
#include "abFramework/InterfaceBase.h"

#include <cstdint>

// How a value sent to the host relates to a gesture: a plain value, the first value of a
// gesture, a value within it, its last value, or a whole gesture of one value.
enum HostAutomationAction : std::int32_t {
    hostAutomationValue = 0,
    hostAutomationBegin = 1,
    hostAutomationChange = 2,
    hostAutomationEnd = 3,
    hostAutomationGesture = 4,
};
