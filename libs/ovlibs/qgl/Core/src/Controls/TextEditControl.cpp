#include "qgl/Controls/TextEditControl.h"

#include <algorithm>
#include <memory>

#include "Fonts/Utf8.h"
#include "RecordVersion.h"
#include "gp/Stream.h"
#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/Form.h"
#include "qgl/FormContainer.h"
#include "qgl/Frame.h"
#include "qgl/PictureManager.h"
#include "uia/DragDrop.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

namespace OV::QGL {

bool TextEditControl::s_bTextDragable = true;
bool TextEditControl::s_bReleaseFocusBeforeDataEvent = true;

namespace {

Frame* frameOf(const Form* form)
{
    return form != nullptr ? dynamic_cast<Frame*>(form->getFrame()) : nullptr;
}

} // namespace

bool TextEditControl::TextPanelItem::setText(const std::string& text)
{
    if (!DETAIL::TextPanelItem::setText(text))
        return false;
    if (m_owner.m_state != eIdle) {
        const int size = int(getText().size());
        m_owner.m_cursor = std::min(m_owner.m_cursor, size);
        if (m_owner.m_compositionStart < m_owner.m_compositionEnd && m_owner.m_compositionStart >= size) {
            m_owner.m_compositionStart = m_owner.m_compositionEnd = 0;
            m_owner.resetMarkedRange();
        }
    }
    return true;
}

Control* TextEditControl::createControl()
{
    return new TextEditControl();
}

TextEditControl::TextEditControl()
    : m_textPanel(*this), m_textDraggable(s_bTextDragable), m_releaseFocusBeforeDataEvent(s_bReleaseFocusBeforeDataEvent)
{
    setSelectable(true);
    setDragStartTimeout(200);
    m_textPanel.setDrawMode(eDrawNothing);
    m_textPanel.setColour(0xFFB0B0B0u);
}

TextEditControl::~TextEditControl() = default;

int TextEditControl::nextPos(int pos) const noexcept
{
    const std::string& text = getText();
    return int(DETAIL::nextCharPos(text.data(), text.size(), std::size_t(std::max(pos, 0))));
}

int TextEditControl::prevPos(int pos) const noexcept
{
    const std::string& text = getText();
    return int(DETAIL::prevCharPos(text.data(), text.size(), std::size_t(std::max(pos, 0))));
}

Font* TextEditControl::getFont() const
{
    return m_textPanel.getFontRef().get();
}

// --- window frame ---

void TextEditControl::startTextInput()
{
    if (Frame* frame = frameOf(m_form))
        frame->textInputStart(this);
}

void TextEditControl::endTextInput()
{
    if (Frame* frame = frameOf(m_form))
        frame->textInputEnd();
}

void TextEditControl::resetMarkedRange()
{
    if (Frame* frame = frameOf(m_form))
        frame->textInputResetMarkedRange();
}

void TextEditControl::clearComposition()
{
    if (m_compositionStart < m_compositionEnd) {
        m_compositionStart = m_compositionEnd = 0;
        resetMarkedRange();
    }
}

// --- properties ---

void TextEditControl::changedLook()
{
    adjustSize();
    clearSelection();
    invalidate(0);
}

void TextEditControl::setText(const char* text)
{
    setText(std::string(text != nullptr ? text : ""));
}

void TextEditControl::setText(const std::string& text)
{
    if (m_textPanel.setText(text))
        changedLook();
}

void TextEditControl::setValue(const std::string& text)
{
    if (m_readOnly != eEditable || m_state == eIdle)
        setText(text);
    if (text != m_savedText) {
        setText(text);
        onEdit();
    }
}

void TextEditControl::setFontID(std::uint32_t id)
{
    if (m_textPanel.setFontID(id, m_form != nullptr ? m_form->getFontManager() : nullptr, false))
        changedLook();
}

void TextEditControl::setPictureID(std::uint32_t id)
{
    if (setPanelItemPictureID(m_textPanel, id))
        changedLook();
}

void TextEditControl::setDrawMode(eDrawMode mode)
{
    if (mode == m_textPanel.getDrawMode())
        return;
    m_textPanel.setDrawMode(mode);
    changedLook();
}

void TextEditControl::setHorzAlignment(eAlignment alignment)
{
    if (m_textPanel.setHorzAlignment(alignment))
        changedLook();
}

void TextEditControl::setCropMode(eCropMode mode)
{
    if (m_textPanel.setCropMode(mode))
        changedLook();
}

void TextEditControl::setCropString(const std::string& crop)
{
    if (m_textPanel.setCropString(crop))
        changedLook();
}

void TextEditControl::setTextBorderTop(int v)
{
    if (v == m_textPanel.getTextBorderTop())
        return;
    m_textPanel.setTextBorderTop(v);
    changedLook();
}

void TextEditControl::setTextBorderBottom(int v)
{
    if (v == m_textPanel.getTextBorderBottom())
        return;
    m_textPanel.setTextBorderBottom(v);
    changedLook();
}

void TextEditControl::setTextBorderLeft(int v)
{
    if (v == m_textPanel.getTextBorderLeft())
        return;
    m_textPanel.setTextBorderLeft(v);
    changedLook();
}

void TextEditControl::setTextBorderRight(int v)
{
    if (v == m_textPanel.getTextBorderRight())
        return;
    m_textPanel.setTextBorderRight(v);
    changedLook();
}

void TextEditControl::setTextPanelPropertiesFrom(const DETAIL::TextPanelItem& from)
{
    m_textPanel.setTextPanelPropertiesFrom(from);
    changedLook();
}

void TextEditControl::setMultiLine(bool multiLine)
{
    if (m_masked && multiLine)
        return;
    if (multiLine == m_multiLine)
        return;
    m_multiLine = multiLine;
    invalidate(0);
}

void TextEditControl::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly ? eReadOnlyMode : eEditable;
    if (readOnly && m_state != eIdle)
        endEditMode(0, nullptr);
}

