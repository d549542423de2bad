/*
 * Implements a cascading popup menu that draws itself, tracks the mouse and reports the chosen
 * entry to its listeners. Entries own their sub-menus, and one open cascade at a time is recorded
 * in the static master pointer, with a second static for the menu last under the pointer. popup
 * measures and places a level, onMouseMove highlights entries and opens sub-menus, and selectEntry
 * or a click outside closes the cascade before listeners are told. The master receives the events
 * and passes work to the level under the point. Font, form and drawing area come from the root
 * menu.
 */
#include "qgl/Menus/PopupMenu.h"
#include "Detail/RectMath.h"

#include "gp/GetTextDomain.h"
#include "gp/Stream.h"
#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/Form.h"
#include "qgl/FormContainer.h"
#include "qgl/FormManager.h"
#include "qgl/Lib.h"
#include "qgl/ManagerContainer.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

#include <algorithm>
#include <cmath>

namespace OV::QGL {

using OV::GP::Point;
using OV::GP::Rect;

namespace {

using DETAIL::contains;

// An empty rectangle is left out instead of being merged. Starting from an empty area and adding
// {100, 100, 200, 150} thus gives that rectangle, not one stretched to the origin.
Rect unite(const Rect& a, const Rect& b) noexcept
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

} // namespace

// These defaults are copied by the constructor, so init affects only menus created after it.
std::uint32_t PopupMenu::s_uIDFont = 1;
std::uint32_t PopupMenu::s_colorBackground = 0xFFB0B0B0;
std::uint32_t PopupMenu::s_colorSelection = 0xFFFFFFFF;
std::uint32_t PopupMenu::s_colorShadow = 0xFF0F0F0F;
std::uint32_t PopupMenu::s_colorContent = 0xFFF0F0F0;
bool PopupMenu::s_bUseSelectionFont = false;
// Top of the open cascade, shared by all menus; null means none is open. redrawCascade and
// closeCascade do nothing without it.
PopupMenu* PopupMenu::m_pMasterPopup = nullptr;
// Set by onMouseMove and cleared on closing. The wheel, hint queries and closeMenu use it to find
// the level to act on.
PopupMenu* PopupMenu::m_pLastHighLightedPopup = nullptr;

PopupMenu::Entry::~Entry()
{
    // The entry owns its sub-menu, so deleting an entry takes the whole branch below it along.
    delete m_pSubMenu;
}

PopupMenu::PopupMenu()
    : m_colorBackground(s_colorBackground), m_colorSelection(s_colorSelection), m_colorShadow(s_colorShadow),
      m_colorContent(s_colorContent), m_refFont(s_uIDFont), m_bUseSelectionFont(s_bUseSelectionFont)
{
    m_formLayer = 7;
}

PopupMenu::~PopupMenu()
{
    // A menu that goes while its cascade is open must not stay reachable through the statics.
    if (m_pMasterPopup == this)
        m_pMasterPopup = nullptr;
    if (m_pLastHighLightedPopup == this)
        m_pLastHighLightedPopup = nullptr;
    clear();
}

Control* PopupMenu::createControl()
{
    return new PopupMenu;
}

void PopupMenu::init(std::uint32_t fontId, std::uint32_t background, std::uint32_t selection, std::uint32_t shadow,
                     std::uint32_t content, bool useSelectionFont)
{
    s_uIDFont = fontId;
    s_colorBackground = background;
    s_colorSelection = selection;
    s_colorShadow = shadow;
    s_colorContent = content;
    s_bUseSelectionFont = useSelectionFont;
}

// --- helpers ----------------------------------------------------------------------------------

PopupMenu* PopupMenu::root() noexcept
{
    PopupMenu* menu = this;
    while (menu->m_pRootMenu != nullptr && menu->m_pRootMenu != menu)
        menu = menu->m_pRootMenu;
    return menu;
}

const PopupMenu* PopupMenu::root() const noexcept
{
    return const_cast<PopupMenu*>(this)->root();
}

// The whole cascade measures and draws with the root's font, so levels agree in row height.
Font* PopupMenu::rootFont() const noexcept
{
    return root()->m_refFont.get();
}

FormManager* PopupMenu::formManagerOf(Form* form) const
{
    if (form == nullptr)
        return nullptr;
    FormContainer* container = form->getFormContainer();
    if (container == nullptr)
        return nullptr;
    // The container may itself be the form manager; only otherwise is the manager looked up
    // through the frame.
    if (auto* manager = dynamic_cast<FormManager*>(container))
        return manager;
    ManagerContainer* frame = container->getManagerContainer();
    return frame != nullptr ? frame->getFormManager() : nullptr;
}

std::int32_t PopupMenu::rowHeight() const
{
    const Font* font = rootFont();
    // Without a loaded font a character height of 10 is assumed. With spacing 1 and margin 2 that
    // gives rows of 15, the same fallback that drawTextContent uses.
    const std::int32_t charH = font != nullptr ? font->getCharHeight() : 10;
    return charH + m_iRowSpacing + 2 * m_iTextMargin;
}

std::int32_t PopupMenu::entryHeight(const Entry& entry) const
{
    return isSeparator(entry) ? separatorHeight() : rowHeight();
}

// One entry with a state is enough to indent the text of the whole level, so the texts stay
// aligned. Without one there is no column.
std::int32_t PopupMenu::markColumnWidth() const
{
    for (const Entry* entry : m_entries)
        if (entry->m_iState != 0)
            return m_iMarkColumn + 5;
    return 0;
}

// Gives null for any index outside the list, including the -1 that stands for no selection.
PopupMenu::Entry* PopupMenu::getEntry(std::int32_t index) const noexcept
{
    return index >= 0 && index < std::int32_t(m_entries.size()) ? m_entries[std::size_t(index)] : nullptr;
}

// Measures the unlimited content, before borders, shadow and scrolling, and returns the height of
// one text row, which the wheel code uses. Without a font text counts as zero wide.
std::int32_t PopupMenu::getContentSize(std::int32_t& width, std::int32_t& height) const
{
    const Font* font = rootFont();
    std::int32_t widest = 0;
    height = 0;
    for (const Entry* entry : m_entries) {
        std::int32_t w = font != nullptr ? font->getStringWidth(entry->m_strText.c_str(), std::int32_t(entry->m_strText.size())) : 0;
        // Leaves room for the arrow that drawTextContent paints at the right edge.
        if (entry->m_pSubMenu != nullptr)
            w += 2 * m_iMarkColumn + 4;
        widest = std::max(widest, w);
        height += entryHeight(*entry);
    }
    width = markColumnWidth() + widest + 2 * m_iTextMargin;
    return rowHeight();
}

// --- building ---------------------------------------------------------------------------------

std::int32_t PopupMenu::addEntry(const char* text, const char* secondaryText, std::int32_t userData)
{
    auto* entry = new Entry;
    entry->m_strText = text != nullptr ? text : "";
    entry->m_strSecondaryText = secondaryText != nullptr ? secondaryText : entry->m_strText;
    entry->m_iUserData = userData;
    try {
        m_entries.push_back(entry);
    } catch (...) {
        // The list does not own the entry until push_back succeeds.
        delete entry;
        throw;
    }
    return std::int32_t(m_entries.size()) - 1;
}

std::int32_t PopupMenu::addEntry(const std::string& text, const char* secondaryText, std::int32_t userData)
{
    // Passing c_str() means a text with an embedded null character ends there.
    return addEntry(text.c_str(), secondaryText, userData);
}

std::int32_t PopupMenu::addEntry(const char* text, const char* secondaryText, void* userData)
{
    const std::int32_t index = addEntry(text, secondaryText, std::int32_t(0));
    m_entries.back()->m_iUserData = std::int64_t(reinterpret_cast<std::intptr_t>(userData));
    // Kind 1 marks the number as a pointer, so write stores 0 in its place.
    m_entries.back()->m_eUserDataKind = 1;
    return index;
}

std::int32_t PopupMenu::addEntry(const std::string& text, const char* secondaryText, void* userData)
{
    return addEntry(text.c_str(), secondaryText, userData);
}

std::int32_t PopupMenu::addEntry()
{
    return addEntry("", "", std::int32_t(-1));
}

// A separator is an empty entry that is disabled, which makes selectEntry refuse it.
std::int32_t PopupMenu::addSeparator()
{
    const std::int32_t index = addEntry();
    m_entries.back()->m_bDisabled = true;
    return index;
}

bool PopupMenu::setString(std::int32_t index, const char* text, const char* secondaryText)
{
    Entry* entry = getEntry(index);
    if (entry == nullptr)
        return false;
    entry->m_strText = text != nullptr ? text : "";
    entry->m_strSecondaryText = secondaryText != nullptr ? secondaryText : entry->m_strText;
    return true;
}

bool PopupMenu::setUserDataInt(std::int32_t index, long value)
{
    Entry* entry = getEntry(index);
    if (entry == nullptr)
        return false;
    entry->m_iUserData = value;
    entry->m_eUserDataKind = 0;
    return true;
}

bool PopupMenu::setState(std::int32_t index, std::int32_t state)
{
    Entry* entry = getEntry(index);
    if (entry == nullptr)
        return false;
    entry->m_iState = state;
    return true;
}

bool PopupMenu::disableEntry(std::int32_t index, bool disable)
{
    Entry* entry = getEntry(index);
    if (entry == nullptr)
        return false;
    entry->m_bDisabled = disable;
    return true;
}

bool PopupMenu::setSubMenu(std::int32_t index, PopupMenu* subMenu)
{
    Entry* entry = getEntry(index);
    if (entry == nullptr)
        return false;
    // The entry owns subMenu from here on and deletes it with itself. A null pointer detaches
    // without touching a root link.
    entry->m_pSubMenu = subMenu;
    if (subMenu != nullptr)
        subMenu->m_pRootMenu = root();
    return true;
}

// 0 means no mark, and is also the answer for an invalid index.
std::int32_t PopupMenu::getState(std::int32_t index) const
{
    const Entry* entry = getEntry(index);
    return entry != nullptr ? entry->m_iState : 0;
}

// Frees the entries and, through them, their sub-menus. The selection and highlight are reset
// because their indexes would no longer name anything.
void PopupMenu::clear()
{
    m_iSelectedIndex = -1;
    m_iHighlightedIndex = -1;
    for (Entry* entry : m_entries) {
        // The static must not point to a sub-menu that is about to be deleted with its entry.
        if (m_pLastHighLightedPopup != nullptr && m_pLastHighLightedPopup == entry->m_pSubMenu)
            m_pLastHighLightedPopup = nullptr;
        delete entry;
    }
    m_entries.clear();
}

// Empties the branches from the bottom up. With includingThis false, this menu keeps its entries
// and their sub-menu objects, which are then empty.
void PopupMenu::deleteSubMenus(bool includingThis)
{
    for (Entry* entry : m_entries)
        if (entry->m_pSubMenu != nullptr)
            entry->m_pSubMenu->deleteSubMenus(true);
    if (includingThis)
        clear();
}

void PopupMenu::setFontID(std::int32_t id)
{
    PopupMenu* top = root();
    FontManager* fonts = top->getForm() != nullptr ? top->getForm()->getFontManager() : nullptr;
    // The old font is released before the ID changes. If the root has no form yet, only the ID is
    // kept, and onInit loads the font.
    m_refFont.release(fonts);
    m_refFont.setID(std::uint32_t(id));
    if (fonts != nullptr)
        m_refFont.alloc(fonts, false);
}

// --- opening and closing ----------------------------------------------------------------------

Rect PopupMenu::calcPopupPos(Point& point, const Point& size, const Point& area)
{
    std::int32_t w = size.x;
    std::int32_t h = size.y;
    m_bScrolling = false;
    bool scroll = false;
    if (m_iMaxHeight != -1 && h > m_iMaxHeight) {
        h = m_iMaxHeight;
        scroll = true;
    }
    if (h > area.y) {
        h = area.y;
        scroll = true;
    }
    if (scroll) {
        m_bScrolling = true;
        w += m_iScrollBarWidth + m_iBorder;
    }
    if (m_iFixedWidth != -1)
        w = m_iFixedWidth;
    if (m_iMinWidth != -1)
        w = std::max(w, m_iMinWidth);
    w = std::min(w, area.x);

    // A menu that would stick out is pushed back, not cut. In an area of 800 by 600, a 200 by 150
    // menu asked for at (700, 500) lands at (600, 450).
    std::int32_t left = point.x + w > area.x ? area.x - w : point.x;
    std::int32_t top = point.y + h > area.y ? point.y - (point.y + h - area.y) : point.y;
    // Applied last, so a negative point still leaves the top left corner visible.
    left = std::max(left, 0);
    top = std::max(top, 0);
    const Rect r{left, top, left + w, top + h};

    m_rectContent = {r.left + m_iBorder, r.top + m_iBorder, r.right - m_iBorder, r.bottom - m_iBorder - m_iShadowSize};
    // The text gives up the bar's width plus a second border, which is the gap drawScrollBar
    // leaves between text and bar.
    if (m_bScrolling)
        m_rectContent.right = r.right - 2 * m_iBorder - m_iScrollBarWidth;
    m_ptScrollOffset = {0, 0};
    return r;
}

// Opens this level at point. Sub-menus come here with a null form, so they get no overlay of their
// own and measure against the root's form.
void PopupMenu::popup(Point point, Form* form, bool overlay, bool capture)
{
    // Blocks the button release that follows the opening press; onEvent counts this down with the
    // timer and clears it at the next press.
    m_iClickGuard = 7;
    m_bOverlay = overlay;
    std::int32_t w = 0;
    std::int32_t h = 0;
    Point area{0, 0};
    FormManager* manager = form != nullptr && overlay ? formManagerOf(form) : nullptr;
    // A lambda because the two branches measure at different moments: with an overlay this happens
    // after the control has been shown and the point translated.
    auto sizeAndArea = [&] {
        getContentSize(w, h);
        w += 2 * m_iBorder + m_iShadowSize;
        h += 2 * m_iBorder + m_iShadowSize;
        // A menu opened outside any form (the button menus without a form manager) measures
        // against the form its top menu was opened for.
        Form* areaForm = root()->getForm();
        if (areaForm == nullptr)
            areaForm = form != nullptr ? form : root()->m_pAreaForm;
        m_pAreaForm = areaForm;
        // With no form at all the area is the menu's own size.
        area = areaForm != nullptr ? areaForm->getVisibleSize() : Point{w, h};
    };
    if (manager != nullptr) {
        manager->showOverlayControl(*this);
        form->translatePointToOverlay(point);
        sizeAndArea();
        manager->calcPopupSpace(area, {w, h}, point);
    } else {
        m_bOverlay = false;
        sizeAndArea();
    }
    m_rectPopup = calcPopupPos(point, {w, h}, area);
    // A sub-menu must also enlarge the menus it hangs from, whereas a root simply takes its popup
    // rectangle.
    if (m_pRootMenu != nullptr && m_pRootMenu != this)
        extendRootMenuPos(m_rectPopup);
    else
        setPosition(m_rectPopup);
    m_bOpen = true;
    // The highlight starts on the entry chosen last time, or on none.
    m_iHighlightedIndex = m_iSelectedIndex;
    // Only the first menu of a cascade becomes master and may take the capture. Sub-menus opened
    // later find the pointer set.
    if (m_pMasterPopup == nullptr) {
        m_pMasterPopup = this;
        if (capture && getForm() != nullptr)
            getForm()->setMouseCapture(*this);
    }
    redrawCascade();
}

// Widens this control to include rect and passes the result up the root links, so the root's
// bounds cover the whole cascade.
void PopupMenu::extendRootMenuPos(Rect rect)
{
    if (rect.isEmpty())
        return;
    const Rect united = unite(getPosition(), rect);
    setPosition(united);
    if (m_pRootMenu != nullptr && m_pRootMenu != this)
        m_pRootMenu->extendRootMenuPos(united);
}

// Closes this level only. Open sub-menus need closeSubMenus first, and clearMaster is false when a
// branch closes while the rest stays open.
void PopupMenu::close(bool clearMaster)
{
    m_bOpen = false;
    if (Form* form = getForm(); form != nullptr && form->getCaptureControl() == this)
        form->releaseMouseCapture();
    // Must come before the master is cleared, because redrawCascade finds the area through it.
    redrawCascade();
    if (m_bOverlay) {
        // Cleared before the manager is called, so the overlay is hidden once per opening.
        m_bOverlay = false;
        if (FormManager* manager = formManagerOf(root()->getForm()))
            manager->hideOverlayControl();
    }
    if (clearMaster)
        m_pMasterPopup = nullptr;
    m_pLastHighLightedPopup = nullptr;
}

void PopupMenu::notifyClosed(std::uint32_t eventId, void* eventData)
{
    ControlEventData data;
    data.eventId = eventId;
    data.eventData = eventData;
    notifyListeners(100101, &data, false);
}

// Closes the cascade and, on request, chooses the highlighted entry first.
void PopupMenu::closeMenu(bool chooseHighlighted)
{
    // A successful selectEntry has already closed the cascade and notified the listeners, so
    // returning here avoids a second notice. If it refuses the entry, the menu closes without a
    // choice.
    if (chooseHighlighted && m_pLastHighLightedPopup != nullptr &&
        selectEntry(m_pLastHighLightedPopup, m_pLastHighLightedPopup->m_iHighlightedIndex, 0, nullptr))
        return;
    closeCascade();
    notifyClosed(0, nullptr);
}

void PopupMenu::closeSubMenus()
{
    for (Entry* entry : m_entries) {
        PopupMenu* sub = entry->m_pSubMenu;
        if (sub == nullptr)
            continue;
        // Works from the innermost level outwards, so no level is left open below a closed one.
        sub->closeSubMenus();
        if (sub->m_bOpen)
            sub->close(false);
    }
}

// Closes the open cascade from any of its menus, since it works on the static master. No notice is
// sent; callers follow up with notifyClosed.
void PopupMenu::closeCascade()
{
    PopupMenu* master = m_pMasterPopup;
    if (master == nullptr)
        return;
    if (Form* form = master->getForm(); form != nullptr && form->getCaptureControl() == master)
        form->releaseMouseCapture();
    master->closeSubMenus();
    master->m_bOpen = false;
    // The levels are already marked closed, so the repaint will not show them, but the master
    // pointer is still set, as redrawCascade requires.
    redrawCascade();
    if (master->m_bOverlay) {
        master->m_bOverlay = false;
        if (FormManager* manager = master->formManagerOf(master->root()->getForm()))
            manager->hideOverlayControl();
    }
    m_pMasterPopup = nullptr;
    m_pLastHighLightedPopup = nullptr;
}

// Closed levels count with the rectangle of their last opening, so the ground a level has just
// left is repainted as well.
void PopupMenu::calculateCascadeArea(Rect& area) const
{
    area = unite(area, m_rectPopup);
    for (const Entry* entry : m_entries)
        if (entry->m_pSubMenu != nullptr)
            entry->m_pSubMenu->calculateCascadeArea(area);
}

void PopupMenu::redrawCascade()
{
    PopupMenu* master = m_pMasterPopup;
    if (master == nullptr)
        return;
    Rect area;
    master->calculateCascadeArea(area);
    // Adds the place the control had at onInit, before opening changed its position.
    area = unite(area, master->m_rectOriginal);
    if (Form* form = master->root()->getForm(); form != nullptr && !area.isEmpty())
        form->invalidateRect(area);
}

void PopupMenu::resetSelectionCascade()
{
    m_iSelectedIndex = -1;
    for (Entry* entry : m_entries)
        if (entry->m_pSubMenu != nullptr)
            entry->m_pSubMenu->resetSelectionCascade();
}

// --- finding ----------------------------------------------------------------------------------

PopupMenu* PopupMenu::getSelectedMenu() const
{
    if (m_iSelectedIndex != -1)
        return const_cast<PopupMenu*>(this);
    for (const Entry* entry : m_entries)
        if (entry->m_pSubMenu != nullptr)
            if (PopupMenu* found = entry->m_pSubMenu->getSelectedMenu())
                return found;
    return nullptr;
}

bool PopupMenu::getSelectedMenuAsPath(std::string& out)
{
    // The recursive part only appends, so the text is cleared once here.
    out.clear();
    return getSelectedMenuAsPathInt(out);
}

// Builds the path with a colon before each name. A selected entry "Open" below "File" gives
// ":File:Open". With no selection the result is false and a lone ":" remains.
bool PopupMenu::getSelectedMenuAsPathInt(std::string& out)
{
    out += ':';
    if (const Entry* chosen = getEntry(m_iSelectedIndex)) {
        out += chosen->m_strText;
        return true;
    }
    const std::size_t mark = out.size();
    for (const Entry* entry : m_entries) {
        if (entry->m_pSubMenu == nullptr)
            continue;
        out += entry->m_strText;
        if (entry->m_pSubMenu->getSelectedMenuAsPathInt(out))
            return true;
        // Cuts off the name and anything the failed branch added before the next entry is tried.
        out.resize(mark);
    }
    return false;
}

// Compares the stored number whatever its kind, and returns the first match on this level or -1.
std::int32_t PopupMenu::findIdxFromUserDataInt(long value) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->m_iUserData == value)
            return std::int32_t(i);
    return -1;
}

