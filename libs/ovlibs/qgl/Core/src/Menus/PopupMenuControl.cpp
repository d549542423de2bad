/*
 * Runs a popup menu as a stack of level controls inside the embedded form of one overlay control.
 * popup() shows the overlay and adds level 0; a submenu path armed by armSubMenu() or by a chosen
 * entry adds a further level when its countdown reaches zero on a timer event; close() takes the
 * stack down. A level's ID is its depth, and m_uNumOpenLevels is both the number of open levels
 * and the ID of the next one. The base class handles events, placement and lifetime, while the
 * derived classes supply the entries and build the levels. Listeners and actions can run in the
 * middle of these steps, so paths are copied and state is reset before they are called.
 */
#include "qgl/Menus/PopupMenuControl.h"

#include "qgl/Events.h"
#include "qgl/Form.h"
#include "qgl/FormManager.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

#include <algorithm>
#include <functional>

namespace OV::QGL {

using DETAIL::MenuEntry;
using DETAIL::StandardMenuControl;

namespace {

// Deepest first, so that the top level's closing (the empty path) is the last one heard.
void removeLevels(Form* inner)
{
    if (inner == nullptr)
        return;
    // The list is read afresh in each round, because removing a control changes it.
    while (!inner->getControls().empty()) {
        std::uint32_t deepest = 0;
        for (const Control* control : inner->getControls())
            deepest = std::max(deepest, control->getID());
        // A removal that leaves the count as it was ends the loop, which would otherwise ask for
        // the same ID forever.
        const std::size_t before = inner->getControls().size();
        inner->removeControl(deepest);
        if (inner->getControls().size() >= before)
            break;
    }
}

} // namespace

PopupMenuControlBase::PopupMenuControlBase() = default;

PopupMenuControlBase::~PopupMenuControlBase()
{
    // Levels announce their closing to the listeners while the popup is still whole.
    removeLevels(getEmbeddedForm());
}

bool PopupMenuControlBase::sendMenuEvent(std::uint32_t eventId, const MenuPath& path, LevelControl* level)
{
    // The event points to this local copy, so the path stays valid even if a listener changes the
    // caller's object. Listeners must not keep the pointer after the call.
    const MenuPath copy = path;
    MenuEventData data;
    data.path = &copy;
    data.level = level;
    return notifyListeners(eventId, &data, true);
}

// Gives null when there is no inner form, no control with this ID, or a control that is no level.
PopupMenuControlBase::LevelControl* PopupMenuControlBase::getLevel(std::uint32_t id) const
{
    const Form* inner = getEmbeddedForm();
    return inner != nullptr ? dynamic_cast<LevelControl*>(inner->getControl(id)) : nullptr;
}

// Removes the levels with IDs from keep upwards, deepest first; keep = 1 leaves just the top
// level, and a keep at or above the count does nothing.
void PopupMenuControlBase::closeLevelsBeyond(std::uint32_t keep)
{
    Form* inner = getEmbeddedForm();
    while (m_uNumOpenLevels > keep) {
        // The lowered count is also the ID of the deepest level: with levels 0 to 2 open it falls
        // from 3 to 2, and control 2 goes. Code reached from the removal already sees the smaller
        // stack.
        --m_uNumOpenLevels;
        if (inner != nullptr)
            inner->removeControl(m_uNumOpenLevels);
    }
}

// Starts the wait for a submenu. Arming again replaces the path and restarts the count; with a
// delay of 3 the submenu opens on the third timer event.
void PopupMenuControlBase::armSubMenu(const MenuPath& path)
{
    m_listOpenPath = path;
    m_iSubMenuCountdown = m_iSubMenuDelay;
}

// Takes the wanted top left corner in popup coordinates; setControlPosition() may move the level
// away from it to keep it in view.
void PopupMenuControlBase::addLevel(const MenuPath& path, OV::GP::Point at)
{
    Form* inner = getEmbeddedForm();
    if (inner == nullptr)
        return;
    LevelControl* level = createMenuControl(path, 0);
    if (level == nullptr)
        return;
    // Listeners hear of the level before it has its ID and its place in the form, so what they
    // change on it is in place before the optimal size is worked out.
    sendMenuEvent(kEventLevelCreated, path, level);
    // The ID must equal the depth, since setControlPosition() looks for the parent under ID - 1.
    level->setID(m_uNumOpenLevels++);
    inner->addControl(level);
    const OV::GP::Point limit = m_form != nullptr ? m_form->getVisibleSize() : OV::GP::Point{0, 0};
    level->setToOptimalSize(limit);
    // Just the size is taken from this rectangle; the corner comes from the caller.
    const OV::GP::Rect& r = level->getPosition();
    setControlPosition(level, {at.x, at.y, at.x + (r.right - r.left), at.y + (r.bottom - r.top)});
}

void PopupMenuControlBase::popup(const OV::GP::Point& point, FormManager* formManager)
{
    // An open stack is closed while m_pFormManager still names the manager that shows it.
    if (m_uNumOpenLevels != 0)
        close();
    m_uNumOpenLevels = 0;
    m_pFormManager = formManager;
    if (formManager == nullptr)
        return;
    formManager->showOverlayControl(*this);
    // The popup starts as an empty rectangle at the point. Level 0 is placed relative to this
    // corner, and setControlPosition() then grows the popup around it.
    setPosition({point.x, point.y, point.x, point.y});
    Form* inner = getEmbeddedForm();
    if (inner == nullptr || m_form == nullptr) {
        // No resource manager reached the overlay: nothing can be shown.
        if (m_form != nullptr && m_form->getControl(getID()) == this)
            formManager->hideOverlayControl();
        return;
    }
    addLevel({}, {0, 0});
    setMouseCapture(*inner);
}

void PopupMenuControlBase::close()
{
    if (m_uNumOpenLevels == 0)
        return;
    // The state is reset before anything is removed. Levels announce their closing, and a listener
    // that calls close() again then returns at the test above instead of starting a second
    // removal.
    m_listOpenPath.clear();
    m_uNumOpenLevels = 0;
    m_iSubMenuCountdown = -1;
    // The overlay is hidden only while this popup is still the control found there under its ID.
    // If another control has taken the place, that one stays and just the popup's own levels are
    // removed.
    if (m_pFormManager != nullptr && m_pFormManager->getOverlayForm().getControl(getID()) == this)
        m_pFormManager->hideOverlayControl();
    else
        removeLevels(getEmbeddedForm());
}

// Moves the wanted rectangle into overlay coordinates, swaps a submenu to the other side of its
// parent if needed, pushes it into the visible area and converts it back. Afterwards the popup's
// own rectangle is fitted to its levels.
void PopupMenuControlBase::setControlPosition(Control* level, const OV::GP::Rect& rect)
{
    Form* inner = getEmbeddedForm();
    if (level == nullptr || inner == nullptr)
        return;
    const OV::GP::Point area = m_form != nullptr ? m_form->getVisibleSize() : OV::GP::Point{0, 0};
    const std::int32_t W = area.x;
    const std::int32_t H = area.y;
    OV::GP::Rect R{rect.left + m_position.left, rect.top + m_position.top, rect.right + m_position.left,
                   rect.bottom + m_position.top};
    const auto moveX = [&R](std::int32_t dx) {
        R.left += dx;
        R.right += dx;
    };
    const auto moveY = [&R](std::int32_t dy) {
        R.top += dy;
        R.bottom += dy;
    };
    auto* self = dynamic_cast<LevelControl*>(level);
    if (self != nullptr && level->getID() != 0) {
        LevelControl* parent = getLevel(level->getID() - 1);
        if (parent != nullptr) {
            const OV::GP::Rect& P = parent->getPosition();
            // The gap is how far a level must move to get from the right side of its parent to the
            // left side. A parent 100 wide and a level 80 wide, with borders of 2 on each side and
            // an offset of 3, give 100 - 4 + 6 + 80 - 4 = 178.
            std::int32_t gap = (P.right - P.left) - parent->getEffPaneBorderLeft() - parent->getEffPaneBorderRight() +
                               2 * m_iSubMenuOffsetX + (R.right - R.left) - self->getEffPaneBorderLeft() -
                               self->getEffPaneBorderRight();
            if (parent->isVertScrollbarShown())
                gap -= parent->getScrollbarWidth();
            if (self->isVertScrollbarShown())
                gap -= self->getScrollbarWidth();
            // P's edges are in popup coordinates; R's in the overlay's.
            const LevelControl* grand = parent->getID() != 0 ? getLevel(parent->getID() - 1) : nullptr;
            // A parent that lies to the left of its own parent makes the next level go left too,
            // so a deep menu keeps its direction. If that would pass the left edge, the move is
            // undone.
            if (grand != nullptr && P.left < grand->getPosition().left) {
                moveX(-gap);
                if (R.left < m_iSubMenuOffsetX)
                    moveX(gap);
            } else if (R.right + m_iSubMenuOffsetX >= W) {
                moveX(-gap);
            }
        }
    }
    // The right and bottom limits are applied last and so win for an oversized level: with W =
    // 300, a level from 0 to 400 ends up from -100 to 300.
    if (R.left < 0)
        moveX(-R.left);
    if (R.top < 0)
        moveY(-R.top);
    if (R.right > W)
        moveX(W - R.right);
    if (R.bottom > H)
        moveY(H - R.bottom);
    level->setPosition({R.left - m_position.left, R.top - m_position.top, R.right - m_position.left,
                        R.bottom - m_position.top});

    const std::vector<Control*>& controls = inner->getControls();
    if (controls.empty())
        return;
    OV::GP::Rect box = inner->getControlArea();
    // When the box of the levels does not start at the origin, the levels are shifted by it one
    // way and the popup the other way, so nothing moves on screen. With box.left = -40 the levels
    // go 40 to the right and the popup 40 to the left.
    if (box.left != 0 || box.top != 0) {
        // The loop walks a copy of the list, so a change to the form's own list during
        // setPosition() cannot invalidate the iteration.
        for (Control* control : std::vector<Control*>(controls)) {
            const OV::GP::Rect& r = control->getPosition();
            control->setPosition({r.left - box.left, r.top - box.top, r.right - box.left, r.bottom - box.top});
        }
        inner->markOpaqueDataStale();
        setPosition({m_position.left + box.left, m_position.top + box.top, m_position.right + box.left,
                     m_position.bottom + box.top});
        box = {0, 0, box.right - box.left, box.bottom - box.top};
    }
    if (m_position.right - m_position.left != box.right || m_position.bottom - m_position.top != box.bottom)
        setPosition({m_position.left, m_position.top, m_position.left + box.right, m_position.top + box.bottom});
}

// Opens the submenu named by m_listOpenPath. The last element of the path is the row in the parent
// level, so {2, 0} hangs on level 1 and becomes level 2.
void PopupMenuControlBase::openSubMenu()
{
    if (m_listOpenPath.empty())
        return;
    // A copy is needed because closing levels below can reach listeners, and close() clears the
    // member.
    const MenuPath path = m_listOpenPath;
    const MenuEntry* entry = getMenuEntry(path);
    const bool openable =
        entry != nullptr && entry->getMenuEntryType() == MenuEntry::eSubMenuEntry && entry->m_bEnabled;
    // This runs even when the entry cannot be opened, so moving to a plain entry takes away the
    // submenu of its neighbour.
    closeLevelsBeyond(std::uint32_t(path.size()));
    if (!openable)
        return;
    LevelControl* parent = getLevel(std::uint32_t(path.size() - 1));
    if (parent == nullptr)
        return;
    const int row = path.back();
    const int c = parent->getNumCols() - 1;
    const OV::GP::Point cell = parent->getCellLeftTop(row, c);
    const OV::GP::Rect& P = parent->getPosition();
    const OV::GP::Point origin = parent->getOrigin();
    // Row -1 stands for the header when the parent has one.
    const int rowHeight = (row == -1 && parent->hasHeader()) ? parent->getHeaderHeight() : parent->getRowHeight(row);
    // The wanted corner is the bottom right of the row's cell in the last column, moved from the
    // parent's coordinates into the popup's and then by the submenu offsets.
    const std::int32_t x = cell.x + parent->getColumnWidth(c) + P.left + origin.x + m_iSubMenuOffsetX;
    const std::int32_t y = cell.y + rowHeight + P.top + origin.y + m_iSubMenuOffsetY;
    addLevel(path, {x, y});
    m_listOpenPath.clear();
}

void PopupMenuControlBase::onMenuEntrySelection(const MenuPath& chosen)
{
    // The argument may belong to a level that a listener or the action closes, so the path is
    // copied first.
    const MenuPath path = chosen;
    sendMenuEvent(kEventEntryChosen, path);
    if (const MenuEntry* entry = getMenuEntry(path); entry != nullptr && entry->m_action) {
        // Calling a copy keeps the function object alive even if the action changes or removes its
        // own entry.
        const std::function<void()> action = entry->m_action;
        action();
    }
    // The type is looked up again here, because the listeners and the action may have altered the
    // entries.
    switch (getMenuEntryType(path)) {
    case MenuEntry::eCommonEntry:
    case MenuEntry::eCheckboxEntry:
        if (m_uNumOpenLevels != 0)
            close();
        break;
    case MenuEntry::eSubMenuEntry:
        m_listOpenPath = path;
        // Zero lets the next timer event open the submenu without the usual delay.
        m_iSubMenuCountdown = 0;
        break;
    default: break;
    }
}

bool PopupMenuControlBase::onEvent(std::uint32_t eventId, void* eventData)
{
    namespace Id = UIA::EventId;
    // The cancel event is not consumed here; it still goes on to the base class.
    if (eventId == QGLEvent::kCancel && m_uNumOpenLevels != 0)
        close();
    if (eventId == Id::kTimer) {
        if (m_iSubMenuCountdown > 0)
            --m_iSubMenuCountdown;
        // This is a separate test, so a countdown of 1 drops to 0 and opens in the same event. The
        // value -1 means that nothing is waiting.
        if (m_iSubMenuCountdown == 0) {
            // Cleared before the call, so that a submenu armed while openSubMenu() runs keeps its
            // own countdown.
            m_iSubMenuCountdown = -1;
            openSubMenu();
        }
    }
    if (SubFormControl::onEvent(eventId, eventData))
        return true;
    if (eventId == Id::kMouseButton && eventData != nullptr) {
        const auto* button = static_cast<const UIA::MouseButtonEventData*>(eventData);
        // Releases are ignored, so letting go of the button that opened the popup does not close
        // it.
        if (button->action != UIA::MouseButtonEventData::kRelease) {
            const std::int32_t x = button->x - m_position.left;
            const std::int32_t y = button->y - m_position.top;
            if (const Form* inner = getEmbeddedForm()) {
                // Levels need not fill the popup's rectangle, so each is tested by itself. A press
                // on a level is consumed; one beside them closes the popup.
                for (const Control* control : inner->getControls()) {
                    const OV::GP::Rect& r = control->getPosition();
                    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                        return true;
                }
            }
            close();
        }
    }
    return false;
}

void PopupMenuControlBase::onInit(Form* form)
{
    SubFormControl::onInit(form);
    Form* inner = getEmbeddedForm();
    if (inner == nullptr)
        return;
    // A closed popup's inner form left this container; take it back.
    if (findEntry(*inner) == nullptr) {
        const OV::GP::Point size{m_position.right - m_position.left, m_position.bottom - m_position.top};
        inner->setVisibleSize(size);
        FormContainer::addForm(inner, true);
    }
    if (inner->getBackgroundDrawMode() != eDrawMode(0))
        inner->setBackgroundDrawMode(eDrawMode(0));
}

void PopupMenuControlBase::onDestroy()
{
    // The levels go first, while the base class is still set up, and the reset below lets a later
    // popup() start from zero.
    removeLevels(getEmbeddedForm());
    SubFormControl::onDestroy();
    m_listOpenPath.clear();
    m_uNumOpenLevels = 0;
    m_iSubMenuCountdown = -1;
}

// --- the popup with its tree ---

PopupMenuControl::PopupMenuControl()
{
    setID(kDefaultID);
    setSelectable(true);
}

PopupMenuControl::~PopupMenuControl()
{
    // The base destructor does this too, but by then this class's overrides and entries are gone.
    // Listeners told of the closing here can still look up entries.
    removeLevels(getEmbeddedForm());
}

std::int32_t PopupMenuControl::getNumEntries(const MenuPath& path) const
{
    // The qualified name reaches the entry tree; an unqualified call would end in this override
    // again.
    return MenuDataTreeNode::getNumEntries(path);
}

std::int32_t PopupMenuControl::getMenuEntryType(const MenuPath& path) const
{
    return MenuDataTreeNode::getMenuEntryType(path);
}

DETAIL::MenuEntry* PopupMenuControl::getMenuEntry(const MenuPath& path) const
{
    return MenuDataTreeNode::getMenuEntry(path);
}

void PopupMenuControl::setupStandardMenuControl(StandardMenuControl* level) const
{
    if (level == nullptr)
        return;
    // A disabled or selected font left at kNoFont falls back to the standard font.
    level->setMenuFontIDs(m_uStandardFontID, m_uDisabledFontID == kNoFont ? m_uStandardFontID : m_uDisabledFontID,
                          m_uSelectedFontID == kNoFont ? m_uStandardFontID : m_uSelectedFontID);
}

StandardMenuControl* PopupMenuControl::createMenuControl(const MenuPath& path, int indexOffset)
{
    auto* level = new StandardMenuControl(*this, path, indexOffset);
    setupStandardMenuControl(level);
    return level;
}

// --- the popup of the button menus ---

EasyPopupMenuControl::~EasyPopupMenuControl() = default;

StandardMenuControl* EasyPopupMenuControl::createMenuControl(const MenuPath& path, int indexOffset)
{
    StandardMenuControl* level = PopupMenuControl::createMenuControl(path, indexOffset);
    level->setOptimalSizeWithWorkAreaBorders(true);
    return level;
}

// While active, a press is consumed even when it misses the levels and closes the popup, so the
// caller does not see it as unhandled. Other events keep the base class's result.
bool EasyPopupMenuControl::onEvent(std::uint32_t eventId, void* eventData)
{
    if (eventId == UIA::EventId::kMouseButton && m_bActive && eventData != nullptr &&
        static_cast<const UIA::MouseButtonEventData*>(eventData)->action == UIA::MouseButtonEventData::kPress) {
        if (!PopupMenuControlBase::onEvent(eventId, eventData)) {
            // A press that hit nothing leaves no entry selected.
            m_pSelectedEntry = nullptr;
            if (m_uNumOpenLevels != 0)
                close();
        }
        return true;
    }
    return PopupMenuControlBase::onEvent(eventId, eventData);
}

void EasyPopupMenuControl::onInit(Form* form)
{
    PopupMenuControl::onInit(form);
    m_pSelectedEntry = nullptr;
    m_bActive = true;
}

void EasyPopupMenuControl::onDestroy()
{
    PopupMenuControl::onDestroy();
    m_bActive = false;
}

} // namespace OV::QGL
