/*
 * Draws a list as a table of cells, loads and saves its settings as a versioned record, and keeps
 * selection, sorting and in-place editing in step with the row data. ListControlDefImpl handles
 * sizes, pictures, fonts, drawing and the record, and asks for values, icons and row states
 * through methods that ListControl2 answers from its row objects. Pictures and fonts are taken in
 * onInit and given back in onDestroy. A value changed in an editor reaches fireEvent, is written
 * into the cell and is then passed to the listeners. Selection is a flag on the row itself, with a
 * sorted cache of the selected rows beside it.
 */
#include "qgl/Lists/ListControlDefImpl.h"

#include <algorithm>

#include "gp/Region.h"
#include "gp/Stream.h"
#include "qgl/Controls/TextEditControl.h"
#include "qgl/Controls/ValueEditControl.h"
#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/Form.h"
#include "qgl/Lib.h"
#include "qgl/PictureManager.h"
#include "uia/Picture.h"

namespace OV::QGL {

using OV::GP::Rect;

namespace DETAIL {

namespace {

// Until a font is loaded a height of 8 stands in, so line and header heights are usable before
// onInit.
int charHeight(const TextItem& item)
{
    const Font* font = item.getFontRef().get();
    return font != nullptr ? font->getCharHeight() : 8;
}

// Gives the height of one animation frame, or 0 without a picture, so that an icon that is not
// loaded has no effect on the line height.
int frameHeight(const OV::UIA::Picture* picture)
{
    return picture != nullptr ? int(picture->getAnimationHeight()) : 0;
}

} // namespace

ListControlDefImpl::ListControlDefImpl()
{
    m_headerItem.setDrawMode(eDrawColour);
    m_headerItem.setColour(0xFFB0B0B0u);
    m_listItem.setDrawMode(eDrawColour);
    m_listItem.setColour(0xFFB0B0B0u);
    m_listItem.setSelectedColour(0xFFFFFFFFu);
    m_listItem.setDisabledColour(0xFF7D7D7Du);
    m_backgroundItem.setDrawMode(eDrawColour);
    m_backgroundItem.setColour(0xFFB0B0B0u);
    // The pane borders are set before the layout is calculated, so that the first layout already
    // counts them.
    setPaneBordersAll(3);
    recalcLayout();
    invalidateScrollablePane();
    applyStaticDefaultSetup();
}

ListControlDefImpl::~ListControlDefImpl() = default;

// --- data ---

void ListControlDefImpl::getCellValueAsString(int row, int column, std::string& out)
{
    AlphaNumericalValue value;
    getCellValue(row, column, value);
    out = value.getString();
}

// An icon counts only if the row has an index for it and its picture is loaded. If the picture is
// absent, column 0 falls back to showing its text.
bool ListControlDefImpl::iconShown(int row) const
{
    return (getIcon1Index(row) != -1 && m_pIcon1 != nullptr) || (getIcon2Index(row) != -1 && m_pIcon2 != nullptr);
}

// --- sizes ---

int ListControlDefImpl::getLineHeight() const
{
    // The tallest of text and icons decides the line, with the spacing added on top. With a 12
    // high font, borders of 1 and 1, a 16 high icon and spacing 2, the text needs 14, the icon
    // wins and the result is 18. The 1 in the list keeps the content from ever being empty or
    // negative.
    const int text = charHeight(m_listItem) + m_listItem.getTextBorderTop() + m_listItem.getTextBorderBottom();
    return m_iLineSpacing + std::max({1, text, frameHeight(m_pIcon1), frameHeight(m_pIcon2)});
}

int ListControlDefImpl::getHeaderHeight() const
{
    return charHeight(m_headerItem) + m_headerItem.getTextBorderTop() + m_headerItem.getTextBorderBottom();
}

// Starts from the column's minimum width and widens it to the longest cell text plus the left and
// right text borders. Every row is formatted and measured, so the cost grows with the row count.
// Header text is not measured, and without a font the minimum is returned as it is.
int ListControlDefImpl::getOptimalColumnWidth(int column)
{
    int width = m_geometry.getMinColumnWidthEntry(column);
    const Font* font = m_listItem.getFontRef().get();
    if (font == nullptr)
        return width;
    std::string text;
    for (int row = 0; row < getNumRows(); ++row) {
        // The column passed in is a display position. The cell data is addressed by data column,
        // hence the mapping through getDataColumn.
        getCellValueAsString(row, getDataColumn(column), text);
        width = std::max(width, font->getStringWidth(text.c_str(), -1) + m_listItem.getTextBorderLeft() +
                                    m_listItem.getTextBorderRight());
    }
    return width;
}

// The first column is left without the highlight while it shows icons. Any other cell follows the
// row's selection.
bool ListControlDefImpl::highlightCellIfSelected(int row, int column) const
{
    return !(column == 0 && iconShown(row));
}

// --- lifecycle ---

void ListControlDefImpl::onInit(Form* form)
{
    ListControlBase::onInit(form);
    if (form != nullptr) {
        PictureManager* pictures = form->getPictureManager();
        FontManager* fonts = form->getFontManager();
        // A picture is allocated only for a non-zero ID that is not loaded yet, so running onInit
        // again does not allocate it twice.
        if (pictures != nullptr && m_headerItem.getPictureID() != 0 && m_headerItem.getPicture() == nullptr)
            m_headerItem.getPictureRef().alloc(pictures, false);
        m_headerItem.TextItem::init(fonts, false);
        m_listItem.init(pictures, fonts, false);
        if (pictures != nullptr && m_backgroundItem.getPictureID() != 0 && m_backgroundItem.getPicture() == nullptr)
            m_backgroundItem.getPictureRef().alloc(pictures, false);
        for (TextItem* item : {static_cast<TextItem*>(&m_headerItem), static_cast<TextItem*>(&m_listItem)}) {
            item->setCropString("~");
            item->setCropMode(item->getCropMode());
        }
        // The standard row height is the content alone, so the spacing that getLineHeight adds is
        // taken off again: 18 with a spacing of 2 gives 16.
        setStandardRowHeight(getLineHeight() - getLineSpacing());
        // Loads an icon picture once and leaves the pointer alone if there is no manager, no ID or
        // already a picture. The pointer stays null if the allocation fails, which iconShown and
        // the drawing code allow for. Whatever is held here is released by ID in onDestroy.
        auto take = [pictures](std::uint32_t id, OV::UIA::Picture*& held) {
            if (pictures == nullptr || id == 0 || held != nullptr)
                return;
            held = pictures->allocResource(id, false);
            if (held != nullptr)
                held->setUseLegacyAlphaCompositing(Lib::isSetUseLegacyAlphaCompositing());
        };
        take(m_uIcon1PictureID, m_pIcon1);
        take(m_uIcon2PictureID, m_pIcon2);
    }
    // Both editors are created together, and only if the text editor is not on the embedded form
    // yet, so a second onInit adds no duplicates. They are hidden before the list starts listening
    // to them and stay on the form between edits.
    if (Form* embedded = getEmbeddedForm(); embedded != nullptr && embedded->getControl(kTextEditorID) == nullptr) {
        TextEditControl* text = createTextEditControl();
        text->setID(kTextEditorID);
        embedded->addControl(text);
        text->setVisible(false);
        text->addEventListener(this);
        ValueEditControl* value = createValueEditControl();
        value->setID(kValueEditorID);
        embedded->addControl(value);
        value->setVisible(false);
        value->addEventListener(this);
        // With a non-zero drag mode, startEditMode only lays the editor over the cell and lets the
        // value be dragged, without opening it for typing. Such a cell is then no drag source for
        // its row.
        value->setDragMode(1);
    }
    // Repeated because the icons are loaded after the first call, and their frame heights can make
    // the line taller.
    setStandardRowHeight(getLineHeight() - getLineSpacing());
}

void ListControlDefImpl::onDestroy()
{
    // The editors are taken off the embedded form before the base class is torn down.
    if (Form* embedded = getEmbeddedForm()) {
        embedded->removeControl(kTextEditorID);
        embedded->removeControl(kValueEditorID);
    }
    // A list that is on no form has no managers. Both are fetched here, ahead of the base class's
    // onDestroy.
    PictureManager* pictures = m_form != nullptr ? m_form->getPictureManager() : nullptr;
    FontManager* fonts = m_form != nullptr ? m_form->getFontManager() : nullptr;
    if (pictures != nullptr) {
        if (m_pIcon1 != nullptr)
            pictures->releaseResource(m_uIcon1PictureID);
        if (m_pIcon2 != nullptr)
            pictures->releaseResource(m_uIcon2PictureID);
        // Cleared together with the release, so that a later onInit sees empty pointers and loads
        // the icons again.
        m_pIcon1 = m_pIcon2 = nullptr;
    }
    m_backgroundItem.releasePicture(pictures);
    m_listItem.getSelectedFontRef().release(fonts);
    m_listItem.getDisabledFontRef().release(fonts);
    m_listItem.releasePicture(pictures);
    m_listItem.getFontRef().release(fonts);
    m_headerItem.releasePicture(pictures);
    m_headerItem.getFontRef().release(fonts);
    ListControlBase::onDestroy();
}

// --- drawing ---

bool ListControlDefImpl::onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region)
{
    // The background goes first because the base class draws the cells over it.
    m_backgroundItem.draw(picture, m_position, 0, region.extents());
    return ListControlBase::onDraw(picture, region);
}

void ListControlDefImpl::drawListCell(OV::UIA::Picture& picture, int row, int column, const Rect& rect)
{
    drawListCellTextLen(picture, row, column, rect, rect.right - rect.left, 0);
}

void ListControlDefImpl::drawHeaderCell(OV::UIA::Picture& picture, int column, const Rect& rect)
{
    drawHeaderCellTextLen(picture, column, rect, rect.right - rect.left, 0);
}

// The text starts at offset from the cell's left edge and ends at width from that same edge, or at
// the cell's right edge if that is nearer, less the borders. For a cell from 10 to 110 with offset
// 5, width 60 and borders of 2, the text runs from 17 to 68. A cell with icons gets its panel but
// no text.
void ListControlDefImpl::drawListCellTextLen(OV::UIA::Picture& picture, int row, int column, const Rect& rect,
                                             int width, int offset)
{
    const bool iconCell = column == 0 && iconShown(row);
    const bool selected = getRowSelected(row);
    const bool enabled = getRowEnabled(row);
    std::string text;
    if (!iconCell)
        getCellValueAsString(row, getDataColumn(column), text);
    SelectableTextPanelItem& item = getListItem(column);
    item.startDraw(picture, rect, rect, selected, !enabled);
    // The draw state is read after startDraw has been told whether the row is selected or
    // disabled. A negative state is raised to 0 first, since the unsigned conversion would turn it
    // into a huge number.
    item.PanelItem::draw(picture, rect, std::uint32_t(std::max(0, item.getDrawState())), rect);
    const Rect textRect{rect.left + offset + item.getTextBorderLeft(), rect.top + item.getTextBorderTop(),
                        std::min(rect.left + width, rect.right) - item.getTextBorderRight(),
                        rect.bottom - item.getTextBorderBottom()};
    // In a cell smaller than its borders the rectangle would be inverted, so the text is skipped.
    // The endDraw call still follows, to match startDraw.
    if (textRect.right >= textRect.left && textRect.bottom >= textRect.top)
        item.TextItem::draw(picture, textRect, text.c_str(), item.isSelected() && false);
    item.endDraw(picture, rect, rect);
    if (!iconCell)
        return;
    const int icon1 = getIcon1Index(row);
    const int icon2 = getIcon2Index(row);
    if (icon1 != -1 && m_pIcon1 != nullptr)
        picture.putPicture(rect.left, rect.top, *m_pIcon1, std::uint32_t(icon1));
    if (icon2 != -1 && m_pIcon2 != nullptr) {
        // The second icon is placed after the width of the first picture even if this row shows no
        // first icon, so second icons line up down the column. With the cell at 10, a 16 wide
        // first picture and spacing 2, it lands at 28.
        const int x = rect.left + m_iIconSpacing + (m_pIcon1 != nullptr ? int(m_pIcon1->getAnimationWidth()) : 0);
        picture.putPicture(x, rect.top, *m_pIcon2, std::uint32_t(icon2));
    }
}

// Works out the text area as drawListCellTextLen does, but with no selected or disabled state. The
// panel item is chosen by display column, the text by data column.
void ListControlDefImpl::drawHeaderCellTextLen(OV::UIA::Picture& picture, int column, const Rect& rect, int width,
                                               int offset)
{
    TextPanelItem& item = getHeaderItem(column);
    item.PanelItem::draw(picture, rect, 0, rect);
    const std::string& text = getHeaderText(getDataColumn(column));
    const Rect textRect{rect.left + offset + item.getTextBorderLeft(), rect.top + item.getTextBorderTop(),
                        std::min(rect.left + width, rect.right) - item.getTextBorderRight(),
                        rect.bottom - item.getTextBorderBottom()};
    if (textRect.right >= textRect.left && textRect.bottom >= textRect.top)
        item.TextItem::draw(picture, textRect, text.c_str(), false);
}

// --- settings ---

void ListControlDefImpl::setHideHeader(bool hide)
{
    m_bHasHeader = !hide;
    invalidate(0);
}

void ListControlDefImpl::setLineSpacing(int spacing)
{
    m_iLineSpacing = spacing;
    invalidate(0);
}

// Switches a font reference to another ID and returns true only if a font was loaded by this call.
// Without a font manager just the ID is kept, and onInit supplies the manager later. ID 0 releases
// the old font and loads none.
bool ListControlDefImpl::setFont(TextItem::FontRef& ref, unsigned int id)
{
    FontManager* fonts = m_form != nullptr ? m_form->getFontManager() : nullptr;
    if (id != ref.getID()) {
        // Released while the reference still carries the old ID, before the new one replaces it.
        ref.release(fonts);
        ref.setID(id);
    }
    if (fonts != nullptr && !ref.isLoaded() && id != 0) {
        ref.alloc(fonts, false);
        invalidate(0);
        return true;
    }
    return false;
}

void ListControlDefImpl::setListFontID(unsigned int id)
{
    setFont(m_listItem.TextItem::getFontRef(), id);
}

void ListControlDefImpl::setHeaderFontID(unsigned int id)
{
    setFont(m_headerItem.getFontRef(), id);
}

void ListControlDefImpl::setListSelectedFontID(unsigned int id)
{
    setFont(m_listItem.getSelectedFontRef(), id);
    // setFont repaints only when it loads something, so this call covers the other cases, such as
    // removing the font with ID 0.
    invalidate(0);
}

void ListControlDefImpl::setListPictureID(unsigned int id)
{
    if (setPanelItemPictureID(m_listItem, id))
        invalidate(0);
}

void ListControlDefImpl::setBackgroundPictureID(unsigned int id)
{
    if (setPanelItemPictureID(m_backgroundItem, id))
        invalidate(0);
}

void ListControlDefImpl::setHeaderDrawMode(eDrawMode mode)
{
    if (mode == m_headerItem.getDrawMode())
        return;
    m_headerItem.setDrawMode(mode);
    invalidate(0);
}

void ListControlDefImpl::setListDrawMode(eDrawMode mode)
{
    if (mode == m_listItem.getDrawMode())
        return;
    m_listItem.setDrawMode(mode);
    invalidate(0);
}

void ListControlDefImpl::setBackgroundDrawMode(eDrawMode mode)
{
    if (mode == m_backgroundItem.getDrawMode())
        return;
    m_backgroundItem.setDrawMode(mode);
    invalidate(0);
}

// Generates a setter that ignores an unchanged value, so that only a real change of border causes
// a repaint.
#define TESSORA_LIST_BORDER_SETTER(name, getter, setter)                                                               \
    void ListControlDefImpl::name(int v)                                                                               \
    {                                                                                                                  \
        if (v == m_listItem.getter())                                                                                  \
            return;                                                                                                    \
        m_listItem.setter(v);                                                                                          \
        invalidate(0);                                                                                                 \
    }
TESSORA_LIST_BORDER_SETTER(setListTextBorderTop, getTextBorderTop, setTextBorderTop)
TESSORA_LIST_BORDER_SETTER(setListTextBorderBottom, getTextBorderBottom, setTextBorderBottom)
TESSORA_LIST_BORDER_SETTER(setListTextBorderLeft, getTextBorderLeft, setTextBorderLeft)
TESSORA_LIST_BORDER_SETTER(setListTextBorderRight, getTextBorderRight, setTextBorderRight)
#undef TESSORA_LIST_BORDER_SETTER

void ListControlDefImpl::setListSelectionColor(unsigned int colour)
{
    m_listItem.setSelectedColour(colour);
    invalidate(0);
}

int ListControlDefImpl::getSelectedEntry() const
{
    int count = 0;
    // Counting stops at the second selected row, because several selected rows give -1 just as
    // none does.
    for (int row = 0; row < getNumRows() && count < 2; ++row)
        count += getRowSelected(row) ? 1 : 0;
    return count == 1 ? m_iAnchorRow : -1;
}

void ListControlDefImpl::setSelection(int row, bool selected, bool notify, bool)
{
    // A row already in the wanted state is left alone: the current row does not move and no event
    // is sent.
    if (getRowSelected(row) == selected)
        return;
    m_iCurrentRow = row;
    selectRow(row, selected, notify);
}

// Rows are cleared one at a time, each before its own event. A listener therefore finds the
// reported row already deselected, while later rows may still be selected. The current cell is
// reset even if nothing was selected.
void ListControlDefImpl::clearSelection(bool notify)
{
    for (int row = 0; row < getNumRows(); ++row) {
        if (!getRowSelected(row))
            continue;
        setRowSelected(row, false);
        if (notify) {
            ListControlEventData event(0, nullptr, row, 0);
            fireEvent(kEventRowDeselected, &event);
        }
    }
    m_iCurrentRow = -1;
    m_iCurrentCol = -1;
}

// --- record ---

// Widths and spacings are held like every record coordinate: the layout adds them to borders and
// header heights, and a damaged record may hold anything.
bool ListControlDefImpl::read(OV::GP::Stream& stream)
{
    if (!Control::read(stream))
        return false;
    // Versions outside the supported range are reported and refused before any list field is
    // changed. After that, fields are stored as they are read, so a failure further on leaves the
    // earlier ones already replaced.
    const std::uint32_t version = stream.readU32();
    if (version < kOldestResourceVersion || version > kResourceVersion) {
        Lib::reportInvalidVersion("Invalid List control resource version!");
        return false;
    }
    // The newest layout, whose field order must match write exactly. The branch below handles all
    // earlier versions.
    if (version == kResourceVersion) {
        if (!m_headerItem.read(stream))
            return false;
        m_bHasHeader = stream.readU8() != 0;
        if (!m_listItem.read(stream))
            return false;
        m_bExtraFlag = stream.readU8() != 0;
        m_uExtraColour = stream.readU32();
        if (!m_backgroundItem.read(stream))
            return false;
        const std::int32_t mode = stream.readS32();
        // 0 means no selection and 2 multiple; any other number, such as 1 or 7, becomes single
        // selection, so the enum never holds an unknown value.
        m_eSelectionMode = mode == 0 ? eSelectionNone : mode == 2 ? eSelectionMultiple : eSelectionSingle;
        setDefaultColumnWidth(Lib::recordCoordinate(stream.readS32()));
        m_iColumnSpacing = Lib::recordCoordinate(stream.readS32());
        m_bColumnSortable = stream.readU8() != 0;
        m_iExtraValue = stream.readS32();
        m_iLineSpacing = Lib::recordCoordinate(stream.readS32());
        m_uIcon1PictureID = stream.readU32();
        m_uIcon2PictureID = stream.readU32();
        m_iIconSpacing = Lib::recordCoordinate(stream.readS32());
        if (!ScrollablePane::read(stream))
            return false;
        // Single reads are not checked one by one; a stream that failed at any of them is caught
        // here.
        return Lib::isStreamGood(stream);
    }
    if (!m_headerItem.read(stream))
        return false;
    // Of the earlier layouts only version 11 stores the list item whole. The others hold just its
    // text panel part, so the selected and disabled settings are reset by hand. The selected
    // colour and its flag are read from fields of their own further down, while the disabled ones
    // keep these values.
    if (version == 11) {
        if (!m_listItem.read(stream))
            return false;
    } else {
        m_listItem.setSelectedColour(0);
        m_listItem.setDisabledColour(0);
        m_listItem.setSelectedColourAfter(false);
        m_listItem.setDisabledColourAfter(false);
        if (!m_listItem.TextPanelItem::read(stream))
            return false;
    }
    const std::int32_t mode = stream.readS32();
    m_eSelectionMode = mode == 0 ? eSelectionNone : mode == 2 ? eSelectionMultiple : eSelectionSingle;
    m_iColumnSpacing = Lib::recordCoordinate(stream.readS32());
    m_iLineSpacing = Lib::recordCoordinate(stream.readS32());
    m_iIconSpacing = Lib::recordCoordinate(stream.readS32());
    const std::uint32_t background = stream.readU32();
    if (background != m_backgroundItem.getColour()) {
        m_backgroundItem.setColour(background);
        invalidate(0);
    }
    // A background colour whose top byte is zero turns background drawing off: 0x00FFFFFF draws
    // nothing, while 0x01000000 leaves the draw mode as it was.
    if (background <= 0x00FFFFFFu)
        m_backgroundItem.setDrawMode(eDrawNothing);
    setScrollbarFGColor(stream.readU32());
    m_listItem.setSelectedColour(stream.readU32());
    // Two fields of the old layout are read and dropped, to keep the following reads at the right
    // position.
    stream.readU32();
    stream.readU32();
    m_bExtraFlag = stream.readU8() != 0;
    m_uExtraColour = stream.readU32();
    m_uIcon1PictureID = stream.readU32();
    m_uIcon2PictureID = stream.readU32();
    setSortColumns(stream.readU8() != 0);
    m_listItem.setSelectedColourAfter(stream.readU8() != 0);
    invalidate(0);
    // onInit works this out again once the fonts and icons are there.
    setStandardRowHeight(getLineHeight() - getLineSpacing());
    return Lib::isStreamGood(stream);
}

bool ListControlDefImpl::write(OV::GP::Stream& stream)
{
    if (!Control::write(stream))
        return false;
    // Saving always uses the newest version, whichever one was read, so an older record is
    // converted by loading and storing it. A field added here needs its counterpart at the same
    // place in read.
    stream.writeU32(kResourceVersion);
    if (!m_headerItem.write(stream))
        return false;
    stream.writeBoolean(m_bHasHeader);
    if (!m_listItem.write(stream))
        return false;
    stream.writeBoolean(m_bExtraFlag);
    stream.writeU32(m_uExtraColour);
    if (!m_backgroundItem.write(stream))
        return false;
    stream.writeS32(m_eSelectionMode);
    stream.writeS32(getDefaultColumnWidth());
    stream.writeS32(m_iColumnSpacing);
    stream.writeBoolean(m_bColumnSortable);
    stream.writeS32(m_iExtraValue);
    stream.writeS32(m_iLineSpacing);
    stream.writeU32(m_uIcon1PictureID);
    stream.writeU32(m_uIcon2PictureID);
    stream.writeS32(m_iIconSpacing);
    if (!ScrollablePane::write(stream))
        return false;
    return Lib::isStreamGood(stream);
}

} // namespace DETAIL