// Selects the first match in depth-first order, where an entry is tested before its own sub-menu.
// The old selection is dropped first, so a failed search leaves nothing selected.
bool PopupMenu::selectCascadeEntryFromUserDataInt(long value)
{
    resetSelectionCascade();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->m_iUserData == value) {
            m_iSelectedIndex = std::int32_t(i);
            return true;
        }
        if (m_entries[i]->m_pSubMenu != nullptr && m_entries[i]->m_pSubMenu->selectCascadeEntryFromUserDataInt(value))
            return true;
    }
    return false;
}

std::int32_t PopupMenu::findMenuEntry(Point point) const
{
    if (m_entries.empty() || !contains(m_rectContent, point))
        return -1;
    // The scroll offset is zero or negative, so subtracting it turns the screen position into one
    // within the content. At 10 pixels below the top with an offset of -30, y is 40.
    const std::int32_t y = point.y - m_rectContent.top - m_ptScrollOffset.y;
    std::int32_t start = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        start += entryHeight(*m_entries[i]);
        // start is the lower edge of row i. With rows of 15, y = 14 belongs to the first row and y
        // = 15 to the second.
        if (y < start)
            return std::int32_t(i);
    }
    // Space below the last row counts as that row.
    return std::int32_t(m_entries.size()) - 1;
}

