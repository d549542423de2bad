/*
 * A button that opens a popup menu and passes the chosen entry on as its own value. onEvent opens
 * the menu on a press or a release, depending on the behaviour, and the menu answers through
 * onControlEvent, where the button is its listener. The press counter links both halves: leaving
 * zero announces the start of an interaction and returning to zero announces its end. Mouse
 * capture moves between button and menu. The menu must be closed before the button is destroyed or
 * changes its form.
 */
#include "qgl/Menus/ButtonMenu.h"

#include "gp/Stream.h"
#include "qgl/Form.h"
#include "qgl/Lib.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

#include <algorithm>

namespace OV::QGL {

std::int32_t ButtonMenuControlBase<PopupMenu>::s_enPopupLocation = 0;

ButtonMenuControlBase<PopupMenu>::ButtonMenuControlBase()
{
    setAutoOnOff(false);
    setNotificationsSuppressed(true);
}

ButtonMenuControlBase<PopupMenu>::~ButtonMenuControlBase()
{
    if (m_menu.isOpen())
        m_menu.close(true);
}

const char* ButtonMenuControlBase<PopupMenu>::getClassID()
{
    return "ButtonMenu";
}

Control* ButtonMenuControlBase<PopupMenu>::createControl()
{
    return new ButtonMenuControl;
}

bool ButtonMenuControlBase<PopupMenu>::getEmulateMouseUpOnLostMouseCapture() const
{
    return false;
}

void ButtonMenuControlBase<PopupMenu>::updateCaption()
{
    if (!m_bUseMenuItemAsCaption)
        return;
    // The choice may have been made in a submenu, so the menu reported as selected is asked first
    // and the top menu serves as fallback. Without a selected entry the caption stays unchanged.
    PopupMenu* menu = m_menu.getSelectedMenu();
    if (menu == nullptr)
        menu = &m_menu;
    const PopupMenu::Entry* entry = menu->getEntry(menu->getSelectedIndex());
    if (entry != nullptr)
        setText(entry->m_strSecondaryText.empty() ? entry->m_strText : entry->m_strSecondaryText);
}

void ButtonMenuControlBase<PopupMenu>::giveCaptureToMenu(std::uint32_t eventId, void* eventData)
{
    doReleaseMouseCapture(eventId, eventData);
    m_menu.setMouseCapture();
}

void ButtonMenuControlBase<PopupMenu>::onInit(Form* form)
{
    SwitchControl::onInit(form);
    // onControlEvent ignores events whose ID differs from the button's, so the menu has to carry
    // the same ID.
    m_menu.setID(getID());
    // The flag keeps a repeated onInit from registering the button twice, which could deliver each
    // menu event twice. onDestroy resets it.
    if (!m_bListenerRegistered) {
        m_menu.addEventListener(this);
        m_bListenerRegistered = true;
    }
    updateCaption();
}

void ButtonMenuControlBase<PopupMenu>::onDestroy()
{
    // The menu is closed while the button is still registered as its listener, and the listener is
    // removed afterwards.
    if (m_menu.isOpen())
        m_menu.close(true);
    if (m_bListenerRegistered) {
        m_menu.removeEventListener(this);
        m_bListenerRegistered = false;
    }
    SwitchControl::onDestroy();
}

void ButtonMenuControlBase<PopupMenu>::onFormChanged()
{
    if (m_menu.isOpen())
        m_menu.close(true);
}

bool ButtonMenuControlBase<PopupMenu>::onEvent(std::uint32_t eventId, void* eventData)
{
    if (eventId == UIA::EventId::kKeyDown && m_menu.isOpen() && eventData != nullptr &&
        (static_cast<UIA::KeyEventData*>(eventData)->key & UIA::KeyEventData::kCodeMask) == 1) {
        doReleaseMouseCapture(eventId, eventData);
        m_menu.close(true);
        // Closing the menu may already have reset the counter through onControlEvent. Checking it
        // here avoids a second end notification. The counter is cleared before listeners run, so
        // they see the interaction as finished.
        if (getPressCounter() != 0) {
            setPressCounter(0);
            ControlEventData ended{eventId, eventData};
            notifyListeners(ControlEvent::kInteractionEnd, &ended, false);
        }
        return true;
    }
    // While the menu is open, pointer moves belong to it. It takes over the capture and gets this
    // event directly, so that the move which caused the handover is not lost.
    if (eventId == UIA::EventId::kMouseMove && m_menu.isOpen()) {
        giveCaptureToMenu(eventId, eventData);
        m_menu.onEvent(eventId, eventData);
        return true;
    }
    if (eventId == UIA::EventId::kMouseButton && eventData != nullptr) {
        auto* mouse = static_cast<UIA::MouseButtonEventData*>(eventData);
        const bool buttonOk = !getLeftButtonOnly() || mouse->button == UIA::MouseButtonEventData::kLeft;
        // A toggle button opens on press and a release-inside button on release. Other
        // combinations go straight to SwitchControl.
        const bool opens = (mouse->action == UIA::MouseButtonEventData::kPress && getBehaviour() == eToggle) ||
                           (mouse->action == UIA::MouseButtonEventData::kRelease && getBehaviour() == eReleaseInside);
        if (buttonOk && opens) {
            MenuEventData opening;
            opening.eventId = eventId;
            opening.eventData = eventData;
            opening.menu = &m_menu;
            // Sent before popup and with a pointer to the menu, so listeners can still adjust the
            // entries before they are shown.
            notifyListeners(100101, &opening, true);
            const std::uint32_t presses = getPressCounter();
            setPressCounter(presses + 1);
            if (presses == 0) {
                ControlEventData started{eventId, eventData};
                notifyListeners(ControlEvent::kInteractionStart, &started, false);
            }
            // The value 2 means that the setting shared by all such buttons applies. With 0 the
            // menu starts at the button's upper left corner, with 1 at its lower left corner, and
            // with any other result no popup is called.
            const std::int32_t location = m_enPopupLocation == 2 ? s_enPopupLocation : m_enPopupLocation;
            if (location == 0 || location == 1) {
                const OV::GP::Rect& r = getPosition();
                m_menu.popup({r.left, location == 1 ? r.bottom : r.top}, getForm(), true, false);
                if (m_menu.isOpen() && mouse->action == UIA::MouseButtonEventData::kRelease)
                    m_menu.setMouseCapture();
            }
        }
    }
    return SwitchControl::onEvent(eventId, eventData);
}

bool ButtonMenuControlBase<PopupMenu>::onControlEvent(std::uint32_t controlId, std::uint32_t eventId,
                                                      ControlEventData* data)
{
    if (controlId != getID())
        return false;
    if (eventId == 100101) {
        if (getBehaviour() == eToggle)
            setClicked(false);
        releaseMouseCapture();
        if (getPressCounter() != 0) {
            setPressCounter(0);
            ControlEventData ended{100101, data};
            notifyListeners(ControlEvent::kInteractionEnd, &ended, false);
        }
        return true;
    }
    // The value is stored before listeners are told, so getValue already gives the new choice. The
    // caption follows after them and thus picks up changes they make to the entry. A negative
    // index means nothing was chosen, but the button is still released.
    if (eventId == ControlEvent::kAction) {
        const std::int32_t index = data != nullptr ? static_cast<PopupMenu::PopupMenuEventData*>(data)->value : -1;
        if (index >= 0) {
            setValue(std::uint32_t(index));
            ControlDataEventData chosen;
            chosen.eventId = ControlEvent::kAction;
            chosen.eventData = data;
            chosen.value = getValue();
            notifyListeners(ControlEvent::kAction, &chosen, false);
            updateCaption();
        }
        if (getBehaviour() == eToggle)
            setClicked(false);
        releaseMouseCapture();
        if (getPressCounter() != 0) {
            // An action takes back one opening, unlike event 100101 above, which clears the
            // counter at once. With a counter of 2 the first action leaves 1 and sends no end, and
            // the second one sends it.
            setPressCounter(getPressCounter() - 1);
            if (getPressCounter() == 0) {
                ControlEventData ended{ControlEvent::kAction, data};
                notifyListeners(ControlEvent::kInteractionEnd, &ended, false);
            }
        }
        return true;
    }
    return true;
}

bool ButtonMenuControlBase<PopupMenu>::read(OV::GP::Stream& stream)
{
    if (!SwitchControl::read(stream))
        return false;
    const std::uint32_t version = stream.readU32();
    // Data newer than this code is refused, because its layout is unknown. The caption flag exists
    // from version 2 on, so for older data the current setting stays.
    if (version > kResourceVersion) {
        Lib::reportInvalidVersion("Invalid ButtonMenu control resource version!");
        return false;
    }
    if (version >= 2)
        m_bUseMenuItemAsCaption = stream.readU8() != 0;
    return m_menu.read(stream);
}

bool ButtonMenuControlBase<PopupMenu>::write(OV::GP::Stream& stream)
{
    if (!SwitchControl::write(stream))
        return false;
    // The order of base data, version, flag and menu must match read. A new field needs a higher
    // kResourceVersion and a version check there.
    stream.writeU32(kResourceVersion);
    stream.writeU8(m_bUseMenuItemAsCaption ? 1 : 0);
    return m_menu.write(stream);
}

ButtonMenuControl::ButtonMenuControl()
{
    m_menu.setOpenButtons(0);
}

ButtonMenuControl::~ButtonMenuControl() = default;

} // namespace OV::QGL
