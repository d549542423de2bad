/*
 * Shows rows of text cells in columns inside a scrollable pane, with an optional header, icons,
 * selection, sorting, column resizing, drag and drop, and one text editor shared by the cells. Hit
 * testing, cell rectangles and drawing each derive positions from the work area, the scroll origin
 * and the line height, so a change to one must be made in the others. onEvent settles cancel and
 * an open editor first, then lets the pane and the base class act, and hands what is left to the
 * mouse and drag handlers. Listeners learn of the outcome through notify.
 */
#include "qgl/Controls/ListControl.h"
#include "Detail/RectMath.h"

#include "gp/Stream.h"
#include "gp/UtfConvert.h"
#include "qgl/Controls/TextEditControl.h"
#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/Form.h"
#include "qgl/Frame.h"
#include "qgl/Lib.h"
#include "qgl/PictureManager.h"
#include "uia/DragDrop.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

#include <algorithm>

namespace OV::QGL {

using OV::GP::Point;
using OV::GP::Rect;

namespace {

using DETAIL::contains;

// Rectangles that don't overlap give a zero-size result instead of an inverted one: spans 0 to 10
// and 20 to 30 first give left 20 and right 10, which becomes 20 to 20.
Rect intersect(const Rect& a, const Rect& b) noexcept
{
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.isEmpty())
        r = {r.left, r.top, r.left, r.top};
    return r;
}

// Restores a picture's origin and clip on every way out of a drawing pass.
struct PictureState {
    // Must be constructed before the pass changes the clip or origin. It also records whether a
    // clip was set at all, since an unclipped picture has to be reset and not given a rectangle.
    explicit PictureState(OV::UIA::Picture& p) : picture(p), origin(p.getOrigin()), clipping(p.isClipping()), clip(p.getClipRect()) {}
    ~PictureState()
    {
        picture.setOrigin(origin);
        if (clipping)
            picture.setClipRect(clip);
        else
            picture.resetClipRect();
    }
    OV::UIA::Picture& picture;
    Point origin;
    bool clipping;
    Rect clip;
};

} // namespace

ListControl::ListControl()
{
    // A negative width hides a column: drawing, hit testing and width sums skip it. A new list
    // therefore shows no columns until widths are assigned.
    columnWidth.fill(-1);
    // sortByColumn multiplies the comparison result by this value, so 1 keeps the comparison's
    // order and -1 reverses it.
    sortDirection.fill(1);
    for (DETAIL::TextPanelItem* item : {&m_headerItem, &m_rowItem}) {
        item->setDrawMode(eDrawNothing);
        item->setColour(0xFFB0B0B0);
        item->setTextBorderLeft(1);
        item->setTextBorderTop(1);
        item->setTextBorderRight(1);
        item->setTextBorderBottom(1);
    }
    m_selectable = true;
}

ListControl::~ListControl()
{
    // The list owns its Entry objects through the raw pointers in m_rows.
    for (Entry* row : m_rows)
        delete row;
}

Control* ListControl::createControl()
{
    return new ListControl;
}

const char* ListControl::getClassID()
{
    return "List";
}

void ListControl::doRegister()
{
    Control::addControlClass("List", &ListControl::createControl);
}

bool ListControl::notify(std::uint32_t id, std::uint32_t cause, void* causeData, int row, int column, bool onHeader,
                         bool onIcon)
{
    // The data lives on the stack, so a listener must not keep the pointer after the call. The
    // result of the listeners is passed back, and onDragRequest uses it to decide whether a drop
    // is accepted.
    ListEventData data;
    data.eventId = cause;
    data.eventData = causeData;
    data.row = row;
    data.column = column;
    data.onHeader = onHeader;
    data.onIcon = onIcon;
    return notifyListeners(id, &data, false);
}

// --- rows -------------------------------------------------------------------------------------

int ListControl::addEntry()
{
    auto* row = new Entry;
    // push_back may throw while growing the vector. m_rows does not hold the row yet at that
    // point, so it has to be deleted here.
    try {
        m_rows.push_back(row);
    } catch (...) {
        delete row;
        throw;
    }
    invalidate(0);
    // The returned index names this row only until sorting moves it or clear removes it.
    return int(m_rows.size()) - 1;
}

void ListControl::clear()
{
    // Pointers handed out by getEntry or getSelectedEntrys become invalid here.
    for (Entry* row : m_rows)
        delete row;
    m_rows.clear();
    // The anchor is a row index and would name nothing once the rows are gone.
    anchorRow = -1;
    invalidate(0);
}

bool ListControl::setString(int row, int column, const char* text, const char* sortKey)
{
    if (column < 0 || column >= kColumns || !validRow(row))
        return false;
    Entry& entry = *m_rows[std::size_t(row)];
    // Null text is stored as an empty string. A null sort key erases an earlier key, after which
    // the column sorts this row by its text.
    entry.text[std::size_t(column)] = text != nullptr ? text : "";
    entry.sortKey[std::size_t(column)] = sortKey != nullptr ? sortKey : "";
    // An editor standing on this very cell is given the new text too, so that it does not go on
    // showing the old one.
    if (m_pEditor != nullptr && row == editRow && column == editColumn)
        m_pEditor->setText(entry.text[std::size_t(column)]);
    invalidate(0);
    return true;
}

bool ListControl::setUserDataInt(int row, std::int64_t value)
{
    if (!validRow(row))
        return false;
    m_rows[std::size_t(row)]->userData.i = value;
    return true;
}

bool ListControl::setUserDataPtr(int row, void* value)
{
    if (!validRow(row))
        return false;
    m_rows[std::size_t(row)]->userData.p = value;
    return true;
}

bool ListControl::setIcon1Index(int row, int frame)
{
    if (!validRow(row))
        return false;
    // A value of -1 makes drawLine leave the icon out. The call requests no repaint of its own.
    m_rows[std::size_t(row)]->icon1Index = frame;
    return true;
}

bool ListControl::setIcon2Index(int row, int frame)
{
    if (!validRow(row))
        return false;
    m_rows[std::size_t(row)]->icon2Index = frame;
    return true;
}

bool ListControl::setMarked(int row, bool marked)
{
    if (!validRow(row))
        return false;
    m_rows[std::size_t(row)]->marked = marked;
    invalidate(0);
    return true;
}

const ListControl::Entry* ListControl::getEntry(int row) const
{
    // The list keeps ownership of the returned entry; a row index out of range gives null.
    return validRow(row) ? m_rows[std::size_t(row)] : nullptr;
}

