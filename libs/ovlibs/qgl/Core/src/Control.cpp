/*
 * Gives controls on a form their base behaviour: creation by class name, state changes, clipped
 * drawing, events and listeners, and a versioned header record. From onInit to onDestroy a control
 * holds a pointer to its form and passes layer, capture, timer and picture requests to it; without
 * a form those requests have no effect, though local state still changes. Visual changes collect
 * as bits in m_invalidAspects until resetInvalidAspects clears them.
 */
#include "qgl/Control.h"

#include <algorithm>
#include <cstring>

#include "gp/Stream.h"
#include "qgl/Form.h"
#include "qgl/FormContainer.h"
#include "qgl/Lib.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

namespace OV::QGL {

std::vector<Control::ControlClassEntry> Control::m_collControlClasses;
// Used by invalidate when it is given 0, so there 0 means these default bits and not "nothing".
std::uint32_t Control::s_uDefaultInvalidAspects = 0xFFFF;

Control::Control() = default;
Control::~Control() = default;

void Control::addControlClass(const char* name, Factory factory)
{
    // Duplicates are not rejected. createObject takes the first match, so a name registered twice
    // keeps its first factory.
    m_collControlClasses.push_back({std::string(name != nullptr ? name : ""), factory});
}

void Control::addControlClass(NameFunction name, Factory factory)
{
    addControlClass(name(), factory);
}

Control* Control::createObject(const char* className)
{
    if (className == nullptr)
        return nullptr;
    const std::size_t length = std::strlen(className);
    for (const ControlClassEntry& entry : m_collControlClasses) {
        // Comparing the lengths first keeps memcmp within both strings and rules out prefixes:
        // "Edit" does not match "EditBox". Case matters.
        if (entry.name.size() == length && std::memcmp(entry.name.data(), className, length) == 0) {
            // The factory must return an object, since the result is used without a null test. The
            // caller receives the new control as a raw pointer.
            Control* control = entry.factory();
            control->setClassName(entry.name);
            return control;
        }
    }
    return nullptr;
}

Control* GenericControl::createControl()
{
    return new GenericControl();
}

// --- identity and geometry ---

void Control::setID(std::uint32_t id)
{
    m_id = id;
}

void Control::setFormLayer(std::uint32_t layer)
{
    // Layers run from 0 to 7. A larger value becomes 6, not 7: 7 stays 7, while 8 and 200 both
    // give 6.
    if (layer > 7)
        layer = 6;
    if (layer == m_formLayer)
        return;
    // Stored before the form is told, so the form finds the new layer when it looks at the
    // control.
    m_formLayer = layer;
    if (m_form != nullptr)
        m_form->onControlLayerChanged(*this);
}

void Control::frontOfLayer()
{
    if (m_form != nullptr)
        m_form->frontControl(this);
}

void Control::setPosition(const OV::GP::Rect& rect)
{
    if (rect == m_position)
        return;
    if (m_form != nullptr && m_visible) {
        // Only the part the control leaves behind needs the form to repaint it: moving a control
        // 100 wide from left 0 to left 20 uncovers the strip from 0 to 20. This must happen before
        // m_position is overwritten; the new place is covered by invalidate below.
        OV::GP::Region uncovered(m_position);
        uncovered.sub(rect);
        m_form->invalidateRegion(uncovered);
        m_form->markOpaqueDataStale();
    }
    m_position = rect;
    invalidate(0);
}

void Control::translatePointToWindow(OV::GP::Point& point) const
{
    if (m_form != nullptr)
        m_form->translatePointToWindow(point);
}

// --- state flags ---

void Control::setEnable(bool enable)
{
    if (enable == m_enabled)
        return;
    m_enabled = enable;
    if (m_form != nullptr)
        m_form->onControlEnableChanged(*this);
}

void Control::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (m_form != nullptr)
        m_form->onControlVisibleChanged(*this);
    // A shown control marks itself for drawing. A hidden one no longer covers its area, so the
    // form is asked to repaint that rectangle.
    if (m_visible)
        invalidate(0);
    else if (m_form != nullptr)
        m_form->invalidateRect(m_position);
}

