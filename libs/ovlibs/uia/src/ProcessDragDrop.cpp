/*
 * Runs drag and drop inside the process, with one Session standing for the drag in progress.
 * Starting a drag only stores the session in m_session; dragOver then asks the window under the
 * pointer what it accepts, and drop or cancel ends the drag using what the last dragOver recorded.
 * Both endings go through finish, which moves the session to m_finishing, sends kDragEnded and
 * calls the completion. Handlers may end the drag while an event is being sent, so m_session is
 * looked at again after such sends. Targets are held as raw pointers, which targetGone has to
 * clear.
 */
#include "uia/ProcessDragDrop.h"

#include <algorithm>
#include <utility>

#include "uia/ClipBoard.h"
#include "uia/EventIds.h"
#include "uia/EventTarget.h"

namespace OV::UIA {

// State of one drag. Its address also serves as the drag object in event data, by which sessionFor
// recognises it. A session carries either data or text, depending on the call that started it.
struct ProcessDragDropDelegate::Session {
    std::shared_ptr<DragDropData> data;
    std::optional<std::string> text;
    std::unique_ptr<DragDropSupport::DragImage> image;
    WindowBase* source = nullptr;
    std::uint32_t allowed = 0;
    DragCompletion done;
    // The window of the last dragOver, null when the pointer was over none or the window has gone.
    // It is owed a kDragLeft when the pointer moves elsewhere.
    EventTarget* over = nullptr;
    // The target the last request chose (setDropEffect); the drop goes to it.
    EventTarget* dropTarget = nullptr;
    GP::Point position;
    std::uint32_t modifiers = 0;
    std::uint32_t effect = DropEffect::kNone;
    GP::Rect targetRect;
    // Targets to be told when the drag ends, gathered from every window asked along the way and
    // kept without duplicates.
    std::vector<EventTarget*> observers;
};

namespace {

// The caller may reuse its picture once the drag call returns.
std::unique_ptr<DragDropSupport::DragImage> copyImage(const DragDropSupport::DragImage* image)
{
    // A drag without an image is allowed; its session then holds null.
    if (image == nullptr)
        return nullptr;
    auto copy = std::make_unique<DragDropSupport::DragImage>();
    const Picture& from = image->picture;
    copy->picture.setSize(from.getWidth(), from.getHeight(), false);
    copy->picture.setAlphaChannel(from.hasAlphaChannel());
    copy->picture.copyArea(0, 0, from.getWidth(), from.getHeight(), from, 0, 0);
    copy->hotSpot = image->hotSpot;
    copy->value = image->value;
    return copy;
}

} // namespace

ProcessDragDropDelegate::ProcessDragDropDelegate() = default;

ProcessDragDropDelegate::~ProcessDragDropDelegate() = default;

ProcessDragDropDelegate* ProcessDragDropDelegate::current()
{
    // Null when the delegate in use is of another type, so callers have to check the result.
    return dynamic_cast<ProcessDragDropDelegate*>(&getDragDropDelegate());
}

// Finds the drag that event data belongs to. While finish runs, m_session is empty or already
// holds the next drag, so the ending one is matched first, through m_finishing. Data that names
// neither drag gives null.
ProcessDragDropDelegate::Session* ProcessDragDropDelegate::sessionFor(const DragEventData& data) const noexcept
{
    if (m_finishing != nullptr && data.getOSData() == m_finishing)
        return m_finishing;
    // Event data made by someone else (null drag object) is taken to mean the drag in progress.
    if (m_session == nullptr || (data.getOSData() != nullptr && data.getOSData() != m_session.get()))
        return nullptr;
    return m_session.get();
}

// Only text can be fetched this way. For another clipboard format, or a drag that carries no text,
// it returns false and leaves the format untouched.
bool ProcessDragDropDelegate::getFormat(const DragEventData& data, ClipBoardFormat& format)
{
    const Session* session = sessionFor(data);
    auto* text = dynamic_cast<TextClipBoardFormat*>(&format);
    if (session == nullptr || text == nullptr || !session->text)
        return false;
    text->setValue(*session->text);
    return true;
}

bool ProcessDragDropDelegate::containsFormat(const DragEventData&, const ClipBoardFormatHandle&)
{
    return false;
}

// The pointer is borrowed: the session holds the shared reference, so a caller must not keep it
// beyond the drag.
DragDropData* ProcessDragDropDelegate::getFormat(const DragEventData& data, DragDropFormat format)
{
    const Session* session = sessionFor(data);
    if (session == nullptr || session->data == nullptr || session->data->getFormat() != format)
        return nullptr;
    return session->data.get();
}

bool ProcessDragDropDelegate::containsFormat(const DragEventData& data, DragDropFormat format)
{
    return getFormat(data, format) != nullptr;
}

std::vector<std::string> ProcessDragDropDelegate::getExternalFileList(const DragEventData&)
{
    return {};
}

std::optional<std::string> ProcessDragDropDelegate::getExternalText(const DragEventData& data)
{
    const Session* session = sessionFor(data);
    if (session == nullptr)
        return std::nullopt;
    return session->text;
}

DragDropData* ProcessDragDropDelegate::getInternalDragDropData(const DragEventData& data)
{
    const Session* session = sessionFor(data);
    return session != nullptr ? session->data.get() : nullptr;
}

bool ProcessDragDropDelegate::isExternalText(const DragEventData& data)
{
    const Session* session = sessionFor(data);
    return session != nullptr && session->text.has_value();
}

bool ProcessDragDropDelegate::isExternalFileList(const DragEventData&)
{
    return false;
}

DragDropFormat ProcessDragDropDelegate::registerDNDFormat(const std::string& name)
{
    // Numbers start at 1 and follow the order of registration. The first name gets 1, a second
    // name gets 2, and asking for the first again finds its entry and returns 1.
    const auto [it, added] = m_formats.try_emplace(name, std::uint32_t(m_formats.size() + 1));
    return DragDropFormat{it->second};
}

bool ProcessDragDropDelegate::begin(std::unique_ptr<Session> session)
{
    // Only one drag runs at a time. The earlier one is cancelled before it is replaced, so its
    // targets and its completion hear of the end.
    if (m_session != nullptr)
        cancel();
    m_session = std::move(session);
    return true;
}

bool ProcessDragDropDelegate::DoAsyncDragText(std::string text, std::uint32_t allowedEffects,
                                              std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done)
{
    auto session = std::make_unique<Session>();
    session->text = std::move(text);
    session->image = copyImage(image.get());
    session->allowed = allowedEffects;
    session->done = std::move(done);
    return begin(std::move(session));
}

bool ProcessDragDropDelegate::DoAsyncDrag(std::shared_ptr<DragDropData> data, std::uint32_t allowedEffects,
                                          WindowBase* source, std::shared_ptr<DragDropSupport::DragImage> image,
                                          DragCompletion done)
{
    // Refused before begin is reached, so a call without data does not cancel a drag already in
    // progress.
    if (data == nullptr)
        return false;
    auto session = std::make_unique<Session>();
    session->data = std::move(data);
    session->image = copyImage(image.get());
    session->source = source;
    session->allowed = allowedEffects;
    session->done = std::move(done);
    return begin(std::move(session));
}

bool ProcessDragDropDelegate::DoAsyncDragWithCallback(std::function<std::shared_ptr<DragDropData>()> produce,
                                                      std::uint32_t allowedEffects, WindowBase* source,
                                                      std::shared_ptr<DragDropSupport::DragImage> image,
                                                      DragCompletion done)
{
    if (!produce)
        return false;
    // The data is produced right away, not at the drop. A null result is refused by DoAsyncDrag.
    return DoAsyncDrag(produce(), allowedEffects, source, std::move(image), std::move(done));
}

void* ProcessDragDropDelegate::getOSHandle(const DragEventData& data)
{
    return sessionFor(data);
}

// Has to be called before a target is destroyed. It clears the pointer from the running drag and
// from the one finish is working on, because a handler of kDragEnded may destroy other targets
// still waiting for theirs.
void ProcessDragDropDelegate::targetGone(EventTarget* target)
{
    for (Session* session : {m_session.get(), m_finishing}) {
        if (session == nullptr)
            continue;
        if (session->over == target)
            session->over = nullptr;
        if (session->dropTarget == target)
            session->dropTarget = nullptr;
        auto& observers = session->observers;
        observers.erase(std::remove(observers.begin(), observers.end(), target), observers.end());
    }
}

// Starts a text drag that has no image, source or completion. Unlike DoAsyncDragText it gives way
// to a drag in progress and returns false instead of cancelling it.
bool ProcessDragDropDelegate::offerExternalText(std::string text, std::uint32_t allowedEffects)
{
    if (m_session != nullptr)
        return false;
    auto session = std::make_unique<Session>();
    session->text = std::move(text);
    session->allowed = allowedEffects;
    m_session = std::move(session);
    return true;
}

// Stamps the session's current position and modifiers on the event before sending it. It reads
// m_session, so with a non-null target there must be a drag in progress; finish, which has already
// emptied m_session, fills in its events itself.
void ProcessDragDropDelegate::send(EventTarget* target, std::uint32_t eventId, DragEventData& data)
{
    if (target == nullptr)
        return;
    data.x = m_session->position.x;
    data.y = m_session->position.y;
    data.modifiers = m_session->modifiers;
    target->sendEvent(eventId, &data);
}

// Moves the drag to a window, or to none when window is null, and returns the effect that window
// accepts. Every move over a window sends a new kDragRequest, even if the window is the same as
// before, so the answer can change with position and modifiers.
std::uint32_t ProcessDragDropDelegate::dragOver(EventTarget* window, GP::Point position, std::uint32_t modifiers)
{
    if (m_session == nullptr)
        return DropEffect::kNone;
    Session& session = *m_session;
    if (session.over != nullptr && session.over != window) {
        // Sent before the session takes the new position, so the window being left sees the last
        // position reported to it.
        DragEventData left(&session);
        send(session.over, EventId::kDragLeft, left);
        // The handler may have ended the drag.
        if (m_session == nullptr)
            return DropEffect::kNone;
    }
    session.over = window;
    session.position = position;
    session.modifiers = modifiers;
    // Reset before asking, so that a drop made from inside the handler, or after a move to no
    // window, finds no effect and no target from an earlier request.
    session.effect = DropEffect::kNone;
    session.dropTarget = nullptr;
    session.targetRect = {};
    if (window == nullptr)
        return DropEffect::kNone;
    DragDropRequestEventData request(&session);
    request.m_allowedEffects = session.allowed;
    request.m_modifierKeys = modifiers;
    send(window, EventId::kDragRequest, request);
    // If the handler ended the drag, session refers to a destroyed object and must not be touched
    // again.
    if (m_session.get() != &session)
        return DropEffect::kNone;
    // kObserverAdded is a flag and not an effect to drop with. A request answered with that bit
    // alone therefore comes out as kNone and leaves no drop target.
    session.effect = request.m_dropEffect & ~DropEffect::kObserverAdded;
    session.dropTarget = session.effect != DropEffect::kNone ? request.m_target : nullptr;
    session.targetRect = request.m_targetRect;
    // Added to those of earlier requests, not replacing them: an observer stays registered after
    // the pointer has left the window where it was added.
    for (EventTarget* observer : request.m_observers)
        if (std::find(session.observers.begin(), session.observers.end(), observer) == session.observers.end())
            session.observers.push_back(observer);
    return session.effect;
}

// Ends the drag with the effect the last dragOver settled on, and returns it. The receiver sees
// that effect in its event, but what it writes there is not read back.
std::uint32_t ProcessDragDropDelegate::drop()
{
    if (m_session == nullptr)
        return DropEffect::kNone;
    Session& session = *m_session;
    std::uint32_t effect = session.effect;
    if (effect != DropEffect::kNone && session.over != nullptr) {
        DragDropReceiveEventData receive(&session);
        receive.m_dropEffect = effect;
        // Falls back to the window under the pointer when the request named no target, or when the
        // named one has since been destroyed.
        send(session.dropTarget != nullptr ? session.dropTarget : session.over, EventId::kDrop, receive);
        if (m_session.get() != &session)
            return DropEffect::kNone;
    } else {
        // Also reached when an effect was agreed but its window has gone; the completion must then
        // not be told that something was dropped.
        effect = DropEffect::kNone;
    }
    finish(effect);
    return effect;
}

void ProcessDragDropDelegate::cancel()
{
    if (m_session == nullptr)
        return;
    Session& session = *m_session;
    // The window under the pointer gets kDragLeft and is then forgotten, so finish sends it
    // kDragEnded only if it is an observer too.
    if (session.over != nullptr) {
        DragEventData left(&session);
        send(session.over, EventId::kDragLeft, left);
        if (m_session.get() != &session)
            return;
        session.over = nullptr;
    }
    finish(DropEffect::kNone);
}

void ProcessDragDropDelegate::finish(std::uint32_t effect)
{
    // Detached first: a handler of 1304 or the completion may start the next drag.
    std::unique_ptr<Session> session = std::move(m_session);
    // Remembered because a handler below may start and end another drag, which runs finish again
    // inside this one.
    Session* const previous = m_finishing;
    m_finishing = session.get();
    // A copy, because targetGone may erase from session->observers while the events are being
    // sent. The window under the pointer comes first and is skipped among the observers, so it is
    // told once.
    std::vector<EventTarget*> targets;
    if (session->over != nullptr)
        targets.push_back(session->over);
    for (EventTarget* observer : session->observers)
        if (observer != session->over)
            targets.push_back(observer);
    for (EventTarget* target : targets) {
        // A target destroyed by an earlier handler has been taken out (targetGone).
        const auto& observers = session->observers;
        if (target != session->over && std::find(observers.begin(), observers.end(), target) == observers.end())
            continue;
        DragEventData ended(session.get());
        ended.x = session->position.x;
        ended.y = session->position.y;
        ended.modifiers = session->modifiers;
        target->sendEvent(EventId::kDragEnded, &ended);
    }
    // Restored before the completion runs, so from there on event data of this drag no longer
    // leads to its session. The session itself is destroyed on return.
    m_finishing = previous;
    if (session->done)
        session->done(effect);
}

const DragDropData* ProcessDragDropDelegate::draggedData() const noexcept
{
    return m_session != nullptr ? m_session->data.get() : nullptr;
}

std::optional<std::string> ProcessDragDropDelegate::draggedText() const
{
    return m_session != nullptr ? m_session->text : std::nullopt;
}

const DragDropSupport::DragImage* ProcessDragDropDelegate::draggedImage() const noexcept
{
    return m_session != nullptr ? m_session->image.get() : nullptr;
}

WindowBase* ProcessDragDropDelegate::dragSource() const noexcept
{
    return m_session != nullptr ? m_session->source : nullptr;
}

std::uint32_t ProcessDragDropDelegate::allowedEffects() const noexcept
{
    return m_session != nullptr ? m_session->allowed : 0;
}

// The rectangle given in answer to the last request. It is reset by each dragOver, and is a
// default one when no drag is in progress.
GP::Rect ProcessDragDropDelegate::lastTargetRect() const noexcept
{
    return m_session != nullptr ? m_session->targetRect : GP::Rect{};
}

} // namespace OV::UIA
