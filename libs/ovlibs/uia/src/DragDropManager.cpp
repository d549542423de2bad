// Drags of the desktop: the manager's state and events, the drop destination of the windows on
// screen, and the windowing delegate that answers the toolkit from the drag under the pointer.

#include "uia/DragDropManager.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "gp/Application.h"
#include "platform/DragDrop.h"
#include "platform/Gui.h"
#include "platform/NativeWindow.h"
#include "uia/ClipBoard.h"
#include "uia/EventIds.h"
#include "uia/EventTarget.h"
#include "uia/InputState.h"
#include "uia/ProcessDragDrop.h"
#include "uia/WindowBase.h"

namespace OV::UIA {

namespace {

// Target taken from the latest accepted request; the coming drop or leave is sent to it. The
// target slots are borrowed pointers, so checkInvalidateCurrentDragTarget() has to run before a
// target goes away.
EventTarget* s_pCurrentDragTarget = nullptr;
std::uint32_t s_eCurrentDropEffect = DropEffect::kNone;
EventTarget* s_pResultReceiver = nullptr;
// Filled from the requests of a drag and emptied by a drop, a leave or a reported end.
std::set<EventTarget*> s_observerReceivers;
// Keeps dragged in-process data alive, since the exchanged content carries only its address.
std::shared_ptr<DragDropData> s_internalData;
bool s_bIsDragInProgress = false;
DragCompletion s_finishedCallback;
std::map<std::string, std::uint32_t> s_Identifiers;
std::uint32_t s_Counter = 0;
bool s_counterStarted = false;
// What the last drag this process ran ended with, for its completion function.
std::uint32_t s_lastDropResult = DropEffect::kNone;
// The target an event is being sent to outside the current-target slot (a drop or a leave).
EventTarget* s_pDeliveryTarget = nullptr;
// The drag under the pointer while its window's handler runs.
platform::gui::DragOffer* s_offer = nullptr;

// Sends to every observer still registered when its turn comes.
void sendToObservers(std::uint32_t eventId, void* data)
{
    // A handler may add or remove observers, which would upset iteration over the set itself, so a
    // copy is walked and each entry is checked again before its call.
    const std::vector<EventTarget*> observers(s_observerReceivers.begin(), s_observerReceivers.end());
    for (EventTarget* observer : observers)
        if (s_observerReceivers.count(observer) != 0)
            observer->sendObserverEvent(eventId, data);
}

// Sends to a target unless it went away while earlier handlers ran.
bool sendToDeliveryTarget(std::uint32_t eventId, void* data)
{
    return s_pDeliveryTarget != nullptr && s_pDeliveryTarget->sendEvent(eventId, data);
}

// Picture pixels (straight alpha) as the premultiplied pixels of a drag image.
std::vector<std::uint32_t> premultiplied(const Picture& picture)
{
    const std::size_t count = std::size_t(picture.getWidth()) * std::size_t(picture.getHeight());
    std::vector<std::uint32_t> out(count);
    const std::uint32_t* in = picture.getData();
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t p = in[i];
        // Without an alpha channel the top byte has no meaning, so the pixel is made opaque.
        if (!picture.hasAlphaChannel())
            p |= 0xFF000000u;
        const std::uint32_t a = p >> 24;
        // Adding 127 rounds to nearest instead of down: 101 at alpha 128 gives (12928 + 127) / 255
        // = 51, where plain division gives 50.
        auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        out[i] = a << 24 | scale((p >> 16) & 0xFF) << 16 | scale((p >> 8) & 0xFF) << 8 | scale(p & 0xFF);
    }
    return out;
}

// Serialises the format, builds the drag image and hands both to the platform. If the drag cannot
// start, the result receiver still gets kDragEnded with kNone and the call returns false, without
// the completion function being run.
bool DoDragWithCallbackHelper(const ClipBoardFormat& format, std::uint32_t allowedEffects,
                              const DragDropSupport::DragImage* image, WindowBase* source)
{
    std::vector<ClipBoardFormat::Bytes> items;
    ClipBoardFormat::IOContext context{&items};
    platform::gui::DragStart start;
    // A format that writes nothing leaves the content empty, which stops the start below.
    if (format.writeToContext(context) && !items.empty())
        start.content.push_back({format.getHandle().getType(), std::move(items), format.isProcessLocal()});
    start.allowedEffects = allowedEffects;
    Picture fallback;
    const Picture* picture = image != nullptr ? &image->picture : nullptr;
    // Without a usable picture the hot spot keeps its default, because the caller's one refers to
    // the missing image.
    if (picture == nullptr || picture->getData() == nullptr || picture->getWidth() <= 0) {
        DragDropManager::makeDefaultDragImage(fallback);
        picture = &fallback;
    } else {
        start.hotX = image->hotSpot.x;
        start.hotY = image->hotSpot.y;
    }
    start.image = premultiplied(*picture);
    start.imageWidth = picture->getWidth();
    start.imageHeight = picture->getHeight();
    start.finished = [](std::uint32_t effect) {
        // The drag took the button's release: nothing is held any more.
        InputState::setSyncMouseButtons(0);
        // Order matters: this call stores the effect that setDragInProgress(false) then passes to
        // the completion function.
        DragDropManager::handleDragFinishedEvent(effect);
        DragDropManager::setDragInProgress(false);
    };
    auto* screen = source != nullptr ? static_cast<platform::gui::NativeWindow*>(source->getScreenWindow()) : nullptr;
    if (start.content.empty() || !platform::gui::isAvailable()) {
        DragDropManager::handleDragFinishedEvent(DropEffect::kNone);
        return false;
    }
    // Set before the start, so that code run from inside startDrag() already sees a drag in
    // progress.
    s_bIsDragInProgress = true;
    if (!platform::gui::startDrag(screen, std::move(start))) {
        s_bIsDragInProgress = false;
        DragDropManager::handleDragFinishedEvent(DropEffect::kNone);
        return false;
    }
    return true;
}

} // namespace

