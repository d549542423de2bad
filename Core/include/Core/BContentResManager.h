#pragma once
// BContentResManager: resolves the resource names of one instrument (pictures, scripts, data)
// against its list of resource base paths: the "Resources" folder beside or inside the
// instrument's resource base, then the resource folders of its library. Owned by the instrument
// (general heap); control and user-interface threads, one at a time.

#include "Core/BFileName.h"

#include <string>
#include <vector>

class BContentResManager {
public:
    static constexpr const char* kResourcesFolder = "Resources";

    // Starts with an empty list of resource base paths.
    BContentResManager() = default;

    // Recomputes the list: the "Resources" folder inside resourceBase when that is a folder, or
    // beside it when it is a file; the "Resources" folder beside libraryFile; the "Resources"
    // folder of the library registered under libraryId (0: none). Only existing folders of
    // absolute paths are listed, each once, in that order.
    void updateResourceBasePaths(const BFileName& resourceBase, const BFileName& libraryFile, int libraryId);

    const std::vector<BFileName>& getResourceBasePaths() const noexcept { return m_basePaths; }

    // The first existing item named by the relative UTF-8 path `name` (segments separated by
    // "/") below one of the base paths, in list order; the empty path when there is none. Names
    // that are absolute or whose ".." steps would leave the base path find nothing.
    BFileName findResource(const std::string& name) const;

private:
    void addBasePath(const BFileName& folder);

    std::vector<BFileName> m_basePaths;
};