void TextEditControl::setEnable(bool enable)
{
    if (enable == Control::m_enabled)
        return;
    Control::m_enabled = enable;
    if (m_form != nullptr)
        m_form->onControlEnableChanged(*this);
    if (m_disabledFrame)
        invalidate(0);
}

void TextEditControl::adjustSize()
{
    OV::GP::Rect rect = m_position;
    if (const UIA::Picture* picture = m_textPanel.getPicture()) {
        const int w = int(picture->getAnimationWidth());
        const int h = int(picture->getAnimationHeight());
        if (m_textPanel.getDrawMode() == eDrawPicture) {
            rect.right = rect.left + w;
            rect.bottom = rect.top + h;
        } else if (m_textPanel.getDrawMode() == eDrawStretched) {
            if (!picture->isHorzResizable())
                rect.right = rect.left + w;
            if (!picture->isVertResizable())
                rect.bottom = rect.top + h;
        }
    }
    setPosition(rect);
    recalcLayout();
}

int TextEditControl::getLineHeight() const
{
    const Font* font = getFont();
    if (font == nullptr)
        return 8;
    const int h = font->getCharHeight();
    if (m_lineSpacing == -999)
        return h;
    if (m_lineSpacing != 0)
        return h + m_lineSpacing;
    return std::max(h * 12 / 10, h + 2);
}

void TextEditControl::getTotalSize(int& width, int& height) const
{
    width = 1;
    height = 1;
    if (m_multiLine) {
        const int lines = getNumLines();
        if (lines > 1)
            height = lines * getLineHeight();
    }
}

void TextEditControl::onEdit()
{
    notifyListeners(kEditEvent, nullptr, false);
}

// --- text input interface ---

void TextEditControl::getSelection(int& first, int& second, bool relativeToFirstVisible) const
{
    if (m_anchor < 0 || m_selEnd < 0) {
        first = second = -1;
        return;
    }
    first = std::min(m_anchor, m_selEnd);
    second = std::max(m_anchor, m_selEnd);
    if (relativeToFirstVisible) {
        first -= m_firstVisible;
        second -= m_firstVisible;
    }
}

