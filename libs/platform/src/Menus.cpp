/*
 * Builds GTK menu bars from entry lists and connects them to a set of callbacks. Each command item
 * carries its command number as object data; choosing it, or pressing its accelerator, reaches
 * onActivate(), which passes the number on. Opening a menu runs onShow(), which asks the callbacks
 * for each item's enabled and checked state. The bar owns the callbacks and the accelerator group
 * that its nested menus use, so both last as long as the bar. The remaining functions look items
 * up by command to describe, activate or locate them.
 */
#include "platform/Menus.h"

#include "platform/Gui.h"

#include <gtk/gtk.h>

#include <cctype>
#include <memory>

namespace platform::gui {

namespace {

constexpr const char* kCommandKey = "orvane-command";
constexpr const char* kCallbacksKey = "orvane-callbacks";
constexpr const char* kAccelKey = "orvane-accel-group";
// The shortcut text the item's accelerator label shows.
constexpr const char* kLabelKey = "orvane-accel-label";
constexpr const char* kTagKey = "orvane-menu-tag";
// Set while an opening menu puts its items' check marks right, which must not choose them.
constexpr const char* kSyncingKey = "orvane-syncing";

// Splits a packed shortcut: the low 16 bits name the key, bit 0x10000 marks a function key, and
// the top four bits are modifiers. For example 0x20000043 has code 0x43, 'C', which becomes the
// key value for 'c' with Control, while 0x10005 gives F5. Returns false when the code maps to no
// key.
bool toAccelerator(std::uint32_t shortcut, guint& key, GdkModifierType& mods)
{
    const std::uint32_t code = shortcut & 0xFFFF;
    key = 0;
    if ((shortcut & 0x10000) != 0) {
        if (code >= 1 && code <= 12)
            key = GDK_KEY_F1 + code - 1;
    } else {
        switch (code) {
        case 1: key = GDK_KEY_Escape; break;
        case 2: key = GDK_KEY_BackSpace; break;
        case 3: key = GDK_KEY_Tab; break;
        case 5: key = GDK_KEY_Return; break;
        case 8: key = GDK_KEY_Insert; break;
        case 9: key = GDK_KEY_Delete; break;
        case 10: key = GDK_KEY_Home; break;
        case 11: key = GDK_KEY_End; break;
        case 12: key = GDK_KEY_Page_Up; break;
        case 13: key = GDK_KEY_Page_Down; break;
        case 14: key = GDK_KEY_Up; break;
        case 15: key = GDK_KEY_Down; break;
        case 16: key = GDK_KEY_Left; break;
        case 17: key = GDK_KEY_Right; break;
        default:
            // ASCII letters are lowered because upper and lower case have separate key values, and
            // Shift travels in the modifiers instead. Codes up to 0x20 that have no case above
            // leave the key at 0.
            if (code > 0x20)
                key = gdk_unicode_to_keyval(code < 0x80 ? guint(std::tolower(int(code))) : code);
            break;
        }
    }
    int m = 0;
    if ((shortcut & 0x10000000) != 0)
        m |= GDK_SHIFT_MASK;
    if ((shortcut & 0x20000000) != 0)
        m |= GDK_CONTROL_MASK;
    if ((shortcut & 0x40000000) != 0)
        m |= GDK_SUPER_MASK;
    if ((shortcut & 0x80000000) != 0)
        m |= GDK_MOD1_MASK;
    mods = GdkModifierType(m);
    return key != 0;
}

void setChecked(GtkWidget* item, bool checked);

// Runs when an item is clicked, when its accelerator is pressed and when activateMenuCommand() is
// called.
void onActivate(GtkMenuItem* item, gpointer callbacks)
{
    // setChecked() makes GTK emit "activate" again; without this test that nested signal would
    // send the command a second time.
    if (g_object_get_data(G_OBJECT(item), kSyncingKey) != nullptr)
        return;
    // Choosing an item leaves its check mark alone: only validation sets it.
    if (GTK_IS_CHECK_MENU_ITEM(item))
        setChecked(GTK_WIDGET(item), !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
    const auto command = std::uint32_t(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), kCommandKey)));
    const auto* cb = static_cast<const MenuCallbacks*>(callbacks);
    // Command 0 means the item has no command, so nothing is sent for it.
    if (command != 0 && cb->activate)
        cb->activate(command);
}

// Changing a check item's state emits "activate" just as a click does, so the flag is raised
// around the call for onActivate() to ignore it. The signal is delivered before the call returns,
// which is why the flag can be cleared straight afterwards.
void setChecked(GtkWidget* item, bool checked)
{
    if (!GTK_IS_CHECK_MENU_ITEM(item))
        return;
    g_object_set_data(G_OBJECT(item), kSyncingKey, GINT_TO_POINTER(1));
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
    g_object_set_data(G_OBJECT(item), kSyncingKey, nullptr);
}

