#pragma once
// Running the resource compiler (the qglrc built next to the test binary) and loading what it
// wrote into a resource manager.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>

#include "qgl/ResourceManager.h"
#include "uia/ResourceContainer.h"

namespace qgltest {

inline std::filesystem::path qglrcPath()
{
#if defined(TESSORA_QGLRC)
    return TESSORA_QGLRC;
#else
    return {};
#endif
}

// The compiler's exit status for the arguments (a shell line), -1 when it did not exit; its
// messages are dropped.
inline int runQglrc(const std::filesystem::path& compiler, const std::string& arguments)
{
    const std::string command = "\"" + compiler.string() + "\" " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Maps the compiled container and starts the manager on its tables; use under
// ASSERT_NO_FATAL_FAILURE, with a qgltest::Resources alive for the map.
inline void loadCompiled(OV::UIA::ResourceContainer& container, const std::filesystem::path& compiled,
                         OV::QGL::ResourceManager& manager, std::uint32_t pictureTable, std::uint32_t fontTable)
{
    ASSERT_TRUE(container.openRead(compiled));
    ASSERT_TRUE(container.mapResources(OV::UIA::ResourceFacade::g_theResourceMap));
    ASSERT_TRUE(manager.init(pictureTable, fontTable));
}

} // namespace qgltest
