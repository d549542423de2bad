// The sampler program's entry: stores the arguments, turns the first one into the document to
// open after start-up, starts the application module, runs the main loop until a quit is
// accepted (SIGINT and SIGTERM ask for one) and shuts the module down again.

#include "app/BAppModule.h"
#include "gp/Assert.h"
#include "gp/CatalogBundle.h"
#include "platform/Gui.h"
#include "platform/RunLoop.h"
#include "uia/AppModule.h"
#include "uia/Application.h"
#include "uia/CLI.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The module of the process, built before main.
BAppModule theModule;

// Private copies of the arguments, each with its terminator, and pointers to them.
std::vector<char> s_collCmdlBuffer;
std::vector<char*> s_collCmdlArgs;

// True from a successful launch until the program will terminate.
bool s_isInitialized = false;

constexpr std::uint32_t kCommandEvent = 1200;
constexpr std::uint32_t kQuitCommand = 0x71756974; // 'quit'

void storeArguments(int argc, char** argv)
{
    s_collCmdlArgs.resize(static_cast<std::size_t>(argc));
    OV::UIA::CLI::setCommandLineArguments(argc, argv);
    std::size_t size = 0;
    for (int i = 0; i < argc; ++i)
        size += std::strlen(argv[i]) + 1;
    s_collCmdlBuffer.resize(size);
    std::size_t offset = 0;
    for (int i = 0; i < argc; ++i) {
        const std::size_t length = std::strlen(argv[i]) + 1;
        std::memcpy(s_collCmdlBuffer.data() + offset, argv[i], length);
        s_collCmdlArgs[static_cast<std::size_t>(i)] = s_collCmdlBuffer.data() + offset;
        offset += length;
    }
    // The parser keeps the pointers: from now on the copies, which live as long as the program.
    OV::UIA::CLI::setCommandLineArguments(argc, s_collCmdlArgs.data());
}

// Whether the program may end now; otherwise the application is asked through its quit command.
bool shouldTerminate()
{
    OV::UIA::Application* const app = OV::UIA::Application::getApplication();
    if (app == nullptr || !s_isInitialized || app->isQuitRequested())
        return true;
    std::uint32_t command = kQuitCommand;
    app->sendEvent(kCommandEvent, &command);
    return app->isQuitRequested();
}

// The launch: the module with assertions silent while it starts; false when start-up failed
// (assertions then stay silent).
bool willFinishLaunching()
{
    OV::GP::Assertion::setSilent(true);
    if (!OV::UIA::DETAIL::AppModuleStartup::init())
        return false;
    OV::GP::Assertion::setSilent(false);
    s_isInitialized = true;
    return true;
}

void willTerminate()
{
    OV::UIA::Application::destroyAllWindows();
    OV::GP::Assertion::setSilent(true);
    OV::UIA::DETAIL::AppModuleStartup::deInit();
    s_isInitialized = false;
}

} // namespace

int main(int argc, char** argv)
{
    storeArguments(argc, argv);
    // The document named on the command line is opened once the main window is shown.
    if (argc > 1)
        OV::UIA::CLI::setCommandLineFile(s_collCmdlArgs[1]);

    // With a display the windows, menus and panels are the desktop's; without one the program
    // runs headless.
    platform::gui::init();
    platform::RunLoop& loop = platform::RunLoop::instance();
    loop.setTerminateHandler([&loop] {
        if (shouldTerminate())
            loop.quit();
    });
    // A failed start-up terminates at once: nothing is asked, since the launch did not finish.
    if (willFinishLaunching())
        loop.run();
    loop.setTerminateHandler({});
    willTerminate();
    OV::GP::releaseCurrentDSOHandle();
    return 0;
}