void TextEditControl::selectAll()
{
    const int size = int(getText().size());
    if (!(std::min(m_anchor, m_selEnd) == 0 && std::max(m_anchor, m_selEnd) == size && hasSelection())) {
        m_anchor = 0;
        m_selEnd = size;
        m_cursor = 0;
        invalidate(0);
    }
    clearComposition();
}

OV::UIA::TextInputBase::tRange TextEditControl::getSelectedRange() const
{
    // An empty selection can be left behind the text when a key deletes before it; the input
    // method reads positions inside the text only.
    const int size = int(getText().size());
    const int a = std::clamp(std::min(m_anchor, m_selEnd), 0, size);
    const int b = std::clamp(std::max(m_anchor, m_selEnd), a, size);
    return {std::uint64_t(a), std::uint64_t(b - a)};
}

void TextEditControl::setSelectedRange(const tRange& range)
{
    // The input method speaks 64-bit: keep positions inside the text.
    const std::uint64_t size = getText().size();
    const std::uint64_t location = std::min(range.location, size);
    m_anchor = int(location);
    m_selEnd = int(std::min(location + std::min(range.length, size), size));
}

OV::UIA::TextInputBase::tRange TextEditControl::getMarkedRange() const
{
    const int length = m_compositionEnd - m_compositionStart;
    return {std::uint64_t(std::max(m_compositionStart, 0)), std::uint64_t(std::max(length, 0))};
}

void TextEditControl::setMarkedRange(const tRange& range)
{
    const std::uint64_t size = getText().size();
    const std::uint64_t location = std::min(range.location, size);
    m_compositionStart = int(location);
    m_compositionEnd = int(std::min(location + std::min(range.length, size), size));
}

OV::GP::Rect TextEditControl::screenRectForRange(const tRange&) const
{
    if (m_form == nullptr || m_form->getFormContainer() == nullptr)
        return {};
    OV::GP::Rect rect{};
    m_form->getFormContainer()->translateRectFormToScreen(*m_form, rect);
    rect.left += m_position.left;
    rect.right += m_position.left;
    rect.top += m_position.bottom;
    rect.bottom += m_position.bottom;
    return rect;
}

// --- lifecycle ---

void TextEditControl::onInit(Form* form)
{
    ScrollablePaneControl::onInit(form);
    if (form != nullptr) {
        auto& ref = m_textPanel.getPictureRef();
        if (PictureManager* pictures = form->getPictureManager(); pictures != nullptr && ref.getID() != 0)
            ref.alloc(pictures, false);
        if (FontManager* fonts = form->getFontManager())
            m_textPanel.init(fonts, false);
    }
    if (m_oldColoursPending) {
        if (Font* font = getFont()) {
            font->setSelectionFontPictureID(m_oldSelectionFontPicture);
            font->setSelectionBackgroundColour(m_oldColour | 0xFF000000u);
            font->setCursorColour(m_oldColour | 0xFF000000u);
            font->setCursorPictureID(m_oldCursorPicture);
            m_oldColoursPending = false;
        }
    }
    if (!m_blinkTimerRunning && form != nullptr) {
        Control::setTimer(0, 10);
        m_blinkTimerRunning = true;
    }
}

void TextEditControl::onDestroy()
{
    if (m_blinkTimerRunning) {
        Control::deleteTimer(0);
        m_blinkTimerRunning = false;
    }
    if (m_form != nullptr) {
        m_textPanel.releasePicture(m_form->getPictureManager());
        m_textPanel.deInit(m_form->getFontManager());
    }
    ScrollablePaneControl::onDestroy();
}

// --- record ---

