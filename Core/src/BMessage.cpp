/*
 * Shows message boxes for callers on different threads while keeping the dialog on the GUI thread.
 * Show displays directly when it already runs there or when no event manager exists; otherwise it
 * fills one shared slot, posts an event and blocks until the handler has stored the result.
 * Callers wait on asyncMessageAvailable before filling the slot, and asyncMessageFinished tells
 * them the result is in. Initialize sets this up and also routes the pool's out-of-memory report
 * here; UnInitialize undoes both.
 */
#include "Core/BMessage.h"

#include <cstring>

#include "Core/BPoolMem.h"
#include "gp/HThread.h"
#include "gp/StringEncoding.h"
#include "uia/AsyncEventTarget.h"
#include "uia/AsyncEventTargetImpl.h"
#include "uia/EventTarget.h"

class BMessage::AsycnEventManager : public OV::UIA::AsyncEventTarget<OV::UIA::EventTarget> {
public:
    bool onEvent(std::uint32_t eventId, void* eventData) override;
};

char BMessage::defaultHeading[256] = "Orvane";
platform::ThreadId BMessage::guiThread{};
bool BMessage::hasGuiThread = false;
OV::GP::HEvent BMessage::asyncMessageAvailable;
OV::GP::HEvent BMessage::asyncMessageFinished;
BMessage::Message BMessage::asyncMessage;
std::unique_ptr<BMessage::AsycnEventManager> BMessage::asycnEventManager;

namespace {

BPoolMem::OutOfMemoryHandler g_previousOutOfMemoryHandler = nullptr;
bool g_outOfMemoryHandlerInstalled = false;

// The pool's out-of-memory report, as a critical box with a single OK button.
void showOutOfMemory(const char* text)
{
    BMessage message;
    message.Show(BString(text), BMessage::eIconCritical, OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
}

OV::GP::StringEncoding filtered(const BString& text)
{
    return OV::GP::StringEncoding(OV::GP::CharSequence<char>(text.c_str(), static_cast<std::size_t>(text.Length())),
                                  OV::GP::StringEncoding::eUTF8Filtered);
}

} // namespace

bool BMessage::AsycnEventManager::onEvent(std::uint32_t eventId, void* eventData)
{
    if (eventId != kShowEventId)
        return OV::UIA::EventTarget::onEvent(eventId, eventData);
    // The slot's object and text stay alive during the call, because the posting thread remains
    // blocked in Show until the signal below.
    Message& slot = asyncMessage;
    slot.result = slot.object->ShowInternal(slot.text, static_cast<OV::GP::Message::eIcon>(slot.icon), slot.type,
                                            slot.defaultButton);
    // Signalled after the result is stored, since the waiting thread reads it as soon as it wakes.
    asyncMessageFinished.signal();
    return true;
}

void BMessage::Initialize(const OV::GP::HThread& thread, const char* name)
{
    if (name) {
        // strncpy adds no terminator when the name fills all 255 bytes, so the last byte is set
        // separately.
        std::strncpy(defaultHeading, name, sizeof defaultHeading - 1);
        defaultHeading[sizeof defaultHeading - 1] = '\0';
    }
    guiThread = thread.nativeHandle();
    hasGuiThread = thread.hasThread();
    if (!asyncMessageAvailable.isCreated())
        asyncMessageAvailable.create();
    if (!asyncMessageFinished.isCreated())
        asyncMessageFinished.create();
    // Starts out signalled: the first Show from another thread would otherwise wait for a slot
    // nobody holds.
    asyncMessageAvailable.signal();
    // Created after both events, because Show starts to use them once this pointer is set.
    asycnEventManager = std::make_unique<AsycnEventManager>();
    // The flag keeps a second Initialize from saving showOutOfMemory as its own predecessor.
    if (!g_outOfMemoryHandlerInstalled) {
        g_previousOutOfMemoryHandler = BPoolMem::SetOutOfMemoryHandler(&showOutOfMemory);
        g_outOfMemoryHandlerInstalled = true;
    }
}

void BMessage::UnInitialize()
{
    if (g_outOfMemoryHandlerInstalled) {
        BPoolMem::SetOutOfMemoryHandler(g_previousOutOfMemoryHandler);
        g_previousOutOfMemoryHandler = nullptr;
        g_outOfMemoryHandlerInstalled = false;
    }
    asycnEventManager.reset();
    asyncMessageAvailable.destroy();
    asyncMessageFinished.destroy();
    hasGuiThread = false;
}

int BMessage::Show(const BString& text, eIcon icon, OV::GP::Message::eType type,
                   OV::GP::Message::eButton defaultButton)
{
    OV::GP::HThread current;
    OV::GP::HThread::_getHCurrentThread(current);
    // Posting from the GUI thread would deadlock: it would wait for a handler that only this same
    // thread can run.
    const bool onGuiThread = hasGuiThread && current.nativeHandle() == guiThread;
    if (!asycnEventManager || onGuiThread)
        return ShowInternal(text, static_cast<OV::GP::Message::eIcon>(icon), type, defaultButton);

    asyncMessageAvailable.wait();
    asyncMessage.object = this;
    asyncMessage.text = text;
    asyncMessage.icon = icon;
    asyncMessage.type = type;
    asyncMessage.defaultButton = defaultButton;
    OV::UIA::AsyncEventTargetImpl::postEvent(asycnEventManager->getHandle(), kShowEventId);
    asyncMessageFinished.wait();
    // Copied before the slot is released, as the next caller's message overwrites it.
    const int result = asyncMessage.result;
    // The caller may destroy this object once Show returns, so the slot must not keep the pointer.
    asyncMessage.object = nullptr;
    asyncMessageAvailable.signal();
    return result;
}

int BMessage::ShowInternal(const BString& text, OV::GP::Message::eIcon icon, OV::GP::Message::eType type,
                           OV::GP::Message::eButton defaultButton)
{
    const OV::GP::StringEncoding body = filtered(text);
    const OV::GP::StringEncoding heading =
        (m_heading.HasText() && m_heading.Length() > 0)
            ? filtered(m_heading)
            : OV::GP::StringEncoding(OV::GP::CharSequence<char>(defaultHeading), OV::GP::StringEncoding::eUTF8Filtered);
    return OV::GP::Message::show(OV::GP::CharSequence<char>(body.data(), body.size()), type, defaultButton, icon,
                                 heading.c_str());
}