// --- ListControl2 ---

Control* ListControl2::createControl()
{
    return new ListControl2;
}

ListControl2::ListControl2() = default;

ListControl2::~ListControl2() = default;

// Run after rows or columns have changed as a whole: both counts are announced to the layout
// before the repaint is requested.
void ListControl2::doInvalidate()
{
    onNumColumnsChanged();
    onNumRowsChanged();
    invalidate(0);
}

void ListControl2::endEditMode(bool commit)
{
    // The pending flag is merged in so that a listener calling endEditMode(false) from within the
    // notification below cannot turn a commit into a cancel. While it is set, fireEvent holds back
    // value and commit events.
    const bool committing = commit || m_bCommitPending;
    m_bCommitPending = committing;
    if (m_bInEditMode) {
        if (committing) {
            // Sent through notifyListeners directly and before leaveEditMode, while the edited row
            // and column still describe the running edit.
            ListControlEventData event(0, nullptr, m_iEditRow, m_iEditCol);
            notifyListeners(kEventEditEnded, &event, false);
        }
        leaveEditMode(false, 0, nullptr);
    }
    m_bCommitPending = false;
}

// Editability depends on the column's cell type alone, so the row is ignored. A column out of
// range is not editable.
bool ListControl2::isCellEditable(int, int column) const
{
    if (column < 0 || column >= getNumColumns())
        return false;
    const int type = getColumnCellType(column);
    return type >= 2 && type <= 6;
}