int ListControl::getSelectedEntry() const
{
    // A single answer exists only in mode 1. In mode 2 this returns -1 even when rows are
    // selected, and getSelectedEntrys is the one to use.
    if (selectionMode != 1)
        return -1;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->selected)
            return int(i);
    return -1;
}

void ListControl::getSelectedEntrys(std::vector<const Entry*>& out) const
{
    out.clear();
    for (const Entry* row : m_rows)
        if (row->selected)
            out.push_back(row);
}

// Mode 0 permits no selection, mode 1 one row and mode 2 several. Outside mode 2, selecting a row
// first deselects whatever was selected, including that same row. In mode 1 with row 2 selected,
// choosing row 5 sends 100107 for row 2 and then 100106 for row 5.
void ListControl::setSelection(int row, bool select, bool notifyListeners, bool onIcon)
{
    if (!validRow(row))
        return;
    if (select && selectionMode != 2) {
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i]->selected) {
                m_rows[i]->selected = false;
                if (notifyListeners)
                    notify(100107, 0, nullptr, int(i), -1, false, onIcon);
            }
        }
        anchorRow = -1;
        invalidate(0);
        // In mode 0 a request to select only clears what was selected before.
        if (selectionMode == 0)
            return;
    }
    if (!select && selectionMode == 0)
        return;
    Entry& entry = *m_rows[std::size_t(row)];
    // A row already in the wanted state sends no event. updateRubberBand depends on this, as it
    // selects the covered rows again on each mouse move.
    if (entry.selected == select)
        return;
    if (select) {
        // The row selected last becomes the fixed end for the next Shift click.
        anchorRow = row;
        entry.selected = true;
        if (notifyListeners)
            notify(100106, 0, nullptr, row, -1, false, onIcon);
    } else {
        if (anchorRow == row)
            anchorRow = -1;
        entry.selected = false;
        if (notifyListeners)
            notify(100107, 0, nullptr, row, -1, false, onIcon);
    }
    invalidate(0);
}

void ListControl::clearSelection(bool notifyListeners)
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i]->selected) {
            m_rows[i]->selected = false;
            if (notifyListeners)
                notify(100107, 0, nullptr, int(i), -1);
        }
    }
    anchorRow = -1;
    invalidate(0);
}

// A bubble sort that swaps neighbours until a pass makes no swap. Only a result above 0 causes a
// swap, so neighbours that compare equal keep their order. Entries keep their addresses, but their
// row indices may change.
void ListControl::sortByColumn(int column)
{
    if (column < 0 || column >= kColumns)
        return;
    const auto c = std::size_t(column);
    auto key = [c](const Entry* e) -> const std::string& { return e->sortKey[c]; };
    bool swapped = true;
    while (swapped) {
        swapped = false;
        // The first fixedRows rows stay in place, and a negative count is taken as 0: with 2 fixed
        // rows out of 5, the pairs 2-3 and 3-4 are compared. Writing i + 1 < size also avoids an
        // unsigned wrap on an empty list.
        for (std::size_t i = std::size_t(std::max(fixedRows, 0)); i + 1 < m_rows.size(); ++i) {
            const Entry* a = m_rows[i];
            const Entry* b = m_rows[i + 1];
            // Keys are used only if both rows have one; otherwise both are compared by their
            // visible text, so a key is not measured against a text.
            const bool keys = !key(a).empty() && !key(b).empty();
            const std::string& ta = keys ? key(a) : a->text[c];
            const std::string& tb = keys ? key(b) : b->text[c];
            if (GP::wstrcmpc(ta.c_str(), tb.c_str(), false) * sortDirection[c] > 0) {
                std::swap(m_rows[i], m_rows[i + 1]);
                swapped = true;
            }
        }
    }
}

// --- geometry ---------------------------------------------------------------------------------

int ListControl::textHeight(const DETAIL::TextPanelItem& item) const
{
    const Font* font = item.getFontRef().get();
    // Without a loaded font a character height of 8 stands in, which keeps the line height usable
    // before onInit.
    return (font != nullptr ? font->getCharHeight() : 8) + item.getTextBorderTop() + item.getTextBorderBottom();
}

int ListControl::getIconHeight() const
{
    int h = 0;
    for (const OV::UIA::Picture* icons : {m_pIcons1, m_pIcons2})
        if (icons != nullptr)
            h = std::max(h, int(icons->getAnimationHeight()));
    return h;
}

// This strip at the left of column 0 is reserved for each loaded icon set, even in rows that show
// no icon. Two sets 16 wide with a spacing of 2 take 36.
int ListControl::getIconsWidth() const
{
    int w = 0;
    for (const OV::UIA::Picture* icons : {m_pIcons1, m_pIcons2})
        if (icons != nullptr)
            w += int(icons->getAnimationWidth()) + iconSpacing;
    return w;
}

int ListControl::getLineHeight() const
{
    // Rows and header share this pitch. A 12 high font with borders of 1 needs 14, icons of 16
    // raise that to 16, and a row spacing of 2 gives 18.
    return std::max(textHeight(m_rowItem), getIconHeight()) + rowSpacing;
}

int ListControl::getLineWidth() const
{
    int w = 0;
    // A column of width 0 still adds its spacing, while a hidden one adds nothing.
    for (std::int32_t width : columnWidth)
        if (width >= 0)
            w += width + columnSpacing;
    return w;
}

void ListControl::getTotalSize(int& width, int& height) const
{
    width = getLineWidth();
    // The visible header counts as one more line: 10 rows at a pitch of 18 give 198 with it and
    // 180 without.
    height = (int(m_rows.size()) + (headerHidden ? 0 : 1)) * getLineHeight();
}

// Gives the cell without the spacing to its right and below. With the work area starting at 10, an
// origin of -5, columns 100 and 50 wide and a spacing of 2, column 1 runs from 107 to 157. A
// column out of range gives zero width.
Rect ListControl::getCellPos(int row, int column) const
{
    const Rect& work = getWorkArea();
    int x = work.left + getOrigin().x;
    for (int c = 0; c < column && c < kColumns; ++c)
        if (columnWidth[std::size_t(c)] >= 0)
            x += columnWidth[std::size_t(c)] + columnSpacing;
    const int w = column >= 0 && column < kColumns ? std::max(0, columnWidth[std::size_t(column)]) : 0;
    const int y = work.top + getOrigin().y + headerPitch() + row * getLineHeight();
    return {x, y, x + w, y + getLineHeight() - rowSpacing};
}

