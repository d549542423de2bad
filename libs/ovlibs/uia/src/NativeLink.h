#pragma once
// The bond between a window and its window on screen: events of the screen window become the
// window's events, and the window's pixels are what the screen window shows.

#include "platform/NativeWindow.h"
#include "uia/WindowBase.h"

namespace OV::UIA {

struct NativeLink final : platform::gui::NativeWindow::Handler {
    explicit NativeLink(WindowBase& window) : owner(window), screen(*this) {}

    void onButton(int x, int y, std::uint32_t button, bool press, int clicks, std::uint32_t modifiers) override;
    void onMotion(int x, int y, std::uint32_t modifiers) override;
    void onScroll(int x, int y, int deltaX, int deltaY, std::uint32_t modifiers) override;
    bool onKey(bool down, std::uint32_t hardware, std::uint32_t character, std::uint32_t modifiers,
               bool repeat) override;
    bool onText(const std::string& text) override;
    bool onPreedit(const std::string& text, int cursor) override;
    bool onCloseRequest() override;
    void onDestroyed() override;
    void onResized(int, int) override {}
    bool hasMarkedText() const override;
    void onModifiers(std::uint32_t modifiers, std::uint32_t hardware) override;
    void onActivation(bool active) override;
    void onStateChanged(std::uint32_t state, std::uint32_t changed) override;
    bool textCursorRect(int& left, int& top, int& right, int& bottom) const override;

    // Shows the offscreen picture when there is one, else the pixel store.
    void showPixels();
    // Sends an event to the window and, when it does not handle it, to the application.
    bool sendOffered(std::uint32_t id, void* data);

    WindowBase& owner;
    platform::gui::NativeWindow screen;
    bool destroying = false;
};

} // namespace OV::UIA
