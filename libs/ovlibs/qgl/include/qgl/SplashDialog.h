#pragma once
// OV::QGL::SplashDialog2: a popup window with one form and a resource manager of its own, shown
// while the application starts. Derived splash screens fill in what they show. Owns its window,
// form and resource manager. Main thread only.

#include <memory>

#include "qgl/ResourceManager.h"
#include "qgl/Window.h"

namespace OV::QGL {

class SplashDialog2 {
public:
    using Popup = Window<OV::UIA::PopupWindow>;

    SplashDialog2();
    SplashDialog2(const SplashDialog2&) = delete;
    SplashDialog2& operator=(const SplashDialog2&) = delete;
    virtual ~SplashDialog2();

    // Destroys the window and the form and lets the resource manager go.
    void hide();
    virtual void enableControls(Form* form);

    Popup& getPopup() noexcept { return *m_popup; }
    ResourceManager& getResourceManager() noexcept { return *m_resourceManager; }
    Form* getForm() const noexcept { return m_form; }
    // Takes the form over (it is destroyed by hide or with the dialog).
    void setForm(Form* form) noexcept { m_form = form; }

protected:
    std::unique_ptr<Popup> m_popup;
    Form* m_form = nullptr;
    std::unique_ptr<ResourceManager> m_resourceManager;
};

} // namespace OV::QGL
