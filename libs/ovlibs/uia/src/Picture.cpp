/*
 * Holds a picture as 32-bit pixels with alpha in the top byte and draws lines, rectangles, fills
 * and copies into it. Drawing coordinates are relative to an origin, and an optional clip
 * rectangle is kept in those same coordinates. The clipped methods cut their input to that
 * rectangle and hand the rest to counterparts ending in UC, which write without any bounds test.
 * Translucent colours are composited in one of two ways, chosen by a flag of the picture, while
 * fully opaque ones are simply stored. Setting the size resets origin and clip, so these have to
 * be set afterwards.
 */
#include "uia/Picture.h"

#include "PictureBlend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace OV::UIA {

Picture::~Picture()
{
    delete[] m_buffer;
}

bool Picture::pixelBytesFit(std::int64_t width, std::int64_t height) noexcept
{
    if (width < 0 || height < 0)
        return false;
    // Both factors are below 2^31, so the product of the two with 4 cannot overflow 64 bits.
    return std::uint64_t(width) * std::uint64_t(height) * 4u <= kMaxPixelBytes;
}

bool Picture::reallocData(std::int32_t width, std::int32_t height, bool force)
{
    // The byte count is formed in 64 bits and capped, so no size can wrap into a small buffer.
    if (!pixelBytesFit(width, height))
        return false;
    const auto required = std::uint32_t(std::uint64_t(width) * std::uint64_t(height) * 4u + m_dataOffset);
    // Without force a buffer that is large enough is kept, so shrinking from 100 x 100 to 50 x 50
    // allocates nothing. With force any difference in the byte count leads to a new buffer.
    if (required != m_capacity && (force || required > m_capacity)) {
        delete[] m_buffer;
        m_buffer = nullptr;
        m_data = nullptr;
        // The size is zeroed before the allocation, so a failure leaves an empty picture and not
        // one that claims pixels it no longer has.
        m_width = 0;
        m_height = 0;
        m_capacity = 0;
        // A request for 0 bytes still gets a small buffer, so an empty picture has a valid data
        // pointer.
        const std::uint32_t size = required == 0 ? 16u : required;
        m_buffer = new (std::nothrow) std::uint8_t[size];
        if (m_buffer == nullptr)
            return false;
        m_capacity = size;
    } else if (m_buffer == nullptr) {
        m_capacity = 0;
        return false;
    }
    m_data = reinterpret_cast<std::uint32_t*>(m_buffer + m_dataOffset);
    return true;
}

bool Picture::setSize(std::int32_t width, std::int32_t height, bool force)
{
    // A refused size returns before origin and clip are touched. On success the pixels are not
    // initialised: a new buffer has undefined contents and a reused one still holds old data.
    if (!reallocData(width, height, force))
        return false;
    m_width = width;
    m_height = height;
    m_originX = 0;
    m_originY = 0;
    m_clipping = false;
    m_clip = {0, 0, width, height};
    return true;
}

std::uint32_t Picture::getAnimationWidth() const noexcept
{
    // The picture may hold a strip of equal frames, and a count of 0 is read as 1 to avoid
    // dividing by zero. A vertical strip of 32 x 320 with 10 frames has frames of 32 x 32.
    const std::uint32_t count = m_numAnimations == 0 ? 1u : m_numAnimations;
    return m_orientation == eVertical ? std::uint32_t(m_width) : std::uint32_t(m_width) / count;
}

std::uint32_t Picture::getAnimationHeight() const noexcept
{
    const std::uint32_t count = m_numAnimations == 0 ? 1u : m_numAnimations;
    return m_orientation == eVertical ? std::uint32_t(m_height) / count : std::uint32_t(m_height);
}