// On a row this returns its index, with column left at -1 if the point lies in the spacing between
// cells. On the header it returns -1 and sets onHeader. Anywhere else it returns -1 with the
// outputs reset.
int ListControl::findFromClick(Point point, int& column, bool& onIcon, bool& onHeader) const
{
    column = -1;
    onIcon = false;
    onHeader = false;
    const Rect& work = getWorkArea();
    if (work.isEmpty() || !contains(work, point))
        return -1;
    const int pitch = getLineHeight();
    const int rowLeft = work.left + getOrigin().x;
    // The header is tested against the top of the work area without the vertical origin, because
    // it scrolls sideways only.
    if (!headerHidden && pitch > 0 && point.y < work.top + pitch) {
        int x = rowLeft;
        for (int c = 0; c < kColumns; ++c) {
            const int w = columnWidth[std::size_t(c)];
            if (w < 0)
                continue;
            // Header cells take in the spacing to their right, unlike the row cells further down.
            if (point.x >= x && point.x < x + w + columnSpacing) {
                column = c;
                break;
            }
            x += w + columnSpacing;
        }
        onHeader = true;
        return -1;
    }
    const int top = work.top + getOrigin().y + headerPitch();
    // Points above the first row must be refused before the division, which would round a small
    // negative distance to row 0. The pitch test prevents a division by zero.
    if (pitch <= 0 || point.y < top || point.x < rowLeft || point.x >= rowLeft + getLineWidth())
        return -1;
    // With top 40, pitch 18 and y 75 the distance is 35, which gives row 1.
    const int row = (point.y - top) / pitch;
    if (row >= int(m_rows.size()))
        return -1;
    onIcon = columnWidth[0] > 0 && getIconsWidth() > 0 && point.x < rowLeft + getIconsWidth();
    int x = rowLeft;
    for (int c = 0; c < kColumns; ++c) {
        const int w = columnWidth[std::size_t(c)];
        if (w < 0)
            continue;
        if (w > 0 && point.x >= x && point.x < x + w) {
            column = c;
            break;
        }
        x += w + columnSpacing;
    }
    return row;
}

void ListControl::moveOrigin(Point origin)
{
    const Point before = getOrigin();
    setOrigin(origin, false);
    // The origin is read back so that the shift below is the movement that took effect, not the
    // one asked for.
    const Point after = getOrigin();
    if (after == before)
        return;
    const Point d{after.x - before.x, after.y - before.y};
    // The rubber band is held in the same coordinates as the mouse, so both corners move along
    // with the rows they were drawn around.
    rubberBandStart = {rubberBandStart.x + d.x, rubberBandStart.y + d.y};
    rubberBandEnd = {rubberBandEnd.x + d.x, rubberBandEnd.y + d.y};
    invalidate(0);
}

// The origin falls as the content scrolls up. With a pitch of 20, 100 visible pixels and origin 0,
// row 7 ends at 160, so the origin becomes -60. A row already in full view leaves the origin alone
// unless centre is set. The column argument is not used.
bool ListControl::scrollToView(int row, int, bool centre)
{
    const int h = getLineHeight();
    const int y = row * h;
    const Rect& work = getWorkArea();
    const int visible = (work.bottom - work.top) - (headerHidden ? 0 : h);
    const Point origin = getOrigin();
    int oy = origin.y;
    if (centre)
        oy = visible / 2 - y;
    else if (origin.y + y < 0)
        oy = -y;
    else if (origin.y + y + h > visible)
        oy = visible - (y + h);
    if (oy != origin.y)
        moveOrigin({origin.x, oy});
    return true;
}

// Moves the content by as much as the pointer is outside the row area: 15 pixels below the bottom
// edge lowers the origin by 15, and leaving on the left raises it.
void ListControl::autoScroll(Point point)
{
    Rect area = getWorkArea();
    // The header is not part of the row area, so a pointer over it scrolls towards the first row.
    area.top += headerPitch();
    if (contains(area, point))
        return;
    Point origin = getOrigin();
    if (point.x < area.left)
        origin.x += area.left - point.x;
    if (point.y < area.top)
        origin.y += area.top - point.y;
    if (point.x > area.right)
        origin.x += area.right - point.x;
    if (point.y > area.bottom)
        origin.y += area.bottom - point.y;
    moveOrigin(origin);
    invalidate(0);
}

void ListControl::updateRubberBand(bool additive)
{
    if (!rubberBandActive)
        return;
    // The drag may go in any direction, so the corners are sorted before the test.
    const Rect band{std::min(rubberBandStart.x, rubberBandEnd.x), std::min(rubberBandStart.y, rubberBandEnd.y),
                    std::max(rubberBandStart.x, rubberBandEnd.x), std::max(rubberBandStart.y, rubberBandEnd.y)};
    int width = 0;
    int height = 0;
    getTotalSize(width, height);
    const Rect& work = getWorkArea();
    const int pitch = getLineHeight();
    const int left = work.left + getOrigin().x;
    const int top = work.top + getOrigin().y + headerPitch();
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const Rect row{left, top + i * pitch, left + width, top + (i + 1) * pitch};
        // An empty band, as it is right after the press, hits no row.
        const bool hit = !band.isEmpty() && !row.isEmpty() && !intersect(band, row).isEmpty();
        if (hit) {
            setSelection(i, true, true, false);
        } else if (!additive && m_rows[std::size_t(i)]->selected) {
            if (anchorRow == i)
                anchorRow = -1;
            m_rows[std::size_t(i)]->selected = false;
            notify(100107, 0, nullptr, i, -1);
            invalidate(0);
        }
    }
}

Font* ListControl::getListFont() const
{
    return m_rowItem.getFontRef().get();
}

// --- drawing ----------------------------------------------------------------------------------