// Before a menu shows: it is announced, then each command item is validated.
void onShow(GtkWidget* menu, gpointer callbacks)
{
    const auto* cb = static_cast<const MenuCallbacks*>(callbacks);
    const void* tag = g_object_get_data(G_OBJECT(menu), kTagKey);
    if (cb->opening)
        cb->opening(tag);
    if (!cb->validate)
        return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* c = children; c != nullptr; c = c->next) {
        GtkWidget* item = GTK_WIDGET(c->data);
        const auto command = std::uint32_t(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), kCommandKey)));
        // Separators and submenu titles never had a command stored, so their data reads as 0 and
        // they are skipped.
        if (command == 0)
            continue;
        // Both values start from the item's present state, so a validation that changes neither
        // leaves the item as it was.
        bool enabled = gtk_widget_get_sensitive(item);
        bool checked = GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
        // When validate returns false, the item is enabled and its check mark stays as it is.
        if (!cb->validate(tag, command, enabled, checked)) {
            gtk_widget_set_sensitive(item, TRUE);
            continue;
        }
        gtk_widget_set_sensitive(item, enabled);
        setChecked(item, checked);
    }
    // This frees only the list cells; the items belong to the menu.
    g_list_free(children);
}

// Calls itself for nested entries, handing down the same callbacks and accelerator group. The
// handlers keep the bare callbacks pointer, so it must stay valid for as long as the menus can
// emit signals.
GtkWidget* buildMenu(const std::vector<MenuEntry>& entries, const void* tag, MenuCallbacks* callbacks,
                     GtkAccelGroup* accel)
{
    GtkWidget* menu = gtk_menu_new();
    g_object_set_data(G_OBJECT(menu), kTagKey, const_cast<void*>(tag));
    gtk_menu_set_accel_group(GTK_MENU(menu), accel);
    g_signal_connect(menu, "show", G_CALLBACK(onShow), callbacks);
    for (const MenuEntry& entry : entries) {
        GtkWidget* item = nullptr;
        if (entry.separator) {
            item = gtk_separator_menu_item_new();
        } else if (!entry.submenu.empty()) {
            item = gtk_menu_item_new_with_label(entry.title.c_str());
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), buildMenu(entry.submenu, entry.submenuTag, callbacks, accel));
        } else {
            // Check items throughout, so that a validation may check any of them.
            item = gtk_check_menu_item_new_with_label(entry.title.c_str());
            // The initial check mark is set before "activate" is connected, since setting it emits
            // that signal and would otherwise send the command while the menu is being built.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
            g_object_set_data(G_OBJECT(item), kCommandKey, GUINT_TO_POINTER(entry.command));
            gtk_widget_set_sensitive(item, entry.enabled);
            g_signal_connect(item, "activate", G_CALLBACK(onActivate), callbacks);
            guint key = 0;
            GdkModifierType mods;
            if (entry.shortcut != 0 && toAccelerator(entry.shortcut, key, mods) && key != 0) {
                gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
                gchar* text = gtk_accelerator_get_label(key, mods);
                // The item takes over the label text and frees it when the item is destroyed;
                // describe() reads it back from here.
                g_object_set_data_full(G_OBJECT(item), kLabelKey, text, g_free);
            }
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    return menu;
}

// Adds one line per item, depth first, with the path of titles in front. A File menu holding Open
// with Ctrl+O, a separator and a disabled Save gives "File", "File/Open", a tab and "Ctrl+O", then
// "File/-", then "File/Save", a tab and "(disabled)".
void describe(GtkWidget* shell, const std::string& prefix, std::vector<std::string>& out)
{
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* c = children; c != nullptr; c = c->next) {
        GtkWidget* item = GTK_WIDGET(c->data);
        // Separators are menu items as well, so they have to be picked out before the label is
        // read.
        if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
            out.push_back(prefix + "-");
            continue;
        }
        const std::string title = prefix + gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
            out.push_back(title);
            describe(sub, title + "/", out);
            continue;
        }
        std::string line = title;
        if (const auto* text = static_cast<const gchar*>(g_object_get_data(G_OBJECT(item), kLabelKey)))
            line += std::string("\t") + text;
        if (!gtk_widget_get_sensitive(item))
            line += "\t(disabled)";
        out.push_back(line);
    }
    g_list_free(children);
}

