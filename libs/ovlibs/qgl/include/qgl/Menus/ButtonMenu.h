#pragma once
// Button menus: switches that open a menu and show the chosen entry as their caption. The
// button listens to its own embedded menu, which carries the button's control id, and turns the
// menu's events into its own: 100101 just before the menu opens (the application fills it
// there), 100001 with the chosen index as value, 100004 and 100005 around the press. Owned by
// its form; the menu is owned by the button. Main thread.

#include "qgl/Controls/SwitchControl.h"
#include "qgl/Menus/PopupMenu.h"
#include "qgl/Menus/PopupMenuControl.h"

#include <cstdint>

namespace OV::QGL {

template <class MenuT>
class ButtonMenuControlBase;

// The button of a self-drawing popup menu; the switch value is the chosen index.
template <>
class ButtonMenuControlBase<PopupMenu> : public SwitchControl, public ControlListener {
public:
    // Data of 100101: the causing press and the menu about to open.
    struct MenuEventData : ControlEventData {
        PopupMenu* menu = nullptr;
    };

    static constexpr std::uint32_t kResourceVersion = 2;
    // Where menus open when a button asks for the class default (2): 0 top-left, 1 bottom-left.
    static std::int32_t s_enPopupLocation;

    ButtonMenuControlBase();
    ~ButtonMenuControlBase() override;

    static const char* getClassID();
    static Control* createControl();

    bool onEvent(std::uint32_t eventId, void* eventData) override;
    void onInit(Form* form) override;
    void onDestroy() override;
    void onFormChanged() override;
    bool read(OV::GP::Stream& stream) override;
    bool write(OV::GP::Stream& stream) override;
    bool getEmulateMouseUpOnLostMouseCapture() const override;
    bool onControlEvent(std::uint32_t controlId, std::uint32_t eventId, ControlEventData* data) override;

    PopupMenu& getMenu() noexcept { return m_menu; }
    bool getUseMenuItemAsCaption() const noexcept { return m_bUseMenuItemAsCaption; }
    void setUseMenuItemAsCaption(bool use) noexcept { m_bUseMenuItemAsCaption = use; }

protected:
    void updateCaption();
    void giveCaptureToMenu(std::uint32_t eventId, void* eventData);

    PopupMenu m_menu;
    std::int32_t m_enPopupLocation = 2;
    bool m_bUseMenuItemAsCaption = true;
    bool m_bListenerRegistered = false;
};

class ButtonMenuControl : public ButtonMenuControlBase<PopupMenu> {
public:
    ButtonMenuControl();
    ~ButtonMenuControl() override;
};

// The button of a popup menu control with an entry tree; it holds the value 1 while the menu is
// open and 0 once it has closed, and shows the text of the chosen top-level entry. 100101 goes
// out just before the menu opens (with the popup, for the application to fill), 100102 and
// 100103 as menu levels open and close, 100001 with the path of a chosen entry.
class ButtonMenuControl2 : public SwitchControl, public ControlListener {
public:
    struct MenuEventData : ControlEventData {
        EasyPopupMenuControl* menu = nullptr;
    };

    static constexpr std::uint32_t kMenuVersion = 1;
    static constexpr std::uint32_t kResourceVersion = 2;
    // Where menus open when a button asks for the class default (2): 0 top-left, 1 bottom-left.
    static std::int32_t s_enPopupLocation;

    ButtonMenuControl2();
    ~ButtonMenuControl2() override;

    static Control* createControl();

    bool onEvent(std::uint32_t eventId, void* eventData) override;
    void onInit(Form* form) override;
    void onDestroy() override;
    void onFormChanged() override;
    // A menu record of version 2 or more is refused (reported once) instead of ending the program.
    bool read(OV::GP::Stream& stream) override;
    bool write(OV::GP::Stream& stream) override;
    bool getEmulateMouseUpOnLostMouseCapture() const override;
    bool onControlEvent(std::uint32_t controlId, std::uint32_t eventId, ControlEventData* data) override;

    // The top-level entry at the index becomes the selected one (none past the last).
    void setSelectedEntry(unsigned int index);
    DETAIL::MenuEntry* getSelectedEntry() const noexcept { return m_popup.getSelectedEntry(); }
    EasyPopupMenuControl& getPopup() noexcept { return m_popup; }
    bool getUseMenuItemAsCaption() const noexcept { return m_bUseMenuItemAsCaption; }
    void setUseMenuItemAsCaption(bool use) noexcept { m_bUseMenuItemAsCaption = use; }
    void setPopupOffset(std::int32_t x, std::int32_t y) noexcept
    {
        m_iPopupOffsetX = x;
        m_iPopupOffsetY = y;
    }

protected:
    void giveCaptureToPopup();
    void releaseFormCapture();

    std::int32_t m_enPopupLocation = 2;
    std::int32_t m_iPopupOffsetX = 0;
    std::int32_t m_iPopupOffsetY = 0;
    bool m_bListenerRegistered = false;
    bool m_bUseMenuItemAsCaption = false;
    EasyPopupMenuControl m_popup;
};

} // namespace OV::QGL
