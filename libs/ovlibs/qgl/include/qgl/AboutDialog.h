#pragma once
// OV::QGL::AboutDialog2: the modal about box. Its form shows the application's version and the
// processor mode in two labels and ends the dialog from a close switch; the derived dialog names
// the form resource and the control IDs. Owns its form manager and embeds its form. Main thread
// only.

#include <cstdint>
#include <memory>

#include "qgl/Form.h"
#include "qgl/ResourceManager.h"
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

// The about box with the standard resource ids: form 10000 with the version label 4, the
// processor-mode label 9 and the close switch 3, from the resources under id 10000. T is the
// product's dialog.
class StandardAboutDialog2 : public AboutDialog2 {
public:
    std::uint32_t getMainFormID() const override { return 10000; }
    std::uint32_t getVersionLabelControlID() const override { return 4; }
    std::uint32_t getProcessorModeLabelControlID() const override { return 9; }
    std::uint32_t getCloseSwitchControlID() const override { return 3; }

    // Shows a T modally, centred on the parent, without title bar or border; returns once it is
    // closed. Nothing without a parent.
    template <class T>
    static void doShow(OV::UIA::WindowBase* parent)
    {
        if (parent == nullptr)
            return;
        auto resources = std::make_unique<ResourceManager>();
        resources->init(10000, 10000);
        auto dialog = std::make_unique<T>();
        dialog->init(resources.get());
        CreateData data;
        data.flags = CreateData::kParentGiven;
        data.style = 0x88;
        data.parent = parent;
        dialog->doDialog(data);
        dialog.reset();
        resources->deInit();
    }
};

} // namespace OV::QGL
