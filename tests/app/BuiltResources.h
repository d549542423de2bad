#pragma once
// The program's resources as this build compiled them, for the tests that show its real forms.

#include "uia/ResourceContainer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace apptest {

inline std::filesystem::path builtResources()
{
#if defined(TESSORA_RESOURCES_FILE)
    return TESSORA_RESOURCES_FILE;
#else
    return {};
#endif
}

// Maps the built resources, alone, into the process-wide map; use under ASSERT_NO_FATAL_FAILURE.
inline void mapBuiltResources(OV::UIA::ResourceContainer& container)
{
    ASSERT_TRUE(std::filesystem::exists(builtResources())) << builtResources();
    OV::UIA::ResourceFacade::clearResourceMap();
    ASSERT_TRUE(container.openRead(builtResources()));
    ASSERT_TRUE(container.mapResources(OV::UIA::ResourceFacade::g_theResourceMap));
}

} // namespace apptest
