#include "qgl/FontBasic.h"

#include <algorithm>

#include "Fonts/Utf8.h"
#include "uia/Picture.h"

namespace OV::QGL::DETAIL {

namespace {

// Clips the picture to the text rectangle within its own clip for the lifetime of the guard.
class ClipGuard {
public:
    ClipGuard(UIA::Picture& picture, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) noexcept
        : m_picture(picture), m_origin(picture.getOrigin()), m_clipping(picture.isClipping()),
          m_clip(picture.getClipRect())
    {
        GP::Rect r{x, y, x + w, y + h};
        if (m_clipping)
            r = {std::max(r.left, m_clip.left), std::max(r.top, m_clip.top), std::min(r.right, m_clip.right),
                 std::min(r.bottom, m_clip.bottom)};
        m_picture.setClipRect(r);
    }
    ~ClipGuard()
    {
        m_picture.setOrigin(m_origin);
        if (m_clipping)
            m_picture.setClipRect(m_clip);
        else
            m_picture.resetClipRect();
    }
    ClipGuard(const ClipGuard&) = delete;
    ClipGuard& operator=(const ClipGuard&) = delete;

private:
    UIA::Picture& m_picture;
    GP::Point m_origin;
    bool m_clipping;
    GP::Rect m_clip;
};

} // namespace

BasicFont::~BasicFont() = default;

std::int32_t BasicFont::getCharWidthFor(char32_t) const
{
    return m_fixedCharWidth;
}

std::int32_t BasicFont::getKerningDelta(char32_t, char32_t) const
{
    return 0;
}

void BasicFont::drawChar(char32_t, UIA::Picture&, std::int32_t, std::int32_t, std::uint32_t) {}

void BasicFont::draw(UIA::Picture& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                     std::uint32_t colour, const char* text)
{
    if (text == nullptr || width == 0 || height == 0 || *text == 0)
        return;
    ClipGuard clip(picture, x, y, width, height);
    std::int32_t pen = 0;
    char32_t previous = 0;
    for (const char* p = text; *p != 0;) {
        std::size_t length = 0;
        const char32_t ch = decodeUtf8(p, sequenceEnd(p), length);
        p += length;
        if (ch == 10 || pen >= width)
            break;
        if (previous != 0)
            pen += getKerningDelta(previous, ch);
        drawChar(ch, picture, x + pen, y, colour);
        pen += advanceOf(ch);
        previous = ch;
    }
}

void BasicFont::drawU32(UIA::Picture& picture, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height, std::uint32_t colour, const char32_t* begin, const char32_t* end)
{
    if (begin == nullptr || begin == end || width == 0 || height == 0)
        return;
    ClipGuard clip(picture, x, y, width, height);
    std::int32_t pen = 0;
    char32_t previous = 0;
    for (const char32_t* p = begin; p != end; ++p) {
        const char32_t ch = *p;
        if (ch == 0 || ch == 10 || pen >= width)
            break;
        if (previous != 0)
            pen += getKerningDelta(previous, ch);
        drawChar(ch, picture, x + pen, y, colour);
        pen += advanceOf(ch);
        previous = ch;
    }
}

std::int32_t BasicFont::getStringWidth(const char* text, std::int32_t length) const
{
    if (text == nullptr || length == 0)
        return 0;
    const char* end = length < 0 ? nullptr : text + length;
    std::int32_t width = 0;
    char32_t previous = 0;
    for (const char* p = text; end == nullptr || p < end;) {
        // A positive count may run past the zero of a shorter text: stop there too.
        if (*p == 0)
            break;
        std::size_t n = 0;
        const char* limit = sequenceEnd(p);
        const char32_t ch = decodeUtf8(p, end != nullptr && end < limit ? end : limit, n);
        p += n;
        if (ch == 10)
            break;
        if (previous != 0)
            width += getKerningDelta(previous, ch);
        width += advanceOf(ch);
        previous = ch;
    }
    return width;
}

std::int32_t BasicFont::getStringWidthU32(const char32_t* begin, const char32_t* end) const
{
    std::int32_t width = 0;
    char32_t previous = 0;
    for (const char32_t* p = begin; p != end; ++p) {
        if (*p == 0 || *p == 10)
            break;
        if (previous != 0)
            width += getKerningDelta(previous, *p);
        width += advanceOf(*p);
        previous = *p;
    }
    return width;
}

std::int32_t BasicFont::getCharPos(const char* text, std::int32_t x, bool before) const
{
    if (x < 1 || text == nullptr)
        return 0;
    std::int32_t pen = 0;
    char32_t previous = 0;
    const char* p = text;
    while (*p != 0) {
        std::size_t n = 0;
        const char32_t ch = decodeUtf8(p, sequenceEnd(p), n);
        if (ch == 10)
            break;
        const std::int32_t start = pen;
        const std::int32_t charEnd = start + (previous != 0 ? getKerningDelta(previous, ch) : 0) + advanceOf(ch);
        if (charEnd > x) {
            if (!before && charEnd - x < x - start)
                return static_cast<std::int32_t>(p + n - text);
            return static_cast<std::int32_t>(p - text);
        }
        pen = charEnd;
        previous = ch;
        p += n;
    }
    return static_cast<std::int32_t>(p - text);
}

std::int32_t BasicFont::getCharPosU32(const char32_t* begin, const char32_t* end, std::int32_t x, bool before) const
{
    if (x < 1 || begin == nullptr)
        return 0;
    std::int32_t pen = 0;
    char32_t previous = 0;
    const char32_t* p = begin;
    for (; p != end; ++p) {
        if (*p == 0 || *p == 10)
            break;
        const std::int32_t start = pen;
        const std::int32_t charEnd = start + (previous != 0 ? getKerningDelta(previous, *p) : 0) + advanceOf(*p);
        if (charEnd > x) {
            if (!before && charEnd - x < x - start)
                return static_cast<std::int32_t>(p + 1 - begin);
            return static_cast<std::int32_t>(p - begin);
        }
        pen = charEnd;
        previous = *p;
    }
    return static_cast<std::int32_t>(p - begin);
}

} // namespace OV::QGL::DETAIL
