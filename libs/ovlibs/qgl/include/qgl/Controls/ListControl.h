/*
 * Keeps each row as a separately held Entry, while a column has no object of its own: its width,
 * title, sort direction and edit setting sit at the same index of parallel arrays. Owners set up
 * those arrays, then add rows and fill cells by row and column number. Window events enter through
 * onEvent and events of controls the list listens to through onControlEvent; row and column
 * details go out in a ListEventData. What a drag, resize or edit needs between two events stays in
 * member fields.
 */
#pragma once
// OV::QGL::ListControl ("List", registered by the application through doRegister): the older
// multi-column list of the dialogs. Rows of up to 48 text cells with sort keys, two icons and a
// user value under a header; single or multiple selection, sorting by a title click, column
// resizing, rubber-band selection, an in-place text editor and drag and drop. Owners set the
// columns up through the public column arrays before the list is drawn. Owns its rows and its
// editor (which lives on the list's form). Main thread.

#include "qgl/Controls/ScrollablePaneControl.h"
#include "qgl/PanelItemText.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace OV::QGL {

class Font;
class TextEditControl;

// Control keeps listeners as borrowed raw pointers, so the list must be removed from any control
// it listens to before it is destroyed.
class ListControl : public ScrollablePaneControl, public ControlListener {
public:
    static constexpr int kColumns = 48;
    static constexpr std::uint32_t kResourceVersion = 9;

    // Every row carries all 96 strings however few columns are in use; with 32-byte string objects
    // that is 96 * 32 = 3072 bytes before any long text.
    struct Entry {
        std::array<std::string, kColumns> text;
        std::array<std::string, kColumns> sortKey;
        // Both members share one storage and nothing records which was written last, so read a row
        // back through the member that was set.
        union {
            std::int64_t i;
            void* p;
        } userData{0};
        bool selected = false;
        bool marked = false;
        std::int32_t icon1Index = -1;
        std::int32_t icon2Index = -1;
    };

    struct ListEventData : ControlEventData {
        std::int32_t row = -1;
        std::int32_t column = -1;
        bool onHeader = false;
        bool onIcon = false;
    };

    ListControl();
    ~ListControl() override;

    static Control* createControl();
    static const char* getClassID();
    // Must run before a form resource naming this class is loaded, because Control::createObject
    // returns null for an unregistered name.
    static void doRegister();

    bool onEvent(std::uint32_t eventId, void* eventData) override;
    void onInit(Form* form) override;
    void onDestroy() override;
    // Declaring this overload hides the base's region overload; the using line below makes both
    // callable on a ListControl.
    void onDraw(OV::UIA::Picture& picture) override;
    using Control::onDraw;
    bool read(OV::GP::Stream& stream) override;
    bool write(OV::GP::Stream& stream) override;
    int getLineHeight() const override;
    void getTotalSize(int& width, int& height) const override;
    bool onControlEvent(std::uint32_t controlId, std::uint32_t eventId, ControlEventData* data) override;
    virtual int getLineWidth() const;
    virtual int getIconHeight() const;
    virtual int getIconsWidth() const;
    virtual void drawLine(OV::UIA::Picture& picture, int x, int y, int row, const OV::GP::Rect& update);
    virtual void drawCell(OV::UIA::Picture& picture, int row, int column, const OV::GP::Rect& cell,
                          const std::string& text, bool highlighted);

    // Rows and cells; out-of-range arguments change nothing.
    int addEntry();
    void clear();
    bool setString(int row, int column, const char* text, const char* sortKey);
    bool setUserDataInt(int row, std::int64_t value);
    bool setUserDataPtr(int row, void* value);
    bool setIcon1Index(int row, int frame);
    bool setIcon2Index(int row, int frame);
    bool setMarked(int row, bool marked);
    // The pointer is borrowed from the list and must not be kept past the row's removal.
    const Entry* getEntry(int row) const;
    int getNumEntries() const noexcept { return int(m_rows.size()); }
    int getSelectedEntry() const;
    void getSelectedEntrys(std::vector<const Entry*>& out) const;
    // Within the body the parameter notify hides the private method of that name, which is then
    // reachable only as this->notify(...).
    void setSelection(int row, bool select, bool notify, bool onIcon);
    void clearSelection(bool notify);
    void sortByColumn(int column);
    bool scrollToView(int row, int column, bool centre);
    OV::GP::Rect getCellPos(int row, int column) const;
    int findFromClick(OV::GP::Point point, int& column, bool& onIcon, bool& onHeader) const;
    void autoScroll(OV::GP::Point point);
    void updateRubberBand(bool additive);
    bool startEditMode(int row, int column);
    bool onMouseMove(OV::GP::Point point, bool shift, bool unused, std::uint32_t eventId, void* eventData);
    Font* getListFont() const;

