#pragma once
// DeviceContext: the payload of the paint event (1000002), the surface of the window being
// painted. The headless windowing paints into the window's pixel store. Main thread.

namespace OV::UIA {

class Picture;
class WindowBase;

class DeviceContext {
public:
    explicit DeviceContext(WindowBase& window) noexcept : m_window(window) {}

    // Copies the picture into the window, from its top left corner; the flag asks for blending
    // with what is there (false: replace).
    void updateFromPicture(const Picture& picture, bool blend);

    WindowBase& getWindow() const noexcept { return m_window; }

private:
    WindowBase& m_window;
};

} // namespace OV::UIA
