// The names of patch files: the file an instrument was last loaded from or saved to, and its
// neighbours in the same folder (stepping through patches from the editor or a script).

#include "Engine/EngineCore/BEngine.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BFileNameSegment.h"
#include "Core/BFolder.h"
#include "Engine/Model/BProgram.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The kinds LoadPatch takes: the sampler's instrument, bank, multi and group files and the drum
// sampler's kits and cells.
bool isPatchFile(const BFileName& file)
{
    return BFile::FileIsTessoraPatch(file, false, 0, true) || BFile::FileIsKettlorPatch(file, false, 0, true, true);
}

const std::string& leafName(const BFileName& file)
{
    return file.GetSegmentNameUnicode(static_cast<int>(file.NumSegments()) - 1);
}

} // namespace

BFileName BEngine::IO_GetProgramSaveName(int programIdx, bool withExtension) const
{
    const BProgram* program = GetProgram(programIdx);
    if (program == nullptr || program->instrumentFileName.IsEmpty())
        return BFileName();
    return withExtension ? program->instrumentFileName : program->instrumentFileName.GetFileNameWithoutExtension();
}

BFileName BEngine::IO_GetPrevOrNextPatch(const BFileName& current, bool next) const
{
    if (current.IsEmpty() || !current.PathIsAbsolute() || !current.IsFile() || !isPatchFile(current) ||
        !BFile::PathExists(current))
        return BFileName();
    const std::string extension = current.GetExtensionUnicode(true);

    std::vector<BFileName> patches;
    BFolder search;
    if (search.StartSearching(current.GetPathOnly(), false, false, false, false, false) != BFolder::kSearchOk)
        return BFileName();
    while (search.SearchItem() == BFolder::kSearchOk) {
        const BFileName& item = search.GetItemFullPath();
        if (item.NumSegments() == 0 || search.ItemIsFolder() ||
            item.GetSegment(item.NumSegments() - 1).GetKind() != BFileNameSegment::kFile)
            continue;
        if (item.GetExtensionUnicode(true) == extension)
            patches.push_back(item);
    }
    search.StopSearching();

    std::sort(patches.begin(), patches.end(),
              [](const BFileName& a, const BFileName& b) { return leafName(a) < leafName(b); });
    const auto at = std::find_if(patches.begin(), patches.end(),
                                 [&](const BFileName& item) { return item.IsEqual(current); });
    if (at == patches.end() || patches.size() < 2)
        return BFileName();
    const std::size_t n = patches.size();
    const std::size_t i = static_cast<std::size_t>(at - patches.begin());
    return patches[next ? (i + 1) % n : (i + n - 1) % n];
}
