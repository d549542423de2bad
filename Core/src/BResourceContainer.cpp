#include "Core/BResourceContainer.h"

#include "Core/BFile.h"

#include <string>

const BFileName BResourceContainer::rcFolderSubPath("Resources", true);

const char* BResourceContainer::ResourceFolderOf(bengine_consts::eResourceType kind) noexcept
{
    using namespace bengine_consts;
    switch (kind) {
    case ResPicture:
    case ResPictureProperties: return "pictures";
    case ResScript: return "scripts";
    case ResIrSample: return "ir_samples";
    case ResData: return "data";
    case ResPerformanceView: return "performance_view";
    default: return nullptr;
    }
}

bool BResourceContainer::findFolderOrContainerPath(BFileName& path, const BFileName& containerFile,
                                                   bengine_consts::eResourceType kind)
{
    if (!BFile::PathExists(containerFile) || !path.IsFile()) {
        path.CleanUp();
        return false;
    }
    const char* folder = ResourceFolderOf(kind);
    if (folder == nullptr)
        return false;
    // Only the last segment of a stored name is used, so no stored folder part or parent step can
    // lead the lookup out of the kind's folder; names that are themselves a step find nothing.
    const BFileName name = path.GetFileNameWithoutPath();
    const std::string& text = name.NumSegments() == 1 ? name.GetSegmentNameUnicode(0) : std::string();
    if (text.empty() || text == "." || text == ".." || text.find('/') != std::string::npos) {
        path.CleanUp();
        return false;
    }
    BFileName relative(rcFolderSubPath);
    relative.Concat(BFileName(folder, true));
    relative.Concat(name);

    path = containerFile.GetPathOnly();
    if (path.Concat(relative) && BFile::PathExists(path))
        return true;
    if (path.MakeMonolithPath(containerFile, relative) && BFile::PathExists(path))
        return true;
    path.CleanUp();
    return false;
}
