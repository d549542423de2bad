#include "qgl/Controls/ValueEditControl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "Fonts/Utf8.h"
#include "RecordVersion.h"
#include "gp/GetTextDomain.h"
#include "gp/GetTextFormatter.h"
#include "gp/LexicalCast.h"
#include "gp/Stream.h"
#include "gp/UtfConvert.h"
#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/Form.h"
#include "qgl/Frame.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

namespace OV::QGL {

float ValueEditControl::s_cfDefaultTextShiftSpeedup = 0.2f;

namespace {

constexpr float kLowestFloat = -3.4028235e38f;
constexpr float kHighestFloat = 3.4028235e38f;

const std::array<std::string, 128>& englishNoteNames()
{
    static const std::array<std::string, 128> names = [] {
        static const char* const pitches[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
        std::array<std::string, 128> out;
        for (int n = 0; n < 128; ++n)
            out[std::size_t(n)] = std::string(pitches[n % 12]) + std::to_string(n / 12 - 2);
        return out;
    }();
    return names;
}

// Each name is translated once; the English names' addresses are the domain keys.
const std::string& translatedNoteName(int note)
{
    static std::array<const std::string*, 128> cache{};
    const std::string*& slot = cache[std::size_t(note)];
    if (slot == nullptr)
        slot = &GP::GetLibraryTextDomain().get(englishNoteNames()[std::size_t(note)].c_str());
    return *slot;
}

const std::string& invalidText()
{
    return GP::GetApplicationTextDomain().get("???");
}

// A resource's format may be malformed: the value then shows as unknown instead of throwing.
template <typename T>
std::string formatted(const std::string& format, const T& value)
{
    try {
        return GP::DETAIL::BasicFormat<T>(format.c_str(), value);
    } catch (const std::exception&) {
        return "???";
    }
}

std::string normaliseFormat(const std::string& format, eValueMode mode)
{
    if (mode != eFloat && mode != eInt && mode != eDouble)
        return format;
    const std::size_t percent = format.find('%');
    if (percent == std::string::npos)
        return format;
    const bool intMode = mode == eInt;
    std::string out = format.substr(0, percent + 1);
    int state = 0;
    bool widthGiven = false;
    std::size_t i = percent + 1;
    bool ended = false;
    for (; i < format.size() && !ended; ++i) {
        const char c = format[i];
        switch (c) {
        case ' ':
        case '#':
        case '+':
        case '-':
            if (state == 0)
                out += c;
            continue;
        case '.':
            if (state == 0 || state == 1) {
                state = 2;
                if (!intMode)
                    out += c;
            }
            continue;
        default: break;
        }
        if (c >= '0' && c <= '9') {
            if (state == 2 || state == 3) {
                state = 3;
                if (!intMode)
                    out += c;
            } else if (state == 0 && c != '0') {
                widthGiven = true;
                out += c;
                state = 1;
            } else if (state == 0 || state == 1) {
                out += c;
            }
            continue;
        }
        const std::string_view stringLike = "CScnps";
        const std::string_view floatLike = "EGefg";
        const std::string_view intLike = "Xdioux";
        const std::string_view lengths = "Lhl";
        const bool known = stringLike.find(c) != std::string_view::npos ||
                           floatLike.find(c) != std::string_view::npos ||
                           intLike.find(c) != std::string_view::npos || lengths.find(c) != std::string_view::npos;
        if (!known) {
            out += c;
            ended = true;
            continue;
        }
        if (state == 2)
            continue;
        if (lengths.find(c) != std::string_view::npos) {
            out += c;
            state = 4;
            continue;
        }
        if (floatLike.find(c) != std::string_view::npos) {
            out += intMode ? 'd' : c;
            ended = true;
            continue;
        }
        if (state == 4)
            continue;
        if (stringLike.find(c) != std::string_view::npos)
            out += '?';
        else if (intMode)
            out += c;
        else
            out += widthGiven ? ".1f" : "f";
        ended = true;
    }
    out += format.substr(std::min(i, format.size()));
    return out;
}

std::size_t nextPos(const std::string& text, std::int32_t pos)
{
    return DETAIL::nextCharPos(text.data(), text.size(), std::size_t(std::max(pos, 0)));
}

std::size_t prevPos(const std::string& text, std::int32_t pos)
{
    return DETAIL::prevCharPos(text.data(), text.size(), std::size_t(std::max(pos, 0)));
}

} // namespace

const char* ValueEditControl::noteName(int note) noexcept
{
    return note >= 0 && note < 128 ? englishNoteNames()[std::size_t(note)].c_str() : nullptr;
}

Control* ValueEditControl::createControl()
{
    return new ValueEditControl();
}

ValueEditControl::ValueEditControl() : m_shiftSpeedFactor(s_cfDefaultTextShiftSpeedup)
{
    setSelectable(true);
}

ValueEditControl::~ValueEditControl() = default;

// --- value ---

void ValueEditControl::setValue(const Value& v, bool notify, std::uint32_t eventId, void* eventData, bool final)
{
    switch (m_valueMode) {
    case eInt:
    case eNote:
    case eChannel: {
        const int n = v.getInt();
        if (n < m_min.getInt())
            m_value = m_min;
        else if (n > m_max.getInt())
            m_value = m_max;
        else if (m_valueMode == eChannel)
            m_value = Value(std::clamp(n, 0, 16), eChannel);
        else if (m_valueMode == eNote)
            m_value = Value(std::clamp(n, 0, 127), eNote);
        else
            m_value = Value(n, eInt);
        break;
    }
    case eDouble: {
        const double d = v.getDouble();
        if (d < m_min.getDouble())
            m_value = m_min;
        else if (d > m_max.getDouble())
            m_value = m_max;
        else
            m_value = Value::fromDouble(d);
        break;
    }
    case eFloat: {
        const float f = v.getFloat();
        if (f < m_min.getFloat())
            m_value = m_min;
        else if (f > m_max.getFloat())
            m_value = m_max;
        else
            m_value = Value(f);
        break;
    }
    default: break;
    }
    showText(convertValueToString(m_value));
    if (notify) {
        ControlDataEventData data;
        data.eventId = eventId;
        data.eventData = eventData;
        data.value = m_value;
        data.final = final;
        notifyListeners(ControlEvent::kAction, &data, false);
    }
}

void ValueEditControl::showText(const std::string& text)
{
    if (m_textPanel.getText() == text)
        return;
    m_textPanel.setText(text);
    invalidate(0);
}

std::string ValueEditControl::convertValueToString(const Value& v) const
{
    if (m_showInvalidValue)
        return invalidText();
    switch (m_valueMode) {
    case eFloat: {
        const float f = v.getFloat();
        if (m_blankZero && f == 0.f)
            return {};
        if (!m_format.empty())
            return formatted(m_format, f);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%G", double(f));
        return buffer;
    }
    case eInt: {
        const std::int32_t n = v.getInt();
        if (m_blankZero && n == 0)
            return {};
        return m_format.empty() ? std::to_string(n) : formatted(m_format, n);
    }
    case eNote: {
        const int n = v.getInt();
        return n >= 0 && n < 128 ? translatedNoteName(n) : invalidText();
    }
    case eChannel: {
        const int n = v.getInt();
        if (n == 0)
            return "omni";
        return n >= 1 && n <= 16 ? std::to_string(n) : "???";
    }
    case eDouble: {
        const double d = v.getDouble();
        if (m_blankZero && d == 0.0)
            return {};
        if (!m_format.empty())
            return formatted(m_format, d);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%lG", d);
        return buffer;
    }
    default: return "???";
    }
}

void ValueEditControl::setValueMin(const Value& v)
{
    m_min.setValue(v);
    setValue(m_value, false, 0, nullptr, true);
}

void ValueEditControl::setValueMax(const Value& v)
{
    m_max.setValue(v);
    setValue(m_value, false, 0, nullptr, true);
}

void ValueEditControl::setValueFormat(const std::string& format)
{
    m_format = normaliseFormat(format, m_valueMode);
    setValue(m_value, false, 0, nullptr, true);
}

void ValueEditControl::setValueMode(eValueMode mode)
{
    if (mode == m_valueMode)
        return;
    const eValueMode old = m_valueMode;
    m_valueMode = mode;
    switch (mode) {
    case eFloat:
        if (old == eDouble) {
            const double lo = m_min.getDouble();
            const double hi = m_max.getDouble();
            m_min = Value(lo <= double(kLowestFloat) ? kLowestFloat : float(lo));
            m_max = Value(hi >= double(kHighestFloat) ? kHighestFloat : float(hi));
        } else {
            m_min = Value(0.f);
            m_max = Value(1.f);
        }
        break;
    case eInt:
        if (m_min.getInt() == 0 && m_max.getInt() == 1) {
            m_min = Value(0, eInt);
            m_max = Value(100, eInt);
        } else {
            m_min = Value(m_min.getInt(), eInt);
            m_max = Value(m_max.getInt(), eInt);
        }
        break;
    case eNote:
        m_min = Value(0, eNote);
        m_max = Value(127, eNote);
        break;
    case eChannel:
        m_min = Value(0, eChannel);
        m_max = Value(16, eChannel);
        break;
    case eDouble:
        if (old == eFloat) {
            const float lo = m_min.getFloat();
            const float hi = m_max.getFloat();
            m_min = Value::fromDouble(lo <= kLowestFloat ? std::numeric_limits<double>::lowest() : double(lo));
            m_max = Value::fromDouble(hi >= kHighestFloat ? std::numeric_limits<double>::max() : double(hi));
        } else {
            m_min = Value::fromDouble(0.0);
            m_max = Value::fromDouble(1.0);
        }
        break;
    default: break;
    }
    setValueFormat(m_format);
}

bool ValueEditControl::trySetValue(const std::string& text, std::uint32_t eventId, void* eventData)
{
    bool ok = false;
    Value parsed;
    if (!text.empty()) {
        switch (m_valueMode) {
        case eFloat: {
            float f = 0;
            GP::DETAIL::LexicalCastHelper(GP::CharSequence<char>(text), f, &ok);
            parsed = Value(f);
            break;
        }
        case eInt: {
            int n = 0;
            GP::DETAIL::LexicalCastHelper(GP::CharSequence<char>(text), n, &ok);
            parsed = Value(n, eInt);
            break;
        }
        case eDouble: {
            double d = 0;
            GP::DETAIL::LexicalCastHelper(GP::CharSequence<char>(text), d, &ok);
            parsed = Value::fromDouble(d);
            break;
        }
        case eNote:
            for (int n = 0; n < 128 && !ok; ++n)
                if (GP::wstrcmpc(text.c_str(), translatedNoteName(n).c_str(), false) == 0) {
                    parsed = Value(n, eNote);
                    ok = true;
                }
            if (!ok) {
                int n = 0;
                GP::DETAIL::LexicalCastHelper(GP::CharSequence<char>(text), n, &ok);
                parsed = Value(std::clamp(n, 0, 127), eInt);
            }
            break;
        case eChannel:
            if (GP::wstrcmpc(text.c_str(), "omni", false) == 0) {
                parsed = Value(0, eInt);
                ok = true;
            } else {
                int n = 0;
                GP::DETAIL::LexicalCastHelper(GP::CharSequence<char>(text), n, &ok);
                parsed = Value(std::clamp(n, 0, 16), eInt);
            }
            break;
        default: break;
        }
    }
    if (!ok) {
        m_textPanel.setText(convertValueToString(m_value));
        invalidate(0);
        return false;
    }
    setValue(parsed, true, eventId, eventData, true);
    return true;
}

void ValueEditControl::setShowInvalidValue(bool show)
{
    m_showInvalidValue = show;
    if (show)
        m_textPanel.setText(invalidText());
    else
        setValue(m_value, false, 0, nullptr, false);
    invalidate(0);
}

// --- appearance ---

void ValueEditControl::setFontID(std::uint32_t id)
{
    Form* form = getForm();
    if (!m_textPanel.setFontID(id, form != nullptr ? form->getFontManager() : nullptr, false))
        return;
    adjustSize();
    clearSelection();
    invalidate(0);
}

void ValueEditControl::setTextBorderTop(std::int32_t border)
{
    if (m_textPanel.getTextBorderTop() == border)
        return;
    m_textPanel.setTextBorderTop(border);
    adjustSize();
    clearSelection();
    invalidate(0);
}

void ValueEditControl::adjustSize()
{
    OV::GP::Rect rect = m_position;
    const UIA::Picture* picture = m_textPanel.getPicture();
    if (picture != nullptr) {
        const int w = int(picture->getAnimationWidth());
        const int h = int(picture->getAnimationHeight());
        if (m_textPanel.getDrawMode() == eDrawStretched) {
            if (!picture->isHorzResizable())
                rect.right = rect.left + w;
            if (!picture->isVertResizable())
                rect.bottom = rect.top + h;
        } else if (m_textPanel.getDrawMode() == eDrawPicture) {
            rect.right = rect.left + w;
            rect.bottom = rect.top + h;
        }
    }
    setPosition(rect);
}

bool ValueEditControl::isTransparent() const
{
    return !m_textPanel.isOpaque();
}

void ValueEditControl::setEnable(bool enable)
{
    if (enable == m_enabled)
        return;
    m_enabled = enable;
    if (m_form != nullptr)
        m_form->onControlEnableChanged(*this);
    if (m_hasDisabledState)
        invalidate(0);
}

// --- lifecycle ---

void ValueEditControl::onInit(Form* form)
{
    Control::onInit(form);
    if (form != nullptr) {
        auto& ref = m_textPanel.getPictureRef();
        if (PictureManager* pictures = form->getPictureManager(); pictures != nullptr && ref.getID() != 0)
            ref.alloc(pictures, false);
        if (FontManager* fonts = form->getFontManager())
            m_textPanel.init(fonts, false);
    }
    if (!m_blinkTimerRegistered && form != nullptr) {
        setTimer(0, 10);
        m_blinkTimerRegistered = true;
    }
}

void ValueEditControl::onDestroy()
{
    if (m_blinkTimerRegistered) {
        deleteTimer(0);
        m_blinkTimerRegistered = false;
    }
    if (m_form != nullptr) {
        m_textPanel.releasePicture(m_form->getPictureManager());
        m_textPanel.deInit(m_form->getFontManager());
    }
    Control::onDestroy();
}

// --- record ---

bool ValueEditControl::read(OV::GP::Stream& stream)
{
    if (!Control::read(stream))
        return false;
    m_valueMode = eFloat;
    const std::uint32_t version = stream.readU32();
    if (version > kVersion)
        return DETAIL::rejectRecordVersion("Invalid ValueEdit control resource version!");
    if (version == 0)
        return false;
    if (!m_textPanel.read(stream))
        return false;
    auto readRange = [&] {
        switch (m_valueMode) {
        case eInt:
        case eNote:
        case eChannel: {
            const int lo = stream.readS32();
            const int hi = stream.readS32();
            m_min = Value(lo, eInt);
            m_max = Value(hi, eInt);
            break;
        }
        case eDouble: {
            const double lo = stream.readF64();
            const double hi = stream.readF64();
            m_min = Value::fromDouble(lo);
            m_max = Value::fromDouble(hi);
            break;
        }
        case eFloat: {
            const float lo = stream.readF32();
            const float hi = stream.readF32();
            m_min = Value(lo);
            m_max = Value(hi);
            break;
        }
        default: break;
        }
    };
    if (version >= 4) {
        m_textEntry = stream.readBoolean();
        m_blankZero = stream.readBoolean();
        m_dragMode = stream.readS32();
        m_dragSpeed = stream.readF32();
        m_keyControl = stream.readBoolean();
        m_valueMode = static_cast<eValueMode>(stream.readU32());
        readRange();
        m_format = stream.readString();
        if (version >= 5)
            m_hasDisabledState = stream.readU8() != 0;
    } else if (version >= 2) {
        m_min = Value(stream.readF32());
        m_max = Value(stream.readF32());
        m_format = stream.readString();
        m_textEntry = stream.readBoolean();
        m_blankZero = stream.readBoolean();
        m_dragMode = stream.readS32();
        m_dragSpeed = stream.readF32();
        m_keyControl = stream.readBoolean();
        if (version == 3)
            m_valueMode = static_cast<eValueMode>(stream.readU32());
    }
    setValueMode(m_valueMode);
    return DETAIL::isStreamGood(stream);
}

bool ValueEditControl::write(OV::GP::Stream& stream)
{
    Control::write(stream);
    stream.writeU32(kVersion);
    m_textPanel.write(stream);
    stream.writeBoolean(m_textEntry);
    stream.writeBoolean(m_blankZero);
    stream.writeS32(m_dragMode);
    stream.writeF32(m_dragSpeed);
    stream.writeBoolean(m_keyControl);
    stream.writeU32(m_valueMode);
    switch (m_valueMode) {
    case eInt:
    case eNote:
    case eChannel:
        stream.writeS32(m_min.getInt());
        stream.writeS32(m_max.getInt());
        break;
    case eDouble:
        stream.writeF64(m_min.getDouble());
        stream.writeF64(m_max.getDouble());
        break;
    case eFloat:
        stream.writeF32(m_min.getFloat());
        stream.writeF32(m_max.getFloat());
        break;
    default: break;
    }
    stream.writeString(m_format);
    stream.writeU8(m_hasDisabledState ? 1 : 0);
    return DETAIL::isStreamGood(stream);
}

// --- interaction ---

void ValueEditControl::getSelection(std::int32_t& start, std::int32_t& end) const noexcept
{
    start = std::min(m_selStart, m_selEnd);
    end = std::max(m_selStart, m_selEnd);
    if (m_selStart < 0 || m_selEnd < 0)
        start = end = -1;
}

void ValueEditControl::raisePress(std::uint32_t eventId, void* eventData)
{
    if (m_pressCounter++ == 0) {
        ControlEventData data;
        data.eventId = eventId;
        data.eventData = eventData;
        notifyListeners(ControlEvent::kInteractionStart, &data, false);
    }
}

void ValueEditControl::lowerPress(std::uint32_t eventId, void* eventData)
{
    if (m_pressCounter == 0)
        return;
    if (--m_pressCounter == 0) {
        ControlEventData data;
        data.eventId = eventId;
        data.eventData = eventData;
        notifyListeners(ControlEvent::kInteractionEnd, &data, false);
    }
}

void ValueEditControl::enterEditing(std::uint32_t eventId, void* eventData)
{
    m_textBeforeEditing = m_textPanel.getText();
    m_editState = eEditing;
    if (m_form != nullptr) {
        m_form->onControlSelected(*this, true);
        m_form->onControlKeyFocusChanged(*this, true);
    }
    raisePress(eventId, eventData);
}

// Escape (restore) or commit; both give the key focus back.
void ValueEditControl::leaveEditing(std::uint32_t eventId, void* eventData, bool commit, bool restore)
{
    if (commit)
        trySetValue(m_textPanel.getText(), eventId, eventData);
    if (restore)
        m_textPanel.setText(m_textBeforeEditing);
    m_editState = eIdle;
    m_cursor = restore ? -1 : 0;
    m_firstVisible = 0;
    clearSelection();
    if (m_form != nullptr)
        m_form->onControlKeyFocusChanged(*this, false);
    invalidate(0);
    lowerPress(eventId, eventData);
}

bool ValueEditControl::startEditMode(const OV::GP::Point& point)
{
    const OV::GP::Rect& r = m_position;
    if (r.isEmpty() || point.x < r.left || point.x >= r.right || point.y < r.top || point.y >= r.bottom)
        return false;
    if (m_editState == eEditing)
        return true;
    m_selStart = 0;
    m_selEnd = std::int32_t(m_textPanel.getText().size());
    m_cursor = 0;
    enterEditing(0, nullptr);
    invalidate(0);
    return true;
}

void ValueEditControl::onReleaseKeyFocus()
{
    if (m_editState == eIdle)
        return;
    trySetValue(m_textPanel.getText(), 0, nullptr);
    m_editState = eIdle;
    m_cursor = 0;
    m_firstVisible = 0;
    if (m_form != nullptr)
        m_form->onControlKeyFocusChanged(*this, false);
    clearSelection();
    invalidate(0);
    lowerPress(0, nullptr);
}

void ValueEditControl::onCopy()
{
    if (!hasSelection())
        return;
    std::int32_t start, end;
    getSelection(start, end);
    const std::string& text = m_textPanel.getText();
    if (auto* frame = dynamic_cast<Frame*>(m_form != nullptr ? m_form->getFrame() : nullptr))
        frame->copyToClipboard(text.substr(std::size_t(start), std::size_t(end - start)));
}

void ValueEditControl::onPaste()
{
    if (m_editState != eEditing)
        return;
    auto* frame = dynamic_cast<Frame*>(m_form != nullptr ? m_form->getFrame() : nullptr);
    if (frame == nullptr)
        return;
    if (const std::optional<std::string> text = frame->getTextFromClipboard()) {
        deleteSelection();
        insertAtCursor(*text);
    }
    invalidate(0);
}

void ValueEditControl::deleteSelection()
{
    if (!hasSelection()) {
        clearSelection();
        return;
    }
    std::int32_t start, end;
    getSelection(start, end);
    std::string text = m_textPanel.getText();
    text.erase(std::size_t(start), std::size_t(end - start));
    m_textPanel.setText(text);
    m_cursor = start;
    m_firstVisible = std::min(m_firstVisible, m_cursor);
    clearSelection();
}

void ValueEditControl::insertAtCursor(const std::string& inserted)
{
    std::string text = m_textPanel.getText();
    const std::size_t at = std::min(std::size_t(std::max(m_cursor, 0)), text.size());
    text.insert(at, inserted);
    m_textPanel.setText(text);
    m_cursor = std::int32_t(at + inserted.size());
}

void ValueEditControl::setCursorPosFromPixel(std::int32_t x)
{
    const std::string& text = m_textPanel.getText();
    m_firstVisible = std::clamp(m_firstVisible, 0, std::int32_t(text.size()));
    std::int32_t rel = x - (m_position.left + m_textPanel.getTextBorderLeft());
    const Font* font = m_textPanel.getFontRef().get();
    if (font != nullptr && m_textPanel.getHorzAlignment() == eAlignCenter && m_firstVisible == 0) {
        const int inner = m_position.right - m_position.left - m_textPanel.getTextBorderLeft() -
                          m_textPanel.getTextBorderRight();
        rel -= (inner - font->getStringWidth(text.c_str(), -1)) / 2;
    }
    const std::int32_t pos = font != nullptr ? font->getCharPos(text.c_str() + m_firstVisible, rel, false)
                                             : std::int32_t(text.size()) - m_firstVisible;
    m_cursor = std::min(m_firstVisible + std::max(pos, 0), std::int32_t(text.size()));
    // Dragging past the left edge scrolls: one character further left.
    if (rel < 0 && m_firstVisible > 0)
        m_cursor = std::int32_t(prevPos(text, m_firstVisible));
}

bool ValueEditControl::onEvent(std::uint32_t eventId, void* eventData)
{
    using namespace UIA::EventId;
    if (eventId == QGLEvent::kCancel) {
        if (m_form != nullptr && m_form->getCaptureControl() != nullptr)
            m_form->releaseMouseCapture();
        return true;
    }
    bool handled = Control::onEvent(eventId, eventData);
    if (eventId >= kMouseFirst && eventId <= kMouseLast)
        return onMouseEvent(eventId, static_cast<UIA::MouseEventData*>(eventData)) || handled;
    if (eventId >= kKeyDown && eventId <= 1199)
        return onKeyEvent(eventId, eventData) || handled;
    if (eventId == kTimer) {
        if (m_editState != eIdle) {
            m_cursorShown = !m_cursorShown;
            invalidate(0);
        }
        return true;
    }
    return handled;
}

bool ValueEditControl::onMouseEvent(std::uint32_t eventId, OV::UIA::MouseEventData* data)
{
    using namespace UIA::EventId;
    if (data == nullptr)
        return false;
    if (eventId == kMouseButton) {
        const auto* button = static_cast<UIA::MouseButtonEventData*>(data);
        const bool left = button->button == UIA::MouseButtonEventData::kLeft;
        const bool dbl = button->action == UIA::MouseButtonEventData::kDoubleClick;
        const bool release = button->action == UIA::MouseButtonEventData::kRelease;
        auto startSelecting = [&] {
            m_editState = eSelecting;
            setCursorPosFromPixel(data->x);
            clearSelection();
            Control::setMouseCapture();
            invalidate(0);
        };
        auto selectAll = [&] {
            m_selStart = 0;
            m_selEnd = std::int32_t(m_textPanel.getText().size());
            m_cursor = 0;
        };
        switch (m_editState) {
        case eIdle:
            if (release)
                return true;
            if (m_dragMode != 0) {
                if (left && dbl) {
                    if (m_textEntry) {
                        selectAll();
                        enterEditing(kMouseButton, data);
                        invalidate(0);
                    }
                    return true;
                }
                m_editState = eDragging;
                Control::setMouseCapture();
                m_dragAnchor = {data->x, data->y};
                m_dragAnchorValue = m_value;
                m_dragShift = false;
                raisePress(kMouseButton, data);
                return true;
            }
            if (m_textEntry) {
                startSelecting();
                return true;
            }
            if (left && dbl && (m_valueMode == eFloat || m_valueMode == eInt || m_valueMode == eDouble) &&
                m_min.getDouble() < 0 && m_max.getDouble() > 0 && m_value.getDouble() != 0)
                setValue(m_valueMode == eFloat   ? Value(0.f)
                         : m_valueMode == eInt ? Value(0, eInt)
                                               : Value::fromDouble(0),
                         true, kMouseButton, data, true);
            return true;
        case eEditing:
            if (!left || release)
                return true;
            if (dbl) {
                selectAll();
                invalidate(0);
            } else {
                startSelecting();
            }
            return true;
        case eSelecting:
            if (left && dbl) {
                selectAll();
                if (m_pressCounter != 0)
                    m_editState = eEditing;
                else
                    enterEditing(kMouseButton, data);
                invalidate(0);
            } else if (release) {
                m_selEnd = m_cursor;
                Control::releaseMouseCapture();
                if (m_pressCounter != 0)
                    m_editState = eEditing;
                else
                    enterEditing(kMouseButton, data);
            }
            return true;
        case eDragging:
            if (release) {
                ControlDataEventData done;
                done.eventId = kMouseButton;
                done.eventData = data;
                done.value = m_value;
                done.final = true;
                notifyListeners(ControlEvent::kAction, &done, false);
                Control::releaseMouseCapture();
                m_editState = eIdle;
                lowerPress(kMouseButton, data);
            }
            return true;
        }
        return true;
    }
    if (eventId != kMouseMove)
        return false;
    if (m_editState == eDragging) {
        const bool shift = (data->modifiers & UIA::Modifier::kShift) != 0;
        if (shift != m_dragShift) {
            m_dragAnchor = {data->x, data->y};
            m_dragAnchorValue = m_value;
            m_dragShift = shift;
        }
        const float factor = m_dragSpeed * (shift ? m_shiftSpeedFactor : 1.0f);
        const float dy = float(data->y - m_dragAnchor.y);
        const float anchor = m_dragAnchorValue.getFloat();
        float v = anchor;
        if (m_dragMode == 1) {
            if (factor * dy != 0)
                v = anchor - factor * dy;
        } else if (m_dragMode == 2) {
            const float lo = std::log10(m_min.getFloat());
            const float hi = std::log10(m_max.getFloat());
            float e = std::log10(anchor) - factor * dy;
            // A range reaching 0 or below has no logarithm: the value then stays.
            if (std::isfinite(lo) && std::isfinite(hi) && std::isfinite(e) && lo <= hi)
                v = std::pow(10.0f, std::clamp(e, lo, hi));
        }
        setValue(Value(v), true, kMouseMove, data, false);
        return true;
    }
    if (m_editState == eSelecting) {
        if (m_selStart < 0)
            m_selStart = m_cursor;
        const std::int32_t old = m_cursor;
        setCursorPosFromPixel(data->x);
        m_selEnd = m_cursor;
        if (m_cursor != old)
            invalidate(0);
        return true;
    }
    return false;
}

bool ValueEditControl::editKey(std::uint32_t code, std::uint32_t modifiers)
{
    const std::string& text = m_textPanel.getText();
    const std::int32_t size = std::int32_t(text.size());
    const bool shift = (modifiers & UIA::Modifier::kShift) != 0;
    m_cursor = std::clamp(m_cursor, 0, size);
    auto move = [&](std::int32_t to, bool atLimit, bool trueAtLimit) {
        if (atLimit) {
            const bool had = hasSelection();
            if (!shift)
                clearSelection();
            invalidate(0);
            return trueAtLimit || (had && !shift);
        }
        if (shift) {
            if (m_selStart < 0)
                m_selStart = m_cursor;
            m_cursor = to;
            m_selEnd = m_cursor;
        } else {
            clearSelection();
            m_cursor = to;
        }
        invalidate(0);
        return true;
    };
    switch (code) {
    case UIA::KeyCode::kBackspace:
        if (hasSelection())
            deleteSelection();
        else if (m_cursor > 0) {
            const std::int32_t from = std::int32_t(prevPos(text, m_cursor));
            std::string t = text;
            t.erase(std::size_t(from), std::size_t(m_cursor - from));
            m_textPanel.setText(t);
            m_cursor = from;
            m_firstVisible = std::min(m_firstVisible, m_cursor);
        }
        invalidate(0);
        return true;
    case UIA::KeyCode::kDelete:
        if (hasSelection())
            deleteSelection();
        else if (m_cursor < size) {
            const std::int32_t to = std::int32_t(nextPos(text, m_cursor));
            std::string t = text;
            t.erase(std::size_t(m_cursor), std::size_t(to - m_cursor));
            m_textPanel.setText(t);
        }
        invalidate(0);
        return true;
    case UIA::KeyCode::kHome: return move(0, m_cursor == 0, true);
    case UIA::KeyCode::kLeft: return move(std::int32_t(prevPos(text, m_cursor)), m_cursor == 0, true);
    case UIA::KeyCode::kEnd: return move(size, m_cursor == size, false);
    case UIA::KeyCode::kRight: return move(std::int32_t(nextPos(text, m_cursor)), m_cursor == size, false);
    default: return false;
    }
}

bool ValueEditControl::onKeyEvent(std::uint32_t eventId, void* eventData)
{
    using namespace UIA::EventId;
    if (eventData == nullptr)
        return false;
    if (m_editState == eEditing || m_editState == eSelecting) {
        if (eventId == kTextInserted) {
            if (m_editState != eEditing)
                return false;
            const std::string& typed = static_cast<UIA::TextEventData*>(eventData)->text;
            std::size_t keep = 0;
            while (keep < typed.size() && std::uint8_t(typed[keep]) >= 0x20 && std::uint8_t(typed[keep]) < 0x80)
                ++keep;
            deleteSelection();
            insertAtCursor(typed.substr(0, keep));
            invalidate(0);
            return true;
        }
        if (eventId != kKeyDown)
            return false;
        auto* key = static_cast<UIA::KeyEventData*>(eventData);
        const std::uint32_t code = key->code();
        const std::uint32_t modifiers = key->key & ~UIA::KeyEventData::kCodeMask;
        if (m_editState == eEditing && (modifiers & UIA::Modifier::kCommand) != 0) {
            switch (code) {
            case 'C': onCopy(); return true;
            case 'V': onPaste(); return true;
            case 'X':
                if (hasSelection()) {
                    onCopy();
                    deleteSelection();
                    invalidate(0);
                }
                return true;
            default: break;
            }
            if (code != UIA::KeyCode::kEscape && code != UIA::KeyCode::kBackspace && code != UIA::KeyCode::kTab &&
                code != UIA::KeyCode::kReturn && code != UIA::KeyCode::kDelete && code != UIA::KeyCode::kHome &&
                code != UIA::KeyCode::kEnd && code != UIA::KeyCode::kLeft && code != UIA::KeyCode::kRight)
                return false;
        }
        switch (code) {
        case UIA::KeyCode::kEscape: leaveEditing(kKeyDown, eventData, false, true); return true;
        case UIA::KeyCode::kReturn:
        case UIA::KeyCode::kTab: leaveEditing(kKeyDown, eventData, true, false); return true;
        default: return editKey(code, modifiers);
        }
    }
    if (eventId != kKeyDown || !m_keyControl || !isSelected())
        return false;
    const std::uint32_t code = static_cast<UIA::KeyEventData*>(eventData)->code();
    const float v = m_value.getFloat();
    float small = 1.f;
    float big = 10.f;
    if (m_valueMode == eNote) {
        big = 12.f;
    } else if (m_valueMode == eFloat) {
        small = m_dragSpeed * 5.f;
        big = 10.f * small;
    }
    float target;
    switch (code) {
    case UIA::KeyCode::kHome: target = m_max.getFloat(); break;
    case UIA::KeyCode::kEnd: target = m_min.getFloat(); break;
    case UIA::KeyCode::kPageUp: target = v + big; break;
    case UIA::KeyCode::kPageDown: target = v - big; break;
    case UIA::KeyCode::kUp: target = v + small; break;
    case UIA::KeyCode::kDown: target = v - small; break;
    default: return false;
    }
    target = std::clamp(target, m_min.getFloat(), std::max(m_min.getFloat(), m_max.getFloat()));
    if (target != v)
        setValue(Value(target), true, kKeyDown, eventData, true);
    return true;
}

// --- drawing ---

void ValueEditControl::onDraw(OV::UIA::Picture& picture)
{
    const OV::GP::Rect& r = m_position;
    const UIA::Picture* panelPicture = m_textPanel.getPicture();
    const OV::GP::Rect inner{r.left + m_textPanel.getTextBorderLeft(), r.top + m_textPanel.getTextBorderTop(),
                             r.right - m_textPanel.getTextBorderRight(), r.bottom - m_textPanel.getTextBorderBottom()};
    if (m_editState == eIdle || m_editState == eDragging) {
        std::uint32_t frame = 0;
        if (m_hasDisabledState && !isEnabled() && panelPicture != nullptr && panelPicture->getNumAnimations() >= 2)
            frame = panelPicture->getNumAnimations() - 1;
        m_textPanel.PanelItem::draw(picture, r, frame, r);
        if (!inner.isEmpty())
            m_textPanel.TextItem::draw(picture, inner, nullptr, false);
        return;
    }
    m_textPanel.PanelItem::draw(picture, r, 0, r);
    Font* font = m_textPanel.getFontRef().get();
    if (font == nullptr || inner.isEmpty())
        return;
    const std::string& text = m_textPanel.getText();
    const std::int32_t size = std::int32_t(text.size());
    m_cursor = std::clamp(m_cursor, 0, size);
    m_firstVisible = std::clamp(std::min(m_firstVisible, m_cursor), 0, size);
    const int innerWidth = inner.right - inner.left;
    while (m_firstVisible < m_cursor &&
           font->getStringWidth(text.c_str() + m_firstVisible, m_cursor - m_firstVisible) >= innerWidth)
        m_firstVisible = std::int32_t(nextPos(text, m_firstVisible));
    const char* visible = text.c_str() + m_firstVisible;
    int x = inner.left;
    if (m_firstVisible == 0) {
        const int free = innerWidth - font->getStringWidth(visible, -1);
        if (m_textPanel.getHorzAlignment() == eAlignCenter)
            x += free / 2;
        else if (m_textPanel.getHorzAlignment() == eAlignEnd)
            x += free;
    }
    int y = inner.top;
    const int freeHeight = (inner.bottom - inner.top) - font->getCharHeight();
    if (m_textPanel.getVertAlignment() == eAlignCenter)
        y += freeHeight / 2;
    else if (m_textPanel.getVertAlignment() == eAlignEnd)
        y += freeHeight;
    const std::int32_t h = font->getCharHeight();
    font->draw(picture, x, y, inner.right - x, h, visible);
    std::int32_t s, e;
    getSelection(s, e);
    if (s >= 0 && s < e) {
        const std::int32_t vs = std::max(s, m_firstVisible);
        if (vs < e) {
            const int sx = x + font->getStringWidth(visible, vs - m_firstVisible);
            const int sw = font->getStringWidth(text.c_str() + vs, e - vs);
            font->drawSelectionBG(picture, sx, y, sw, h);
            const std::string part = text.substr(std::size_t(vs), std::size_t(e - vs));
            font->drawSelected(picture, sx, y, sw, h, part.c_str());
        }
    }
    if (m_cursorShown)
        font->drawCursor(picture, x + font->getStringWidth(visible, m_cursor - m_firstVisible), y);
}

} // namespace OV::QGL
