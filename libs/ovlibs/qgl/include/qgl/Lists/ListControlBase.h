#pragma once
// OV::QGL::DETAIL::ListControlBase: the abstract base of the column lists. It owns the grid of
// columns and rows under an optional header, hit testing, column resizing, row selection by mouse
// and keyboard, the sort order, in-place editing through editors on an embedded form, the list as
// a drop target and the drawing skeleton. Cell data, row counts and the selection state of rows
// come from subclasses; what the user does goes to the listeners as list events (100001,
// 100101-100114). Coordinates: content space (the grid, unscrolled), control space (relative to
// the control's top-left) and form space. Main thread only.

#include <cstdint>
#include <list>
#include <set>
#include <utility>
#include <vector>

#include "qgl/Controls/SubFormControl.h"
#include "qgl/Events.h"
#include "qgl/Lists/ListGeometry.h"
#include "qgl/ScrollablePane.h"
#include "uia/DragDrop.h"
#include "uia/DropSource.h"
#include "uia/EventData.h"

namespace OV::QGL {

enum eSelectionMode : std::int32_t { eSelectionNone = 0, eSelectionSingle = 1, eSelectionMultiple = 2 };

namespace DETAIL {

class ListControlBase : public ScrollablePane, public ControlListener, public SubFormControl, public OV::UIA::DropSource {
public:
    enum eCellType : std::int32_t { eCellDisplay = 1, eCellTextEdit = 2, eCellValueEdit = 3 };
    enum eSortDirection : std::int32_t { eSortAscending = 0, eSortDescending = 1, eSortRemove = 2 };
    // (view column, direction) pairs, the first the primary key.
    using SortOrder = std::list<std::pair<int, eSortDirection>>;

    // List event ids.
    static constexpr std::uint32_t kEventValueChanged = 100001;
    static constexpr std::uint32_t kEventCellPressed = 100101;
    static constexpr std::uint32_t kEventDragStart = 100102;
    static constexpr std::uint32_t kEventDragOther = 100103;
    static constexpr std::uint32_t kEventDragOver = 100104;
    static constexpr std::uint32_t kEventDrop = 100105;
    static constexpr std::uint32_t kEventRowSelected = 100107;
    static constexpr std::uint32_t kEventRowDeselected = 100108;
    static constexpr std::uint32_t kEventEditRequested = 100109;
    static constexpr std::uint32_t kEventEditCommitted = 100110;
    static constexpr std::uint32_t kEventEditEnded = 100111;
    static constexpr std::uint32_t kEventColumnWidth = 100112;
    static constexpr std::uint32_t kEventHeaderClicked = 100113;
    static constexpr std::uint32_t kEventCurrentCell = 100114;

    struct ListControlEventData : ControlEventData {
        ListControlEventData(std::uint32_t id, void* data, int row = -1, int col = -1) noexcept : m_iRow(row), m_iCol(col)
        {
            eventId = id;
            eventData = data;
        }
        int getRow() const noexcept { return m_iRow; }
        int getCol() const noexcept { return m_iCol; }
        int m_iRow;
        int m_iCol;
    };

    ListControlBase();
    ~ListControlBase() override;

    // --- pane operations ---
    int getEffPaneBorderTop() const override;
    using SubFormControl::setMouseCapture;
    void setMouseCapture() override;
    bool hasMouseCapture() const override;
    bool releaseMouseCapture() override;
    // The pane's timers share their ids with the sub-form's own registration (id 0), so the list
    // keeps those it started: each runs once, only a started one is stopped, and all stop when the
    // list leaves its form, even in the middle of a scroll-bar press.
    void setTimer(unsigned int id, unsigned int period) override;
    void deleteTimer(unsigned int id) override;
    void getTotalSize(int& width, int& height) const override;
    void recalcLayout() override;
    void invalidateScrollablePane() override;
    bool setPanelItemPictureID(PanelItem& item, unsigned int id) override;

    // --- control ---
    void onInit(Form* form) override;
    bool onEvent(std::uint32_t eventId, void* eventData) override;
    bool onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region) override;
    void setPosition(const OV::GP::Rect& rect) override;
    void onDestroy() override;
    bool getInvalidRegion(OV::GP::Region& region, std::uint32_t aspects) override;
    void setVisible(bool visible) override;
    using FormContainer::setVisible;
    void invalidate(std::uint32_t aspects = 0) override;