// --- starting drags ---

bool DragDropManager::DoDragAsync(const ClipBoardFormat& format, std::uint32_t allowedEffects,
                                  std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done)
{
    return DoDragAsyncWithCallback(nullptr, format, allowedEffects, std::move(image), std::move(done));
}

bool DragDropManager::DoDragAsyncWithCallback(EventTarget* resultReceiver, const ClipBoardFormat& format,
                                              std::uint32_t allowedEffects,
                                              std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done)
{
    // Stored before the start, because a failed start already reports to the receiver.
    s_pResultReceiver = resultReceiver;
    s_finishedCallback = std::move(done);
    return DoDragWithCallbackHelper(format, allowedEffects, image.get(), nullptr);
}

bool DragDropManager::DoDragAsync(std::shared_ptr<DragDropData> data, std::uint32_t allowedEffects,
                                  WindowBase* source, std::shared_ptr<DragDropSupport::DragImage> image,
                                  DragCompletion done)
{
    return DoDragAsyncWithCallback(nullptr, std::move(data), allowedEffects, source, std::move(image),
                                   std::move(done));
}

bool DragDropManager::DoDragAsyncWithCallback(EventTarget* resultReceiver, std::shared_ptr<DragDropData> data,
                                              std::uint32_t allowedEffects, WindowBase* source,
                                              std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done)
{
    InternalClipBoardFormat format;
    // The address is taken before ownership moves to s_internalData. The source window goes along
    // so that handleDragRequestEvent() can keep the data within it.
    format.setValue(data.get(), source);
    s_internalData = std::move(data);
    s_pResultReceiver = resultReceiver;
    s_finishedCallback = std::move(done);
    return DoDragWithCallbackHelper(format, allowedEffects, image.get(), source);
}

// Draws a hollow white frame on a transparent ground, leaving the four corner pixels clear. The
// index is y * 16 + x, so the bottom row runs from 7 * 16 + 1 = 113 to 126.
void DragDropManager::makeDefaultDragImage(Picture& picture)
{
    picture.setSize(16, 8, true);
    picture.setAlphaChannel(true);
    picture.clear(0);
    std::uint32_t* p = picture.getData();
    for (int x = 1; x < 15; ++x) {
        p[x] = 0xFFFFFFFFu;
        p[7 * 16 + x] = 0xFFFFFFFFu;
    }
    for (int y = 1; y < 7; ++y) {
        p[y * 16] = 0xFFFFFFFFu;
        p[y * 16 + 15] = 0xFFFFFFFFu;
    }
}

