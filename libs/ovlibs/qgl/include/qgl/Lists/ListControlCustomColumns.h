#pragma once
// OV::QGL::DETAIL::ListControlCustomColumns: a default list whose columns the user arranges: hides
// and shows them, reorders them by dragging their headers within the header row, and keeps the
// arrangement (order, visibility, widths) in a short settings text that the owner stores. Data
// columns are the subclass's numbering, fixed for the list's life; everything of the list base
// (widths, sort order, hit testing, events) is in view columns. Abstract: subclasses supply rows,
// selection and cell contents, asked by data column. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "qgl/Lists/ColumnArrangement.h"
#include "qgl/Lists/ListControlDefImpl.h"
#include "uia/DragDrop.h"

namespace OV::QGL::DETAIL {

class ListControlCustomColumns : public ListControlDefImpl, private ColumnArrangement<ListControlBase::SortOrder>::Host {
public:
    using Arrangement = ColumnArrangement<SortOrder>;
    using tHideInfo = Arrangement::tHideInfo;

    // What a header drag carries: the list whose header is dragged (not owned) and its view column.
    class tDragFormat : public OV::UIA::DragDropData {
    public:
        tDragFormat(ListControlCustomColumns* source, int column) noexcept;
        // The process's one format of header drags, registered on first use.
        static OV::UIA::DragDropFormat getFormatHandle();

        ListControlCustomColumns* m_pSourceList;
        std::int32_t m_iColumn;
    };

    explicit ListControlCustomColumns(int count);
    ~ListControlCustomColumns() override;

    bool onEvent(std::uint32_t eventId, void* eventData) override;
    bool onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region) override;
    using SubFormControl::onDraw;
    int getNumCols() const override { return m_arrangement.getNumCols(); }
    // Takes a header drag's start itself; every other event goes to the listeners.
    bool fireEvent(std::uint32_t eventId, ControlEventData* data) override;
    bool canDragStart(const OV::GP::Point& point) override;
    // Data column -> view column; -1 when hidden or not a column of the list.
    int getViewColumn(int column) const override { return m_arrangement.getViewColumn(column); }
    // View column -> data column; -1 outside the shown columns.
    int getDataColumn(int column) const override { return m_arrangement.getDataColumn(column); }

    bool isColumnEnabled(int dataColumn) const { return m_arrangement.isColumnEnabled(dataColumn); }
    // Never hides the last shown column.
    void enableColumn(int dataColumn, bool enable) { m_arrangement.enableColumn(dataColumn, enable); }
    // Puts the shown column at view column `from` before the one at `to`; to = getNumCols() puts it
    // last.
    void moveColumn(int from, int to) { m_arrangement.moveColumn(from, to); }
    void getSettings(std::string& out) const { m_arrangement.getSettings(out); }
    // The text comes from the owner's stored preferences: one that does not name each column it
    // lists once, within the columns, with a non-zero width and leaving one shown, counts as "".
    void setSettings(const std::string& text) { m_arrangement.setSettings(text); }
    // A drag-over of one of this list's own header drags.
    bool columnDropRequest(OV::UIA::DragDropRequestEventData* request);

    int getNumDataColumns() const noexcept { return m_arrangement.getNumDataColumns(); }
    const std::vector<std::int32_t>& getViewColumns() const noexcept { return m_arrangement.getViewColumns(); }
    const std::vector<tHideInfo>& getHideInfo() const noexcept { return m_arrangement.getHideInfo(); }
    // The view column a dragged header would be put before; -1 while none of this list's header
    // drags is over it.
    int getDropColumn() const noexcept { return m_iDropColumn; }

private:
    std::int32_t arrangedColumnWidth(std::int32_t viewColumn) const override { return getColumnWidth(viewColumn); }
    void setArrangedColumnWidth(std::int32_t viewColumn, std::int32_t width) override
    {
        setColumnWidth(viewColumn, width);
    }
    SortOrder& arrangedSortOrder() override { return m_sortOrder; }
    void onArrangedSortRequest(const SortOrder& order) override { onSortRequest(order); }
    void onArrangedColumnsChanged(bool layout) override;

    Arrangement m_arrangement;
    int m_iDropColumn = -1;
};

} // namespace OV::QGL::DETAIL