void Picture::setClipRect(const GP::Rect& rect) noexcept
{
    m_clipping = true;
    // The whole picture seen from the origin. At 100 x 100 with the origin at (10, 10) it spans
    // -10 to 90, which the cut at 0 below reduces to 0 to 90; a clip of 50 to 200 then ends up as
    // 50 to 90.
    GP::Rect area{-m_originX, -m_originY, m_width - m_originX, m_height - m_originY};
    if (m_width <= 0 || m_height <= 0 || area.right <= 0 || area.bottom <= 0) {
        m_clip = {};
        return;
    }
    // Origin-relative coordinates below 0 are never drawable.
    area.left = std::max(area.left, 0);
    area.top = std::max(area.top, 0);
    const GP::Rect cut{std::max(area.left, rect.left), std::max(area.top, rect.top), std::min(area.right, rect.right),
                       std::min(area.bottom, rect.bottom)};
    // An empty result is stored with clipping still on, so the clipped methods draw nothing. It
    // does not mean unclipped.
    if (rect.isEmpty() || cut.isEmpty())
        m_clip = {};
    else
        m_clip = cut;
}

void Picture::resetClipRect() noexcept
{
    m_clipping = false;
    m_clip = {0, 0, m_width, m_height};
}

void Picture::setOrigin(GP::Point origin) noexcept
{
    if (!m_clipping) {
        m_originX = origin.x;
        m_originY = origin.y;
        return;
    }
    // Keep the clip over the same pixels.
    const std::int32_t dx = m_originX - origin.x;
    // Moving the origin from 0 to 10 turns a clip edge at 20 into 10, which is the same pixel
    // column or row.
    const std::int32_t dy = m_originY - origin.y;
    const GP::Rect moved{m_clip.left + dx, m_clip.top + dy, m_clip.right + dx, m_clip.bottom + dy};
    m_originX = origin.x;
    m_originY = origin.y;
    // Called after the new origin is stored, because the clip is cut against it. Whatever falls
    // below 0 is lost for good: moving the origin back does not bring that part of the clip back.
    setClipRect(moved);
}

void Picture::clear(std::uint32_t colour) noexcept
{
    // Fills the whole picture, whatever the origin and the clip rectangle are.
    if (m_data != nullptr)
        std::fill_n(m_data, std::size_t(m_width) * std::size_t(m_height), colour);
}

using namespace PICTURE_DETAIL;