bool ListControl2::fireEvent(std::uint32_t eventId, ControlEventData* data)
{
    // The edit is already being ended, so value and commit events arriving now are neither written
    // to the cell nor passed on.
    if (m_bCommitPending && (eventId == kEventValueChanged || eventId == kEventEditCommitted))
        return false;
    if (eventId == kEventValueChanged && data != nullptr) {
        // The cell is updated before the listeners hear of the change, so one that reads the list
        // back gets the new value.
        writeEditedValue(*static_cast<ListControlEventData*>(data));
        invalidate(0);
    }
    return notifyListeners(eventId, data, false);
}

void ListControl2::writeEditedValue(const ListControlEventData& event)
{
    // The cause is the editor's own notification; only the list's editors send one.
    const auto* cause = static_cast<const ControlEventData*>(event.eventData);
    const int row = event.getRow();
    const int column = event.getCol();
    // Row and column index the containers directly below, so both are checked against the current
    // counts first.
    if (cause == nullptr || event.eventId != kEventValueChanged || row < 0 || row >= getNumEntries() || column < 0 ||
        column >= getNumColumns())
        return;
    DETAIL::ListRow::Cell& cell = getRows()[std::size_t(row)]->m_cells[std::size_t(column)];
    // The column's type tells which editor sent the event, and with it which structure the cause
    // may be cast to. Other types leave the cell untouched.
    switch (getColumnCellType(column)) {
    case eCellValueEdit: {
        const Value& edited = static_cast<const ValueEditControl::ControlDataEventData*>(cause)->value;
        // A cell holding text stays text and receives the number in written form. A numeric cell
        // takes the edited value into a copy of its own number, so its kind is kept even if the
        // editor works in another mode.
        if (cell.getKind() == AlphaNumericalValue::kText) {
            AlphaNumericalValue number;
            number.setNumber(edited);
            cell.setString(number.getString());
        } else {
            Value own = cell.getNumber();
            own.setValue(edited);
            cell.setNumber(own);
        }
        cell.m_eCellType = eCellValueEdit;
        break;
    }
    case eCellTextEdit: {
        const char* text = static_cast<const TextEditControl::TextEventData*>(cause)->text;
        cell.setString(text != nullptr ? text : "");
        cell.m_eCellType = eCellTextEdit;
        break;
    }
    default: break;
    }
}