// Searches open sub-menus only and leaves out this menu, so callers test the master's own
// rectangle themselves.
PopupMenu* PopupMenu::findSubMenu(Point& point)
{
    for (Entry* entry : m_entries) {
        PopupMenu* sub = entry->m_pSubMenu;
        if (sub == nullptr || !sub->m_bOpen)
            continue;
        if (contains(sub->m_rectPopup, point))
            return sub;
        if (PopupMenu* deeper = sub->findSubMenu(point))
            return deeper;
    }
    return nullptr;
}

// Makes the choice final, whichever level it was made on. A missing, disabled or sub-menu entry is
// refused with false, and the cascade then stays open.
bool PopupMenu::selectEntry(PopupMenu* menu, std::int32_t index, std::uint32_t eventId, void* eventData)
{
    m_bEntryChosen = false;
    Entry* entry = menu != nullptr ? menu->getEntry(index) : nullptr;
    if (entry == nullptr || entry->m_bDisabled || entry->m_pSubMenu != nullptr)
        return false;
    (m_pMasterPopup != nullptr ? m_pMasterPopup : root())->resetSelectionCascade();
    m_bEntryChosen = true;
    menu->m_iSelectedIndex = index;
    // States 1 and 2 are the two sides of a check mark and swap on each choice; drawTextContent
    // marks only state 1. State 0 has no mark and stays 0.
    if (entry->m_iState == 1)
        entry->m_iState = 2;
    else if (entry->m_iState == 2)
        entry->m_iState = 1;
    // The cascade is closed before the listeners run, so they find no master left and can open
    // another menu.
    if (m_pMasterPopup != nullptr) {
        redrawCascade();
        closeCascade();
    }
    // Two notices follow: the choice, whose value is the index within its own level, and then the
    // closing. getSelectedMenu tells which level the index belongs to.
    PopupMenuEventData chosen;
    chosen.eventId = eventId;
    chosen.eventData = eventData;
    chosen.value = index;
    notifyListeners(100001, &chosen, false);
    notifyClosed(eventId, eventData);
    return true;
}

