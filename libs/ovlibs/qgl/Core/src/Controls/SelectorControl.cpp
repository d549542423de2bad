#include "qgl/Controls/SelectorControl.h"

#include "gp/Stream.h"
#include "qgl/Form.h"
#include "qgl/Lib.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace OV::QGL {

namespace {

// Timer events after the last wheel step that end the wheel gesture.
constexpr std::int32_t kWheelGestureTicks = 25;
// Positions closer than this count as unchanged.
constexpr float kPositionEpsilon = 0.0001f;

float clamp01(float v) noexcept
{
    if (!(v >= 0.0f)) // also NaN
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// Truncation toward zero that saturates, and gives 0 for NaN: positions come from outside and from
// record values (a drag scale may be anything), and an out-of-range conversion is undefined.
std::int32_t truncated(double v) noexcept
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(v);
}

// A picture without animation frames is one frame.
std::int32_t frameCountOf(const UIA::Picture& picture) noexcept
{
    return std::int32_t(std::max<std::uint32_t>(1, std::min<std::uint32_t>(picture.getNumAnimations(), 0x7FFFFFFF)));
}

} // namespace

SelectorControl::SelectorControl()
{
    setSelectable(true);
    m_background.setDrawMode(eDrawNothing);
    m_background.setColour(0xFFB0B0B0);
}

SelectorControl::~SelectorControl() = default;

Control* SelectorControl::createControl()
{
    return new SelectorControl;
}

const char* SelectorControl::getClassID()
{
    return "Selector";
}

// --- values -----------------------------------------------------------------------------------

