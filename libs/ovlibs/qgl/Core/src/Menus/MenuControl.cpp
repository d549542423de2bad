/*
 * Implements one open level of a popup menu as a list control whose rows are looked up in the
 * popup's entry tree. A level holds no entries itself: it keeps the path of its parent entry and
 * an index offset, and turns each row into a full path for m_popup. Events pass through
 * onMenuEvent first, which handles highlighting, keys, clicks and hints, and what it leaves goes
 * to the list base. Choosing an entry can destroy the level, so those paths touch no member
 * afterwards. StandardMenuControl adds the look: separators, check boxes and sub-menu arrows, with
 * space reserved in onInit.
 */
#include "qgl/Menus/MenuControl.h"

#include "qgl/Form.h"
#include "qgl/Menus/PopupMenuControl.h"
#include "qgl/PictureManager.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

#include <algorithm>
#include <cmath>

namespace OV::QGL::DETAIL {

namespace {

// Right and bottom edges lie outside, so adjoining rectangles do not both claim a point.
bool inside(const GP::Rect& r, std::int32_t x, std::int32_t y) noexcept
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

MenuControl<ListControlDefImpl>::MenuControl(PopupMenuControlBase& popup, const MenuPath& path, int indexOffset)
    : m_cellValue(std::string()), m_popup(popup), m_listPath(path), m_iIndexOffset(indexOffset)
{
    setSelectable(true);
}

// Destroying a level is what announces its closing. The path sent is that of the level, empty for
// the top one, which ButtonMenuControl2 uses to tell the whole menu from a sub-menu.
MenuControl<ListControlDefImpl>::~MenuControl()
{
    const MenuPath closed = m_listPath;
    m_popup.sendMenuEvent(PopupMenuControlBase::kEventLevelClosed, closed);
}

// Converts a row to a path in the tree. With list path {2}, offset 3 and row 1 the result is {2,
// 4}.
MenuPath MenuControl<ListControlDefImpl>::getEntryPath(int row) const
{
    MenuPath path = m_listPath;
    path.push_back(row + m_iIndexOffset);
    return path;
}

MenuEntry* MenuControl<ListControlDefImpl>::getMenuEntry(int row) const
{
    // A highlight of -1 means no row, and callers pass it on without a test; they get null here.
    if (row < 0)
        return nullptr;
    return m_popup.getMenuEntry(getEntryPath(row));
}

int MenuControl<ListControlDefImpl>::getNumRows() const
{
    // Entries before the offset are not shown. Five entries with offset 2 give three rows, and an
    // offset beyond the count gives none.
    const int count = m_popup.getNumEntries(m_listPath) - m_iIndexOffset;
    return std::max(count, 0);
}

bool MenuControl<ListControlDefImpl>::getRowEnabled(int row) const
{
    const MenuEntry* entry = getMenuEntry(row);
    return entry != nullptr && entry->m_bEnabled;
}

void MenuControl<ListControlDefImpl>::getCellValue(int row, int, AlphaNumericalValue& value)
{
    // Null and entries without text, such as separators, both fail the cast and show as an empty
    // cell.
    const MenuEntry* entry = getMenuEntry(row);
    const auto* common = dynamic_cast<const CommonMenuEntry*>(entry);
    m_cellValue.setString(common != nullptr ? common->m_strText : std::string());
    value = m_cellValue;
}

// The test for rows that may be chosen or reached by keyboard. Pointer highlighting in onMenuEvent
// asks only for m_bSelectable, so a disabled entry can light up without being choosable.
bool MenuControl<ListControlDefImpl>::isChoosable(int row) const
{
    const MenuEntry* entry = getMenuEntry(row);
    return entry != nullptr && entry->m_bEnabled && entry->m_bSelectable;
}

void MenuControl<ListControlDefImpl>::closeDeeperLevels()
{
    // The top level has an empty path and counts as one level, so a level with path size n is
    // itself number n + 1 and stays open.
    m_popup.closeLevelsBeyond(std::uint32_t(m_listPath.size() + 1));
}

// Holds at most one highlighted row. Deselecting clears it whatever row is named; selecting tells
// the popup's listeners and then arms the entry's sub-menu.
void MenuControl<ListControlDefImpl>::setRowSelected(int row, bool selected)
{
    if (!selected) {
        m_iHighlightedRow = -1;
        return;
    }
    m_iHighlightedRow = row;
    const MenuPath path = getEntryPath(row);
    m_popup.sendMenuEvent(PopupMenuControlBase::kEventRowHighlighted, path);
    m_popup.armSubMenu(path);
}

// Ends the phase in which onEvent sends everything to the list base, then gives the capture back
// to the popup so that it keeps following the pointer.
bool MenuControl<ListControlDefImpl>::releaseMouseCapture()
{
    m_bInMouseCapture = false;
    if (hasMouseCapture())
        ListControlDefImpl::releaseMouseCapture();
    if (m_form != nullptr)
        m_popup.setMouseCapture(*m_form);
    return true;
}

void MenuControl<ListControlDefImpl>::invalidate(std::uint32_t aspects)
{
    // Levels on a form have consecutive control IDs, so the parent is found at getID() - 1. It is
    // repainted only if its highlight differs, which also ends the climb through the levels above.
    if (getID() != 0 && m_form != nullptr && !m_listPath.empty()) {
        auto* parent = dynamic_cast<MenuControl*>(m_form->getControl(getID() - 1));
        const int row = m_listPath.back();
        if (parent != nullptr && parent->m_iHighlightedRow != row) {
            parent->m_iHighlightedRow = row;
            parent->invalidate(0);
        }
    }
    if (m_form != nullptr) {
        recalcLayout();
        invalidateScrollablePane();
    }
    Control::invalidate(aspects);
}

void MenuControl<ListControlDefImpl>::setOrigin(GP::Point origin, bool asIs)
{
    // Scrolling moves the rows, so deeper levels opened beside them would no longer line up.
    closeDeeperLevels();
    if (!asIs) {
        int width = 0;
        int height = 0;
        getTotalSize(width, height);
        const GP::Rect& work = getWorkArea();
        const int workWidth = work.right - work.left;
        const int workHeight = work.bottom - work.top;
        // The origin runs from 0 down to the negative overhang: content 300 wide in a work area of
        // 200 allows -100 to 0. Content that fits is pinned to 0, which also keeps the bounds
        // given to clamp in order.
        origin.x = width > workWidth ? std::clamp(origin.x, workWidth - width, 0) : 0;
        origin.y = height > workHeight ? std::clamp(origin.y, workHeight - height, 0) : 0;
    }
    if (origin == getOrigin())
        return;
    ListControlDefImpl::setOrigin(origin, true);
}

// Moves to the next choosable row in the given direction and wraps round. If no other row
// qualifies, the highlight stays where it is.
void MenuControl<ListControlDefImpl>::moveHighlight(bool up)
{
    const int rows = getNumRows();
    if (rows <= 0)
        return;
    // Lists the rows in the order they are tried, without the current one. With five rows and row
    // 2 highlighted, down tries 3, 4, 0, 1 and up tries 1, 0, 4, 3. With no valid highlight, down
    // starts at the first row and up at the last.
    std::vector<int> order;
    order.reserve(std::size_t(rows));
    const int h = m_iHighlightedRow;
    if (h < 0 || h >= rows) {
        for (int i = 0; i < rows; ++i)
            order.push_back(up ? rows - 1 - i : i);
    } else if (up) {
        for (int i = h - 1; i >= 0; --i)
            order.push_back(i);
        for (int i = rows - 1; i > h; --i)
            order.push_back(i);
    } else {
        for (int i = h + 1; i < rows; ++i)
            order.push_back(i);
        for (int i = 0; i < h; ++i)
            order.push_back(i);
    }
    for (int row : order) {
        if (!isChoosable(row))
            continue;
        m_iHighlightedRow = row;
        onEnterRow(row, 0, false, false, false);
        return;
    }
}

// True when the key was one of the menu's six; the level may be gone afterwards.
bool MenuControl<ListControlDefImpl>::onMenuKey(std::uint32_t code)
{
    namespace Key = UIA::KeyCode;
    switch (code) {
    case Key::kEscape:
        if (m_popup.getNumOpenLevels() != 0)
            m_popup.close();
        return true;
    case Key::kReturn:
        // The key is consumed even when the row cannot be chosen, so the menu simply stays open.
        if (isChoosable(m_iHighlightedRow)) {
            // The selection may delete this level, so the popup is taken into a local reference
            // and no member is used after the call.
            PopupMenuControlBase& popup = m_popup;
            popup.onMenuEntrySelection(getEntryPath(m_iHighlightedRow));
        }
        return true;
    case Key::kUp:
    case Key::kDown: moveHighlight(code == Key::kUp); return true;
    case Key::kLeft:
        // Passing n rather than n + 1 closes this level too and returns to its parent. The top
        // level has an empty path and ignores the key.
        if (!m_listPath.empty())
            m_popup.closeLevelsBeyond(std::uint32_t(m_listPath.size()));
        return true;
    case Key::kRight: {
        const MenuEntry* entry = getMenuEntry(m_iHighlightedRow);
        // Right only opens sub-menus; an ordinary entry is not chosen by it.
        if (entry != nullptr && entry->getMenuEntryType() == MenuEntry::eSubMenuEntry && isChoosable(m_iHighlightedRow)) {
            PopupMenuControlBase& popup = m_popup;
            popup.onMenuEntrySelection(getEntryPath(m_iHighlightedRow));
        }
        return true;
    }
    default: return false;
    }
}

// The menu cases; `handled` is the answer when true is returned (the level may be gone then).
bool MenuControl<ListControlDefImpl>::onMenuEvent(std::uint32_t eventId, void* eventData, bool& handled)
{
    namespace Id = UIA::EventId;
    // Set before the dispatch and held in the caller's local variable, so the answer survives even
    // if the level does not.
    handled = true;
    // Mouse leave is the one case here that reads no event data.
    if (eventData == nullptr && eventId != Id::kMouseLeave)
        return false;
    switch (eventId) {
    case Id::kMouseMove: {
        if (hasMouseCapture())
            return false;
        const auto* move = static_cast<const UIA::MouseMoveEventData*>(eventData);
        // The first move only records where the pointer is. A level that opens under a resting
        // pointer therefore does not highlight a row at once.
        if (m_ptLastMousePos == GP::Point{-1, -1}) {
            m_ptLastMousePos = {move->x, move->y};
            handled = false;
            return true;
        }
        if (m_ptLastMousePos != kArmed) {
            const double dx = double(move->x) - m_ptLastMousePos.x;
            const double dy = double(move->y) - m_ptLastMousePos.y;
            // The distance is measured from the recorded point, so small moves add up. From (100,
            // 100), a move to (103, 103) is about 4.2 away and ignored, while (104, 103) is
            // exactly 5 and arms the level for good.
            if (std::sqrt(dx * dx + dy * dy) < 5.0) {
                handled = false;
                return true;
            }
            m_ptLastMousePos = kArmed;
        }
        if (inside(getWorkArea(), move->x, move->y)) {
            const auto [row, column] = getCellUnderPoint({move->x, move->y});
            if (row >= 0 && row < getNumRows() && column >= 0 && column < getNumCols()) {
                const MenuEntry* entry = getMenuEntry(row);
                const bool highlighted = getRowSelected(row);
                // A row already highlighted is entered again only if its cell can be edited and no
                // edit is running.
                if (entry != nullptr && entry->m_bSelectable &&
                    (!highlighted || (isCellEditable(row, column) && !isInEditMode())))
                    onEnterRow(row, column, false, false, highlighted);
            }
        }
        return true;
    }
    case Id::kMouseButton: {
        const auto* button = static_cast<const UIA::MouseButtonEventData*>(eventData);
        // The release acts on the highlighted row. If that row is not choosable the click is
        // consumed and the menu stays open.
        if (inside(getWorkArea(), button->x, button->y) && m_iHighlightedRow >= 0 &&
            button->action == UIA::MouseButtonEventData::kRelease) {
            if (isChoosable(m_iHighlightedRow)) {
                PopupMenuControlBase& popup = m_popup;
                popup.onMenuEntrySelection(getEntryPath(m_iHighlightedRow));
            }
            return true;
        }
        return false;
    }
    case Id::kMouseLeave: {
        // A control with the next ID is the level opened from here. The highlight is then kept, so
        // the entry that leads to it stays marked while the pointer is inside it.
        if (m_form != nullptr && m_form->getControl(getID() + 1) != nullptr)
            return false;
        if (m_iHighlightedRow >= 0) {
            const int row = m_iHighlightedRow;
            setRowSelected(row, false);
            ListControlEventData left(0, nullptr, row, 0);
            fireEvent(kEventRowDeselected, &left);
        }
        invalidate(0);
        return false;
    }
    case Id::kKeyDown: return onMenuKey(static_cast<const UIA::KeyEventData*>(eventData)->code());
    case QGLEvent::kHintQuery: {
        auto* query = static_cast<HintQueryEventData*>(eventData);
        if (!inside(getWorkArea(), query->position.x, query->position.y))
            return false;
        const auto [row, column] = getCellUnderPoint(query->position);
        if (row < 0 || row >= getNumRows() || column < 0 || column >= getNumCols())
            return false;
        const MenuEntry* entry = getMenuEntry(row);
        if (entry == nullptr || entry->m_strHint.empty())
            return false;
        query->found = true;
        query->text = entry->m_strHint;
        return true;
    }
    default: return false;
    }
}

bool MenuControl<ListControlDefImpl>::onEvent(std::uint32_t eventId, void* eventData)
{
    // While the list base holds the capture, for instance during a drag it started, it receives
    // the events unfiltered.
    if (m_bInMouseCapture)
        return ListControlDefImpl::onEvent(eventId, eventData);
    bool handled = false;
    if (onMenuEvent(eventId, eventData, handled))
        return handled;
    const bool hadCapture = hasMouseCapture();
    handled = ListControlDefImpl::onEvent(eventId, eventData);
    // Compares the capture before and after the base ran, to notice that the base has just taken
    // it. Deeper levels are closed at that moment.
    if (!hadCapture && hasMouseCapture()) {
        m_bInMouseCapture = true;
        closeDeeperLevels();
    }
    return handled;
}

// --- the standard level ---

StandardMenuControl::StandardMenuControl(PopupMenuControlBase& popup, const MenuPath& path, int indexOffset)
    : MenuControl(popup, path, indexOffset)
{
    m_separatorItem.setDrawMode(eDrawColour);
    m_separatorItem.setColour(0xFF000000u);
    setPaneBorderLeft(1);
    setPaneBorderTop(1);
    setPaneBorderRight(1);
    setPaneBorderBottom(1);
    m_iColumnSpacing = 0;
    setLineSpacing(0);
    setBackgroundDrawMode(eDrawColour);
    m_backgroundItem.setColour(0xFFFFFFFFu);
    m_listItem.setHorzAlignment(eAlignment(0));
    m_listItem.setVertAlignment(eAlignment(1));
    m_headerItem.setHorzAlignment(eAlignment(0));
    m_headerItem.setVertAlignment(eAlignment(1));
    m_listItem.setColour(0);
    m_listItem.setDisabledColour(0);
    setListSelectionColor(0x7D7D7D7Du);
}

StandardMenuControl::~StandardMenuControl() = default;

void StandardMenuControl::setMenuFontIDs(unsigned int standard, unsigned int disabled, unsigned int selected)
{
    setListFontID(standard);
    setFont(m_listItem.getDisabledFontRef(), disabled);
    setListSelectedFontID(selected);
    setHeaderFontID(standard);
}

// Changes a picture reference and returns true only when a load was requested. The old picture is
// released while the reference still has its old ID. Without a manager just the ID is stored, and
// onInit loads it later; ID 0 leaves the reference unloaded.
bool StandardMenuControl::setPicture(PictureRef& ref, unsigned int id, PictureManager* pictures)
{
    if (id != ref.getID() && pictures != nullptr && ref.isLoaded())
        ref.release(pictures);
    ref.setID(id);
    if (pictures != nullptr && !ref.isLoaded() && id != 0) {
        ref.alloc(pictures, false);
        return true;
    }
    return false;
}

bool StandardMenuControl::setCheckBoxPictureID(unsigned int id, PictureManager* pictures)
{
    return setPicture(m_refCheckBoxPicture, id, pictures);
}

bool StandardMenuControl::setSubMenuPictureID(unsigned int id, PictureManager* pictures)
{
    return setPicture(m_refSubMenuPicture, id, pictures);
}

void StandardMenuControl::setSeparatorDrawMode(eDrawMode mode)
{
    if (m_separatorItem.getDrawMode() == mode)
        return;
    m_separatorItem.setDrawMode(mode);
    invalidate(0);
}

void StandardMenuControl::setSeparatorPictureID(unsigned int id)
{
    if (setPanelItemPictureID(m_separatorItem, id))
        invalidate(0);
}

void StandardMenuControl::onInit(Form* form)
{
    ListControlDefImpl::onInit(form);
    PictureManager* pictures = form != nullptr ? form->getPictureManager() : nullptr;
    if (pictures != nullptr) {
        m_refCheckBoxPicture.alloc(pictures, false);
        m_refSubMenuPicture.alloc(pictures, false);
        m_separatorItem.getPictureRef().alloc(pictures, false);
    }
    const UIA::Picture* separator = m_separatorItem.getPictureRef().get();
    // The separator picture decides the row height only in the two draw modes that are tested
    // here; otherwise a separator row is one pixel high.
    const bool separatorPicture = separator != nullptr && (m_separatorItem.getDrawMode() == eDrawMode(2) ||
                                                           m_separatorItem.getDrawMode() == eDrawMode(3));
    const int rows = getNumRows();
    // One pass sets the separator heights and finds out which marks occur, so that space is
    // reserved only for marks the level has.
    for (int row = 0; row < rows; ++row) {
        const MenuEntry* entry = getMenuEntry(row);
        if (entry == nullptr)
            continue;
        switch (entry->getMenuEntryType()) {
        case MenuEntry::eSeparatorEntry:
            setRowHeight(row, separatorPicture ? int(separator->getAnimationHeight()) : 1);
            break;
        case MenuEntry::eCheckboxEntry: m_bHasCheckBoxEntries = true; break;
        case MenuEntry::eSubMenuEntry: m_bHasSubMenuEntries = true; break;
        default: break;
        }
    }
    if (m_bHasCheckBoxEntries) {
        const UIA::Picture* box = m_refCheckBoxPicture.get();
        // Without a picture the box gets 20 pixels. A left border of 4 with offset 2 becomes 26,
        // and the drawn box is later sized from this border.
        setListTextBorderLeft(getListTextBorderLeft() + m_iCheckBoxOffsetX +
                              (box != nullptr ? int(box->getAnimationWidth()) : 20));
    }
    if (m_bHasSubMenuEntries) {
        const UIA::Picture* arrow = m_refSubMenuPicture.get();
        setListTextBorderRight(getListTextBorderRight() + m_iSubMenuPictureSpacing +
                               (arrow != nullptr ? int(arrow->getAnimationWidth()) : 20));
    }
    setMinColumnWidth(0, 20);
}

void StandardMenuControl::onDestroy()
{
    // Runs before the base teardown because the picture manager is reached through m_form.
    PictureManager* pictures = m_form != nullptr ? m_form->getPictureManager() : nullptr;
    m_separatorItem.releasePicture(pictures);
    m_refSubMenuPicture.release(pictures);
    m_refCheckBoxPicture.release(pictures);
    MenuControl::onDestroy();
}

bool StandardMenuControl::onDraw(OV::UIA::Picture& picture, const OV::GP::Region& region)
{
    ListControlDefImpl::onDraw(picture, region);
    return true;
}

void StandardMenuControl::drawSubMenuMark(OV::UIA::Picture& picture, const MenuEntry& entry, const OV::GP::Rect& rect)
{
    const int T = rect.top;
    const int R = rect.right;
    const int B = rect.bottom;
    if (const UIA::Picture* arrow = m_refSubMenuPicture.get()) {
        const std::uint32_t frame = entry.m_bEnabled ? 0 : 1;
        // Frame 0 is for enabled and 1 for disabled entries, limited to the last frame present.
        // Raising the frame count to at least 1 keeps the unsigned subtraction from wrapping.
        picture.putPicture(R - m_iSubMenuPictureSpacing - int(arrow->getAnimationWidth()), T + m_iSubMenuPictureOffsetY,
                           *arrow, std::min(frame, std::max(arrow->getNumAnimations(), 1u) - 1));
        return;
    }
    const int BR = getListTextBorderRight();
    const int s = std::min(BR - 4, (B - T) - 4);
    // The size is made odd so that the arrow ends in a single pixel; a space too small gives a
    // negative value and draws nothing.
    const int n = (s % 2 != 0) ? s : s - 1;
    if (n < 0)
        return;
    const int a = R - BR;
    const int x0 = (a + R) / 2 + (a + 2) - (n + 2 * (a + 2)) / 2;
    const int y0 = (T + B) / 2 - (n + 2 * (T + 2)) / 2 + T + 2;
    // Each column is two pixels shorter than the one before, forming a triangle that points right.
    // A 15-pixel row with a right border of 20 gives n = 11 and columns of 11, 9, 7, 5, 3 and 1.
    // Inverting makes it visible without choosing a colour.
    for (int i = 0; n - 2 * i > 0; ++i)
        picture.invertArea(x0 + i, y0 + i, 1, n - 2 * i);
}

void StandardMenuControl::drawCheckBoxMark(OV::UIA::Picture& picture, const CheckboxMenuEntry& entry,
                                           const OV::GP::Rect& rect)
{
    const int L = rect.left;
    const int T = rect.top;
    const int B = rect.bottom;
    if (const UIA::Picture* box = m_refCheckBoxPicture.get()) {
        // Frame 0 is unchecked, 1 checked and 2 checked but disabled. A picture with too few
        // frames falls back to frame 0.
        std::uint32_t frame = !entry.m_bChecked ? 0 : (entry.m_bEnabled ? 1 : 2);
        if (frame >= std::max(box->getNumAnimations(), 1u))
            frame = 0;
        picture.putPicture(L + m_iCheckBoxOffsetX, T + m_iCheckBoxOffsetY, *box, frame);
        return;
    }
    const int BL = getListTextBorderLeft();
    // The box leaves two pixels free on each side of the smaller dimension and is centred in the
    // left border. For L = 0, T = 0, B = 15 and a border of 20, s is 11 and the corner lies at (5,
    // 2).
    const int s = std::min(BL - 4, (B - T) - 4);
    const int x = (L + 2) - (s + 2 * L + 4) / 2 + (BL + 2 * L) / 2;
    const int y = (T + 2) - (s + 2 * T + 4) / 2 + (T + B) / 2;
    picture.invertArea(x, y, s, 1);
    picture.invertArea(x, y + s - 1, s, 1);
    picture.invertArea(x + s - 1, y, 1, s);
    picture.invertArea(x, y, 1, s);
    // The filled centre keeps a one-pixel gap to the outline: an 11-pixel box gets a 7-pixel
    // square.
    if (entry.m_bChecked)
        picture.invertArea(x + 2, y + 2, s - 4, s - 4);
}

void StandardMenuControl::drawListCell(OV::UIA::Picture& picture, int row, int column, const OV::GP::Rect& rect)
{
    // The text goes first and the mark is drawn over it, inside the borders that onInit widened.
    drawListCellTextLen(picture, row, column, rect, rect.right - rect.left, 0);
    const MenuEntry* entry = getMenuEntry(row);
    if (entry == nullptr)
        return;
    switch (entry->getMenuEntryType()) {
    case MenuEntry::eSubMenuEntry: drawSubMenuMark(picture, *entry, rect); break;
    case MenuEntry::eCheckboxEntry: drawCheckBoxMark(picture, static_cast<const CheckboxMenuEntry&>(*entry), rect); break;
    case MenuEntry::eSeparatorEntry: m_separatorItem.draw(picture, rect, 0, rect); break;
    default: break;
    }
}

} // namespace OV::QGL::DETAIL