// --- the destination side ---

bool DragDropManager::handleDragRequestEvent(WindowBase* targetWindow, DragDropRequestEventData& data,
                                             EventTarget* windowTarget)
{
    // Each request chooses the target afresh. The old one is remembered so that it can be told the
    // drag has left once the new choice is known.
    EventTarget* const previous = s_pCurrentDragTarget;
    s_pCurrentDragTarget = nullptr;
    s_eCurrentDropEffect = DropEffect::kNone;

    // In-process data stays in the window it was dragged from.
    InternalClipBoardFormat internal;
    // Data without a source window may go to any window; only a different, known source window
    // causes a refusal.
    const bool refused = data.getFormat(internal) && internal.getWindow() != nullptr &&
                         internal.getWindow() != static_cast<void*>(targetWindow);
    bool accepted = false;
    if (!refused) {
        if (windowTarget != nullptr)
            accepted = windowTarget->sendEvent(EventId::kDragRequest, &data);
        // Observers hear of the request even if the window declined it, but not if it was refused
        // above.
        sendToObservers(EventId::kDragRequest, &data);
        if (accepted) {
            // A named target receives the drop, with the marker bit stripped from its effect. If
            // only observers signed up, the first becomes the target with kNone, which later
            // brings it a leave but no drop.
            if (data.m_target != nullptr) {
                s_pCurrentDragTarget = data.m_target;
                s_eCurrentDropEffect = data.m_dropEffect & ~DropEffect::kObserverAdded;
            } else if (data.m_dropEffect == DropEffect::kObserverAdded && !data.m_observers.empty()) {
                s_pCurrentDragTarget = data.m_observers.front();
                s_eCurrentDropEffect = DropEffect::kNone;
            }
        }
    }
    // Staying on the same target sends no leave; moving to another, or to none, does.
    if (previous != nullptr && previous != s_pCurrentDragTarget) {
        s_pDeliveryTarget = previous;
        DragEventData left(data.getOSData());
        left.x = data.x;
        left.y = data.y;
        left.modifiers = data.modifiers;
        sendToDeliveryTarget(EventId::kDragLeft, &left);
        s_pDeliveryTarget = nullptr;
    }
    // Added last, so new observers get events from the next one on, not the request they signed up
    // in.
    for (EventTarget* observer : data.m_observers)
        s_observerReceivers.insert(observer);
    return accepted;
}

bool DragDropManager::handleDragReceiveEvent(DragDropReceiveEventData& data)
{
    // The target moves to the delivery slot, where checkInvalidateCurrentDragTarget() can clear it
    // if it goes away in the drop handler; its leave is then skipped.
    s_pDeliveryTarget = s_pCurrentDragTarget;
    s_pCurrentDragTarget = nullptr;
    if (s_pDeliveryTarget == nullptr)
        return false;
    data.m_dropEffect = s_eCurrentDropEffect;
    bool result = false;
    // With kNone nothing is dropped, but the target and the observers still get the leave that
    // ends their part.
    if (s_eCurrentDropEffect != DropEffect::kNone) {
        result = sendToDeliveryTarget(EventId::kDrop, &data);
        sendToObservers(EventId::kDrop, &data);
    }
    DragEventData left(data.getOSData());
    left.x = data.x;
    left.y = data.y;
    left.modifiers = data.modifiers;
    sendToDeliveryTarget(EventId::kDragLeft, &left);
    sendToObservers(EventId::kDragLeft, &left);
    s_pDeliveryTarget = nullptr;
    s_eCurrentDropEffect = DropEffect::kNone;
    s_observerReceivers.clear();
    return result;
}

bool DragDropManager::handleDragLeavedEvent(DragEventData& data)
{
    s_pDeliveryTarget = s_pCurrentDragTarget;
    s_pCurrentDragTarget = nullptr;
    s_eCurrentDropEffect = DropEffect::kNone;
    // False if there was no target; observers are told either way.
    const bool result = sendToDeliveryTarget(EventId::kDragLeft, &data);
    sendToObservers(EventId::kDragLeft, &data);
    s_pDeliveryTarget = nullptr;
    s_observerReceivers.clear();
    return result;
}