    // --- geometry ---
    virtual int getColumnWidth(int column) const;
    using ScrollablePane::getColumnWidth;
    virtual int getRowHeight(int row) const;
    void setColumnWidth(int column, int width);
    void setMinColumnWidth(int column, int width) { m_geometry.setMinColumnWidth(column, width); }
    void setRowHeight(int row, int height);
    void setStandardRowHeight(int height) noexcept { m_geometry.rows().setUniform(height); }
    int getStandardRowHeight() const noexcept { return m_geometry.rows().getUniform(); }
    void setDefaultColumnWidth(int width) noexcept { m_geometry.columns().setUniform(width); }
    int getDefaultColumnWidth() const noexcept { return m_geometry.columns().getUniform(); }
    OV::GP::Point getCellLeftTop(int row, int column) const;
    OV::GP::Rect getCellPos(int row, int column) const;
    // (row, column) under a point in form coordinates; row -1 is the header, (-1, -1) outside.
    std::pair<int, int> getCellUnderPoint(const OV::GP::Point& point) const;
    int getColAt(int x) const;
    int getRowAt(int y) const;
    // Content start of a column or row (each followed by its spacing).
    int getColumnStart(int column) const { return m_geometry.columns().getStart(column, getColumnSpacing()); }
    int getRowStart(int row) const { return m_geometry.rows().getStart(row, getLineSpacing()); }
    void scrollToRow(int row);
    void scrollToCell(int row, int column);
    void setToOptimalSize(const OV::GP::Point& maximum);
    void setAutoScrollToSelectedRow(bool on) noexcept { m_bScrollToSelectedRow = on; }
    void setAutoScrollToEditedCell(bool on) noexcept { m_bScrollToEditedCell = on; }
    void setMouseButtonMask(unsigned int mask) noexcept { m_uMouseButtonMask = mask; }
    void setDrawRowsBeyondData(bool on) noexcept { m_bDrawRowsBeyondData = on; }
    void setOptimalSizeWithWorkAreaBorders(bool on) noexcept { m_bOptimalSizeWithWorkAreaBorders = on; }
    void setDropIndicatorColour(std::uint32_t argb) noexcept { m_uDropIndicatorColour = argb; }
    void setDropIndicator(int row, int mode) noexcept
    {
        m_iDropIndicatorRow = row;
        m_iDropIndicatorMode = mode;
    }
    int getDropIndicatorRow() const noexcept { return m_iDropIndicatorRow; }
    int getDropIndicatorMode() const noexcept { return m_iDropIndicatorMode; }
    OV::GP::Point getScrollSteps() const noexcept { return {m_iScrollStepX, m_iScrollStepY}; }
    bool isInEditMode() const noexcept { return m_bInEditMode; }
    int getEditRow() const noexcept { return m_iEditRow; }
    int getEditColumn() const noexcept { return m_iEditCol; }
    std::pair<int, int> getCurrentCell() const noexcept { return {m_iCurrentRow, m_iCurrentCol}; }
    std::pair<int, int> getAnchor() const noexcept { return {m_iAnchorRow, m_iAnchorCol}; }
    int getDividerMode() const noexcept { return m_iDividerMode; }
    int getDividerColumn() const noexcept { return m_iDividerCol; }
    const SortOrder& getSortOrder() const noexcept { return m_sortOrder; }
    void sortColumn(int column, eSortDirection direction);
    void onNumColumnsChanged();
    void onNumRowsChanged();

    // --- editing ---
    virtual bool startEditMode(int row, int column);
    virtual void endEditMode(bool commit);
    virtual void leaveEditMode(bool commit, unsigned int causeId, OV::UIA::EventData* causeData);

