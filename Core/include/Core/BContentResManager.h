#pragma once
// BContentResManager: resolves the resource names of one instrument (pictures, scripts, IR
// samples, data arrays, performance views) against its ordered list of resource base paths: a
// loose "Resources" folder on disk or the "Resources" folder inside a resource container. An
// entry may be empty (a candidate that did not exist); lookups skip those. Owned by the
// instrument (general heap); control and user-interface threads, one at a time.

#include "Core/BFileName.h"
#include "Core/BResourceContainer.h"

#include <string>
#include <vector>

class BContentResManager {
public:
    static constexpr const char* kResourcesFolder = "Resources";

    BContentResManager() = default;

    // Rebuilds the list. With a library file: its "Resources" folder when it exists, else the
    // container's inner "Resources" (even when missing). Else with a container file: the
    // "Resources" folder beside it, then its inner one (each even when missing). Else the "Info"
    // folder of the registered library's info container, when it exists.
    void updateResourceBasePaths(const BFileName& resourceContainerFile, const BFileName& libraryFile, int libraryId);

    const std::vector<BFileName>& getResourceBasePaths() const noexcept { return m_basePaths; }

    // The first existing file of the resource in the type's folder: base paths in order, and
    // within each the type's extensions in order; empty when none exists or the type has no
    // folder. Names are relative: absolute ones, and ".." steps that would leave the type's
    // folder, find nothing.
    BFileName getResourcePath(const std::string& name, bengine_consts::eResourceType type) const;

    // The first base path that is an ordinary file-system folder; empty when there is none.
    BFileName getResourceWorkFolder() const;

    // Whether the list has any entry, empty ones included.
    bool hasResourceBasePath() const noexcept { return !m_basePaths.empty(); }

    // The first existing item named by the relative UTF-8 path below a non-empty base path;
    // empty when there is none. Names that are absolute or that step above their base find
    // nothing.
    BFileName findResource(const std::string& name) const;

private:
    std::vector<BFileName> m_basePaths;
};
