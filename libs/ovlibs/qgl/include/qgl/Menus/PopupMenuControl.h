#pragma once
// Popup menu controls: a tree of menu entries shown as a cascade of list levels in a form
// manager's overlay, drawn into the window's picture like any form. The popup is a sub-form
// control whose inner form holds one level per open level (ids 0 .. count-1); it positions the
// levels against the overlay's edges, opens a hovered sub-menu after a delay of timer ticks,
// reports choices and closes itself. PopupMenuControl owns its entry tree (the control is the
// tree's root); EasyPopupMenuControl remembers a chosen entry and swallows a press outside the
// menu. Clients keep owning the popup; it owns its tree and, through its inner form, its levels.
// Main thread.

#include "qgl/Controls/SubFormControl.h"
#include "qgl/Menus/MenuControl.h"
#include "qgl/Menus/MenuEntry.h"

#include <cstdint>

namespace OV::QGL {

class FormManager;

class PopupMenuControlBase : public SubFormControl {
public:
    using MenuPath = DETAIL::MenuPath;
    using LevelControl = DETAIL::MenuControl<DETAIL::ListControlDefImpl>;

    static constexpr std::uint32_t kEventEntryChosen = 100001;
    static constexpr std::uint32_t kEventLevelCreated = 100101;
    static constexpr std::uint32_t kEventLevelClosed = 100102;
    static constexpr std::uint32_t kEventRowHighlighted = 100103;
    static constexpr std::uint32_t kDefaultID = 0xFFFABC;

    // The data of the popup's events: source event 0, the path (valid during the call) and, for
    // a created level, the level.
    struct MenuEventData : ControlEventData {
        const MenuPath* path = nullptr;
        LevelControl* level = nullptr;
        const MenuPath& getPath() const noexcept { return *path; }
    };

    PopupMenuControlBase();
    ~PopupMenuControlBase() override;

    virtual std::int32_t getNumEntries(const MenuPath& path) const = 0;
    virtual std::int32_t getMenuEntryType(const MenuPath& path) const = 0;
    virtual DETAIL::MenuEntry* getMenuEntry(const MenuPath& path) const = 0;
    virtual LevelControl* createMenuControl(const MenuPath& path, int indexOffset) = 0;
    virtual void onMenuEntrySelection(const MenuPath& path);

    bool onEvent(std::uint32_t eventId, void* eventData) override;
    void onInit(Form* form) override;
    void onDestroy() override;

    // Opens with the top-left corner at the point, in the overlay's coordinates; an open menu
    // closes first. Nothing opens without a form manager or a resource manager for the levels.
    void popup(const OV::GP::Point& point, FormManager* formManager);
    void close();
    // The level at the rectangle (popup coordinates), kept inside the overlay; the popup then
    // spans all levels.
    void setControlPosition(Control* level, const OV::GP::Rect& rect);
    void openSubMenu();

    // Used by the levels.
    // Removes open levels, deepest first, until at most `keep` remain.
    void closeLevelsBeyond(std::uint32_t keep);
    // The entry at the path opens its sub-menu when the countdown of the sub-menu delay ends.
    void armSubMenu(const MenuPath& path);
    bool sendMenuEvent(std::uint32_t eventId, const MenuPath& path, LevelControl* level = nullptr);
    LevelControl* getLevel(std::uint32_t id) const;
    Form* getInnerForm() const noexcept { return getEmbeddedForm(); }

    bool isOpen() const noexcept { return m_uNumOpenLevels != 0; }
    std::uint32_t getNumOpenLevels() const noexcept { return m_uNumOpenLevels; }
    FormManager* getFormManager() const noexcept { return m_pFormManager; }
    const MenuPath& getOpenPath() const noexcept { return m_listOpenPath; }
    std::int32_t getSubMenuCountdown() const noexcept { return m_iSubMenuCountdown; }
    std::int32_t getSubMenuDelay() const noexcept { return m_iSubMenuDelay; }
    void setSubMenuDelay(std::int32_t ticks) noexcept { m_iSubMenuDelay = ticks; }
    void setSubMenuOffset(std::int32_t x, std::int32_t y) noexcept
    {
        m_iSubMenuOffsetX = x;
        m_iSubMenuOffsetY = y;
    }

protected:
    // Creates, announces, adds, sizes and places a level with its top-left at the point.
    void addLevel(const MenuPath& path, OV::GP::Point at);

    FormManager* m_pFormManager = nullptr;
    std::uint32_t m_uNumOpenLevels = 0;
    std::int32_t m_iSubMenuOffsetX = -10;
    std::int32_t m_iSubMenuOffsetY = -10;
    MenuPath m_listOpenPath;
    std::int32_t m_iSubMenuCountdown = -1;
    std::int32_t m_iSubMenuDelay = 10;
};

// The popup with its own entry tree. Paths outside the tree are refused (null, 0 or false).
class PopupMenuControl : public PopupMenuControlBase, public DETAIL::MenuDataTreeNode {
public:
    static constexpr unsigned int kNoFont = 0xFFFFFFFFu;

    PopupMenuControl();
    ~PopupMenuControl() override;

    std::int32_t getNumEntries(const MenuPath& path) const override;
    std::int32_t getMenuEntryType(const MenuPath& path) const override;
    DETAIL::MenuEntry* getMenuEntry(const MenuPath& path) const override;
    DETAIL::StandardMenuControl* createMenuControl(const MenuPath& path, int indexOffset) override;
    using DETAIL::MenuDataTreeNode::appendEntry;
    using DETAIL::MenuDataTreeNode::clear;
    using DETAIL::MenuDataTreeNode::removeEntry;

    void setupStandardMenuControl(DETAIL::StandardMenuControl* level) const;
    void setStandardFontID(unsigned int id) noexcept { m_uStandardFontID = id; }
    void setDisabledFontID(unsigned int id) noexcept { m_uDisabledFontID = id; }
    void setSelectedFontID(unsigned int id) noexcept { m_uSelectedFontID = id; }
    unsigned int getStandardFontID() const noexcept { return m_uStandardFontID; }

protected:
    unsigned int m_uStandardFontID = kNoFont;
    unsigned int m_uDisabledFontID = kNoFont;
    unsigned int m_uSelectedFontID = kNoFont;
};

class EasyPopupMenuControl : public PopupMenuControl {
public:
    EasyPopupMenuControl() = default;
    ~EasyPopupMenuControl() override;

    bool onEvent(std::uint32_t eventId, void* eventData) override;
    void onInit(Form* form) override;
    void onDestroy() override;
    DETAIL::StandardMenuControl* createMenuControl(const MenuPath& path, int indexOffset) override;

    DETAIL::MenuEntry* getSelectedEntry() const noexcept { return m_pSelectedEntry; }
    void setSelectedEntry(DETAIL::MenuEntry* entry) noexcept { m_pSelectedEntry = entry; }
    bool isActive() const noexcept { return m_bActive; }

protected:
    DETAIL::MenuEntry* m_pSelectedEntry = nullptr;
    bool m_bActive = false;
};

} // namespace OV::QGL
