#pragma once
// The window kinds: Window (creation data, the desktop workspace), PopupWindow and
// StandaloneWindow (created with create) and Dialog (created and run modally by doDialog). A modal
// loop runs the program's main loop on the main thread until the dialog ends. Headless: see
// WindowBase. Main thread.

#include <cstdint>
#include <string>

#include "gp/Region.h"
#include "uia/WindowBase.h"

namespace OV::UIA {

class Window : public WindowBase {
public:
    struct CreateData {
        enum : std::uint32_t { kRectGiven = 0x1, kRectIsFrame = 0x4, kParentGiven = 0x40 };
        enum : std::uint32_t { kStyleResizable = 0x3 };
        std::uint32_t flags = 0;
        std::uint32_t style = 0;
        GP::Rect rect;
        std::string title;
        WindowBase* parent = nullptr;
    };

    // The desktop area available to windows: the main screen's work area with a display; without
    // one, 1920 x 1080 unless set.
    static void getDesktopWorkspaceRect(GP::Rect& rect);
    static void setDesktopWorkspaceRect(const GP::Rect& rect);

    // The creation data the native window was made with.
    const CreateData& getCreateData() const noexcept { return m_createData; }

protected:
    bool createWindow(const CreateData& data);

    CreateData m_createData;
};

class PopupWindow : public Window {
public:
    using CreateData = Window::CreateData;
    bool create(const CreateData& data) { return createWindow(data); }
};

class StandaloneWindow : public Window {
public:
    using CreateData = Window::CreateData;
    bool create(const CreateData& data) { return createWindow(data); }
};

class Dialog : public Window {
public:
    using CreateData = Window::CreateData;

    Dialog();
    ~Dialog() override;

    // Creates the window and runs a modal loop until the dialog ends; returns the end code. The
    // modal flag of InputState is on meanwhile.
    std::uint32_t doDialog(const CreateData& data);
    // Ends the modal loop at once (after the event in progress).
    void endDialog(std::uint32_t code = 0);
    // Ends it from the main loop's queue.
    void postEndDialog(std::uint32_t code = 0);
    bool isInModalLoop() const noexcept { return m_running; }

    // Bit 0: the close button may close the dialog (answer to 1000012); bit 1: Escape may
    // cancel it (answer to 1000014). Progress dialogs set 0.
    void setPermissions(std::uint32_t permissions) noexcept { m_permissions = permissions; }
    std::uint32_t getPermissions() const noexcept { return m_permissions; }
    bool onEvent(std::uint32_t eventId, void* eventData) override;

    // A dialog that deletes itself when it ends outside a modal loop.
    void setDeleteSelf(bool deleteSelf) noexcept { m_deleteSelf = deleteSelf; }
    bool isDeleteSelf() const noexcept { return m_deleteSelf; }

private:
    bool m_running = false;
    bool m_ended = false;
    bool m_deleteSelf = false;
    std::uint32_t m_endCode = 0;
    std::uint32_t m_permissions = 3;
    std::shared_ptr<Dialog*> m_alive;
};

} // namespace OV::UIA