void Control::setSelected(bool selected)
{
    if (!m_selectable)
        return;
    // Setting the value it already has still invalidates and notifies, unlike the kSelection event
    // in onEvent, which acts only on a change.
    m_selected = selected;
    invalidate(0);
    SelectedControlEventData data;
    data.selected = selected;
    notifyListeners(ControlEvent::kSelected, &data, false);
}

bool Control::isTransparent() const
{
    return m_transparent;
}

bool Control::getOpaqueRegion(OV::GP::Region& region)
{
    // An opaque control covers its whole rectangle. For a transparent one region is left as it
    // was.
    if (isTransparent())
        return false;
    OV::GP::Region rect(m_position);
    rect.copyTo(region);
    return true;
}

void Control::setClientData(void*) {}

FormContainer* Control::castToFormContainer()
{
    return nullptr;
}

// --- invalidation ---

void Control::invalidate(std::uint32_t aspects)
{
    // Bits are added to those already pending, so several changes before one drawing pass are all
    // kept.
    m_invalidAspects |= aspects != 0 ? aspects : s_uDefaultInvalidAspects;
}

bool Control::getInvalidRegion(OV::GP::Region& region, std::uint32_t aspects)
{
    // The aspects only decide whether there is a region at all; any set bit gives the whole
    // rectangle.
    if (aspects == 0)
        return false;
    OV::GP::Region rect(m_position);
    rect.copyTo(region);
    return true;
}

void Control::resetInvalidAspects()
{
    m_invalidAspects = 0;
}

// --- life cycle ---

void Control::onInit(Form* form)
{
    m_form = form;
}

void Control::onDestroy()
{
    // Later calls that need the form now stop at their null checks.
    m_form = nullptr;
}

void Control::onFormChanged() {}

// --- drawing ---

bool Control::onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region)
{
    auto drawIn = [&](const OV::GP::Rect& rect) {
        const OV::GP::Point origin = picture.getOrigin();
        const bool hadClip = picture.isClipping();
        const OV::GP::Rect oldClip = picture.getClipRect();
        OV::GP::Rect clip = rect;
        // Intersecting with the caller's clip keeps drawing inside both areas: a clip from 0 to
        // 100 and a rectangle from 50 to 200 leave 50 to 100.
        if (hadClip) {
            clip.left = std::max(clip.left, oldClip.left);
            clip.top = std::max(clip.top, oldClip.top);
            clip.right = std::min(clip.right, oldClip.right);
            clip.bottom = std::min(clip.bottom, oldClip.bottom);
        }
        picture.setClipRect(clip);
        onDraw(picture);
        if (hadClip)
            picture.setClipRect(oldClip);
        else
            picture.resetClipRect();
        // Clip and origin are both put back, so an onDraw override may move the origin without
        // shifting the next rectangle or the caller's own drawing.
        picture.setOrigin(origin);
    };
    // A region without items can still describe one rectangle through its extents; if those are
    // empty too, nothing is drawn.
    if (region.itemCount() == 0) {
        if (!region.extents().isEmpty())
            drawIn(region.extents());
        return true;
    }
    for (const OV::GP::Region::Item* item = region.firstItem(); item != nullptr; item = item->next)
        drawIn(item->value);
    return true;
}

void Control::onDraw(OV::UIA::Picture&) {}

void Control::onDrawAutomationState(OV::UIA::Picture&, const OV::GP::Region&) {}

// --- events ---

