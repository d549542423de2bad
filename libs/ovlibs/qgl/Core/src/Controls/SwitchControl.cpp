/*
 * Implements a button-like control with a numeric value, shown as a picture frame with text on
 * top. Mouse events pass from onEvent to onMouseButton, which changes the value, takes the capture
 * and notifies listeners; doReleaseMouseCapture undoes the pressed state and, depending on the
 * behaviour, changes the value and notifies again. Value, click counter and hotspot counter
 * together select the frame, so changes to them have to invalidate the control. The number of
 * frames per state is cached and must be recomputed when the picture or one of the state flags
 * changes. The record reader accepts several older layouts, while the writer produces just the
 * newest.
 */
#include "qgl/Controls/SwitchControl.h"

#include "gp/GetTextDomain.h"
#include "gp/Message.h"
#include "gp/Stream.h"
#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/Form.h"
#include "qgl/Lib.h"
#include "qgl/PictureManager.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/External.h"
#include "uia/Picture.h"

#include <algorithm>

namespace OV::QGL {

namespace {

} // namespace

SwitchControl::SwitchControl()
{
    m_textPanel.setDrawMode(eDrawColour);
    m_textPanel.setColour(0xFFB0B0B0);
    m_textPanel.setTextBorderLeft(1);
    m_textPanel.setTextBorderRight(1);
    m_textPanel.setTextBorderTop(1);
    m_textPanel.setTextBorderBottom(1);
    initPanel();
    invalidate(0);
}

SwitchControl::~SwitchControl() = default;

Control* SwitchControl::createControl()
{
    return new SwitchControl;
}

const char* SwitchControl::getClassID()
{
    return "Switch";
}

// onMouseButton asks this when the capture is gone right after a press; true makes it carry out
// the release at once.
bool SwitchControl::getEmulateMouseUpOnLostMouseCapture() const
{
    return true;
}

// --- appearance -------------------------------------------------------------------------------

void SwitchControl::recalcFramesPerState() noexcept
{
    const UIA::Picture* picture = m_textPanel.getPictureRef().get();
    const std::uint32_t frames = picture != nullptr ? picture->getNumAnimations() : 0;
    if (frames < 2) {
        m_uFramesPerState = 1;
        return;
    }
    m_uFramesPerState = (frames - std::uint32_t(m_bHasDisabledState)) /
                        (1u + std::uint32_t(m_bHasClickedState) + std::uint32_t(m_bHasHotspotState));
}

// Fits the control to its picture. In eDrawPicture mode both sides follow the frame size: left 10
// and a width of 32 put the right edge at 42. In eDrawStretched mode this happens only along an
// axis the picture cannot be resized on. Other modes keep the rectangle, and without a picture
// only the frame count is refreshed.
void SwitchControl::initPanel()
{
    const UIA::Picture* picture = m_textPanel.getPictureRef().get();
    if (picture != nullptr) {
        GP::Rect r = getPosition();
        const std::int32_t w = std::int32_t(picture->getAnimationWidth());
        const std::int32_t h = std::int32_t(picture->getAnimationHeight());
        const eDrawMode mode = m_textPanel.getDrawMode();
        if (mode == eDrawPicture) {
            r.right = r.left + w;
            r.bottom = r.top + h;
        } else if (mode == eDrawStretched) {
            if (!picture->isHorzResizable())
                r.right = r.left + w;
            if (!picture->isVertResizable())
                r.bottom = r.top + h;
        }
        setPosition(r);
    }
    recalcFramesPerState();
}

// Common tail of the appearance setters. They call it only after a real change, since it may
// resize the control and causes a repaint.
void SwitchControl::appearanceChanged()
{
    initPanel();
    invalidate(0);
}

void SwitchControl::setDrawMode(eDrawMode mode)
{
    if (m_textPanel.getDrawMode() == mode)
        return;
    m_textPanel.setDrawMode(mode);
    appearanceChanged();
}

void SwitchControl::setColor(std::uint32_t colour)
{
    if (m_textPanel.getColour() == colour)
        return;
    m_textPanel.setColour(colour);
    appearanceChanged();
}

void SwitchControl::setHorzAlignment(eAlignment alignment)
{
    // The panel setter itself tells whether something changed, so no comparison is needed first;
    // text, picture and font setters rely on the same result.
    if (m_textPanel.setHorzAlignment(alignment))
        appearanceChanged();
}

void SwitchControl::setTextBorderTop(std::int32_t border)
{
    if (m_textPanel.getTextBorderTop() == border)
        return;
    m_textPanel.setTextBorderTop(border);
    appearanceChanged();
}

void SwitchControl::setTextBorderBottom(std::int32_t border)
{
    if (m_textPanel.getTextBorderBottom() == border)
        return;
    m_textPanel.setTextBorderBottom(border);
    appearanceChanged();
}

void SwitchControl::setTextBorderLeft(std::int32_t border)
{
    if (m_textPanel.getTextBorderLeft() == border)
        return;
    m_textPanel.setTextBorderLeft(border);
    appearanceChanged();
}

void SwitchControl::setTextBorderRight(std::int32_t border)
{
    if (m_textPanel.getTextBorderRight() == border)
        return;
    m_textPanel.setTextBorderRight(border);
    appearanceChanged();
}

void SwitchControl::setText(const char* text)
{
    if (m_textPanel.setText(text))
        appearanceChanged();
}

void SwitchControl::setText(const std::string& text)
{
    if (m_textPanel.setText(text))
        appearanceChanged();
}

void SwitchControl::setPictureID(std::uint32_t id)
{
    Form* form = getForm();
    // Before the control is attached there is no form and so no manager to load from. onInit
    // catches up on a picture whose id is set but which is not loaded.
    if (m_textPanel.setPictureID(id, form != nullptr ? form->getPictureManager() : nullptr, false))
        appearanceChanged();
}

void SwitchControl::setFontID(std::uint32_t id)
{
    Form* form = getForm();
    if (m_textPanel.setFontID(id, form != nullptr ? form->getFontManager() : nullptr, false))
        appearanceChanged();
}

const std::string& SwitchControl::getText() const noexcept
{
    return m_textPanel.getText();
}

std::uint32_t SwitchControl::getPictureID() const noexcept
{
    return m_textPanel.getPictureRef().getID();
}

UIA::Picture* SwitchControl::getPicture() const noexcept
{
    return m_textPanel.getPictureRef().get();
}

Font* SwitchControl::getFont() const noexcept
{
    return m_textPanel.getFontRef().get();
}

std::uint32_t SwitchControl::getFontID() const noexcept
{
    return m_textPanel.getFontRef().getID();
}

// The flag changes the divisor or the reserved frame in recalcFramesPerState, so the cached count
// has to follow at once; the same holds for the next two setters.
void SwitchControl::setHasHotspotState(bool has)
{
    m_bHasHotspotState = has;
    recalcFramesPerState();
}

void SwitchControl::setHasClickedState(bool has)
{
    m_bHasClickedState = has;
    recalcFramesPerState();
}

void SwitchControl::setHasDisabledState(bool has)
{
    m_bHasDisabledState = has;
    recalcFramesPerState();
}

// --- state ------------------------------------------------------------------------------------

void SwitchControl::setValue(std::uint32_t value)
{
    if (value == m_uValue)
        return;
    m_uValue = value;
    invalidate(0);
}

// Clicks are counted, not just flagged, so two calls with true need two with false before the
// pressed look goes away. Extra calls with false stop at zero.
void SwitchControl::setClicked(bool clicked)
{
    if (clicked)
        ++m_uClickedCount;
    else if (m_uClickedCount != 0)
        --m_uClickedCount;
    invalidate(0);
}

void SwitchControl::setHotspot(bool hotspot)
{
    if (hotspot)
        ++m_iHotspotCount;
    else if (m_iHotspotCount > 0)
        --m_iHotspotCount;
    invalidate(0);
}

void SwitchControl::setEnable(bool enable)
{
    // Without this check, a redundant call would wipe out a press that is in progress.
    if (enable == isEnabled())
        return;
    Control::setEnable(enable);
    m_uClickedCount = 0;
    m_iHotspotCount = 0;
    // With the pressed flag cleared, a release that arrives later neither changes the value nor
    // notifies about it. m_pressCounter is left alone, so notifyPressEnded can still close the
    // interaction.
    m_bMousePressed = false;
    invalidate(0);
}

void SwitchControl::setVisible(bool visible)
{
    Control::setVisible(visible);
    // A hidden switch drops its pressed look and its pending release even when it was hidden
    // already; the press counter waits for the release or cancel that ends the press.
    if (!visible) {
        m_uClickedCount = 0;
        m_iHotspotCount = 0;
        m_bMousePressed = false;
    }
}

// --- life cycle -------------------------------------------------------------------------------

void SwitchControl::onInit(Form* form)
{
    Control::onInit(form);
    if (form != nullptr) {
        PictureManager* pictures = form->getPictureManager();
        auto& ref = m_textPanel.getPictureRef();
        // Loads only what is missing: an id of 0 means no picture, and a picture that is already
        // there is not allocated again.
        if (pictures != nullptr && ref.getID() != 0 && ref.get() == nullptr)
            ref.alloc(pictures, false);
        if (FontManager* fonts = form->getFontManager())
            m_textPanel.init(fonts, false);
    }
    // Runs after the picture is loaded, because both the control size and the frame count depend
    // on it.
    initPanel();
}

// Gives the picture and font back to the managers of the form before the base class teardown. The
// cached frame count returns to 1, the value recalcFramesPerState uses when there is no picture.
void SwitchControl::onDestroy()
{
    Form* form = getForm();
    if (form != nullptr) {
        auto& ref = m_textPanel.getPictureRef();
        ref.release(form->getPictureManager());
        if (FontManager* fonts = form->getFontManager())
            m_textPanel.deInit(fonts);
    }
    m_uFramesPerState = 1;
    Control::onDestroy();
}

// --- drawing ----------------------------------------------------------------------------------

bool SwitchControl::isTransparent() const
{
    return !m_textPanel.isOpaque();
}

// Frames are stored as normal, clicked, hotspot and, last of all, one disabled frame; a block
// whose flag is off is left out. With 7 frames and 2 per state, the normal frames are 0 and 1,
// clicked 2 and 3, hotspot 4 and 5, disabled 6. Value 1 while clicked gives min(1 + 2, 3) = 3.
std::uint32_t SwitchControl::getFrameIndex() const noexcept
{
    const UIA::Picture* picture = m_textPanel.getPictureRef().get();
    if (picture == nullptr || picture->getNumAnimations() < 2)
        return 0;
    if (!isEnabled() && m_bHasDisabledState)
        return picture->getNumAnimations() - 1;
    const std::uint32_t f = m_uFramesPerState;
    const std::uint32_t v = m_uValue;
    // Clicked is tested before hotspot, so a pressed switch under the mouse shows its clicked
    // frame. The upper limit keeps large values inside the block: with 2 frames per state, value 5
    // still gives frame 3.
    if (m_uClickedCount != 0 && m_bHasClickedState)
        return std::min(v + f, 2 * f - 1);
    if (m_iHotspotCount != 0 && m_bHasHotspotState)
        return m_bHasClickedState ? std::min(v + 2 * f, 3 * f - 1) : std::min(v + f, 2 * f - 1);
    return std::min(v, f - 1);
}

void SwitchControl::onDraw(UIA::Picture& picture)
{
    const GP::Rect& r = getPosition();
    std::int32_t left = m_textPanel.getTextBorderLeft();
    std::int32_t right = m_textPanel.getTextBorderRight();
    std::int32_t top = m_textPanel.getTextBorderTop();
    std::int32_t bottom = m_textPanel.getTextBorderBottom();
    if (m_uClickedCount != 0) {
        // Adding the offset on one side and taking it off the other moves the text without
        // changing its size. With borders of 1, an offset of 2 and a control from 0 to 100, the
        // text goes from 1..99 to 3..101.
        left += m_iPressedTextOffsetX;
        right -= m_iPressedTextOffsetX;
        top += m_iPressedTextOffsetY;
        bottom -= m_iPressedTextOffsetY;
    }
    m_textPanel.DETAIL::PanelItem::draw(picture, r, getFrameIndex(), r);
    const GP::Rect text{r.left + left, r.top + top, r.right - right, r.bottom - bottom};
    // Borders larger than the control turn the text rectangle inside out; the text is then skipped
    // and just the panel is drawn.
    if (text.right >= text.left && text.bottom >= text.top)
        m_textPanel.DETAIL::TextItem::draw(picture, text, nullptr, m_bUseSelectionFontWhenPressed && m_uValue != 0);
}

// --- events -----------------------------------------------------------------------------------

bool SwitchControl::notifyValue(std::uint32_t eventId, void* eventData)
{
    ControlDataEventData data;
    data.eventId = eventId;
    data.eventData = eventData;
    data.value = m_uValue;
    return notifyListeners(ControlEvent::kAction, &data, false);
}

// Closes the interaction that onMouseButton opened. The counter is cleared before the listeners
// run, so one start is followed by at most one end, even if a listener causes another release or
// cancel.
void SwitchControl::notifyPressEnded(std::uint32_t eventId, void* eventData)
{
    if (m_pressCounter == 0)
        return;
    m_pressCounter = 0;
    ControlEventData data;
    data.eventId = eventId;
    data.eventData = eventData;
    notifyListeners(ControlEvent::kInteractionEnd, &data, false);
}

bool SwitchControl::onEvent(std::uint32_t eventId, void* eventData)
{
    // A cancel is handled completely here and does not reach the base class.
    if (eventId == QGLEvent::kCancel) {
        onCancel(eventData);
        return true;
    }
    // The base class sees every other event first, but its result is returned only for events that
    // are neither timer nor mouse events.
    const bool base = Control::onEvent(eventId, eventData);
    if (eventId == UIA::EventId::kTimer)
        return onTimer(eventData);
    if (eventId < UIA::EventId::kMouseFirst || eventId > UIA::EventId::kMouseLast)
        return base;
    switch (eventId) {
    case UIA::EventId::kMouseButton:
        return onMouseButton(eventData);
    case UIA::EventId::kMouseEnter:
    case UIA::EventId::kMouseLeave:
        // Enter and leave are counted only if there are hotspot frames to show; the events are
        // reported as handled either way.
        if (m_bHasHotspotState) {
            if (eventId == UIA::EventId::kMouseEnter)
                ++m_iHotspotCount;
            else if (m_iHotspotCount != 0)
                --m_iHotspotCount;
            invalidate(0);
        }
        return true;
    default:
        return false;
    }
}

bool SwitchControl::onMouseButton(void* eventData)
{
    auto* mouse = static_cast<UIA::MouseButtonEventData*>(eventData);
    if (mouse == nullptr)
        return false;
    if (m_bDblClickToClick && mouse->action == UIA::MouseButtonEventData::kDoubleClick) {
        // The press is made on a copy, so the caller's event remains a double click. It goes
        // through onEvent again and is then treated like any other press. Without this option a
        // double click is ignored, except by eNotifyEveryClick.
        UIA::MouseButtonEventData press = *mouse;
        press.action = UIA::MouseButtonEventData::kPress;
        return onEvent(UIA::EventId::kMouseButton, &press);
    }
    // This behaviour bypasses press tracking: each button event, releases included, notifies with
    // the unchanged value, and no capture is taken.
    if (m_eBehaviour == eNotifyEveryClick) {
        if (m_bNotificationsSuppressed)
            return false;
        notifyValue(UIA::EventId::kMouseButton, eventData);
        return true;
    }
    if (mouse->action == UIA::MouseButtonEventData::kPress) {
        if (m_bLeftButtonOnly && mouse->button != UIA::MouseButtonEventData::kLeft)
            return false;
        m_bMousePressed = true;
        // These behaviours need to see the release even when the mouse has left the control, and
        // so does a switch that shows a clicked frame.
        const bool wantsCapture = m_eBehaviour == eToggle || m_eBehaviour == eMomentary ||
                                  m_eBehaviour == eAutoRepeat || m_eBehaviour == eReleaseInside ||
                                  m_bHasClickedState;
        if (m_eBehaviour == eAutoRepeat) {
            // The delay is counted in timer ticks, not in time; see onTimer.
            m_iRepeatCountdown = std::int32_t(m_uRepeatDelay);
            if (getForm() != nullptr)
                setTimer(0, m_uRepeatPeriod);
        }
        // The value normally flips on the press. eReleaseInside with a clicked state waits,
        // because doReleaseMouseCapture flips it once the release is known to be inside.
        if (m_bAutoOnOff && !(m_eBehaviour == eReleaseInside && m_bHasClickedState))
            m_uValue = m_uValue == 0 ? 1 : 0;
        if (wantsCapture && !hasMouseCapture()) {
            // Only the first press opens an interaction. The counter stays above zero until
            // notifyPressEnded, so a second button pressed meanwhile sends no further start.
            if (m_pressCounter++ == 0) {
                ControlEventData began;
                began.eventId = UIA::EventId::kMouseButton;
                began.eventData = eventData;
                notifyListeners(ControlEvent::kInteractionStart, &began, false);
            }
            if (m_bHasClickedState)
                ++m_uClickedCount;
            if (getForm() != nullptr)
                setMouseCapture();
        }
        // Listeners are called after the value has changed and the capture is set. eReleaseInside
        // leaves the notification to the release.
        if (m_eBehaviour != eReleaseInside && !m_bNotificationsSuppressed)
            notifyValue(UIA::EventId::kMouseButton, eventData);
        invalidate(0);
        // A listener may have taken the capture (a menu opened from the press); the release
        // would then never come, so it is done now.
        if (!(wantsCapture && !hasMouseCapture() && getEmulateMouseUpOnLostMouseCapture()))
            return true;
    } else if (mouse->action != UIA::MouseButtonEventData::kRelease) {
        return false;
    }
    // The value notification of the release comes before the end of the interaction, so listeners
    // get the final value while the interaction is still open.
    const bool released = doReleaseMouseCapture(UIA::EventId::kMouseButton, eventData);
    notifyPressEnded(UIA::EventId::kMouseButton, eventData);
    return released;
}

// Ends a press, either from a release or from a cancel, and returns false if none is pending. An
// eMomentary switch with m_bAutoOnOff and a clicked state goes from 0 to 1 on the press and back
// to 0 here, and listeners get both values.
bool SwitchControl::doReleaseMouseCapture(std::uint32_t eventId, void* eventData)
{
    if (!m_bMousePressed)
        return false;
    // Cleared before the capture is released, so a nested call that results from it stops at the
    // check above.
    m_bMousePressed = false;
    releaseMouseCapture();
    bool outside = false;
    if (eventId == UIA::EventId::kMouseButton && m_eBehaviour == eReleaseInside) {
        const auto* mouse = static_cast<const UIA::MouseEventData*>(eventData);
        const GP::Rect& r = getPosition();
        // The right and bottom edges do not belong to the control: with left 0 and right 100, an x
        // of 99 is inside and 100 is outside.
        outside = mouse == nullptr || !(r.left <= mouse->x && mouse->x < r.right && r.top <= mouse->y &&
                                        mouse->y < r.bottom);
    }
    if (m_bHasClickedState) {
        // eToggle keeps the value set by the press, so it changes once per click.
        if (m_eBehaviour != eToggle && m_bAutoOnOff && !outside)
            m_uValue = m_uValue == 0 ? 1 : 0;
        if (m_uClickedCount != 0)
            --m_uClickedCount;
    }
    // An auto-repeat switch has already notified on the press and the ticks, so its release just
    // stops the timer. eToggle has notified on the press and stays silent as well.
    if (m_eBehaviour == eAutoRepeat) {
        deleteTimer(0);
    } else if (m_eBehaviour != eToggle && !outside) {
        bool handled = false;
        if (eventData != nullptr && !m_bNotificationsSuppressed)
            handled = notifyValue(eventId, eventData);
        if (!handled && m_eBehaviour == eLink)
            openLink();
    }
    invalidate(0);
    return true;
}

void SwitchControl::openLink()
{
    // The message appears only if the address could not be opened.
    if (UIA::External::openURL(m_strLinkAddress.c_str()))
        return;
    const std::string& text = GP::GetApplicationTextDomain().get("Problems while starting the Internet browser!");
    GP::Message::show(GP::CharSequence<char>(text), GP::Message::eType(0), GP::Message::eButton(7),
                      GP::Message::eIcon(0), nullptr);
}

void SwitchControl::onCancel(void* eventData)
{
    // The null event data keeps doReleaseMouseCapture from sending a value notification; listeners
    // get the end of the interaction from the next call instead.
    doReleaseMouseCapture(0, nullptr);
    notifyPressEnded(QGLEvent::kCancel, eventData);
}

bool SwitchControl::onTimer(void* eventData)
{
    // The first m_uRepeatDelay ticks only count down. With a delay of 3, ticks one to three bring
    // the countdown to 0 and the fourth is the first to notify, as is each one after it.
    if (m_eBehaviour == eAutoRepeat) {
        if (m_iRepeatCountdown != 0)
            --m_iRepeatCountdown;
        else if (!m_bNotificationsSuppressed)
            notifyValue(UIA::EventId::kTimer, eventData);
    }
    return true;
}

// --- record -----------------------------------------------------------------------------------

void SwitchControl::applyDrawModeAndPicture(std::uint32_t pictureId)
{
    // The mode is set before the picture, so that initPanel already uses eDrawPicture when the new
    // picture arrives and sizes the control to it.
    if (m_textPanel.getDrawMode() != eDrawPicture) {
        m_textPanel.setDrawMode(eDrawPicture);
        appearanceChanged();
    }
    setPictureID(pictureId);
}

// Reads versions 5 to 11. From 9 on, the panel stores its own record; versions 5 to 8 hold just a
// picture id and a flat list of fields. Reads whose result is dropped step over values that are
// not kept, and they must stay, or all later fields would be read from the wrong place.
bool SwitchControl::read(GP::Stream& stream)
{
    if (!Control::read(stream))
        return false;
    const std::uint32_t version = stream.readU32();
    if (version > 11) {
        Lib::reportInvalidVersion("Invalid Switch control resource version!");
        return false;
    }
    if (version < 5)
        return false;
    if (version >= 9) {
        // Version 11 added the text offsets in front of the panel record, and version 10 added the
        // link address at the end. Older records leave those members as they were.
        if (version == 11) {
            m_iPressedTextOffsetX = stream.readS32();
            m_iPressedTextOffsetY = stream.readS32();
        }
        if (!m_textPanel.read(stream))
            return false;
        m_uValue = stream.readU32();
        m_bAutoOnOff = stream.readBoolean();
        m_bHasHotspotState = stream.readBoolean();
        m_bHasClickedState = stream.readBoolean();
        m_bHasDisabledState = stream.readBoolean();
        m_bLeftButtonOnly = stream.readBoolean();
        m_eBehaviour = eBehaviour(stream.readU32());
        m_uRepeatPeriod = stream.readU32();
        m_uRepeatDelay = stream.readU32();
        m_bDblClickToClick = stream.readBoolean();
        if (version >= 10)
            m_strLinkAddress = stream.readString();
        // The panel and the flags were filled without the setters, so the cached frame count has
        // to be brought up to date here.
        recalcFramesPerState();
        return Lib::isStreamGood(stream);
    }
    if (version == 5)
        stream.readU32();
    m_uValue = stream.readU32();
    const std::uint32_t pictureId = stream.readU32();
    // Versions 5 and 6 store flags as 32-bit numbers, while 7 and 8 use booleans. The older pair
    // has no double click option, so that member keeps its value.
    if (version <= 6) {
        for (int i = 0; i < 4; ++i)
            stream.readU32();
        m_bAutoOnOff = stream.readU32() != 0;
        m_bHasHotspotState = stream.readU32() != 0;
        m_bHasClickedState = stream.readU32() != 0;
        m_bHasDisabledState = stream.readU32() != 0;
        stream.readU32();
        m_bLeftButtonOnly = stream.readU32() != 0;
        m_eBehaviour = eBehaviour(stream.readU32());
        m_uRepeatPeriod = stream.readU32();
        m_uRepeatDelay = stream.readU32();
    } else {
        if (version == 7) {
            for (int i = 0; i < 3; ++i)
                stream.readU32();
            stream.readBoolean();
        }
        m_bAutoOnOff = stream.readBoolean();
        m_bHasHotspotState = stream.readBoolean();
        m_bHasClickedState = stream.readBoolean();
        m_bHasDisabledState = stream.readBoolean();
        if (version == 7)
            stream.readBoolean();
        m_bLeftButtonOnly = stream.readBoolean();
        m_eBehaviour = eBehaviour(stream.readU32());
        m_uRepeatPeriod = stream.readU32();
        m_uRepeatDelay = stream.readU32();
        m_bDblClickToClick = stream.readBoolean();
    }
    // Comes after the flags, because setting the picture recomputes the frame count from them. The
    // explicit call that follows covers a picture id that did not change anything.
    applyDrawModeAndPicture(pictureId);
    recalcFramesPerState();
    return Lib::isStreamGood(stream);
}

bool SwitchControl::write(GP::Stream& stream)
{
    if (!Control::write(stream))
        return false;
    // The order below has to match the branch for version 9 and later in read, including the parts
    // added by 10 and 11. A new field needs a higher number here and a higher limit in read.
    stream.writeU32(11);
    stream.writeS32(m_iPressedTextOffsetX);
    stream.writeS32(m_iPressedTextOffsetY);
    if (!m_textPanel.write(stream))
        return false;
    stream.writeU32(m_uValue);
    stream.writeBoolean(m_bAutoOnOff);
    stream.writeBoolean(m_bHasHotspotState);
    stream.writeBoolean(m_bHasClickedState);
    stream.writeBoolean(m_bHasDisabledState);
    stream.writeBoolean(m_bLeftButtonOnly);
    stream.writeU32(m_eBehaviour);
    stream.writeU32(m_uRepeatPeriod);
    stream.writeU32(m_uRepeatDelay);
    stream.writeBoolean(m_bDblClickToClick);
    stream.writeString(m_strLinkAddress);
    return Lib::isStreamGood(stream);
}

} // namespace OV::QGL
