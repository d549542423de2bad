/*
 * Routes drag and drop queries and drag starts to one process-wide delegate, and works out which
 * effect a drag request is answered with. The event data classes and the static DNDDelegate entry
 * points leave the lookups to the installed delegate. A do-nothing delegate fills the slot until
 * another is set, so callers need no null check. During a request, targets record their answer
 * through setDropEffect() or addObserver().
 */
#include "uia/DragDrop.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "uia/EventIds.h"

namespace OV::UIA {

namespace {

// Never destroyed: the delegate lives from static initialisation to process exit.
std::unique_ptr<IDragDropDelegate>& delegateSlot()
{
    static auto* slot = new std::unique_ptr<IDragDropDelegate>(std::make_unique<NOPDragDropDelegate>());
    return *slot;
}

} // namespace

void setDragDropDelegate(std::unique_ptr<IDragDropDelegate> delegate)
{
    // Null restores the do-nothing delegate, which keeps the slot dereferenceable. References
    // taken earlier from getDragDropDelegate() die with the old delegate.
    if (!delegate)
        delegate = std::make_unique<NOPDragDropDelegate>();
    // The previous delegate goes when `delegate` (now holding it) leaves the scope.
    std::swap(delegateSlot(), delegate);
}

IDragDropDelegate& getDragDropDelegate()
{
    return *delegateSlot();
}

bool DragEventData::getFormat(ClipBoardFormat& format) const
{
    return getDragDropDelegate().getFormat(*this, format);
}

bool DragEventData::containsFormat(const ClipBoardFormatHandle& format) const
{
    return getDragDropDelegate().containsFormat(*this, format);
}

DragDropData* DragEventData::getFormat(DragDropFormat format) const
{
    return getDragDropDelegate().getFormat(*this, format);
}

void DragDropRequestEventData::setDropEffect(EventTarget* target, std::uint32_t requested)
{
    // Only an effect both sides allow can be chosen; with none, the call returns before recording
    // the target.
    const std::uint32_t common = requested & m_allowedEffects;
    if (common == 0) {
        m_dropEffect = DropEffect::kNone;
        return;
    }
    // A single shared effect wins whatever keys are held.
    if (std::popcount(common) == 1) {
        m_dropEffect = common;
    } else {
        const std::uint32_t linkKeys = Modifier::kCommand | Modifier::kOption;
        // With copy and move both shared, Option gives copy and no key gives move; copy and link
        // without keys end in the final copy.
        if ((common & DropEffect::kLink) && (m_modifierKeys & linkKeys) == linkKeys)
            m_dropEffect = DropEffect::kLink;
        else if ((common & DropEffect::kCopy) && (m_modifierKeys & Modifier::kOption))
            m_dropEffect = DropEffect::kCopy;
        else if (common & DropEffect::kMove)
            m_dropEffect = DropEffect::kMove;
        else
            m_dropEffect = DropEffect::kCopy;
    }
    m_target = target;
}

void DragDropRequestEventData::addObserver(EventTarget* target)
{
    // A target that asks twice is listed once.
    if (std::find(m_observers.begin(), m_observers.end(), target) == m_observers.end())
        m_observers.push_back(target);
    m_dropEffect |= DropEffect::kObserverAdded;
}

std::optional<std::string> DNDDelegate::getExternalText(const DragEventData& data)
{
    return getDragDropDelegate().getExternalText(data);
}

bool DNDDelegate::isExternalText(const DragEventData& data)
{
    return getDragDropDelegate().isExternalText(data);
}

DragDropFormat DNDDelegate::registerDNDFormat(const std::string& name)
{
    return getDragDropDelegate().registerDNDFormat(name);
}

namespace {

DragCompletion adaptCompletion(std::function<void()> done)
{
    // An empty function stays empty, so the receiver can still test for it; wrapping it would
    // throw std::bad_function_call when called.
    if (!done)
        return {};
    return [done = std::move(done)](std::uint32_t) { done(); };
}

} // namespace

bool DNDDelegate::doAsyncDragText(const std::string& text, DragDropSupport::DropEffect allowedEffects,
                                  std::shared_ptr<DragDropSupport::DragImage> image, std::function<void()> done)
{
    return getDragDropDelegate().DoAsyncDragText(text, allowedEffects, std::move(image),
                                                 adaptCompletion(std::move(done)));
}

bool DNDDelegate::doAsyncDrag(std::shared_ptr<DragDropData> data, DragDropSupport::DropEffect allowedEffects,
                              WindowBase* source, std::shared_ptr<DragDropSupport::DragImage> image,
                              std::function<void()> done)
{
    return getDragDropDelegate().DoAsyncDrag(std::move(data), allowedEffects, source, std::move(image),
                                             adaptCompletion(std::move(done)));
}

} // namespace OV::UIA