namespace {

GP::Rect intersect(const GP::Rect& a, const GP::Rect& b) noexcept
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// The area [x, x + w) x [y, y + h) in 64 bits, so that far coordinates cannot wrap; then cut to r.
bool clipArea(const GP::Rect& r, std::int32_t& x, std::int32_t& y, std::int32_t& w, std::int32_t& h) noexcept
{
    const std::int64_t l = std::max<std::int64_t>(x, r.left);
    const std::int64_t t = std::max<std::int64_t>(y, r.top);
    const std::int64_t rr = std::min<std::int64_t>(std::int64_t(x) + w, r.right);
    const std::int64_t b = std::min<std::int64_t>(std::int64_t(y) + h, r.bottom);
    // Without overlap the arguments stay as they were. Otherwise they are replaced by the common
    // part: x = -5 and w = 20 against 0 to 10 become x = 0 and w = 10.
    if (l >= rr || t >= b)
        return false;
    x = std::int32_t(l);
    y = std::int32_t(t);
    w = std::int32_t(rr - l);
    h = std::int32_t(b - t);
    return true;
}

bool inside(const GP::Rect& r, std::int32_t x, std::int32_t y) noexcept
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

void Picture::setPixelUC(std::int32_t x, std::int32_t y, std::uint32_t colour) noexcept
{
    // The caller must make sure that the point lies in the picture.
    std::uint32_t& d = *pixelAddress(x, y);
    // The comparison is true exactly when the top byte, the alpha, is 0xFF; such a colour replaces
    // the pixel without blending.
    if (colour >= 0xFF000000u)
        d = colour;
    else if (m_legacyCompositing) {
        if (alphaOf(colour) != 0)
            d = legacyBlend(d, colour);
    } else
        d = standardOver(d, colour);
}

namespace {

// A line of negative length runs the other way: from x + length up to just before x.
bool startFromTheLowerEnd(std::int32_t& start, std::int32_t& length) noexcept
{
    if (length >= 0)
        return length > 0;
    // Start 10 with length -3 becomes start 7 with length 3, covering 7, 8 and 9.
    const std::int64_t from = std::int64_t(start) + length;
    // The smallest int has no positive counterpart, so negating it would overflow; a start below
    // the int range cannot be stored. Such lines are not drawn.
    if (length == INT32_MIN || from < INT32_MIN)
        return false;
    start = std::int32_t(from);
    length = -length;
    return true;
}

} // namespace

void Picture::drawLineHUC(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t colour) noexcept
{
    if (!startFromTheLowerEnd(x, length))
        return;
    std::uint32_t* d = pixelAddress(x, y);
    if (colour >= 0xFF000000u)
        std::fill_n(d, length, colour);
    else if (alphaOf(colour) == 0)
        return;
    else if (m_legacyCompositing)
        legacyRun(d, length, colour);
    else {
        // The colour is prepared once in a small buffer on the stack, which overRun then applies
        // to the whole run.
        std::uint32_t scratch[kPiece];
        fillScratch(scratch, colour);
        overRun(d, length, scratch);
    }
}

void Picture::drawLineVUC(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t colour) noexcept
{
    if (!startFromTheLowerEnd(y, length) || alphaOf(colour) == 0)
        return;
    std::uint32_t* d = pixelAddress(x, y);
    // Rows follow each other without padding, so the pixel below is exactly m_width entries
    // further on.
    const std::ptrdiff_t stride = m_width;
    if (colour >= 0xFF000000u) {
        for (std::int32_t i = 0; i < length; ++i)
            d[i * stride] = colour;
    } else if (m_legacyCompositing) {
        for (std::int32_t i = 0; i < length; ++i)
            d[i * stride] = legacyBlend(d[i * stride], colour);
    } else {
        // A column in pieces: gathered, composited like a run, written back.
        std::uint32_t scratch[kPiece];
        std::uint32_t column[kPiece];
        fillScratch(scratch, colour);
        for (std::int32_t i = 0; i < length; i += kPiece) {
            // The last piece may be shorter than kPiece.
            const int n = std::min(kPiece, length - i);
            for (int k = 0; k < n; ++k)
                column[k] = d[(i + k) * stride];
            alphaOver(scratch, column, n);
            for (int k = 0; k < n; ++k)
                d[(i + k) * stride] = column[k];
        }
    }
}

void Picture::drawLineH(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t colour) noexcept
{
    if (!m_clipping) {
        drawLineHUC(x, y, length, colour);
        return;
    }
    std::int32_t h = 1;
    // The length has to be made positive first, since clipArea finds no overlap for a negative
    // one. The later call in drawLineHUC then leaves start and length unchanged.
    if (startFromTheLowerEnd(x, length) && clipArea(m_clip, x, y, length, h))
        drawLineHUC(x, y, length, colour);
}

void Picture::drawLineV(std::int32_t x, std::int32_t y, std::int32_t length, std::uint32_t colour) noexcept
{
    if (!m_clipping) {
        drawLineVUC(x, y, length, colour);
        return;
    }
    std::int32_t w = 1;
    if (startFromTheLowerEnd(y, length) && clipArea(m_clip, x, y, w, length))
        drawLineVUC(x, y, length, colour);
}

namespace {

// Bresenham stepping shared by the unclipped and the clipped line: `plot` returns false to stop.
// Error terms are 64-bit, so lines spanning the whole int range cannot overflow them.
template <class Plot>
void stepLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Plot&& plot) noexcept
{
    const std::int64_t dx = std::int64_t(x1) - x0;
    const std::int64_t dy = std::int64_t(y1) - y0;
    const std::int64_t ax = 2 * std::abs(dx);
    const std::int64_t ay = 2 * std::abs(dy);
    const std::int32_t sx = dx < 0 ? -1 : 1;
    const std::int32_t sy = dy < 0 ? -1 : 1;
    std::int32_t x = x0;
    std::int32_t y = y0;
    // The longer axis advances by one each step and the error term decides when the other follows.
    // The end point is left out, so joined lines do not blend their common point twice. From (0,
    // 0) to (4, 2) the terms are ax = 8 and ay = 4, and the points are (0, 0), (1, 1), (2, 1) and
    // (3, 2).
    if (ay < ax) {
        if (!plot(x, y))
            return;
        std::int64_t e = ay - (ax >> 1);
        for (x += sx; x != x1; x += sx) {
            if (e >= 0) {
                y += sy;
                e -= ax;
            }
            if (!plot(x, y))
                return;
            e += ay;
        }
    } else {
        // Reached with dy of 0 only if dx is 0 too: a line without length draws nothing, not even
        // its start.
        if (dy == 0)
            return;
        if (!plot(x, y))
            return;
        std::int64_t e = ax - (ay >> 1);
        for (y += sy; y != y1; y += sy) {
            if (e >= 0) {
                x += sx;
                e -= ay;
            }
            if (!plot(x, y))
                return;
            e += ax;
        }
    }
}

} // namespace

