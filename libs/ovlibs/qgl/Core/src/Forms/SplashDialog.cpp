#include "qgl/SplashDialog.h"

namespace OV::QGL {

SplashDialog2::SplashDialog2()
    : m_popup(std::make_unique<Popup>(nullptr, nullptr, true)), m_resourceManager(std::make_unique<ResourceManager>())
{
    m_popup->setResourceManager(m_resourceManager.get());
}

SplashDialog2::~SplashDialog2()
{
    if (m_form != nullptr) {
        m_popup->getFormManager()->removeForm(m_form);
        delete m_form;
        m_form = nullptr;
    }
    m_resourceManager.reset();
    m_popup.reset();
}

void SplashDialog2::hide()
{
    m_popup->destroy();
    if (m_form != nullptr) {
        m_popup->getFormManager()->removeForm(m_form);
        m_form->deInit();
        delete m_form;
        m_form = nullptr;
    }
    m_resourceManager->deInit();
}

void SplashDialog2::enableControls(Form*) {}

} // namespace OV::QGL