// --- events -----------------------------------------------------------------------------------

PopupMenu* PopupMenu::findDraggingMenu()
{
    if (m_pMasterPopup == nullptr)
        return nullptr;
    // Visits the whole cascade with an explicit stack, because any level may own the thumb that is
    // being dragged.
    std::vector<PopupMenu*> stack{m_pMasterPopup};
    while (!stack.empty()) {
        PopupMenu* menu = stack.back();
        stack.pop_back();
        if (menu->m_bDraggingThumb)
            return menu;
        for (Entry* entry : menu->m_entries)
            if (entry->m_pSubMenu != nullptr)
                stack.push_back(entry->m_pSubMenu);
    }
    return nullptr;
}

bool PopupMenu::thumbHit(Point point) const
{
    if (!m_bScrolling)
        return false;
    Rect hit = m_rectThumb;
    // A thumb of 15 pixels or less is hard to hit, so its target grows to 16 pixels around the
    // centre. A thumb from 100 to 104 reacts from 94 up to, but not including, 110.
    if (hit.bottom - hit.top <= 15) {
        const std::int32_t centre = (hit.top + hit.bottom) / 2;
        hit.top = centre - 8;
        hit.bottom = centre + 8;
    }
    return contains(hit, point);
}

bool PopupMenu::onMouseMove(Point point)
{
    // A running drag takes precedence over highlighting, even when the pointer has left the bar.
    if (PopupMenu* dragging = findDraggingMenu()) {
        std::int32_t contentW = 0;
        std::int32_t contentH = 0;
        dragging->getContentSize(contentW, contentH);
        const std::int32_t visibleH = dragging->m_rectContent.bottom - dragging->m_rectContent.top;
        // The share of the content that is visible scales pointer travel to content travel. With
        // 100 of 400 pixels visible the factor is 0.25, so dragging 10 pixels down moves the
        // content by 40.
        const float factor = contentH > visibleH && contentH > 0 ? float(visibleH) / float(contentH) : 1.0f;
        std::int32_t y = dragging->m_ptDragStartOffset.y +
                         std::int32_t(float(dragging->m_iDragStartY - point.y) / (factor > 0 ? factor : 1.0f));
        // Keeps the offset between 0 and the negative overhang, which is -300 in that case.
        // Content shorter than the view stays at 0.
        y = std::clamp(y, std::min(0, -(contentH - visibleH)), 0);
        dragging->m_ptScrollOffset.y = y;
        dragging->redrawCascade();
        invalidate(0);
        return true;
    }
    PopupMenu* master = m_pMasterPopup;
    if (master == nullptr)
        return false;
    // Sub-menus are tried before the master, so where they overlap the sub-menu gets the pointer.
    PopupMenu* menu = master->findSubMenu(point);
    if (menu == nullptr && master->m_bOpen && contains(master->m_rectPopup, point))
        menu = master;
    if (menu == nullptr)
        return false;
    std::int32_t index = menu->findMenuEntry(point);
    m_pLastHighLightedPopup = menu;
    // A separator cannot be highlighted, and moving over one leaves the previous highlight in
    // place.
    if (index != -1 && isSeparator(*menu->m_entries[std::size_t(index)]))
        index = -1;
    if (index == -1)
        return false;
    const bool changed = index != menu->m_iHighlightedIndex;
    // Leaving an entry closes the branch it had opened, inner levels first.
    if (changed) {
        if (Entry* previous = menu->getEntry(menu->m_iHighlightedIndex); previous != nullptr && previous->m_pSubMenu) {
            previous->m_pSubMenu->closeSubMenus();
            previous->m_pSubMenu->close(false);
        }
        menu->m_iHighlightedIndex = index;
    }
    Entry* entry = menu->m_entries[std::size_t(index)];
    if (entry->m_pSubMenu == nullptr || entry->m_pSubMenu->m_bOpen) {
        if (changed)
            redrawCascade();
        return changed;
    }
    // The sub-menu starts level with its entry. With a popup top of 50, border 2 and two rows of
    // 15 above, y is 82, and x is one pixel beyond this level's right edge.
    std::int32_t y = menu->m_rectPopup.top + menu->m_iBorder;
    for (std::int32_t i = 0; i < index; ++i)
        y += menu->entryHeight(*menu->m_entries[std::size_t(i)]);
    entry->m_pSubMenu->popup({menu->m_rectPopup.right + 1, y}, nullptr, true, true);
    redrawCascade();
    return true;
}

