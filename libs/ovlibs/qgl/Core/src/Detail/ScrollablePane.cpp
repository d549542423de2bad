/*
 * Lays out, draws and operates the scrollbars, buttons and corner of a pane whose content belongs
 * to a derived class. recalcLayout decides which bars show, places tracks and buttons and ends in
 * recalcScrollbarHandles, which fits the handles to m_origin. That origin normally runs from work
 * size minus total size up to 0, so scrolling down makes it more negative. A press makes
 * startWorkMode set m_workMode, moves and timer ticks act on that mode, and endWorkMode returns it
 * to eIdle. Values taken over by read or applyStaticDefaultSetup need initScrollablePane
 * afterwards, which allocates pictures and lays out.
 */
#include "qgl/ScrollablePane.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gp/Stream.h"
#include "qgl/Events.h"
#include "qgl/PictureManager.h"
#include "qgl/ResourceManager.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

namespace OV::QGL::DETAIL {

namespace {

constexpr std::uint32_t kHandleColour = 0xFF516861u;
constexpr std::uint32_t kTrackColour = 0xFFB0B0B0u;

ScrollablePane::tPartItem partItem(eDrawMode mode, std::uint32_t colour, GP::Rect rect)
{
    ScrollablePane::tPartItem part;
    part.item.setDrawMode(mode);
    part.item.setColour(colour);
    part.rect = rect;
    return part;
}

// Right and bottom edges lie outside, so a point on the border between two touching parts hits
// just one of them.
bool inside(const GP::Rect& r, GP::Point p) noexcept
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Overlap test with the same half-open edges: spans 0 to 10 and 10 to 20 only touch and do not
// meet. An empty rectangle meets nothing, even when it lies inside the other one.
bool meets(const GP::Rect& a, const GP::Rect& b) noexcept
{
    return !a.isEmpty() && !b.isEmpty() && a.left < b.right && b.left < a.right && a.top < b.bottom &&
           b.top < a.bottom;
}

int width(const GP::Rect& r) noexcept
{
    return r.right - r.left;
}

int height(const GP::Rect& r) noexcept
{
    return r.bottom - r.top;
}

// A pane that holds the constructor defaults and whose owner operations do nothing.
class StaticScrollablePaneInitializer : public ScrollablePane {
public:
    StaticScrollablePaneInitializer() : ScrollablePane(s_empty) {}
    void setMouseCapture() override {}
    bool hasMouseCapture() const override { return false; }
    bool releaseMouseCapture() override { return true; }
    void setTimer(unsigned int, unsigned int) override {}
    void deleteTimer(unsigned int) override {}
    // Leaves both arguments as they are; the callers here set them to 0 first and so see an empty
    // content.
    void getTotalSize(int&, int&) const override {}
    void invalidateScrollablePane() override {}
    bool setPanelItemPictureID(PanelItem& item, unsigned int id) override
    {
        item.getPictureRef().setID(id);
        // False tells setItemPictureID that no new layout is needed.
        return false;
    }

private:
    // Static because the base constructor takes it by reference and runs before any member of this
    // class exists.
    static inline const GP::Rect s_empty{};
};

StaticScrollablePaneInitializer& defaultSetupPane()
{
    // Built on the first call, so the static pointer below can be set from it during start-up. It
    // is one shared object: whatever is changed on it becomes the default for panes that call
    // applyStaticDefaultSetup later.
    static StaticScrollablePaneInitializer pane;
    return pane;
}

} // namespace

// Stands in for a pane whose own m_navButtonsPosition is 0. The value 3 puts one button at each
// end of the bar; layoutButtons shows what 1 and 2 do.
std::uint32_t ScrollablePane::s_eDefaultNavButtonsPosition = 3;
ScrollablePane* ScrollablePane::s_pScrollablePaneDefaultSetup = &defaultSetupPane();

// Gives the parts a thickness of 12 and their draw modes, but no positions. No layout can run
// here, because recalcLayout calls the virtual getTotalSize, and the derived class that answers it
// is not constructed yet.
ScrollablePane::ScrollablePane(const GP::Rect& ownerRect)
    : m_ownerRect(ownerRect),
      m_horzHandle(partItem(eDrawColour, kHandleColour, {0, 0, 0, 12})),
      m_horzTrack(partItem(eDrawNothing, kTrackColour, {0, 0, 0, 12})),
      m_vertHandle(partItem(eDrawColour, kHandleColour, {0, 0, 12, 0})),
      m_vertTrack(partItem(eDrawNothing, kTrackColour, {0, 0, 12, 0})),
      m_zisl(partItem(eDrawColour, kHandleColour, {0, 0, 12, 12})),
      m_zosr(partItem(eDrawColour, kHandleColour, {0, 0, 12, 12})),
      m_zisu(partItem(eDrawColour, kHandleColour, {0, 0, 12, 12})),
      m_zosd(partItem(eDrawColour, kHandleColour, {0, 0, 12, 12})),
      m_corner(partItem(eDrawColour, kTrackColour, {0, 0, 12, 12})),
      m_extraLeft(partItem(eDrawColour, kHandleColour, {0, 0, 12, 12})),
      m_extraRight(partItem(eDrawColour, kHandleColour, {0, 0, 12, 12})),
      m_extraUp(partItem(eDrawColour, kHandleColour, {0, 0, 12, 12})),
      m_extraDown(partItem(eDrawColour, kHandleColour, {0, 0, 12, 12}))
{
}

// Visits all thirteen parts in a fixed order. applyStaticDefaultSetup pairs this order with an
// array of its own, so a part added or moved here has to be added or moved there too.
template <class F>
void ScrollablePane::forEachItem(F f)
{
    for (tPartItem* item : {&m_horzHandle, &m_horzTrack, &m_vertHandle, &m_vertTrack, &m_zisl, &m_zosr, &m_zisu,
                            &m_zosd, &m_corner, &m_extraLeft, &m_extraRight, &m_extraUp, &m_extraDown})
        f(*item);
}

// --- setters ---

void ScrollablePane::changed()
{
    // The layout comes first, so that the owner invalidates and redraws with the new rectangles.
    recalcLayout();
    invalidateScrollablePane();
}

// Shared by the single border setters and setSBWorkAreaDist. A negative or unchanged value is
// dropped without a layout, so repeated calls cost nothing.
void ScrollablePane::setBorder(int& field, int v)
{
    if (v < 0 || v == field)
        return;
    field = v;
    changed();
}

void ScrollablePane::setPaneBorderLeft(int v) { setBorder(m_paneBorderLeft, v); }
void ScrollablePane::setPaneBorderTop(int v) { setBorder(m_paneBorderTop, v); }
void ScrollablePane::setPaneBorderRight(int v) { setBorder(m_paneBorderRight, v); }
void ScrollablePane::setPaneBorderBottom(int v) { setBorder(m_paneBorderBottom, v); }

void ScrollablePane::setPaneBordersAll(int v)
{
    // Refuses negative values as setBorder does, but lays out even when all four borders already
    // have this value.
    if (v < 0)
        return;
    m_paneBorderLeft = m_paneBorderTop = m_paneBorderRight = m_paneBorderBottom = v;
    changed();
}

void ScrollablePane::setWorkAreaBorderLeft(int v) { setBorder(m_workBorderLeft, v); }
void ScrollablePane::setWorkAreaBorderTop(int v) { setBorder(m_workBorderTop, v); }
void ScrollablePane::setWorkAreaBorderRight(int v) { setBorder(m_workBorderRight, v); }
void ScrollablePane::setWorkAreaBorderBottom(int v) { setBorder(m_workBorderBottom, v); }

void ScrollablePane::setWorkAreaBordersAll(int v)
{
    m_workBorderLeft = m_workBorderTop = m_workBorderRight = m_workBorderBottom = v;
    changed();
}

void ScrollablePane::setSBBorderLeft(int v) { setBorder(m_sbBorderLeft, v); }
void ScrollablePane::setSBBorderTop(int v) { setBorder(m_sbBorderTop, v); }
void ScrollablePane::setSBBorderRight(int v) { setBorder(m_sbBorderRight, v); }
void ScrollablePane::setSBBorderBottom(int v) { setBorder(m_sbBorderBottom, v); }

void ScrollablePane::setSBBordersAll(int v)
{
    if (v < 0 || (m_sbBorderLeft == v && m_sbBorderTop == v && m_sbBorderRight == v && m_sbBorderBottom == v))
        return;
    m_sbBorderLeft = m_sbBorderTop = m_sbBorderRight = m_sbBorderBottom = v;
    changed();
}

void ScrollablePane::setSBWorkAreaDist(int v) { setBorder(m_sbWorkAreaDist, v); }

void ScrollablePane::setSBHandleOffset(const GP::Point& offset)
{
    if (offset == m_handleOffset)
        return;
    m_handleOffset = offset;
    // The offset only insets the handles within their tracks, so tracks, buttons and work area can
    // stay as they are.
    recalcScrollbarHandles();
    invalidateScrollablePane();
}

void ScrollablePane::setLayout(eLayout layout)
{
    if (layout == m_layout)
        return;
    m_layout = layout;
    changed();
}

void ScrollablePane::setVertScrollbarVisibility(eScrollBarVisibility visibility)
{
    if (visibility == m_vertVisibility)
        return;
    m_vertVisibility = visibility;
    changed();
}

void ScrollablePane::setHorzScrollbarVisibility(eScrollBarVisibility visibility)
{
    if (visibility == m_horzVisibility)
        return;
    m_horzVisibility = visibility;
    changed();
}

void ScrollablePane::setItemDrawMode(tPartItem& item, eDrawMode mode)
{
    if (item.item.getDrawMode() == mode)
        return;
    item.item.setDrawMode(mode);
    changed();
}

void ScrollablePane::setItemPictureID(tPartItem& item, unsigned int id)
{
    // The owner sets the picture and reports whether the pane has to be laid out again.
    if (setPanelItemPictureID(item.item, id))
        changed();
}

void ScrollablePane::setItemColour(tPartItem& item, unsigned int colour)
{
    if (item.item.getColour() == colour)
        return;
    item.item.setColour(colour);
    changed();
}

void ScrollablePane::setScrollbarFGColor(unsigned int colour)
{
    // Covers handles and buttons but not the tracks or the corner. It neither lays out nor
    // invalidates, so the caller has to see to that.
    for (tPartItem* item : {&m_horzHandle, &m_vertHandle, &m_zisl, &m_zosr, &m_zisu, &m_zosd, &m_extraLeft,
                            &m_extraRight, &m_extraUp, &m_extraDown})
        item->item.setColour(colour);
}

void ScrollablePane::setScrollbarFGDrawMode(eDrawMode mode)
{
    for (tPartItem* item : {&m_horzHandle, &m_vertHandle, &m_zisl, &m_zosr, &m_zisu, &m_zosd, &m_extraLeft,
                            &m_extraRight, &m_extraUp, &m_extraDown})
        item->item.setDrawMode(mode);
}

void ScrollablePane::setScrollbarBGDrawMode(eDrawMode mode)
{
    m_horzTrack.item.setDrawMode(mode);
    m_vertTrack.item.setDrawMode(mode);
}

// Changes the thickness of each bar and makes buttons and corner squares of that size, keeping
// every left and top edge. The thickness is stored nowhere else: recalcLayout reads it back from
// the track rectangles. Nothing is laid out here, which lets read and applyStaticDefaultSetup call
// it before the rest of their values are in place.
void ScrollablePane::setScrollbarWidth(int w)
{
    for (tPartItem* item : {&m_horzHandle, &m_horzTrack})
        item->rect.bottom = item->rect.top + w;
    for (tPartItem* item : {&m_vertHandle, &m_vertTrack})
        item->rect.right = item->rect.left + w;
    for (tPartItem* item :
         {&m_zisl, &m_zosr, &m_zisu, &m_zosd, &m_extraLeft, &m_extraRight, &m_extraUp, &m_extraDown, &m_corner}) {
        item->rect.right = item->rect.left + w;
        item->rect.bottom = item->rect.top + w;
    }
}

void ScrollablePane::setScrollbarWidthAndRecalc(int w)
{
    setScrollbarWidth(w);
    changed();
}

void ScrollablePane::recalcMinScrollbarHandleSizes()
{
    // A handle must have room for the fixed ends of its picture, and at least 4 without one. Fixed
    // parts of 6 and 7 give 13, while 1 and 2 add up to 3 and leave the minimum at 4.
    m_minHandleHeight = 4;
    if (const UIA::Picture* picture = m_vertHandle.item.getPicture())
        if (picture->getFixedTop() + picture->getFixedBottom() > 4)
            m_minHandleHeight = picture->getFixedTop() + picture->getFixedBottom();
    m_minHandleWidth = 4;
    if (const UIA::Picture* picture = m_horzHandle.item.getPicture())
        if (picture->getFixedLeft() + picture->getFixedRight() > 4)
            m_minHandleWidth = picture->getFixedLeft() + picture->getFixedRight();
}

void ScrollablePane::applyStaticDefaultSetup()
{
    // Copies the shared default pane, and does nothing when there is none or when this pane is the
    // default itself. Apart from a changed handle offset nothing is recalculated, so borders,
    // visibility and button layout take effect with the next recalcLayout.
    const ScrollablePane* d = s_pScrollablePaneDefaultSetup;
    if (d == nullptr || d == this)
        return;
    m_sbWorkAreaDist = d->m_sbWorkAreaDist;
    m_layout = d->m_layout;
    m_vertVisibility = d->m_vertVisibility;
    m_horzVisibility = d->m_horzVisibility;
    m_bottomRightMode = d->m_bottomRightMode;
    m_navButtonsPosition = d->m_navButtonsPosition;
    m_wheelMode = d->m_wheelMode;
    m_fineDragHorz = d->m_fineDragHorz;
    m_fineDragVert = d->m_fineDragVert;
    // Same order as in forEachItem, since the counter i below links the two.
    const tPartItem* from[] = {&d->m_horzHandle, &d->m_horzTrack, &d->m_vertHandle, &d->m_vertTrack,
                               &d->m_zisl,       &d->m_zosr,      &d->m_zisu,       &d->m_zosd,
                               &d->m_corner,     &d->m_extraLeft, &d->m_extraRight, &d->m_extraUp,
                               &d->m_extraDown};
    int i = 0;
    forEachItem([&](tPartItem& item) {
        // The loaded picture is forgotten, not released: it belongs to the other pane's manager.
        item.item.getPictureRef() = PanelItem::PictureRef(from[i]->item.getPictureID());
        item.item.setDrawMode(from[i]->item.getDrawMode());
        item.item.setColour(from[i]->item.getColour());
        ++i;
    });
    m_sbBorderLeft = d->m_sbBorderLeft;
    m_sbBorderTop = d->m_sbBorderTop;
    m_sbBorderRight = d->m_sbBorderRight;
    m_sbBorderBottom = d->m_sbBorderBottom;
    // One width serves all parts, and the vertical track of the other pane is where it is read
    // from.
    setScrollbarWidth(width(d->m_vertTrack.rect));
    setScrollbarFGColor(d->m_vertHandle.item.getColour());
    if (!(d->m_handleOffset == m_handleOffset)) {
        m_handleOffset = d->m_handleOffset;
        recalcScrollbarHandles();
        invalidateScrollablePane();
    }
    m_paneBorderLeft = d->m_paneBorderLeft;
    m_paneBorderTop = d->m_paneBorderTop;
    m_paneBorderRight = d->m_paneBorderRight;
    m_paneBorderBottom = d->m_paneBorderBottom;
    m_workBorderLeft = d->m_workBorderLeft;
    m_workBorderTop = d->m_workBorderTop;
    m_workBorderRight = d->m_workBorderRight;
    m_workBorderBottom = d->m_workBorderBottom;
}

// --- record ---

bool ScrollablePane::read(GP::Stream& stream)
{
    // Reads the fields in exactly the order in which write puts them out. An unknown version is
    // refused before anything changes, but a failure further on leaves the fields read so far in
    // place. There is no layout here, and the pictures still have to be allocated by
    // initScrollablePane.
    if (stream.readU32() != kRecordVersion)
        return false;
    // The four extra buttons have no entry in the record; they only get their size from the width
    // that follows.
    for (tPartItem* item : {&m_horzHandle, &m_horzTrack, &m_vertHandle, &m_vertTrack, &m_zisl, &m_zosr, &m_zisu,
                            &m_zosd, &m_corner})
        if (!item->item.read(stream))
            return false;
    setScrollbarWidth(stream.readS32());
    m_sbWorkAreaDist = stream.readS32();
    m_handleOffset.x = stream.readS32();
    m_handleOffset.y = stream.readS32();
    for (int* v : {&m_sbBorderLeft, &m_sbBorderTop, &m_sbBorderRight, &m_sbBorderBottom, &m_paneBorderLeft,
                   &m_paneBorderTop, &m_paneBorderRight, &m_paneBorderBottom, &m_workBorderLeft, &m_workBorderTop,
                   &m_workBorderRight, &m_workBorderBottom})
        *v = stream.readS32();
    m_layout = static_cast<eLayout>(stream.readU32());
    m_vertVisibility = static_cast<eScrollBarVisibility>(stream.readU32());
    m_horzVisibility = static_cast<eScrollBarVisibility>(stream.readU32());
    m_bottomRightMode = stream.readU32();
    return isStreamGood(stream);
}

bool ScrollablePane::write(GP::Stream& stream) const
{
    stream.writeU32(kRecordVersion);
    for (const tPartItem* item : {&m_horzHandle, &m_horzTrack, &m_vertHandle, &m_vertTrack, &m_zisl, &m_zosr,
                                  &m_zisu, &m_zosd, &m_corner})
        item->item.write(stream);
    // The record holds a single width, taken from the vertical track, and read applies it to both
    // bars and the buttons.
    stream.writeS32(width(m_vertTrack.rect));
    stream.writeS32(m_sbWorkAreaDist);
    stream.writeS32(m_handleOffset.x);
    stream.writeS32(m_handleOffset.y);
    for (int v : {m_sbBorderLeft, m_sbBorderTop, m_sbBorderRight, m_sbBorderBottom, m_paneBorderLeft,
                  m_paneBorderTop, m_paneBorderRight, m_paneBorderBottom, m_workBorderLeft, m_workBorderTop,
                  m_workBorderRight, m_workBorderBottom})
        stream.writeS32(v);
    stream.writeU32(m_layout);
    stream.writeU32(m_vertVisibility);
    stream.writeU32(m_horzVisibility);
    stream.writeU32(m_bottomRightMode);
    return isStreamGood(stream);
}

// --- resources ---

void ScrollablePane::initScrollablePane(ResourceManager* resources)
{
    // Allocates the pictures first, then derives sizes from them, and lays out last. The order
    // matters: each step uses what the one before it left in the items and rectangles.
    PictureManager* pictures = resources != nullptr ? resources->getPictureManager() : nullptr;
    for (tPartItem* item : {&m_horzHandle, &m_horzTrack, &m_vertHandle, &m_vertTrack, &m_zisl, &m_zosr, &m_zisu,
                            &m_zosd, &m_extraLeft, &m_extraRight, &m_extraUp, &m_extraDown}) {
        item->item.getPictureRef().alloc(pictures, false);
        item->item.adjustSize(item->rect);
    }
    m_corner.item.getPictureRef().alloc(pictures, false);
    // The corner comes after the loop because its size is taken from both tracks, whose rectangles
    // were handed to adjustSize just before.
    m_corner.rect.right = m_corner.rect.left + width(m_vertTrack.rect);
    m_corner.rect.bottom = m_corner.rect.top + height(m_horzTrack.rect);
    m_corner.item.adjustSize(m_corner.rect);
    // Has to precede the layout, which ends by sizing the handles with these minimums.
    recalcMinScrollbarHandleSizes();
    recalcLayout();
}

void ScrollablePane::deInitScrollablePane(ResourceManager* resources)
{
    PictureManager* pictures = resources != nullptr ? resources->getPictureManager() : nullptr;
    // Without a picture manager there is nobody to give the pictures back to, so the items keep
    // them.
    if (pictures == nullptr)
        return;
    forEachItem([&](tPartItem& item) {
        if (item.item.getPicture() != nullptr) {
            item.item.releasePicture(pictures);
            // A fresh reference with the same id replaces the released one, so a later
            // initScrollablePane can allocate the picture again.
            item.item.getPictureRef() = PanelItem::PictureRef(item.item.getPictureID());
        }
    });
}

// --- geometry ---

void ScrollablePane::recalcLayout()
{
    const GP::Rect& r = m_ownerRect;
    const int eL = getEffPaneBorderLeft();
    const int eT = getEffPaneBorderTop();
    const int eR = getEffPaneBorderRight();
    const int eB = getEffPaneBorderBottom();
    // The bar thickness lives in the track rectangles. Whatever rewrites those rectangles below
    // keeps this extent, or the next layout would start from a wrong width.
    const int wv = width(m_vertTrack.rect);
    const int wh = height(m_horzTrack.rect);

    m_vertShown = m_vertVisibility == eAlways;
    m_horzShown = m_horzVisibility == eAlways;
    int vertLength = height(r) - eT - eB - m_sbBorderTop - m_sbBorderBottom;
    int horzLength = width(r) - eL - eR - m_sbBorderLeft - m_sbBorderRight;
    int workHeight = height(r) - eT - eB - m_workBorderTop - m_workBorderBottom;
    int workWidth = width(r) - eL - eR - m_workBorderLeft - m_workBorderRight;
    // The work area gets its full size, without any bars, before the owner is asked for the total
    // size. An owner that derives its content size from the work area thus answers for the case
    // without scrollbars.
    m_workArea.right = m_workArea.left + workWidth;
    m_workArea.bottom = m_workArea.top + workHeight;

    int totalWidth = 0;
    int totalHeight = 0;
    getTotalSize(totalWidth, totalHeight);
    if (m_vertVisibility == eAuto)
        m_vertShown = totalHeight > workHeight;
    // A vertical bar takes width from the work area, so it is settled before the horizontal check.
    // With a width of 100, a bar of 12 and content 95 wide, the horizontal bar becomes necessary
    // only because 95 exceeds the remaining 88.
    if (m_vertShown) {
        horzLength -= wv;
        workWidth -= wv;
    }
    if (m_horzVisibility == eAuto)
        m_horzShown = totalWidth > workWidth;
    if (m_horzShown) {
        vertLength -= wh;
        workHeight -= wh;
        // The horizontal bar has now taken height, so a vertical bar that was not needed before
        // may be needed after all. For a work area of 100 by 100, bars of 12 and content of 150 by
        // 95, the first check passes 95 against 100, the horizontal bar leaves 88, and the
        // vertical bar appears too.
        if (m_vertVisibility != eNever && !m_vertShown) {
            m_vertShown = totalHeight > workHeight;
            if (m_vertShown) {
                horzLength -= wv;
                workWidth -= wv;
            }
        }
    }
    // In this mode the corner is drawn even next to a single bar, so that bar is shortened to
    // leave room for it. With both bars shown each has already given up the other's thickness.
    if (m_bottomRightMode == 2 && m_vertShown != m_horzShown) {
        if (m_vertShown)
            vertLength -= wh;
        else
            horzLength -= wv;
    }
    // Only now does the work area get its final position; its size follows below, once the bars
    // are settled.
    m_workArea = {r.left + eL + m_workBorderLeft, r.top + eT + m_workBorderTop, 0, 0};
    if (m_vertShown) {
        const int top = r.top + eT + m_sbBorderTop;
        m_vertTrack.rect = {r.right - eR - wv, top, r.right - eR, top + vertLength};
    }
    if (m_horzShown) {
        const int left = r.left + eL + m_sbBorderLeft;
        m_horzTrack.rect = {left, r.bottom - eB - wh, left + horzLength, r.bottom - eB};
    }
    m_workArea.right = m_workArea.left + workWidth;
    m_workArea.bottom = m_workArea.top + workHeight;
    m_corner.rect = {r.right - eR - wv, r.bottom - eB - wh, r.right - eR, r.bottom - eB};
    // Cuts the buttons out of the ends of the tracks, so it needs the full track rectangles set
    // above.
    if ((m_vertShown || m_horzShown) && m_layout != eNoButtons)
        layoutButtons();
    // The bars have made the work area smaller, and a content size that depends on it may have
    // changed. The origin limits below need the current one.
    if (m_vertShown || m_horzShown)
        getTotalSize(totalWidth, totalHeight);
    // Pulls the content back when it or the work area has changed size and a gap would open behind
    // it. Work width 200 and total width 500 allow no less than -300, so -350 becomes -300;
    // content that fits goes back to 0.
    if (m_origin.x < workWidth - totalWidth)
        m_origin.x = workWidth < totalWidth ? workWidth - totalWidth : 0;
    if (m_origin.y < workHeight - totalHeight)
        m_origin.y = workHeight < totalHeight ? workHeight - totalHeight : 0;
    recalcScrollbarHandles();
}

void ScrollablePane::layoutButtons()
{
    // Takes the button length along the bar from one animation frame of its picture. The size
    // across the bar stays, and so do buttons drawn in colour or without a picture. It must happen
    // before placing, which uses these sizes.
    if (m_bSizeButtonsFromPictures) {
        auto fit = [](tPartItem& item, bool horizontal) {
            const eDrawMode mode = item.item.getDrawMode();
            const UIA::Picture* picture = item.item.getPicture();
            if ((mode != eDrawPicture && mode != eDrawStretched) || picture == nullptr)
                return;
            if (horizontal)
                item.rect.right = item.rect.left + int(picture->getAnimationWidth());
            else
                item.rect.bottom = item.rect.top + int(picture->getAnimationHeight());
        };
        if (m_horzShown)
            for (tPartItem* item : {&m_zisl, &m_zosr, &m_extraLeft, &m_extraRight})
                fit(*item, true);
        if (m_vertShown)
            for (tPartItem* item : {&m_zisu, &m_zosd, &m_extraUp, &m_extraDown})
                fit(*item, false);
    }
    const int d = m_sbWorkAreaDist;
    // A pane's own 0 means the shared default. The zoom layout ignores both and puts its two
    // buttons together at the end of the bar.
    std::uint32_t position = m_navButtonsPosition == 0 ? s_eDefaultNavButtonsPosition : m_navButtonsPosition;
    if (m_layout == eZoom)
        position = 2;
    // Places a button of its own size with its start at `start` along the bar.
    auto placeV = [&](tPartItem& b, int top) {
        // The size is read before the rectangle is overwritten. Only the size of the old rectangle
        // counts, so its old position does not matter.
        const int h = height(b.rect), w = width(b.rect);
        b.rect = {m_vertTrack.rect.left, top, m_vertTrack.rect.left + w, top + h};
    };
    auto placeH = [&](tPartItem& b, int left) {
        const int h = height(b.rect), w = width(b.rect);
        b.rect = {left, m_horzTrack.rect.top, left + w, m_horzTrack.rect.top + h};
    };
    GP::Rect& vt = m_vertTrack.rect;
    GP::Rect& ht = m_horzTrack.rect;
    // Four buttons per bar: the zoom pair at the end, one arrow right before it and the other at
    // the start. For a track from 0 to 200, buttons of 12 and a distance of 2, the zoom buttons
    // start at 188 and 174, the lower arrow at 162 and the upper one at 0, and the track shrinks
    // to 14 to 160.
    if (m_layout == eZoomAndArrows) {
        if (m_vertShown) {
            placeV(m_zosd, vt.bottom - height(m_zosd.rect));
            placeV(m_zisu, m_zosd.rect.top - d - height(m_zisu.rect));
            placeV(m_extraDown, m_zisu.rect.top - height(m_extraDown.rect));
            placeV(m_extraUp, vt.top);
            vt.top = m_extraUp.rect.bottom + d;
            vt.bottom = m_extraDown.rect.top - d;
        }
        if (m_horzShown) {
            placeH(m_zosr, ht.right - width(m_zosr.rect));
            placeH(m_zisl, m_zosr.rect.left - d - width(m_zisl.rect));
            placeH(m_extraRight, m_zisl.rect.left - width(m_extraRight.rect));
            placeH(m_extraLeft, ht.left);
            ht.left = m_extraLeft.rect.right + d;
            ht.right = m_extraRight.rect.left - d;
        }
        return;
    }
    switch (position) {
    // Both buttons at the end of the bar, placed backwards from the last one; the track keeps its
    // start.
    case 2:
        if (m_vertShown) {
            placeV(m_zosd, vt.bottom - height(m_zosd.rect));
            placeV(m_zisu, m_zosd.rect.top - d - height(m_zisu.rect));
            vt.bottom = m_zisu.rect.top - d;
        }
        if (m_horzShown) {
            placeH(m_zosr, ht.right - width(m_zosr.rect));
            placeH(m_zisl, m_zosr.rect.left - d - width(m_zisl.rect));
            ht.right = m_zisl.rect.left - d;
        }
        break;
    // One button at each end, with the track between them. The track edges change only after both
    // buttons are placed, because placing reads them.
    case 3:
        if (m_vertShown) {
            placeV(m_zisu, vt.top);
            placeV(m_zosd, vt.bottom - height(m_zosd.rect));
            vt.top = m_zisu.rect.bottom + d;
            vt.bottom = m_zosd.rect.top - d;
        }
        if (m_horzShown) {
            placeH(m_zisl, ht.left);
            placeH(m_zosr, ht.right - width(m_zosr.rect));
            ht.left = m_zisl.rect.right + d;
            ht.right = m_zosr.rect.left - d;
        }
        break;
    // Both buttons at the start of the bar; the track keeps its end.
    case 1:
        if (m_vertShown) {
            placeV(m_zisu, vt.top);
            placeV(m_zosd, m_zisu.rect.bottom + d);
            vt.top = m_zosd.rect.bottom + d;
        }
        if (m_horzShown) {
            placeH(m_zisl, ht.left);
            placeH(m_zosr, m_zisl.rect.right + d);
            ht.left = m_zosr.rect.right + d;
        }
        break;
    default:
        break;
    }
}

// Computes the handles from the tracks, the work area and m_origin. It has to run after every
// change to any of these, which is why both recalcLayout and setOrigin call it.
void ScrollablePane::recalcScrollbarHandles()
{
    int totalWidth = 0;
    int totalHeight = 0;
    getTotalSize(totalWidth, totalHeight);
    const int workWidth = width(m_workArea);
    const int workHeight = height(m_workArea);
    // One axis: `inset` is the track inset, `lo`/`hi` the along-the-bar ends of the handle.
    auto place = [](int& lo, int& hi, int work, int total, int origin, int minimum) {
        // With no visible work area there is no meaningful ratio, and the handle keeps the whole
        // inset track.
        if (work <= 0)
            return;
        const int track = std::abs(hi - lo);
        const double ratio = total > 0 ? double(work) / double(total) : 1.0;
        int size = 0;
        // The handle's share of the track is the visible share of the content, held between the
        // minimum and the track length. A track shorter than the minimum leaves size 0, so no
        // handle is drawn in it.
        if (track >= minimum)
            size = std::min(std::max(int(ratio * track), minimum), track);
        int offset = 0;
        // Spreads the scroll range over the free part of the track, in 64 bits so that the product
        // cannot overflow an int. Track 100, work 200 and total 800 give a handle of 25; origin
        // -300 gives 75 * -300 / 600, cut to -37. As the origin is negative, subtracting the
        // offset moves the handle 37 towards the end.
        if (total > work)
            offset = int((std::int64_t(track) - size) * origin / (std::int64_t(total) - work));
        lo = lo - offset;
        hi = lo + size;
    };
    if (m_vertShown) {
        const GP::Rect& t = m_vertTrack.rect;
        GP::Rect& h = m_vertHandle.rect;
        // The x part of the handle offset counts along the bar and the y part across it, for both
        // bars. Hence x and y change places between this rectangle and the horizontal one.
        h = {t.left + m_handleOffset.y, t.top + m_handleOffset.x, t.right - m_handleOffset.y,
             t.bottom - m_handleOffset.x};
        place(h.top, h.bottom, workHeight, totalHeight, m_origin.y, m_minHandleHeight);
    }
    if (m_horzShown) {
        const GP::Rect& t = m_horzTrack.rect;
        GP::Rect& h = m_horzHandle.rect;
        h = {t.left + m_handleOffset.x, t.top + m_handleOffset.y, t.right - m_handleOffset.x,
             t.bottom - m_handleOffset.y};
        place(h.left, h.right, workWidth, totalWidth, m_origin.x, m_minHandleWidth);
    }
}

// Ordinary scrolling passes through here and is limited here, so callers can add a step without
// checking the ends. With asIs the origin is taken over without limits.
void ScrollablePane::setOrigin(GP::Point origin, bool asIs)
{
    if (!asIs) {
        int totalWidth = 0;
        int totalHeight = 0;
        getTotalSize(totalWidth, totalHeight);
        const int workWidth = width(m_workArea);
        const int workHeight = height(m_workArea);
        // Content that fits stays at 0; the test also keeps the lower limit of std::clamp from
        // exceeding the upper one. For work 200 and total 500, -400 becomes -300 and 20 becomes 0.
        origin.x = workWidth >= totalWidth ? 0 : std::clamp(origin.x, workWidth - totalWidth, 0);
        origin.y = workHeight >= totalHeight ? 0 : std::clamp(origin.y, workHeight - totalHeight, 0);
    }
    // At the end of the range a further step changes nothing and causes no redraw.
    if (origin == m_origin)
        return;
    m_origin = origin;
    recalcScrollbarHandles();
    invalidateScrollablePane();
}

// Stores the distance one step of the mode moves the origin. Positive values lead back towards the
// start of the content and negative ones towards its end. The step stays as it is while the same
// mode comes in again, as it does with repeated wheel events.
void ScrollablePane::setScrollStepSize(eWorkMode mode)
{
    if (mode == m_cachedStepMode)
        return;
    m_cachedStepMode = mode;
    const int column = getColumnWidth();
    const int line = getLineHeight();
    const int ww = width(m_workArea);
    const int wh = height(m_workArea);
    switch (mode) {
    case eColumnLeft: m_scrollStep = {column, 0}; break;
    case eColumnRight: m_scrollStep = {-column, 0}; break;
    case eLineUp: m_scrollStep = {0, line}; break;
    case eLineDown: m_scrollStep = {0, -line}; break;
    case ePageLeft: m_scrollStep = {ww, 0}; break;
    case ePageRight: m_scrollStep = {-ww, 0}; break;
    case ePageUp: m_scrollStep = {0, wh}; break;
    case ePageDown: m_scrollStep = {0, -wh}; break;
    default: break;
    }
}

// --- drawing ---

void ScrollablePane::drawScrollablePane(UIA::Picture& picture, const GP::Region& update)
{
    // Draws once per update rectangle, and only the parts that meet it. Origin and clip are put
    // back after each rectangle, so the next one starts from the caller's state and not from what
    // an item's drawing left behind.
    const GP::Point savedOrigin = picture.getOrigin();
    const bool savedClipping = picture.isClipping();
    const GP::Rect savedClip = picture.getClipRect();
    auto drawIn = [&](const GP::Rect& rect) {
        GP::Rect clip = rect;
        if (savedClipping) {
            clip = {std::max(rect.left, savedClip.left), std::max(rect.top, savedClip.top),
                    std::min(rect.right, savedClip.right), std::min(rect.bottom, savedClip.bottom)};
            // Rectangles that do not overlap give a right edge left of the left one; a clip of
            // size zero replaces such a result.
            if (clip.isEmpty())
                clip = {clip.left, clip.top, clip.left, clip.top};
        }
        picture.setClipRect(clip);
        if (m_vertShown) {
            if (meets(rect, m_vertTrack.rect))
                drawScrollBar(picture, true);
            if (m_layout != eNoButtons && (meets(rect, m_zisu.rect) || meets(rect, m_zosd.rect)))
                drawButtons(picture, true);
        }
        if (m_horzShown) {
            if (meets(rect, m_horzTrack.rect))
                drawScrollBar(picture, false);
            if (m_layout != eNoButtons && (meets(rect, m_zisl.rect) || meets(rect, m_zosr.rect)))
                drawButtons(picture, false);
        }
        // The corner belongs to the pane when both bars are there, or in mode 2 next to a single
        // one, matching the room that recalcLayout leaves.
        if (meets(rect, m_corner.rect) &&
            ((m_vertShown && m_horzShown) || (m_bottomRightMode == 2 && (m_vertShown || m_horzShown))))
            drawRightBottom(picture);
        picture.setOrigin(savedOrigin);
        if (savedClipping)
            picture.setClipRect(savedClip);
        else
            picture.resetClipRect();
    };
    // A region without a list stands for its bounding rectangle, and an empty one draws nothing.
    if (update.itemCount() == 0) {
        if (!update.extents().isEmpty())
            drawIn(update.extents());
        return;
    }
    for (const GP::Region::Item* item = update.firstItem(); item != nullptr; item = item->next)
        drawIn(item->value);
}

void ScrollablePane::drawScrollBar(UIA::Picture& picture, bool vertical)
{
    const tPartItem& track = vertical ? m_vertTrack : m_horzTrack;
    const tPartItem& handle = vertical ? m_vertHandle : m_horzHandle;
    track.item.draw(picture, track.rect, 0, track.rect);
    // Outside colour mode the item draws itself. In colour mode the handle is a filled area, and
    // the track gets a frame in the handle's colour.
    if (handle.item.getDrawMode() != eDrawColour) {
        handle.item.draw(picture, handle.rect, 0, handle.rect);
        return;
    }
    drawFrame(picture, track.rect, handle.item.getColour());
    picture.fillArea(handle.rect.left, handle.rect.top, width(handle.rect), height(handle.rect),
                     handle.item.getColour());
}

void ScrollablePane::drawFrame(UIA::Picture& picture, const GP::Rect& r, unsigned int colour)
{
    const int w = width(r);
    const int h = height(r);
    // Smaller rectangles would give lines of negative length.
    if (w < 2 || h <= 1)
        return;
    // The lines start one pixel in and are two shorter than the side, which leaves the four corner
    // pixels free. A 12 by 12 rectangle gets lines of length 10 starting at 1.
    picture.drawLineH(r.left + 1, r.top, w - 2, colour);
    picture.drawLineH(r.left + 1, r.bottom - 1, w - 2, colour);
    picture.drawLineV(r.left, r.top + 1, h - 2, colour);
    picture.drawLineV(r.right - 1, r.top + 1, h - 2, colour);
}

void ScrollablePane::drawButtons(UIA::Picture& picture, bool vertical)
{
    // Pairs a button with the modes that make it look pressed: press while it scrolls, zoomPress
    // while it zooms. The extra button is the arrow of the combined layout.
    struct Button {
        tPartItem* button;
        tPartItem* extra;
        eWorkMode press;
        eWorkMode zoomPress;
        bool zoomIn;
    };
    Button buttons[2];
    const tPartItem* track = nullptr;
    if (vertical && m_vertShown) {
        buttons[0] = {&m_zisu, &m_extraUp, eLineUp, eZoomInVert, true};
        buttons[1] = {&m_zosd, &m_extraDown, eLineDown, eZoomOutVert, false};
        track = &m_vertTrack;
    } else if (m_horzShown) {
        buttons[0] = {&m_zisl, &m_extraLeft, eColumnLeft, eZoomInHorz, true};
        buttons[1] = {&m_zosr, &m_extraRight, eColumnRight, eZoomOutHorz, false};
        track = &m_horzTrack;
    } else {
        return;
    }
    const bool zoomLayout = m_layout == eZoom || m_layout == eZoomAndArrows;
    const bool arrowLayout = m_layout == eArrows || m_layout == eZoomAndArrows;
    for (const Button& b : buttons) {
        const PanelItem& item = b.button->item;
        if (item.getDrawMode() != eDrawColour) {
            // In the combined layout scrolling belongs to the extra button, so the main one looks
            // pressed only while zooming.
            const bool pressed = (m_layout != eZoomAndArrows && m_workMode == b.press) || m_workMode == b.zoomPress;
            item.draw(picture, b.button->rect, pressed ? 1 : 0, b.button->rect);
            if (m_layout == eZoomAndArrows)
                b.extra->item.draw(picture, b.extra->rect, m_workMode == b.press ? 1 : 0, b.extra->rect);
            continue;
        }
        if (zoomLayout) {
            if (b.zoomIn)
                drawZoomInButton(picture, b.button->rect, item.getColour(), m_workMode == b.zoomPress);
            else
                drawZoomOutButton(picture, b.button->rect, item.getColour(), m_workMode == b.zoomPress);
        }
        if (arrowLayout) {
            const std::uint32_t fg = item.getColour();
            // A colour of 0 stands for no background: the fill or the lines that would use it are
            // left out.
            const std::uint32_t bg = track->item.getDrawMode() == eDrawColour ? track->item.getColour() : 0;
            const bool pressed = m_workMode == b.press;
            // A pressed button swaps its two colours.
            const std::uint32_t fill = pressed ? fg : bg;
            const std::uint32_t line = pressed ? bg : fg;
            const GP::Rect& r = b.button->rect;
            if (fill != 0)
                picture.fillArea(r.left, r.top, width(r), height(r), fill);
            if (line != 0)
                drawFrame(picture, r, line);
        }
    }
}

namespace {

// Draws the frame and a minus, or a plus, as bars two pixels thick that stay 3 pixels away from
// the edges. In a 12 by 12 button the horizontal bar covers rows 5 and 6 from column 3 over a
// length of 6, and the plus adds columns 5 and 6.
void drawZoomGlyph(UIA::Picture& picture, const GP::Rect& r, unsigned int colour, bool pressed, unsigned int bg,
                   bool plus)
{
    const std::uint32_t fill = pressed ? colour : bg;
    const std::uint32_t line = pressed ? bg : colour;
    const int w = width(r);
    const int h = height(r);
    if (fill != 0)
        picture.fillArea(r.left, r.top, w, h, fill);
    // Happens when a pressed button has no background colour to draw its lines in; the filled area
    // alone then shows the press.
    if (line == 0)
        return;
    ScrollablePane::drawFrame(picture, r, line);
    picture.drawLineH(r.left + 3, r.top + h / 2 - 1, w - 6, line);
    picture.drawLineH(r.left + 3, r.top + h / 2, w - 6, line);
    if (plus) {
        picture.drawLineV(r.left + w / 2 - 1, r.top + 3, h - 6, line);
        picture.drawLineV(r.left + w / 2, r.top + 3, h - 6, line);
    }
}

} // namespace

void ScrollablePane::drawZoomInButton(UIA::Picture& picture, const GP::Rect& r, unsigned int colour, bool pressed)
{
    // A track that is not drawn in colour gives 0, and the glyph then leaves the background
    // unpainted.
    const std::uint32_t bg = m_horzTrack.item.getDrawMode() == eDrawColour ? m_horzTrack.item.getColour() : 0;
    drawZoomGlyph(picture, r, colour, pressed, bg, true);
}

void ScrollablePane::drawZoomOutButton(UIA::Picture& picture, const GP::Rect& r, unsigned int colour, bool pressed)
{
    const std::uint32_t bg = m_horzTrack.item.getDrawMode() == eDrawColour ? m_horzTrack.item.getColour() : 0;
    drawZoomGlyph(picture, r, colour, pressed, bg, false);
}

void ScrollablePane::drawRightBottom(UIA::Picture& picture)
{
    m_corner.item.draw(picture, m_corner.rect, 0, m_corner.rect);
}

// --- input ---

bool ScrollablePane::handleScrollablePaneEvent(unsigned int eventId, void* eventData)
{
    using namespace UIA::EventId;
    switch (eventId) {
    case kTimer:
        // scrollStart sets the countdown to 10, so the first repeat comes with the tenth tick.
        // From then on it is set to 1 and every tick scrolls. At 0 no repeat is running and the
        // tick has no effect.
        if (m_repeatCountdown > 0 && --m_repeatCountdown == 0) {
            stepOnce();
            m_repeatCountdown = 1;
        }
        return true;
    case kMouseButton: {
        const auto* data = static_cast<const UIA::MouseButtonEventData*>(eventData);
        if (data == nullptr || data->button != UIA::MouseButtonEventData::kLeft)
            return false;
        // Any left button action other than a release counts as a press.
        return data->action == UIA::MouseButtonEventData::kRelease ? endWorkMode() : startWorkMode(data);
    }
    case kMouseMove:
        return eventData != nullptr && onMouseMove(static_cast<const UIA::MouseMoveEventData*>(eventData));
    case kMouseWheel:
        if (m_wheelMode == 0 || eventData == nullptr)
            return false;
        return onMouseWheel(static_cast<const UIA::MouseWheelEventData*>(eventData));
    // Ends a running action the same way a release does, and counts as handled even when nothing
    // was running.
    case QGLEvent::kCancel:
        endWorkMode();
        return true;
    default:
        return false;
    }
}

// One automatic repeat of the current mode. Paging goes on only until the handle has reached the
// point that was clicked, otherwise it would run past the pointer to the end of the content.
void ScrollablePane::stepOnce()
{
    const GP::Rect& h = (m_workMode == ePageLeft || m_workMode == ePageRight) ? m_horzHandle.rect : m_vertHandle.rect;
    switch (m_workMode) {
    case ePageLeft:
        if (!(m_clickPoint.x < h.left))
            return;
        break;
    case ePageRight:
        if (!(m_clickPoint.x > h.right))
            return;
        break;
    case ePageUp:
        if (!(m_clickPoint.y < h.top))
            return;
        break;
    case ePageDown:
        if (!(m_clickPoint.y > h.bottom))
            return;
        break;
    default:
        // Line and column steps repeat without looking at the pointer, while drags and zoom
        // presses do not repeat. The range check relies on the scrolling modes lying together in
        // the enum from eColumnLeft to ePageDown, as does endWorkMode.
        if (m_workMode < eColumnLeft || m_workMode > ePageDown)
            return;
        break;
    }
    const GP::Point step = getScrollStepSize(m_workMode);
    setOrigin({m_origin.x + step.x, m_origin.y + step.y}, false);
}

// Finds the part under the pointer and starts its action; false means that nothing of the pane was
// hit. The hidden bars are skipped because their rectangles may be left over from an earlier
// layout.
bool ScrollablePane::startWorkMode(const UIA::MouseButtonEventData* data)
{
    const GP::Point p{data->x, data->y};
    const bool command = (data->modifiers & UIA::Modifier::kCommand) != 0;
    const bool shift = (data->modifiers & UIA::Modifier::kShift) != 0;
    auto dragStart = [&] {
        // Expects m_workMode and the start coordinate to be set already. onMouseMove measures from
        // this origin. With the command key the drag zooms instead, and then onStartScrolling is
        // not called, just as endWorkMode calls finishZoom in place of onEndScrolling.
        m_dragStartOrigin = m_origin;
        setMouseCapture();
        if (command)
            m_zoomDrag = true;
        else
            onStartScrolling(m_workMode);
        m_fineDrag = shift;
        return true;
    };
    auto scrollStart = [&](eWorkMode mode, bool invalidating) {
        // Scrolls one step at once and then leaves the repeats to the timer, which endWorkMode
        // deletes. The step size has to be set for the mode before it is fetched.
        m_workMode = mode;
        setScrollStepSize(mode);
        onStartScrolling(mode);
        const GP::Point step = getScrollStepSize(mode);
        setOrigin({m_origin.x + step.x, m_origin.y + step.y}, false);
        setMouseCapture();
        m_repeatCountdown = 10;
        setTimer(0, 1);
        // When the content is already at its end, setOrigin returns without invalidating, and only
        // this call makes the pressed button visible.
        if (invalidating)
            invalidateScrollablePane();
        return true;
    };
    auto zoomStart = [&](eWorkMode mode) {
        // Only shows the button as pressed; the zoom itself is carried out by endWorkMode.
        m_workMode = mode;
        setMouseCapture();
        invalidateScrollablePane();
        return true;
    };
    if (m_vertShown && inside(m_vertTrack.rect, p)) {
        GP::Rect hit = m_vertHandle.rect;
        // A short handle gets a 16 pixel area around its middle so that it can still be grabbed. A
        // handle from 50 to 60 is hit from 47 to 63.
        if (height(hit) <= 15) {
            hit.bottom = (hit.top + hit.bottom + 16) / 2;
            hit.top = hit.bottom - 16;
        }
        if (inside(hit, p)) {
            m_workMode = eDragVert;
            m_dragStartY = p.y;
            return dragStart();
        }
        // Remembered for stepOnce, which stops paging once the handle gets there.
        m_clickPoint = p;
        return scrollStart(hit.bottom < p.y ? ePageDown : ePageUp, false);
    }
    if (m_vertShown && m_layout != eNoButtons) {
        // The main buttons scroll in the arrow layout and zoom in the other two, where the
        // combined layout has its extra buttons for scrolling.
        if (inside(m_zosd.rect, p))
            return m_layout == eArrows ? scrollStart(eLineDown, true) : zoomStart(eZoomOutVert);
        if (m_layout == eZoomAndArrows && inside(m_extraDown.rect, p))
            return scrollStart(eLineDown, false);
        if (inside(m_zisu.rect, p))
            return m_layout == eArrows ? scrollStart(eLineUp, true) : zoomStart(eZoomInVert);
        if (m_layout == eZoomAndArrows && inside(m_extraUp.rect, p))
            return scrollStart(eLineUp, false);
    }
    if (m_horzShown) {
        if (inside(m_horzTrack.rect, p)) {
            GP::Rect hit = m_horzHandle.rect;
            if (width(hit) <= 15) {
                hit.right = (hit.left + hit.right + 16) / 2;
                hit.left = hit.right - 16;
            }
            if (inside(hit, p)) {
                m_workMode = eDragHorz;
                m_dragStartX = p.x;
                return dragStart();
            }
            m_clickPoint = p;
            return scrollStart(hit.right < p.x ? ePageRight : ePageLeft, false);
        }
        if (m_layout != eNoButtons) {
            if (inside(m_zosr.rect, p))
                return m_layout == eArrows ? scrollStart(eColumnRight, true) : zoomStart(eZoomOutHorz);
            if (m_layout == eZoomAndArrows && inside(m_extraRight.rect, p))
                return scrollStart(eColumnRight, false);
            if (inside(m_zisl.rect, p))
                return m_layout == eArrows ? scrollStart(eColumnLeft, true) : zoomStart(eZoomInHorz);
            if (m_layout == eZoomAndArrows && inside(m_extraLeft.rect, p))
                return scrollStart(eColumnLeft, false);
        }
        // A press on the corner between both bars is used up without starting anything, so that it
        // does not count as a press outside the scrollbars.
        if (m_vertShown && inside(m_corner.rect, p))
            return true;
    }
    return false;
}

bool ScrollablePane::onMouseMove(const UIA::MouseMoveEventData* data)
{
    if (m_workMode == eIdle)
        return false;
    // A held button or a paging press takes the moves as handled but does not react to them.
    if (m_workMode != eDragHorz && m_workMode != eDragVert)
        return true;
    const bool vertical = m_workMode == eDragVert;
    const bool shift = (data->modifiers & UIA::Modifier::kShift) != 0;
    const int pointer = vertical ? data->y : data->x;
    int& start = vertical ? m_dragStartY : m_dragStartX;
    // Pressing or letting go of shift changes the speed of the drag. Starting over from the
    // current origin and pointer keeps the content from jumping, as the new factor then applies
    // only to movement from here on.
    if (shift != m_fineDrag && !m_zoomDrag) {
        m_dragStartOrigin = m_origin;
        start = pointer;
    }
    m_fineDrag = shift;
    // Positive when the pointer has moved up or left, which matches the sign of the origin steps.
    const std::int32_t d = start - pointer;
    const int work = vertical ? height(m_workArea) : width(m_workArea);
    if (m_zoomDrag) {
        // The zoom amount is the distance since the press as a share of the work area: 50 pixels
        // up in a height of 200 ask for 0.25, and with shift for a twentieth of that, 0.0125.
        const float amount = float(d) / float(work) * (shift ? 0.05f : 1.0f);
        if (vertical ? zoomRequestVert(amount) : zoomRequestHorz(amount))
            invalidateScrollablePane();
        return true;
    }
    const float factor = shift ? (vertical ? m_fineDragVert : m_fineDragHorz) : 1.0f;
    int totalWidth = 0;
    int totalHeight = 0;
    getTotalSize(totalWidth, totalHeight);
    const int total = vertical ? totalHeight : totalWidth;
    // One pixel of handle movement stands for total / work pixels of content. With work 200 and
    // total 800, moving 30 down gives d = -30, a ratio of 0.25 and an origin shift of -120.
    const float ratio = total >= work && total > 0 ? float(work) / float(total) : 1.0f;
    const int moved = int(factor * (float(d) / ratio));
    // Adds to the origin at the start of the drag, not to the current one. Rounding therefore does
    // not add up, and a pointer that went past the end finds the handle again at the same place on
    // its way back.
    if (vertical)
        setOrigin({m_dragStartOrigin.x, m_dragStartOrigin.y + moved}, false);
    else
        setOrigin({m_dragStartOrigin.x + moved, m_dragStartOrigin.y}, false);
    return true;
}

// Finishes whatever startWorkMode began; false means that nothing was running, so the release is
// not for this pane.
bool ScrollablePane::endWorkMode()
{
    if (m_workMode == eIdle)
        return false;
    if (hasMouseCapture())
        releaseMouseCapture();
    const eWorkMode mode = m_workMode;
    switch (mode) {
    case eDragHorz:
    case eDragVert:
        if (m_zoomDrag) {
            finishZoom();
            m_zoomDrag = false;
        } else {
            onEndScrolling();
        }
        m_workMode = eIdle;
        break;
    case eZoomInHorz:
    case eZoomOutHorz:
    case eZoomInVert:
    case eZoomOutVert:
        // A zoom button acts here, once per press, and not repeatedly while it is held.
        if (mode == eZoomInHorz)
            zoomInHorz();
        else if (mode == eZoomOutHorz)
            zoomOutHorz();
        else if (mode == eZoomInVert)
            zoomInVert();
        else
            zoomOutVert();
        // The mode is reset before the redraw is requested, so the button no longer appears
        // pressed. The handles are recalculated because a zoom may have changed the total size.
        m_workMode = eIdle;
        recalcScrollbarHandles();
        invalidateScrollablePane();
        break;
    default:
        if (mode >= eColumnLeft && mode <= ePageDown) {
            // Stops the repeat on both sides, the timer and its countdown, so that a late tick
            // does not scroll again.
            deleteTimer(0);
            m_repeatCountdown = 0;
            onEndScrolling();
            m_workMode = eIdle;
            recalcScrollbarHandles();
            invalidateScrollablePane();
        } else {
            m_workMode = eIdle;
        }
        break;
    }
    return true;
}

bool ScrollablePane::onMouseWheel(const UIA::MouseWheelEventData* data)
{
    const bool up = data->delta > 0;
    const bool command = (data->modifiers & UIA::Modifier::kCommand) != 0;
    const bool vertAxis = data->axis == UIA::MouseWheelEventData::kVertical;
    eWorkMode mode = eIdle;
    // Wheel mode 1 lets each wheel axis scroll its own direction and mode 2 swaps them; mode 0
    // does not get this far. The command key turns line and column steps into pages.
    if ((vertAxis && m_wheelMode == 1) || (!vertAxis && m_wheelMode == 2))
        mode = command ? (up ? ePageUp : ePageDown) : (up ? eLineUp : eLineDown);
    else if ((!vertAxis && m_wheelMode == 1) || (vertAxis && m_wheelMode == 2))
        mode = command ? (up ? ePageLeft : ePageRight) : (up ? eColumnLeft : eColumnRight);
    setScrollStepSize(mode);
    // The direction is already in the mode, so only the amount of the wheel movement counts here.
    const float m = float(std::abs(data->delta)) / float(UIA::MouseWheelEventData::getDeltaUnit());
    const GP::Point step = getScrollStepSize(mode);
    // Fine wheel movements give fractions of a pixel, which are carried over to the next event.
    // With a line of 15 and half a unit, 7.5 is rounded to 8 and leaves -0.5; the next half unit
    // gives 7, so both together move exactly 15.
    const float rx = float(step.x) * m + m_wheelRemainderX;
    const float ry = float(step.y) * m + m_wheelRemainderY;
    const float nx = std::round(rx);
    const float ny = std::round(ry);
    m_wheelRemainderX = rx - nx;
    m_wheelRemainderY = ry - ny;
    setOrigin({m_origin.x + int(nx), m_origin.y + int(ny)}, false);
    return true;
}

} // namespace OV::QGL::DETAIL