void ListControl::onDraw(OV::UIA::Picture& picture)
{
    // The background colour is kept in the vertical scroll track. A colour whose top byte is 0
    // skips the fill.
    const std::uint32_t background = vertTrack().item.getColour();
    if (background >= 0x1000000)
        picture.fillArea(m_position.left, m_position.top, m_position.right - m_position.left,
                         m_position.bottom - m_position.top, background);
    ScrollablePaneControl::onDraw(picture);
    // From here on the clip changes, and the destructor puts the old state back when the method
    // returns.
    PictureState saved(picture);
    // Staying within a clip already set keeps the list from painting outside the area its caller
    // is updating.
    const Rect outer = saved.clipping ? intersect(getWorkArea(), saved.clip) : getWorkArea();
    picture.setClipRect(outer);
    Rect rows = getWorkArea();
    if (!headerHidden) {
        drawHeader(picture, outer);
        rows.top += getLineHeight();
    }
    // Rows get a smaller clip that starts below the header, so a partly scrolled row can't paint
    // over the titles.
    const Rect rowClip = intersect(rows, outer);
    picture.setClipRect(rowClip);
    const int pitch = getLineHeight();
    for (int i = 0; i < int(m_rows.size()) && pitch > 0; ++i) {
        const int y = rows.top + getOrigin().y + i * pitch;
        // Rows are laid out downwards, so the first one past the bottom ends the loop, while rows
        // above the top are merely skipped.
        if (y > rows.bottom)
            break;
        if (y + pitch <= rows.top)
            continue;
        drawLine(picture, rows.left + getOrigin().x, y, i, rowClip);
    }
    drawRubberBand(picture);
}

void ListControl::drawHeader(OV::UIA::Picture& picture, const Rect& update)
{
    // The item's own crop settings are replaced while the titles are drawn and put back at the
    // end; a return added in between would have to restore them as well.
    const std::string crop = m_headerItem.getCropString();
    const eCropMode mode = m_headerItem.getCropMode();
    m_headerItem.setCropString("~");
    m_headerItem.setCropMode(eCropAppend);
    const Rect& work = getWorkArea();
    const int height = textHeight(m_headerItem);
    // Titles follow the horizontal origin so that they stay above their columns, while their top
    // stays fixed.
    int x = work.left + getOrigin().x;
    for (int c = 0; c < kColumns; ++c) {
        const int w = columnWidth[std::size_t(c)];
        if (w < 0)
            continue;
        const Rect cell{x, work.top, x + w, work.top + height};
        // x moves on before the checks below, so a column that is not drawn still takes up its
        // space.
        x += w + columnSpacing;
        if (w == 0 || intersect(cell, update).isEmpty())
            continue;
        m_headerItem.PanelItem::draw(picture, cell, 0, update);
        const Rect text{cell.left + m_headerItem.getTextBorderLeft(), cell.top + m_headerItem.getTextBorderTop(),
                        cell.right - m_headerItem.getTextBorderRight(), cell.bottom - m_headerItem.getTextBorderBottom()};
        if (!text.isEmpty())
            m_headerItem.TextItem::draw(picture, text, columnTitle[std::size_t(c)].c_str(), false);
    }
    m_headerItem.setCropString(crop);
    m_headerItem.setCropMode(mode);
}

void ListControl::drawLine(OV::UIA::Picture& picture, int x, int y, int row, const Rect& update)
{
    const Entry& entry = *m_rows[std::size_t(row)];
    const int h = getLineHeight() - rowSpacing;
    const int width = getLineWidth();
    // Called once per line, before or after the cells depending on highlightBehind. The selection
    // is painted after the mark and so lies on top of it.
    auto fills = [&] {
        if (entry.marked)
            picture.fillArea(x, y, width, h, markedColour);
        if (entry.selected)
            picture.fillArea(x, y, width, h, selectedColour);
    };
    if (highlightBehind)
        fills();
    // A crop string set on the row item is respected; the default is put in only for an empty one
    // and taken out again after the cells.
    const bool restoreCrop = m_rowItem.getCropString().empty();
    const eCropMode mode = m_rowItem.getCropMode();
    if (restoreCrop) {
        m_rowItem.setCropString("~");
        m_rowItem.setCropMode(eCropAppend);
    }
    int cx = x;
    bool first = true;
    for (int c = 0; c < kColumns; ++c) {
        const int w = columnWidth[std::size_t(c)];
        if (w < 0)
            continue;
        if (cx >= update.right)
            break;
        const Rect cell{cx, y, cx + w, y + h};
        // A column left of the update area is not painted but still advances cx.
        if (cx + w + columnSpacing >= update.left) {
            const bool editing = row == editRow && c == editColumn;
            // The cell under edit is left to the editor. The first visible column is skipped
            // unless it is wider than the icon strip.
            if (!editing && (!first || w > getIconsWidth()))
                drawCell(picture, row, c, cell, entry.text[std::size_t(c)], entry.selected || entry.marked);
            // Grid lines fill the gaps between cells, so columnSpacing and rowSpacing decide how
            // thick they are.
            if (gridLines)
                picture.fillArea(cell.right, y, columnSpacing, h, gridColour);
        }
        first = false;
        cx += w + columnSpacing;
    }
    if (restoreCrop) {
        m_rowItem.setCropString("");
        m_rowItem.setCropMode(mode);
    }
    if (gridLines)
        picture.fillArea(x, y + h, width, rowSpacing, gridColour);
    if (entry.icon1Index != -1 && m_pIcons1 != nullptr)
        picture.putPicture(x, y, *m_pIcons1, std::uint32_t(entry.icon1Index));
    // The offset counts the first set's width even if this row has no first icon, so second icons
    // line up across rows: with a first set 16 wide and a spacing of 2 they start at x + 18.
    if (entry.icon2Index != -1 && m_pIcons2 != nullptr)
        picture.putPicture(x + iconSpacing + (m_pIcons1 != nullptr ? int(m_pIcons1->getAnimationWidth()) : 0), y,
                           *m_pIcons2, std::uint32_t(entry.icon2Index));
    if (!highlightBehind)
        fills();
    // Marks the row under a drag with a bar across its top edge, painted last so that nothing in
    // the line covers it.
    if (row == dropRow)
        picture.fillArea(x, y, width, 3, 0x80FF0000);
}

void ListControl::drawCell(OV::UIA::Picture& picture, int, int column, const Rect& cell, const std::string& text,
                           bool highlighted)
{
    // With the highlight already painted behind the cell, a panel that draws something would cover
    // it, so the panel is left out.
    if (!(highlighted && highlightBehind && m_rowItem.getDrawMode() != eDrawNothing))
        m_rowItem.PanelItem::draw(picture, cell, 0, cell);
    // Text in column 0 starts after the icon strip: a cell at 10 with a border of 1 and a strip of
    // 36 has its text at 47.
    Rect inner{cell.left + m_rowItem.getTextBorderLeft() + (column == 0 ? getIconsWidth() : 0),
               cell.top + m_rowItem.getTextBorderTop(), cell.right - m_rowItem.getTextBorderRight(),
               cell.bottom - m_rowItem.getTextBorderBottom()};
    if (!inner.isEmpty())
        m_rowItem.TextItem::draw(picture, inner, text.c_str(), highlighted);
}