bool TextEditControl::read(OV::GP::Stream& stream)
{
    if (!Control::read(stream))
        return false;
    m_oldColoursPending = false;
    const std::uint32_t version = stream.readU32();
    if (version > kVersion)
        return DETAIL::rejectRecordVersion("Invalid TextEdit control resource version!");
    if (version == 0)
        return false;
    std::uint32_t fontId = 0;
    bool horzCentred = false;
    bool vertCentred = false;
    if (version <= 3) {
        if (version == 3)
            stream.readU32();
        fontId = stream.readU32();
        if (version == 2) {
            m_oldSelectionFontPicture = stream.readU32();
            m_oldColour = stream.readU32();
            m_oldCursorPicture = stream.readU32();
            m_oldColoursPending = true;
        }
        m_textPanel.DETAIL::TextPanelItem::setText(stream.readString());
        horzCentred = stream.readBoolean();
        vertCentred = stream.readBoolean();
    } else {
        if (!m_textPanel.DETAIL::TextPanelItem::read(stream))
            return false;
        if (version >= 5) {
            m_multiLine = std::int8_t(stream.readU8()) != 0;
            m_readOnly = std::int8_t(stream.readU8()) != 0 ? eReadOnlyMode : eEditable;
            m_masked = std::int8_t(stream.readU8()) != 0;
            m_trimWrappedSpaces = std::int8_t(stream.readU8()) != 0;
        }
        if (version >= 6)
            m_disabledFrame = std::int8_t(stream.readU8()) != 0;
    }
    if (m_multiLine && m_masked)
        m_multiLine = false;
    if (getSBBorderLeft() != 0 || getSBBorderTop() != 0 || getSBBorderRight() != 0 || getSBBorderBottom() != 0)
        setSBBordersAll(0);
    setWorkAreaBordersAll(0);
    // A text edit keeps its borders in the pane.
    if (const int v = m_textPanel.getTextBorderLeft(); v >= 0 && v != getPaneBorderLeft())
        setPaneBorderLeft(v);
    if (const int v = m_textPanel.getTextBorderRight(); v >= 0 && v != getPaneBorderRight())
        setPaneBorderRight(v);
    if (const int v = m_textPanel.getTextBorderTop(); v >= 0 && v != getPaneBorderTop())
        setPaneBorderTop(v);
    if (const int v = m_textPanel.getTextBorderBottom(); v >= 0 && v != getPaneBorderBottom())
        setPaneBorderBottom(v);
    m_textPanel.setTextBorderLeft(0);
    m_textPanel.setTextBorderRight(0);
    m_textPanel.setTextBorderTop(0);
    m_textPanel.setTextBorderBottom(0);
    if (version <= 3) {
        m_textPanel.setFontID(fontId, m_form != nullptr ? m_form->getFontManager() : nullptr, false);
        m_textPanel.setHorzAlignment(horzCentred ? eAlignCenter : eAlignStart);
        m_textPanel.setVertAlignment(vertCentred ? eAlignCenter : eAlignStart);
    }
    return DETAIL::isStreamGood(stream);
}

bool TextEditControl::write(OV::GP::Stream& stream)
{
    Control::write(stream);
    stream.writeU32(kVersion);
    m_textPanel.setTextBorderLeft(getPaneBorderLeft());
    m_textPanel.setTextBorderRight(getPaneBorderRight());
    m_textPanel.setTextBorderTop(getPaneBorderTop());
    m_textPanel.setTextBorderBottom(getPaneBorderBottom());
    m_textPanel.DETAIL::TextPanelItem::write(stream);
    m_textPanel.setTextBorderLeft(0);
    m_textPanel.setTextBorderRight(0);
    m_textPanel.setTextBorderTop(0);
    m_textPanel.setTextBorderBottom(0);
    stream.writeU8(m_multiLine ? 1 : 0);
    stream.writeU8(std::uint8_t(m_readOnly & 0xFF));
    stream.writeU8(m_masked ? 1 : 0);
    stream.writeU8(m_trimWrappedSpaces ? 1 : 0);
    stream.writeU8(m_disabledFrame ? 1 : 0);
    return DETAIL::isStreamGood(stream);
}

// --- edit mode ---

