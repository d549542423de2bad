// The options' folders, paths and file lists: the sampler's standard folders (cached on first
// success), the installation and demo-content folders, the wave editor's path, the recently used
// files and the sound database's search folders.

#include "Core/BOptions.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "BOptionsStore.h"
#include "Core/BFileNameSegment.h"
#include "Core/BHeapMem.h"
#include "Core/BProductInfo.h"
#include "Core/BString.h"
#include "Core/BUnicode.h"
#include "gp/FileManager.h"
#include "gp/FileName.h"
#include "gp/Registry.h"
#include "gp/Registry2.h"

namespace {

using Seg = BFileNameSegment;
using FolderGetter = bool (*)(OV::GP::FileName&);

// Folder name used by GetOVUserContentPath in place of the product name.
constexpr const char* kUserContentFolder = "User Content";
// The index is zero-based and padded to four digits, so index 7 gives searchDBFolderCustom_0007.
constexpr const char* kSearchFolderFormat = "searchDBFolderCustom_%04d";
constexpr const char* kSearchFolderCountKey = "numSearchDBCustomFolders";
// Upper bound on the keys tried when no count is stored; reading still stops at the first missing
// key.
constexpr int kDefaultSearchFolderCount = 100;

bool userDocuments(OV::GP::FileName& dir)
{
    return OV::GP::FileManager::getUserDocumentsDir(dir, true, nullptr);
}

bool userApplicationData(OV::GP::FileName& dir)
{
    return OV::GP::FileManager::getUserApplicationDataDir(dir, true, nullptr);
}

bool sharedApplicationData(OV::GP::FileName& dir)
{
    // The shared data folder is resolved from the 64-bit shared program files directory, not from
    // an application data directory.
    return OV::GP::FileManager::getSharedProgramFiles64Dir(dir, true);
}

// The system folder with the maker folder, then folderName, cached once the system folder was
// found; a failure leaves the cache empty so the next call asks again.
BFileName cachedFolder(BFileName& cache, FolderGetter getter, const char* folderName)
{
    // Each caller passes its own function-local static, so an empty cache means that this one
    // folder has not been resolved yet.
    if (cache.IsEmpty()) {
        OV::GP::FileName system;
        if (!getter(system))
            return BFileName();
        BFileName folder;
        folder.FromGPFileName(system);
        folder.Concat(BFileName(folderName, true));
        cache = folder;
    }
    // The result is a clone, so a caller that extends it, as withSubFolder does with Concat, does
    // not work on the cached path itself.
    BFileName copy;
    copy.Clone(cache);
    return copy;
}

// The base is taken by value because Concat changes it in place.
BFileName withSubFolder(BFileName base, const char* name)
{
    base.Concat(BFileName(name, true));
    return base;
}

// A path that must name a folder but was parsed with a file as its last segment.
void lastFileSegmentToFolder(BFileName& path)
{
    // An empty path has no last segment, and n - 1 would wrap around, so it is left alone, as is a
    // path with a converter.
    const std::size_t n = path.NumSegments();
    if (n == 0 || path.GetConverter())
        return;
    if (path.GetSegment(n - 1).GetKind() == Seg::kFile)
        path.GetSegment(n - 1).SetKind(Seg::kFolder); // non-const access marks the hash invalid
}

void copyText(char (&buffer)[BOptions::kTextBufferSize], const std::string& text)
{
    // Longer text is cut to kTextBufferSize - 1 bytes, which keeps room for the terminator written
    // below.
    const std::size_t n = std::min(text.size(), BOptions::kTextBufferSize - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// The colon form of a path for the text comparison of IsInSearchPath; empty with a converter.
std::string searchText(const BFileName& path)
{
    std::string text;
    if (!path.GetConverter())
        path.ToString(text, BFileName::kStyleColon, false);
    return text;
}

} // namespace

BFileName BOptions::GetUserDocPath()
{
    static BFileName cache;
    return cachedFolder(cache, userDocuments, kProductInfo.name);
}

BFileName BOptions::GetAppDataPath()
{
    static BFileName cache;
    return cachedFolder(cache, userApplicationData, kProductInfo.name);
}

BFileName BOptions::GetSharedAppDataPath()
{
    static BFileName cache;
    return cachedFolder(cache, sharedApplicationData, kProductInfo.name);
}

BFileName BOptions::GetOVUserContentPath()
{
    static BFileName cache;
    return cachedFolder(cache, userDocuments, kUserContentFolder);
}

BFileName BOptions::GetDefFilesBasePath()
{
    return withSubFolder(GetAppDataPath(), "default");
}

BFileName BOptions::GetPresetBasePath_Factory()
{
    return withSubFolder(GetSharedAppDataPath(), "presets");
}

BFileName BOptions::GetPresetBasePath_User()
{
    return withSubFolder(GetUserDocPath(), "presets");
}

BFileName BOptions::GetDemoLibPath()
{
    static BFileName cache;
    if (cache.IsEmpty()) {
        OV::GP::Registry2::tKey key;
        std::string contentDir;
        // The value is read only after the key opened in the system scope. If either step fails or
        // the text is empty, the cache stays empty and the next call tries the registry again.
        if (key.open("com.orvane.Tessora 6 Demo Content", OV::GP::Registry2::tKey::eRead |
                                                             OV::GP::Registry2::tKey::eSystemScope) &&
            key.getValueString("ContentDir", contentDir) && !contentDir.empty()) {
            cache.FromOSPathUnicode(contentDir.c_str(), BFileName::kStyleColon);
            // The stored text may lack a trailing separator, in which case its last part counts as
            // a file until it is converted here.
            lastFileSegmentToFolder(cache);
        }
    }
    BFileName copy;
    copy.Clone(cache);
    return copy;
}

// Parses installDir anew on each call, so a change to that buffer shows at once, unlike the cached
// folders above.
BFileName BOptions::GetInstallDir()
{
    BFileName path;
    path.FromOldStylePath(BString(installDir), BFileName::kStyleColon);
    lastFileSegmentToFolder(path);
    return path;
}

// Refreshes installDirForScript, the POSIX form of the colon-style installDir. It has to run again
// after installDir changes, since the buffer is a snapshot; an empty install path gives an empty
// string.
void BOptions::CalculateInstallDirForScript()
{
    BFileName path = GetInstallDir();
    if (path.IsEmpty()) {
        installDirForScript[0] = '\0';
        return;
    }
    lastFileSegmentToFolder(path);
    std::string text;
    path.ToOSPath(text, BFileName::kStylePosix);
    copyText(installDirForScript, text);
}

BFileName BOptions::GetWaveEditorAppDir()
{
    BFileName path;
    path.FromOldStylePath(BString(waveEditorAppPath), BFileName::kStylePosix);
    return path;
}

// Stores the path in the POSIX style that GetWaveEditorAppDir parses, so the two must keep the
// same style. A null conversion result is stored as empty text.
void BOptions::SetWaveEditorAppDir(const BFileName& path)
{
    const BString text = path.ToOSPath(BFileName::kStylePosix);
    copyText(waveEditorAppPath, text.c_str() ? text.c_str() : "");
}

float BOptions::GetDefaultVolume()
{
    // Computes 2^(-defaultVolume / 600), so a larger setting means a lower gain: 0 gives 1.0, 600
    // gives 0.5 and -600 gives 2.0.
    return static_cast<float>(std::exp2(static_cast<double>(defaultVolume) / 100.0 / -6.0));
}

int BOptions::GetNumPhysRAMPagesAvailable()
{
    constexpr std::int64_t k512MiB = 536870912;
    const std::int64_t pageSize = static_cast<std::int64_t>(BHeapMem::physMemPageSize);
    // The floor is 512 MiB expressed in pages, for example 131072 pages of 4096 bytes. A page size
    // of zero skips the division and makes the floor 0.
    const std::int64_t minimum = pageSize > 0 ? k512MiB / pageSize : 0;
    // The subtraction is done in signed 64-bit, so a barrier above the physical page count gives a
    // negative number, which the floor then replaces.
    const std::int64_t available = static_cast<std::int64_t>(BHeapMem::numPagesPhysMem) - sampleMemoryBarrier;
    return static_cast<int>(available < minimum ? minimum : available);
}

bool BOptions::ActivateStreamingOnLoad(int)
{
    return true;
}

// Moves name to the front of the list, keeping the order of the others. It is taken by value, so
// the shift below cannot overwrite it even when the caller passes one of the list's own entries.
void BOptions::AddToRecentFiles(BFileName name)
{
    int found = -1;
    for (int i = 0; i < kNumRecentFiles; ++i) {
        if (recentFiles[i].IsEqual(name, false)) {
            found = i;
            break;
        }
    }
    // Only the entries in front of a match move, closing its gap: with A B C D, adding C shifts B
    // and A and yields C A B D. A match at index 0 shifts nothing. For a new name all entries move
    // and the last slot's content drops out.
    const int last = found >= 0 ? found - 1 : kNumRecentFiles - 2;
    // Runs from the back so that each entry is copied before its slot is overwritten.
    for (int j = last; j >= 0; --j)
        recentFiles[j + 1] = recentFiles[j];
    // A name already listed only changes place, so the count grows just for new names and stops at
    // kNumRecentFiles.
    if (found < 0 && numRecentFiles < kNumRecentFiles)
        ++numRecentFiles;
    recentFiles[0] = std::move(name);
}

// Replaces the custom list with the stored one. CalcSearchDBFolders has to follow before
// IsInSearchPath sees the result.
void BOptions::GetSearchDBFoldersCustom()
{
    using namespace BOptionsStore;
    searchDBFoldersCustom.clear();
    const int count = readInt(keyName(kSearchFolderCountKey), kDefaultSearchFolderCount);
    for (int i = 0; i < count; ++i) {
        BFileName folder;
        // A gap in the numbering ends the list: with keys 0, 1 and 3 stored, only the first two
        // folders are read.
        if (!readPath(numberedKey(kSearchFolderFormat, i), folder))
            break;
        searchDBFoldersCustom.push_back(std::move(folder));
    }
}

void BOptions::PutSearchDBFoldersCustom()
{
    using namespace BOptionsStore;
    int i = 0;
    for (const BFileName& folder : searchDBFoldersCustom)
        writePath(numberedKey(kSearchFolderFormat, i++), folder);
    // The count is what ends a shortened list: after saving five folders and then two, keys 2 to 4
    // are not removed, but a count of 2 keeps them from being read. An empty list stores 0, which
    // differs from a missing count.
    writeInt(keyName(kSearchFolderCountKey), i);
}

void BOptions::CalcSearchDBFolders()
{
    searchDBFolders = searchDBFoldersCustom;
}

// Returns the index of the first matching folder, or -1 for none, so 0 is a match and the result
// must not be tested as a bool. With byText the colon texts are compared as prefixes; otherwise
// IsSubPath decides.
int BOptions::IsInSearchPath(const BFileName& path, bool byText)
{
    if (byText) {
        const std::string text = searchText(path);
        for (std::size_t i = 0; i < searchDBFolders.size(); ++i) {
            const std::string folder = searchText(searchDBFolders[i]);
            if (folder.empty() || text.compare(0, folder.size(), folder) == 0)
                return static_cast<int>(i);
        }
        return -1;
    }
    for (std::size_t i = 0; i < searchDBFolders.size(); ++i)
        if (path.IsSubPath(searchDBFolders[i]))
            return static_cast<int>(i);
    return -1;
}

// Releases the path members and both search lists. The folder caches are function-local statics
// and are not touched here.
void BOptions::CleanUp()
{
    lastLoadPath.CleanUp();
    lastSavePath.CleanUp();
    automapTemplateFilename.CleanUp();
    for (BFileName& f : recentFiles)
        f.CleanUp();
    for (BFileName& f : lastBrowserPathFiles)
        f.CleanUp();
    kcDestProgramPath.CleanUp();
    kcDestSamplePath.CleanUp();
    batchCollectDstPath.CleanUp();
    batchCollectSrcPath.CleanUp();
    t2pMiniViewLastLoadedPatch.CleanUp();
    for (BFileName& f : lastBrowserPathFav)
        f.CleanUp();
    lastMissingSamplesFolder.CleanUp();
    searchDBFoldersCustom.clear();
    searchDBFolders.clear();
}