void ListControl::drawRubberBand(OV::UIA::Picture& picture)
{
    if (!rubberBandActive)
        return;
    // The corners may be in any order. Dragging from (50, 40) to (20, 60) gives left 20, top 40,
    // width 30 and height 20.
    const int l = std::min(rubberBandStart.x, rubberBandEnd.x);
    const int t = std::min(rubberBandStart.y, rubberBandEnd.y);
    const int w = std::abs(rubberBandEnd.x - rubberBandStart.x);
    const int h = std::abs(rubberBandEnd.y - rubberBandStart.y);
    picture.drawLineH(l, t, w, rubberBandColour);
    picture.drawLineH(l, t + h, w, rubberBandColour);
    picture.drawLineV(l, t, h, rubberBandColour);
    picture.drawLineV(l + w, t, h, rubberBandColour);
}

// --- the in-place editor ----------------------------------------------------------------------

bool ListControl::startEditMode(int row, int column)
{
    // The editor exists only after onInit has run with a form; before that, editing is refused
    // like an invalid cell.
    if (m_pEditor == nullptr || !validRow(row) || column < 0 || column >= kColumns)
        return false;
    // An editor still open on another cell is put away without event 100109, which is sent by
    // closeEditor.
    if (m_pEditor->isVisible()) {
        m_pEditor->setVisible(false);
        m_pEditor->setSelectable(false);
        m_pEditor->setEnable(false);
        editRow = -1;
        editColumn = -1;
    }
    Rect cell = getCellPos(row, column);
    // The editor gets the same inner rectangle that drawCell uses for the text, so the text stays
    // in place when editing starts.
    if (column == 0)
        cell.left += getIconsWidth();
    cell = {cell.left + m_rowItem.getTextBorderLeft(), cell.top + m_rowItem.getTextBorderTop(),
            cell.right - m_rowItem.getTextBorderRight(), cell.bottom - m_rowItem.getTextBorderBottom()};
    m_pEditor->setPosition(cell);
    m_pEditor->setText(m_rows[std::size_t(row)]->text[std::size_t(column)]);
    m_pEditor->setVisible(true);
    m_pEditor->setEnable(true);
    m_pEditor->setSelectable(true);
    // The edited cell is recorded only when the editor accepts. After a refusal editRow stays
    // unset, so drawLine goes on painting the cell.
    if (m_pEditor->startEditMode({cell.left, cell.top})) {
        editRow = row;
        editColumn = column;
        return true;
    }
    m_pEditor->setVisible(false);
    m_pEditor->setSelectable(false);
    m_pEditor->setEnable(false);
    return false;
}

void ListControl::closeEditor(std::uint32_t eventId, void* eventData)
{
    // Hiding comes first: onControlEvent ignores an interaction end from an invisible editor, so
    // the close can't be run a second time from there.
    m_pEditor->setVisible(false);
    m_pEditor->setSelectable(false);
    // The event names the edited cell, so it has to be sent before editRow and editColumn are
    // reset.
    notify(100109, eventId, eventData, editRow, editColumn);
    m_pEditor->setEnable(false);
    editRow = -1;
    editColumn = -1;
}

bool ListControl::onControlEvent(std::uint32_t controlId, std::uint32_t eventId, ControlEventData* data)
{
    // The editor carries the list's own ID with the top bit set, as assigned in onInit. Events
    // from other controls are not handled here.
    if (controlId != (0x80000000u | getID()))
        return false;
    if (eventId == ControlEvent::kAction && m_pEditor != nullptr) {
        const std::string text = m_pEditor->getText();
        // Passing no sort key drops the cell's old key, so a later sort uses the edited text.
        setString(editRow, editColumn, text.c_str(), nullptr);
    } else if (eventId == ControlEvent::kInteractionEnd && m_pEditor != nullptr && m_pEditor->isVisible()) {
        closeEditor(data != nullptr ? data->eventId : 0, data != nullptr ? data->eventData : nullptr);
    }
    return true;
}

// --- events -----------------------------------------------------------------------------------

int ListControl::borderColumn(int x) const
{
    int right = getWorkArea().left + getOrigin().x;
    for (int c = 0; c < kColumns; ++c) {
        const int w = columnWidth[std::size_t(c)];
        if (w < 0)
            continue;
        right += w;
        // The grip reaches one pixel to either side of the gap. A column ending at 100 with a
        // spacing of 2 is caught from 99 to 102. The result is the column left of the gap, the one
        // that gets resized.
        if (x >= right - 1 && x < right + columnSpacing + 1)
            return c;
        right += columnSpacing;
    }
    return -1;
}

void ListControl::requestCursor(std::int32_t state)
{
    // onMouseMove asks on each move; only a change of state goes further.
    if (state == cursorState)
        return;
    cursorState = state;
    // State 0 is recorded without setting a cursor, so that the next non-zero state counts as a
    // change.
    if (state == 0 || m_form == nullptr)
        return;
    auto* frame = dynamic_cast<Frame*>(m_form->getFrame());
    if (frame == nullptr)
        return;
    const auto cursor = state == 2   ? OV::UIA::CursorSupport::eSizeWE
                        : state == 4 ? OV::UIA::CursorSupport::eCrosshair
                                     : OV::UIA::CursorSupport::eArrow;
    m_form->setCursor(*this, frame->getStdCursor(cursor));
}