void Picture::drawLineUC(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         std::uint32_t colour) noexcept
{
    stepLine(x0, y0, x1, y1, [&](std::int32_t x, std::int32_t y) {
        setPixelUC(x, y, colour);
        return true;
    });
}

// The area a clipped line or anti-aliased line may touch: the clip rectangle with clipping on,
// else the picture area relative to the origin. The stored clip rectangle with clipping off is
// (0, 0, width, height), which with an origin other than (0, 0) would reach past the buffer.
GP::Rect Picture::drawableArea() const noexcept
{
    if (m_clipping)
        return m_clip;
    return {-m_originX, -m_originY, m_width - m_originX, m_height - m_originY};
}

void Picture::drawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                       std::uint32_t colour) noexcept
{
    const GP::Rect area = drawableArea();
    // With both ends in the rectangle every point between them is in it as well, so the pixel
    // tests can be skipped.
    if (inside(area, x0, y0) && inside(area, x1, y1)) {
        drawLineUC(x0, y0, x1, y1, colour);
        return;
    }
    const GP::Rect box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    // The box includes its right and bottom edges while the area does not, hence the different
    // comparisons.
    if (box.left >= area.right || box.right < area.left || box.top >= area.bottom || box.bottom < area.top ||
        area.isEmpty())
        return;
    // Stop once the stepping leaves the area on its far side in an axis where the end lies beyond.
    const bool towardsRight = x1 >= x0;
    const bool towardsBottom = y1 >= y0;
    const std::int32_t stopX = towardsRight ? area.right : area.left - 1;
    const std::int32_t stopY = towardsBottom ? area.bottom : area.top - 1;
    // The stop is tested only if the end lies beyond it. For an area ending at 100, a line to x =
    // 150 stops on reaching x = 100, whereas a line to x = 100 ends there by itself.
    const bool testX = towardsRight ? x1 > area.right : x1 < area.left - 1;
    const bool testY = towardsBottom ? y1 > area.bottom : y1 < area.top - 1;
    drawLineBresenham(*this, x0, y0, x1, y1, colour, area.left, area.top, stopX, stopY, testX, testY);
}

void PICTURE_DETAIL::drawLineBresenham(Picture& picture, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                       std::int32_t y1, std::uint32_t colour, std::int32_t /*clipLeft*/,
                                       std::int32_t /*clipTop*/, std::int32_t stopX, std::int32_t stopY,
                                       bool testStopX, bool testStopY) noexcept
{
    const GP::Rect area = picture.drawableArea();
    const bool right = x1 >= x0;
    const bool down = y1 >= y0;
    stepLine(x0, y0, x1, y1, [&](std::int32_t x, std::int32_t y) {
        if (testStopX && (right ? x >= stopX : x <= stopX))
            return false;
        if (testStopY && (down ? y >= stopY : y <= stopY))
            return false;
        // Points ahead of the entry into the area are stepped over without drawing, which keeps
        // the error term, and so the slope, the same as for the unclipped line.
        if (inside(area, x, y))
            picture.setPixelUC(x, y, colour);
        return true;
    });
}

