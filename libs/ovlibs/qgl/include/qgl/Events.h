#pragma once
// The toolkit's own event ids and payloads. Window-level ids (cancel, release key focus, hint
// query, selection broadcast) travel from the form manager down to the controls; control-event
// ids go from a control to its listeners. Ids from 100101 upward are defined per control class.

#include <cstdint>
#include <string>

#include "gp/Point.h"
#include "uia/EventData.h"

namespace OV::QGL {

class Control;

namespace QGLEvent {
// Window level, sent down the container path.
constexpr std::uint32_t kCancel = 100001;
constexpr std::uint32_t kReleaseKeyFocus = 100002;
constexpr std::uint32_t kHintQuery = 100003;
constexpr std::uint32_t kSelection = 100004;
} // namespace QGLEvent

namespace ControlEvent {
// Control events reported to listeners.
constexpr std::uint32_t kAction = 100001;
constexpr std::uint32_t kSelected = 100002;
constexpr std::uint32_t kReflected = 100003;
constexpr std::uint32_t kInteractionStart = 100004;
constexpr std::uint32_t kInteractionEnd = 100005;
} // namespace ControlEvent

// Payload of the hint query: the point (form coordinates at a form), the answer and whether one
// was found.
struct HintQueryEventData : OV::UIA::EventData {
    OV::GP::Point position;
    std::string text;
    bool found = false;
};

// Payload of the selection broadcast: the newly selected control, or null.
struct SelectionEventData : OV::UIA::EventData {
    Control* control = nullptr;
};

// Base payload of control events; control classes extend it after these two fields.
struct ControlEventData {
    std::uint32_t eventId = 0;
    void* eventData = nullptr;
};

// Control event kSelected.
struct SelectedControlEventData : ControlEventData {
    bool selected = false;
};

} // namespace OV::QGL
