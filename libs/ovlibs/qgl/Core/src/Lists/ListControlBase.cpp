/*
 * Forms the common base of the lists: a control with an embedded form, a scrollable pane and a
 * table of row and column sizes. Cell positions are relative to the control's top left corner and
 * leave out the scroll origin, which is added for drawing and subtracted for hit tests; m_position
 * and the work area are in the coordinates of the surrounding form. Row -1 stands for the header.
 * Changes of size or position go through recalcLayout and then invalidate, and onDraw paints
 * cells, embedded controls, headings and scroll bars in that order.
 */
#include "qgl/Lists/ListControlBase.h"

#include <algorithm>

#include "gp/Region.h"
#include "qgl/Form.h"
#include "qgl/Frame.h"
#include "qgl/OriginForm.h"
#include "qgl/PictureManager.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

namespace OV::QGL::DETAIL {

using OV::GP::Point;
using OV::GP::Rect;

namespace {

// Rectangles that do not overlap give an inverted result: 0 to 10 and 20 to 30 give left 20 and
// right 10.
Rect intersectRects(const Rect& a, const Rect& b) noexcept
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// Restores a picture's clip and origin when a drawing step ends.
class PictureState {
public:
    explicit PictureState(OV::UIA::Picture& picture)
        : m_picture(picture), m_origin(picture.getOrigin()), m_clipping(picture.isClipping()),
          m_clip(picture.getClipRect())
    {
    }
    ~PictureState()
    {
        // The origin goes back first, because the saved clip was read relative to it.
        m_picture.setOrigin(m_origin);
        if (m_clipping)
            m_picture.setClipRect(m_clip);
        else
            m_picture.resetClipRect();
    }
    // Narrows the clip to a rectangle in the picture's current origin-relative coordinates.
    void narrow(const Rect& rect)
    {
        // Without a clip there is nothing to narrow, so the rectangle itself becomes the clip.
        const Rect current = m_picture.isClipping() ? m_picture.getClipRect() : rect;
        m_picture.setClipRect(intersectRects(current, rect));
    }
    // A copy would restore the picture a second time, at a moment when it may be in use by another
    // step.
    PictureState(const PictureState&) = delete;
    PictureState& operator=(const PictureState&) = delete;

private:
    OV::UIA::Picture& m_picture;
    Point m_origin;
    bool m_clipping;
    Rect m_clip;
};

} // namespace

ListControlBase::ListControlBase() : ScrollablePane(m_position)
{
    setSelectable(true);
    setSBBordersAll(0);
    setBottomRightAreaDrawMode(eDrawNothing);
}

ListControlBase::~ListControlBase() = default;

// --- pane operations ---

int ListControlBase::getEffPaneBorderTop() const
{
    return getPaneBorderTop() + (hasHeader() ? headerBand() : 0);
}

void ListControlBase::setMouseCapture()
{
    // The pane and the control both have capture functions; these overrides settle on the
    // control's side. Release goes through SubFormControl instead of Control.
    Control::setMouseCapture();
}

bool ListControlBase::hasMouseCapture() const
{
    return Control::hasMouseCapture();
}

bool ListControlBase::releaseMouseCapture()
{
    return SubFormControl::releaseMouseCapture();
}

void ListControlBase::setTimer(unsigned int id, unsigned int period)
{
    // The set keeps the ids this list has started. A repeated call for a running id is ignored,
    // including a different period; delete the timer first to change it.
    if (m_form != nullptr && m_paneTimers.insert(id).second)
        Control::setTimer(id, period);
}

void ListControlBase::deleteTimer(unsigned int id)
{
    // Only timers started through setTimer are stopped, so an unknown id does no harm.
    if (m_paneTimers.erase(id) != 0)
        Control::deleteTimer(id);
}

void ListControlBase::getTotalSize(int& width, int& height) const
{
    width = m_geometry.columns().getTotal(getNumCols(), getColumnSpacing());
    height = m_geometry.rows().getTotal(getNumRows(), getLineSpacing());
}

void ListControlBase::recalcLayout()
{
    // The pane must be laid out first, since the embedded form takes its visible size from the
    // resulting work area.
    ScrollablePane::recalcLayout();
    if (Form* embedded = getEmbeddedForm()) {
        const Rect& work = getWorkArea();
        embedded->setVisibleSize({work.right - work.left, work.bottom - work.top});
    }
}

void ListControlBase::invalidateScrollablePane()
{
    Control::invalidate(s_uDefaultInvalidAspects);
}

bool ListControlBase::setPanelItemPictureID(PanelItem& item, unsigned int id)
{
    PictureManager* pictures = m_form != nullptr ? m_form->getPictureManager() : nullptr;
    if (pictures == nullptr) {
        // Without a picture manager the id is still remembered in the item, but the false result
        // tells that no picture was set.
        item.getPictureRef().setID(id);
        return false;
    }
    return item.setPictureID(id, pictures, false);
}

// --- control ---

void ListControlBase::onInit(Form* form)
{
    // The rectangle is saved and put back after both base initialisations, so whatever they do to
    // m_position has no effect on the layout that follows.
    const Rect remembered = m_position;
    SubFormControl::onInit(form);
    initScrollablePane(form != nullptr ? form->getResourceManager() : nullptr);
    Control::setPosition(remembered);
    recalcLayout();
    invalidate(0);
    if (Form* embedded = getEmbeddedForm()) {
        embedded->setBackgroundDrawMode(eDrawNothing);
        embedded->setResizable(true, {0, 0});
    }
}

void ListControlBase::onDestroy()
{
    // A scroll-bar press held now would never see its release: it ends here, so a list put on a
    // form again does not go on stepping.
    if (getWorkMode() >= eColumnLeft && getWorkMode() <= ePageDown)
        handleScrollablePaneEvent(QGLEvent::kCancel, nullptr);
    // This has to run while m_form is still set, because the resource manager is reached through
    // it.
    deInitScrollablePane(m_form != nullptr ? m_form->getResourceManager() : nullptr);
    setPaneBordersAll(0);
    for (unsigned int id : m_paneTimers)
        Control::deleteTimer(id);
    m_paneTimers.clear();
    SubFormControl::onDestroy();
    // Cleared last, since the steps above use the form; afterwards setTimer and invalidate skip
    // their form-dependent work.
    m_form = nullptr;
}

Form* ListControlBase::onCreateEmbeddedForm()
{
    auto* form = new OriginForm(getWorkArea(), getOriginRef(), m_position);
    // A provisional size; recalcLayout replaces it with the size of the work area.
    form->setVisibleSize({300, 200});
    return form;
}

void ListControlBase::setPosition(const Rect& rect)
{
    if (rect == m_position)
        return;
    // Editing ends while the old rectangle is still in force.
    leaveEditMode(false, 0, nullptr);
    // The embedded form follows the work area (recalcLayout); the control keeps the rectangle.
    if (Form* embedded = getEmbeddedForm())
        embedded->invalidate(0);
    Control::setPosition(rect);
    recalcLayout();
    invalidate(0);
}

bool ListControlBase::getInvalidRegion(OV::GP::Region& region, std::uint32_t aspects)
{
    if (!SubFormControl::getInvalidRegion(region, aspects))
        return false;
    // The region from the base is cut to the control's rectangle, and false is returned if nothing
    // remains.
    region.intersect(m_position);
    return !region.isEmpty();
}

void ListControlBase::setVisible(bool visible)
{
    Control::setVisible(visible);
}

void ListControlBase::invalidate(std::uint32_t aspects)
{
    // Layout is brought up to date before marking areas, but only on a form. An aspects value of 0
    // stands for the default aspects.
    if (m_form != nullptr) {
        recalcLayout();
        invalidateScrollablePane();
    }
    Control::invalidate(aspects == 0 ? s_uDefaultInvalidAspects : aspects);
}

// --- geometry ---

int ListControlBase::getColumnWidth(int column) const
{
    return m_geometry.columns().getSize(column);
}

int ListControlBase::getRowHeight(int row) const
{
    return m_geometry.rows().getSize(row);
}

void ListControlBase::setColumnWidth(int column, int width)
{
    // The wish is bounded first, and the size is stored before the event is fired, so a listener
    // that asks for the width gets the new one. A row height change fires no such event.
    m_geometry.columns().setSize(column, boundColWidth(column, width));
    ListControlEventData data(0, nullptr, -1, column);
    fireEvent(kEventColumnWidth, &data);
    recalcLayout();
    invalidate(0);
}

void ListControlBase::setRowHeight(int row, int height)
{
    m_geometry.rows().setSize(row, boundRowHeight(row, height));
    recalcLayout();
    invalidate(0);
}

Point ListControlBase::getCellLeftTop(int row, int column) const
{
    const Rect& work = getWorkArea();
    // With the control at x 100, the work area at 102 and a column start of 60, the result is 62,
    // however far the list is scrolled.
    const int x = getColumnStart(column) + work.left - m_position.left;
    if (row == -1 && hasHeader())
        return {x, getEffPaneBorderTop() - headerBand()};
    // Header cells sit in the band just above the effective top border; all other rows count from
    // the top of the work area.
    return {x, getRowStart(row) + work.top - m_position.top};
}

Rect ListControlBase::getCellPos(int row, int column) const
{
    const Point p = getCellLeftTop(row, column);
    const int height = row == -1 && hasHeader() ? getHeaderHeight() : getRowHeight(row);
    return {p.x, p.y, p.x + getColumnWidth(column), p.y + height};
}

// Takes a point in form coordinates. A header hit gives row -1 with a column, and a point outside
// both header and work area gives {-1, -1}. The row is not checked against the row count here, so
// callers compare it themselves, as canDragStart does.
std::pair<int, int> ListControlBase::getCellUnderPoint(const Point& point) const
{
    const Rect& work = getWorkArea();
    const Point origin = getOrigin();
    // Subtracting the scroll origin leads back to list coordinates: x 130 with the work area at
    // 110 and an origin of -40 gives 60.
    const int column =
        getNumCols() > 0 ? m_geometry.columns().getItemAt(point.x - work.left - origin.x, getColumnSpacing()) : -1;
    const bool workHasWidth = work.right > work.left;
    // The header is tested before the work area, because it lies above it and the next test would
    // reject the point.
    if (hasHeader() && workHasWidth && getHeaderHeight() > 0) {
        const int headerTop = m_position.top + getEffPaneBorderTop() - headerBand();
        if (point.x >= work.left && point.x < work.right && point.y >= headerTop &&
            point.y < headerTop + getHeaderHeight())
            return {-1, column};
    }
    if (work.isEmpty() || point.x < work.left || point.x >= work.right || point.y < work.top || point.y >= work.bottom)
        return {-1, -1};
    return {m_geometry.rows().getItemAt(point.y - work.top - origin.y, getLineSpacing()), column};
}

int ListControlBase::getColAt(int x) const
{
    if (getNumCols() <= 0)
        return -1;
    // Reverses the x part of getCellLeftTop, so x must be free of the scroll origin; drawHeadings
    // subtracts it before calling.
    return m_geometry.columns().getItemAt(x - (getWorkArea().left - m_position.left), getColumnSpacing());
}

int ListControlBase::getRowAt(int y) const
{
    return m_geometry.rows().getItemAt(y - (getWorkArea().top - m_position.top), getLineSpacing());
}

// Moves the origin only as far as needed and leaves it alone if the row is in full view.
void ListControlBase::scrollToRow(int row)
{
    const Rect& work = getWorkArea();
    Point origin = getOrigin();
    const int top = getCellLeftTop(row, 0).y;
    const int height = row == -1 && hasHeader() ? getHeaderHeight() : getRowHeight(row);
    const int visibleTop = work.top - m_position.top - origin.y;
    const int visibleBottom = work.bottom - m_position.top - origin.y;
    int y = origin.y;
    if (top + height > visibleBottom)
        y += visibleBottom - top - height;
    if (top < visibleTop)
        y += visibleTop - top;
    origin.y = y;
    setOrigin(origin, false);
}

void ListControlBase::scrollToCell(int row, int column)
{
    scrollToRow(row);
    const Rect& work = getWorkArea();
    // Read again because scrollToRow may have moved it; an older copy would undo the vertical
    // scroll below.
    Point origin = getOrigin();
    const int left = getCellLeftTop(row, column).x;
    const int right = left + getColumnWidth(column);
    const int visibleRight = work.right - origin.x - m_position.left;
    if (right > visibleRight)
        origin.x += visibleRight - right;
    // This test uses the origin already changed above, so in a column wider than the view the left
    // edge wins.
    if (left < work.left - origin.x - m_position.left)
        origin.x = work.left - left - m_position.left;
    setOrigin(origin, false);
}

void ListControlBase::setToOptimalSize(const Point& maximum)
{
    // The widths come first, since the total size is computed from them. Each call also fires
    // kEventColumnWidth.
    for (int c = 0; c < getNumCols(); ++c)
        setColumnWidth(c, getOptimalColumnWidth(c));
    int totalWidth = 0;
    int totalHeight = 0;
    getTotalSize(totalWidth, totalHeight);
    int height = totalHeight + getEffPaneBorderTop() + getEffPaneBorderBottom() + (hasHeader() ? headerBand() : 0);
    int width = totalWidth + getEffPaneBorderLeft() + getEffPaneBorderRight();
    if (m_bOptimalSizeWithWorkAreaBorders) {
        height += getWorkAreaBorderTop() + getWorkAreaBorderBottom();
        width += getWorkAreaBorderLeft() + getWorkAreaBorderRight();
    }
    auto apply = [this](int w, int h) {
        // The top left corner stays in place, and an unchanged size causes no new layout.
        if (w != m_position.right - m_position.left || h != m_position.bottom - m_position.top)
            setPosition({m_position.left, m_position.top, m_position.left + w, m_position.top + h});
    };
    width = std::min(width, maximum.x);
    height = std::min(height, maximum.y);
    apply(width, height);
    const int track = getScrollbarWidth();
    // Whether a bar is shown is known only after the first apply. A horizontal bar costs height,
    // so a height of 100 with a bar of 16 becomes 116, unless the maximum is lower.
    if (isHorzScrollbarShown()) {
        height = std::min(height + track, maximum.y);
        apply(width, height);
    }
    // Tested after the height has been corrected, because the extra height may have made the
    // vertical bar needless.
    if (isVertScrollbarShown()) {
        width = std::min(width + track, maximum.x);
        apply(width, height);
    }
}

void ListControlBase::onNumColumnsChanged()
{
    // Call this after the count has changed: it reads the new count and drops the sizes stored
    // beyond it.
    m_geometry.columns().truncate(std::max(0, getNumCols()));
}

void ListControlBase::onNumRowsChanged()
{
    m_geometry.rows().truncate(std::max(0, getNumRows()));
}

// --- hooks with defaults ---

void* ListControlBase::getSIZENSCursor() const
{
    // The cast gives null for a frame of another type, and the cursor is then null as well.
    auto* frame = m_form != nullptr ? dynamic_cast<Frame*>(m_form->getFrame()) : nullptr;
    return frame != nullptr ? frame->getStdCursor(OV::UIA::CursorSupport::eSizeNS) : nullptr;
}

void* ListControlBase::getSIZEWECursor() const
{
    auto* frame = m_form != nullptr ? dynamic_cast<Frame*>(m_form->getFrame()) : nullptr;
    return frame != nullptr ? frame->getStdCursor(OV::UIA::CursorSupport::eSizeWE) : nullptr;
}

void* ListControlBase::getStandardCursor() const
{
    auto* frame = m_form != nullptr ? dynamic_cast<Frame*>(m_form->getFrame()) : nullptr;
    return frame != nullptr ? frame->getStdCursor(OV::UIA::CursorSupport::eArrow) : nullptr;
}

bool ListControlBase::fireEvent(std::uint32_t eventId, ControlEventData* data)
{
    return notifyListeners(eventId, data, false);
}

bool ListControlBase::canDragStart(const Point& point)
{
    // No item drag starts while m_iDividerMode is set. Header cells have row -1 and are refused
    // below, which a derived list may relax.
    if (m_iDividerMode != 0)
        return false;
    const auto [row, column] = getCellUnderPoint(point);
    return row >= 0 && row < getNumRows() && column >= 0 && column < getNumCols();
}

// --- drawing ---

bool ListControlBase::onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region)
{
    recalcLayout();
    // The bounding rectangle is used for cells and headings, so gaps between the parts of the
    // region are painted too.
    const Rect rect = region.extents();
    if (!rect.isEmpty()) {
        {
            // The inner block makes the state end here, which returns clip and origin to their old
            // values before the embedded form draws.
            PictureState state(picture);
            // Clipping is done before the origin moves, since both rectangles are in the
            // coordinates of the old origin.
            state.narrow(intersectRects(rect, getWorkArea()));
            const Point origin = getOrigin();
            const Point base = picture.getOrigin();
            // The scroll origin is part of the shift, so drawArea can use cell positions as they
            // are; the update rectangle is shifted the opposite way to match.
            picture.setOrigin({base.x + m_position.left + origin.x, base.y + m_position.top + origin.y});
            drawArea(picture, {rect.left - m_position.left - origin.x, rect.top - m_position.top - origin.y,
                               rect.right - m_position.left - origin.x, rect.bottom - m_position.top - origin.y});
        }
        OV::GP::Region one(rect);
        SubFormControl::onDraw(picture, one);
        if (hasHeader()) {
            PictureState state(picture);
            const int bandTop = m_position.top + getEffPaneBorderTop() - headerBand();
            state.narrow(intersectRects(rect, {m_position.left + getEffPaneBorderLeft(), bandTop,
                                               m_position.right - getEffPaneBorderRight(),
                                               m_position.top + getEffPaneBorderTop()}));
            const Point base = picture.getOrigin();
            // No scroll origin here: the header stays put vertically, and drawHeadings adds the
            // horizontal part itself.
            picture.setOrigin({base.x + m_position.left, base.y + m_position.top});
            drawHeadings(picture, {rect.left - m_position.left, rect.top - m_position.top,
                                   rect.right - m_position.left, rect.bottom - m_position.top});
        }
    }
    // Drawn last so that the scroll bars lie on top, and called even if the region is empty.
    drawScrollablePane(picture, region);
    return true;
}

