#include "Core/BResourceContainer.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BFolder.h"
#include "Core/BMessage.h"
#include "Core/BString.h"
#include "Core/BUnicode.h"
#include "Core/Monolith/BMonolith.h"
#include "Core/Monolith/BMonolithWriter.h"
#include "gp/Message.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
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

const std::vector<std::string>& BResourceContainer::ExtensionsOf(bengine_consts::eResourceType kind)
{
    using namespace bengine_consts;
    static const std::vector<std::string> pictures{"PNG", "TGA"};
    static const std::vector<std::string> text{"TXT"};
    static const std::vector<std::string> irSamples{"WAV", "AIF", "AIFF", "OCW"};
    static const std::vector<std::string> data{"OTA"};
    static const std::vector<std::string> views{"OCTP"};
    static const std::vector<std::string> none;
    switch (kind) {
    case ResPicture: return pictures;
    case ResPictureProperties:
    case ResScript: return text;
    case ResIrSample: return irSamples;
    case ResData: return data;
    case ResPerformanceView: return views;
    default: return none;
    }
}

namespace {

using BMonolith::HItem;
using BMonolith::HItemFolder;

std::string upperExtension(const BFileName& file)
{
    std::string ext = file.GetExtensionUnicode(false);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
    return ext;
}

// The files of one folder in listing order; sub-folders are counted, never entered, and names
// beginning with "." are passed over.
std::vector<BFileName> listFiles(const BFileName& folder, int& subFolders)
{
    std::vector<BFileName> files;
    BFolder search;
    if (search.StartSearching(folder, false, false, false, false, true) != BFolder::kSearchOk)
        return files;
    while (search.SearchItem() == BFolder::kSearchOk) {
        const BFileName& item = search.GetItemFullPath();
        if (item.IsEmpty())
            continue;
        if (search.ItemIsFolder()) {
            ++subFolders;
            continue;
        }
        const std::string name = search.GetItemNameUnicode();
        if (name.empty() || name.front() == '.')
            continue;
        files.push_back(item);
    }
    search.StopSearching();
    return files;
}

HItem* addItem(HItemFolder& folder, const BFileName& file, std::uint16_t kind)
{
    auto* item = new HItem();
    item->kind = kind;
    item->name = file.GetFileNameWithoutPath().GetSegmentNameUnicode(0);
    item->source = file;
    item->reservedWord = 255;
    folder.items.Append(item);
    return item;
}

HItemFolder* addFolder(HItemFolder& parent, const char* name)
{
    auto* folder = new HItemFolder();
    folder->name = name;
    parent.subFolders.Append(folder);
    return folder;
}

} // namespace

