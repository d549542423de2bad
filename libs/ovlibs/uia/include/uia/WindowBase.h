#pragma once
// WindowBase: the base of every window kind. Until the window layer exists this holds only what
// the application object needs of a window: whether it still has its platform window, and
// destroying that platform window. Main thread.

#include "uia/EventTarget.h"

namespace OV::UIA {

class WindowBase : public EventTarget {
public:
    // Whether the platform window exists (created and not yet destroyed).
    virtual bool hasPlatformWindow() const = 0;
    // Destroys the platform window; the object itself stays.
    virtual void destroy() = 0;
};

// The program's main window (the form manager's window).
class MainWindow : public WindowBase {};

} // namespace OV::UIA