bool DragDropManager::handleDragFinishedEvent(std::uint32_t dropResult)
{
    // Stored before the receiver check, since the completion function needs it even when no one
    // receives kDragEnded.
    s_lastDropResult = dropResult;
    if (s_pResultReceiver == nullptr)
        return false;
    DragDropFinishedEventData data;
    data.m_dropResult = dropResult;
    s_pDeliveryTarget = s_pResultReceiver;
    // Cleared before sending, so that a second finish does not reach the same receiver.
    s_pResultReceiver = nullptr;
    const bool result = sendToDeliveryTarget(EventId::kDragEnded, &data);
    sendToObservers(EventId::kDragEnded, &data);
    s_pDeliveryTarget = nullptr;
    s_observerReceivers.clear();
    return result;
}

std::uint32_t DragDropManager::registerFormat(const std::string& name)
{
    // Ids count up from the application signature, read at the first registration. With a
    // signature value of 1000, the first two names get 1001 and 1002, and repeating a name returns
    // its earlier id.
    if (!s_counterStarted) {
        s_counterStarted = true;
        s_Counter = GP::Application::getSignature().value;
    }
    if (const auto it = s_Identifiers.find(name); it != s_Identifiers.end())
        return it->second;
    ++s_Counter;
    s_Identifiers.emplace(name, s_Counter);
    return s_Counter;
}

// Has to be called when a target goes away: clears it from the current, delivery and result slots
// and from the observers, so that later events skip it.
void DragDropManager::checkInvalidateCurrentDragTarget(EventTarget* target)
{
    if (target == nullptr)
        return;
    if (s_pCurrentDragTarget == target) {
        s_pCurrentDragTarget = nullptr;
        s_eCurrentDropEffect = DropEffect::kNone;
    }
    if (s_pDeliveryTarget == target)
        s_pDeliveryTarget = nullptr;
    if (s_pResultReceiver == target)
        s_pResultReceiver = nullptr;
    s_observerReceivers.erase(target);
}

void DragDropManager::setDragInProgress(bool inProgress)
{
    // Passing true only sets the flag; passing false also completes the drag.
    s_bIsDragInProgress = inProgress;
    if (inProgress)
        return;
    // Emptied before the call so that the function runs once, even if it ends up here again.
    DragCompletion done = std::move(s_finishedCallback);
    s_finishedCallback = {};
    if (done)
        done(s_lastDropResult);
    // Released after the completion function, which may still ask for the data.
    s_internalData.reset();
}

bool DragDropManager::isDragInProgress() noexcept
{
    return s_bIsDragInProgress;
}

EventTarget* DragDropManager::getCurrentDragTarget() noexcept
{
    return s_pCurrentDragTarget;
}

// The pointer is borrowed: it holds until the drag is completed or another data drag replaces it.
DragDropData* DragDropManager::getInternalData() noexcept
{
    return s_internalData.get();
}

// --- windows on screen as drop destinations ---

namespace {

// Makes the offer the one the delegate answers from while a handler runs.
class OfferScope {
public:
    // Saves the previous offer, so nested scopes restore the outer one, on early returns too.
    explicit OfferScope(platform::gui::DragOffer& offer) : m_previous(s_offer) { s_offer = &offer; }
    ~OfferScope() { s_offer = m_previous; }
    OfferScope(const OfferScope&) = delete;
    OfferScope& operator=(const OfferScope&) = delete;

private:
    platform::gui::DragOffer* m_previous;
};

// Turns the platform's drop callbacks into manager events. It has no state of its own, so one
// instance serves the windows; the context tells them apart.
class ScreenDrops final : public platform::gui::DropHandler {
public:
    std::uint32_t onDragMotion(void* context, platform::gui::DragOffer& offer, int x, int y,
                               std::uint32_t modifiers) override
    {
        // The context is the WindowBase pointer that acceptScreenDrops() registered, so the cast
        // back must name the same type.
        auto* window = static_cast<WindowBase*>(context);
        OfferScope scope(offer);
        DragDropRequestEventData request(&offer);
        request.x = x;
        request.y = y;
        request.modifiers = modifiers;
        // setDropEffect() reads this field to choose between effects, while the leave event copies
        // the one above.
        request.m_modifierKeys = modifiers;
        request.m_allowedEffects = offer.allowedEffects();
        if (!DragDropManager::handleDragRequestEvent(window, request, window))
            return DropEffect::kNone;
        // The platform gets a single effect or kNone: a combination, or a request where only
        // observers signed up, is reported as kNone.
        const std::uint32_t effect = request.m_dropEffect & ~DropEffect::kObserverAdded;
        return effect == DropEffect::kCopy || effect == DropEffect::kMove || effect == DropEffect::kLink
                   ? effect
                   : DropEffect::kNone;
    }