    virtual int getOptimalColumnWidth(int) { return getDefaultColumnWidth(); }
    virtual int getNumCols() const { return 0; }
    virtual int getNumRows() const { return 0; }
    Form* onCreateEmbeddedForm() override;
    virtual bool highlightCellIfSelected(int, int) const { return true; }
    virtual bool hasHeader() const { return true; }
    virtual bool isColResizable(int) const { return true; }
    virtual bool isRowResizable(int) const { return true; }
    virtual int getHeaderHeight() const { return getStandardRowHeight(); }
    virtual int getHeaderSpacing() const { return 0; }
    virtual bool isColumnSortable(int) const { return false; }
    virtual int boundRowHeight(int, int height) const { return height; }
    virtual int boundColWidth(int column, int width) const { return m_geometry.boundColWidth(column, width); }
    virtual bool isCellEditable(int, int) const { return true; }
    virtual void* getSIZENSCursor() const;
    virtual void* getSIZEWECursor() const;
    virtual void* getStandardCursor() const;
    virtual bool fireEvent(std::uint32_t eventId, ControlEventData* data);
    virtual bool isCellDragSource(int, int) const { return true; }
    virtual bool isCellDropTarget(int, int) const { return true; }
    bool canDragStart(const OV::GP::Point& point) override;
    virtual void drawListRow(OV::UIA::Picture& picture, int row, int firstColumn, int lastColumn);
    virtual void drawListCell(OV::UIA::Picture&, int, int, const OV::GP::Rect&) {}
    virtual void drawHeaderCell(OV::UIA::Picture&, int, const OV::GP::Rect&) {}
    virtual int getLineSpacing() const { return 5; }
    virtual int getColumnSpacing() const { return 5; }
    virtual bool getCallBaseOnEvent(unsigned int, OV::UIA::EventData*) { return true; }
    virtual bool getReturnIfBaseClassHandled(unsigned int, OV::UIA::EventData*) { return true; }
    bool onControlEvent(std::uint32_t controlId, std::uint32_t eventId, ControlEventData* data) override;
    virtual bool onEnterRow(int row, int column, bool toggle, bool extend, bool edit);
    virtual void selectRow(int row, bool selected, bool notify);
    virtual void setRowSelected(int row, bool selected) = 0;
    virtual bool getRowSelected(int row) const = 0;
    // The selected rows in ascending order. The base asks every row; a list that keeps track of
    // its selection answers without visiting the others.
    virtual void getSelectedRows(std::vector<int>& rows) const;
    virtual bool isMultipleSelectionAllowed() const { return true; }
    virtual bool isSelectionAllowed() const { return true; }
    virtual void onSortRequest(const SortOrder&) {}
    virtual int getCurrentDropTargetAction(std::pair<int, int>&) const { return 1; }

    // --- interaction ---
    virtual bool onMouseButton(OV::UIA::MouseButtonEventData* data);
    virtual bool onMouseMove(OV::UIA::MouseMoveEventData* data);
    using ScrollablePane::onMouseMove;
    virtual bool onKeyDown(OV::UIA::KeyEventData* data);
    virtual bool onDragDropEvent(std::uint32_t eventId, OV::UIA::DragEventData* data);
    virtual bool doSelectionOnMouseDown(OV::UIA::MouseButtonEventData* data);
    virtual bool doSelectionOnMouseUp(OV::UIA::MouseButtonEventData* data);
    // The drop target for a cell and a point relative to the control's unscrolled top-left.
    bool calcDragDropTargetCell(std::pair<int, int>& cell, const OV::GP::Point& point) const;

protected:
    void drawArea(OV::UIA::Picture& picture, const OV::GP::Rect& rect);
    void drawHeadings(OV::UIA::Picture& picture, const OV::GP::Rect& rect);
    void drawCell(OV::UIA::Picture& picture, int row, int column);
    int headerBand() const { return getHeaderHeight() + getLineSpacing() + getHeaderSpacing(); }
    void setDividerMode(int mode);
    void deselectOthers(int row);

    SortOrder m_sortOrder;
    std::set<unsigned int> m_paneTimers;
    bool m_bInEditMode = false;
    int m_iEditCol = -1;
    int m_iEditRow = -1;
    ListGeometry m_geometry;
    int m_iDividerMode = 0;
    int m_iDividerCol = 0;
    bool m_bLeftButtonDown = false;
    bool m_bSelectionMadeAtPress = false;
    int m_iAnchorCol = 0;
    int m_iAnchorRow = 0;
    int m_iCurrentCol = 0;
    int m_iCurrentRow = 0;
    int m_iLastDropRow = 0;
    int m_iScrollStepX = 0;
    int m_iScrollStepY = 0;
    bool m_bScrollToSelectedRow = false;
    bool m_bScrollToEditedCell = true;
    int m_iDropIndicatorRow = 0;
    int m_iDropIndicatorMode = 0;
    unsigned int m_uMouseButtonMask = 1;
    bool m_bDrawRowsBeyondData = false;
    bool m_bOptimalSizeWithWorkAreaBorders = false;
    std::uint32_t m_uDropIndicatorColour = 0x80FF0000u;
};

} // namespace DETAIL
} // namespace OV::QGL
