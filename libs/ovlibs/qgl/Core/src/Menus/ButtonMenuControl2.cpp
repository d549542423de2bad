/*
 * Implements a switch button that opens a popup menu when it is pressed and mirrors that menu's
 * state in its own value and caption. A press in onEvent works out a window position and hands it
 * to m_popup; the popup reports back through onControlEvent, which switches the value, records the
 * chosen entry and tells the button's own listeners. Both sides share one control ID, copied in
 * onInit, and a flag keeps the listener registration paired across onInit, onDestroy and the
 * destructor. While the popup is active, mouse capture is passed on to it.
 */
#include "qgl/Menus/ButtonMenu.h"

#include "gp/GetTextDomain.h"
#include "gp/Stream.h"
#include "qgl/Form.h"
#include "qgl/FormContainer.h"
#include "qgl/FormManager.h"
#include "qgl/Lib.h"
#include "qgl/ManagerContainer.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

namespace OV::QGL {

using DETAIL::CommonMenuEntry;
using DETAIL::MenuEntry;

// Shared default place for the popup, used by buttons whose own m_enPopupLocation is 2. In onEvent
// 0 means the button's top left corner and 1 means below its left edge.
std::int32_t ButtonMenuControl2::s_enPopupLocation = 1;

ButtonMenuControl2::ButtonMenuControl2()
{
    setAutoOnOff(false);
    setNotificationsSuppressed(true);
    m_popup.setStandardFontID(0);
}

ButtonMenuControl2::~ButtonMenuControl2()
{
    // The popup's levels report their closing to this button: detach before it goes.
    if (m_bListenerRegistered) {
        m_popup.removeEventListener(this);
        m_bListenerRegistered = false;
    }
}

Control* ButtonMenuControl2::createControl()
{
    return new ButtonMenuControl2;
}

bool ButtonMenuControl2::getEmulateMouseUpOnLostMouseCapture() const
{
    return false;
}

// Clears the selection first, so an index past the last top-level entry leaves nothing selected
// and the caption as it was. The caption follows the entry only if m_bUseMenuItemAsCaption is set,
// and an entry that merely opens a sub-menu does not change it.
void ButtonMenuControl2::setSelectedEntry(unsigned int index)
{
    m_popup.setSelectedEntry(nullptr);
    const DETAIL::MenuPath at{int(index)};
    if (index < unsigned(m_popup.getNumEntries({})))
        m_popup.setSelectedEntry(m_popup.getMenuEntry(at));
    MenuEntry* entry = m_popup.getSelectedEntry();
    if (entry == nullptr || !m_bUseMenuItemAsCaption || entry->getMenuEntryType() == MenuEntry::eSubMenuEntry)
        return;
    if (const auto* common = dynamic_cast<const CommonMenuEntry*>(entry))
        setText(common->m_strText);
}

void ButtonMenuControl2::onInit(Form* form)
{
    SwitchControl::onInit(form);
    m_popup.setSelectedEntry(nullptr);
    // The popup takes the button's ID because onControlEvent drops events whose control ID differs
    // from getID().
    m_popup.setID(getID());
    // The flag stops a second onInit from registering the button twice.
    if (!m_bListenerRegistered) {
        m_popup.addEventListener(this);
        m_bListenerRegistered = true;
    }
}

void ButtonMenuControl2::onDestroy()
{
    // Closing comes before the listener is removed, so the button is still registered when the
    // levels report that they close.
    if (m_popup.isActive() && m_popup.isOpen())
        m_popup.close();
    m_popup.setSelectedEntry(nullptr);
    if (m_bListenerRegistered) {
        m_popup.removeEventListener(this);
        m_bListenerRegistered = false;
    }
    SwitchControl::onDestroy();
}

void ButtonMenuControl2::onFormChanged()
{
    if (m_popup.isActive() && m_popup.isOpen())
        m_popup.close();
}

void ButtonMenuControl2::releaseFormCapture()
{
    if (m_form != nullptr && m_form->getCaptureControl() != nullptr)
        m_form->releaseMouseCapture();
}

// Whatever control holds the form's capture must let go first; only then is the popup asked to
// take it.
void ButtonMenuControl2::giveCaptureToPopup()
{
    releaseFormCapture();
    if (m_form != nullptr)
        m_popup.setMouseCapture(*m_form);
}

bool ButtonMenuControl2::onEvent(std::uint32_t eventId, void* eventData)
{
    namespace Id = UIA::EventId;
    // Escape drops the selection before closing. The key is consumed here and does not reach
    // SwitchControl.
    if (eventId == Id::kKeyDown && m_popup.isActive() && eventData != nullptr &&
        static_cast<const UIA::KeyEventData*>(eventData)->code() == UIA::KeyCode::kEscape) {
        m_popup.setSelectedEntry(nullptr);
        if (m_popup.isOpen())
            m_popup.close();
        return true;
    }
    // With an active popup, moves over the button serve only to hand over the capture, so the
    // switch does not track them.
    if (eventId == Id::kMouseMove && m_popup.isActive()) {
        giveCaptureToPopup();
        return true;
    }
    if (eventId == Id::kMouseButton && eventData != nullptr) {
        auto* mouse = static_cast<UIA::MouseButtonEventData*>(eventData);
        const bool buttonOk = !getLeftButtonOnly() || mouse->button == UIA::MouseButtonEventData::kLeft;
        if (mouse->action == UIA::MouseButtonEventData::kPress && buttonOk) {
            // Listeners hear about the opening before the popup is placed, and get a pointer to
            // it, so changes they make to its entries are in place when it opens.
            MenuEventData opening;
            opening.eventId = eventId;
            opening.eventData = eventData;
            opening.menu = &m_popup;
            notifyListeners(100101, &opening, true);
            const std::int32_t location = m_enPopupLocation == 2 ? s_enPopupLocation : m_enPopupLocation;
            // Any other location value opens nothing. With location 1, no offsets and a button at
            // left 10, top 20, right 90, bottom 40, the popup point is (10, 40) before translation
            // to window coordinates.
            if ((location == 0 || location == 1) && m_form != nullptr) {
                const OV::GP::Rect& r = getPosition();
                OV::GP::Point at = location == 1 ? OV::GP::Point{r.left + m_iPopupOffsetX, r.bottom + m_iPopupOffsetY}
                                                 : OV::GP::Point{r.left, r.top};
                m_form->translatePointToWindow(at);
                // The form manager is reached through form, container and frame; if one link is
                // null, the press still goes to SwitchControl but no menu appears.
                FormContainer* container = m_form->getFormContainer();
                ManagerContainer* frame = container != nullptr ? container->getManagerContainer() : nullptr;
                if (frame != nullptr && frame->getFormManager() != nullptr)
                    m_popup.popup(at, frame->getFormManager());
            }
        } else if (mouse->action == UIA::MouseButtonEventData::kRelease && m_popup.isActive()) {
            giveCaptureToPopup();
        }
    }
    return SwitchControl::onEvent(eventId, eventData);
}

// Translates the popup's reports into button state. data may be null, so menuData is tested before
// its path is read, and a missing path counts as an empty one when an entry is chosen.
bool ButtonMenuControl2::onControlEvent(std::uint32_t controlId, std::uint32_t eventId, ControlEventData* data)
{
    if (controlId != getID())
        return false;
    const auto* menuData = static_cast<const PopupMenuControlBase::MenuEventData*>(data);
    switch (eventId) {
    case PopupMenuControlBase::kEventLevelCreated:
        m_popup.setSelectedEntry(nullptr);
        setValue(1);
        notifyListeners(100102, data, false);
        return true;
    case PopupMenuControlBase::kEventLevelClosed:
        // An empty path stands for the top level. When only a sub-menu closes the button stays
        // switched on.
        if (menuData != nullptr && menuData->path != nullptr && menuData->path->empty()) {
            setValue(0);
            doReleaseMouseCapture(0, nullptr);
        }
        m_popup.setSelectedEntry(nullptr);
        notifyListeners(100103, data, false);
        return true;
    case PopupMenuControlBase::kEventEntryChosen: {
        const DETAIL::MenuPath empty;
        const DETAIL::MenuPath& path = menuData != nullptr && menuData->path != nullptr ? *menuData->path : empty;
        std::int32_t type = 0;
        if (!path.empty()) {
            // Paths outside the tree are refused by the tree; the first index names the top-level entry.
            type = m_popup.getMenuEntryType(path);
            const int index = path.size() == 1 ? path.front() : 0;
            // Type 0 means the tree has no entry at this path, so neither the selection nor the
            // listeners are touched. Otherwise the selection is updated before kAction goes out.
            if (type != 0) {
                setSelectedEntry(unsigned(path.size() == 1 ? index : 0));
                notifyListeners(ControlEvent::kAction, data, false);
            }
        }
        // A toggle button pops back up once the choice is final; choosing an entry that leads to a
        // sub-menu leaves it clicked.
        if ((path.empty() || type != MenuEntry::eSubMenuEntry) && getBehaviour() == eToggle)
            setClicked(false);
        releaseFormCapture();
        return true;
    }
    case ControlEvent::kInteractionEnd: return m_popup.getSelectedEntry() == nullptr;
    default: return false;
    }
}

bool ButtonMenuControl2::read(OV::GP::Stream& stream)
{
    if (!SwitchControl::read(stream))
        return false;
    const std::uint32_t version = stream.readU32();
    // Records older than version 2 have no caption byte, so the flag keeps its current value for
    // them.
    if (version >= 2)
        m_bUseMenuItemAsCaption = stream.readU8() != 0;
    m_popup.clear();
    m_popup.setSelectedEntry(nullptr);
    // The qualified call reads just the Control part of the popup; its entries are read below.
    if (!m_popup.Control::read(stream))
        return false;
    if (stream.readU32() >= 2) {
        Lib::reportInvalidVersion("Invalid PopupMenu control resource version!");
        return false;
    }
    const std::uint32_t count = stream.readU32();
    for (std::uint32_t i = 0; i < count && Lib::isStreamGood(stream); ++i) {
        if (stream.readU8() != 0) {
            auto* separator = new DETAIL::SeparatorMenuEntry;
            separator->m_bEnabled = false;
            separator->m_bSelectable = false;
            m_popup.appendEntry({}, separator);
            continue;
        }
        const std::string raw = stream.readString();
        const std::int32_t userData = stream.readS32();
        // Checked before allocating, so a record that ends in the middle of an entry adds no
        // half-read one.
        if (!Lib::isStreamGood(stream))
            break;
        auto* entry = new CommonMenuEntry;
        entry->m_strText = GP::GetResourceTextDomain().get(raw);
        entry->m_userData.m_iUserData = userData;
        m_popup.appendEntry({}, entry);
    }
    // The menu is closed after loading, so a switched-on value that came with the record is reset.
    if (getValue() != 0) {
        setValue(0);
        invalidate(0);
    }
    setSelectedEntry(0);
    return Lib::isStreamGood(stream);
}

// The whole record, so that a written button reads back with its top-level entries; entries of
// sub-menus have no place in it.
bool ButtonMenuControl2::write(OV::GP::Stream& stream)
{
    if (!SwitchControl::write(stream))
        return false;
    stream.writeU32(kResourceVersion);
    stream.writeU8(m_bUseMenuItemAsCaption ? 1 : 0);
    if (!m_popup.Control::write(stream))
        return false;
    stream.writeU32(kMenuVersion);
    const std::int32_t count = m_popup.getNumEntries({});
    stream.writeU32(std::uint32_t(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const MenuEntry* entry = m_popup.getMenuEntry({i});
        const auto* common = dynamic_cast<const CommonMenuEntry*>(entry);
        // Entries that are not CommonMenuEntry objects are stored as the single byte 1, which read
        // turns into a separator.
        if (common == nullptr) {
            stream.writeU8(1);
            continue;
        }
        stream.writeU8(0);
        stream.writeString(common->m_strText);
        // Only user data of kind 0 is written as a number; other kinds are stored as 0 to keep the
        // record layout.
        stream.writeS32(common->m_eUserDataKind == 0 ? common->m_userData.m_iUserData : 0);
    }
    return Lib::isStreamGood(stream);
}

} // namespace OV::QGL