bool TextEditControl::startEditMode(const OV::GP::Point& point)
{
    const OV::GP::Rect& r = m_position;
    if (r.isEmpty() || point.x < r.left || point.x >= r.right || point.y < r.top || point.y >= r.bottom)
        return false;
    if (m_state == eIdle) {
        m_savedText = getText();
        m_endOfLine = false;
        if (m_pressCounter++ == 0) {
            ControlEventData data;
            notifyListeners(ControlEvent::kInteractionStart, &data, false);
        }
    }
    if (m_state != eEditing) {
        selectAll();
        m_state = eEditing;
        if (m_form != nullptr) {
            m_form->onControlSelected(*this, true);
            m_form->onControlKeyFocusChanged(*this, true);
        }
        startTextInput();
        invalidate(0);
    }
    m_ignoreNextRelease = true;
    return true;
}

void TextEditControl::endEditMode(std::uint32_t eventId, OV::UIA::EventData* eventData)
{
    auto resetPositions = [&] {
        m_endOfLine = false;
        m_cursor = -1;
        m_firstVisible = 0;
        clearSelection();
        clearComposition();
    };
    auto endPress = [&] {
        if (m_pressCounter != 0) {
            m_pressCounter = 0;
            ControlEventData data;
            data.eventId = eventId;
            data.eventData = eventData;
            notifyListeners(ControlEvent::kInteractionEnd, &data, false);
        }
    };
    TextEventData done;
    done.eventId = eventId;
    done.eventData = eventData;
    // The listeners may change the text: they get a copy that lives through the call.
    const std::string text = getText();
    done.text = text.c_str();
    if (m_releaseFocusBeforeDataEvent) {
        if (m_state == eIdle) {
            endTextInput();
            return;
        }
        m_state = eIdle;
        if (m_form != nullptr)
            m_form->onControlKeyFocusChanged(*this, false);
        notifyListeners(ControlEvent::kAction, &done, false);
        resetPositions();
        endPress();
    } else {
        notifyListeners(ControlEvent::kAction, &done, false);
        resetPositions();
        if (m_form != nullptr)
            m_form->onControlKeyFocusChanged(*this, false);
        if (m_state != eIdle) {
            m_state = eIdle;
            endPress();
        }
    }
    invalidate(0);
    endTextInput();
}

void TextEditControl::cancelEditMode()
{
    m_textPanel.setText(m_savedText);
    m_endOfLine = false;
    m_cursor = -1;
    m_firstVisible = 0;
    clearSelection();
    clearComposition();
    if (m_form != nullptr)
        m_form->onControlKeyFocusChanged(*this, false);
    m_state = eIdle;
    invalidate(0);
    endTextInput();
}

void TextEditControl::onReleaseKeyFocus()
{
    if (m_state == eEditing)
        endEditMode(0, nullptr);
}

// --- events ---

bool TextEditControl::onEvent(std::uint32_t eventId, void* eventData)
{
    using namespace UIA::EventId;
    if (eventId == QGLEvent::kCancel) {
        Control::releaseMouseCapture();
        return true;
    }
    if (m_multiLine && handleScrollablePaneEvent(eventId, eventData) && eventId != kTimer)
        return true;
    if (Control::onEvent(eventId, eventData))
        return true;
    if (eventId == kTimer) {
        if (m_state != eIdle) {
            m_cursorShown = !m_cursorShown;
            invalidate(0);
        }
        return true;
    }
    if (eventId >= kMouseFirst && eventId <= kMouseLast)
        return onMouseEvent(eventId, static_cast<UIA::MouseEventData*>(eventData));
    if (eventId >= kKeyDown && eventId <= 1199)
        return onKeyEvent(eventId, eventData);
    if (eventId == kDragRequest) {
        auto* request = static_cast<UIA::DragDropRequestEventData*>(eventData);
        if (request == nullptr || m_readOnly != eEditable || !UIA::DNDDelegate::isExternalText(*request))
            return false;
        request->setDropEffect(this, UIA::DropEffect::kCopy);
        return true;
    }
    if (eventId == kDrop) {
        auto* drop = static_cast<UIA::DragEventData*>(eventData);
        if (drop == nullptr || m_readOnly != eEditable)
            return false;
        const std::optional<std::string> text = UIA::DNDDelegate::getExternalText(*drop);
        if (!text)
            return false;
        clearSelection();
        OV::GP::Point offset{0, 0};
        if (m_form != nullptr)
            m_form->translatePointToWindow(offset);
        const OV::GP::Point at{drop->x - offset.x, drop->y - offset.y};
        m_cursor = getCursorPosFromPixel(at, m_endOfLine);
        std::string edited = getText();
        m_cursor = insertText(edited, *text, m_cursor);
        m_textPanel.setText(edited);
        invalidate(0);
        return true;
    }
    return false;
}