bool Control::onEvent(std::uint32_t eventId, void* eventData)
{
    switch (eventId) {
    case OV::UIA::EventId::kMouseButton: {
        // Left-button actions other than a release are reported to the form, with a flag telling
        // whether this control can be selected. The result stays false, so the event does not
        // count as handled.
        const auto* button = static_cast<const OV::UIA::MouseButtonEventData*>(eventData);
        if (button != nullptr && button->button == OV::UIA::MouseButtonEventData::kLeft &&
            button->action != OV::UIA::MouseButtonEventData::kRelease && m_form != nullptr)
            m_form->onControlSelected(*this, m_selectable);
        return false;
    }
    case QGLEvent::kReleaseKeyFocus:
        onReleaseKeyFocus();
        return true;
    case QGLEvent::kHintQuery: {
        // Without a hint the query is left untouched and false is returned.
        if (m_hintText.empty() || eventData == nullptr)
            return false;
        auto* query = static_cast<HintQueryEventData*>(eventData);
        query->found = true;
        query->text = m_hintText;
        return true;
    }
    case QGLEvent::kSelection: {
        const auto* selection = static_cast<const SelectionEventData*>(eventData);
        if (m_selectable) {
            // The event names the control that is now selected, and each receiver compares that
            // with itself. When the selection passes from one control to another, the first turns
            // false and the second true, each telling its listeners once. Null data deselects.
            const bool named = selection != nullptr && selection->control == this;
            if (named != m_selected) {
                m_selected = named;
                invalidate(0);
                SelectedControlEventData data;
                data.selected = named;
                notifyListeners(ControlEvent::kSelected, &data, false);
            }
        }
        return true;
    }
    default:
        return false;
    }
}

void Control::onReleaseKeyFocus() {}

void Control::addEventListener(ControlListener* listener)
{
    // The pointer is stored as it is and must stay valid until removed. A listener added twice is
    // called twice, and each removal takes out one entry.
    m_listeners.push_back(listener);
}

void Control::removeEventListener(ControlListener* listener)
{
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end())
        m_listeners.erase(it);
}

bool Control::notifyListeners(std::uint32_t eventId, ControlEventData* data, bool stopWhenHandled)
{
    const std::size_t count = m_listeners.size();
    bool handled = false;
    // Callbacks may change the list. The count taken at the start keeps the loop finite when they
    // add listeners, and the test against the live size keeps the index in range when they remove
    // some.
    for (std::size_t i = 0; i < count && i < m_listeners.size(); ++i) {
        if (m_listeners[i]->onControlEvent(m_id, eventId, data)) {
            handled = true;
            if (stopWhenHandled)
                return true;
        }
    }
    return handled;
}

bool Control::reflectEvent(std::uint32_t eventId, void* eventData)
{
    // The original event is wrapped unchanged, so listeners see its id and data under the single
    // kReflected event. All of them are called, even after one has handled it.
    ControlEventData data;
    data.eventId = eventId;
    data.eventData = eventData;
    return notifyListeners(ControlEvent::kReflected, &data, false);
}

// --- capture, cursor, timers, pictures ---

void Control::setMouseCapture()
{
    if (m_form != nullptr)
        m_form->setMouseCapture(*this);
}

bool Control::hasMouseCapture() const
{
    return m_form != nullptr && m_form->getCaptureControl() == this;
}

bool Control::releaseMouseCapture()
{
    if (m_form != nullptr)
        m_form->releaseMouseCapture();
    return true;
}

void Control::setCursor(void* cursor)
{
    if (m_form != nullptr)
        m_form->setCursor(*this, cursor);
}

void Control::resetCursor()
{
    if (m_form != nullptr)
        m_form->resetCursor();
}

void Control::setTimer(std::uint32_t id, std::uint32_t period)
{
    if (m_form != nullptr)
        m_form->addTimerListener(this, id, period);
}

void Control::deleteTimer(std::uint32_t id)
{
    if (m_form != nullptr)
        m_form->removeTimerListener(this, id);
}

OV::UIA::Picture* Control::allocPicture(std::uint32_t pictureId)
{
    OV::UIA::Picture* picture = m_form != nullptr ? m_form->allocPicture(pictureId) : nullptr;
    // The setting is applied on every allocation, so a picture follows the value Lib holds at that
    // moment.
    if (picture != nullptr)
        picture->setUseLegacyAlphaCompositing(Lib::isSetUseLegacyAlphaCompositing());
    // Null without a form or when the form supplies no picture, so callers must test the result.
    return picture;
}

void Control::releasePicture(std::uint32_t pictureId)
{
    if (m_form != nullptr)
        m_form->releasePicture(pictureId);
}