bool PopupMenu::onLButtonDown(Point point)
{
    if (m_pMasterPopup == nullptr) {
        // Values 2 and 3 let the left button open the menu, while onEvent accepts 1 and 3 for the
        // right button; 3 therefore means both.
        if (m_iOpenButtons != 2 && m_iOpenButtons != 3)
            return false;
        popup(point, nullptr, true, true);
        return true;
    }
    PopupMenu* menu = m_pMasterPopup->findSubMenu(point);
    if (menu == nullptr && contains(m_pMasterPopup->m_rectPopup, point))
        menu = m_pMasterPopup;
    if (menu != nullptr && menu->thumbHit(point)) {
        // The start position and offset are stored so that each move is computed from the
        // beginning of the drag and rounding errors do not add up.
        menu->m_bDraggingThumb = true;
        menu->m_iDragStartY = point.y;
        menu->m_ptDragStartOffset = menu->m_ptScrollOffset;
    }
    return true;
}

// A release ends a drag, chooses an entry, or closes the cascade when it falls outside every open
// level.
bool PopupMenu::onLButtonUp(Point point, void* eventData)
{
    if (PopupMenu* dragging = findDraggingMenu()) {
        dragging->m_bDraggingThumb = false;
        return true;
    }
    PopupMenu* master = m_pMasterPopup;
    if (master != nullptr && master->m_bOpen && contains(master->m_rectPopup, point)) {
        // The result is ignored on purpose of the flow here: a refused entry leaves the menu open,
        // yet the click counts as handled.
        selectEntry(master, master->findMenuEntry(point), UIA::EventId::kMouseButton, eventData);
        return true;
    }
    if (master != nullptr) {
        if (PopupMenu* sub = master->findSubMenu(point)) {
            selectEntry(sub, sub->findMenuEntry(point), UIA::EventId::kMouseButton, eventData);
            return true;
        }
    }
    redrawCascade();
    closeCascade();
    notifyClosed(UIA::EventId::kMouseButton, eventData);
    return true;
}