void ListControlBase::drawArea(OV::UIA::Picture& picture, const Rect& rect)
{
    const int numCols = getNumCols();
    const int numRows = getNumRows();
    if (numCols <= 0 || (numRows <= 0 && !m_bDrawRowsBeyondData))
        return;
    // Clamping turns positions outside the columns into the first or last one, so a valid range
    // always results.
    const int firstCol = std::clamp(getColAt(rect.left), 0, numCols - 1);
    const int lastCol = std::clamp(getColAt(rect.right), 0, numCols - 1);
    const int firstRow = numRows > 0 ? std::clamp(getRowAt(rect.top), 0, numRows - 1) : 0;
    int lastRow = std::max(0, getRowAt(rect.bottom));
    // With m_bDrawRowsBeyondData the limit is not applied, and drawListRow then receives row
    // numbers at or above getNumRows().
    if (!m_bDrawRowsBeyondData)
        lastRow = std::min(lastRow, numRows - 1);
    const int left = getCellPos(0, firstCol).left;
    const int right = getCellPos(0, lastCol).right;
    // A line three units high around the row edge: y 40 covers 38 to 40, and y 0 starts at 0
    // instead of -2.
    auto band = [&](int y) { picture.fillArea(left, std::max(0, y - 2), right - left, 3, m_uDropIndicatorColour); };
    for (int row = firstRow; row <= lastRow; ++row) {
        drawListRow(picture, row, firstCol, lastCol);
        if (row == m_iDropIndicatorRow && m_iDropIndicatorMode != 0) {
            const Rect cell = getCellPos(row, firstCol);
            // Mode 2 marks the whole row; any other non-zero mode draws a line at its top edge.
            if (m_iDropIndicatorMode == 2)
                picture.fillArea(left, cell.top, right - left, cell.bottom - cell.top, m_uDropIndicatorColour);
            else
                band(cell.top);
        }
    }
    // A drop position after the last row has no row of its own when drawing stops at the data, so
    // the line goes below the last row.
    if (m_iDropIndicatorMode != 0 && m_iDropIndicatorRow == numRows && numRows > 0 && m_iDropIndicatorRow != lastRow)
        band(getCellPos(numRows - 1, firstCol).bottom);
}

