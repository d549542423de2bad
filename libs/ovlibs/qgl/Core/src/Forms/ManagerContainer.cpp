#include "qgl/ManagerContainer.h"

#include "qgl/FormManager.h"

namespace OV::QGL {

ManagerContainer::ManagerContainer(ManagerContainer* parent, FormManager* formManager, bool owned)
    : m_parent(parent), m_formManager(formManager), m_ownsFormManager(owned)
{
    if (m_formManager == nullptr && owned)
        m_formManager = new FormManager();
    if (parent != nullptr)
        m_resourceManager = parent->getResourceManager();
}

ManagerContainer::~ManagerContainer()
{
    if (m_ownsFormManager && m_formManager != nullptr) {
        // The frame deriving from this is gone already: the manager must not call back into it.
        m_formManager->setManagerContainer(nullptr);
        m_formManager->resetForms();
        delete m_formManager;
    }
}

void ManagerContainer::setFormManager(FormManager* formManager, bool owned)
{
    if (m_ownsFormManager && m_formManager != formManager)
        delete m_formManager;
    m_formManager = formManager;
    m_ownsFormManager = owned;
}

void ManagerContainer::setResourceManager(ResourceManager* manager)
{
    m_resourceManager = manager;
}

} // namespace OV::QGL