bool PopupMenu::onMouseWheel(std::int32_t delta, bool page)
{
    // Scrolls the level last under the pointer, or this menu if there is none.
    PopupMenu* menu = m_pLastHighLightedPopup != nullptr ? m_pLastHighLightedPopup : this;
    if (!menu->m_bOpen)
        return true;
    std::int32_t contentW = 0;
    std::int32_t contentH = 0;
    const std::int32_t rowH = menu->getContentSize(contentW, contentH);
    const std::int32_t unit = std::max(1, UIA::MouseWheelEventData::getDeltaUnit());
    const std::int32_t steps = delta / unit;
    const float amount = float(steps) * float(page ? contentW : rowH) + m_fWheelRemainder;
    const float rounded = std::round(amount);
    m_fWheelRemainder = amount - rounded;
    const std::int32_t visibleH = menu->m_rectContent.bottom - menu->m_rectContent.top;
    const std::int32_t visibleW = menu->m_rectContent.right - menu->m_rectContent.left;
    // An offset of 0 shows the top and visibleH - contentH shows the end. The inner min keeps the
    // lower bound at 0 or less, as clamp requires when everything fits.
    menu->m_ptScrollOffset.y =
        std::clamp(menu->m_ptScrollOffset.y + std::int32_t(rounded), std::min(0, visibleH - contentH), 0);
    menu->m_ptScrollOffset.x = std::clamp(menu->m_ptScrollOffset.x, std::min(0, visibleW - contentW), 0);
    redrawCascade();
    invalidate(0);
    return true;
}

bool PopupMenu::onEvent(std::uint32_t eventId, void* eventData)
{
    // The event entry point. The numbers behind it are shared across the cascade, so events given
    // to the master can act on a sub-menu.
    switch (eventId) {
    case UIA::EventId::kTimer:
        if (m_iClickGuard > 0)
            --m_iClickGuard;
        return false;
    case UIA::EventId::kMouseButton: {
        auto* mouse = static_cast<UIA::MouseButtonEventData*>(eventData);
        if (mouse == nullptr)
            return false;
        const Point point{mouse->x, mouse->y};
        if (mouse->action == UIA::MouseButtonEventData::kRelease) {
            // A release during the guard time is swallowed, so the click that opened the menu does
            // not also choose an entry. It is still reported as handled.
            if (m_iClickGuard < 1)
                onLButtonUp(point, eventData);
            return true;
        }
        // A fresh press shows that the opening click is over, so its release counts at once.
        m_iClickGuard = 0;
        if (mouse->button == UIA::MouseButtonEventData::kLeft)
            return onLButtonDown(point);
        if (mouse->button == UIA::MouseButtonEventData::kRight) {
            if (m_pMasterPopup == nullptr && (m_iOpenButtons == 1 || m_iOpenButtons == 3)) {
                popup(point, nullptr, true, true);
                return true;
            }
            return false;
        }
        return false;
    }
    case UIA::EventId::kMouseMove: {
        auto* mouse = static_cast<UIA::MouseEventData*>(eventData);
        return mouse != nullptr && onMouseMove({mouse->x, mouse->y});
    }
    case UIA::EventId::kMouseWheel: {
        auto* wheel = static_cast<UIA::MouseWheelEventData*>(eventData);
        if (wheel == nullptr)
            return true;
        // The narrowing restores the sign of a delta carried in 16 bits: 65416 becomes -120.
        return onMouseWheel(std::int16_t(wheel->delta), (wheel->modifiers & (1u << 29)) != 0);
    }
    case QGLEvent::kCancel:
        // Cancel closes the cascade and notifies only if this menu is open, but counts as handled
        // either way.
        if (m_bOpen) {
            redrawCascade();
            closeCascade();
            notifyClosed(QGLEvent::kCancel, eventData);
        }
        return true;
    case QGLEvent::kHintQuery: {
        auto* hint = static_cast<HintQueryEventData*>(eventData);
        const PopupMenu* menu = m_pLastHighLightedPopup;
        // The hint belongs to the highlighted entry of the level last under the pointer; the
        // position in the query is not used.
        const Entry* entry = menu != nullptr ? menu->getEntry(menu->m_iHighlightedIndex) : nullptr;
        if (hint == nullptr || entry == nullptr || entry->m_strHint.empty())
            return false;
        hint->found = true;
        hint->text = entry->m_strHint;
        return true;
    }
    default:
        return false;
    }
}

