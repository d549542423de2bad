#pragma once
// BResourceContainer: the lookup of one resource file of an instrument, either loose in the
// "Resources" folder beside the instrument's resource file or inside that file when it is a
// resource container. Stateless; control and loading threads (it tests the file system).

#include "Core/BFileName.h"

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

    // Rewrites path to the file of that name (its last segment only) in the kind's folder,
    // loose beside containerFile first, then inside containerFile; true when it exists there.
    // A missing containerFile, or a path that names no file, empties path (false); a kind
    // without folder leaves path unchanged (false); a name found in neither place empties it.
    static bool findFolderOrContainerPath(BFileName& path, const BFileName& containerFile,
                                          bengine_consts::eResourceType kind);
};
