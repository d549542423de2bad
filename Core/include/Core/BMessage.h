#pragma once
// BMessage: the sampler's modal message box. A message object is its heading (empty selects
// the default heading); Show displays a text with an icon and a set of buttons and returns the
// button chosen. Any thread may call Show: on the bound GUI thread (or before Initialize) the box
// is shown at once through OV::GP::Message::show; on any other thread the request goes to the
// main thread as event 20000 and the caller blocks until the answer is known. Requests from
// background threads are served one at a time through one request slot.
//
// Initialize and UnInitialize run on the main thread at start-up and shut-down, while no
// background Show is in flight. A background thread must not call Show while the main thread
// waits for it: the wait has no time-out.

#include <cstdint>
#include <memory>

#include "Core/BString.h"
#include "gp/HEvent.h"
#include "gp/Message.h"
#include "platform/Thread.h"

namespace OV::GP {
class HThread;
}

class BMessage {
public:
    // Same values as OV::GP::Message::eIcon, passed on unchanged.
    enum eIcon : std::int32_t {
        eIconNone = 0,
        eIconCritical = 1,
        eIconWarning = 2,
        eIconQuestion = 3,
        eIconInformation = 4,
    };

    static constexpr std::uint32_t kShowEventId = 20000;

    BMessage() = default;
    explicit BMessage(const char* heading) : m_heading(heading) {}
    explicit BMessage(const BString& heading) : m_heading(heading) {}

    // [main] Binds the service to thread (the GUI thread) and names the default heading.
    static void Initialize(const OV::GP::HThread& thread, const char* name);
    // [main]
    static void UnInitialize();

    // [any thread] The chosen button (an OV::GP::Message::eButton value).
    int Show(const BString& text, eIcon icon, OV::GP::Message::eType type,
             OV::GP::Message::eButton defaultButton);
    // Shows the box on the calling thread.
    int ShowInternal(const BString& text, OV::GP::Message::eIcon icon, OV::GP::Message::eType type,
                     OV::GP::Message::eButton defaultButton);

    const BString& GetHeading() const { return m_heading; }

    // The request slot of a background Show; the caller's message object and text stay valid
    // because the caller waits for the answer.
    struct Message {
        BMessage* object = nullptr;
        BString text;
        eIcon icon = eIconNone;
        OV::GP::Message::eType type = OV::GP::Message::eTypeOK;
        OV::GP::Message::eButton defaultButton = OV::GP::Message::eButtonNone;
        int result = 0;
    };

    // Receives event 20000 on the main thread and shows the slot's box.
    class AsycnEventManager;

    static char defaultHeading[256];
    // The bound GUI thread (valid while hasGuiThread).
    static platform::ThreadId guiThread;
    static bool hasGuiThread;
    // Held by the one background request in flight; signalled when the slot is free.
    static OV::GP::HEvent asyncMessageAvailable;
    // Signalled by the main thread when the slot's answer is ready.
    static OV::GP::HEvent asyncMessageFinished;
    static Message asyncMessage;
    // Null while not initialised.
    static std::unique_ptr<AsycnEventManager> asycnEventManager;

private:
    BString m_heading;
};
