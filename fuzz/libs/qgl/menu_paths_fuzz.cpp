// Menu operations on any paths: the bytes are a program of appends, lookups and removals on a
// menu tree, of index operations on a cascading popup menu, or of edits, openings, pointer,
// key and timer events on a popup menu control in a window's overlay. No operation may crash or
// throw; an append or removal that is accepted changes the addressed level's count by one, and
// one that is refused changes nothing; a popup control's open levels are the controls of its
// inner form.

#include "FuzzSupport.h"
#include "HeadlessFrame.h"

#include <cstdlib>
#include <list>
#include <string>

#include "gp/Region.h"
#include "qgl/Form.h"
#include "qgl/FormManager.h"
#include "qgl/Menus/MenuEntry.h"
#include "qgl/Menus/PopupMenuControl.h"
#include "qgl/ResourceManager.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "qgl/Menus/PopupMenu.h"

namespace {

using namespace OV::QGL::DETAIL;

// Hands out the input byte by byte without owning it. Past the end next returns 0, so an operation
// cut short still runs, with zeros for its missing operands. Each operation takes at least its own
// code byte, which is what ends the loops that run while more is true.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool more() const { return pos < size; }
    std::uint8_t next() { return pos < size ? data[pos++] : 0; }
};

// Reads a length of 0 to 4, then one signed byte per index. The remainder keeps the sign, so
// indexes run from -5 to 5 and include invalid ones: bytes 2, 1, 255 give the path {1, -1}.
std::list<int> readPath(Reader& in)
{
    std::list<int> path;
    const int length = in.next() % 5;
    for (int i = 0; i < length; ++i)
        path.push_back(int(std::int8_t(in.next())) % 6);
    return path;
}

// The callers pass the new entry straight to appendEntry and keep no pointer to it, even when the
// append is refused.
MenuEntry* makeEntry(std::uint8_t kind)
{
    switch (kind % 4) {
    case 0: return new CommonMenuEntry();
    case 1: return new SubMenuMenuEntry();
    case 2: return new SeparatorMenuEntry();
    default: return new CheckboxMenuEntry();
    }
}

std::list<int> parentOf(const std::list<int>& path)
{
    std::list<int> parent = path;
    if (!parent.empty())
        parent.pop_back();
    return parent;
}

// Runs one operation and compares its result with what the tree reported beforehand. Existence and
// count must be read before the change, since afterwards they describe the new tree.
void runTree(Reader& in, MenuDataTreeNode& root)
{
    const std::uint8_t op = in.next();
    const std::list<int> path = readPath(in);
    switch (op % 6) {
    case 0: {
        const std::int32_t before = root.getNumEntries(path);
        const bool exists = root.findNode(path) != nullptr;
        // The append stands first in the condition, so the count on its right is taken after the
        // change.
        if (root.appendEntry(path, makeEntry(in.next())) != exists || root.getNumEntries(path) != before + (exists ? 1 : 0))
            std::abort();
        break;
    }
    case 1: {
        // A removal shows in the count of the level above: for path {1, 0} that is the level at
        // {1}. The empty path names no entry, so its removal must be refused and the count must
        // stay.
        const std::list<int> parent = parentOf(path);
        const std::int32_t before = root.getNumEntries(parent);
        const bool exists = !path.empty() && root.findNode(path) != nullptr;
        if (root.removeEntry(path) != exists || root.getNumEntries(parent) != before - (exists ? 1 : 0))
            std::abort();
        break;
    }
    case 2:
        if ((root.getMenuEntry(path) == nullptr) != (root.getMenuEntryType(path) == 0))
            std::abort();
        break;
    // The depth of a node equals the number of steps to it, so a node found at {1, 0} must report
    // 2.
    case 3:
        if (const MenuDataTreeNode* node = root.findNode(path))
            if (node->getDepth() != std::int32_t(path.size()))
                std::abort();
        break;
    case 4:
        if (root.getNumEntries(path) < 0)
            std::abort();
        break;
    default:
        // Clears on a zero byte alone, so most values leave the tree standing for later
        // operations. A program that ends here reads 0 and clears too.
        if (in.next() == 0)
            root.clear();
        break;
    }
}