void Picture::drawLineAA(float x0, float y0, float x1, float y1, std::uint32_t colour) noexcept
{
    // Beyond 2^24 floats lose whole pixels and the 64-bit error terms could overflow.
    constexpr float kLimit = 16777216.0f;
    for (const float v : {x0, y0, x1, y1})
        if (!(std::fabs(v) <= kLimit))
            return;
    const GP::Rect area = drawableArea();
    if (m_clipping) {
        if (m_clip.isEmpty())
            return;
        const float minX = std::min(x0, x1);
        const float minY = std::min(y0, y1);
        const GP::Rect box{std::int32_t(minX), std::int32_t(minY), std::int32_t(minX + std::fabs(x1 - x0) + 1.0f),
                           std::int32_t(minY + std::fabs(y1 - y0) + 1.0f)};
        if (intersect(box, m_clip).isEmpty())
            return;
    }
    const std::uint32_t a = colour >> 24;
    const std::uint32_t rgb = colour & 0x00FFFFFF;
    // Both extents are scaled by the alpha. Their quotient is still the slope, and an alpha of 0
    // makes D zero, which ends the method below.
    const auto dxa = std::int64_t((x1 - x0) * float(a));
    const auto dya = std::int64_t((y1 - y0) * float(a));
    const bool steep = std::llabs(dxa) < std::llabs(dya);
    float major0 = steep ? y0 : x0;
    float major1 = steep ? y1 : x1;
    float minor0 = steep ? x0 : y0;
    float minor1 = steep ? x1 : y1;
    std::int64_t D = steep ? dya : dxa;
    std::int64_t N = steep ? dxa : dya;
    // The line is always walked in the growing direction of its longer axis; negating both extents
    // keeps the slope.
    if (major0 > major1) {
        std::swap(major0, major1);
        std::swap(minor0, minor1);
        D = -D;
        N = -N;
    }
    if (D <= 0)
        return;
    const auto modD = [D](std::int64_t v) {
        // The remainder of a negative value is negative in C++; adding D brings it into 0 to D -
        // 1, as the unsigned arithmetic of the weights requires.
        std::int64_t r = v % D;
        return r < 0 ? r + D : r;
    };
    const auto plot = [&](std::int64_t u, std::int64_t v, std::uint64_t alpha) {
        // For steep lines u runs along y, so the pair is swapped back here. This is also the only
        // bounds test before setPixelUC.
        const std::int64_t px = steep ? v : u;
        const std::int64_t py = steep ? u : v;
        if (px >= area.left && px < area.right && py >= area.top && py < area.bottom)
            setPixelUC(std::int32_t(px), std::int32_t(py), std::uint32_t((alpha & 0xFF) << 24) | rgb);
    };
    const auto ud = std::uint64_t(D);
    const auto fD = float(D);

    const auto us = std::int64_t(major0 + 0.5f);
    // The minor coordinate is carried as a multiple of D: dividing by D gives the pixel and the
    // remainder its share towards the next one.
    const auto iStart = std::int64_t((float(us) - major0) * float(N) + minor0 * fD);
    {
        const std::int64_t y = iStart / D;
        const auto frac = std::uint64_t(modD(iStart));
        const auto gap = std::uint64_t(modD(std::int64_t((major0 + 0.5f) * fD)));
        // An end pixel is weakened further by how much of it the line covers. A line from (0, 0)
        // to (10, 5) with alpha 255 has D = 2550 and gap = 1275, so its first pixel gets 1275 *
        // 255 / 2550 = 127.
        plot(us, y, ((ud - gap) * (((ud - frac) * a / ud) & 0xFF)) / ud);
        plot(us, y + 1, ((ud - gap) * ((frac * a / ud) & 0xFF)) / ud);
    }
    const auto ue = std::int64_t(major1 + 0.5f);
    {
        const auto iEnd = std::int64_t((float(ue) - major1) * float(N) + minor1 * fD);
        const std::int64_t y = iEnd / D;
        const auto frac = std::uint64_t(modD(iEnd));
        const auto gap = std::uint64_t(modD(std::int64_t((major1 + 0.5f) * fD)));
        plot(ue, y, (gap * ((a * (ud - frac) / ud) & 0xFF)) / ud);
        plot(ue, y + 1, (gap * ((a * frac / ud) & 0xFF)) / ud);
    }
    // The span, limited to the drawable major extent: pixels outside it are never drawn.
    const std::int64_t lo = steep ? area.top : area.left;
    const std::int64_t hi = steep ? area.bottom : area.right;
    const std::int64_t first = std::max(us + 1, lo);
    const std::int64_t last = std::min(ue, hi);
    std::int64_t I = iStart + N * (first - us);
    for (std::int64_t u = first; u < last; ++u, I += N) {
        const std::int64_t y = I / D;
        const auto frac = std::uint64_t(modD(I));
        // The alpha is split between two neighbouring pixels. On the line from (0, 0) to (10, 5)
        // with alpha 255, position 1 has I = 1275 and D = 2550, so rows 0 and 1 get 127 each.
        plot(u, y, a * (ud - frac) / ud);
        plot(u, y + 1, a * frac / ud);
    }
}