void ListControlBase::drawListRow(OV::UIA::Picture& picture, int row, int firstColumn, int lastColumn)
{
    for (int column = firstColumn; column <= lastColumn; ++column)
        drawCell(picture, row, column);
}

void ListControlBase::drawCell(OV::UIA::Picture& picture, int row, int column)
{
    // The cell being edited is left out, so its normal content is not painted.
    if (m_bInEditMode && row == m_iEditRow && column == m_iEditCol)
        return;
    const Rect cell = getCellPos(row, column);
    PictureState state(picture);
    // The cell rectangle is relative to the current origin, so the clip must be set before the
    // origin moves to the cell.
    state.narrow(cell);
    const Point base = picture.getOrigin();
    picture.setOrigin({base.x + cell.left, base.y + cell.top});
    drawListCell(picture, row, column, {0, 0, cell.right - cell.left, cell.bottom - cell.top});
}

void ListControlBase::drawHeadings(OV::UIA::Picture& picture, const Rect& rect)
{
    const int numCols = getNumCols();
    if (!hasHeader() || numCols <= 0 || rect.top >= getEffPaneBorderTop())
        return;
    const int originX = getOrigin().x;
    // The rectangle is unscrolled, so with an origin of -40 its left edge 0 looks up list position
    // 40. A column starting at 60 is then drawn at 20.
    const int firstCol = std::clamp(getColAt(rect.left - originX), 0, numCols - 1);
    const int lastCol = std::clamp(getColAt(rect.right - originX), 0, numCols - 1);
    const int top = getEffPaneBorderTop() - headerBand();
    for (int c = firstCol; c <= lastCol; ++c) {
        const int left = getCellLeftTop(0, c).x + originX;
        drawHeaderCell(picture, c, {left, top, left + getColumnWidth(c), top + getHeaderHeight()});
    }
}

} // namespace OV::QGL::DETAIL
