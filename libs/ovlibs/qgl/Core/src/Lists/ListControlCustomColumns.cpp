/*
 * Lets the user reorder the columns of a list by dragging a header cell. canDragStart admits
 * header cells, fireEvent turns the drag start into an asynchronous drag that carries the list and
 * the column, and onEvent recognises its own data when it comes back. While the drag moves,
 * columnDropRequest keeps the target in m_iDropColumn, which onDraw marks with a line and the drop
 * uses as destination; -1 means no target.
 */
#include "qgl/Lists/ListControlCustomColumns.h"

#include <algorithm>
#include <memory>

#include "../Detail/ClipScope.h"
#include "../Detail/RectMath.h"
#include "gp/Region.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

namespace OV::QGL::DETAIL {

using OV::GP::Point;
using OV::GP::Rect;

namespace {

// Both the drag data and the lookup in onEvent reach this name through getFormatHandle, so they
// agree on the format.
constexpr const char* kDragFormatName = "private.qgl.ListControlCustomColumns";

} // namespace

// --- header drags ---

ListControlCustomColumns::tDragFormat::tDragFormat(ListControlCustomColumns* source, int column) noexcept
    : OV::UIA::DragDropData(getFormatHandle()), m_pSourceList(source), m_iColumn(column)
{
}

OV::UIA::DragDropFormat ListControlCustomColumns::tDragFormat::getFormatHandle()
{
    // Kept for the process. Without a drag layer the facade answers 0, which names no format: the
    // name is registered again once there is one.
    static OV::UIA::DragDropFormat s_format{0};
    if (s_format == OV::UIA::DragDropFormat{0})
        s_format = OV::UIA::DNDDelegate::registerDNDFormat(kDragFormatName);
    return s_format;
}

// --- list ---

ListControlCustomColumns::ListControlCustomColumns(int count) : m_arrangement(*this, count) {}

ListControlCustomColumns::~ListControlCustomColumns() = default;

void ListControlCustomColumns::onArrangedColumnsChanged(bool layout)
{
    // Sizes are always cut to the new count; layout and redraw follow only on request.
    onNumColumnsChanged();
    if (!layout)
        return;
    recalcLayout();
    invalidate(0);
}

bool ListControlCustomColumns::canDragStart(const Point& point)
{
    if (m_iDividerMode != 0)
        return false;
    const auto [row, column] = getCellUnderPoint(point);
    // Header cells may start a drag here, in addition to whatever the base class allows.
    if (row == -1 && column >= 0 && column < getNumCols())
        return true;
    return ListControlDefImpl::canDragStart(point);
}

bool ListControlCustomColumns::fireEvent(std::uint32_t eventId, ControlEventData* data)
{
    if (eventId == kEventDragStart && data != nullptr) {
        const auto& cell = *static_cast<const ListControlEventData*>(data);
        // Row -1 is a header cell. Its drag start is consumed here and does not reach the
        // listeners; all other events do.
        if (cell.getRow() == -1) {
            auto drag = std::make_shared<tDragFormat>(this, cell.getCol());
            OV::UIA::DNDDelegate::doAsyncDrag(std::move(drag), OV::UIA::DropEffect::kMove, nullptr, nullptr, {});
            return true;
        }
    }
    return notifyListeners(eventId, data, false);
}

bool ListControlCustomColumns::columnDropRequest(OV::UIA::DragDropRequestEventData* request)
{
    request->setDropEffect(this, OV::UIA::DropEffect::kMove);
    const int count = getNumCols();
    int column = -1;
    // A point over no column yields -1, which the clamp turns into the first column.
    if (count > 0)
        column = std::clamp(getCellUnderPoint({request->x, request->y}).second, 0, count - 1);
    // Requests repeat while the pointer moves, so a redraw is asked for only when the target
    // changes.
    if (column != m_iDropColumn) {
        m_iDropColumn = column;
        invalidate(0);
    }
    // Reset on each request, so scrolling stops once the pointer leaves the edge zones. A column
    // drag never sets a vertical step.
    m_iScrollStepX = m_iScrollStepY = 0;
    const Rect& r = m_position;
    const int x = request->x;
    const int y = request->y;
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
        // The step grows towards the edge: 15 units inside the left edge gives 5, on the edge it
        // gives 20. The right side works alike with negative steps.
        if (x < r.left + 16)
            m_iScrollStepX = r.left + 20 - x;
        if (x > r.right - 16)
            m_iScrollStepX = r.right - 20 - x;
        request->addObserver(this);
    }
    return true;
}

bool ListControlCustomColumns::onEvent(std::uint32_t eventId, void* eventData)
{
    namespace Id = OV::UIA::EventId;
    if ((eventId == Id::kDragRequest || eventId == Id::kDrop) && eventData != nullptr) {
        const auto* drag = static_cast<const OV::UIA::DragEventData*>(eventData);
        const auto* header = dynamic_cast<const tDragFormat*>(drag->getFormat(tDragFormat::getFormatHandle()));
        // Header drags of another list fail this test and go on to the base class. The pointer is
        // only compared, not followed.
        if (header != nullptr && header->m_pSourceList == this) {
            if (eventId == Id::kDragRequest)
                return columnDropRequest(static_cast<OV::UIA::DragDropRequestEventData*>(eventData));
            // The place is the one the last drag-over showed, not the drop position.
            moveColumn(header->m_iColumn, m_iDropColumn);
            m_iDropColumn = -1;
            invalidate(0);
            return true;
        }
    }
    if (eventId == Id::kDragLeft) {
        m_iScrollStepX = m_iScrollStepY = 0;
        // The event is consumed only if a column mark was showing; otherwise the base class
        // handles the end of other drags.
        if (m_iDropColumn != -1) {
            m_iDropColumn = -1;
            invalidate(0);
            return true;
        }
    }
    return ListControlDefImpl::onEvent(eventId, eventData);
}

bool ListControlCustomColumns::onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region)
{
    // The base draws first, so the mark lies over cells and headings.
    ListControlDefImpl::onDraw(picture, region);
    if (getNumCols() <= 0 || m_iDropColumn == -1)
        return true;
    // Cell positions exclude scrolling, so the origin is added here: a column at 60 scrolled by
    // -40 gives 18, and the line covers 18 to 20.
    const int x = getCellLeftTop(0, m_iDropColumn).x + getOrigin().x - 2;
    const int height = m_position.bottom - m_position.top;
    forEachRect(region, [&](const Rect& rect) {
        // Each part of the region gets its own clip, which keeps the full-height line inside the
        // area being redrawn.
        ClipScope scope(picture, rect);
        const Point base = picture.getOrigin();
        picture.setOrigin({base.x + m_position.left, base.y + m_position.top});
        picture.fillArea(x, 0, 3, height, m_uDropIndicatorColour);
    });
    return true;
}

} // namespace OV::QGL::DETAIL
