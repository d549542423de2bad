#pragma once
// Menu bars of the graphical session (GTK) from a plain description: titles, command ids,
// separators, submenus and shortcuts (the program's shortcut codes: the key in the low 16 bits,
// 0x10000 a function key, 0x10000000 Shift, 0x20000000 Ctrl, 0x40000000 Super, 0x80000000 Alt).
// Shortcuts become the window's accelerators once the bar is shown in a window. Main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::gui {

struct MenuEntry {
    std::string title;
    std::uint32_t command = 0;
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    std::uint32_t shortcut = 0;
    std::vector<MenuEntry> submenu;
    // The caller's token for the submenu, handed back when it opens.
    const void* submenuTag = nullptr;
};

struct MenuCallbacks {
    // A chosen item's command.
    std::function<void(std::uint32_t)> activate;
    // A menu (the tag of its entry) is about to open.
    std::function<void(const void*)> opening;
    // Asked for each command item of an opening menu: the item's state (as it stands on entry)
    // or false when nobody answered, which leaves the item enabled.
    std::function<bool(const void*, std::uint32_t, bool& enabled, bool& checked)> validate;
};

// A GtkMenuBar of the top-level entries (each with its submenu); null without a display.
void* buildMenuBar(const std::vector<MenuEntry>& menus, MenuCallbacks callbacks);
// The text GTK shows for a shortcut ("Ctrl+S"); empty for a code without a key.
std::string shortcutLabel(std::uint32_t shortcut);
// The titles, shortcut labels and sensitivity of a built bar's items, one line per item
// ("Tessora/Quit Tessora\tCtrl+Q"), for checks.
std::vector<std::string> describeMenuBar(void* menuBar);
// The accelerator group (GtkAccelGroup) of a built bar.
void* acceleratorGroupOf(void* menuBar);
// Chooses the item of a command as the user would (false when no item has it).
bool activateMenuCommand(void* menuBar, std::uint32_t command);
// Where a top-level menu's title (by index) or a command's item shows on screen, while shown;
// false when it is not on screen.
bool menuTitleScreenRect(void* menuBar, int index, int& x, int& y, int& width, int& height);
bool menuItemScreenRect(void* menuBar, std::uint32_t command, int& x, int& y, int& width, int& height);
// Whether the item of a command is checked.
bool isMenuCommandChecked(void* menuBar, std::uint32_t command);

} // namespace platform::gui
