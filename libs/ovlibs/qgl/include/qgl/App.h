#pragma once
// OV::QGL::App: the windowing layer's application with the toolkit's resource manager (owned,
// created with the application). Main thread.

#include "qgl/ResourceManager.h"
#include "uia/Application.h"

#include <memory>

namespace OV::QGL {

class App : public OV::UIA::Application {
public:
    App() : m_resourceManager(std::make_unique<ResourceManager>()) {}

    // The application's init; on success the resource manager with the sets (1, 1).
    bool init() override;
    // The resource manager's deInit, then the application's.
    void deInit(bool initResult) override;

    ResourceManager* getResourceManager() const noexcept { return m_resourceManager.get(); }

protected:
    std::unique_ptr<ResourceManager> m_resourceManager;
};

} // namespace OV::QGL
