// Display lines, hit testing, scrolling the cursor into view, words, inserting, the input
// method's text and the keyboard of the text edit.

#include <algorithm>
#include <cstring>

#include "Fonts/Utf8.h"
#include "qgl/Controls/TextEditControl.h"
#include "qgl/Font.h"
#include "qgl/Form.h"
#include "qgl/Frame.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

namespace OV::QGL {

namespace {

// Tells where a line may wrap. Chinese and Japanese text has no spaces between words, so its
// characters count as breaks themselves. 0 stands for the end of the text, which lets a rest that
// fits whole end there.
bool isBreakChar(char32_t ch) noexcept
{
    return ch == 0 || ch == U'\n' || ch == U' ' || (ch >= 0x4E00 && ch <= 0x9FBF) || (ch >= 0x3040 && ch <= 0x30FF) ||
           (ch >= 0x31F0 && ch <= 0x31FF);
}

} // namespace

int TextEditControl::availableWidth() const
{
    return getWorkArea().right - getWorkArea().left;
}

// Measures one display line and returns the start of the next, or null after the last. length is
// the number of bytes the line takes, separator included, so adding up lengths gives byte offsets;
// width leaves the separator out. Null or empty text gives 0 for both. The text borders are taken
// off the available width, also when the caller passes one.
const char* TextEditControl::getNextLineInternal(const char* lineStart, int& length, int* width, int* available) const
{
    const int avail = (available != nullptr ? *available : availableWidth()) - m_textPanel.getTextBorderLeft() -
                      m_textPanel.getTextBorderRight();
    length = 0;
    if (width != nullptr)
        *width = 0;
    if (lineStart == nullptr || *lineStart == 0)
        return nullptr;
    // Lines of the field's own text know its end; walking to it would make every walk quadratic.
    const std::string& own = getText();
    const char* end = lineStart >= own.data() && lineStart <= own.data() + own.size() ? own.data() + own.size()
                                                                                     : DETAIL::textEnd(lineStart);
    const Font* font = getFont();
    // Fit position: the first character that does not fit completely.
    std::size_t fit = 0;
    if (font != nullptr) {
        // A negative result becomes 0 and so goes to the branch that takes a single character.
        fit = std::size_t(std::max(font->getCharPos(lineStart, avail, true), 0));
        fit = std::min(fit, std::size_t(end - lineStart));
    } else if (avail >= 8) {
        // Without a font each character counts as 8 pixels: 50 pixels hold 6. Decoding steps over
        // whole UTF-8 sequences, so the fit never splits one.
        const int count = avail / 8;
        const char* p = lineStart;
        for (int i = 0; i < count && p < end; ++i) {
            std::size_t n = 1;
            DETAIL::decodeUtf8(p, end, n);
            p += n;
        }
        fit = std::size_t(p - lineStart);
    }
    std::size_t textBytes = 0; // the line's text without its separator
    std::size_t consumed = 0;  // what the line takes, separator included
    // Not even one character fits, yet one is taken. Each line has to consume something, or the
    // callers that loop until null would never finish.
    if (fit == 0) {
        std::size_t n = 1;
        DETAIL::decodeUtf8(lineStart, end, n);
        consumed = n;
        textBytes = lineStart[0] == '\n' ? 0 : n;
        if (width != nullptr)
            *width = 0;
    } else {
        // Search back from the fit position for a break; the first character is never tested.
        const std::size_t firstEnd = DETAIL::nextCharPos(lineStart, std::size_t(end - lineStart), 0);
        // For "hello world" with a fit position of 8 the search goes back to the space at 5: the
        // line is "hello", takes 6 bytes and the next starts at "world".
        std::size_t pos = fit;
        bool found = false;
        while (pos >= firstEnd) {
            std::size_t n = 1;
            const char32_t ch = pos < std::size_t(end - lineStart) ? DETAIL::decodeUtf8(lineStart + pos, end, n) : 0;
            if (isBreakChar(ch)) {
                found = true;
                textBytes = pos;
                if (ch == U'\n')
                    consumed = pos + 1;
                else if (ch == U' ')
                    consumed = pos < fit ? pos + 1 : pos;
                else
                    consumed = pos;
                break;
            }
            if (pos == firstEnd)
                break;
            pos = DETAIL::prevCharPos(lineStart, std::size_t(end - lineStart), pos);
        }
        // A word longer than the line has no break to find and is cut at the fit position.
        if (!found)
            textBytes = consumed = fit;
        if (width != nullptr)
            *width = font != nullptr ? font->getStringWidth(lineStart, int(textBytes)) : int(textBytes) * 8;
    }
    // The skipped spaces are counted in length, so offsets summed over the lines still match the
    // text.
    if (m_multiLine && m_readOnly != eEditable && m_trimWrappedSpaces)
        while (lineStart + consumed < end && lineStart[consumed] == ' ')
            ++consumed;
    length = int(consumed);
    const char* next = lineStart + consumed;
    // Reaching the end returns null, so a final line feed opens no further line: "ab\n" is one
    // line of 3 bytes.
    return next < end ? next : nullptr;
}

// Wraps the whole text on each call. Empty text counts as one line.
int TextEditControl::getNumLines() const
{
    const char* p = getText().c_str();
    int lines = 1;
    int length = 0;
    while ((p = getNextLineInternal(p, length, nullptr, nullptr)) != nullptr)
        ++lines;
    return lines;
}

int TextEditControl::getLineOfPos(int pos, int* start, int* length) const
{
    const char* text = getText().c_str();
    const char* p = text;
    int line = 0;
    int lineStart = 0;
    for (;;) {
        int n = 0;
        const char* next = getNextLineInternal(p, n, nullptr, nullptr);
        const int lineEnd = lineStart + n;
        if (next == nullptr || pos < lineEnd || (pos == lineEnd && m_endOfLine)) {
            if (start != nullptr)
                *start = lineStart;
            if (length != nullptr)
                *length = n;
            return line;
        }
        p = next;
        lineStart = lineEnd;
        ++line;
    }
}

// Maps a pixel to a byte position. atEnd is written only when the point falls on a line of a
// multi-line field, so the caller must give it a value beforehand.
int TextEditControl::getCursorPosFromPixel(const OV::GP::Point& point, bool& atEnd) const
{
    const std::string& text = getText();
    const Font* font = getFont();
    int x = point.x - getWorkArea().left;
    auto charPos = [&](const char* from, int px) {
        if (font != nullptr)
            return std::max(font->getCharPos(from, px, false), 0);
        // Without a font: 8 pixels a character, nearest boundary.
        const char* end = text.c_str() + text.size();
        const char* p = from;
        int left = 0;
        // The 4 rounds to the nearer side of a character: 11 pixels give 1 character, 12 give 2.
        while (p < end && *p != '\n' && left + 4 <= px) {
            std::size_t n = 1;
            DETAIL::decodeUtf8(p, end, n);
            p += n;
            left += 8;
        }
        return int(p - from);
    };
    if (m_multiLine) {
        const int y = point.y - getWorkArea().top - getOrigin().y;
        // With a line height of 0 no point from y = 0 downwards would match a line.
        const int lineHeight = std::max(getLineHeight(), 1);
        const char* p = text.c_str();
        int lineStart = 0;
        int line = 0;
        for (;;) {
            int n = 0;
            const char* next = getNextLineInternal(p, n, nullptr, nullptr);
            // A point above the text gives a negative y and lands on the first line; one below the
            // last line gives the end of the text.
            if (y < (line + 1) * lineHeight) {
                const int lineEnd = lineStart + n;
                const int hit = lineStart + charPos(p, x);
                // The end of a wrapped line has the same index as the start of the next, so the
                // index alone could not tell which of the two was hit.
                atEnd = hit >= lineEnd;
                return std::min(hit, lineEnd);
            }
            if (next == nullptr)
                return int(text.size());
            p = next;
            lineStart += n;
            ++line;
        }
    }
    const int first = std::clamp(m_firstVisible, 0, int(text.size()));
    // Takes back the shift onDrawSingleLine adds for alignment, which it does only while nothing
    // is scrolled off.
    if (first == 0 && font != nullptr) {
        const int free = (getWorkArea().right - getWorkArea().left) - font->getStringWidth(text.c_str(), -1);
        if (m_textPanel.getHorzAlignment() == eAlignEnd)
            x -= std::max(0, free);
        else if (m_textPanel.getHorzAlignment() == eAlignCenter)
            x -= std::max(0, free / 2);
    }
    const int p = std::min(charPos(text.c_str() + first, x) + first, int(text.size()));
    // Left of a scrolled field the result is one character further back. Once the cursor is put
    // there, the next painting moves m_firstVisible back to it.
    if (x < 0 && first > 0 && p != 0)
        return prevPos(p);
    return p;
}

void TextEditControl::scrollCursorIntoView()
{
    const int lineHeight = getLineHeight();
    const int y = getLineOfPos(std::max(m_cursor, 0)) * lineHeight;
    const int h = (m_position.bottom - m_position.top) - m_textPanel.getTextBorderTop() -
                  m_textPanel.getTextBorderBottom();
    const OV::GP::Point origin = getOrigin();
    if (y + origin.y < 0)
        setOrigin({origin.x, -y}, false);
    else if (y + origin.y + lineHeight > h)
        setOrigin({origin.x, h - lineHeight - y}, false);
}

void TextEditControl::selectWord(int pos)
{
    const std::string& text = getText();
    const int size = int(text.size());
    // Testing single bytes works in UTF-8 because the bytes of longer sequences are all 0x80 or
    // above and cannot equal these delimiters.
    auto delimiter = [&](int i) { return text[std::size_t(i)] == ' ' || text[std::size_t(i)] == '\r' || text[std::size_t(i)] == '\n'; };
    int start = 0;
    if (pos > 0 && size > 0) {
        for (int i = std::min(pos, size - 1); i >= 0; --i)
            if (delimiter(i)) {
                start = i == 0 ? 0 : i + 1;
                break;
            }
    }
    int end = size;
    if (pos < size) {
        auto firstFrom = [&](int from) {
            for (int i = std::max(from, 0); i < size; ++i)
                if (delimiter(i))
                    return i;
            return size;
        };
        end = firstFrom(pos);
        // When pos is on a delimiter, the first end lies before the start, so the word behind it
        // is taken. In "ab cd", position 2 gives start 3 and first end 2; the second search gives
        // 5 and selects "cd".
        if (end <= start)
            end = firstFrom(start);
    }
    m_anchor = start;
    m_cursor = m_selEnd = end;
    invalidate(0);
}

// Puts the input into the caller's copy, stores it in the field and returns the position behind
// it: 3 bytes inserted at 2 give 5. An out-of-range pos is moved to the nearest end.
int TextEditControl::insertText(std::string& text, const std::string& input, int pos)
{
    const int at = std::clamp(pos, 0, int(text.size()));
    text.insert(std::size_t(at), input);
    // Listeners of the edit event read the field's text: it holds the result first.
    m_textPanel.setText(text);
    onEdit();
    return at + int(input.size());
}

// Marked text is the input method's provisional text: each call replaces the range from
// m_compositionStart to m_compositionEnd and keeps it open. Final text first removes that range
// and then goes in at its start, or over the selection.
void TextEditControl::processInputString(const std::string& input, bool marked)
{
    std::string copy = input;
    std::replace(copy.begin(), copy.end(), '\r', '\n');
    bool behindLineFeed = false;
    if (copy.find('\n') != std::string::npos) {
        if (!m_multiLine) {
            copy.resize(copy.find('\n'));
        } else {
            const std::string& text = getText();
            // Has to be noted before the insertion changes text and cursor. With "ab\n" and the
            // cursor at 3, a Return gives "ab\n\n" and cursor 4; the step back at the end puts it
            // at 3, the start of the second line.
            behindLineFeed = m_cursor > 0 && m_cursor <= int(text.size()) && text[std::size_t(m_cursor - 1)] == '\n' &&
                             (m_endOfLine || m_cursor == int(text.size()));
        }
    }
    // The input ends at the first control character: "ab\tcd" inserts "ab". The cast matters where
    // char is signed, since bytes of multi-byte characters would be negative there and count as
    // below 32.
    for (std::size_t i = 0; i < copy.size(); ++i)
        if (std::uint8_t(copy[i]) < 32 && !(m_multiLine && copy[i] == '\n')) {
            copy.resize(i);
            break;
        }
    const int size = int(getText().size());
    m_cursor = std::clamp(m_cursor, 0, size);
    if (marked) {
        if (!hasSelection()) {
            // With no open range the composition starts empty at the cursor. With "abc" and the
            // cursor at 3, marking "k" gives range 3 to 4, and marking "ka" next replaces it and
            // gives 3 to 5.
            if (m_compositionStart >= m_compositionEnd || (m_compositionStart == 0 && m_compositionEnd == 0))
                m_compositionStart = m_compositionEnd = m_cursor;
            m_compositionStart = std::clamp(m_compositionStart, 0, size);
            m_compositionEnd = std::clamp(m_compositionEnd, m_compositionStart, size);
            std::string text = getText();
            if (text.empty())
                text = copy;
            else
                text.replace(std::size_t(m_compositionStart), std::size_t(m_compositionEnd - m_compositionStart), copy);
            if (m_textPanel.setText(text))
                changedLook();
            m_compositionEnd = m_compositionStart + int(copy.size());
            m_cursor = m_compositionEnd;
        } else {
            int first, second;
            // The start is read before the erase because the new text goes in there.
            getSelection(first, second, false);
            eraseSelection();
            std::string text = getText();
            m_cursor = insertText(text, copy, first);
            if (!m_multiLine && m_firstVisible > m_cursor)
                m_firstVisible = m_cursor;
            onEdit();
            clearSelection();
            // The text that replaced the selection becomes the open range, so the next marked text
            // or the final text replaces it in turn.
            m_compositionStart = first;
            m_compositionEnd = first + int(copy.size());
            m_cursor = m_compositionEnd;
        }
        return;
    }
    // With "abka" and the range 2 to 4, the final text "x" first leaves "ab" with the cursor at 2,
    // then gives "abx" and cursor 3. Empty final text just removes the provisional part.
    if (m_compositionEnd > m_compositionStart) {
        std::string text = getText();
        const int from = std::clamp(m_compositionStart, 0, int(text.size()));
        const int to = std::clamp(m_compositionEnd, from, int(text.size()));
        text.erase(std::size_t(from), std::size_t(to - from));
        m_textPanel.setText(text);
        m_cursor = from;
        m_compositionStart = m_compositionEnd = 0;
        resetMarkedRange();
    }
    if (!copy.empty()) {
        if (!hasSelection()) {
            std::string text = getText();
            m_cursor = insertText(text, copy, m_cursor);
        } else {
            int first, second;
            getSelection(first, second, false);
            eraseSelection();
            std::string text = getText();
            m_cursor = insertText(text, copy, first);
            if (!m_multiLine && m_firstVisible > m_cursor)
                m_firstVisible = m_cursor;
            onEdit();
            clearSelection();
        }
        invalidate(0);
    }
    // Cleared before scrolling, because the cursor's line depends on it.
    m_endOfLine = false;
    if (m_multiLine) {
        if (behindLineFeed)
            m_cursor = prevPos(m_cursor);
        scrollCursorIntoView();
    }
}

bool TextEditControl::onKeyEvent(std::uint32_t eventId, void* eventData)
{
    using namespace UIA::EventId;
    if (m_readOnly == eReadOnlyMode || eventData == nullptr)
        return false;
    // Stands before the editing test below, so a field that is idle but has a selection can still
    // be copied from.
    if (eventId == kKeyDown && m_state == eIdle && hasSelection()) {
        const auto* key = static_cast<UIA::KeyEventData*>(eventData);
        if (key->firstPress && (key->key & 0x2001FFFFu) == 0x20000043u) {
            onCopy();
            return true;
        }
    }
    if (m_readOnly != eEditable || m_state == eIdle)
        return false;
    // The text may have become shorter than the stored position; -1 passes through and is dealt
    // with by the single keys.
    m_cursor = std::min(m_cursor, int(getText().size()));
    if (eventId == kMarkedTextChanged || eventId == kTextInserted) {
        processInputString(static_cast<UIA::TextEventData*>(eventData)->text, eventId == kMarkedTextChanged);
        return true;
    }
    if (eventId != kKeyDown)
        return false;
    auto* key = static_cast<UIA::KeyEventData*>(eventData);
    const std::uint32_t code = key->code();
    const std::uint32_t modifiers = key->key & ~UIA::KeyEventData::kCodeMask;
    const bool command = (modifiers & UIA::Modifier::kCommand) != 0;
    if (command && m_state == eEditing) {
        switch (code) {
        case 'A': selectAll(); return true;
        case 'C': onCopy(); return true;
        case 'V': onPaste(); return true;
        case 'X': onCut(); return true;
        default: break;
        }
    }
    switch (code) {
    case UIA::KeyCode::kEscape:
        // A held key repeats: the repeats are consumed too, but only the first press acts.
        if (key->firstPress) {
            if (m_pressCounter != 0) {
                // Reset before the listeners run, so that a nested call does not report the end of
                // the interaction again.
                m_pressCounter = 0;
                ControlEventData data;
                data.eventId = kKeyDown;
                data.eventData = eventData;
                notifyListeners(ControlEvent::kInteractionEnd, &data, false);
            }
            cancelEditMode();
        }
        return true;
    case UIA::KeyCode::kTab:
        if (key->firstPress)
            endEditMode(kKeyDown, static_cast<UIA::EventData*>(eventData));
        return true;
    case UIA::KeyCode::kReturn:
        // Plain Return adds a line in a multi-line field, also when held down. With the command
        // key, or in a single-line field, its first press ends editing.
        if (m_multiLine && !command)
            processInputString("\n", false);
        else if (key->firstPress)
            endEditMode(kKeyDown, static_cast<UIA::EventData*>(eventData));
        return true;
    case UIA::KeyCode::kBackspace:
        m_endOfLine = false;
        if (m_cursor < 0) {
            onEdit();
            return true;
        }
        // Without a selection the character before the cursor is made into one, so a single erase
        // path serves both cases. In "abc" with the cursor at 3, that selects 2 to 3.
        if (!hasSelection() && m_cursor > 0) {
            m_selEnd = m_cursor;
            m_cursor = prevPos(m_cursor);
            clearComposition();
            m_anchor = m_cursor;
        }
        if (hasSelection()) {
            eraseSelection();
            onEdit();
        }
        clearSelection();
        if (m_multiLine)
            scrollCursorIntoView();
        invalidate(0);
        onEdit();
        return true;
    case UIA::KeyCode::kDelete:
        m_endOfLine = false;
        if (hasSelection()) {
            eraseSelection();
            onEdit();
            clearSelection();
            invalidate(0);
            onEdit();
        } else if (m_cursor >= 0 && m_cursor < int(getText().size())) {
            std::string text = getText();
            // nextPos gives the length of the whole character, so a multi-byte one is not left
            // half erased.
            text.erase(std::size_t(m_cursor), std::size_t(nextPos(m_cursor) - m_cursor));
            m_textPanel.setText(text);
            invalidate(0);
            onEdit();
        } else {
            onEdit();
        }
        return true;
    case UIA::KeyCode::kHome:
    case UIA::KeyCode::kEnd:
    case UIA::KeyCode::kLeft:
    case UIA::KeyCode::kRight:
    case UIA::KeyCode::kUp:
    case UIA::KeyCode::kDown: return moveKey(code, modifiers);
    default: return false;
    }
}

// Moves the cursor and returns whether the key was used up. Keys that cannot move leave early;
// then the selection is prepared from the old cursor, the key moves it, and with Shift the
// selection's end follows. m_endOfLine is kept in step throughout, as it says on which of two
// lines a wrap position shows.
bool TextEditControl::moveKey(std::uint32_t code, std::uint32_t modifiers)
{
    const bool shift = (modifiers & UIA::Modifier::kShift) != 0;
    const bool command = (modifiers & UIA::Modifier::kCommand) != 0;
    const int size = int(getText().size());
    m_cursor = std::clamp(m_cursor, 0, size);
    if (!m_multiLine && (code == UIA::KeyCode::kUp || code == UIA::KeyCode::kDown))
        return false;
    // Boundaries.
    if (((code == UIA::KeyCode::kHome || code == UIA::KeyCode::kLeft) && m_cursor == 0) ||
        (code == UIA::KeyCode::kRight && m_cursor == size && !(m_multiLine && m_endOfLine))) {
        if (!shift && hasSelection()) {
            clearSelection();
            invalidate(0);
        }
        return true;
    }
    if (code == UIA::KeyCode::kEnd && m_cursor == size && !(m_multiLine && !command && !m_endOfLine)) {
        if (!shift && hasSelection()) {
            clearSelection();
            invalidate(0);
            return true;
        }
        return false;
    }
    int lineStart = 0, lineLength = 0;
    // Taken before the cursor moves: Left and Right compare against this line to notice a change
    // of line.
    const int line = m_multiLine ? getLineOfPos(m_cursor, &lineStart, &lineLength) : 0;
    if (code == UIA::KeyCode::kUp && line == 0) {
        invalidate(0);
        return true;
    }
    if (code == UIA::KeyCode::kDown && line == getNumLines() - 1)
        return true;

    clearComposition();
    // The anchor is set at the position before the move, and only when a selection begins. From 4,
    // Shift+Right twice over one-byte characters gives anchor 4 and end 6.
    if (shift) {
        if (!hasSelection())
            m_anchor = m_cursor;
    } else {
        clearSelection();
    }
    const Font* font = getFont();
    // Finds the byte where line n starts; an n beyond the last line gives the last line's start.
    auto lineStartOf = [&](int n, int* length) {
        const char* p = getText().c_str();
        int start = 0;
        for (int i = 0;; ++i) {
            int len = 0;
            const char* next = getNextLineInternal(p, len, nullptr, nullptr);
            if (i == n || next == nullptr) {
                if (length != nullptr)
                    *length = len;
                return start;
            }
            start += len;
            p = next;
        }
    };
    auto charPos = [&](int start, int x) {
        const char* from = getText().c_str() + start;
        if (font != nullptr)
            return std::max(font->getCharPos(from, x, false), 0);
        return std::min((x + 4) / 8, int(std::strlen(from)));
    };
    // Scrolls like scrollCursorIntoView, but to a given line, so it does not depend on where
    // getLineOfPos puts the cursor.
    auto showLine = [&](int n) {
        const int lineHeight = getLineHeight();
        const int y = n * lineHeight;
        const int h = (m_position.bottom - m_position.top) - m_textPanel.getTextBorderTop() -
                      m_textPanel.getTextBorderBottom();
        const OV::GP::Point origin = getOrigin();
        if (y + origin.y < 0)
            setOrigin({origin.x, -y}, false);
        else if (y + origin.y + lineHeight > h)
            setOrigin({origin.x, h - lineHeight - y}, false);
    };
    switch (code) {
    case UIA::KeyCode::kHome:
        if (!m_multiLine) {
            m_cursor = 0;
        } else {
            m_cursor = command ? 0 : lineStart;
            m_endOfLine = false;
            if (command)
                showLine(0);
            else
                scrollCursorIntoView();
        }
        break;
    case UIA::KeyCode::kEnd:
        if (!m_multiLine) {
            m_cursor = size;
        } else if (command) {
            m_cursor = size;
            scrollCursorIntoView();
        } else {
            // This index is also the start of the next line; the flag keeps the cursor on the line
            // where End was pressed.
            m_cursor = lineStart + lineLength;
            m_endOfLine = true;
            scrollCursorIntoView();
        }
        break;
    case UIA::KeyCode::kLeft:
        if (!m_multiLine) {
            m_cursor = prevPos(m_cursor);
        } else {
            const int old = m_cursor;
            const bool flagWasClear = !m_endOfLine;
            m_cursor = prevPos(m_cursor);
            m_endOfLine = false;
            // Crossing a wrap takes two presses. With lines starting at 0 and 6, Left at 6 first
            // keeps the index and sets the flag, showing the cursor at the end of the upper line;
            // the next press moves to 5.
            if (flagWasClear && getLineOfPos(m_cursor) != line) {
                m_cursor = old;
                m_endOfLine = true;
            }
            scrollCursorIntoView();
        }
        break;
    case UIA::KeyCode::kRight:
        if (!m_multiLine) {
            m_cursor = nextPos(m_cursor);
        } else if (m_endOfLine) {
            m_endOfLine = false;
            scrollCursorIntoView();
        } else {
            m_cursor = nextPos(m_cursor);
            // Measured with the flag clear: a position on the next line shows at the upper end.
            m_endOfLine = getLineOfPos(m_cursor) != line;
            scrollCursorIntoView();
        }
        break;
    case UIA::KeyCode::kUp: {
        const int x = font != nullptr ? font->getStringWidth(getText().c_str() + lineStart, m_cursor - lineStart)
                                      : (m_cursor - lineStart) * 8;
        const int above = lineStartOf(line - 1, nullptr);
        const int p = charPos(above, x);
        // A hit at or past the start of the current line would not move up, so it becomes the end
        // of the line above. With the current line at 6 and a hit at 7, the cursor is 6 with the
        // flag set.
        if (above + p >= lineStart) {
            m_cursor = lineStart;
            m_endOfLine = true;
        } else {
            m_cursor = above + p;
            m_endOfLine = false;
        }
        showLine(line - 1);
        break;
    }
    case UIA::KeyCode::kDown: {
        const int x = font != nullptr ? font->getStringWidth(getText().c_str() + lineStart, m_cursor - lineStart)
                                      : (m_cursor - lineStart) * 8;
        int belowLength = 0;
        const int below = lineStartOf(line + 1, &belowLength);
        m_cursor = std::min(below + charPos(below, x), size);
        m_endOfLine = false;
        // The same limit for a line below that is not the last one. On the last line no other line
        // shares the end position, so the text size is limit enough.
        if (line + 2 < getNumLines() && m_cursor >= below + belowLength) {
            m_cursor = below + belowLength;
            m_endOfLine = true;
        }
        showLine(line + 1);
        break;
    }
    default: break;
    }
    if (shift)
        m_selEnd = m_cursor;
    invalidate(0);
    return true;
}

} // namespace OV::QGL
