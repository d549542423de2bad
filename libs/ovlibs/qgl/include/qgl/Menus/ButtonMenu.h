#pragma once
// Button menus: switches that open a menu and show the chosen entry as their caption. The
// button listens to its own embedded menu, which carries the button's control id, and turns the
// menu's events into its own: 100101 just before the menu opens (the application fills it
// there), 100001 with the chosen index as value, 100004 and 100005 around the press. Owned by
// its form; the menu is owned by the button. Main thread.

#include "qgl/Controls/SwitchControl.h"
#include "qgl/Menus/PopupMenu.h"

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

} // namespace OV::QGL