bool TextEditControl::canDragStart(const OV::GP::Point& point)
{
    if (!m_textDraggable || m_masked)
        return false;
    if (m_readOnly == eSelectableReadOnly) {
        if (m_state != eIdle)
            return false;
    } else if (m_state != eEditing || m_readOnly != eEditable) {
        return false;
    }
    if (!hasSelection())
        return false;
    bool atEnd = m_endOfLine;
    const int pos = getCursorPosFromPixel(point, atEnd);
    int first, second;
    getSelection(first, second, false);
    return pos >= first && pos < second;
}

bool TextEditControl::startDrag(const OV::GP::Point&)
{
    int first, second;
    getSelection(first, second, false);
    if (first < 0 || first >= second)
        return false;
    std::string text = getText().substr(std::size_t(first), std::size_t(second - first));
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    if (text.empty())
        return false;
    auto image = std::make_shared<UIA::DragDropSupport::DragImage>();
    const Font* font = getFont();
    const int width = std::max(font != nullptr ? font->getStringWidth(text.c_str(), -1) : int(text.size()) * 8, 1);
    const int height = std::max(getLineHeight(), 1);
    image->picture.setSize(width, height, true);
    image->picture.setAlphaChannel(true);
    image->picture.clear(0);
    m_textPanel.TextItem::draw(image->picture, {0, 0, width, height}, text.c_str(), false);
    image->hotSpot = {width / 2, height / 2};
    image->value = 2;
    UIA::DNDDelegate::doAsyncDragText(text, UIA::DropEffect::kCopy, image, {});
    return true;
}