std::uint32_t SelectorControl::getIndex() const
{
    // A position set from outside may lie below 0 or be huge: the index stays in 0..2^32-1
    // instead of wrapping (which would show a position below the minimum as the maximum).
    const double t = std::trunc(double(m_fPosition * float(m_uSteps) + 0.5f));
    if (!(t > 0.0))
        return 0;
    if (t >= double(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(t);
}

float SelectorControl::getValue() const
{
    float v = m_fMinValue + float(getIndex()) * (m_fMaxValue - m_fMinValue) / float(m_uSteps);
    if (v > m_fMaxValue)
        v = m_fMaxValue;
    if (v < m_fMinValue)
        v = m_fMinValue;
    return v;
}

float SelectorControl::getDefaultValue() const
{
    return m_fDefaultValue;
}

void SelectorControl::storePosition(float position)
{
    if (std::fabs(position - m_fPosition) > kPositionEpsilon) {
        m_fPosition = position;
        invalidateMovedSlider();
    }
}

void SelectorControl::setValue(float value)
{
    storePosition((value - m_fMinValue) / (m_fMaxValue - m_fMinValue));
}

void SelectorControl::setIndex(std::uint32_t index)
{
    storePosition(std::min(1.0f, float(index) / float(m_uSteps)));
}

void SelectorControl::setDefaultValue(float value)
{
    m_fDefaultValue = std::max(m_fMinValue, std::min(value, m_fMaxValue));
}

void SelectorControl::setMinValue(float value)
{
    if (value == m_fMinValue)
        return;
    m_fMinValue = value;
    if (m_fDefaultValue < value)
        m_fDefaultValue = value;
    invalidate(0);
}

void SelectorControl::setMaxValue(float value)
{
    if (value == m_fMaxValue)
        return;
    m_fMaxValue = value;
    if (m_fDefaultValue > value)
        m_fDefaultValue = value;
    invalidate(0);
}

void SelectorControl::setSteps(std::uint32_t steps)
{
    if (steps == m_uSteps)
        return;
    m_uSteps = steps;
    invalidate(0);
}

void SelectorControl::setVertical(bool vertical)
{
    if (vertical == m_bVertical)
        return;
    m_bVertical = vertical;
    initDependentVars();
    invalidate(0);
}

void SelectorControl::setPictureID(std::uint32_t id)
{
    Form* form = getForm();
    PictureManager* manager = form != nullptr ? form->getPictureManager() : nullptr;
    if (id != m_picture.getID()) {
        m_picture.release(manager);
        m_picture.setID(id);
    }
    if (manager != nullptr && !m_picture.isLoaded()) {
        m_picture.alloc(manager, false);
        initDependentVars();
        invalidate(0);
    }
}

void SelectorControl::notify(std::uint32_t controlEvent, std::uint32_t eventId, void* eventData)
{
    ControlEventData data;
    data.eventId = eventId;
    data.eventData = eventData;
    notifyListeners(controlEvent, &data, false);
}

void SelectorControl::notifyValue(std::uint32_t eventId, void* eventData)
{
    ControlDataEventData data;
    data.eventId = eventId;
    data.eventData = eventData;
    data.index = getIndex();
    data.value = getValue();
    notifyListeners(ControlEvent::kAction, &data, false);
}

void SelectorControl::setValueAndNotify(float value, std::uint32_t eventId, void* eventData)
{
    if (m_pressCounter++ == 0)
        notify(ControlEvent::kInteractionStart, eventId, eventData);
    setValue(value);
    notifyValue(eventId, eventData);
    if (m_pressCounter != 0 && --m_pressCounter == 0)
        notify(ControlEvent::kInteractionEnd, eventId, eventData);
}

// --- geometry ---------------------------------------------------------------------------------

void SelectorControl::initDependentVars()
{
    const UIA::Picture* picture = m_picture.get();
    if (picture == nullptr)
        return;
    GP::Rect r = getPosition();
    const std::int32_t w = std::int32_t(picture->getAnimationWidth());
    const std::int32_t h = std::int32_t(picture->getAnimationHeight());
    if (m_bAnimationMode) {
        r.right = r.left + w;
        r.bottom = r.top + h;
    } else if (m_bVertical) {
        r.right = r.left + w;
    } else {
        r.bottom = r.top + h;
    }
    if (!(r == getPosition()))
        setPosition(r);
}

GP::Point SelectorControl::calcHandlePosition() const noexcept
{
    const GP::Rect& r = getPosition();
    const UIA::Picture* picture = m_picture.get();
    const std::int32_t w = picture != nullptr ? std::int32_t(picture->getAnimationWidth()) : 0;
    const std::int32_t h = picture != nullptr ? std::int32_t(picture->getAnimationHeight()) : 0;
    if (m_bVertical) {
        const std::int32_t travel = r.bottom - r.top - h;
        return {r.left, r.top + travel - truncated(m_fPosition * float(travel - 1))};
    }
    return {r.left + truncated(m_fPosition * float(r.right - r.left - 1 - w)), r.top};
}

void SelectorControl::invalidateMovedSlider()
{
    Form* form = getForm();
    if (m_bAnimationMode || form == nullptr) {
        invalidate(0);
        return;
    }
    const GP::Point old = m_ptHandle;
    const GP::Point now = calcHandlePosition();
    if (m_bVertical ? now.y == old.y : now.x == old.x)
        return;
    m_ptHandle = now;
    const GP::Rect& r = getPosition();
    const UIA::Picture* picture = m_picture.get();
    const std::int32_t w = picture != nullptr ? std::int32_t(picture->getAnimationWidth()) : 0;
    const std::int32_t h = picture != nullptr ? std::int32_t(picture->getAnimationHeight()) : 0;
    if (m_bVertical)
        m_rMovedArea = {r.left, std::min(old.y, now.y), r.right, std::max(old.y, now.y) + h};
    else
        m_rMovedArea = {std::min(old.x, now.x), r.top, std::max(old.x, now.x) + w, r.bottom};
    form->invalidateRect(m_rMovedArea);
}

// --- drawing ----------------------------------------------------------------------------------

bool SelectorControl::isTransparent() const
{
    if (m_background.isOpaque())
        return false;
    if (m_bAnimationMode && m_picture.get() != nullptr)
        return m_picture.get()->hasAlphaChannel();
    return true;
}

bool SelectorControl::getOpaqueRegion(GP::Region& region)
{
    const UIA::Picture* picture = m_picture.get();
    GP::Rect opaque;
    if (m_background.isOpaque() || (picture != nullptr && !picture->hasAlphaChannel() && m_bAnimationMode)) {
        opaque = getPosition();
    } else if (picture != nullptr && !picture->hasAlphaChannel()) {
        const GP::Point p = calcHandlePosition();
        const std::int32_t w = std::int32_t(picture->getAnimationWidth());
        const std::int32_t h = std::int32_t(picture->getAnimationHeight());
        if (w >= 1 && h >= 1)
            opaque = {p.x, p.y, p.x + w, p.y + h};
    } else {
        return false;
    }
    GP::Region(opaque).copyTo(region);
    return true;
}

std::uint32_t SelectorControl::getAnimationFrame() const noexcept
{
    const UIA::Picture* picture = m_picture.get();
    if (picture == nullptr)
        return 0;
    const std::int32_t n = frameCountOf(*picture);
    std::int32_t frame;
    if (isEnabled())
        frame = truncated(float(n - 1 - std::int32_t(m_bHasDisabledState)) * m_fPosition + 0.5f);
    else if (m_bHasDisabledState)
        frame = n - 1;
    else
        frame = truncated(float(n - 1) * m_fPosition + 0.5f);
    // Positions set from outside may lie beyond 0..1.
    return std::uint32_t(std::clamp(frame, 0, n - 1));
}

void SelectorControl::onDraw(UIA::Picture& target)
{
    const GP::Rect& r = getPosition();
    m_background.draw(target, r, 0, r);
    const UIA::Picture* picture = m_picture.get();
    if (picture == nullptr)
        return;
    if (m_bAnimationMode) {
        target.putPicture(r.left, r.top, *picture, getAnimationFrame());
        return;
    }
    // Placed afresh: a layout move or a position set before the form existed leaves the stored
    // place stale, and the handle belongs where the position says.
    m_ptHandle = calcHandlePosition();
    const std::uint32_t frame = !isEnabled() && m_bHasDisabledState ? 1 : 0;
    target.putPicture(m_ptHandle.x, m_ptHandle.y, *picture, frame);
}

// --- mouse modes ------------------------------------------------------------------------------

float SelectorControl::calculateMouseDragPos(std::int32_t x, std::int32_t y, bool start, float scale)
{
    const std::int32_t coordinate = m_bVertical ? y : x;
    if (start) {
        m_fDragPosition = m_fPosition;
        m_iLastDragCoordinate = coordinate;
        return m_fPosition;
    }
    const GP::Rect& r = getPosition();
    const float delta = float(coordinate - m_iLastDragCoordinate) * scale;
    const float candidate = m_bVertical ? m_fDragPosition - delta / float(r.bottom - r.top - 1)
                                        : m_fDragPosition + delta / float(r.right - r.left - 1);
    if (candidate > 1.0f)
        return 1.0f;
    if (candidate < 0.0f)
        return 0.0f;
    m_fDragPosition = candidate;
    m_iLastDragCoordinate = coordinate;
    return candidate;
}

float SelectorControl::calculateMouseClickPos(std::int32_t x, std::int32_t y, bool start)
{
    if (start)
        m_iClickMarginInUse = std::int32_t(m_uClickMargin);
    const GP::Rect& r = getPosition();
    // In 64 bits, then taken modulo 2^32 as the unsigned divisor: a record's margin may be anything.
    const std::int64_t m = m_iClickMarginInUse;
    const std::int64_t margin2 = 2 * std::int64_t(std::int32_t(m_uClickMargin));
    float position;
    if (m_bVertical) {
        const auto divisor = std::uint32_t(std::int64_t(r.bottom) - r.top - 1 - margin2);
        position = 1.0f - float(std::int64_t(y) - r.top - m) / float(divisor);
    } else {
        const auto divisor = std::uint32_t(std::int64_t(r.right) - r.left - 1 - margin2);
        position = float(std::int64_t(x) - r.left - m) / float(divisor);
    }
    return clamp01(position);
}

float SelectorControl::calculateMouseCirclePos(std::int32_t x, std::int32_t y)
{
    const GP::Rect& r = getPosition();
    const std::int32_t dx = x - r.left + m_iCircleXOffset;
    const std::int32_t dy = y - r.top + m_iCircleYOffset;
    const std::int32_t ax = dx >= 0 ? dx : (r.right - r.left) - dx;
    const std::int32_t ay = dy >= 0 ? dy : (r.bottom - r.top) - dy;
    const double u = ax / 16.0 - 1.0;
    const double v = ay / 16.0 - 1.0;
    const double d = std::sqrt(u * u + v * v);
    double angle = 0.0;
    if (d != 0.0) {
        const double a = std::acos(v / d) / (2.0 * std::numbers::pi);
        angle = dx >= 0 && ax > 16 ? 1.0 - a : a;
    }
    if (dy < 0) {
        angle = 0.5 - angle;
        if (angle < 0.0)
            angle += 1.0;
    }
    if (angle >= 1.0)
        angle = 0.0;
    const float result = clamp01(float(angle));
    if (!m_bEndless && ((result >= 0.75f && m_fPosition <= 0.25f) || (result <= 0.25f && m_fPosition >= 0.75f)))
        return m_fPosition;
    return result;
}

float SelectorControl::mousePosition(std::int32_t x, std::int32_t y, bool start, std::uint32_t modifiers)
{
    switch (m_uMouseMode) {
    case eMouseDrag:
        return calculateMouseDragPos(x, y, start, m_fDragScale * ((modifiers & UIA::Modifier::kShift) != 0 ? m_fShiftFactor : 1.0f));
    case eMouseClick:
        return calculateMouseClickPos(x, y, start);
    case eMouseCircular:
        return calculateMouseCirclePos(x, y);
    default:
        return m_fPosition;
    }
}

// --- events -----------------------------------------------------------------------------------

bool SelectorControl::onEvent(std::uint32_t eventId, void* eventData)
{
    if (eventId == QGLEvent::kCancel) {
        onCancel(eventData);
        return true;
    }
    const bool base = Control::onEvent(eventId, eventData);
    switch (eventId) {
    case UIA::EventId::kTimer:
        return onTimer(eventData, base);
    case UIA::EventId::kMouseButton:
        return onMouseButton(eventData);
    case UIA::EventId::kMouseMove:
        return onMouseMove(eventData);
    case UIA::EventId::kMouseWheel:
        return onMouseWheel(eventData);
    case UIA::EventId::kKeyDown:
        return onKeyDown(eventData, base);
    default:
        return base;
    }
}

bool SelectorControl::onMouseButton(void* eventData)
{
    auto* mouse = static_cast<UIA::MouseButtonEventData*>(eventData);
    if (mouse == nullptr)
        return false;
    using Button = UIA::MouseButtonEventData;
    const bool leftDouble = mouse->button == Button::kLeft && mouse->action == Button::kDoubleClick;
    const bool anyPress = mouse->action == Button::kPress || mouse->action == Button::kDoubleClick;
    switch (m_uDefaultGesture) {
    case eDefaultDoubleClickZero:
        if (leftDouble && m_fMinValue < 0.0f && 0.0f < m_fMaxValue)
            setValueAndNotify(0.0f, UIA::EventId::kMouseButton, eventData);
        break;
    case eDefaultDoubleClick:
        if (leftDouble)
            setValueAndNotify(getDefaultValue(), UIA::EventId::kMouseButton, eventData);
        break;
    case eDefaultCommandPress:
        if (anyPress && (mouse->modifiers & UIA::Modifier::kCommand) != 0)
            setValueAndNotify(getDefaultValue(), UIA::EventId::kMouseButton, eventData);
        break;
    case eDefaultRightButton:
        if (anyPress && mouse->button == Button::kRight)
            setValueAndNotify(getDefaultValue(), UIA::EventId::kMouseButton, eventData);
        break;
    default:
        break;
    }
    if (mouse->button != Button::kLeft)
        return true;
    if (mouse->action == Button::kPress) {
        if (m_pressCounter++ == 0)
            notify(ControlEvent::kInteractionStart, UIA::EventId::kMouseButton, eventData);
        m_fPosition = mousePosition(mouse->x, mouse->y, true, mouse->modifiers);
        invalidateMovedSlider();
        notifyValue(UIA::EventId::kMouseButton, eventData);
        if (!hasMouseCapture())
            setMouseCapture();
    } else if (mouse->action == Button::kRelease && hasMouseCapture()) {
        // The drag ends on a step value.
        const float snapped = (getValue() - m_fMinValue) / (m_fMaxValue - m_fMinValue);
        storePosition(snapped);
        notifyValue(UIA::EventId::kMouseButton, eventData);
        releaseMouseCapture();
        if (m_pressCounter != 0 && --m_pressCounter == 0)
            notify(ControlEvent::kInteractionEnd, UIA::EventId::kMouseButton, eventData);
    }
    return true;
}

bool SelectorControl::onMouseMove(void* eventData)
{
    if (!hasMouseCapture())
        return false;
    const auto* mouse = static_cast<const UIA::MouseEventData*>(eventData);
    if (mouse == nullptr)
        return true;
    const float position = mousePosition(mouse->x, mouse->y, false, mouse->modifiers);
    if (position == m_fPosition)
        return true;
    m_fPosition = position;
    notifyValue(UIA::EventId::kMouseMove, eventData);
    invalidateMovedSlider();
    return true;
}

bool SelectorControl::onMouseWheel(void* eventData)
{
    const auto* wheel = static_cast<const UIA::MouseWheelEventData*>(eventData);
    if (wheel == nullptr)
        return false;
    if (m_pressCounter == 0) {
        if (!m_bWheelTimerActive && getForm() != nullptr) {
            setTimer(0, 1);
            m_bWheelTimerActive = true;
        }
        m_pressCounter = 1;
        notify(ControlEvent::kInteractionStart, UIA::EventId::kMouseWheel, eventData);
    }
    m_iWheelCountdown = kWheelGestureTicks;
    float step = float(wheel->delta) / float(wheel->getDeltaUnit()) * m_fDragScale;
    if ((wheel->modifiers & UIA::Modifier::kShift) == 0)
        step *= 0.1f;
    storePosition(clamp01(m_fPosition + step));
    notifyValue(UIA::EventId::kMouseWheel, eventData);
    invalidate(0);
    return true;
}

bool SelectorControl::onTimer(void* eventData, bool baseResult)
{
    if (m_iWheelCountdown > 0)
        --m_iWheelCountdown;
    if (m_iWheelCountdown == 0) {
        m_iWheelCountdown = -1;
        if (m_pressCounter != 0) {
            m_pressCounter = 0;
            notify(ControlEvent::kInteractionEnd, UIA::EventId::kTimer, eventData);
        }
    }
    return baseResult;
}

bool SelectorControl::onKeyDown(void* eventData, bool baseResult)
{
    if (!m_bKeyControl || !isSelected())
        return baseResult;
    const float value = getValue();
    const float step = (m_fMaxValue - m_fMinValue) / float(m_uSteps);
    float target;
    const auto* key = static_cast<const UIA::KeyEventData*>(eventData);
    if (key == nullptr)
        return baseResult;
    switch (key->code()) {
    case UIA::KeyCode::kHome:
        target = m_fMaxValue;
        break;
    case UIA::KeyCode::kEnd:
        target = m_fMinValue;
        break;
    case UIA::KeyCode::kPageUp:
        target = value + 10.0f * step;
        break;
    case UIA::KeyCode::kPageDown:
        target = value - 10.0f * step;
        break;
    case UIA::KeyCode::kUp:
        target = value + step;
        break;
    case UIA::KeyCode::kDown:
        target = value - step;
        break;
    default:
        return baseResult;
    }
    target = std::max(m_fMinValue, std::min(target, m_fMaxValue));
    if (target == value)
        return baseResult;
    setValueAndNotify(target, UIA::EventId::kKeyDown, eventData);
    return true;
}

void SelectorControl::onCancel(void* eventData)
{
    releaseMouseCapture();
    if (m_pressCounter != 0) {
        m_pressCounter = 0;
        notify(ControlEvent::kInteractionEnd, QGLEvent::kCancel, eventData);
    }
}

// --- life cycle -------------------------------------------------------------------------------

void SelectorControl::onInit(Form* form)
{
    Control::onInit(form);
    if (form != nullptr) {
        PictureManager* manager = form->getPictureManager();
        m_picture.alloc(manager, false);
        m_background.getPictureRef().alloc(manager, false);
    }
    initDependentVars();
}

void SelectorControl::onDestroy()
{
    if (m_bWheelTimerActive) {
        deleteTimer(0);
        m_bWheelTimerActive = false;
    }
    m_iWheelCountdown = -1;
    Form* form = getForm();
    PictureManager* manager = form != nullptr ? form->getPictureManager() : nullptr;
    m_picture.release(manager);
    m_background.getPictureRef().release(manager);
    Control::onDestroy();
}

// --- record -----------------------------------------------------------------------------------

bool SelectorControl::read(GP::Stream& stream)
{
    if (!Control::read(stream))
        return false;
    m_uDefaultGesture = eDefaultDoubleClickZero;
    m_uMouseMode = eMouseDrag;
    m_bVertical = true;
    const std::uint32_t version = stream.readU32();
    if (version > 12) {
        Lib::reportInvalidVersion("Invalid Selector control resource version!");
        return false;
    }
    if (version < 7)
        return false;
    if (version >= 10) {
        m_picture.readRecord(stream);
        if (version >= 11 && !m_background.read(stream))
            return false;
        m_fMinValue = stream.readF32();
        m_fMaxValue = stream.readF32();
        m_uSteps = stream.readU32();
        m_bAnimationMode = stream.readBoolean();
        m_bVertical = stream.readBoolean();
        m_bKeyControl = stream.readBoolean();
        m_bHasDisabledState = stream.readBoolean();
        m_uMouseMode = stream.readU32();
        m_fDragScale = stream.readF32();
        m_uClickMargin = stream.readU32();
        m_iCircleXOffset = stream.readS32();
        m_iCircleYOffset = stream.readS32();
        m_bEndless = stream.readBoolean();
        if (version == 12) {
            m_fShiftFactor = stream.readF32();
            m_fDefaultValue = stream.readF32();
            m_uDefaultGesture = stream.readU32();
        }
    } else if (version >= 8) {
        m_fMinValue = stream.readF32();
        m_fMaxValue = stream.readF32();
        m_uSteps = stream.readU32();
        const std::uint32_t pictureId = stream.readU32();
        m_bAnimationMode = stream.readBoolean();
        stream.readU32();
        m_iCircleXOffset = stream.readS32();
        m_iCircleYOffset = stream.readS32();
        std::uint32_t style = 0;
        bool circular = false;
        if (version == 9)
            style = stream.readU32();
        else
            circular = stream.readBoolean();
        m_bEndless = stream.readBoolean();
        m_bVertical = stream.readBoolean();
        m_bHasDisabledState = stream.readBoolean();
        stream.readU32();
        m_uClickMargin = stream.readU32();
        if (version == 9) {
            m_fDragScale = stream.readF32();
            // The style names the mode and, for the two linear modes, the direction.
            switch (style) {
            case 0:
            case 1:
                m_uMouseMode = eMouseClick;
                m_bVertical = style == 0;
                break;
            case 2:
            case 3:
                m_uMouseMode = eMouseDrag;
                m_bVertical = style == 2;
                break;
            case 4:
                m_uMouseMode = eMouseCircular;
                break;
            default:
                return false;
            }
        } else {
            const bool drag = stream.readBoolean();
            if (m_bAnimationMode) {
                m_bVertical = true;
                if (circular)
                    m_uMouseMode = eMouseCircular;
            } else if (!drag) {
                m_uMouseMode = eMouseClick;
            }
        }
        // Older records apply their picture at once.
        setPictureID(pictureId);
    } else {
        std::uint32_t word[26] = {};
        for (int i = 1; i <= 25; ++i)
            word[i] = stream.readU32();
        m_bAnimationMode = word[1] != 0;
        m_iCircleXOffset = std::int32_t(word[9]);
        m_iCircleYOffset = std::int32_t(word[10]);
        m_bEndless = word[17] != 0;
        m_bVertical = word[20] != 0;
        m_bHasDisabledState = word[21] != 0;
        m_uClickMargin = word[23];
        std::uint32_t pictureId;
        if (m_bAnimationMode) {
            pictureId = word[3];
            m_uSteps = word[5];
            m_bVertical = true;
            if (word[16] != 0)
                m_uMouseMode = eMouseCircular;
        } else {
            pictureId = word[18];
            m_uSteps = word[22];
            if (word[25] == 0)
                m_uMouseMode = eMouseClick;
        }
        setPictureID(pictureId);
    }
    initDependentVars();
    return Lib::isStreamGood(stream);
}

bool SelectorControl::write(GP::Stream& stream)
{
    if (!Control::write(stream))
        return false;
    stream.writeU32(12);
    m_picture.writeRecord(stream);
    if (!m_background.write(stream))
        return false;
    stream.writeF32(m_fMinValue);
    stream.writeF32(m_fMaxValue);
    stream.writeU32(m_uSteps);
    stream.writeBoolean(m_bAnimationMode);
    stream.writeBoolean(m_bVertical);
    stream.writeBoolean(m_bKeyControl);
    stream.writeBoolean(m_bHasDisabledState);
    stream.writeU32(m_uMouseMode);
    stream.writeF32(m_fDragScale);
    stream.writeU32(m_uClickMargin);
    stream.writeS32(m_iCircleXOffset);
    stream.writeS32(m_iCircleYOffset);
    stream.writeBoolean(m_bEndless);
    stream.writeF32(m_fShiftFactor);
    stream.writeF32(m_fDefaultValue);
    stream.writeU32(m_uDefaultGesture);
    return Lib::isStreamGood(stream);
}

} // namespace OV::QGL
