// The monolith saver: patch and samples packed into one platform container. A full save builds
// the new container under a hidden name beside the target and renames it over the target, so a
// failed or killed save leaves the old file as it was. Resaving the patch of an unchanged
// monolith appends the new patch to the target as one more table of contents: an append cut
// short leaves an incomplete last table that readers pass over, so the file reads as before.
#include "Engine/StoredForms/BEnginePatchSaver.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BFolder.h"
#include "Core/BPatchHeaderV42.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Parameters/BParFXIRC.h"
#include "Engine/Samples/BSample.h"
#include "gp/FileContainerFormat.h"
#include "gp/FileContainerStorage.h"
#include "gp/FileContainerWriter.h"
#include "gp/FileName.h"
#include "platform/FileReplacement.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string osPathOf(const BFileName& name)
{
    std::string text;
    name.ToOSPathUnicode(text, BFileName::kStylePosix);
    return text;
}

// The name an item has inside the container: the file's last segment.
std::string itemNameOf(const BFileName& file)
{
    return file.IsEmpty() ? std::string() : file.GetSegmentNameUnicode(static_cast<int>(file.NumSegments()) - 1);
}

BFileName pathInContainer(const BFileName& container, const std::string& item)
{
    BFileName path;
    path.MakeGPMonolithPath(container, BFileName(item.c_str(), false));
    return path;
}

std::int64_t fileSize64(const BFileName& file)
{
    struct stat st {};
    const std::string path = osPathOf(file);
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

// The file lies in the platform container `container`.
bool liesIn(const BFileName& file, const BFileName& container)
{
    return file.GetPathType() == BFileName::kPathInContainer && file.GetContainerFileOrDevice().IsEqual(container);
}

} // namespace

BEngine::PatchSaverMonolith::PatchSaverMonolith(BEngine* e) : PatchSaverWithSamples(e)
{
    nameSuffix = "~tmp__";
}

BEngine::PatchSaverMonolith::~PatchSaverMonolith()
{
    contentList.clear();
}

void BEngine::PatchSaverMonolith::CheckResavePatchOnly()
{
    CollectFilesToSave();
    patchOnly = true;
    std::uint32_t total = 0;
    const auto consider = [&](const BFileName& file) {
        if (!patchOnly)
            return;
        if (!liesIn(file, targetFile)) {
            patchOnly = false;
            return;
        }
        const int size = BFile::GetFileSize(file, false);
        total += size > 0 ? static_cast<std::uint32_t>(size) : 0u;
    };
    for (const SaveSample& entry : samples)
        consider(entry.sourceFile);
    for (const BParFXIRC* effect : impulseResponses)
        consider(effect->irFile);
    for (const BProgram* program : wallpapers)
        consider(program->uiInfo.wallpaperFile);
    // A container that holds no samples, or much besides them (earlier patches), is rewritten whole.
    const auto targetSize = static_cast<float>(fileSize64(targetFile));
    if (patchOnly && (total == 0 || targetSize / static_cast<float>(total) > 1.1f))
        patchOnly = false;
    samples.clear();
    impulseResponses.clear();
    wallpapers.clear();
}

int BEngine::PatchSaverMonolith::DoSaveSamples()
{
    if (BFile::PathExists(targetFile)) {
        CheckResavePatchOnly();
        if (patchOnly)
            return 0;
    }
    const int result = PatchSaverWithSamples::DoSaveSamples();
    if (result != 0)
        return result;
    // Each item is named after the file that goes in, which is what the zones are pointed at
    // afterwards (a converted sample carries its new extension).
    for (const SaveSample& entry : samples) {
        const BFileName& file = entry.writtenFile.IsEmpty() ? entry.sourceFile : entry.writtenFile;
        contentList.push_back({file, itemNameOf(file)});
    }
    for (const BParFXIRC* effect : impulseResponses)
        contentList.push_back({effect->savePath, itemNameOf(effect->savePath)});
    for (const BProgram* program : wallpapers)
        contentList.push_back({program->uiInfo.wallpaperFile, itemNameOf(program->uiInfo.wallpaperFile)});
    return 0;
}

int BEngine::PatchSaverMonolith::DoSaveMonolith(const BFileName& patchFile, BPatchHeaderV42&)
{
    const std::string patchItem = "patch." + targetFile.GetExtensionUnicode(false);
    contentList.push_back({patchFile, patchItem});
    SuspendEngineForSamples();
    BSample::CloseAuxFile();

    if (patchOnly) {
        // Only the new patch goes in, as a newer revision of the patch item: readers take the
        // highest revision, and an append cut short is passed over.
        OV::GP::FileContainerStorage storage;
        if (!storage.open(targetFile.ToGPFileName(), OV::GP::IStorage::eAccessReadWrite) ||
            !storage.openContent(OV::GP::CharSequence<char>(patchItem), OV::GP::FileContainer::kAnyRevision) ||
            contentList.size() != 1)
            return -1;
        const std::uint32_t revision = storage.getOpenContentInfo()->revision;
        OV::GP::FileContainerWriter::tContentSourceRef item(patchFile.ToGPFileName(), 0, revision + 1, 0, 0);
        item.name = patchItem;
        const bool appended = !OV::GP::FileContainerWriter(storage).appendContentList({item}, false, true).empty();
        storage.close();
        if (!appended)
            return -1;
        BFile::RemoveFile(patchFile);
        return 0;
    }

    // The whole container, built beside the target and renamed over it. Until it is in place the
    // zones play the copies in the samples folder; a failure takes them back to their sources.
    const auto packed = [&] {
        platform::FileReplacement beside(osPathOf(targetFile));
        if (!beside.IsOpen())
            return false;
        std::vector<OV::GP::FileContainerWriter::tContentSourceRef> items;
        items.reserve(contentList.size());
        for (const ContentEntry& entry : contentList) {
            items.emplace_back(entry.source.ToGPFileName(), 0, 0, 0, 0);
            items.back().name = entry.itemName;
        }
        OV::GP::FileContainerStorage storage;
        if (!storage.open(boost::filesystem::path(beside.TemporaryPath()), std::string(),
                          OV::GP::IStorage::eAccessReadWrite))
            return false;
        const bool appended = !OV::GP::FileContainerWriter(storage).appendContentList(items, false, true).empty();
        storage.flush();
        const bool good = storage.getState() != OV::GP::IStorage::eStateError;
        storage.close();
        return appended && good && beside.Commit();
    };
    if (!packed()) {
        TakeBackRewrite();
        return -1;
    }
    BFile::RemoveFile(patchFile);

    // The saved objects now play what the container holds; the copies they played until now go
    // with the samples folder afterwards.
    for (const SaveSample& entry : samples) {
        const BFileName& file = entry.writtenFile.IsEmpty() ? entry.sourceFile : entry.writtenFile;
        if (!PointZonesAt(entry.zones, pathInContainer(targetFile, itemNameOf(file)), file, true))
            return -1;
    }
    // The copy named by the save path goes with the samples folder: later saves write the file
    // inside the container instead.
    for (BParFXIRC* effect : impulseResponses) {
        effect->irFile = pathInContainer(targetFile, itemNameOf(effect->savePath));
        effect->savePath = BFileName();
    }
    for (BProgram* program : wallpapers)
        program->uiInfo.wallpaperFile = pathInContainer(targetFile, itemNameOf(program->uiInfo.wallpaperFile));
    if (!samplesFolder.IsEmpty()) {
        BFolder::DeleteContent(samplesFolder, true);
        BFolder::Delete(samplesFolder);
    }
    return 0;
}