// Searches depth first in menu order, so if two items share a command the first one is returned.
// The result is borrowed from the menu, and null means no match.
GtkWidget* findItem(GtkWidget* shell, std::uint32_t command)
{
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* c = children; c != nullptr && found == nullptr; c = c->next) {
        GtkWidget* item = GTK_WIDGET(c->data);
        if (!GTK_IS_MENU_ITEM(item))
            continue;
        if (std::uint32_t(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), kCommandKey))) == command)
            found = item;
        else if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
            found = findItem(sub, command);
    }
    g_list_free(children);
    return found;
}

} // namespace

void* buildMenuBar(const std::vector<MenuEntry>& menus, MenuCallbacks callbacks)
{
    if (!isAvailable())
        return nullptr;
    GtkWidget* bar = gtk_menu_bar_new();
    // The signal handlers need the callbacks after this function has returned, so they are moved
    // to the heap and deleted along with the bar.
    auto* owned = new MenuCallbacks(std::move(callbacks));
    g_object_set_data_full(G_OBJECT(bar), kCallbacksKey, owned,
                           [](gpointer p) { delete static_cast<MenuCallbacks*>(p); });
    GtkAccelGroup* accel = gtk_accel_group_new();
    // The bar takes over the creation reference to the group and drops it when it is destroyed.
    g_object_set_data_full(G_OBJECT(bar), kAccelKey, accel, g_object_unref);
    for (const MenuEntry& entry : menus) {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.title.c_str());
        if (!entry.submenu.empty())
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), buildMenu(entry.submenu, entry.submenuTag, owned, accel));
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
    }
    return bar;
}

// Gives the text GTK would show for the shortcut, or an empty string when toAccelerator() finds no
// key.
std::string shortcutLabel(std::uint32_t shortcut)
{
    guint key = 0;
    GdkModifierType mods;
    if (!toAccelerator(shortcut, key, mods) || key == 0)
        return {};
    gchar* text = gtk_accelerator_get_label(key, mods);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

std::vector<std::string> describeMenuBar(void* menuBar)
{
    std::vector<std::string> out;
    if (menuBar != nullptr)
        describe(GTK_WIDGET(menuBar), "", out);
    return out;
}

bool activateMenuCommand(void* menuBar, std::uint32_t command)
{
    GtkWidget* item = menuBar != nullptr ? findItem(GTK_WIDGET(menuBar), command) : nullptr;
    if (item == nullptr)
        return false;
    // Emits the same signal as a click, so the command goes through onActivate(). No menu is
    // shown, so onShow() does not validate the item first, and true means only that the item was
    // found.
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    return true;
}

namespace {

// Adds the widget's offset within its top-level window to that window's screen origin: an origin
// of (100, 50) and an offset of (8, 30) give (108, 80). The outputs are written only on success.
bool screenRectOf(GtkWidget* widget, int& x, int& y, int& width, int& height)
{
    // An item in a closed menu is not mapped and has no place on screen, so it fails here, as does
    // a null widget from a failed lookup.
    if (widget == nullptr || !gtk_widget_get_mapped(widget))
        return false;
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GdkWindow* window = gtk_widget_get_window(top);
    if (window == nullptr)
        return false;
    int ox = 0, oy = 0, wx = 0, wy = 0;
    gdk_window_get_origin(window, &ox, &oy);
    if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &wx, &wy))
        return false;
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    x = ox + wx;
    y = oy + wy;
    width = allocation.width;
    height = allocation.height;
    return true;
}

} // namespace

bool menuTitleScreenRect(void* menuBar, int index, int& x, int& y, int& width, int& height)
{
    if (menuBar == nullptr)
        return false;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menuBar));
    // An index past the end yields null, which screenRectOf() rejects. A negative one is clamped
    // for the lookup and then refused in the return.
    auto* item = static_cast<GtkWidget*>(g_list_nth_data(children, guint(index < 0 ? 0 : index)));
    g_list_free(children);
    return index >= 0 && screenRectOf(item, x, y, width, height);
}

bool menuItemScreenRect(void* menuBar, std::uint32_t command, int& x, int& y, int& width, int& height)
{
    return menuBar != nullptr && screenRectOf(findItem(GTK_WIDGET(menuBar), command), x, y, width, height);
}

bool isMenuCommandChecked(void* menuBar, std::uint32_t command)
{
    GtkWidget* item = menuBar != nullptr ? findItem(GTK_WIDGET(menuBar), command) : nullptr;
    // Reports the mark as the build or the latest validation left it, without asking the callbacks
    // again.
    return item != nullptr && GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
}

// The group is borrowed from the bar. Its shortcuts work only in a window it has been added to.
void* acceleratorGroupOf(void* menuBar)
{
    return menuBar != nullptr ? g_object_get_data(G_OBJECT(menuBar), kAccelKey) : nullptr;
}

} // namespace platform::gui