// Works through the cases in order: header grip, header sort, plain click, range, toggle, and a
// press outside the rows. Grip, sort and a started edit return early, so that the selection code
// after them does not run.
bool ListControl::onPress(OV::UIA::MouseButtonEventData& mouse)
{
    const Point point{mouse.x, mouse.y};
    int column = -1;
    bool onIcon = false;
    bool onHeader = false;
    const int row = findFromClick(point, column, onIcon, onHeader);
    // Sent ahead of the left-button test, so listeners hear of the other buttons too.
    if (resizeColumn < 0 && !rubberBandActive)
        notify(100101, UIA::EventId::kMouseButton, &mouse, row, column, onHeader, onIcon);
    if (mouse.button != UIA::MouseButtonEventData::kLeft)
        return false;
    const bool shift = (mouse.modifiers & UIA::Modifier::kShift) != 0;
    const bool command = (mouse.modifiers & UIA::Modifier::kCommand) != 0;
    // Shift and Command have their special effect only in mode 2; in the other modes such a press
    // on a row is handled as a plain click.
    const bool range = shift && selectionMode == 2;
    const bool toggle = command && selectionMode == 2;
    const bool doubleClick = mouse.action == UIA::MouseButtonEventData::kDoubleClick;
    if (onHeader) {
        const int border = borderColumn(point.x);
        if (border >= 0) {
            // The width and the point at the press are kept, since onMouseMove computes the new
            // width from them. The capture lasts until release or cancel.
            resizeColumn = border;
            resizeStartWidth = columnWidth[std::size_t(border)];
            pressPoint = point;
            setMouseCapture();
            return true;
        }
        resizeColumn = -1;
        if (sortOnHeaderClick && column >= 0) {
            // The direction turns before sorting, so the first click on a column that still has
            // the initial 1 sorts with -1.
            sortDirection[std::size_t(column)] = -sortDirection[std::size_t(column)];
            sortByColumn(column);
            notify(100112, UIA::EventId::kMouseButton, &mouse, -1, column, onHeader, onIcon);
            invalidate(0);
            return true;
        }
    }
    if (row >= 0 && !range && !toggle) {
        Entry& entry = *m_rows[std::size_t(row)];
        if (!entry.selected && selectionMode != 0) {
            // setSelection leaves other rows alone in mode 2, so they are deselected here for a
            // plain click to end with one selected row.
            for (std::size_t i = 0; i < m_rows.size(); ++i) {
                if (m_rows[i]->selected) {
                    m_rows[i]->selected = false;
                    notify(100107, 0, nullptr, int(i), -1);
                }
            }
            anchorRow = -1;
            invalidate(0);
            setSelection(row, true, true, onIcon);
            // This only arms the drag; the next mouse move starts it and reports it.
            dragArmed = dragSource;
        } else if (onIcon) {
            dragArmed = dragSource;
        } else if (dragSource && !doubleClick) {
            dragArmed = true;
        } else {
            notify(100108, UIA::EventId::kMouseButton, &mouse, row, column);
            if (column >= 0 && columnEditable[std::size_t(column)] == 1 && startEditMode(row, column))
                return true;
            dragArmed = dragSource;
        }
    }
    if (row >= 0 && range) {
        // Without a usable anchor the range starts and ends at the pressed row.
        if (!validRow(anchorRow))
            anchorRow = row;
        const int from = std::min(anchorRow, row);
        const int to = std::max(anchorRow, row);
        // setSelection moves the anchor to each row it newly selects. With anchor 3 and a press on
        // row 6 it would end at 6; restoring 3 lets the next Shift click extend from the same row.
        const int anchor = anchorRow;
        for (int r = from; r <= to; ++r)
            setSelection(r, true, true, onIcon);
        anchorRow = anchor;
    }
    if (row >= 0 && toggle) {
        Entry& entry = *m_rows[std::size_t(row)];
        if (entry.selected) {
            if (anchorRow == row)
                anchorRow = -1;
            entry.selected = false;
            notify(100107, 0, nullptr, row, -1, false, onIcon);
        } else {
            setSelection(row, true, true, onIcon);
        }
    }
    // Also reached by a header press that neither resized nor sorted; that one clears the
    // selection but starts no rubber band.
    if (row < 0 && selectionMode == 2) {
        if (!shift) {
            for (Entry* e : m_rows)
                e->selected = false;
            anchorRow = -1;
            invalidate(0);
            // One event with row -1 stands for the whole selection here, in place of one event per
            // row.
            notify(100107, UIA::EventId::kMouseButton, &mouse, -1, -1, false, onIcon);
        }
        if (!onHeader) {
            rubberBandActive = true;
            rubberBandStart = point;
            rubberBandEnd = point;
            setMouseCapture();
        }
    }
    // The second press of a double click must not turn into a drag on the next move.
    if (doubleClick)
        dragArmed = false;
    invalidate(0);
    return true;
}

bool ListControl::onRelease(OV::UIA::MouseButtonEventData& mouse)
{
    if (mouse.button != UIA::MouseButtonEventData::kLeft)
        return false;
    dragArmed = false;
    // The release that ends a rubber band or a resize is used up here and does not touch the
    // selection below.
    if (rubberBandActive) {
        rubberBandActive = false;
        releaseMouseCapture();
        invalidate(0);
        return true;
    }
    if (resizeColumn >= 0) {
        resizeColumn = -1;
        releaseMouseCapture();
        invalidate(0);
        return true;
    }
    int column = -1;
    bool onIcon = false;
    bool onHeader = false;
    const int row = findFromClick({mouse.x, mouse.y}, column, onIcon, onHeader);
    if ((mouse.modifiers & (UIA::Modifier::kShift | UIA::Modifier::kCommand)) != 0 || row < 0)
        return true;
    // A plain release on a selected row narrows the selection to that row. onPress leaves the
    // other selected rows alone in this case, so that a drag can begin with all of them still
    // selected.
    if (m_rows[std::size_t(row)]->selected) {
        for (int i = 0; i < int(m_rows.size()); ++i) {
            if (i == row || !m_rows[std::size_t(i)]->selected)
                continue;
            if (anchorRow == i)
                anchorRow = -1;
            m_rows[std::size_t(i)]->selected = false;
            notify(100107, 0, nullptr, i, -1, false, onIcon);
            invalidate(0);
        }
    }
    return true;
}

bool ListControl::onMouseMove(Point point, bool shift, bool, std::uint32_t eventId, void* eventData)
{
    if (rubberBandActive) {
        // The selection is updated for the current corner before scrolling, which then shifts both
        // corners along with the rows.
        rubberBandEnd = point;
        updateRubberBand(shift);
        autoScroll(point);
        invalidate(0);
        requestCursor(4);
        return true;
    }
    if (resizeColumn >= 0) {
        const auto c = std::size_t(resizeColumn);
        // The width is computed from the start of the drag, not step by step. Starting at 100 and
        // moving 30 to the left gives 70, which a minimum of 80 raises to 80.
        columnWidth[c] = std::max(resizeStartWidth + (point.x - pressPoint.x), columnMinWidth[c]);
        notify(100111, 0, nullptr, -1, resizeColumn);
        invalidate(0);
        requestCursor(2);
        return true;
    }
    if (dragArmed) {
        // Disarming first means that one press reports a single drag start.
        dragArmed = false;
        notify(100102, eventId, eventData, -1, -1);
        requestCursor(0);
        return true;
    }
    const Rect& work = getWorkArea();
    const bool inHeader = !headerHidden && contains(work, point) && point.y < work.top + getLineHeight();
    requestCursor(inHeader ? (borderColumn(point.x) >= 0 ? 2 : 1) : 0);
    return false;
}

