#include "qgl/Controls/ObjectBoxControl.h"

#include "gp/Stream.h"
#include "qgl/Form.h"
#include "qgl/FormContainer.h"
#include "qgl/FormManager.h"
#include "qgl/Lib.h"
#include "qgl/ManagerContainer.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

#include <algorithm>

namespace OV::QGL {

using DETAIL::MenuPath;
using DETAIL::StandardMenuControl;

// --- the drop-down ---

ObjectBoxControl::tDropDown::~tDropDown() = default;

StandardMenuControl* ObjectBoxControl::tDropDown::createMenuControl(const MenuPath& path, int indexOffset)
{
    StandardMenuControl* level =
        m_levelFactory ? m_levelFactory(path, indexOffset) : new StandardMenuControl(*this, path, indexOffset);
    setupStandardMenuControl(level);
    return level;
}

void ObjectBoxControl::tDropDown::onMenuEntrySelection(const MenuPath& path)
{
    if (m_pOwner != nullptr && !path.empty() && getMenuEntryType(path) == DETAIL::MenuEntry::eCommonEntry) {
        m_pOwner->m_search.m_iSelected = path.front();
        m_pOwner->endEditMode(0, nullptr);
        return;
    }
    PopupMenuControlBase::onMenuEntrySelection(path);
}

// --- the box ---

Control* ObjectBoxControl::createControl()
{
    return new ObjectBoxControl;
}

ObjectBoxControl::ObjectBoxControl()
{
    setReleaseFocusBeforeDataEvent(false);
    setFormLayer(0);
    setDrawMode(eDrawMode(1));
    if (getTextPanelItem().getColour() != 0xFFB0B0B0u) {
        getTextPanelItem().setColour(0xFFB0B0B0u);
        adjustSize();
        invalidate(0);
    }
    addEventListener(this);
    m_dropDown.addEventListener(this);
    m_dropDown.setStandardFontID(0);
    m_dropDown.m_pOwner = this;
}

ObjectBoxControl::~ObjectBoxControl()
{
    // The drop-down's levels report their closing to the box: detach before the box goes.
    m_dropDown.removeEventListener(this);
    m_dropDown.m_pOwner = nullptr;
}

bool ObjectBoxControl::read(OV::GP::Stream& stream)
{
    return TextEditControl::read(stream) && Lib::isStreamGood(stream);
}

bool ObjectBoxControl::write(OV::GP::Stream& stream)
{
    return TextEditControl::write(stream) && Lib::isStreamGood(stream);
}

void ObjectBoxControl::closeDropDown()
{
    if (m_dropDown.getNumEntries(m_dropDownPath) != 0 && m_dropDown.isOpen())
        m_dropDown.close();
}

void ObjectBoxControl::keepTextAndCancel()
{
    const std::string text = getText();
    cancelEditMode();
    setText(text);
}

void ObjectBoxControl::onDestroy()
{
    closeDropDown();
    TextEditControl::onDestroy();
}

void ObjectBoxControl::onReleaseKeyFocus()
{
    if (m_dropDown.getNumEntries(m_dropDownPath) == 0)
        keepTextAndCancel();
}

void ObjectBoxControl::showSelection()
{
    StandardMenuControl* level = m_dropDown.m_pLevelControl;
    if (level == nullptr)
        return;
    level->setRowSelected(m_search.m_iSelected, true);
    level->scrollToRow(m_search.m_iSelected);
    level->invalidate(0);
}

bool ObjectBoxControl::onControlEvent(std::uint32_t controlId, std::uint32_t eventId, ControlEventData* data)
{
    // The drop-down keeps its own id, so its events and the box's tell apart by the sender.
    if (controlId != m_dropDown.getID() || controlId == getID()) {
        if (controlId == getID() && eventId == ControlEvent::kAction)
            closeDropDown();
        return false;
    }
    const auto* menu = static_cast<const PopupMenuControlBase::MenuEventData*>(data);
    if (menu == nullptr)
        return true;
    const MenuPath empty;
    const MenuPath& path = menu->path != nullptr ? *menu->path : empty;
    switch (eventId) {
    case PopupMenuControlBase::kEventEntryChosen:
        if (!path.empty())
            m_search.m_iSelected = path.front();
        if (m_dropDown.isOpen())
            m_dropDown.close();
        return true;
    case PopupMenuControlBase::kEventLevelCreated:
        m_dropDown.m_pLevelControl = dynamic_cast<StandardMenuControl*>(menu->level);
        updateDropdownPopup();
        return true;
    case PopupMenuControlBase::kEventLevelClosed:
        m_dropDown.clear();
        m_dropDown.m_pLevelControl = nullptr;
        return true;
    case PopupMenuControlBase::kEventRowHighlighted:
        if (!path.empty())
            m_search.m_iSelected = path.front();
        return true;
    default: return true;
    }
}

void ObjectBoxControl::updateDropdownPopup()
{
    const ObjectProvider* provider = m_search.m_pProvider;
    if (provider == nullptr)
        return;
    const std::uint64_t count = provider->getStringItemCount();
    for (std::size_t i = 0; i < m_search.m_matches.size(); ++i) {
        const std::uint32_t item = m_search.m_matches[i];
        const bool known = item < count;
        auto* entry = new DETAIL::CommonMenuEntry;
        // A preset may name items the provider no longer has: they show empty.
        if (known)
            entry->m_strText = provider->getStringItemAt(item);
        entry->m_eUserDataKind = 1;
        entry->m_userData.m_pUserData = nullptr;
        m_dropDown.appendEntry({}, entry);
        if (StandardMenuControl* level = m_dropDown.m_pLevelControl) {
            level->setIcon1Index(int(i), known ? provider->getFirstIconIndexAt(item) : -1);
            level->setIcon2Index(int(i), known ? provider->getSecondIconIndexAt(item) : -1);
        }
    }
}

OV::GP::Point ObjectBoxControl::formLimits(const FormContainer& container)
{
    OV::GP::Point limits{0, 0};
    for (std::uint32_t i = 0; i < container.getFormCount(); ++i) {
        const Form* form = container.getFormAtIndex(i);
        if (form == nullptr || !form->isVisible())
            continue;
        if (const FormContainer::Entry* entry = container.findEntry(*form)) {
            limits.x = std::max(limits.x, entry->position.right);
            limits.y = std::max(limits.y, entry->position.bottom);
        }
    }
    return limits;
}

void ObjectBoxControl::fitDropDown(const OV::GP::Point& anchor)
{
    const FormContainer* container = m_form != nullptr ? m_form->getFormContainer() : nullptr;
    if (container == nullptr || container->getParent() == nullptr)
        return;
    const FormContainer& parent = *container->getParent();
    const OV::GP::Point limits = formLimits(parent);
    const std::int32_t R = limits.x;
    const std::int32_t B = limits.y;
    const OV::GP::Rect D = m_dropDown.getPosition();
    const std::int32_t Dl = D.left;
    const std::int32_t Dw = D.right - D.left;
    const std::int32_t Dh = D.bottom - D.top;
    const std::int32_t Ay = anchor.y;
    const std::int32_t T = Ay - (m_position.bottom - m_position.top);
    OV::GP::Rect rect{Dl, Ay, Dl + Dw, Ay + Dh};
    bool moved = false;
    if (R - Dl < Dw) {
        if (R - Dw > 0) {
            rect.left = R - Dw;
            rect.right = R;
        } else {
            rect.right = R;
        }
        moved = true;
    }
    if (B - T < Dh) {
        moved = true;
        if (T < B - Ay) {
            rect.bottom = B;
        } else {
            const std::int32_t t = std::max(0, T - Dh);
            rect.top = t + m_ptUpperOffset.y;
            rect.bottom = rect.top > 0 ? t + Dh : T + t;
        }
    }
    if (!moved)
        return;
    StandardMenuControl* level = m_dropDown.m_pLevelControl;
    const bool before = level != nullptr && level->isVertScrollbarShown();
    const auto place = [this, level](const OV::GP::Rect& r) {
        m_dropDown.setPosition(r);
        if (level != nullptr)
            level->setPosition({0, 0, r.right - r.left, r.bottom - r.top});
    };
    place(rect);
    if (level == nullptr)
        return;
    const bool after = level->isVertScrollbarShown();
    const std::int32_t track = level->getScrollbarWidth();
    const std::int32_t d = after && !before ? track : (!after && before ? -track : 0);
    if (d == 0)
        return;
    const std::int32_t R2 = formLimits(parent).x;
    OV::GP::Rect E = m_dropDown.getPosition();
    const std::int32_t w = (E.right - E.left) + d;
    if (R2 - Dl >= w)
        E.right += d;
    else if (R2 > w)
        E.left -= d;
    else
        E = {Dl, E.top, Dl + w, E.bottom};
    place(E);
}

void ObjectBoxControl::updateList()
{
    closeDropDown();
    updateSelectionIndex();
    if (m_search.m_iSelected == -1 || m_form == nullptr)
        return;
    OV::GP::Point anchor{m_position.left + m_ptDropDownOffset.x, m_position.bottom + m_ptDropDownOffset.y};
    m_form->translatePointToWindow(anchor);
    FormContainer* container = m_form->getFormContainer();
    ManagerContainer* frame = container != nullptr ? container->getManagerContainer() : nullptr;
    FormManager* manager = frame != nullptr ? frame->getFormManager() : nullptr;
    if (manager == nullptr)
        return;
    m_dropDown.popup(anchor, manager);
    if (!m_dropDown.isOpen())
        return;
    fitDropDown(anchor);
    showSelection();
}

bool ObjectBoxControl::onKeyEvent(std::uint32_t eventId, void* data)
{
    namespace Key = UIA::KeyCode;
    if (eventId == UIA::EventId::kKeyDown && data != nullptr) {
        const std::uint32_t code = static_cast<const UIA::KeyEventData*>(data)->code();
        switch (code) {
        case Key::kEscape:
            keepTextAndCancel();
            closeDropDown();
            return true;
        case Key::kReturn:
            closeDropDown();
            endEditMode(0, nullptr);
            return true;
        case Key::kUp:
            if (m_dropDown.getNumEntries(m_dropDownPath) > 0 && m_search.m_iSelected > 0) {
                --m_search.m_iSelected;
                showSelection();
            }
            return true;
        case Key::kDown: {
            const std::int32_t n = m_dropDown.getNumEntries(m_dropDownPath);
            if (n > 0 && m_search.m_iSelected + 1 < n) {
                ++m_search.m_iSelected;
                showSelection();
            }
            return true;
        }
        default: break;
        }
    }
    const std::string before = getText();
    const bool handled = TextEditControl::onKeyEvent(eventId, data);
    if (eventId != UIA::EventId::kKeyUp) {
        bool lineBreak = false;
        if (eventId == UIA::EventId::kTextInserted && data != nullptr) {
            const std::string& typed = static_cast<const UIA::TextEventData*>(data)->text;
            lineBreak = !typed.empty() && (typed.front() == '\n' || typed.front() == '\r');
        }
        if ((m_search.m_bShowingPreset && !lineBreak) || getText() != before) {
            m_search.m_bShowingPreset = false;
            updateList();
        }
    }
    return handled;
}

bool ObjectBoxControl::onMouseEvent(std::uint32_t eventId, OV::UIA::MouseEventData* data)
{
    const bool handled = TextEditControl::onMouseEvent(eventId, data);
    if (eventId != UIA::EventId::kMouseButton || data == nullptr ||
        static_cast<const UIA::MouseButtonEventData*>(data)->action != UIA::MouseButtonEventData::kRelease)
        return handled;
    m_search.m_preset.clear();
    const bool inside = data->x >= m_position.left && data->x < m_position.right && data->y >= m_position.top &&
                        data->y < m_position.bottom;
    if (handled || inside) {
        if (getState() != eIdle)
            updateList();
    } else {
        keepTextAndCancel();
    }
    return handled;
}

} // namespace OV::QGL
