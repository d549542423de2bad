#pragma once
// The engine's view of the plug-in host binding: the calls by which the engine tells the host
// about its automation parameters. The binding layer sits above the engine and implements these
// interfaces; the engine only calls them, on the thread that made the change (named by eThread).

#include <cstdint>

namespace OV::AB {

// The thread a report comes from, passed through to the host unchanged. The engine's own
// reports (a new binding, script controls moved in the performance view) come from the main
// thread.
enum eThread : std::int32_t { eThreadMain = 1 };

// What changed about the host's parameters; the engine reports only "everything".
enum eParameterInfoChange : std::int32_t { eParameterInfoAll = -1 };

// One plug-in instance as the host sees it: value changes of its automation parameters,
// framed by the start and end of a gesture.
class IInstrument {
public:
    virtual ~IInstrument() = default;
    virtual void touchAutomationParameter(int index, eThread thread) = 0;
    virtual void changeAutomationParameter(int index, float value, eThread thread) = 0;
    virtual void releaseAutomationParameter(int index, eThread thread) = 0;
};

// The host connection of an engine.
class InterfaceBase {
public:
    virtual ~InterfaceBase() = default;
    // The host's side of the automation calls (see IInstrument).
    virtual void touchAutomationParameter(int, eThread) {}
    virtual void changeAutomationParameter(int, float, eThread) {}
    virtual void releaseAutomationParameter(int, eThread) {}
    // parameter -1: all parameters.
    virtual void onParameterInfoChange(long parameter, eParameterInfoChange kind) = 0;
    // Whether the device stream runs; while it does not, the engine's synced jobs run at once.
    virtual bool isAudioRunning() const { return true; }
};

} // namespace OV::AB

// How a value sent to the host relates to a gesture: a plain value, the first value of a
// gesture, a value within it, its last value, or a whole gesture of one value.
enum HostAutomationAction : std::int32_t {
    hostAutomationValue = 0,
    hostAutomationBegin = 1,
    hostAutomationChange = 2,
    hostAutomationEnd = 3,
    hostAutomationGesture = 4,
};
