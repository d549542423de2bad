#pragma once
// OV::QGL::ManagerContainer: what a frame holds for its forms: the form manager (owned or
// borrowed) and the resource manager (borrowed), with an optional parent container whose resource
// manager a new container starts with. Main thread only.

namespace OV::UIA {
class WindowBase;
}

namespace OV::QGL {

class FormManager;
class ResourceManager;

class ManagerContainer {
public:
    // A null form manager with owned set creates an owned one.
    ManagerContainer(ManagerContainer* parent, FormManager* formManager, bool owned);
    ManagerContainer(const ManagerContainer&) = delete;
    ManagerContainer& operator=(const ManagerContainer&) = delete;
    virtual ~ManagerContainer();

    virtual const OV::UIA::WindowBase* getWindowBase() const = 0;
    virtual OV::UIA::WindowBase* getWindowBase() = 0;
    virtual void setFormManager(FormManager* formManager, bool owned);
    virtual void setResourceManager(ResourceManager* manager);

    ManagerContainer* getParent() const noexcept { return m_parent; }
    FormManager* getFormManager() const noexcept { return m_formManager; }
    ResourceManager* getResourceManager() const noexcept { return m_resourceManager; }
    bool ownsFormManager() const noexcept { return m_ownsFormManager; }

protected:
    ManagerContainer* m_parent = nullptr;
    FormManager* m_formManager = nullptr;
    ResourceManager* m_resourceManager = nullptr;
    bool m_ownsFormManager = false;
};

} // namespace OV::QGL
