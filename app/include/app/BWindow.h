#pragma once
// BWindow: the sampler's main window, the frame of the form manager's forms. Creation makes the
// platform window (a window on screen when there is a display) and starts the frame timer; each
// tick draws what the forms marked for update into the back buffer and invalidates it, and the
// paint only copies the back buffer to the window. The position is a value that get and set keep.
// The window owns the form manager; with auto-delete set it deletes itself when its platform
// window is destroyed, and the engine no longer sees the form manager from then on. Main thread.

#include "uia/Picture.h"
#include "uia/WindowBase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace OV::QGL {
class ResourceManager;
}
class TessoraFormManager;

class BWindow : public OV::UIA::MainWindow {
public:
    // Valid-field and style bits of the creation data.
    enum : std::uint32_t { kHasSize = 0x1, kSizeFromContent = 0x4 };
    enum : std::uint32_t { kStyleFixedSize = 0x1, kStyleNoCloseButton = 0x20, kStyleNoFullScreen = 0x400 };

    struct CreateData {
        std::uint32_t valid = 0;
        std::uint32_t style = 0;
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
        std::string title;
    };

    BWindow(OV::QGL::ResourceManager* resources, std::unique_ptr<TessoraFormManager> formManager);
    ~BWindow() override;

    bool create(const CreateData& data);
    void show() noexcept { m_visible = true; }
    bool isVisible() const noexcept { return m_visible; }
    void setAutoDelete(bool autoDelete) noexcept { m_autoDelete = autoDelete; }
    // Called once the window is gone (before it deletes itself).
    void setOnDestroyed(std::function<void()> onDestroyed) { m_onDestroyed = std::move(onDestroyed); }

    // client: the position of the content rather than the frame; the same here (no frame).
    void setPosition(std::int32_t x, std::int32_t y, bool client) noexcept;
    void getPosition(std::int32_t& x, std::int32_t& y, bool client) const noexcept;
    // Whether setPosition placed it (otherwise the platform would have).
    bool isPlaced() const noexcept { return m_placed; }

    void destroy() override;
    bool onEvent(std::uint32_t eventId, void* eventData) override;

    TessoraFormManager* getFormManager() const noexcept { return m_formManager.get(); }
    const CreateData& getCreateData() const noexcept { return m_createData; }
    OV::QGL::ResourceManager* getResourceManager() const noexcept { return m_resources; }
    // The back buffer the forms draw into and the paint copies from.
    const OV::UIA::Picture& getPicture() const noexcept { return m_picture; }
    OV::UIA::HEventTimer getFrameTimer() const noexcept { return m_frameTimer; }

private:
    void redrawAll();

    OV::QGL::ResourceManager* m_resources;
    std::unique_ptr<TessoraFormManager> m_formManager;
    CreateData m_createData;
    std::function<void()> m_onDestroyed;
    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
    OV::UIA::Picture m_picture;
    OV::UIA::HEventTimer m_frameTimer = nullptr;
    bool m_visible = false;
    bool m_placed = false;
    bool m_autoDelete = false;
};
