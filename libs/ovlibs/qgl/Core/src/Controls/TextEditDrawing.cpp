// Painting the text edit: the panel frame, the pane of a multi-line field, the text with its
// alignment, horizontal scroll and selection, the masked text and the blinking cursor.

#include <algorithm>

#include "Detail/ClipScope.h"
#include "Fonts/Utf8.h"
#include "qgl/Controls/TextEditControl.h"
#include "qgl/Font.h"
#include "qgl/FontBasic.h"
#include "uia/Picture.h"

namespace OV::QGL {

using DETAIL::ClipScope;

// The first matching rule decides: a forced frame other than 0, then the disabled frame, then the
// focus frame, else frame 0. The disabled frame is the picture's last one and the focus frame sits
// just before it, so with 4 frames and both flags set they are 3 and 2. Without the disabled flag,
// focus takes frame 3.
std::uint32_t TextEditControl::getPanelFrameIndex() const
{
    if (m_forcedFrame != 0)
        return m_forcedFrame;
    const UIA::Picture* picture = m_textPanel.getPicture();
    const std::uint32_t frames = picture != nullptr ? picture->getNumAnimations() : 0;
    if (m_disabledFrame && !isEnabled())
        return frames >= 2 ? frames - 1 : 0;
    if (m_focusFrame && isSelected() && picture != nullptr) {
        // Computed as a signed int: one frame with both flags gives 1 - 2 = -1, which falls back
        // to frame 0 instead of wrapping to a huge unsigned index.
        const int frame = int(frames) - (m_disabledFrame ? 2 : 1);
        return frame > 0 ? std::uint32_t(frame) : 0;
    }
    return 0;
}

void TextEditControl::drawPanelAndBackground(OV::UIA::Picture& picture)
{
    m_textPanel.PanelItem::draw(picture, m_position, getPanelFrameIndex(), m_position);
    if (m_multiLine)
        ScrollablePaneControl::onDraw(picture);
}

// Back to front: panel and pane first, text and cursor on top. Without a font the field still
// shows its frame.
void TextEditControl::onDraw(OV::UIA::Picture& picture)
{
    drawPanelAndBackground(picture);
    if (getFont() == nullptr)
        return;
    if (m_multiLine)
        onDrawMultiLine(picture);
    else
        onDrawSingleLine(picture);
}

// The cursor's place is worked out first, then the lines are walked with getNextLineInternal, the
// same walk that hit testing and getLineOfPos use, so painted lines and positions agree.
void TextEditControl::onDrawMultiLine(OV::UIA::Picture& picture)
{
    Font* font = getFont();
    const OV::GP::Rect& work = getWorkArea();
    const int W = work.right - work.left;
    const int H = work.bottom - work.top;
    const int L = getLineHeight();
    const int c = font->getCharHeight();
    const std::string& text = getText();
    const int lines = getNumLines();
    // The last line counts with its character height, not the full line height. With H = 100, L =
    // 20, c = 16 and 3 lines the block is 56 high, so centring starts it 22 below the top and end
    // alignment 44.
    int y0 = work.top;
    if (m_textPanel.getVertAlignment() == eAlignCenter)
        y0 = work.top + (H - (lines - 1) * L - c) / 2;
    else if (m_textPanel.getVertAlignment() == eAlignEnd)
        y0 = work.bottom - (lines - 1) * L - c;
    auto offsetOf = [&](int w) {
        switch (m_textPanel.getHorzAlignment()) {
        case eAlignCenter: return (W + 1 - w) / 2;
        case eAlignEnd: return W - w;
        default: return 0;
        }
    };
    const bool cursorShown = m_state != eIdle && m_cursor != -1;
    int cursorX = work.left;
    int cursorY = work.top;
    const OV::GP::Point origin = getOrigin();
    if (cursorShown && !text.empty()) {
        int start = 0;
        // A position where a line wraps belongs to two lines; getLineOfPos picks one by
        // m_endOfLine.
        const int n = getLineOfPos(std::min(m_cursor, int(text.size())), &start);
        int length = 0, w = 0;
        getNextLineInternal(text.c_str() + start, length, &w, nullptr);
        cursorX = work.left + offsetOf(w) + font->getStringWidth(text.c_str() + start, m_cursor - start);
        // The text lines get the scroll offset through the picture's origin; the cursor adds the
        // vertical part itself.
        cursorY = y0 + n * L + origin.y;
    }
    int selStart = -1, selEnd = -1;
    getSelection(selStart, selEnd, false);
    const bool selection = selStart >= 0 && selStart != selEnd;
    {
        ClipScope clip(picture, work);
        picture.setOrigin({picture.getOrigin().x + origin.x, picture.getOrigin().y + origin.y});
        // Lines outside the clip would draw nothing: they are only walked.
        const OV::GP::Rect drawable = picture.drawableArea();
        // Scrolling down makes origin.y negative, so the height to walk grows by the hidden part:
        // H = 100 scrolled by 40 gives 140.
        int remaining = H - origin.y;
        int y = y0;
        int t = 0;
        const char* p = text.c_str();
        while (remaining > 0 && p != nullptr) {
            int length = 0, w = 0;
            const char* next = getNextLineInternal(p, length, &w, nullptr);
            const int h = std::min(L, remaining);
            // A skipped line must still advance y, t and p below, or the selection offsets of
            // later lines would be wrong.
            if (w > 0 && y + h > drawable.top && y < drawable.bottom) {
                const int x = work.left + offsetOf(w);
                // t is the byte offset of this line in the text and length includes its separator,
                // so these tests compare byte positions, not pixels.
                if (!selection || selEnd < t || selStart > t + length) {
                    font->draw(picture, x, y, w, h, p);
                } else {
                    // b and e are the pixel edges of the selected part, held within w because the
                    // separator has no width there. At 8 pixels a character, a 10-character line
                    // at t = 10 with selection 12 to 15 gives b = 16 and e = 40: pieces of 16, 24
                    // and 40 pixels.
                    const int e = selEnd > t + length ? w : std::min(w, font->getStringWidth(p, selEnd - t));
                    const int b = selStart > t ? std::min(w, font->getStringWidth(p, selStart - t)) : 0;
                    if (b > 0)
                        font->draw(picture, x, y, b, h, p);
                    if (e - b > 0)
                        font->drawSelected(picture, x + b, y, e - b, h, text.c_str() + std::max(selStart, t));
                    if (w - e > 0)
                        font->draw(picture, x + e, y, w - e, h, text.c_str() + std::min(selEnd, int(text.size())));
                }
            }
            if (remaining - L < 1)
                break;
            y += L;
            t += length;
            remaining -= L;
            p = next;
        }
    }
    if (cursorShown && m_cursorShown)
        font->drawCursor(picture, cursorX, cursorY);
}

// Painting also updates state: m_cursor and m_firstVisible are brought into range and the
// horizontal scroll follows the cursor, so the scroll position is settled here and not when a key
// is handled. Both are byte indices into the real text, even in a masked field.
void TextEditControl::onDrawSingleLine(OV::UIA::Picture& picture)
{
    Font* font = getFont();
    const std::string& real = getText();
    const int realSize = int(real.size());
    const bool cursorShown = m_state != eIdle && m_cursor != -1;
    // The minimum leaves -1, the value for no cursor, as it is.
    m_cursor = std::min(m_cursor, realSize);
    m_firstVisible = std::clamp(m_firstVisible, 0, realSize);
    if (cursorShown && m_cursor < m_firstVisible)
        m_firstVisible = m_cursor;
    int selStart = -1, selEnd = -1;
    getSelection(selStart, selEnd, false);
    selStart = std::min(selStart, realSize);
    selEnd = std::min(selEnd, realSize);

    // The text as shown: a masked field shows one asterisk a character, positions carried over
    // by their character counts.
    std::string shown;
    int cursor = m_cursor;
    int first = m_firstVisible;
    int sStart = selStart;
    int sEnd = selEnd;
    if (m_masked) {
        // Turns a byte position into a character count. In a text whose characters take 1, 2 and 1
        // bytes, position 3 becomes 2.
        auto count = [&](int pos) {
            int n = 0;
            for (int i = 0; i < pos && i < realSize; i = nextPos(i))
                ++n;
            return n;
        };
        for (int i = 0; i < realSize; i = nextPos(i))
            shown += '*';
        // Negative values bypass count, which would return 0 and turn "no cursor" or "no
        // selection" into a real position.
        cursor = cursor < 0 ? cursor : count(cursor);
        first = count(first);
        sStart = sStart < 0 ? sStart : count(sStart);
        sEnd = sEnd < 0 ? sEnd : count(sEnd);
    } else {
        shown = real.substr(0, real.find('\n'));
    }
    const int shownSize = int(shown.size());
    cursor = std::min(cursor, shownSize);
    first = std::min(first, shownSize);
    const OV::GP::Rect& work = getWorkArea();
    // An idle, unscrolled field with a crop string leaves the drawing to the text item, inside the
    // text borders. It returns early, so neither selection nor cursor is painted.
    if (m_state == eIdle && m_firstVisible == 0 && !m_textPanel.getCropString().empty()) {
        const OV::GP::Rect r{work.left + m_textPanel.getTextBorderLeft(), work.top + m_textPanel.getTextBorderTop(),
                             work.right - m_textPanel.getTextBorderRight(),
                             work.bottom - m_textPanel.getTextBorderBottom()};
        if (r.right >= r.left && r.bottom >= r.top)
            m_textPanel.TextItem::draw(picture, r, shown.c_str(), false);
        return;
    }
    const int W = work.right - work.left;
    const int H = work.bottom - work.top;
    auto width = [&](int from, int to) {
        if (to <= from)
            return 0;
        return font->getStandardGlyphFont() != nullptr
                   ? font->getStandardGlyphFont()->getStringWidth(shown.c_str() + from, to - from)
                   : 0;
    };
    int x0 = work.left;
    int cursorX = x0;
    if (cursorShown) {
        cursorX = x0 + width(first, cursor);
        // Drops characters on the left until the cursor lies inside the right edge. With W = 100,
        // 10 pixels a character and the cursor at 12, first goes from 0 to 3, where the cursor is
        // at 90; at 2 it would sit on the edge itself.
        while (cursorX >= work.left + W && first < shownSize) {
            first = int(DETAIL::nextCharPos(shown.data(), shown.size(), std::size_t(first)));
            cursorX = x0 + width(first, cursor);
        }
        // Back to a byte index into the real text.
        if (m_masked) {
            int pos = 0;
            for (int n = 0; n < first && pos < realSize; ++n)
                pos = nextPos(pos);
            m_firstVisible = pos;
        } else {
            m_firstVisible = first;
        }
    }
    // Alignment applies only while nothing is scrolled off and there is room to spare; otherwise
    // the text starts at the left edge. The cursor shifts by the same amount.
    if (first == 0) {
        const int D = W - width(0, shownSize);
        if (m_textPanel.getHorzAlignment() == eAlignCenter && D / 2 > 0) {
            x0 += D / 2;
            cursorX += D / 2;
        } else if (m_textPanel.getHorzAlignment() == eAlignEnd && D > 0) {
            x0 += D;
            cursorX += D;
        }
    }
    const int c = font->getCharHeight();
    int y = work.top;
    if (m_textPanel.getVertAlignment() == eAlignCenter)
        y = work.top + (H - c) / 2;
    else if (m_textPanel.getVertAlignment() == eAlignEnd)
        y = work.top + H - c;
    // substr throws if its start lies past the end, so first must stay within shownSize, as the
    // clamp and the scroll loop ensure.
    const std::string visible = shown.substr(std::size_t(first));
    if (sStart < 0 || sStart == sEnd) {
        font->draw(picture, x0, y, W, H, visible.c_str());
    } else {
        // A selection that starts left of the visible part is cut to first, so the widths below
        // count visible characters only.
        sStart = std::max(std::min(sStart, shownSize), first);
        sEnd = std::max(std::min(sEnd, shownSize), first);
        const int b = width(first, sStart);
        const int s = width(sStart, sEnd);
        // Ends the highlight at the right edge of the work area. The result can be zero or less
        // when the selection starts beyond it, hence the test before drawing.
        const int sDrawn = x0 + b + s > work.right ? work.right - x0 - b : s;
        if (b > 0)
            font->draw(picture, x0, y, b, H, visible.c_str());
        const std::string selected = shown.substr(std::size_t(sStart), std::size_t(sEnd - sStart));
        if (sDrawn > 0)
            font->drawSelected(picture, x0 + b, y, sDrawn, H, selected.c_str());
        if (W - b - sDrawn > 0)
            font->draw(picture, x0 + b + sDrawn, y, W - b - sDrawn, H, shown.c_str() + sEnd);
    }
    if (cursorShown && m_cursorShown)
        font->drawCursor(picture, cursorX, work.top);
}

} // namespace OV::QGL