    void onDragLeave(void*, platform::gui::DragOffer& offer) override
    {
        OfferScope scope(offer);
        DragEventData left(&offer);
        DragDropManager::handleDragLeavedEvent(left);
    }

    bool onDrop(void*, platform::gui::DragOffer& offer, int x, int y, std::uint32_t modifiers) override
    {
        OfferScope scope(offer);
        DragDropReceiveEventData receive(&offer);
        receive.x = x;
        receive.y = y;
        receive.modifiers = modifiers;
        return DragDropManager::handleDragReceiveEvent(receive);
    }
};

ScreenDrops& screenDrops()
{
    // Lives as long as any window might: to the end of the process.
    static auto* drops = new ScreenDrops;
    return *drops;
}

} // namespace

void DETAIL::acceptScreenDrops(WindowBase& window)
{
    if (auto* screen = static_cast<platform::gui::NativeWindow*>(window.getScreenWindow()))
        platform::gui::acceptDrops(*screen, &screenDrops(), &window);
}

// --- the windowing delegate ---

namespace {

// Answers from the drag under a window on screen; other drags (process-local ones, made without
// a display) go to the base.
class WindowingDragDropDelegate final : public ProcessDragDropDelegate {
public:
    bool getFormat(const DragEventData& data, ClipBoardFormat& format) override
    {
        platform::gui::DragOffer* offer = offerOf(data);
        if (offer == nullptr)
            return ProcessDragDropDelegate::getFormat(data, format);
        // Content that holds addresses is taken only from this process's own drags.
        if (format.isProcessLocal() && !offer->fromThisProcess())
            return false;
        std::vector<platform::gui::DragBytes> items;
        // Reading fetches the raw items of this type and the import decodes them into the format;
        // failure of either means false.
        return offer->read(format.getHandle().getType(), items) && importExchangeData(format, items);
    }

    bool containsFormat(const DragEventData& data, const ClipBoardFormatHandle& handle) override
    {
        platform::gui::DragOffer* offer = offerOf(data);
        if (offer == nullptr)
            return ProcessDragDropDelegate::containsFormat(data, handle);
        // The handle is compared by address, so this relies on InternalClipBoardFormat::handle()
        // returning one shared object.
        if (&handle == &InternalClipBoardFormat::handle() && !offer->fromThisProcess())
            return false;
        return offer->hasType(handle.getType());
    }

    DragDropData* getFormat(const DragEventData& data, DragDropFormat format) override
    {
        if (offerOf(data) == nullptr)
            return ProcessDragDropDelegate::getFormat(data, format);
        // An offer yields at most one piece of in-process data, so its own format decides the
        // match.
        DragDropData* internal = getInternalDragDropData(data);
        return internal != nullptr && internal->getFormat() == format ? internal : nullptr;
    }

    bool containsFormat(const DragEventData& data, DragDropFormat format) override
    {
        return getFormat(data, format) != nullptr;
    }

    std::vector<std::string> getExternalFileList(const DragEventData& data) override
    {
        if (offerOf(data) == nullptr)
            return ProcessDragDropDelegate::getExternalFileList(data);
        FileListClipBoardFormat files;
        std::vector<std::string> names;
        if (getFormat(data, files))
            for (const GP::FileName& name : files.getFileNames())
                names.push_back(name.getPosixPath(false));
        return names;
    }

    std::optional<std::string> getExternalText(const DragEventData& data) override
    {
        if (offerOf(data) == nullptr)
            return ProcessDragDropDelegate::getExternalText(data);
        TextClipBoardFormat text;
        // nullopt means no text could be read from the offer.
        if (!getFormat(data, text))
            return std::nullopt;
        return text.getValue();
    }

