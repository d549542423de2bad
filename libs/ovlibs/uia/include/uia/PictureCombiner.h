/*
 * Turns requests to draw a source picture into functor calls on plain rectangles of the
 * destination. Single copies go through combine, which cuts the rectangle to the destination's
 * clip; tiled areas are cut in combineAndRepeatSource, which passes the starting phase on to the
 * unclipped tiling loop. The nine-patch method splits target and frame into rows and columns and
 * hands each part to one of those two. It narrows the destination's clip while it does so, so that
 * clip is working state during the call, and ClipRestore puts it back. With clipping off,
 * rectangles reach the functor as the caller gave them.
 */
#pragma once
// PictureCombiner: a short-lived object on the stack that binds a destination picture and a pixel
// functor, and draws source pictures through it: clipped copies, animation frames, tiles and
// nine-patches (corners copied, edges and centre tiled, never scaled). All pixel work is the
// functor's; CopySource does that of Picture::copyAreaUC. Same thread as the destination.

#include <algorithm>
#include <cstdint>

#include "uia/Picture.h"

namespace OV::UIA {

namespace PictureCombinerFunctors {
// Shows the call shape a functor needs: destination rectangle, then source picture and source
// position. copyAreaUC does not clip, so the cutting done by the combiner beforehand is what keeps
// the writes inside the clip.
struct CopySource {
    void operator()(Picture& destination, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                    const Picture& source, std::int32_t sx, std::int32_t sy) const
    {
        destination.copyAreaUC(x, y, width, height, source, sx, sy);
    }
};
} // namespace PictureCombinerFunctors

// Bits of the per-frame part masks: a set bit leaves that nine-patch part undrawn.
enum ePicturePart : std::uint32_t {
    // The bits run row by row from the top left. For example, 0x005 hides both top corners and
    // 0x1EF leaves only the centre. Only the nine-patch part of
    // combineStretchedApplySourceAnimation looks at them.
    kPartTopLeft = 0x001,
    kPartTop = 0x002,
    kPartTopRight = 0x004,
    kPartLeft = 0x008,
    kPartCentre = 0x010,
    kPartRight = 0x020,
    kPartBottomLeft = 0x040,
    kPartBottom = 0x080,
    kPartBottomRight = 0x100,
};

// Holds the destination by reference and a copy of the functor, so the destination must outlive
// the combiner.
template <class Functor>
class PictureCombiner {
public:
    explicit PictureCombiner(Picture& destination, Functor functor = Functor{})
        : m_dest(destination), m_functor(functor)
    {
    }
    virtual ~PictureCombiner() = default;
    PictureCombiner(const PictureCombiner&) = delete;
    PictureCombiner& operator=(const PictureCombiner&) = delete;

    // Copy clipped to the destination's clip; the source position follows what is cut off.
    void combine(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const Picture& source,
                 std::int32_t sx, std::int32_t sy);
    // One animation frame (clamped to the last) at (x, y), or a rectangle of that frame.
    void combineApplySourceAnimations(std::int32_t x, std::int32_t y, const Picture& source, std::uint32_t frame,
                                      const GP::Rect* sourceRect);
    // One frame into the target, as a nine-patch when the source is resizable. The destination's
    // origin and clip state are restored afterwards, also when the functor throws.
    void combineStretchedApplySourceAnimation(const GP::Rect& target, const Picture& source, std::uint32_t frame,
                                              const GP::Rect* clip);
    // Fills the area with copies of the tile (sx, sy, tileWidth, tileHeight).
    void combineAndRepeatSource(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                const Picture& source, std::int32_t sx, std::int32_t sy, std::int32_t tileWidth,
                                std::int32_t tileHeight);
    // The same without clipping; the first column and band start in the tile at the phase.
    void combineAndRepeatSourceUnclipped(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                         const Picture& source, std::int32_t sx, std::int32_t sy,
                                         std::int32_t tileWidth, std::int32_t tileHeight, std::int32_t phaseX,
                                         std::int32_t phaseY);

private:
    // Top left pixel of a frame within the whole source picture; callers add it to their positions
    // inside the frame.
    struct FrameOrigin {
        std::int32_t x;
        std::int32_t y;
    };
    static FrameOrigin frameOrigin(const Picture& source, std::uint32_t frame, std::uint32_t& index) noexcept;
    // Call it only while a ClipRestore is alive, because nothing in here remembers the clip it
    // replaces.
    void setTemporaryClip(const GP::Rect& clip) noexcept;