bool ListControl::onDragRequest(void* eventData)
{
    if (!dropTarget || eventData == nullptr)
        return false;
    auto* request = static_cast<UIA::DragDropRequestEventData*>(eventData);
    const Point point{request->x, request->y};
    int column = -1;
    bool onIcon = false;
    bool onHeader = false;
    dragOverRow = findFromClick(point, column, onIcon, onHeader);
    const bool accepted = notify(100104, UIA::EventId::kDragRequest, eventData, dragOverRow, -1);
    // A refused row is forgotten, so no drop marker is painted for it. A drop outside the rows can
    // still be accepted and is reported as row -1.
    if (!accepted)
        dragOverRow = -1;
    request->setDropEffect(this, accepted ? 1 : 0);
    autoScrollStep = 0;
    Rect area = getWorkArea();
    area.top += headerPitch();
    if (contains(area, point)) {
        // Within 16 pixels of an edge the step grows as the pointer nears it: 4 below the top
        // gives 16, and 6 above the bottom gives -14. The timer event adds the step to the origin
        // on each tick.
        if (point.y < area.top + 16)
            autoScrollStep = 20 - (point.y - area.top);
        if (point.y > area.bottom - 16)
            autoScrollStep = (area.bottom - point.y) - 20;
    }
    if (autoScrollStep > 0)
        request->addObserver(this);
    // Drag requests may repeat over the same row; a repaint is needed only when the marker moves.
    if (dragOverRow != dropRow) {
        dropRow = dragOverRow;
        invalidate(0);
    }
    return true;
}

bool ListControl::onEvent(std::uint32_t eventId, void* eventData)
{
    // Cancel ends the gesture that holds the mouse capture. The selection and column width reached
    // so far are kept.
    if (eventId == QGLEvent::kCancel) {
        dragArmed = false;
        if (rubberBandActive) {
            rubberBandActive = false;
            releaseMouseCapture();
            invalidate(0);
            return true;
        }
        if (resizeColumn >= 0) {
            resizeColumn = -1;
            releaseMouseCapture();
            invalidate(0);
            return true;
        }
        return false;
    }
    if (m_pEditor != nullptr && m_pEditor->isVisible()) {
        if (m_pEditor->getState() != TextEditControl::eIdle) {
            // The wheel is swallowed during editing, because scrolling would move the cell away
            // from under the editor.
            if (eventId == UIA::EventId::kMouseWheel)
                return true;
            if (eventId == UIA::EventId::kMouseButton && eventData != nullptr) {
                auto* mouse = static_cast<UIA::MouseButtonEventData*>(eventData);
                int column = -1;
                bool onIcon = false;
                bool onHeader = false;
                // A press elsewhere closes the editor, while one inside the edited cell leaves it
                // open. Releases are ignored here.
                if (mouse->action != UIA::MouseButtonEventData::kRelease &&
                    (findFromClick({mouse->x, mouse->y}, column, onIcon, onHeader) != editRow || column != editColumn))
                    closeEditor(eventId, eventData);
            }
        } else if (eventId != UIA::EventId::kTimer) {
            // An editor that has gone idle is closed by the next event other than a timer tick.
            closeEditor(eventId, eventData);
        }
    }
    if (eventId != UIA::EventId::kTimer) {
        if (handleScrollablePaneEvent(eventId, eventData) || Control::onEvent(eventId, eventData))
            return true;
    } else {
        // The results are ignored for timer ticks, so that a handler claiming the tick does not
        // stop the automatic scrolling below.
        handleScrollablePaneEvent(eventId, eventData);
        Control::onEvent(eventId, eventData);
    }
    switch (eventId) {
    case UIA::EventId::kTimer:
        if (autoScrollStep != 0) {
            const Point origin = getOrigin();
            setOrigin({origin.x, origin.y + autoScrollStep}, false);
            invalidate(0);
        }
        return false;
    case UIA::EventId::kMouseButton: {
        auto* mouse = static_cast<UIA::MouseButtonEventData*>(eventData);
        if (mouse == nullptr)
            return false;
        // Every action other than a release goes to onPress, double clicks included.
        return mouse->action == UIA::MouseButtonEventData::kRelease ? onRelease(*mouse) : onPress(*mouse);
    }
    case UIA::EventId::kMouseMove: {
        auto* mouse = static_cast<UIA::MouseEventData*>(eventData);
        return mouse != nullptr &&
               onMouseMove({mouse->x, mouse->y}, (mouse->modifiers & UIA::Modifier::kShift) != 0, false, eventId, eventData);
    }
    case UIA::EventId::kMouseLeave:
        dragArmed = false;
        if (dropRow != -1) {
            dropRow = -1;
            invalidate(0);
        }
        autoScrollStep = 0;
        return false;
    case UIA::EventId::kDragRequest: return onDragRequest(eventData);
    // Reports the row that carried the drop marker, or -1 if there was none.
    case UIA::EventId::kDrop: notify(100105, eventId, eventData, dropRow, -1); return true;
    case 1302:
        if (!dropTarget)
            return false;
        notify(100103, eventId, eventData, dragOverRow, -1);
        return true;
    case UIA::EventId::kDragLeft:
        if (dropRow != -1) {
            dropRow = -1;
            dragOverRow = -1;
            invalidate(0);
        }
        // A step left over would keep the timer scrolling after the drag has gone.
        autoScrollStep = 0;
        return true;
    default: return false;
    }
}

// --- life cycle and record --------------------------------------------------------------------

