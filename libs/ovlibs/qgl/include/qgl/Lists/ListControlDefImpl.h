#pragma once
// OV::QGL::DETAIL::ListControlDefImpl: the drawable, configurable column list over the list base:
// header, row and background panels, fonts, spacings, a selection mode, up to two icons in the
// first column, drag and drop switches and the list's control record. Cell values, header texts
// and cell types still come from subclasses, asked by data column. OV::QGL::ListControl2 ("List2")
// completes it with the row store ListData. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "qgl/Lists/AlphaNumericalValue.h"
#include "qgl/Lists/ListControlBase.h"
#include "qgl/Lists/ListData.h"
#include "qgl/PanelItemSelectable.h"
#include "qgl/PanelItemText.h"

namespace OV::QGL {

class TextEditControl;
class ValueEditControl;

namespace DETAIL {

class ListControlDefImpl : public ListControlBase {
public:
    static constexpr std::uint32_t kResourceVersion = 12;
    static constexpr std::uint32_t kOldestResourceVersion = 9;
    // The in-place editors on the embedded form.
    static constexpr std::uint32_t kTextEditorID = 123;
    static constexpr std::uint32_t kValueEditorID = 124;
    // An editor was put over the cell being edited.
    static constexpr std::uint32_t kEventEditorOpened = 100201;

    // Data of kEventEditorOpened: the edited cell and its editor (null for a cell type without one).
    struct EditorEventData : ListControlEventData {
        EditorEventData(int row, int col, Control* editor) noexcept : ListControlEventData(0, nullptr, row, col), m_pEditor(editor) {}
        Control* m_pEditor;
    };

    ListControlDefImpl();
    ~ListControlDefImpl() override;

    // --- data by data column ---
    virtual int getViewColumn(int column) const { return column; }
    virtual int getDataColumn(int column) const { return column; }
    virtual void getCellValue(int row, int column, AlphaNumericalValue& value) = 0;
    virtual const std::string& getHeaderText(int column) = 0;
    virtual eCellType getCellType(int column) const = 0;
    virtual int getIcon1Index(int) const { return 0; }
    virtual int getIcon2Index(int) const { return 0; }
    virtual void setSortColumns(bool) {}
    virtual bool getRowEnabled(int) const { return true; }
    virtual void getCellValueAsString(int row, int column, std::string& out);
    // Row and view column of the cell the editor is put over.
    virtual void onSetupTextEditControl(TextEditControl* editor, int row, int column);
    virtual void onSetupValueEditControl(ValueEditControl* editor, int row, int column);
    bool read(OV::GP::Stream& stream) override;
    bool write(OV::GP::Stream& stream) override;
    virtual bool setIcon1Index(int, int) { return false; }
    virtual bool setIcon2Index(int, int) { return false; }
    virtual TextPanelItem& getHeaderItem(int) { return m_headerItem; }
    virtual SelectableTextPanelItem& getListItem(int) { return m_listItem; }
    virtual TextEditControl* createTextEditControl() const;
    virtual ValueEditControl* createValueEditControl() const;
    virtual SelectableTextPanelItem& getEditItem(int) { return m_listItem; }

    // --- overrides of the base ---
    int getLineHeight() const override;
    void onInit(Form* form) override;
    bool onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region) override;
    using SubFormControl::onDraw;
    void onDestroy() override;
    bool onEvent(std::uint32_t eventId, void* eventData) override;
    bool startEditMode(int row, int column) override;
    void leaveEditMode(bool commit, unsigned int causeId, OV::UIA::EventData* causeData) override;
    int getOptimalColumnWidth(int column) override;
    bool highlightCellIfSelected(int row, int column) const override;
    bool hasHeader() const override { return m_bHasHeader; }
    bool isColResizable(int) const override { return true; }
    bool isRowResizable(int) const override { return false; }
    int getHeaderHeight() const override;
    bool isColumnSortable(int) const override { return m_bColumnSortable; }
    bool isCellEditable(int, int) const override { return false; }
    bool isCellDragSource(int row, int column) const override;
    bool isCellDropTarget(int, int) const override { return m_bDropTarget; }
    void drawListCell(OV::UIA::Picture& picture, int row, int column, const OV::GP::Rect& rect) override;
    void drawHeaderCell(OV::UIA::Picture& picture, int column, const OV::GP::Rect& rect) override;
    int getLineSpacing() const override { return m_iLineSpacing; }
    int getColumnSpacing() const override { return m_iColumnSpacing; }
    bool isMultipleSelectionAllowed() const override { return m_eSelectionMode == eSelectionMultiple; }
    bool isSelectionAllowed() const override { return m_eSelectionMode != eSelectionNone; }

    void drawListCellTextLen(OV::UIA::Picture& picture, int row, int column, const OV::GP::Rect& rect, int width,
                             int offset);
    void drawHeaderCellTextLen(OV::UIA::Picture& picture, int column, const OV::GP::Rect& rect, int width, int offset);