    DragDropData* getInternalDragDropData(const DragEventData& data) override
    {
        if (offerOf(data) == nullptr)
            return ProcessDragDropDelegate::getInternalDragDropData(data);
        InternalClipBoardFormat internal;
        if (!getFormat(data, internal))
            return nullptr;
        // Only the data of the drag this process runs is alive: any other address is stale.
        DragDropData* live = DragDropManager::getInternalData();
        // The address from the offer is only compared, never followed; the pointer returned is the
        // manager's own.
        return live != nullptr && internal.getData() == static_cast<void*>(live) ? live : nullptr;
    }

    bool isExternalText(const DragEventData& data) override
    {
        platform::gui::DragOffer* offer = offerOf(data);
        return offer != nullptr ? offer->hasType(ClipBoardFormatHandle::s_StdTextFormat)
                                : ProcessDragDropDelegate::isExternalText(data);
    }

    bool isExternalFileList(const DragEventData& data) override
    {
        platform::gui::DragOffer* offer = offerOf(data);
        return offer != nullptr ? offer->hasType(ClipBoardFormatHandle::s_StdFileListFormat)
                                : ProcessDragDropDelegate::isExternalFileList(data);
    }

    DragDropFormat registerDNDFormat(const std::string& name) override
    {
        // Ids come from the manager's table, so equal names give equal ids.
        return DragDropFormat{DragDropManager::registerFormat(name)};
    }

    bool DoAsyncDragText(std::string text, std::uint32_t allowedEffects,
                         std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done) override
    {
        // Without a display the process-local drag of the base takes over.
        if (!platform::gui::isAvailable())
            return ProcessDragDropDelegate::DoAsyncDragText(std::move(text), allowedEffects, std::move(image),
                                                            std::move(done));
        TextClipBoardFormat format;
        format.setValue(text);
        return DragDropManager::DoDragAsync(format, allowedEffects, std::move(image), std::move(done));
    }

    bool DoAsyncDrag(std::shared_ptr<DragDropData> data, std::uint32_t allowedEffects, WindowBase* source,
                     std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done) override
    {
        if (!platform::gui::isAvailable())
            return ProcessDragDropDelegate::DoAsyncDrag(std::move(data), allowedEffects, source, std::move(image),
                                                        std::move(done));
        // Checked after the display test, so without a display null is left to the base to handle.
        if (data == nullptr)
            return false;
        return DragDropManager::DoDragAsync(std::move(data), allowedEffects, source, std::move(image),
                                            std::move(done));
    }

    bool DoAsyncDragWithCallback(std::function<std::shared_ptr<DragDropData>()> produce,
                                 std::uint32_t allowedEffects, WindowBase* source,
                                 std::shared_ptr<DragDropSupport::DragImage> image, DragCompletion done) override
    {
        if (!produce)
            return false;
        // The data is produced right away, before the drag starts, not when it is dropped.
        return DoAsyncDrag(produce(), allowedEffects, source, std::move(image), std::move(done));
    }

    void* getOSHandle(const DragEventData& data) override
    {
        platform::gui::DragOffer* offer = offerOf(data);
        // The handle is the offer itself, borrowed from the handler that is running.
        return offer != nullptr ? offer : ProcessDragDropDelegate::getOSHandle(data);
    }

    void targetGone(EventTarget* target) override
    {
        // Both are told, because drags without a display run in the base.
        DragDropManager::checkInvalidateCurrentDragTarget(target);
        ProcessDragDropDelegate::targetGone(target);
    }

private:
    static platform::gui::DragOffer* offerOf(const DragEventData& data)
    {
        // An event belongs to the offer only if it carries its address. Outside a handler s_offer
        // is null, so an event kept for later is answered by the base.
        return s_offer != nullptr && data.getOSData() == s_offer ? s_offer : nullptr;
    }
};

} // namespace

// Has no effect until the caller hands the result to setDragDropDelegate().
std::unique_ptr<IDragDropDelegate> makeWindowingDragDropDelegate()
{
    return std::make_unique<WindowingDragDropDelegate>();
}

} // namespace OV::UIA
