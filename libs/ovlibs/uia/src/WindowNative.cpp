// Windows on screen: the screen window's events as the window's events, keys through the key
// tables, the input method and the accelerators.

#include "NativeLink.h"

#include "uia/AcceleratorManager.h"
#include "uia/Application.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Keys.h"
#include "uia/Menu.h"
#include "platform/Menus.h"
#include "uia/TextInputBase.h"
#include "uia/Window.h"

namespace OV::UIA {

namespace {

// The text-editing command of a key: Left, Right, Up, Down, Home, End, Delete, Backspace.
int keyCommandOf(std::uint32_t code)
{
    // The values are split on purpose of use: those below 8 move the caret and can extend the
    // selection, 8 and 9 delete. onKey() tests command < 8, so new commands must keep to that
    // split. -1 means no editing command.
    switch (code) {
    case KeyCode::kLeft: return 0;
    case KeyCode::kRight: return 1;
    case KeyCode::kUp: return 2;
    case KeyCode::kDown: return 3;
    case KeyCode::kHome: return 4;
    case KeyCode::kEnd: return 5;
    case KeyCode::kDelete: return 8;
    case KeyCode::kBackspace: return 9;
    default: return -1;
    }
}

constexpr std::uint32_t kQuit = makeCommandCode('q', 'u', 'i', 't');

} // namespace

namespace {

std::vector<platform::gui::MenuEntry> entriesOf(const std::vector<HMenu::Item>& items)
{
    std::vector<platform::gui::MenuEntry> out;
    for (const HMenu::Item& item : items) {
        platform::gui::MenuEntry entry;
        entry.title = item.title;
        entry.command = item.command;
        entry.separator = item.separator;
        // Bit 1 marks a disabled item, so the sense is turned round here; bit 2 marks a checked
        // one.
        entry.enabled = (item.flags & 1) == 0;
        entry.checked = (item.flags & 2) != 0;
        entry.shortcut = item.shortcut;
        if (item.submenu) {
            entry.submenu = entriesOf(*item.submenu);
            // The address of the shared item list serves as the token. Copies of the shared
            // pointer keep the same address, so SubMenu::find() can match it in the bar copy that
            // the callbacks hold.
            entry.submenuTag = item.submenu.get();
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// A handle on one submenu of the bar shown, found by the token its entry carries.
struct SubMenu : HMenu {
    explicit SubMenu(std::shared_ptr<std::vector<Item>> items) : HMenu(std::move(items)) {}

    static std::shared_ptr<std::vector<Item>> find(const std::vector<Item>& items, const void* tag)
    {
        for (const Item& item : items) {
            if (!item.submenu)
                continue;
            // The search is depth first and compares addresses only. A token that matches no
            // submenu gives null, and the callbacks then do nothing.
            if (item.submenu.get() == tag)
                return item.submenu;
            if (auto found = find(*item.submenu, tag))
                return found;
        }
        return nullptr;
    }
};

} // namespace

void WindowBase::setMenuBar(const HMenuBar& menuBar)
{
    // The first bar set on a screen window stays; later calls return here until createNative()
    // forgets it for a new window.
    if (!hasScreenWindow() || m_screenMenuBar != nullptr)
        return;
    // The bar's items stay alive with the callbacks, which validations write into.
    auto bar = std::make_shared<HMenuBar>(menuBar);
    platform::gui::MenuCallbacks callbacks;
    callbacks.activate = [](std::uint32_t command) {
        if (Application* app = Application::getApplication()) {
            CommandEventData data(command);
            app->sendEvent(EventId::kCommand, &data);
        }
    };
    callbacks.opening = [bar](const void* tag) {
        Application* app = Application::getApplication();
        auto items = SubMenu::find(bar->getItems(), tag);
        if (app == nullptr || !items)
            return;
        // Works on the bar's own item list, not a copy, so changes a handler makes remain for
        // later validations.
        SubMenu menu(items);
        MenuEventData data;
        data.command = -1;
        data.menu = &menu;
        app->sendEvent(EventId::kMenuWillOpen, &data);
    };
    callbacks.validate = [bar](const void* tag, std::uint32_t command, bool& enabled, bool& checked) {
        Application* app = Application::getApplication();
        auto items = SubMenu::find(bar->getItems(), tag);
        if (app == nullptr || !items)
            return false;
        SubMenu menu(items);
        // The handler sees the item as it shows now and changes it through the menu.
        menu.setItemEnabledId(command, enabled);
        menu.setItemCheckedId(command, checked);
        MenuEventData data;
        data.command = std::int32_t(command);
        data.menu = &menu;
        // When nobody handles the event, enabled and checked keep the values they came in with.
        if (!app->sendEvent(EventId::kMenuValidate, &data))
            return false;
        enabled = menu.getItemEnabledId(command);
        checked = menu.getItemCheckedId(command);
        return true;
    };
    m_screenMenuBar = platform::gui::buildMenuBar(entriesOf(menuBar.getItems()), std::move(callbacks));
    m_native->screen.setMenuBar(m_screenMenuBar);
}

bool NativeLink::sendOffered(std::uint32_t id, void* data)
{
    // The window is asked first, and the application gets the event only if the window did not
    // handle it.
    if (owner.sendEvent(id, data))
        return true;
    Application* app = Application::getApplication();
    return app != nullptr && app->sendEvent(id, data);
}

void NativeLink::showPixels()
{
    // Hands over a raw pixel address, so it must be called again whenever the store is resized or
    // the offscreen picture is exchanged.
    Picture& shown = owner.m_offscreen != nullptr ? *owner.m_offscreen : owner.m_pixels;
    screen.setPixels(shown.getData(), shown.getWidth(), shown.getHeight());
}

void NativeLink::onButton(int x, int y, std::uint32_t button, bool press, int clicks, std::uint32_t modifiers)
{
    owner.deliverMouseButton({x, y}, button, press, modifiers, std::uint32_t(clicks));
}

void NativeLink::onMotion(int x, int y, std::uint32_t modifiers)
{
    owner.injectMouseMove({x, y}, modifiers);
}

void NativeLink::onScroll(int x, int y, int deltaX, int deltaY, std::uint32_t modifiers)
{
    owner.injectMouseWheel({x, y}, deltaX, deltaY, modifiers);
}

// True means the key is used up; false leaves it to the caller, such as for the input method. The
// order matters: handlers of the raw key come first, then Escape in dialogs, typing, editing
// commands and finally shortcuts.
bool NativeLink::onKey(bool down, std::uint32_t hardware, std::uint32_t character, std::uint32_t modifiers,
                       bool repeat)
{
    const DETAIL::Keys::Converted key = DETAIL::Keys::convert(hardware, character, modifiers);
    const std::uint32_t code = key.keyWord & KeyEventData::kCodeMask;
    if (code == 0 && key.virtualKey == 0)
        return false;
    KeyEventData data;
    data.key = key.keyWord;
    data.second = key.virtualKey;
    data.firstPress = !repeat;
    if (sendOffered(down ? EventId::kKeyDown : EventId::kKeyUp, &data))
        return true;
    if (!down)
        return false;
    // Escape cancels a dialog that allows it.
    if (code == KeyCode::kEscape && !repeat) {
        if (auto* dialog = dynamic_cast<Dialog*>(&owner)) {
            QueryEventData query;
            dialog->sendEvent(EventId::kQueryCancel, &query);
            if (query.answer != 0)
                dialog->endDialog(0);
            // Used up even when the dialog refuses to be cancelled, so Escape does not go on to
            // the shortcuts.
            return true;
        }
    }
    // With Command or Control held, a key skips both the input method and the editing commands and
    // goes straight to the shortcuts.
    const bool commandKeys = (modifiers & (Modifier::kCommand | Modifier::kControl)) != 0;
    // A key that types leaves it to the input method.
    if (!key.producesNoText && !commandKeys)
        return false;
    if (owner.getTextInputTarget() != nullptr && !commandKeys) {
        const int command = keyCommandOf(code);
        if (command >= 0) {
            KeyCommandEventData keyCommand;
            keyCommand.command = command;
            // Shift+Left sends command 0 with the selection extended; Shift+Delete sends 8 as a
            // plain delete.
            keyCommand.modifySelection = (modifiers & Modifier::kShift) != 0 && command < 8;
            if (sendOffered(EventId::kKeyCommand, &keyCommand))
                return true;
        }
    }
    // Shortcuts: the accelerator's command, except quit, which the menu bar's item carries.
    Application* app = Application::getApplication();
    // A held key repeats, but its shortcut fires only on the first press.
    if (app == nullptr || repeat)
        return false;
    const std::uint32_t command = app->getAcceleratorManager().findCommand(key.keyWord);
    if (command == 0 || command == kQuit)
        return false;
    CommandEventData commandData(command);
    return sendOffered(EventId::kCommand, &commandData);
}

bool NativeLink::onText(const std::string& text)
{
    if (text.empty())
        return false;
    TextEventData data;
    data.text = text;
    return sendOffered(EventId::kTextInserted, &data);
}

bool NativeLink::onPreedit(const std::string& text, int cursor)
{
    // Empty text is passed on, unlike in onText(), so the target can learn that its marked text is
    // now empty.
    TextEventData data;
    data.text = text;
    // Negative cursors are raised to 0 before the conversion; -1 would otherwise become a huge
    // unsigned position.
    data.caret = std::uint64_t(cursor < 0 ? 0 : cursor);
    return sendOffered(EventId::kMarkedTextChanged, &data);
}

bool NativeLink::onCloseRequest()
{
    QueryEventData query;
    // Asks the window alone, not the application. For a dialog the answer comes from its
    // permissions in Dialog::onEvent().
    owner.sendEvent(EventId::kQueryClose, &query);
    return query.answer != 0;
}

void NativeLink::onDestroyed()
{
    // The flag is set when the program itself began the teardown, which must not enter destroy()
    // again. When the window system closes the window, destroy() runs from here and kWindowGone
    // still goes out.
    if (!destroying)
        owner.destroy();
}

void NativeLink::onModifiers(std::uint32_t modifiers, std::uint32_t hardware)
{
    ModifiersEventData data;
    data.modifiers = modifiers;
    data.keyCode = hardware;
    sendOffered(EventId::kModifiersChanged, &data);
}

void NativeLink::onActivation(bool active)
{
    EventData none;
    if (active) {
        // The focus is recorded before the events, so hasKeyFocus() already gives the new answer
        // in their handlers.
        owner.noteKeyWindow(true);
        owner.sendEvent(EventId::kBecameMain, &none);
        owner.sendEvent(EventId::kBecameKey, &none);
    } else {
        owner.noteKeyWindow(false);
        owner.sendEvent(EventId::kResignedMain, &none);
        owner.sendEvent(EventId::kKeyFocusLost, &none);
        owner.sendEvent(EventId::kCaptureLost, &none);
    }
}

void NativeLink::onStateChanged(std::uint32_t state, std::uint32_t changed)
{
    // These flags follow what the window system reports, including changes the user made on the
    // window itself, and so replace what setFullScreenMode() assumed.
    owner.m_minimized = (state & platform::gui::NativeWindow::kMinimized) != 0;
    owner.m_zoomed = (state & platform::gui::NativeWindow::kMaximized) != 0;
    owner.m_fullScreen = (state & platform::gui::NativeWindow::kFullScreen) != 0;
    // Zooming and full screen change the frame.
    if ((changed & (platform::gui::NativeWindow::kMaximized | platform::gui::NativeWindow::kFullScreen)) != 0) {
        std::int32_t zero = 0;
        owner.sendEvent(EventId::kWindowResized, &zero);
    }
}

bool NativeLink::textCursorRect(int& left, int& top, int& right, int& bottom) const
{
    const TextInputBase* target = owner.getTextInputTarget();
    if (target == nullptr)
        return false;
    const TextInputBase::tRange marked = target->getMarkedRange();
    // Text being composed takes precedence, so the input method's window sits by it; without any,
    // the selection or caret is used.
    const GP::Rect rect = target->screenRectForRange(marked.length != 0 ? marked : target->getSelectedRange());
    // The target answers in screen coordinates; the input method wants the content's.
    GP::Point origin{0, 0};
    owner.toScreen(origin);
    // With the content at (100, 50), a caret at (130, 80) on screen becomes (30, 30).
    left = rect.left - origin.x;
    top = rect.top - origin.y;
    right = rect.right - origin.x;
    bottom = rect.bottom - origin.y;
    return true;
}

bool NativeLink::hasMarkedText() const
{
    const TextInputBase* target = owner.getTextInputTarget();
    return target != nullptr && target->getMarkedRange().length != 0;
}

} // namespace OV::UIA
