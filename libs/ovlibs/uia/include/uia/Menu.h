#pragma once
// Menus, as far as the application object uses them while the menu layer is not built: the menu
// bar is a plain value without a native menu, and the static table of command shortcuts (key code
// with modifier bits to command number) that setMenu hands to the accelerator manager. Main thread.

#include <cstdint>
#include <map>

namespace OV::UIA {

class HMenuBar {
public:
    // Whether a native menu backs the bar; never in the headless menu layer.
    bool hasNativeMenu() const noexcept { return false; }
};

class HMenu {
public:
    // Key code with modifier bits -> command number, filled while menus are built.
    static std::map<std::uint32_t, std::uint32_t> s_mapCommandShortcuts;
};

} // namespace OV::UIA
