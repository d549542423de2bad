/*
 * Drives a dialog around one form whose labels are filled while it is set up: a version text from
 * the current module and a processor text built from SIMD bits. init() attaches the resources, has
 * the form manager create the form and then looks controls up by ID, so nothing is filled before
 * the form exists. The dialog listens to its close switch, and that switch's action event ends it.
 */
#include "qgl/AboutDialog.h"

#include <string>

#include "gp/SystemInfo.h"
#include "qgl/Controls/LabelControl.h"
#include "qgl/Controls/SwitchControl.h"
#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/ResourceManager.h"
#include "uia/AppModule.h"

namespace OV::QGL {

AboutDialog2::AboutDialog2() : Dialog(nullptr, nullptr, true)
{
    m_form.init();
}

AboutDialog2::~AboutDialog2()
{
    // The form is a member and dies after this body, so the manager has to drop its pointer to it
    // here first.
    if (m_formManager != nullptr)
        m_formManager->removeForm(&m_form);
}

std::string AboutDialog2::processorModeText(std::uint32_t simdSupport)
{
    std::string features;
    if ((simdSupport & OV::GP::eSIMD_SSE) != 0)
        features += "SSE, ";
    if ((simdSupport & OV::GP::eSIMD_SSE2) != 0)
        features += "SSE2, ";
    if ((simdSupport & OV::GP::eSIMD_SSE3) != 0)
        features += "SSE3, ";
    // With no known bit set the list is empty, and size() - 2 below would wrap round.
    if (features.empty())
        return "x64";
    // Cuts the trailing separator: "SSE, SSE2, " has 11 characters, 9 stay, giving "x64 (SSE,
    // SSE2)".
    features.resize(features.size() - 2);
    return "x64 (" + features + ")";
}

void AboutDialog2::init(ResourceManager* resources)
{
    setResourceManager(resources);
    m_form.setResourceManager(resources);
    m_formManager->createAndAddForm(&m_form, getMainFormID(), true);

    auto labelOf = [&](std::uint32_t id) -> LabelControl* {
        // The class check has to precede the static_cast; a missing or different control yields
        // null and its label is skipped.
        Control* control = m_form.getControl(id);
        return control != nullptr && control->getClassName() == LabelControl::getClassID()
                   ? static_cast<LabelControl*>(control)
                   : nullptr;
    };
    if (LabelControl* version = labelOf(getVersionLabelControlID())) {
        std::string text;
        if (OV::UIA::AppModule* module = OV::UIA::AppModule::getCurrentModule())
            module->getVersionInfo(text);
        version->setText(text);
    }
    if (LabelControl* mode = labelOf(getProcessorModeLabelControlID()))
        mode->setText(processorModeText(OV::GP::SystemInfo::s_eSIMDSupport));
    if (Control* close = m_form.getControl(getCloseSwitchControlID()))
        if (close->getClassName() == SwitchControl::getClassID())
            close->addEventListener(this);

    if (resources != nullptr)
        if (FontManager* fonts = resources->getFontManager())
            for (const auto& [id, entry] : fonts->getEntries()) {
                Font* font = entry != nullptr ? entry->getResource() : nullptr;
                if (font == nullptr)
                    continue;
                if (font->getFontResourceID() != 0)
                    font->setDontTranslateStandardFont();
                if (font->getSelectionFontResourceID() != 0)
                    font->setDontTranslateSelectionFont();
            }
    enableControls(&m_form);
}

void AboutDialog2::enableControls(Form*) {}

bool AboutDialog2::onControlEvent(std::uint32_t controlId, std::uint32_t eventId, ControlEventData*)
{
    if (eventId == ControlEvent::kAction && controlId == getCloseSwitchControlID()) {
        endDialog();
        return true;
    }
    return false;
}

} // namespace OV::QGL
