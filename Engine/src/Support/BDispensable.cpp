// The list of dispensable files and folders: registration, withdrawal and the clean-up that the
// application runs at its start and end. Main thread only: each operation reads the whole list
// file and writes it back, without a lock.
#include "Engine/Support/BDispensableList.h"
#include "Engine/EngineCore/BEngine.h"

#include "Core/BFile.h"
#include "Core/BFolder.h"
#include "Core/BOptions.h"
#include "platform/FileOps.h"
#include "platform/Folders.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using List = BDispensableList;

constexpr const char* kListFileName = "auto.odl";

std::string appDataFolder()
{
    std::string folder;
    BOptions::GetAppDataPath().ToOSPath(folder, BFileName::kStylePosix);
    return folder;
}

std::string listFilePath()
{
    const std::string folder = appDataFolder();
    return folder.empty() ? std::string() : (fs::path(folder) / kListFileName).string();
}

std::optional<std::vector<std::uint8_t>> readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Through a temporary file and a rename, so that a run stopped half-way leaves the old list and
// a link placed where the list lies is replaced, not written through.
bool writeWhole(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            return false;
    }
    fs::rename(temporary, path, ec);
    if (ec)
        fs::remove(temporary, ec);
    return !ec;
}

std::string osPathOf(const BFileName& name)
{
    std::string os;
    name.ToOSPathUnicode(os, BFileName::kStylePosix);
    return os;
}

// Drops every record of osPath; paths compare as C strings, as the list has always compared them.
void removeRecordsOf(const std::string& osPath)
{
    const std::string list = listFilePath();
    if (osPath.empty() || list.empty())
        return;
    const std::optional<std::vector<std::uint8_t>> bytes = readWhole(list);
    if (!bytes)
        return;
    const List::Parsed parsed = List::Parse(bytes->data(), bytes->size());
    // A damaged record stops the reading; writing back only what came before it would lose the
    // records after it, so the list stays as it is.
    if (!parsed.headerMatches || !parsed.complete)
        return;
    std::vector<std::uint8_t> kept = List::Header();
    for (const List::Record& record : parsed.records)
        if (std::strcmp(record.path.c_str(), osPath.c_str()) != 0)
            List::AppendRecord(kept, record.kind, record.path);
    writeWhole(list, kept);
}

enum class Found { kMissing, kFile, kFolder, kRefused };

// What a listed path names, without following any link on the way: every folder above it must be
// a real folder, so that a link placed in the path cannot lead the deletion elsewhere, and the
// item itself must be a plain file or a real folder.
Found inspect(const std::string& path)
{
    std::string prefix;
    const std::string item = List::WithoutTrailingSlash(path);
    std::size_t pos = 1;
    while (true) {
        const std::size_t slash = item.find('/', pos);
        if (slash == std::string::npos)
            break;
        prefix = item.substr(0, slash);
        pos = slash + 1;
        if (prefix.empty() || prefix.back() == '/')
            continue;
        platform::ItemStat info;
        if (!platform::statItem(prefix, info, false))
            return Found::kMissing;
        if (info.isLink || !info.isFolder)
            return Found::kRefused;
    }
    platform::ItemStat info;
    if (!platform::statItem(item, info, false))
        return Found::kMissing;
    if (info.isLink)
        return Found::kRefused;
    return info.isFolder ? Found::kFolder : Found::kFile;
}

// Folders whose removal with their contents would take what nobody registered: the user's home,
// the data folder holding the list, and everything above them.
bool isProtectedFolder(const std::string& folder)
{
    for (const std::string& kept : {platform::homeFolder(), appDataFolder()})
        if (!kept.empty() && List::Contains(folder, kept))
            return true;
    return false;
}

BFileName nameOf(const std::string& path, bool folder)
{
    BFileName name;
    std::string os = List::WithoutTrailingSlash(path);
    if (folder)
        os += '/';
    name.FromOSPathUnicode(os.c_str(), BFileName::kStylePosix);
    return name;
}

// True when the item is gone afterwards (or was never there).
bool deleteListed(const List::Record& record)
{
    if (!List::IsAcceptablePath(record.path))
        return false;
    const Found found = inspect(record.path);
    if (found == Found::kMissing)
        return true;
    if (found == Found::kRefused)
        return false;
    if (record.kind == List::kFile) {
        if (found != Found::kFile)
            return false;
        return BFile::RemoveFile(nameOf(record.path, false)) == 0;
    }
    if (found != Found::kFolder)
        return false;
    const BFileName folder = nameOf(record.path, true);
    if (record.kind == List::kFolderWithContents) {
        if (isProtectedFolder(List::WithoutTrailingSlash(record.path)))
            return false;
        if (BFolder::DeleteContent(folder, true) != 0)
            return false;
    }
    return BFolder::Delete(folder) == 0;
}

} // namespace

void BEngine::AddDispensibleFileOrFolder(const BFileName& path, short kind)
{
    if (path.IsEmpty())
        return;
    const std::string os = osPathOf(path);
    const std::string list = listFilePath();
    if (os.empty() || list.empty())
        return;
    // An existing list is extended as it stands: its header is checked by the readers.
    std::vector<std::uint8_t> bytes = readWhole(list).value_or(List::Header());
    List::AppendRecord(bytes, kind, os);
    writeWhole(list, bytes);
}

void BEngine::RemoveDispensibleFileOrFolder(const BFileName& path)
{
    if (path.IsEmpty())
        return;
    removeRecordsOf(osPathOf(path));
}

void BEngine::CleanUpDispensibleFilesAndFolders(bool deleteListAlways)
{
    const std::string list = listFilePath();
    if (list.empty())
        return;
    const std::optional<std::vector<std::uint8_t>> bytes = readWhole(list);
    if (!bytes)
        return;
    const List::Parsed parsed = List::Parse(bytes->data(), bytes->size());
    std::vector<List::Record> files, foldersWithContents, folders;
    for (const List::Record& record : parsed.records) {
        switch (record.kind) {
        case List::kFile: files.push_back(record); break;
        case List::kFolderWithContents: foldersWithContents.push_back(record); break;
        case List::kFolder: folders.push_back(record); break;
        default: break;
        }
    }
    // Files before folders and the latest registration first, so that what was registered inside
    // a registered folder is gone before the folder goes.
    bool remains = false;
    for (const std::vector<List::Record>* group : {&files, &foldersWithContents, &folders}) {
        for (auto it = group->rbegin(); it != group->rend(); ++it) {
            if (deleteListed(*it))
                removeRecordsOf(it->path);
            else
                remains = true;
        }
    }
    if (!remains || deleteListAlways) {
        std::error_code ec;
        fs::remove(list, ec);
    }
}
