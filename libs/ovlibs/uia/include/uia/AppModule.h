#pragma once
// AppModule: the application module of the process, a static object built before main. It
// creates the application object and owns it through IApplication; getCurrentModule reaches the
// one module from anywhere (Application::getApplication goes through it). Main thread.

#include <string>

namespace OV::UIA {

class IApplication;

class AppModule {
public:
    AppModule();
    AppModule(const AppModule&) = delete;
    AppModule& operator=(const AppModule&) = delete;
    virtual ~AppModule();

    // The module of the process; null when none exists.
    static AppModule* getCurrentModule() noexcept;

    IApplication* getApplication() const noexcept;
    bool isApplicationAttached() const noexcept;
    bool attachApplication(IApplication* application);
    void destroyApplication();

    virtual bool init() = 0;
    virtual void deInit(bool initResult) = 0;
    virtual bool initRegistry() const { return false; }
    virtual std::string getLocale(bool fromRegistry);

    bool create();

protected:
    bool m_initResult = false;
    IApplication* m_application = nullptr;
};

} // namespace OV::UIA