bool TextEditControl::onMouseEvent(std::uint32_t eventId, OV::UIA::MouseEventData* data)
{
    using namespace UIA::EventId;
    if (data == nullptr)
        return false;
    const int source = handleDropSourceMouseEvent(eventId, data);
    if (source == UIA::DropSource::kHandled)
        return true;
    if (source == UIA::DropSource::kStartDrag && startDrag({data->x, data->y}))
        return true;
    const OV::GP::Point point{data->x, data->y};
    if (eventId == kMouseMove) {
        if (m_state != eSelecting || m_readOnly == eReadOnlyMode)
            return false;
        clearComposition();
        if (m_anchor < 0)
            m_anchor = m_cursor;
        const int old = m_cursor;
        m_cursor = getCursorPosFromPixel(point, m_endOfLine);
        m_selEnd = m_cursor;
        if (m_cursor != old) {
            if (m_multiLine)
                scrollCursorIntoView();
            invalidate(0);
        }
        return true;
    }
    if (eventId != kMouseButton)
        return false;
    const auto* button = static_cast<UIA::MouseButtonEventData*>(data);
    if (m_readOnly == eReadOnlyMode || button->button != UIA::MouseButtonEventData::kLeft)
        return false;
    switch (button->action) {
    case UIA::MouseButtonEventData::kPress:
        if (m_state == eIdle) {
            m_savedText = getText();
            m_endOfLine = false;
        }
        m_state = eSelecting;
        Control::setMouseCapture();
        m_cursor = getCursorPosFromPixel(point, m_endOfLine);
        m_cursorShown = true;
        m_ignoreNextRelease = false;
        clearComposition();
        clearSelection();
        invalidate(0);
        return true;
    case UIA::MouseButtonEventData::kDoubleClick:
        if (m_state == eIdle) {
            m_savedText = getText();
            m_endOfLine = false;
        }
        if (m_doubleClickMode == 1) {
            bool atEnd = m_endOfLine;
            selectWord(getCursorPosFromPixel(point, atEnd));
        } else if (m_doubleClickMode == 0) {
            selectAll();
        }
        if (m_readOnly == eEditable) {
            if (m_state == eSelecting)
                Control::releaseMouseCapture();
            m_state = eEditing;
            if (m_form != nullptr) {
                m_form->onControlSelected(*this, true);
                m_form->onControlKeyFocusChanged(*this, true);
            }
            startTextInput();
        }
        invalidate(0);
        m_ignoreNextRelease = true;
        return true;
    case UIA::MouseButtonEventData::kRelease:
        if (m_state == eEditing) {
            if (m_ignoreNextRelease) {
                m_ignoreNextRelease = false;
                return true;
            }
            m_cursor = getCursorPosFromPixel(point, m_endOfLine);
            m_cursorShown = true;
            clearSelection();
            invalidate(0);
            return true;
        }
        if (m_state == eSelecting) {
            Control::releaseMouseCapture();
            if (m_readOnly != eEditable) {
                m_state = eIdle;
                invalidate(0);
                return true;
            }
            m_state = eEditing;
            if (m_form != nullptr) {
                m_form->onControlSelected(*this, true);
                m_form->onControlKeyFocusChanged(*this, true);
            }
            startTextInput();
            if (m_pressCounter++ == 0) {
                ControlEventData began;
                began.eventId = kMouseButton;
                began.eventData = data;
                notifyListeners(ControlEvent::kInteractionStart, &began, false);
            }
            invalidate(0);
            return true;
        }
        if (m_ignoreNextRelease) {
            m_ignoreNextRelease = false;
            return true;
        }
        return false;
    default: return false;
    }
}

// --- clipboard ---

void TextEditControl::eraseSelection()
{
    int first, second;
    getSelection(first, second, false);
    if (first < 0 || first >= second)
        return;
    std::string text = getText();
    second = std::min(second, int(text.size()));
    first = std::min(first, second);
    text.erase(std::size_t(first), std::size_t(second - first));
    m_textPanel.setText(text);
    m_cursor = first;
    if (!m_multiLine && m_firstVisible > m_cursor)
        m_firstVisible = m_cursor;
}

void TextEditControl::onCopy()
{
    if (m_masked || !hasSelection())
        return;
    int first, second;
    getSelection(first, second, false);
    const std::string& text = getText();
    second = std::min(second, int(text.size()));
    if (Frame* frame = frameOf(m_form); frame != nullptr && first < second)
        frame->copyToClipboard(text.substr(std::size_t(first), std::size_t(second - first)));
}

void TextEditControl::onCut()
{
    if (m_state != eEditing || m_masked || !hasSelection())
        return;
    onCopy();
    eraseSelection();
    onEdit();
    clearSelection();
    invalidate(0);
}

void TextEditControl::onPaste()
{
    if (m_state != eEditing)
        return;
    Frame* frame = frameOf(m_form);
    std::optional<std::string> pasted = frame != nullptr ? frame->getTextFromClipboard() : std::nullopt;
    if (pasted) {
        std::replace(pasted->begin(), pasted->end(), '\r', '\n');
        std::string text = getText();
        if (!hasSelection()) {
            if (!pasted->empty()) {
                m_cursor = insertText(text, *pasted, m_cursor);
                m_textPanel.setText(text);
            }
        } else {
            eraseSelection();
            text = getText();
            m_cursor = insertText(text, *pasted, m_cursor);
            m_textPanel.setText(text);
            clearSelection();
        }
    }
    invalidate(0);
}

} // namespace OV::QGL