    // --- settings ---
    void setSelectionMode(eSelectionMode mode) noexcept { m_eSelectionMode = mode; }
    eSelectionMode getSelectionMode() const noexcept { return m_eSelectionMode; }
    void setColumnSort(bool on) noexcept { m_bColumnSortable = on; }
    void setHideHeader(bool hide);
    void enableDragSource(bool on) noexcept { m_bDragSource = on; }
    void enableDropTarget(bool on) noexcept { m_bDropTarget = on; }
    void setLineSpacing(int spacing);
    void setIconSpacing(int spacing) noexcept { m_iIconSpacing = spacing; }
    int getIconSpacing() const noexcept { return m_iIconSpacing; }
    void setIcon1PictureID(unsigned int id) noexcept { m_uIcon1PictureID = id; }
    void setIcon2PictureID(unsigned int id) noexcept { m_uIcon2PictureID = id; }
    void setListFontID(unsigned int id);
    void setHeaderFontID(unsigned int id);
    void setListSelectedFontID(unsigned int id);
    void setListPictureID(unsigned int id);
    void setBackgroundPictureID(unsigned int id);
    void setHeaderDrawMode(eDrawMode mode);
    void setListDrawMode(eDrawMode mode);
    void setBackgroundDrawMode(eDrawMode mode);
    void setListTextBorderTop(int v);
    void setListTextBorderBottom(int v);
    void setListTextBorderLeft(int v);
    void setListTextBorderRight(int v);
    int getListTextBorderLeft() const noexcept { return m_listItem.getTextBorderLeft(); }
    int getListTextBorderRight() const noexcept { return m_listItem.getTextBorderRight(); }
    void setListSelectionColor(unsigned int colour);
    bool isSelected(int row) const { return getRowSelected(row); }
    using Control::isSelected;
    int getSelectedEntry() const;
    void setSelection(int row, bool selected, bool notify, bool);
    void clearSelection(bool notify);
    void cancelEditMode() { endEditMode(true); }
    bool scrollToView(int row, int column, bool)
    {
        scrollToCell(row, column);
        return true;
    }

    const TextPanelItem& headerItem() const noexcept { return m_headerItem; }
    const SelectableTextPanelItem& listItem() const noexcept { return m_listItem; }
    const PanelItem& backgroundItem() const noexcept { return m_backgroundItem; }
    bool isDragSourceEnabled() const noexcept { return m_bDragSource; }
    bool isDropTargetEnabled() const noexcept { return m_bDropTarget; }
    // Null before onInit and after onDestroy.
    TextEditControl* getTextEditor() const;
    ValueEditControl* getValueEditor() const;

protected:
    bool iconShown(int row) const;
    // A changed id releases the held font; then a font is taken for a nonzero id. True when taken.
    bool setFont(TextItem::FontRef& ref, unsigned int id);
    // Puts an editor over the cell, shown and enabled, with the look of the column's edit item.
    void setupEditControl(Control& editor, TextPanelItem& panel, int row, int column);

    TextPanelItem m_headerItem;
    SelectableTextPanelItem m_listItem;
    PanelItem m_backgroundItem;
    eSelectionMode m_eSelectionMode = eSelectionSingle;
    int m_iColumnSpacing = 2;
    int m_iLineSpacing = 2;
    std::uint32_t m_uExtraColour = 0xFF808080u;
    bool m_bExtraFlag = false;
    bool m_bColumnSortable = true;
    bool m_bHasHeader = true;
    bool m_bDragSource = false;
    bool m_bDropTarget = false;
    std::int32_t m_iExtraValue = 0;
    int m_iIconSpacing = 1;
    std::uint32_t m_uIcon1PictureID = 0;
    OV::UIA::Picture* m_pIcon1 = nullptr;
    OV::UIA::Picture* m_pIcon2 = nullptr;
    std::uint32_t m_uIcon2PictureID = 0;
};

} // namespace DETAIL

class ListControl2 : public DETAIL::ListControlDefImpl, public DETAIL::ListData {
public:
    static const char* getClassID() noexcept { return "List2"; }
    static Control* createControl();

    ListControl2();
    ~ListControl2() override;

    virtual void doInvalidate() override;
    void endEditMode(bool commit) override;
    int getNumCols() const override { return getNumColumns(); }
    int getNumRows() const override { return getNumEntries(); }
    bool isCellEditable(int row, int column) const override;
    bool fireEvent(std::uint32_t eventId, ControlEventData* data) override;
    void setRowSelected(int row, bool selected) override;
    bool getRowSelected(int row) const override;
    void onSortRequest(const SortOrder& order) override;
    void getCellValue(int row, int column, AlphaNumericalValue& value) override;
    const std::string& getHeaderText(int column) override { return getHeader(column); }
    DETAIL::ListControlBase::eCellType getCellType(int column) const override { return getColumnCellType(column); }
    int getIcon1Index(int row) const override;
    int getIcon2Index(int row) const override;
    void setSortColumns(bool on) override;
    bool getRowEnabled(int row) const override;
    bool setIcon1Index(int row, int index) override;
    bool setIcon2Index(int row, int index) override;

    void getSelectedRows(std::vector<int>& rows) const override;

    void getSelectedEntrys(std::vector<const DETAIL::ListRow*>& out) const;
    void setDispHeader(int column, const char* text, int width);
    using DETAIL::ListData::setDispHeader;

private:
    // An editor's changed value (100001) into the edited cell, by the column's cell type.
    void writeEditedValue(const ListControlEventData& event);

    // The selected rows by index and handle, ascending, as setRowSelected left them. Rows are
    // public, so before each use the entries are checked against the rows (same count, same row
    // at each index, still flagged) and rebuilt from every row's flag when any differs; a flag
    // set on another row without setRowSelected shows once the rows change.
    struct SelectedRow {
        int index;
        const DETAIL::ListRow* row;
    };
    const std::vector<SelectedRow>& selectedRows() const;
    mutable std::vector<SelectedRow> m_selectedRows;
    mutable int m_iSelectedRowsOf = -1; // the row count they were taken for, -1 none yet
};

} // namespace OV::QGL