void runMenu(Reader& in, OV::QGL::PopupMenu& menu)
{
    const std::uint8_t op = in.next();
    // The index runs from -7 to 7, so negative and too large positions reach the menu as well. As
    // a label, -7 gives 'Z' and 0 gives 'a'.
    const std::int32_t index = std::int32_t(std::int8_t(in.next())) % 8;
    std::string path;
    switch (op % 8) {
    case 0: menu.addEntry(std::string(1, char('a' + index % 26)), nullptr, index); break;
    case 1: menu.addSeparator(); break;
    case 2: menu.setState(index, in.next() % 3); break;
    case 3: menu.disableEntry(index, (in.next() & 1) != 0); break;
    case 4: {
        // A sub-menu set over another replaces the pointer only; the caller keeps the old one.
        OV::QGL::PopupMenu::Entry* entry = menu.getEntry(index);
        if (entry == nullptr || entry->m_pSubMenu != nullptr)
            break;
        auto* sub = new OV::QGL::PopupMenu;
        sub->addEntry("s", nullptr, 100 + index);
        menu.setSubMenu(index, sub);
        break;
    }
    case 5:
        // The range 0 to 109 covers the numbers given to sub-menu entries, 100 + index or 93 to
        // 107, and the non-negative ones given at the top level. A path must then be available
        // exactly when a menu is selected.
        menu.selectCascadeEntryFromUserDataInt(in.next() % 110);
        if (menu.getSelectedMenuAsPath(path) != (menu.getSelectedMenu() != nullptr))
            std::abort();
        break;
    case 6: menu.selectEntry(&menu, index, 0, nullptr); break;
    default: menu.deleteSubMenus((in.next() & 1) != 0); break;
    }
}

// One byte sets type, text and flags. For 0x30 the type is CommonMenuEntry (48 % 4 = 0), the text
// is "wwww" (1 + 48 % 5 letters, 'a' + 48 % 26), and both flag bits make it disabled and not
// selectable.
MenuEntry* makeNamedEntry(std::uint8_t kind)
{
    MenuEntry* entry = makeEntry(kind);
    if (auto* common = dynamic_cast<CommonMenuEntry*>(entry))
        common->m_strText = std::string(1 + kind % 5, char('a' + kind % 26));
    if (kind & 0x10)
        entry->m_bEnabled = false;
    if (kind & 0x20)
        entry->m_bSelectable = false;
    return entry;
}

// A window of one form with the popup control's overlay.
struct Window {
    Window()
    {
        OV::GP::Region::init();
        resources.init(0, 0);
        frame.setResourceManager(&resources);
        form.setResourceManager(&resources);
        form.resize({200, 150});
        manager.addForm(&form, true);
        form.init();
    }
    OV::QGL::ResourceManager resources;
    OV::QGL::FormManager manager;
    // Members are built in declaration order, so manager has to stand before frame, whose
    // constructor receives its address. resources comes first and is therefore destroyed last,
    // after the frame and form that were given its address.
    tessora::test::HeadlessFrame frame{&manager, {200, 150}};
    OV::QGL::Form form;
};

// Without an inner form no level may be open. This runs after every popup operation, so a mismatch
// is caught at the step that caused it.
void checkLevels(const OV::QGL::PopupMenuControl& popup)
{
    const OV::QGL::Form* inner = popup.getInnerForm();
    const std::size_t levels = inner != nullptr ? inner->getControls().size() : 0;
    if (levels != popup.getNumOpenLevels())
        std::abort();
}

