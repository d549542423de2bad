#pragma once
// OV::QGL::AboutDialog2: the modal about box. Its form shows the application's version and the
// processor mode in two labels and ends the dialog from a close switch; the derived dialog names
// the form resource and the control IDs. Owns its form manager and embeds its form. Main thread
// only.

#include <cstdint>

#include "qgl/Form.h"
#include "qgl/Window.h"

namespace OV::QGL {

class ResourceManager;

class AboutDialog2 : public Dialog, public ControlListener {
public:
    // The form class of the about box.
    class tAboutForm : public Form {
    public:
        bool onEvent(std::uint32_t eventId, void* eventData) override { return Form::onEvent(eventId, eventData); }
    };

    AboutDialog2();
    ~AboutDialog2() override;

    // Loads the form and fills in the version and processor mode.
    void init(ResourceManager* resources);

    virtual std::uint32_t getMainFormID() const = 0;
    virtual std::uint32_t getVersionLabelControlID() const = 0;
    virtual std::uint32_t getProcessorModeLabelControlID() const = 0;
    virtual std::uint32_t getCloseSwitchControlID() const = 0;
    virtual void enableControls(Form* form);
    bool onControlEvent(std::uint32_t controlId, std::uint32_t eventId, ControlEventData* data) override;

    // "x64", with the processor's SIMD features in brackets when it has any of them.
    static std::string processorModeText(std::uint32_t simdSupport);

    tAboutForm& getAboutForm() noexcept { return m_form; }

private:
    tAboutForm m_form;
};

} // namespace OV::QGL