// Returns the selected rows in ascending order, rebuilding the cache only if it no longer fits. It
// fits if the row count is the same and each cached entry still finds its own row, still selected,
// at its index. Sorting that moves a selected row is noticed this way without scanning all rows.
const std::vector<ListControl2::SelectedRow>& ListControl2::selectedRows() const
{
    const std::vector<Row>& rows = getRows();
    const int count = int(rows.size());
    bool valid = m_iSelectedRowsOf == count;
    for (std::size_t i = 0; valid && i < m_selectedRows.size(); ++i) {
        const SelectedRow& s = m_selectedRows[i];
        // The pointers are compared before the flag is read, so a cached pointer to a row that is
        // gone is never followed.
        valid = s.index < count && rows[std::size_t(s.index)].get() == s.row && s.row->m_bSelected;
    }
    if (!valid) {
        m_selectedRows.clear();
        // Going upwards keeps the cache sorted by index, which the binary search in setRowSelected
        // depends on.
        for (int i = 0; i < count; ++i)
            if (rows[std::size_t(i)]->m_bSelected)
                m_selectedRows.push_back({i, rows[std::size_t(i)].get()});
        m_iSelectedRowsOf = count;
    }
    return m_selectedRows;
}

void ListControl2::setRowSelected(int row, bool selected)
{
    if (row < 0 || row >= getNumEntries())
        return;
    // Brings the cache up to date before the flag changes. Done afterwards, a deselected row would
    // make the cache look stale and force a full scan.
    selectedRows();
    DETAIL::ListRow* entry = getRows()[std::size_t(row)].get();
    entry->m_bSelected = selected;
    // Finds the row's entry or the place where it belongs. With rows 1 and 4 cached, row 3 yields
    // the position of 4, is not listed there, and is inserted in between to give 1, 3, 4.
    const auto at = std::lower_bound(m_selectedRows.begin(), m_selectedRows.end(), row,
                                     [](const SelectedRow& s, int index) { return s.index < index; });
    const bool listed = at != m_selectedRows.end() && at->index == row;
    if (selected) {
        if (!listed)
            m_selectedRows.insert(at, {row, entry});
        // The first row selected alone becomes the anchor.
        if (m_selectedRows.size() == 1)
            m_iAnchorRow = row;
    } else if (listed) {
        m_selectedRows.erase(at);
    }
    invalidate(0);
}