    // Puts back the destination's origin and clip state at the end of a nine-patch call.
    class ClipRestore {
    public:
        explicit ClipRestore(Picture& p) noexcept
            : m_p(p), m_clipping(p.m_clipping), m_clip(p.m_clip), m_originX(p.m_originX), m_originY(p.m_originY)
        {
        }
        // Writes the clip fields directly, through the friendship Picture grants to
        // PictureCombiner, so a clip that was active returns exactly as it was saved. Running as a
        // destructor covers normal exits and exceptions alike.
        ~ClipRestore()
        {
            m_p.m_originX = m_originX;
            m_p.m_originY = m_originY;
            if (m_clipping) {
                m_p.m_clipping = true;
                m_p.m_clip = m_clip;
            } else
                m_p.resetClipRect();
        }
        // A copy would put the state back a second time, possibly over later changes.
        ClipRestore(const ClipRestore&) = delete;
        ClipRestore& operator=(const ClipRestore&) = delete;

    private:
        Picture& m_p;
        bool m_clipping;
        GP::Rect m_clip;
        std::int32_t m_originX;
        std::int32_t m_originY;
    };

    Picture& m_dest;
    // Called as a non-const member, so a functor may keep state from one call to the next.
    Functor m_functor;
};

// Intersects the rectangle with the clip and moves the source start by the amount cut at the left
// and top. With x = -3, width 10 and a clip from 0 to 5, columns 0 to 4 are drawn and the source
// starts at sx + 3.
template <class Functor>
void PictureCombiner<Functor>::combine(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                       const Picture& source, std::int32_t sx, std::int32_t sy)
{
    if (!m_dest.isClipping()) {
        m_functor(m_dest, x, y, width, height, source, sx, sy);
        return;
    }
    const GP::Rect c = m_dest.getClipRect();
    // The edges are 64-bit because x + width may exceed the 32-bit range; after the intersection
    // the values fit 32 bits again.
    const std::int64_t l = std::max<std::int64_t>(x, c.left);
    const std::int64_t t = std::max<std::int64_t>(y, c.top);
    const std::int64_t r = std::min<std::int64_t>(std::int64_t(x) + width, c.right);
    const std::int64_t b = std::min<std::int64_t>(std::int64_t(y) + height, c.bottom);
    if (l >= r || t >= b)
        return;
    m_functor(m_dest, std::int32_t(l), std::int32_t(t), std::int32_t(r - l), std::int32_t(b - t), source,
              std::int32_t(sx + (l - x)), std::int32_t(sy + (t - y)));
}

// Finds where a frame starts and writes the clamped frame number to index, which the nine-patch
// code also uses to pick the part mask. Pictures with 0 or 1 frames give index 0 and the position
// (0, 0).
template <class Functor>
typename PictureCombiner<Functor>::FrameOrigin
PictureCombiner<Functor>::frameOrigin(const Picture& source, std::uint32_t frame, std::uint32_t& index) noexcept
{
    const std::uint32_t count = source.getNumAnimations();
    index = 0;
    if (count <= 1)
        return {0, 0};
    // count is at least 2 here, so count - 1 cannot wrap.
    index = std::min(frame, count - 1);
    if (source.isHorizontalAnimation())
        return {std::int32_t(std::uint32_t(source.getWidth()) / count * index), 0};
    // Dividing before multiplying keeps every frame the same size; leftover pixels at the end
    // belong to no frame. A height of 100 with 3 frames gives 33 rows each, and asking for frame 7
    // gives index 2 at row 66.
    return {0, std::int32_t(index * (std::uint32_t(source.getHeight()) / count))};
}

// A sourceRect is relative to the frame, so the frame's position is added to it; without one the
// whole frame is drawn.
template <class Functor>
void PictureCombiner<Functor>::combineApplySourceAnimations(std::int32_t x, std::int32_t y, const Picture& source,
                                                            std::uint32_t frame, const GP::Rect* sourceRect)
{
    std::int32_t sx = sourceRect ? sourceRect->left : 0;
    std::int32_t sy = sourceRect ? sourceRect->top : 0;
    std::int32_t w = sourceRect ? sourceRect->right - sourceRect->left : source.getWidth();
    std::int32_t h = sourceRect ? sourceRect->bottom - sourceRect->top : source.getHeight();
    if (source.getNumAnimations() > 1) {
        std::uint32_t index = 0;
        const FrameOrigin o = frameOrigin(source, frame, index);
        sx += o.x;
        sy += o.y;
        if (!sourceRect) {
            w = std::int32_t(source.getAnimationWidth());
            h = std::int32_t(source.getAnimationHeight());
        }
    }
    // Only the start is tested against the source's right and bottom edges; the size is passed on
    // uncut.
    if (sx >= source.getWidth() || sy >= source.getHeight())
        return;
    combine(x, y, w, h, source, sx, sy);
}

template <class Functor>
void PictureCombiner<Functor>::combineAndRepeatSource(std::int32_t x, std::int32_t y, std::int32_t width,
                                                      std::int32_t height, const Picture& source, std::int32_t sx,
                                                      std::int32_t sy, std::int32_t tileWidth, std::int32_t tileHeight)
{
    if (tileWidth <= 0 || tileHeight <= 0)
        return;
    if (!m_dest.isClipping()) {
        // Passing sx and sy as the phases starts the pattern at the tile's top left corner.
        combineAndRepeatSourceUnclipped(x, y, width, height, source, sx, sy, tileWidth, tileHeight, sx, sy);
        return;
    }
    const GP::Rect c = m_dest.getClipRect();
    const std::int64_t l = std::max<std::int64_t>(x, c.left);
    const std::int64_t t = std::max<std::int64_t>(y, c.top);
    const std::int64_t r = std::min<std::int64_t>(std::int64_t(x) + width, c.right);
    const std::int64_t b = std::min<std::int64_t>(std::int64_t(y) + height, c.bottom);
    if (l >= r || t >= b)
        return;
    // The phase is a position in the source picture, not an offset in the tile. It keeps the
    // pattern anchored at (x, y) whatever the clip cuts off. With x = 0, a clip starting at 25, a
    // tile 10 wide and sx = 4, it is 4 + 25 % 10 = 9. Since l is never below x, the remainder is
    // never negative.
    const auto phaseX = std::int32_t(sx + (l - x) % tileWidth);
    const auto phaseY = std::int32_t(sy + (t - y) % tileHeight);
    combineAndRepeatSourceUnclipped(std::int32_t(l), std::int32_t(t), std::int32_t(r - l), std::int32_t(b - t), source,
                                    sx, sy, tileWidth, tileHeight, phaseX, phaseY);
}

// Walks bands downwards and columns rightwards, one functor call per tile piece. The phases must
// lie inside the tile; one at or past its end makes the first piece empty and nothing is drawn.
template <class Functor>
void PictureCombiner<Functor>::combineAndRepeatSourceUnclipped(std::int32_t x, std::int32_t y, std::int32_t width,
                                                               std::int32_t height, const Picture& source,
                                                               std::int32_t sx, std::int32_t sy,
                                                               std::int32_t tileWidth, std::int32_t tileHeight,
                                                               std::int32_t phaseX, std::int32_t phaseY)
{
    if (width <= 0 || height <= 0 || tileWidth <= 0 || tileHeight <= 0)
        return;
    std::int32_t bandY = y;
    std::int32_t bandSrcY = phaseY;
    std::int32_t bandH = std::min(height, sy + tileHeight - phaseY);
    while (bandY < y + height && bandH > 0) {
        std::int32_t colX = x;
        std::int32_t colSrcX = phaseX;
        // The first column takes only what is left of the tile after the phase, later ones a full
        // tile, the last the remainder. With sx = 0, tile width 10, phase 7 and width 25, the
        // columns are 3, 10, 10 and 2 wide.
        std::int32_t colW = std::min(width, sx + tileWidth - phaseX);
        while (colX < x + width && colW > 0) {
            m_functor(m_dest, colX, bandY, colW, bandH, source, colSrcX, bandSrcY);
            colX += colW;
            colSrcX = sx;
            colW = std::min(tileWidth, x + width - colX);
        }
        bandY += bandH;
        bandSrcY = sy;
        bandH = std::min(tileHeight, y + height - bandY);
    }
}

// Intersects with a clip already set, so a nested drawing can narrow the caller's clip but never
// widen it.
template <class Functor>
void PictureCombiner<Functor>::setTemporaryClip(const GP::Rect& clip) noexcept
{
    GP::Rect c = clip;
    if (m_dest.isClipping()) {
        const GP::Rect cur = m_dest.getClipRect();
        c = {std::max(c.left, cur.left), std::max(c.top, cur.top), std::min(c.right, cur.right),
             std::min(c.bottom, cur.bottom)};
    }
    m_dest.setClipRect(c);
}

template <class Functor>
void PictureCombiner<Functor>::combineStretchedApplySourceAnimation(const GP::Rect& target, const Picture& source,
                                                                    std::uint32_t frame, const GP::Rect* clip)
{
    std::uint32_t index = 0;
    const FrameOrigin o = frameOrigin(source, frame, index);
    const auto fw = std::int32_t(source.getAnimationWidth());
    const auto fh = std::int32_t(source.getAnimationHeight());
    const std::uint32_t flags = source.getResizeFlags();
    const std::int32_t targetW = target.right - target.left;
    const std::int32_t targetH = target.bottom - target.top;

    // A source that is not resizable keeps its frame size: only the target's top left corner
    // counts, and its right and bottom edges do not cut the picture.
    if (flags == 0) {
        if (!clip) {
            combine(target.left, target.top, fw, fh, source, o.x, o.y);
            return;
        }
        ClipRestore restore(m_dest);
        setTemporaryClip(*clip);
        combine(target.left, target.top, fw, fh, source, o.x, o.y);
        return;
    }
    if (source.getWidth() == targetW && source.getHeight() == targetH &&
        (!clip || (clip->right - clip->left == targetW && clip->bottom - clip->top == targetH))) {
        const std::int32_t x = clip ? clip->left : target.left;
        const std::int32_t y = clip ? clip->top : target.top;
        combine(x, y, fw, fh, source, o.x, o.y);
        return;
    }

    // Borders count only along a resizable axis. Along the other they are 0, so the middle part
    // spans the whole frame there and is tiled over the target.
    const std::int32_t left = (flags & PictureProperties::kHorzResizable) ? source.getFixedLeft() : 0;
    const std::int32_t right = (flags & PictureProperties::kHorzResizable) ? source.getFixedRight() : 0;
    const std::int32_t top = (flags & PictureProperties::kVertResizable) ? source.getFixedTop() : 0;
    const std::int32_t bottom = (flags & PictureProperties::kVertResizable) ? source.getFixedBottom() : 0;
    const std::int32_t wc = fw - left - right;
    const std::int32_t hc = fh - top - bottom;
    // The borders must leave at least one pixel between them to repeat. A frame 20 wide with
    // borders of 8 and 8 leaves 4; with 10 and 10 nothing is drawn.
    if (wc < 1 || hc < 1)
        return;
    const auto& masks = source.getPartMasks();
    // A frame without an entry in the list gets mask 0, which draws all its parts.
    const std::uint32_t mask = index < masks.size() ? masks[index] : 0;
    const auto on = [mask](std::uint32_t part) { return (mask & part) == 0; };

    // Must come before setTemporaryClip, or it would save the temporary clip as the state to put
    // back.
    ClipRestore restore(m_dest);
    setTemporaryClip(clip ? *clip : target);

    const std::int32_t L = target.left;
    const std::int32_t T = target.top;
    // R and B are where the right and bottom borders begin. For a target from 100 to 200 with
    // borders 10 and 15, R is 185 and midW is 185 - 110 = 75.
    const std::int32_t R = target.right - right;
    const std::int32_t B = target.bottom - bottom;
    // Source columns and rows of the three parts, shifted to the chosen frame. With o.x = 40, fw =
    // 40 and borders 10 and 15, wc is 15 and the columns start at 40, 50 and 65.
    const std::int32_t col0 = o.x;
    const std::int32_t col1 = o.x + left;
    const std::int32_t col2 = o.x + left + wc;
    const std::int32_t row0 = o.y;
    const std::int32_t row1 = o.y + top;
    const std::int32_t row2 = o.y + top + hc;
    // Zero or negative when the target is smaller than its borders; the tiling methods then draw
    // nothing for the middle parts.
    const std::int32_t midW = R - (L + left);
    const std::int32_t midH = B - (T + top);

    if (top > 0) {
        if (left > 0 && on(kPartTopLeft))
            combine(L, T, left, top, source, col0, row0);
        // The tile is as high as the area, so this edge repeats sideways only; the left and right
        // edges likewise repeat only downwards.
        if (on(kPartTop))
            combineAndRepeatSource(L + left, T, midW, top, source, col1, row0, wc, top);
        if (right > 0 && on(kPartTopRight))
            combine(R, T, right, top, source, col2, row0);
    }
    if (left > 0 && on(kPartLeft))
        combineAndRepeatSource(L, T + top, left, midH, source, col0, row1, left, hc);
    // Needs no size test, since wc and hc are at least 1 here.
    if (on(kPartCentre))
        combineAndRepeatSource(L + left, T + top, midW, midH, source, col1, row1, wc, hc);
    if (right > 0 && on(kPartRight))
        combineAndRepeatSource(R, T + top, right, midH, source, col2, row1, right, hc);
    if (bottom > 0) {
        if (left > 0 && on(kPartBottomLeft))
            combine(L, B, left, bottom, source, col0, row2);
        if (on(kPartBottom))
            combineAndRepeatSource(L + left, B, midW, bottom, source, col1, row2, wc, bottom);
        if (right > 0 && on(kPartBottomRight))
            combine(R, B, right, bottom, source, col2, row2);
    }
}

// Keeps including files from instantiating this combiner themselves; one source file must hold the
// matching explicit instantiation. Other functors are instantiated from the definitions above.
extern template class PictureCombiner<PictureCombinerFunctors::CopySource>;

} // namespace OV::UIA