// --- automation ---

std::int32_t Control::getAutomationID(std::uint32_t index) const
{
    // The base control has one id, at index 0; -1 stands for "no id".
    return index == 0 ? m_automationID : -1;
}

std::int32_t Control::getAutomationID(OV::GP::Point) const
{
    return getAutomationID(std::uint32_t(0));
}

bool Control::getAutomatable() const
{
    return getAutomationID(std::uint32_t(0)) >= 0;
}

bool Control::getSupportsAutomationID(std::int32_t id) const
{
    const std::int32_t own = getAutomationID(std::uint32_t(0));
    // The sign test matters: without it a query for -1 would match a control that has no id.
    return own >= 0 && own == id;
}

void Control::setAutomationID(std::int32_t id)
{
    m_automationID = id;
    // A control that loses its id must not keep showing an automation state. The repaint is
    // requested only if a state was set.
    if (id == -1 && m_automationState != eAutomationNone) {
        m_automationState = eAutomationNone;
        invalidate(0);
    }
}

// There is one state for the whole control, so the id argument is ignored.
void Control::setAutomationState(std::int32_t, eAutomationState state)
{
    if (state == m_automationState)
        return;
    m_automationState = state;
    invalidate(0);
}

eAutomationState Control::getAutomationState(std::int32_t) const
{
    return m_automationState;
}

// --- the control header record ---

bool Control::read(OV::GP::Stream& stream)
{
    const std::uint32_t version = stream.readU32();
    // A newer record has an unknown layout, so reading stops before any of its fields is consumed.
    if (version > kHeaderVersion) {
        Lib::reportInvalidVersion("Invalid Control resource version!");
        return false;
    }
    if (version >= 6) {
        OV::GP::Rect rect;
        rect.left = Lib::recordCoordinate(std::int32_t(stream.readU32()));
        rect.top = Lib::recordCoordinate(std::int32_t(stream.readU32()));
        rect.right = Lib::recordCoordinate(std::int32_t(stream.readU32()));
        rect.bottom = Lib::recordCoordinate(std::int32_t(stream.readU32()));
        // Going through setPosition also repaints the old area when the control is already visible
        // on a form.
        setPosition(rect);
        m_transparent = stream.readU8() != 0;
        m_layoutFlags = stream.readU32();
        m_formLayer = stream.readU32();
        if (version >= 7)
            m_hintText = stream.readString();
    } else {
        // Records before version 6 start with a text that is not kept. It must still be read to
        // move the stream forward, and the returned array has to be deleted here.
        delete[] stream.readShortCString();
        if (version >= 2)
            stream.readU32();
        if (version >= 3)
            m_transparent = stream.readU32() != 0;
        // After the text, version 3 holds a skipped number, the transparency and another skipped
        // number, while version 5 holds a skipped number, the transparency and the layout flags.
        // These old forms carry no position, so the current one stays.
        if (version <= 3) {
            stream.readU32();
            m_layoutFlags = 0;
        } else if (version == 4) {
            m_layoutFlags = 0;
        } else {
            m_layoutFlags = stream.readU32();
        }
    }
    // The stream is checked once, after the members have been assigned, so a false result can
    // leave the control partly loaded.
    return Lib::isStreamGood(stream);
}

bool Control::write(OV::GP::Stream& stream)
{
    stream.writeU32(kHeaderVersion);
    // Order and widths must match the branch of read for version 6 and up. Negative coordinates
    // survive the unsigned form: -5 is written as 4294967291, and the cast in read makes it -5
    // again.
    stream.writeU32(std::uint32_t(m_position.left));
    stream.writeU32(std::uint32_t(m_position.top));
    stream.writeU32(std::uint32_t(m_position.right));
    stream.writeU32(std::uint32_t(m_position.bottom));
    stream.writeU8(m_transparent ? 1 : 0);
    stream.writeU32(m_layoutFlags);
    stream.writeU32(m_formLayer);
    stream.writeString(m_hintText);
    return Lib::isStreamGood(stream);
}

} // namespace OV::QGL
