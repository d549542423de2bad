/*
 * Builds menus as lists of items and keeps a process-wide map from shortcuts to commands. About,
 * Quit and Preferences are treated apart: they live in one application list that every menu bar
 * shows as its first menu, and inserting them into an ordinary menu adds nothing there. Submenus
 * refer to the item list of the popup they were made from, so menus form a tree of shared lists.
 * State queries and changes work by command, on the items of one list at a time.
 */
#include "uia/Menu.h"

#include "uia/EventIds.h"

namespace OV::UIA {

std::map<std::uint32_t, std::uint32_t> HMenu::s_mapCommandShortcuts;

namespace {

constexpr std::uint32_t kAbout = makeCommandCode('a', 'b', 'o', 'u');
constexpr std::uint32_t kQuit = makeCommandCode('q', 'u', 'i', 't');
constexpr std::uint32_t kPreferences = makeCommandCode('p', 'r', 'e', 'f');
constexpr std::uint32_t kCommandQ = 0x20000051;
constexpr std::uint32_t kCommandComma = 0x2000002C;

std::shared_ptr<std::vector<HMenu::Item>>& applicationItems()
{
    // Built once on first use and then shared, so a change made through one menu bar is seen in
    // all of them.
    static std::shared_ptr<std::vector<HMenu::Item>> items = [] {
        auto list = std::make_shared<std::vector<HMenu::Item>>();
        HMenu::Item about;
        about.title = "About Tessora";
        about.command = kAbout;
        HMenu::Item separator;
        separator.separator = true;
        HMenu::Item quit;
        quit.title = "Quit Tessora";
        quit.command = kQuit;
        quit.shortcut = kCommandQ;
        *list = {about, separator, quit};
        return list;
    }();
    return items;
}

int place(std::vector<HMenu::Item>& items, int index, HMenu::Item item)
{
    // A negative index or one past the end appends. The index returned is the place really used.
    if (index < 0 || std::size_t(index) > items.size())
        index = int(items.size());
    items.insert(items.begin() + index, std::move(item));
    return index;
}

} // namespace

std::string HMenu::makeTitleString(const std::string& title)
{
    std::string out;
    for (std::size_t i = 0; i < title.size(); ++i) {
        // A single ampersand is dropped and a doubled one becomes one: "&File" gives "File" and
        // "Cut && Paste" gives "Cut & Paste". An ampersand at the end of the title is dropped too.
        if (title[i] == '&') {
            if (i + 1 < title.size() && title[i + 1] == '&') {
                out.push_back('&');
                ++i;
            }
            continue;
        }
        out.push_back(title[i]);
    }
    return out;
}

int HMenu::insertCommandAt(int index, const std::string& title, std::uint32_t command, std::uint32_t flags,
                           std::uint32_t shortcut)
{
    if (index < 0)
        index = int(m_items->size());
    // Both items are in the application list from the start, so no item is added here and the
    // index returned names no new entry.
    if (command == kAbout || command == kQuit) {
        s_mapCommandShortcuts[kCommandQ] = kQuit;
        m_special = kQuit;
        return index;
    }
    if (command == kPreferences) {
        auto& app = *applicationItems();
        s_mapCommandShortcuts[kCommandComma] = kPreferences;
        m_special = kPreferences;
        // One item for the process, however many bars are built.
        for (const Item& item : app)
            if (item.command == kPreferences)
                return index;
        Item separator;
        separator.separator = true;
        // Both go in at index 2, the separator first, so that the second insert pushes it down.
        // The list About, separator, Quit becomes About, separator, Preferences, separator, Quit.
        place(app, 2, separator);
        Item preferences;
        preferences.title = makeTitleString(title);
        preferences.command = kPreferences;
        preferences.shortcut = kCommandComma;
        place(app, 2, preferences);
        s_mapCommandShortcuts[kCommandComma] = kPreferences;
        m_special = kPreferences;
        return index;
    }
    Item item;
    item.title = makeTitleString(title);
    item.command = command;
    item.flags = flags;
    item.shortcut = shortcut;
    // Zero means no shortcut. A shortcut used twice belongs to the command inserted last, because
    // the map is shared by all menus.
    if (shortcut != 0)
        s_mapCommandShortcuts[shortcut] = command;
    return place(*m_items, index, std::move(item));
}

int HMenu::insertSubMenuAt(int index, const std::string& title, const HPopupMenu& menu)
{
    // An empty popup is refused with -1, so it must have its items before it is attached.
    if (menu.getItems().empty())
        return -1;
    Item item;
    item.title = makeTitleString(title);
    // The list is shared and not copied: items added to the popup later appear in this submenu as
    // well.
    item.submenu = menu.m_items;
    return place(*m_items, index, std::move(item));
}

int HMenu::insertSeparatorAt(int index)
{
    Item item;
    item.separator = true;
    return place(*m_items, index, std::move(item));
}

bool HMenu::getItemEnabledId(std::uint32_t command) const
{
    for (const Item& item : *m_items)
        if (!item.separator && item.command == command)
            return (item.flags & 1) == 0;
    return false;
}

bool HMenu::getItemCheckedId(std::uint32_t command) const
{
    for (const Item& item : *m_items)
        if (!item.separator && item.command == command)
            return (item.flags & 2) != 0;
    return false;
}

void HMenu::setItemEnabledId(std::uint32_t command, bool enabled)
{
    // Every item with this command is changed, while the getter reads the first one only. The
    // other flag bits are kept.
    for (Item& item : *m_items)
        if (!item.separator && item.command == command)
            item.flags = enabled ? item.flags & ~1u : item.flags | 1u;
}

void HMenu::setItemCheckedId(std::uint32_t command, bool checked)
{
    for (Item& item : *m_items)
        if (!item.separator && item.command == command)
            item.flags = checked ? item.flags | 2u : item.flags & ~2u;
}

void HMenuBar::create()
{
    if (m_created)
        return;
    Item app;
    app.title = "Tessora";
    app.submenu = applicationItems();
    // Goes in front of whatever was inserted before, so the indexes of those menus rise by one.
    m_items->insert(m_items->begin(), std::move(app));
    m_created = true;
}

HMenu HMenuBar::getApplicationMenu()
{
    // A local derived type is used to build a menu around an existing list. The menu returned
    // shares the application list, so changes made through it reach every bar.
    struct Access : HMenu {
        explicit Access(std::shared_ptr<std::vector<Item>> items) : HMenu(std::move(items)) {}
    };
    return Access(applicationItems());
}

} // namespace OV::UIA