void ListControl2::getSelectedRows(std::vector<int>& rows) const
{
    rows.clear();
    for (const SelectedRow& s : selectedRows())
        rows.push_back(s.index);
}

// A row out of range counts as not selected, so callers may ask without checking the index.
bool ListControl2::getRowSelected(int row) const
{
    return row >= 0 && row < getNumEntries() && getRows()[std::size_t(row)]->m_bSelected;
}

bool ListControl2::getRowEnabled(int row) const
{
    return row >= 0 && row < getNumEntries() && getRows()[std::size_t(row)]->m_bEnabled;
}

// The edit is ended first because it refers to its cell by row index, and sorting could put
// another row there. Selection flags and icons move along with the row objects. Rows that compare
// equal may change places, as std::sort is not stable.
void ListControl2::onSortRequest(const SortOrder& order)
{
    endEditMode(true);
    std::sort(getRows().begin(), getRows().end(), DETAIL::Sorter(&order));
    doInvalidate();
}

// The row is not checked here, so it must be within the current entries. The column is a data
// column, not a display position.
void ListControl2::getCellValue(int row, int column, AlphaNumericalValue& value)
{
    value = getRows()[std::size_t(row)]->getValue(column);
}

// A row out of range gives -1, the same answer as a row without an icon.
int ListControl2::getIcon1Index(int row) const
{
    return row >= 0 && row < getNumEntries() ? getRows()[std::size_t(row)]->m_iIcon1Index : -1;
}

