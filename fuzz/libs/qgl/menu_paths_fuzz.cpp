// Menu operations on any paths: the bytes are a program of appends, lookups and removals on a
// menu tree and of index operations on a cascading popup menu. No operation may crash or throw;
// an append or removal that is accepted changes the addressed level's count by one, and one
// that is refused changes nothing.

#include "FuzzSupport.h"

#include <cstdlib>
#include <list>
#include <string>

#include "qgl/Menus/MenuEntry.h"
#include "qgl/Menus/PopupMenu.h"

namespace {

using namespace OV::QGL::DETAIL;

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool more() const { return pos < size; }
    std::uint8_t next() { return pos < size ? data[pos++] : 0; }
};

std::list<int> readPath(Reader& in)
{
    std::list<int> path;
    const int length = in.next() % 5;
    for (int i = 0; i < length; ++i)
        path.push_back(int(std::int8_t(in.next())) % 6);
    return path;
}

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

void runTree(Reader& in, MenuDataTreeNode& root)
{
    const std::uint8_t op = in.next();
    const std::list<int> path = readPath(in);
    switch (op % 6) {
    case 0: {
        const std::int32_t before = root.getNumEntries(path);
        const bool exists = root.findNode(path) != nullptr;
        if (root.appendEntry(path, makeEntry(in.next())) != exists || root.getNumEntries(path) != before + (exists ? 1 : 0))
            std::abort();
        break;
    }
    case 1: {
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
        if (in.next() == 0)
            root.clear();
        break;
    }
}

void runMenu(Reader& in, OV::QGL::PopupMenu& menu)
{
    const std::uint8_t op = in.next();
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
        menu.selectCascadeEntryFromUserDataInt(in.next() % 110);
        if (menu.getSelectedMenuAsPath(path) != (menu.getSelectedMenu() != nullptr))
            std::abort();
        break;
    case 6: menu.selectEntry(&menu, index, 0, nullptr); break;
    default: menu.deleteSubMenus((in.next() & 1) != 0); break;
    }
}

fuzz::Seeds seeds()
{
    // Byte 0 picks tree (even) or menu (odd); then operations.
    return {{"tree", {0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 2, 2, 1, 0, 1, 1, 5, 2, 1, 9}},
            {"menu", {1, 0, 1, 0, 2, 4, 1, 0, 5, 101, 2, 0, 1, 6, 0, 7, 0, 1}}};
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 12)
        return 0;
    Reader in{data, size};
    if ((in.next() & 1) == 0) {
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
