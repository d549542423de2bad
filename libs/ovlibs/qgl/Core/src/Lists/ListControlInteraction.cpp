// How a column list reacts to the user: event routing, header dividers, selection by mouse and
// keyboard, header sorting, in-place edit state and the list as a drop target.

#include <algorithm>

#include "qgl/Form.h"
#include "qgl/Frame.h"
#include "qgl/Lists/ListControlBase.h"
#include "uia/EventIds.h"

namespace OV::QGL::DETAIL {

using OV::GP::Point;
using OV::GP::Rect;
using OV::UIA::MouseButtonEventData;

namespace {

bool held(std::uint32_t modifiers, std::uint32_t bit) noexcept
{
    return (modifiers & bit) != 0;
}

} // namespace

// Mode 0 means the pointer is on no divider, and a non-zero mode means a divider is hot or being
// dragged. Cursor and mouse capture change together with the mode, so change m_iDividerMode
// through here. Without a form the mode is still stored, but there is no cursor or capture to
// change.
void ListControlBase::setDividerMode(int mode)
{
    // onMouseMove calls this on almost every move, so an unchanged mode must leave cursor and
    // capture alone.
    if (mode == m_iDividerMode)
        return;
    m_iDividerMode = mode;
    if (m_form == nullptr)
        return;
    if (mode == 0) {
        m_form->setCursor(*this, getStandardCursor());
        releaseMouseCapture();
    } else {
        m_form->setCursor(*this, getSIZEWECursor());
        setMouseCapture();
    }
}

// Runs in stages: drag start, refresh of the button state, list-specific preparation, scroll pane
// and base class, then the list's own handlers. The two hooks getCallBaseOnEvent and
// getReturnIfBaseClassHandled let a derived list decide whether the base sees the event at that
// stage and whether its answer ends the routing.
bool ListControlBase::onEvent(std::uint32_t eventId, void* eventData)
{
    namespace Id = OV::UIA::EventId;
    if (eventId >= Id::kMouseFirst && eventId <= Id::kMouseLast &&
        handleDropSourceMouseEvent(eventId, eventData) == kStartDrag) {
        // The dragged cell is looked up at the press position, because the pointer may already be
        // over another cell by the time the movement counts as a drag. If no listener takes
        // kEventDragStart, the event goes on as an ordinary mouse event.
        const auto [row, column] = getCellUnderPoint(getPressPosition());
        if (isCellDragSource(row, column)) {
            ListControlEventData data(0, nullptr, row, column);
            if (fireEvent(kEventDragStart, &data))
                return true;
        }
    }
    {
        // The button state is read from the frame on each event rather than tracked from press and
        // release, so a release this list did not receive cannot leave a divider drag running.
        // Without a frame the button counts as up.
        auto* frame = m_form != nullptr ? dynamic_cast<Frame*>(m_form->getFrame()) : nullptr;
        m_bLeftButtonDown = frame != nullptr && (frame->getSyncMouseButtons() & 1u) != 0;
    }
    auto* data = static_cast<OV::UIA::EventData*>(eventData);
    switch (eventId) {
    case Id::kMouseLeave: m_iScrollStepX = m_iScrollStepY = 0; break;
    case 100001:
        if (m_form != nullptr && m_form->getCaptureControl() == this)
            releaseMouseCapture();
        break;
    case Id::kTimer: {
        // Auto-scroll during a drag: the steps were set by onDragDropEvent and stay in force until
        // a leave event or the next drag event clears them. The origin is read again for the
        // second axis, so the vertical step just made is kept.
        if (m_iScrollStepY != 0) {
            const Point o = getOrigin();
            setOrigin({o.x, o.y + m_iScrollStepY}, false);
        }
        if (m_iScrollStepX != 0) {
            const Point o = getOrigin();
            setOrigin({o.x + m_iScrollStepX, o.y}, false);
        }
        break;
    }
    case Id::kMouseWheel:
        // The wheel is swallowed during an in-place edit, before the scroll pane sees it, so that
        // the edited cell does not scroll away.
        if (m_bInEditMode)
            return true;
        break;
    default: break;
    }
    const bool paneHandled = handleScrollablePaneEvent(eventId, eventData);
    if (getCallBaseOnEvent(eventId, data)) {
        const bool baseHandled = SubFormControl::onEvent(eventId, eventData);
        if ((paneHandled || baseHandled) && getReturnIfBaseClassHandled(eventId, data))
            return true;
    } else if (paneHandled && getReturnIfBaseClassHandled(eventId, data)) {
        return true;
    }
    switch (eventId) {
    case Id::kDragRequest:
    case Id::kDrop:
    case 1302:
        if (eventData != nullptr && onDragDropEvent(eventId, static_cast<OV::UIA::DragEventData*>(eventData)))
            return true;
        break;
    case Id::kDragLeft:
        // The drag has left the list, so the auto-scroll steps must be cleared or the timer would
        // go on moving the content. The event counts as handled only if a drop indicator had to be
        // removed.
        m_iScrollStepX = m_iScrollStepY = 0;
        if (m_iDropIndicatorMode != 0) {
            m_iDropIndicatorMode = 0;
            invalidate(0);
            return true;
        }
        break;
    case Id::kMouseButton: {
        if (eventData == nullptr)
            break;
        auto* mouse = static_cast<MouseButtonEventData*>(eventData);
        if (mouse->button == MouseButtonEventData::kLeft &&
            (mouse->action == MouseButtonEventData::kPress || mouse->action == MouseButtonEventData::kDoubleClick) &&
            m_form != nullptr)
            m_form->onControlSelected(*this, isSelectable());
        // A click that has just started an edit is handled but still goes on to the base class,
        // because onMouseButton may have set m_bInEditMode on its way through onEnterRow.
        if (onMouseButton(mouse) && !m_bInEditMode)
            return true;
        break;
    }
    case Id::kMouseMove:
        if (eventData != nullptr && onMouseMove(static_cast<OV::UIA::MouseMoveEventData*>(eventData)))
            return true;
        break;
    case Id::kKeyDown:
        if (eventData != nullptr && onKeyDown(static_cast<OV::UIA::KeyEventData*>(eventData)))
            return true;
        break;
    default: break;
    }
    return SubFormControl::onEvent(eventId, eventData);
}

// --- mouse ---

bool ListControlBase::onMouseButton(MouseButtonEventData* data)
{
    if (data->action == MouseButtonEventData::kDoubleClick && m_iDividerMode == 1) {
        const int width = getOptimalColumnWidth(m_iDividerCol);
        // An optimal width below the column's own minimum is not applied and the column keeps its
        // width. The double click is consumed either way, so it does not reach the selection code.
        if (width >= m_geometry.getMinColumnWidthEntry(m_iDividerCol))
            setColumnWidth(m_iDividerCol, width);
        return true;
    }
    if ((data->button & m_uMouseButtonMask) == 0)
        return false;
    if (data->action == MouseButtonEventData::kRelease) {
        releaseMouseCapture();
        // When the release was used for selection or sorting, the divider state is left as it is,
        // and the next onMouseMove works it out again from the pointer position.
        if (doSelectionOnMouseUp(data))
            return true;
        setDividerMode(0);
        m_iDividerCol = -1;
        return false;
    }
    // A press on a divider starts a resize, so it must not select a row. A running edit is left
    // without commit first, since the cell under the editor is about to change its width.
    if (m_iDividerMode != 0) {
        leaveEditMode(false, 0, nullptr);
        if (m_iDividerCol == -1)
            setDividerMode(0);
        return true;
    }
    return doSelectionOnMouseDown(data);
}

// Selects at press time, except where the press could still become something else. On the header
// (row -1) and on a selected row that can be dragged, m_bSelectionMadeAtPress stays false and
// doSelectionOnMouseUp finishes the job.
bool ListControlBase::doSelectionOnMouseDown(MouseButtonEventData* data)
{
    const auto [row, column] = getCellUnderPoint({data->x, data->y});
    if (row == -1) {
        m_bSelectionMadeAtPress = false;
        return true;
    }
    if (row < 0 || row >= getNumRows() || column < 0 || column >= getNumCols())
        return false;
    ListControlEventData event(OV::UIA::EventId::kMouseButton, data, row, column);
    fireEvent(kEventCellPressed, &event);
    const bool wasSelected = getRowSelected(row);
    // Selecting at once would deselect the other rows, and a drag of several selected rows would
    // lose all but one. The decision therefore waits for the release.
    if (wasSelected && isCellDragSource(row, column)) {
        m_bSelectionMadeAtPress = false;
        return true;
    }
    m_bSelectionMadeAtPress = true;
    // The last argument asks for an edit: a double click does so, and so does a click on a row
    // that was already selected before this press. The state was read before onEnterRow changes
    // it.
    onEnterRow(row, column, held(data->modifiers, OV::UIA::Modifier::kCommand),
               held(data->modifiers, OV::UIA::Modifier::kShift),
               data->action == MouseButtonEventData::kDoubleClick || wasSelected);
    return true;
}

// Completes what doSelectionOnMouseDown left open: a sort when the release is over the header, or
// the postponed selection of a draggable row. If the press already selected, the release is
// consumed without further effect.
bool ListControlBase::doSelectionOnMouseUp(MouseButtonEventData* data)
{
    const auto [row, column] = getCellUnderPoint({data->x, data->y});
    if (m_bSelectionMadeAtPress)
        return true;
    if (row == -1 && column >= 0 && column < getNumCols()) {
        // A release that ends a divider drag also lands on the header, so a non-zero divider mode
        // must block the sort.
        if (!isColumnSortable(column) || m_iDividerMode != 0)
            return true;
        eSortDirection direction = eSortAscending;
        // Only the primary key flips. With column 2 in front and ascending, a click on column 2
        // gives descending, while a click on column 0 makes column 0 primary and ascending, even
        // if it was a secondary key before.
        if (!m_sortOrder.empty() && m_sortOrder.front().first == column)
            direction = m_sortOrder.front().second == eSortAscending ? eSortDescending : eSortAscending;
        sortColumn(column, direction);
        ListControlEventData event(OV::UIA::EventId::kMouseButton, data, 0, column);
        fireEvent(kEventHeaderClicked, &event);
        invalidate(0);
        return true;
    }
    if (row < 0 || row >= getNumRows() || column < 0 || column >= getNumCols())
        return false;
    onEnterRow(row, column, held(data->modifiers, OV::UIA::Modifier::kCommand),
               held(data->modifiers, OV::UIA::Modifier::kShift), getRowSelected(row));
    return true;
}

// Has two roles: with the left button down on a divider it resizes the column, otherwise it looks
// for a divider near the pointer and switches the divider mode on or off.
bool ListControlBase::onMouseMove(OV::UIA::MouseMoveEventData* data)
{
    const int x = data->x - m_position.left;
    const Point origin = getOrigin();
    if (m_bLeftButtonDown && m_iDividerMode == 1) {
        // The new width is the distance from the column's left edge to the pointer, both relative
        // to the list. With x = 250, a left edge at 100 in the content and an origin of -20, the
        // width asked for is 250 - 100 + 20 = 170.
        setColumnWidth(m_iDividerCol, x - getCellLeftTop(0, m_iDividerCol).x - origin.x);
        invalidate(0);
        return true;
    }
    const Rect& work = getWorkArea();
    const int numCols = getNumCols();
    if (hasHeader() && work.right > work.left && getHeaderHeight() > 0 && numCols > 0) {
        const int headerTop = m_position.top + getEffPaneBorderTop() - headerBand();
        if (data->x >= work.left && data->x < work.right && data->y >= headerTop &&
            data->y < headerTop + getHeaderHeight()) {
            // Pointer positions before the first or behind the last column are assigned to the
            // nearest existing one, so the edge of the last column can also be gripped from
            // outside.
            const int c = std::clamp(getColAt(x - origin.x), 0, numCols - 1);
            const int left = getCellLeftTop(0, c).x + origin.x;
            const int w = getColumnWidth(c);
            const int s = getColumnSpacing();
            // The marker for "no divider" is -2, because c - 1 is -1 for the first column.
            int divider = -2;
            // The grip zone reaches two pixels beyond the gap on both sides. For a column at 100
            // with width 50 and spacing 1, its own divider answers from 148 to 153 and the left
            // neighbour's from 97 to 102. The column's own edge is tested first, so it wins when a
            // narrow column makes the zones overlap.
            if (isColResizable(c) && x >= left + w - 2 && x <= left + w + s + 2)
                divider = c;
            else if (isColResizable(c - 1) && x >= left - s - 2 && x <= left + 2)
                divider = c - 1;
            if (divider != -2) {
                setDividerMode(1);
                m_iDividerCol = divider;
                return true;
            }
        }
    }
    setDividerMode(0);
    return false;
}

// --- selection ---

bool ListControlBase::onEnterRow(int row, int column, bool toggle, bool extend, bool edit)
{
    const int numRows = getNumRows();
    const int numCols = getNumCols();
    if (row < 0 || column < 0 || !isSelectionAllowed() || numRows <= 0 || numCols <= 0 || row >= numRows ||
        column >= numCols)
        return false;
    leaveEditMode(false, 0, nullptr);
    if (m_bScrollToSelectedRow)
        scrollToRow(row);
    // The anchor stays put while a range is extended, so successive extensions all start from the
    // same row.
    if (!extend) {
        m_iAnchorRow = row;
        m_iAnchorCol = column;
    }
    if ((toggle || extend) && isMultipleSelectionAllowed()) {
        if (!extend) {
            selectRow(row, !getRowSelected(row), true);
        } else {
            const int low = std::min(m_iAnchorRow, row);
            const int high = std::max(m_iAnchorRow, row);
            for (int i = 0; i < numRows; ++i) {
                // A plain extension makes the selection equal to the range, while an extension
                // with toggle also keeps rows selected outside it. With anchor 5 and row 2, rows 2
                // to 5 end up selected. If row 8 was selected too, it survives only with toggle.
                const bool wanted = (i >= low && i <= high) || (toggle && getRowSelected(i));
                if (wanted != getRowSelected(i))
                    selectRow(i, wanted, true);
            }
        }
    } else {
        // Lists without multiple selection also come here when toggle or extend is set. The old
        // rows are deselected before the new one is selected, so listeners do not see two selected
        // rows at once from this step.
        deselectOthers(row);
        if (!getRowSelected(row))
            selectRow(row, true, true);
    }
    if (row != m_iCurrentRow || column != m_iCurrentCol) {
        m_iCurrentRow = row;
        m_iCurrentCol = column;
        ListControlEventData event(0, nullptr, row, column);
        fireEvent(kEventCurrentCell, &event);
    }
    // The row is checked again because a listener to the events above may have deselected it, in
    // which case no edit starts.
    if (edit && !toggle && !extend && getRowSelected(row)) {
        deselectOthers(row);
        startEditMode(row, column);
    }
    invalidate(0);
    return true;
}

// Deselects, in row order and with their events, the rows selected when it starts, but row. A
// listener may change the selection meanwhile: each row is asked again before it is deselected.
void ListControlBase::deselectOthers(int row)
{
    std::vector<int> selected;
    getSelectedRows(selected);
    for (const int i : selected)
        if (i != row && getRowSelected(i))
            selectRow(i, false, true);
}

void ListControlBase::getSelectedRows(std::vector<int>& rows) const
{
    rows.clear();
    const int numRows = getNumRows();
    for (int i = 0; i < numRows; ++i)
        if (getRowSelected(i))
            rows.push_back(i);
}

void ListControlBase::selectRow(int row, bool selected, bool notify)
{
    // Without a real change there is no event, so listeners can count on kEventRowSelected and
    // kEventRowDeselected marking a transition.
    if (getRowSelected(row) == selected)
        return;
    setRowSelected(row, selected);
    if (notify) {
        ListControlEventData event(0, nullptr, row, 0);
        fireEvent(selected ? kEventRowSelected : kEventRowDeselected, &event);
    }
}

// --- keyboard ---

bool ListControlBase::onKeyDown(OV::UIA::KeyEventData* data)
{
    namespace Key = OV::UIA::KeyCode;
    if (!isSelected())
        return false;
    const std::uint32_t code = data->code();
    const bool command = held(data->key, OV::UIA::Modifier::kCommand);
    const bool shift = held(data->key, OV::UIA::Modifier::kShift);
    const bool hasCurrent = m_iCurrentRow >= 0 && m_iCurrentCol >= 0;
    const int startRow = hasCurrent ? m_iCurrentRow : 0;
    const int startCol = hasCurrent ? m_iCurrentCol : 0;
    const int numRows = getNumRows();
    // Page jumps may aim before the first or behind the last row, so the result is clamped. An
    // empty list gives 0, which onEnterRow then refuses.
    auto rowAtContent = [&](int aim) {
        const int row = getRowAt(aim);
        return numRows > 0 ? std::clamp(row, 0, numRows - 1) : 0;
    };
    const int visible = getWorkArea().bottom - getWorkArea().top;
    int row = 0;
    int column = startCol;
    switch (code) {
    case Key::kReturn:
    case 0x10002:
        if (!hasCurrent)
            return false;
        onEnterRow(m_iCurrentRow, m_iCurrentCol, false, false, true);
        return true;
    case Key::kHome: row = 0; break;
    case Key::kEnd: row = numRows - 1; break;
    case Key::kPageDown: {
        const int from = hasCurrent ? m_iCurrentRow : 0;
        // Aims one visible height below the top of the current row. With that top at 200 and 300
        // visible, the row at content position 500 is chosen, or the last row if the content ends
        // sooner.
        row = rowAtContent(getCellLeftTop(from, startCol).y + visible);
        break;
    }
    case Key::kPageUp: {
        const int from = hasCurrent ? m_iCurrentRow : std::max(0, numRows - 1);
        int aim = getCellLeftTop(from, startCol).y + getStandardRowHeight() - visible;
        for (const auto& [r, h] : m_geometry.rows().getEntries())
            if (r < from)
                aim += h - getStandardRowHeight();
        row = rowAtContent(aim);
        break;
    }
    case Key::kUp: row = hasCurrent ? startRow - 1 : 0; break;
    case Key::kDown: row = hasCurrent ? startRow + 1 : 0; break;
    case Key::kLeft:
        row = startRow;
        column = startCol - 1;
        break;
    case Key::kRight:
        row = startRow;
        column = startCol + 1;
        break;
    default: return false;
    }
    onEnterRow(row, column, command, shift, false);
    return true;
}

// --- sorting ---

void ListControlBase::sortColumn(int column, eSortDirection direction)
{
    leaveEditMode(false, 0, nullptr);
    m_sortOrder.remove_if([column](const auto& pair) { return pair.first == column; });
    if (direction != eSortRemove)
        m_sortOrder.emplace_front(column, direction);
    // Keys left over after the column count shrank are dropped from the back, the least
    // significant end.
    while (m_sortOrder.size() > std::size_t(std::max(0, getNumCols())))
        m_sortOrder.pop_back();
    onSortRequest(m_sortOrder);
}

// --- editing ---

bool ListControlBase::startEditMode(int row, int column)
{
    leaveEditMode(false, 0, nullptr);
    ListControlEventData event(0, nullptr, row, column);
    fireEvent(kEventEditRequested, &event);
    // A listener to kEventEditRequested may itself have started the edit of this very cell. That
    // edit must stay as it is, so nothing more is done.
    if (m_bInEditMode && row == m_iEditRow && column == m_iEditCol)
        return false;
    if (!isCellEditable(row, column) || getNumRows() <= 0 || getNumCols() <= 0)
        return false;
    // Editing needs at most one selected row. Counting stops at two, since more would not change
    // the answer.
    int selected = 0;
    for (int i = 0; i < getNumRows() && selected < 2; ++i)
        selected += getRowSelected(i) ? 1 : 0;
    if (selected > 1)
        return false;
    m_iEditRow = row;
    m_iEditCol = column;
    if (m_bScrollToEditedCell)
        scrollToCell(row, column);
    invalidate(0);
    m_bInEditMode = true;
    return true;
}

void ListControlBase::leaveEditMode(bool commit, unsigned int causeId, OV::UIA::EventData* causeData)
{
    if (!m_bInEditMode)
        return;
    // The flag is cleared before the event, so a listener that calls back into leaveEditMode finds
    // no edit and returns instead of committing a second time.
    m_bInEditMode = false;
    if (commit) {
        ListControlEventData event(causeId, causeData, m_iEditRow, m_iEditCol);
        fireEvent(kEventEditCommitted, &event);
    }
}

// Here listeners get kEventEditEnded while the edit mode is still on. The following leaveEditMode
// call passes false, so this path does not send kEventEditCommitted as well.
void ListControlBase::endEditMode(bool commit)
{
    if (!m_bInEditMode)
        return;
    if (commit) {
        ListControlEventData event(0, nullptr, m_iEditRow, m_iEditCol);
        fireEvent(kEventEditEnded, &event);
    }
    leaveEditMode(false, 0, nullptr);
}

bool ListControlBase::onControlEvent(std::uint32_t, std::uint32_t eventId, ControlEventData* data)
{
    if (eventId == 100005) {
        const std::uint32_t causeId = data != nullptr ? data->eventId : 0;
        void* cause = data != nullptr ? data->eventData : nullptr;
        leaveEditMode(true, causeId, static_cast<OV::UIA::EventData*>(cause));
        // The list takes the selection back when a key or the release of the left button ended the
        // edit. For other causes it does not, since the user may have moved on to another control.
        bool refocus = causeId == OV::UIA::EventId::kKeyDown;
        if (causeId == OV::UIA::EventId::kMouseButton && cause != nullptr) {
            const auto* mouse = static_cast<const MouseButtonEventData*>(cause);
            refocus = mouse->button == MouseButtonEventData::kLeft && mouse->action == MouseButtonEventData::kRelease;
        }
        if (refocus && isEnabled() && isVisible() && m_form != nullptr)
            m_form->onControlSelected(*this, isSelectable());
        return true;
    }
    if (eventId == 100001) {
        ListControlEventData event(100001, data, m_iEditRow, m_iEditCol);
        return fireEvent(kEventValueChanged, &event);
    }
    return false;
}

// --- drag and drop ---

bool ListControlBase::calcDragDropTargetCell(std::pair<int, int>& cell, const Point& point) const
{
    auto [row, column] = cell;
    if (row < 0 || column < 0)
        return false;
    const int numRows = getNumRows();
    const int numCols = getNumCols();
    if (row < numRows) {
        std::pair<int, int> here{row, column};
        std::pair<int, int> next{row + 1, column};
        const Rect pos = getCellPos(row, column);
        // In the lower half of a row with action 1, the target moves to the next row if that one
        // has action 1 too. For a row from 40 to 60, y = 51 moves on and y = 50 stays.
        if (getCurrentDropTargetAction(here) == 1 && point.y > pos.top + (pos.bottom - pos.top) / 2 &&
            getCurrentDropTargetAction(next) == 1)
            ++row;
        row = std::clamp(row, 0, numRows);
    } else {
        row = numRows;
    }
    column = numCols > 0 ? std::clamp(column, 0, numCols) : -1;
    cell = {row, column};
    if (row < numRows && column >= 0 && column < numCols)
        return isCellDropTarget(row, column);
    return true;
}

bool ListControlBase::onDragDropEvent(std::uint32_t eventId, OV::UIA::DragEventData* data)
{
    // Scrolling stops with each drag event and is set up again at the end of this method, so an
    // early return also ends it.
    m_iScrollStepX = m_iScrollStepY = 0;
    if (eventId == 1302) {
        ListControlEventData event(1302, data, m_iLastDropRow, -1);
        return fireEvent(kEventDragOther, &event);
    }
    Point position{data->x, data->y};
    if (eventId == OV::UIA::EventId::kDrop && m_form != nullptr) {
        Point zero{0, 0};
        m_form->translatePointToWindow(zero);
        position = {position.x - zero.x, position.y - zero.y};
    }
    std::pair<int, int> target = getCellUnderPoint(position);
    const Point origin = getOrigin();
    if (!calcDragDropTargetCell(target, {position.x - origin.x - m_position.left, position.y - origin.y - m_position.top}))
        return false;
    // Kept because event 1302 is reported with this row instead of a position.
    m_iLastDropRow = target.first;
    if (eventId == OV::UIA::EventId::kDrop) {
        ListControlEventData event(eventId, data, target.first, target.second);
        return fireEvent(kEventDrop, &event);
    }
    auto* request = static_cast<OV::UIA::DragDropRequestEventData*>(data);
    ListControlEventData event(eventId, data, target.first, target.second);
    if (fireEvent(kEventDragOver, &event) && request->m_dropEffect != 0) {
        Rect rect = getCellPos(target.first, target.second);
        rect = {rect.left + m_position.left, rect.top + m_position.top, rect.right + m_position.left,
                rect.bottom + m_position.top};
        if (m_form != nullptr)
            m_form->translateRectToWindow(rect);
        request->m_targetRect = rect;
        const int action = getCurrentDropTargetAction(target);
        // Requests keep coming while the pointer moves, so the list is redrawn only when the
        // indicator's row or mode differs.
        if (target.first != m_iDropIndicatorRow || action != m_iDropIndicatorMode) {
            m_iDropIndicatorRow = target.first;
            m_iDropIndicatorMode = action;
            invalidate(0);
        }
    }
    Rect area = m_position;
    if (hasHeader())
        area.top += getHeaderHeight();
    if (position.x >= area.left && position.x < area.right && position.y >= area.top && position.y < area.bottom) {
        // The step grows towards the edge. At 15 pixels above the bottom it is -5 and at 1 pixel
        // it is -19, while at the upper edge it runs from 5 to 20. A negative step lowers the
        // origin and so brings later rows into view.
        if (position.y > area.bottom - 16)
            m_iScrollStepY = area.bottom - 20 - position.y;
        else if (position.y < area.top + 16)
            m_iScrollStepY = area.top + 20 - position.y;
        if (position.x < area.left + 16)
            m_iScrollStepX = area.left + 20 - position.x;
        else if (position.x > area.right - 16)
            m_iScrollStepX = area.right - 20 - position.x;
        if (m_iScrollStepX != 0 || m_iScrollStepY != 0)
            request->addObserver(this);
    }
    return true;
}

} // namespace OV::QGL::DETAIL