int ListControl2::getIcon2Index(int row) const
{
    return row >= 0 && row < getNumEntries() ? getRows()[std::size_t(row)]->m_iIcon2Index : -1;
}

void ListControl2::setSortColumns(bool on)
{
    m_bColumnSortable = on;
    invalidate(0);
}

// Setting -1 removes the icon. Giving a row its first icon makes column 0 show icons in place of
// its text, provided the picture is loaded. A row out of range changes nothing and returns false.
bool ListControl2::setIcon1Index(int row, int index)
{
    if (row < 0 || row >= getNumEntries())
        return false;
    getRows()[std::size_t(row)]->m_iIcon1Index = index;
    invalidate(0);
    return true;
}

bool ListControl2::setIcon2Index(int row, int index)
{
    if (row < 0 || row >= getNumEntries())
        return false;
    getRows()[std::size_t(row)]->m_iIcon2Index = index;
    invalidate(0);
    return true;
}

// Appends to what out already holds, unlike getSelectedRows, which clears its list first. The
// pointers refer to rows the list still owns, so they must not be kept beyond the rows' removal.
void ListControl2::getSelectedEntrys(std::vector<const DETAIL::ListRow*>& out) const
{
    for (const Row& row : getRows())
        if (row->m_bSelected)
            out.push_back(row.get());
}

void ListControl2::setDispHeader(int column, const char* text, int width)
{
    ListData::setDispHeader(column, text);
    setColumnWidth(column, width);
}

} // namespace OV::QGL