void Picture::drawRectangle(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                            std::uint32_t colour) noexcept
{
    if (width <= 0 || height <= 0)
        return;
    const auto outline = [&](std::int32_t l, std::int32_t t, std::int32_t w, std::int32_t h) {
        drawLineHUC(l, t, w, colour);
        if (h < 2)
            return;
        drawLineHUC(l, t + h - 1, w, colour);
        if (h > 2) {
            // The sides leave out the top and bottom rows, so a translucent colour is not blended
            // twice at the corners. With height 4 the sides cover rows 1 and 2.
            drawLineVUC(l, t + 1, h - 2, colour);
            drawLineVUC(l + w - 1, t + 1, h - 2, colour);
        }
    };
    if (!m_clipping) {
        outline(x, y, width, height);
        return;
    }
    std::int32_t l = x, t = y, w = width, h = height;
    if (!clipArea(m_clip, l, t, w, h))
        return;
    if (l == x && t == y && w == width && h == height) {
        outline(x, y, width, height);
        return;
    }
    // A side that was cut lies outside the clip and must not be drawn at the clip edge instead.
    // With x = -5, width 10 and a clip from 0 to 10, the left side is omitted and the right one is
    // drawn at column 4.
    const bool topCut = t > y;
    const bool bottomCut = std::int64_t(t) + h < std::int64_t(y) + height;
    const bool leftCut = l > x;
    const bool rightCut = std::int64_t(l) + w < std::int64_t(x) + width;
    if (!topCut) {
        drawLineHUC(l, t, w, colour);
        // With one visible row the top edge has covered it, and going on could blend that row
        // again as the bottom edge.
        if (h < 2)
            return;
    }
    if (!bottomCut)
        drawLineHUC(l, t + h - 1, w, colour);
    // The sides skip a row only where a horizontal edge was drawn in it; at a cut edge they run up
    // to the clip.
    const std::int32_t rowsTop = t + (topCut ? 0 : 1);
    const std::int32_t rowsBottom = t + h - (bottomCut ? 0 : 1);
    if (rowsBottom > rowsTop) {
        if (!leftCut)
            drawLineVUC(l, rowsTop, rowsBottom - rowsTop, colour);
        if (!rightCut)
            drawLineVUC(l + w - 1, rowsTop, rowsBottom - rowsTop, colour);
    }
}