bool BResourceContainer::packResourceContainerFile(const BFileName& containerFile, const BFileName& resourcesFolder,
                                                   bool quiet, PackCounts* countsOut, std::string* reportOut)
{
    BFileName source = resourcesFolder;
    if (source.IsEmpty()) {
        source = containerFile.GetPathOnly();
        source.Concat(rcFolderSubPath);
    }
    if (source.IsEmpty() || !BFile::PathExists(source))
        return false;

    BMonolith::MonolithWriter writer;
    writer.libraryId = 0;
    writer.folderFlags = 1;
    // Container paths start below the writer's root: "Resources" is its one folder.
    std::string rootName;
    BUnicode::OSCodePageToUnicode(rootName, "Resources", true);
    HItemFolder* root = addFolder(writer.root, rootName.c_str());

    PackCounts counts;
    auto folderOf = [&](const char* name) {
        BFileName folder(source);
        folder.Concat(BFileName(name, true));
        return folder;
    };

    HItemFolder* pictures = addFolder(*root, "pictures");
    {
        const std::vector<BFileName> files = listFiles(folderOf("pictures"), counts.subFolders);
        counts.failures += static_cast<int>(files.size());
        for (const BFileName& file : files) {
            if (upperExtension(file) != "TXT")
                continue;
            for (const char* ext : {"PNG", "TGA"}) {
                // The listing is byte-exact, so the sibling is one of the listed files, in any case.
                auto sibling = std::find_if(files.begin(), files.end(), [&](const BFileName& f) {
                    return f.GetFileNameWithoutExtension().IsEqual(file.GetFileNameWithoutExtension(), false) &&
                           upperExtension(f) == ext;
                });
                if (sibling == files.end())
                    continue;
                addItem(*pictures, file, 4);
                addItem(*pictures, *sibling, 4);
                ++counts.pictures;
                break;
            }
        }
        counts.failures -= 2 * counts.pictures;
    }

    struct Plain {
        const char* folder;
        std::vector<std::string> extensions;
        std::uint16_t kind;
        int PackCounts::*count;
    };
    const Plain plain[] = {
        {"scripts", {"TXT"}, 4, &PackCounts::scripts},
        {"data", {"OTA"}, 4, &PackCounts::data},
        {"ir_samples", {"WAV", "AIF", "AIFF", "OCW"}, 2, &PackCounts::irSamples},
        {"performance_view", {"OCTP"}, 4, &PackCounts::performanceViews},
    };
    for (const Plain& entry : plain) {
        HItemFolder* folder = addFolder(*root, entry.folder);
        for (const BFileName& file : listFiles(folderOf(entry.folder), counts.subFolders)) {
            const std::string ext = upperExtension(file);
            if (std::find(entry.extensions.begin(), entry.extensions.end(), ext) == entry.extensions.end()) {
                ++counts.failures;
                continue;
            }
            HItem* item = addItem(*folder, file, entry.kind);
            if (entry.kind == 2)
                item->SetSampleTypeFromExt(BFile::GetVirtExtension(file, 0));
            ++(counts.*entry.count);
        }
    }

    writer.WriteToDisk(containerFile, nullptr, 0);
    BMonolith::Monolith::RebuildStructureCache(containerFile);

    char line[512];
    std::snprintf(line, sizeof line,
                  "Packed picture files:\t\t%d\nPacked script files:\t\t%d\nPacked IR-sample files:\t%d\n"
                  "Packed .ota Data files:\t%d\nPacked perf. view files:\t%d\n",
                  counts.pictures, counts.scripts, counts.irSamples, counts.data, counts.performanceViews);
    std::string report = std::string("Resource Container: \n\n") + line;
    if (counts.failures > 0) {
        std::snprintf(line, sizeof line, "\n\nCould not pack  %d  files!\n(Maybe missing picture property .txt files?)",
                      counts.failures);
        report += line;
    }
    if (counts.subFolders > 0) {
        std::snprintf(line, sizeof line,
                      "\n\nCaution: there were  %d  subfolders!\nthey can't be packed in the .otr container.",
                      counts.subFolders);
        report += line;
    }
    if (!quiet || counts.failures > 0 || counts.subFolders > 0)
        BMessage().Show(BString(report.c_str()), BMessage::eIconInformation, OV::GP::Message::eTypeOK,
                        OV::GP::Message::eButtonNone);
    if (countsOut != nullptr)
        *countsOut = counts;
    if (reportOut != nullptr)
        *reportOut = report;
    return true;
}

std::string BResourceContainer::readStringResource(const BFileName& path)
{
    BFile file;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    if (path.GetPathType() == BFileName::kPathInMonolith) {
        BFileName container;
        BFileName inner;
        if (!path.ParseMonolithPath(container, inner))
            return std::string();
        if (file.Open(container, false, false, 0) != BFile::kOk)
            return std::string();
        const int start = BCheckPatchHeader::GetHeaderSizePreOVS(file);
        int position = start;
        BMonolith::MonolithBase reader;
        if (!reader.LocateGeneric(file, inner, position))
            return std::string();
        offset = static_cast<std::uint32_t>(position);
        length = reader.GetGenericLength();
    } else {
        if (file.Open(path, false, false, 0, &length) != BFile::kOk)
            return std::string();
    }
    const std::int64_t fileLength = file.GetLength();
    // An item whose stated length runs past the end of its container is damaged: never read it.
    if (length <= 0 || fileLength < 0 || offset > fileLength || length > fileLength - offset ||
        length > std::int64_t{0x7fffffff})
        return std::string();
    std::string bytes(static_cast<std::size_t>(length), '\0');
    file.Seek(offset, false);
    if (file.Read(bytes.data(), static_cast<unsigned>(length)) != static_cast<int>(length))
        return std::string();
    return bytes;
}