void ListControl::onInit(Form* form)
{
    ScrollablePaneControl::onInit(form);
    PictureManager* pictures = form != nullptr ? form->getPictureManager() : nullptr;
    FontManager* fonts = form != nullptr ? form->getFontManager() : nullptr;
    if (pictures != nullptr) {
        // ID 0 means no icons, and a set already loaded is not allocated again, which keeps
        // allocations matched with the releases in onDestroy.
        if (icons1PictureID != 0 && m_pIcons1 == nullptr)
            m_pIcons1 = pictures->allocResource(icons1PictureID, false);
        if (icons2PictureID != 0 && m_pIcons2 == nullptr)
            m_pIcons2 = pictures->allocResource(icons2PictureID, false);
        for (OV::UIA::Picture* icons : {m_pIcons1, m_pIcons2})
            if (icons != nullptr)
                icons->setUseLegacyAlphaCompositing(Lib::isSetUseLegacyAlphaCompositing());
    }
    for (DETAIL::TextPanelItem* item : {&m_headerItem, &m_rowItem}) {
        if (pictures != nullptr && item->getPictureID() != 0 && !item->getPictureRef().isLoaded())
            item->getPictureRef().alloc(pictures, false);
        if (fonts != nullptr)
            item->TextItem::init(fonts, false);
    }
    // One hidden editor is created per list and added to the form one layer above it. Its derived
    // ID lets onControlEvent recognise it and onDestroy find it again.
    if (form != nullptr && m_pEditor == nullptr) {
        auto* editor = static_cast<TextEditControl*>(TextEditControl::createControl());
        editor->setID(0x80000000u | getID());
        editor->setFontID(m_rowItem.getFontID());
        editor->setFormLayer(getFormLayer() + 1);
        form->addControl(editor);
        editor->setVisible(false);
        editor->addEventListener(this);
        m_pEditor = editor;
        // These ticks drive the automatic scrolling in onEvent; onDestroy removes the listener
        // under the same number.
        form->addTimerListener(this, 1, 0);
    }
}

void ListControl::onDestroy()
{
    // Cleared first, so that events raised during the teardown find no editor to act on.
    m_pEditor = nullptr;
    if (m_form != nullptr) {
        // The editor is looked up by ID rather than through the old pointer, so it is deleted only
        // if the form still has it. The listener goes first, so that the deletion can't call back
        // into the list.
        if (Control* editor = m_form->getControl(0x80000000u | getID())) {
            editor->removeEventListener(this);
            delete m_form->detachControl(editor->getID());
        }
        m_form->removeTimerListener(this, 1);
    }
    PictureManager* pictures = m_form != nullptr ? m_form->getPictureManager() : nullptr;
    FontManager* fonts = m_form != nullptr ? m_form->getFontManager() : nullptr;
    // Icon sets are released by ID, and only if they were loaded.
    if (pictures != nullptr) {
        if (m_pIcons1 != nullptr)
            pictures->releaseResource(icons1PictureID);
        if (m_pIcons2 != nullptr)
            pictures->releaseResource(icons2PictureID);
    }
    m_pIcons1 = nullptr;
    m_pIcons2 = nullptr;
    for (DETAIL::TextPanelItem* item : {&m_headerItem, &m_rowItem}) {
        item->releasePicture(pictures);
        item->TextItem::deInit(fonts);
    }
    // Runs last because the steps above still need m_form and its managers.
    ScrollablePaneControl::onDestroy();
}

bool ListControl::read(OV::GP::Stream& stream)
{
    if (!Control::read(stream))
        return false;
    const std::uint32_t version = stream.readU32();
    if (version == 0)
        return false;
    if (version > kResourceVersion) {
        Lib::reportInvalidVersion("Invalid List control resource version!");
        return false;
    }
    // Fields were added version by version, so each block is read only if the record is new
    // enough. A field that an older record lacks keeps its current value.
    if (version >= 2 && !m_headerItem.read(stream))
        return false;
    if (version >= 6) {
        if (!m_rowItem.read(stream))
            return false;
    } else if (version >= 2) {
        // Versions 2 to 5 store a plain text item for the rows; its font and alignment are carried
        // over, and the panel settings stay as they are.
        DETAIL::TextItem text;
        if (!text.read(stream))
            return false;
        m_rowItem.getFontRef().setID(text.getFontID());
        m_rowItem.setHorzAlignment(text.getHorzAlignment());
        m_rowItem.setVertAlignment(text.getVertAlignment());
    }
    if (version >= 3)
        selectionMode = stream.readS32();
    if (version >= 4) {
        columnSpacing = Lib::recordCoordinate(stream.readS32());
        rowSpacing = Lib::recordCoordinate(stream.readS32());
    }
    if (version >= 7)
        iconSpacing = Lib::recordCoordinate(stream.readS32());
    if (version >= 5) {
        const std::uint32_t background = stream.readU32();
        // The record has one background colour, which serves both scroll bars.
        setHorzScrollbarBGColor(background);
        setVertScrollbarBGColor(background);
        setScrollbarFGColor(stream.readU32());
        selectedColour = stream.readU32();
        markedColour = stream.readU32();
        if (version <= 7)
            stream.readU32();
        rubberBandColour = stream.readU32();
        gridLines = stream.readU8() != 0;
        gridColour = stream.readU32();
    }
    if (version >= 7) {
        icons1PictureID = stream.readU32();
        icons2PictureID = stream.readU32();
    }
    if (version >= 8)
        sortOnHeaderClick = stream.readU8() != 0;
    if (version >= 9)
        highlightBehind = stream.readU8() != 0;
    return Lib::isStreamGood(stream);
}

bool ListControl::write(OV::GP::Stream& stream)
{
    if (!Control::write(stream))
        return false;
    // The newest version is written whatever version was read, so the order below must match the
    // path read takes for it. Rows, column widths and titles are not part of the record.
    stream.writeU32(kResourceVersion);
    if (!m_headerItem.write(stream) || !m_rowItem.write(stream))
        return false;
    stream.writeS32(selectionMode);
    stream.writeS32(columnSpacing);
    stream.writeS32(rowSpacing);
    stream.writeS32(iconSpacing);
    // These two are the background and foreground that read passes to the scroll bars; the
    // vertical bar's colours are written for both.
    stream.writeU32(vertTrack().item.getColour());
    stream.writeU32(vertHandle().item.getColour());
    stream.writeU32(selectedColour);
    stream.writeU32(markedColour);
    stream.writeU32(rubberBandColour);
    stream.writeU8(gridLines ? 1 : 0);
    stream.writeU32(gridColour);
    stream.writeU32(icons1PictureID);
    stream.writeU32(icons2PictureID);
    stream.writeU8(sortOnHeaderClick ? 1 : 0);
    stream.writeU8(highlightBehind ? 1 : 0);
    return Lib::isStreamGood(stream);
}

} // namespace OV::QGL