    DETAIL::TextPanelItem& getHeaderItem() noexcept { return m_headerItem; }
    DETAIL::TextPanelItem& getRowItem() noexcept { return m_rowItem; }
    TextEditControl* getEditor() const noexcept { return m_pEditor; }

    // Settings and state, public as the owners of the dialogs set them up directly.
    std::int32_t selectionMode = 1;
    // These are plain fields: assigning one runs no code and marks nothing for redrawing, so a
    // change to a list already on screen also needs invalidate().
    bool gridLines = false;
    bool highlightBehind = false;
    bool sortOnHeaderClick = true;
    bool headerHidden = false;
    bool dragSource = false;
    bool dropTarget = false;
    std::int32_t fixedRows = 0;
    std::int32_t rowSpacing = 2;
    std::int32_t columnSpacing = 3;
    std::int32_t iconSpacing = 1;
    std::uint32_t icons1PictureID = 0;
    std::uint32_t icons2PictureID = 0;
    std::uint32_t markedColour = 0x80000080;
    std::uint32_t selectedColour = 0x80FFFFFF;
    std::uint32_t rubberBandColour = 0xC0000000;
    std::uint32_t gridColour = 0xFF808080;
    // Has no initialiser here, so unlike columnMinWidth its elements hold no defined value until
    // something assigns them; the same goes for sortDirection.
    std::array<std::int32_t, kColumns> columnWidth;
    std::array<std::int32_t, kColumns> columnMinWidth{};
    std::array<std::int32_t, kColumns> sortDirection;
    std::array<std::string, kColumns> columnTitle;
    std::array<std::int32_t, kColumns> columnEditable{};
    std::int32_t cursorState = 0;
    // Row 0 is valid, so -1 stands for none. The row fields hold positions, not entries: if the
    // order changes, the same number means another row, whereas selected and marked stay with
    // their Entry.
    std::int32_t editRow = -1;
    std::int32_t editColumn = -1;
    std::int32_t anchorRow = -1;
    std::int32_t dropRow = -1;
    std::int32_t dragOverRow = -1;
    std::int32_t resizeColumn = -1;
    std::int32_t resizeStartWidth = -1;
    std::int32_t autoScrollStep = 0;
    bool dragArmed = false;
    bool rubberBandActive = false;
    OV::GP::Point pressPoint;
    OV::GP::Point rubberBandStart;
    OV::GP::Point rubberBandEnd;

private:
    // With three rows, 0 to 2 pass and -1 and 3 fail; an empty list rejects every index. The cast
    // keeps the comparison signed.
    bool validRow(int row) const noexcept { return row >= 0 && row < int(m_rows.size()); }
    // A shown header is exactly one line high, so an override of getLineHeight resizes it too: a
    // line height of 18 gives 18, or 0 when hidden.
    int headerPitch() const { return headerHidden ? 0 : getLineHeight(); }
    int textHeight(const DETAIL::TextPanelItem& item) const;
    bool notify(std::uint32_t id, std::uint32_t cause, void* causeData, int row, int column, bool onHeader = false,
                bool onIcon = false);
    void drawHeader(OV::UIA::Picture& picture, const OV::GP::Rect& update);
    void drawRubberBand(OV::UIA::Picture& picture);
    void closeEditor(std::uint32_t eventId, void* eventData);
    int borderColumn(int x) const;
    void moveOrigin(OV::GP::Point origin);
    void requestCursor(std::int32_t state);
    bool onPress(OV::UIA::MouseButtonEventData& mouse);
    bool onRelease(OV::UIA::MouseButtonEventData& mouse);
    bool onDragRequest(void* eventData);

    DETAIL::TextPanelItem m_headerItem;
    DETAIL::TextPanelItem m_rowItem;
    OV::UIA::Picture* m_pIcons1 = nullptr;
    OV::UIA::Picture* m_pIcons2 = nullptr;
    // Holding pointers means growth of the vector moves no Entry, so one obtained earlier stays
    // valid when rows are added.
    std::vector<Entry*> m_rows;
    TextEditControl* m_pEditor = nullptr;
};

} // namespace OV::QGL