void runPopup(Reader& in, Window& window, OV::QGL::PopupMenuControl& popup)
{
    using namespace OV::UIA;
    const std::uint8_t op = in.next();
    switch (op % 10) {
    case 0: {
        const std::list<int> path = readPath(in);
        const std::int32_t before = popup.getNumEntries(path);
        // The empty path addresses the top level, which takes entries although no menu entry
        // stands for it.
        const bool exists = path.empty() || popup.getMenuEntry(path) != nullptr;
        if (popup.appendEntry(path, makeNamedEntry(in.next())) != exists ||
            popup.getNumEntries(path) != before + (exists ? 1 : 0))
            std::abort();
        break;
    }
    case 1: {
        const std::list<int> path = readPath(in);
        // Entries of open levels are read live; a removal while open must not break them.
        popup.removeEntry(path);
        break;
    }
    // Positions run from -20 to 235 on both axes, so a popup can be asked for beyond any edge of
    // the 200 by 150 window, also while one is already open.
    case 2: popup.popup({std::int32_t(in.next()) - 20, std::int32_t(in.next()) - 20}, &window.manager); break;
    case 3: {
        static const std::uint32_t keys[] = {KeyCode::kEscape, KeyCode::kReturn, KeyCode::kUp,   KeyCode::kDown,
                                             KeyCode::kLeft,   KeyCode::kRight,  KeyCode::kHome, 'A'};
        const std::uint32_t level = in.next() % 4;
        KeyEventData key;
        // The key byte is consumed even if the level is not open, so the bytes that follow keep
        // their meaning. The divisor must match the number of keys in the table.
        key.key = keys[in.next() % 8];
        if (auto* control = popup.getLevel(level))
            control->onEvent(EventId::kKeyDown, &key);
        break;
    }
    case 4:
        // Counts down to 0 inclusive, which gives 1 to 12 ticks.
        for (int i = in.next() % 12; i >= 0; --i)
            window.manager.onFrameTimer(nullptr);
        break;
    case 5: {
        MouseMoveEventData move;
        move.x = in.next();
        move.y = in.next();
        window.manager.sendEvent(EventId::kMouseMove, &move);
        break;
    }
    case 6: {
        MouseButtonEventData button;
        button.x = in.next();
        button.y = in.next();
        button.action = 1 + in.next() % 2;
        window.manager.sendEvent(EventId::kMouseButton, &button);
        break;
    }
    // This and the next operation go straight to the control with any path, whether or not it
    // names an entry or the popup is open.
    case 7: popup.onMenuEntrySelection(readPath(in)); break;
    case 8: popup.armSubMenu(readPath(in)); break;
    default:
        if (in.next() & 1)
            popup.close();
        else
            popup.clear();
        break;
    }
    checkLevels(popup);
}

fuzz::Seeds seeds()
{
    // Byte 0 picks tree (even) or menu (odd); then operations.
    // Byte 0 picks tree (0), menu (1) or popup control (2), taken modulo 3.
    return {{"tree", {0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 2, 2, 1, 0, 1, 1, 5, 2, 1, 9}},
            {"menu", {1, 0, 1, 0, 2, 4, 1, 0, 5, 101, 2, 0, 1, 6, 0, 7, 0, 1}},
            {"popup", {2, 0, 0, 0, 0, 0, 1, 0, 1, 1, 2, 0, 0, 1, 3, 2, 30, 30, 5, 40, 38, 5, 45, 38, 4, 11,
                       3, 0, 3, 3, 0, 5, 4, 1, 6, 50, 50, 2, 9, 1}}};
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 12)
        return 0;
    Reader in{data, size};
    // An empty input reads mode 0 and runs no operation on an empty tree.
    const std::uint8_t mode = in.next() % 3;
    if (mode == 2) {
        // The window is built at the first popup input and kept for later ones, while the popup
        // control is new for each input.
        static Window window;
        OV::QGL::PopupMenuControl popup;
        popup.setID(77);
        while (in.more())
            runPopup(in, window, popup);
        // An input may end with the popup open. The window outlives the control, so the popup is
        // closed and the overlay hidden before the control is destroyed at the end of this block.
        popup.close();
        window.manager.hideOverlayControl();
    } else if (mode == 0) {
        MenuDataTreeNode root;
        while (in.more())
            runTree(in, root);
    } else {
        OV::QGL::PopupMenu menu;
        while (in.more())
            runMenu(in, menu);
    }
    return 0;
}
