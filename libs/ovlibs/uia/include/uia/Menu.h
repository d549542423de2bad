#pragma once
// Menus: the menu bar of the stand-alone program, built from HMenuBar, HPopupMenu and HMenu with
// commands named by 32-bit ids (four-character codes). The bar's first menu is the application
// menu "Tessora" with About ('abou'), Preferences ('pref', once inserted) and Quit ('quit',
// Ctrl+Q). A chosen item reaches the application as command event 1200; menus ask the
// application with 1202 (which menu) and 1201 (each item: enabled, checked) before they open. Menus are values that
// share their items; with a display the main window shows the bar. Main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace OV::UIA {

class HPopupMenu;

class HMenu {
public:
    struct Item {
        std::string title;
        std::uint32_t command = 0;
        // Bit 0 disabled, bit 1 checked.
        std::uint32_t flags = 0;
        std::uint32_t shortcut = 0;
        bool separator = false;
        std::shared_ptr<std::vector<Item>> submenu;
    };

    HMenu() = default;
    virtual ~HMenu() = default;

    // index < 0 appends. 'abou' and 'quit' go into no menu (the application menu holds them);
    // 'pref' goes into the application menu. Returns the index used.
    int insertCommandAt(int index, const std::string& title, std::uint32_t command, std::uint32_t flags,
                        std::uint32_t shortcut);
    // A popup menu without items is not inserted (-1).
    int insertSubMenuAt(int index, const std::string& title, const HPopupMenu& menu);
    int insertSeparatorAt(int index);
    // False when the menu has no item of that command.
    bool getItemEnabledId(std::uint32_t command) const;
    bool getItemCheckedId(std::uint32_t command) const;
    // What a validation (1201) sets; nothing when the menu has no item of that command.
    void setItemEnabledId(std::uint32_t command, bool enabled);
    void setItemCheckedId(std::uint32_t command, bool checked);
    std::uint32_t getSpecialCommand() const noexcept { return m_special; }
    const std::vector<Item>& getItems() const noexcept { return *m_items; }

    // "&" marks are dropped, "&&" stands for "&".
    static std::string makeTitleString(const std::string& title);

    // Shortcut code (Keys) -> command, filled while menus are built.
    static std::map<std::uint32_t, std::uint32_t> s_mapCommandShortcuts;

protected:
    // A handle on items another menu holds.
    explicit HMenu(std::shared_ptr<std::vector<Item>> items) : m_items(std::move(items)) {}

    std::shared_ptr<std::vector<Item>> m_items = std::make_shared<std::vector<Item>>();
    std::uint32_t m_special = 0;
};

class HPopupMenu : public HMenu {
public:
    void create(int) {}
};

class HMenuBar : public HMenu {
public:
    // The bar with the application menu as its first menu.
    void create();
    // The process's application menu, made on first use.
    static HMenu getApplicationMenu();
    bool hasNativeMenu() const noexcept { return m_created; }

private:
    bool m_created = false;
};

} // namespace OV::UIA