// --- drawing ----------------------------------------------------------------------------------

void PopupMenu::onDraw(UIA::Picture& picture)
{
    drawMenu(picture);
}

void PopupMenu::drawMenu(UIA::Picture& picture)
{
    // A closed level draws nothing itself, but its sub-menus are still visited. They come after
    // their parent and therefore lie on top of it.
    if (m_bOpen) {
        drawFrame(picture);
        drawScrollBar(picture);
        const bool hadClip = picture.isClipping();
        const Rect oldClip = picture.getClipRect();
        const Point oldOrigin = picture.getOrigin();
        Rect clip = m_rectContent;
        // The text area is cut to the clip already in force, so the menu does not paint outside
        // what the caller allowed.
        if (hadClip)
            clip = {std::max(clip.left, oldClip.left), std::max(clip.top, oldClip.top), std::min(clip.right, oldClip.right),
                    std::min(clip.bottom, oldClip.bottom)};
        if (!clip.isEmpty()) {
            picture.setClipRect(clip);
            drawTextContent(picture);
        }
        // Clip and origin are put back as found, since sub-menus and later drawing use the same
        // picture.
        if (hadClip)
            picture.setClipRect(oldClip);
        else
            picture.resetClipRect();
        picture.setOrigin(oldOrigin);
    }
    for (Entry* entry : m_entries)
        if (entry->m_pSubMenu != nullptr)
            entry->m_pSubMenu->drawMenu(picture);
}

// Paints line by line around the content rectangle, which drawTextContent fills itself. The first
// and last lines are one pixel shorter at each end, which softens the corners.
void PopupMenu::drawFrame(UIA::Picture& picture)
{
    const Rect& r = m_rectPopup;
    const std::int32_t s = m_iShadowSize;
    const std::int32_t rl = r.right - s;
    const std::int32_t bl = r.bottom - s;
    for (std::int32_t y = r.top; y < bl; ++y) {
        const std::int32_t i = (y == r.top || y == bl - 1) ? 1 : 0;
        const std::int32_t from = r.left + i;
        const std::int32_t to = rl - i;
        if (y >= m_rectContent.top && y < m_rectContent.bottom) {
            picture.drawLineH(from, y, std::max(0, m_rectContent.left - from), m_colorBackground);
            picture.drawLineH(m_rectContent.right, y, std::max(0, to - m_rectContent.right), m_colorBackground);
        } else {
            picture.drawLineH(from, y, to - from, m_colorBackground);
        }
        // The shadow at the right starts s pixels below the top, and the one at the bottom s
        // pixels in from the left, so it looks cast down and to the right.
        const std::int32_t row = y - r.top;
        if (row >= s)
            picture.drawLineH(rl - i, y, i + s - (row == s ? 1 : 0), m_colorShadow);
    }
    for (std::int32_t y = bl; y < r.bottom; ++y) {
        const std::int32_t j = y == r.bottom - 1 ? 1 : 0;
        picture.drawLineH(r.left + s + j, y, rl - r.left - 2 * j, m_colorShadow);
    }
}

void PopupMenu::drawScrollBar(UIA::Picture& picture)
{
    if (!m_bScrolling)
        return;
    const Rect& c = m_rectContent;
    // Computed during drawing, along with the thumb below, which thumbHit relies on. The bar sits
    // one border to the right of the text area.
    m_rectScrollBar = {c.right + m_iBorder, c.top, c.right + m_iBorder + m_iScrollBarWidth, c.bottom};
    const Rect& bar = m_rectScrollBar;
    const std::int32_t w = bar.right - bar.left;
    const std::int32_t h = bar.bottom - bar.top;
    picture.drawLineH(bar.left + 1, bar.top, w - 2, m_colorContent);
    picture.drawLineH(bar.left + 1, bar.bottom - 1, w - 2, m_colorContent);
    picture.drawLineV(bar.left, bar.top + 1, h - 2, m_colorContent);
    picture.drawLineV(bar.right - 1, bar.top + 1, h - 2, m_colorContent);
    const Rect track{bar.left + 2, bar.top + 2, bar.right - 2, bar.bottom - 2};
    const std::int32_t trackH = track.bottom - track.top;
    std::int32_t contentW = 0;
    std::int32_t contentH = 0;
    getContentSize(contentW, contentH);
    const std::int32_t visibleH = c.bottom - c.top;
    // The thumb takes the same share of the track as the track does of the content. A track of 96
    // with content of 400 gives 23. The product is formed in 64 bits so that it cannot overflow.
    std::int32_t thumbH = contentH < 1 ? trackH : std::int32_t(std::int64_t(trackH) * trackH / contentH);
    // At least 4 pixels, so a long menu still shows a thumb, unless the visible height is too
    // small for that.
    thumbH = std::min(std::max(thumbH, 4), visibleH - 4);
    const std::int32_t range = contentH - visibleH;
    // 0 at the top and 1 at the end. An offset of -150 in a range of 300 gives 0.5, which puts
    // that 23-pixel thumb 36 pixels below the top of the track.
    const float position = range > 0 ? float(-m_ptScrollOffset.y) / float(range) : 0.0f;
    const std::int32_t top = track.top + std::int32_t(position * float(trackH - thumbH));
    m_rectThumb = {track.left, top, track.right, top + thumbH};
    if (thumbH > 0)
        picture.fillArea(track.left, top, track.right - track.left, thumbH, m_colorContent);
}