void Picture::fillArea(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       std::uint32_t colour) noexcept
{
    if (!m_clipping) {
        fillAreaUC(x, y, width, height, colour);
        return;
    }
    // clipArea overwrites the four arguments with the visible part, which is then filled without
    // further tests.
    if (width > 0 && height > 0 && clipArea(m_clip, x, y, width, height))
        fillAreaUC(x, y, width, height, colour);
}

void Picture::fillAreaUC(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         std::uint32_t colour) noexcept
{
    // A colour with alpha 0 would change nothing.
    if (width <= 0 || height <= 0 || (colour < 0xFF000000u && alphaOf(colour) == 0))
        return;
    std::uint32_t* d = pixelAddress(x, y);
    // Rows as wide as the picture follow each other in memory, so the whole block can be treated
    // as one long line.
    if (width == m_width || height < 2) {
        // One contiguous run.
        const std::int64_t n = std::int64_t(width) * height;
        if (colour >= 0xFF000000u)
            std::fill_n(d, n, colour);
        else if (m_legacyCompositing)
            legacyRun(d, int(n), colour);
        else {
            std::uint32_t scratch[kPiece];
            fillScratch(scratch, colour);
            overRun(d, int(n), scratch);
        }
        return;
    }
    if (colour >= 0xFF000000u) {
        for (std::int32_t r = 0; r < height; ++r)
            std::fill_n(d + std::ptrdiff_t(r) * m_width, width, colour);
        return;
    }
    PictureSCALAR::fillAreaTransparent(d, colour, width, height, m_width, m_legacyCompositing);
}

void PictureSCALAR::fillAreaTransparent(std::uint32_t* first, std::uint32_t colour, int width, int height, int stride,
                                        bool legacy) noexcept
{
    if (width <= 0 || height <= 0)
        return;
    if (legacy) {
        for (int r = 0; r < height; ++r)
            legacyRun(first + std::ptrdiff_t(r) * stride, width, colour);
        return;
    }
    // Filled once and used for all rows, since the colour does not change.
    std::uint32_t scratch[kPiece];
    fillScratch(scratch, colour);
    for (int r = 0; r < height; ++r)
        overRun(first + std::ptrdiff_t(r) * stride, width, scratch);
}

void Picture::invertArea(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) noexcept
{
    if (width <= 0 || height <= 0)
        return;
    if (m_clipping && !clipArea(m_clip, x, y, width, height))
        return;
    for (std::int32_t r = 0; r < height; ++r) {
        std::uint32_t* d = pixelAddress(x, y + r);
        // Flips the colour bits and keeps the alpha: 0xFF102030 becomes 0xFFEFDFCF. Inverting the
        // same area twice restores it.
        for (std::int32_t i = 0; i < width; ++i)
            d[i] ^= 0x00FFFFFFu;
    }
}

void Picture::copyAreaUC(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const Picture& source,
                         std::int32_t sx, std::int32_t sy) noexcept
{
    // Neither picture's bounds nor the clip rectangle is tested, so both areas must lie inside
    // their pictures.
    if (width <= 0 || height <= 0)
        return;
    const bool blend = source.hasAlphaChannel();
    // The older compositing is used as soon as one of the two pictures asks for it.
    const bool legacy = m_legacyCompositing || source.getUseLegacyAlphaCompositing();
    // A picture scrolled within itself is copied from the far end, so no row is read after it
    // has been overwritten.
    const bool backwards = &source == this && pixelAddress(x, y) > source.pixelAddress(sx, sy);
    for (std::int32_t i = 0; i < height; ++i) {
        // For a height of 3 the backward order is rows 2, 1, 0.
        const std::int32_t r = backwards ? height - 1 - i : i;
        std::uint32_t* d = pixelAddress(x, y + r);
        const std::uint32_t* s = source.pixelAddress(sx, sy + r);
        if (!blend)
            std::memmove(d, s, std::size_t(width) * 4);
        else if (!legacy)
            alphaOver(s, d, width);
        else
            for (std::int32_t i = 0; i < width; ++i)
                legacyCopyPixel(d[i], s[i]);
    }
}

} // namespace OV::UIA
