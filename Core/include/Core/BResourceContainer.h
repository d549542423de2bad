#pragma once
// BResourceContainer: the resource files of an instrument, either loose in a "Resources" folder
// or packed into a resource container (a monolith without patch header whose root folder
// "Resources" holds the five type folders). Packs a folder into a container, resolves a stored
// resource path and reads a text resource. Stateless; control and loading threads.

#include "Core/BFileName.h"

#include <string>
#include <vector>

namespace bengine_consts {

// Resource kinds and their folder below "Resources" (0 and 1 share "pictures").
enum eResourceType : int {
    ResPicture = 0,
    ResPictureProperties = 1,
    ResScript = 2,
    ResIrSample = 3,
    ResData = 4,
    ResPerformanceView = 5,
};

} // namespace bengine_consts

class BResourceContainer {
public:
    // The single segment "Resources": the loose folder and the root folder inside a container.
    static const BFileName rcFolderSubPath;

    // The folder of a kind below "Resources"; null for a kind without one.
    static const char* ResourceFolderOf(bengine_consts::eResourceType kind) noexcept;
    // The kind's accepted upper-case extensions in lookup order; empty for a kind without folder.
    static const std::vector<std::string>& ExtensionsOf(bengine_consts::eResourceType kind);

    // What one packing placed: files per folder, files it could not place, sub-folders left out.
    struct PackCounts {
        int pictures = 0;
        int scripts = 0;
        int irSamples = 0;
        int data = 0;
        int performanceViews = 0;
        int failures = 0;
        int subFolders = 0;
    };

    // Packs resourcesFolder (empty: the "Resources" folder beside containerFile) into
    // containerFile and rebuilds its structure cache. False only when the folder does not exist
    // (nothing written). The report is shown unless quiet and nothing failed or was left out;
    // counts and report, when asked for, receive what the packing did.
    static bool packResourceContainerFile(const BFileName& containerFile, const BFileName& resourcesFolder, bool quiet,
                                          PackCounts* counts = nullptr, std::string* report = nullptr);

    // The whole content of a resource file, loose or inside a container; empty on any failure.
    static std::string readStringResource(const BFileName& path);

    // Rewrites path to the file of that name (its last segment only) in the kind's folder,
    // loose beside containerFile first, then inside containerFile; true when it exists there.
    // A missing containerFile, or a path that names no file, empties path (false); a kind
    // without folder leaves path unchanged (false); a name found in neither place empties it.
    static bool findFolderOrContainerPath(BFileName& path, const BFileName& containerFile,
                                          bengine_consts::eResourceType kind);
};