void PopupMenu::drawTextContent(UIA::Picture& picture)
{
    Font* font = rootFont();
    const std::int32_t charH = font != nullptr ? font->getCharHeight() : 10;
    const std::int32_t rowH = rowHeight();
    const std::int32_t mark = markColumnWidth();
    const std::int32_t left = m_rectContent.left;
    const std::int32_t width = m_rectContent.right - m_rectContent.left;
    // The negative scroll offset moves the first row up; rows outside the content are cut off by
    // the clip set in drawMenu.
    std::int32_t y = m_rectContent.top + m_ptScrollOffset.y;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = *m_entries[i];
        const bool highlighted = std::int32_t(i) == m_iHighlightedIndex;
        // The extra width beyond the content is removed by the clip.
        picture.fillArea(left, y, width + 2 * m_iTextMargin, rowH, highlighted ? m_colorSelection : m_colorBackground);
        if (isSeparator(entry)) {
            picture.drawLineH(left, y + 1, width, m_colorContent);
            y += separatorHeight();
            continue;
        }
        if (font != nullptr) {
            // The text starts after the mark column, which is zero wide when no entry of this
            // level has a state.
            const std::int32_t tx = left + mark + m_iTextMargin;
            const std::int32_t ty = y + m_iTextMargin;
            if (highlighted && m_bUseSelectionFont)
                font->drawSelected(picture, tx, ty, width, charH, entry.m_strText.c_str());
            else
                font->draw(picture, tx, ty, width, charH, entry.m_strText.c_str());
        }
        if (entry.m_pSubMenu != nullptr) {
            // Centres the arrow, which is 7 pixels high and made of lines of 7, 5, 3 and 1 pixels.
            // A row of 15 starting at y = 0 puts its top at 4.
            const std::int32_t e = std::int32_t(float(y) + float(rowH) * 0.5f - 3.5f);
            for (std::int32_t n = 0; n < 4; ++n)
                picture.drawLineV(m_rectContent.right - m_iMarkColumn - 4 + n, e + n, 7 - 2 * n, m_colorContent);
        }
        // The mark is a diamond of five vertical lines, each raised by half its length so that
        // they share a middle line.
        if (entry.m_iState == 1) {
            const std::int32_t f = std::int32_t(float(y) + float(rowH) * 0.5f);
            static constexpr std::int32_t kLength[] = {1, 3, 5, 3, 1};
            static constexpr std::int32_t kRise[] = {0, 1, 2, 1, 0};
            for (std::int32_t n = 0; n < 5; ++n)
                picture.drawLineV(left + n, f - kRise[n], kLength[n], m_colorContent);
        }
        y += rowH;
    }
}

// --- life cycle and record --------------------------------------------------------------------

void PopupMenu::onInit(Form* form)
{
    Control::onInit(form);
    // Remembered separately, so that onDestroy removes the timer from the same form that got it
    // here.
    m_pInitForm = form;
    if (form != nullptr && m_refFont.getID() != 0 && !m_refFont.isLoaded())
        m_refFont.alloc(form->getFontManager(), false);
    // Saved before popup changes the position, so that redrawCascade can repaint the control's
    // original place.
    m_rectOriginal = getPosition();
    if (form != nullptr)
        form->addTimerListener(this, 0, 1);
}

// Undoes onInit. The font goes back through the root's form, or through m_pInitForm if this menu
// is the root, so m_pInitForm is cleared only after that.
void PopupMenu::onDestroy()
{
    if (m_pInitForm != nullptr)
        m_pInitForm->removeTimerListener(this, 0);
    m_iClickGuard = -1;
    Form* rootForm = root() == this ? m_pInitForm : root()->getForm();
    m_refFont.release(rootForm != nullptr ? rootForm->getFontManager() : nullptr);
    // A master that is destroyed while open must give up the static, or no other menu could become
    // master.
    if (m_pMasterPopup == this)
        m_pMasterPopup = nullptr;
    m_pInitForm = nullptr;
    Control::onDestroy();
}

bool PopupMenu::read(OV::GP::Stream& stream)
{
    // Done before anything is read, so a failed read does not leave old entries mixed with new
    // ones.
    clear();
    if (!Control::read(stream))
        return false;
    const std::uint32_t version = stream.readU32();
    // Older versions are accepted, newer ones are reported and refused.
    if (version > kResourceVersion) {
        Lib::reportInvalidVersion("Invalid PopupMenu control resource version!");
        return false;
    }
    const std::uint32_t count = stream.readU32();
    for (std::uint32_t i = 0; i < count && Lib::isStreamGood(stream); ++i) {
        if (stream.readU8() == 1) {
            addSeparator();
            continue;
        }
        const std::string raw = stream.readString();
        const std::int32_t userData = stream.readS32();
        // Checked after both fields, so a truncated record does not add an entry with partial
        // data.
        if (!Lib::isStreamGood(stream))
            break;
        // The stored string is a key for the resource text domain; the entry receives the text
        // that the lookup returns.
        const std::string& text = GP::GetResourceTextDomain().get(raw);
        const std::int32_t index = addEntry(text, "", userData);
        m_entries[std::size_t(index)]->m_strSecondaryText.clear();
    }
    return Lib::isStreamGood(stream);
}

bool PopupMenu::write(OV::GP::Stream& stream)
{
    if (!Control::write(stream))
        return false;
    stream.writeU32(kResourceVersion);
    stream.writeU32(std::uint32_t(m_entries.size()));
    for (const Entry* entry : m_entries) {
        if (entry->m_bDisabled) {
            stream.writeU8(1);
            continue;
        }
        stream.writeU8(0);
        stream.writeString(entry->m_strText);
        // Only numbers are stored, cut to 32 bits. A pointer would mean nothing after reading, so
        // 0 takes its place and the layout stays the same.
        stream.writeS32(entry->m_eUserDataKind == 0 ? std::int32_t(entry->m_iUserData) : 0);
    }
    return Lib::isStreamGood(stream);
}

} // namespace OV::QGL
