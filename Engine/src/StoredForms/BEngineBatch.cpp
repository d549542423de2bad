// Batch re-save and batch collect: every instrument, bank and multi file below a folder is loaded
// and saved again, in place or below a destination with copies of what it refers to.

#include "Engine/StoredForms/BatchCollect.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BFolder.h"
#include "Core/BMessage.h"
#include "Core/BOptions.h"
#include "Core/BPatchHeaderV42.h"
#include "Core/BString.h"
#include "Database/DbImport.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/EngineCore/BFormManager.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Script/ScriptSyncFromRT.h"
#include "Engine/Serialization/BinPatchData.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"
#include "MoldariIntegration/Packaging/PackagingServer.h"
#include "OVSound/SoundInfo2.h"
#include "gp/FileManager.h"
#include "gp/FullTextMemo.h"
#include "gp/Message.h"
#include "uia/External.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <optional>
#include <string>

namespace {

std::string lowerExtension(const BFileName& file)
{
    std::string ext = file.GetExtensionUnicode(false);
    // The parameter is unsigned char because tolower is undefined for negative values, which bytes
    // above 0x7F would be where char is signed. The result has no leading dot, so X.OTI compares
    // equal to "oti".
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

std::string nice(const BFileName& path)
{
    // Returning a std::string copies the text out of the formatted temporary, which is gone when
    // the function returns. Callers can use c_str() on the result within the same expression.
    return path.FormatNice(false, BFileName::kStylePosix).c_str();
}

int ask(const char* format, const BFileName& file, BMessage::eIcon icon, OV::GP::Message::eType type,
        OV::GP::Message::eButton defaultButton)
{
    BString text;
    // The format must contain exactly one %s, which receives the file name without its folder. The
    // button pressed is returned for the caller to act on.
    text.Sprintf(format, file.GetFileNameWithoutPath().FormatNiceUC(false, BFileName::kStylePosix).c_str());
    return BMessage().Show(text, icon, type, defaultButton);
}

// A name segment that can only name an entry of its own folder.
std::string safeName(const std::string& name)
{
    // These three would name no entry or lead to the folder itself or its parent. All other names
    // keep their length and only have separators and NUL characters replaced: "a/b" becomes "a_b".
    if (name.empty() || name == "." || name == "..")
        return "_";
    std::string out = name;
    std::replace(out.begin(), out.end(), '/', '_');
    std::replace(out.begin(), out.end(), '\0', '_');
    return out;
}

BFileName folderChild(const BFileName& folder, const std::string& name)
{
    BFileName path(folder);
    // The flag marks the new segment as a folder; fileChild passes false for a file name. Both
    // send the name through safeName, so one call adds one level at most.
    path.Concat(BFileName(safeName(name).c_str(), true));
    return path;
}

BFileName fileChild(const BFileName& folder, const std::string& name)
{
    BFileName path(folder);
    path.Concat(BFileName(safeName(name).c_str(), false));
    return path;
}

std::string lastName(const BFileName& path)
{
    // An empty path yields an empty string, which folderChild and fileChild then turn into "_".
    return path.NumSegments() == 0 ? std::string() : path.GetSegmentNameUnicode(static_cast<int>(path.NumSegments()) - 1);
}

// Instrument, bank and multi files below folder, in search order; group files are not taken.
void CollectPatchFilesRecursive(const BFileName& folder, std::vector<BFileName>& files)
{
    BFolder search;
    // A folder that cannot be searched contributes nothing and is not reported; the search goes on
    // with its siblings.
    if (search.StartSearching(folder, false, false, false, false, true) != BFolder::kSearchOk)
        return;
    while (search.SearchItem() == BFolder::kSearchOk) {
        const BFileName& item = search.GetItemFullPath();
        // Applies to folders as well as files: everything below a folder whose name starts with a
        // dot is left out.
        const std::string name = search.GetItemNameUnicode();
        if (item.IsEmpty() || name.empty() || name.front() == '.')
            continue;
        if (search.ItemIsFolder()) {
            // Links are not followed, so a link to a parent folder cannot send the recursion round
            // in circles. Only ordinary paths are entered, which keeps the walk from descending
            // into container files.
            if (item.GetPathType() == BFileName::kPathOrdinary && !search.GetItemInformation().isLink)
                CollectPatchFilesRecursive(item, files);
            continue;
        }
        if (BFile::FileIsTessoraPatch(item, true, 0, false))
            files.push_back(item);
    }
    search.StopSearching();
}

bool skippedByBothPhases(const BFileName& file)
{
    // A pre-V2 patch is never skipped, whatever the other two checks say. The check pass and the
    // save pass both ask here, so a file left out of one is left out of the other.
    return !BCheckPatchHeader::CheckPreV2(file) &&
           (BCheckPatchHeader::CheckMonolithPreOVS(file) || BFile::FileLooksLikeGPContainer(file));
}

// Carries the arguments of BatchReSave through the void pointer of the progress dialog and brings
// its result back, as the callback itself always returns 0. The file list is held by pointer
// because phase 0 fills it and phase 1 works on the same list.
struct ReSaveRun {
    BEngine* engine;
    BFileName folder;
    bool flag;
    std::vector<BFileName>* files;
    int phase;
    int result = 0;
};

int BatchReSaveCallback(QGLProgressDialogFrontend* progress, void* context)
{
    auto* run = static_cast<ReSaveRun*>(context);
    run->result = run->engine->BatchReSave(run->folder, run->flag, progress, *run->files, run->phase);
    return 0;
}

} // namespace

namespace BatchCollect {

// Returns global program indices, slot * kProgramsPerSlot + position. A negative slot covers all
// slots but stops at the first gap in each bank; a given slot lists every program in it. With
// programs at 0, 1 and 3 of a bank in slot 2, a slot of -1 lists positions 0 and 1 of it, and a
// slot of 2 lists all three. A slot beyond the last gives an empty list.
std::vector<int> GiveProgramList(BEngine& engine, int slot)
{
    std::vector<int> list;
    auto fill = [&](int s, bool upToFirstEmpty) {
        const BProgramContainer* container = engine.GetContainer(s);
        if (container == nullptr)
            return;
        if (container->kind == BProgramContainer::kBank || !upToFirstEmpty) {
            for (int p = 0; p < BEngine::kProgramsPerSlot; ++p) {
                if (container->GetProgram(p) != nullptr)
                    list.push_back(s * BEngine::kProgramsPerSlot + p);
                else if (upToFirstEmpty)
                    break;
            }
        } else if (container->GetProgram(0) != nullptr) {
            // A container that is not a bank counts only with its first program when all slots are
            // listed.
            list.push_back(s * BEngine::kProgramsPerSlot);
        }
    };
    if (slot < 0) {
        for (int s = 0; s < BEngine::kNumSlots; ++s)
            fill(s, true);
    } else if (slot < BEngine::kNumSlots) {
        fill(slot, false);
    }
    return list;
}

BFileName GetPatchPathFromBasePath(const BFileName& base, const BFileName& destination, const BFileName& file)
{
    BFileName target = folderChild(destination, "Instruments");
    const BFileName folder = file.GetPathOnly();
    // The segments are counted, not compared, so the file must lie below base. With a base of 2
    // segments and a file in a folder of 4, segments 2 and 3 are appended, and the subfolders
    // below the source reappear under Instruments.
    for (std::size_t i = base.NumSegments(); i < folder.NumSegments(); ++i)
        target = folderChild(target, folder.GetSegmentNameUnicode(static_cast<int>(i)));
    return fileChild(target, lastName(file));
}

bool CreateDirectoryStructure(const BFileName& folder)
{
    // A folder that exists has its parents: most calls of a run end here, without a look at
    // every folder above it.
    const OV::GP::FileName name = folder.ToGPFileName();
    if (OV::GP::FileManager::existsDir(name))
        return true;
    // Parents are made first, and the recursion stops at paths of two segments or fewer. The
    // result for the parent is ignored, since creating this folder fails anyway if the parent is
    // not there.
    if (folder.NumSegments() > 2) {
        BFileName parent(folder);
        parent.CropLastFolders(1);
        CreateDirectoryStructure(parent);
    }
    // The second look accepts a folder that came into being after the first one, so losing such a
    // race is no error.
    return OV::GP::FileManager::createDir(name, false) || OV::GP::FileManager::existsDir(name);
}

BatchCollector::BatchCollector(BEngine* engine, const BFileName& destination, const BFileName& source,
                               eBatchCollectOpMode mode, std::FILE* log)
    : m_destination(destination), m_source(source), m_mode(mode), m_engine(engine), m_log(log)
{
    // m_seenOld and m_seenNew are parallel and last for the whole run, while m_oldNames and
    // m_newNames are refilled for each patch. That lets a sample shared by several patches keep
    // one new name.
    m_seenOld.reserve(100);
    m_seenNew.reserve(100);
}

void BatchCollector::log(const char* format, const BFileName& path) const
{
    if (m_log != nullptr)
        std::fprintf(m_log, format, nice(path).c_str());
}

bool BatchCollector::staysInside(const BFileName& target) const
{
    // Flattened first, so that the comparison is made on the resolved path. The segment count
    // rules out the destination folder itself: a target has to lie at least one level below it.
    BFileName flat(target);
    flat.Flatten();
    return flat.IsSubPath(m_destination) && flat.NumSegments() > m_destination.NumSegments();
}

BFileName BatchCollector::GetNewPatchPath(const BFileName& file)
{
    return GetPatchPathFromBasePath(m_source, m_destination, file);
}

bool BatchCollector::GetExistingFileNamesFormPrg(int slot)
{
    // Both lists are emptied together because they are matched by index; a leftover new name would
    // be paired with the wrong old one.
    m_oldNames.clear();
    m_newNames.clear();
    for (int index : GiveProgramList(*m_engine, slot)) {
        BProgram* program = m_engine->GetProgram(index);
        if (program == nullptr)
            continue;
        switch (m_mode) {
        case CollectSamples:
            for (int z = 0; z < program->GetNumZones(); ++z) {
                const BSample* sample = program->GetZone(z)->GetSample();
                if (sample == nullptr || sample->fileName.IsEmpty())
                    continue;
                // Many zones can share a sample, so each file is listed once. The comparison goes
                // through IsEqual on paths and not through the sample objects.
                const bool known = std::any_of(m_oldNames.begin(), m_oldNames.end(),
                                               [&](const BFileName& n) { return n.IsEqual(sample->fileName); });
                if (!known)
                    m_oldNames.push_back(sample->fileName);
            }
            break;
        case CollectWallpapers:
            // Duplicates are not filtered here or for impulse responses. GetNewNames finds a
            // repeated name among the seen ones and gives it the same new name again.
            if (!program->uiInfo.wallpaperFile.IsEmpty())
                m_oldNames.push_back(program->uiInfo.wallpaperFile);
            break;
        case CollectIrSamples: {
            std::vector<BParFXIRC*> irs;
            program->GetIRSamples(irs);
            for (const BParFXIRC* ir : irs)
                if (!ir->irFile.IsEmpty())
                    m_oldNames.push_back(ir->irFile);
            break;
        }
        }
    }
    return true;
}

bool BatchCollector::CreateNewName(const BFileName& oldName, BFileName& out)
{
    BFileName base = folderChild(m_destination, "Collected Samples");
    if (m_mode != CollectSamples)
        base = folderChild(base, "Wallpapers&IRSamples");
    const BFileName folder = oldName.GetPathOnly();
    // Only the name of the direct parent folder is kept, so equally named folders from different
    // places share one target folder. The search for a free name below sorts out the collisions.
    if (folder.NumSegments() >= 2)
        base = folderChild(base, lastName(folder));
    const std::string name = lastName(oldName);
    out = fileChild(base, name);
    const std::string stem = oldName.GetFileNameWithoutPathAndExtensionAsString();
    const std::string extension = oldName.GetExtensionUnicode(false);
    // Neither a name given out in this run nor a file already in the destination is taken.
    auto taken = [&](const BFileName& candidate) {
        return BFile::PathExists(candidate) ||
               std::any_of(m_seenNew.begin(), m_seenNew.end(), [&](const BFileName& n) { return n.IsEqual(candidate); });
    };
    // Counts upwards until a name is free: if a.wav is taken, "a 1.wav" is tried, then "a 2.wav".
    // The number goes before the extension, and a file without an extension gets no dot.
    for (int n = 1; taken(out); ++n)
        out = fileChild(base, stem + " " + std::to_string(n) + (extension.empty() ? "" : "." + extension));
    return staysInside(out);
}

const BFileName* BatchCollector::seenNewNameFor(const BFileName& old) const
{
    auto seen = std::find_if(m_seenOld.begin(), m_seenOld.end(), [&](const BFileName& n) { return n.IsEqual(old); });
    // The iterator's offset in m_seenOld selects the entry in m_seenNew, so both must grow
    // together, as they do in rememberNewName. The pointer is good only until the next push into
    // m_seenNew; callers copy the name at once.
    return seen != m_seenOld.end() ? &m_seenNew[static_cast<std::size_t>(seen - m_seenOld.begin())] : nullptr;
}

void BatchCollector::rememberNewName(const BFileName& old, const BFileName& name)
{
    m_seenOld.push_back(old);
    m_seenNew.push_back(name);
}

// Needs m_oldNames from GetExistingFileNamesFormPrg and builds m_newNames index by index to match.
// On failure the list stays shorter than m_oldNames, and the caller passes over the patch.
bool BatchCollector::GetNewNames()
{
    m_newNames.clear();
    for (const BFileName& old : m_oldNames) {
        if (const BFileName* seen = seenNewNameFor(old)) {
            m_newNames.push_back(*seen);
            continue;
        }
        BFileName name;
        if (!CreateNewName(old, name))
            return false;
        m_newNames.push_back(name);
        // Remembered right away, long before the file exists on disk. Without this, a second
        // sample of the same name could be given this target, because PathExists does not see it
        // yet.
        rememberNewName(old, name);
    }
    return true;
}

bool BatchCollector::CreateTargetDirs()
{
    // Samples in a row mostly share their folder: it is made or found once for the row.
    BFileName previous;
    bool hasPrevious = false;
    for (const BFileName& name : m_newNames) {
        // Compared only with the folder just before it. Going back to an earlier folder costs one
        // more existence check but does no harm.
        BFileName folder = name.GetPathOnly();
        if (hasPrevious && folder.IsEqual(previous))
            continue;
        if (!CreateDirectoryStructure(folder)) {
            log("\nerror could not create directory:  %s ", name);
            return false;
        }
        previous = std::move(folder);
        hasPrevious = true;
    }
    return true;
}

// What happens depends on the mode: wallpapers are copied and their path in the program replaced,
// impulse responses are renamed through the engine, and samples are left to SavePatch. Only a
// failed wallpaper copy makes the result false.
bool BatchCollector::InsertNewNamesToPatch(int slot)
{
    bool copied = true;
    for (int index : GiveProgramList(*m_engine, slot)) {
        BProgram* program = m_engine->GetProgram(index);
        if (program == nullptr)
            continue;
        if (m_mode == CollectWallpapers) {
            BFileName& wallpaper = program->uiInfo.wallpaperFile;
            if (wallpaper.IsEmpty())
                continue;
            for (std::size_t i = 0; i < m_oldNames.size() && i < m_newNames.size(); ++i) {
                if (m_oldNames[i].IsEmpty() || !m_oldNames[i].IsEqual(wallpaper))
                    continue;
                // The existence check comes first, so a wallpaper shared by several programs or
                // patches is copied once. If the copy fails, this program keeps its old path and
                // the loop goes on to the next program.
                if (!BFile::PathExists(m_newNames[i]) && !BFile::Duplicate(m_newNames[i], m_oldNames[i])) {
                    copied = false;
                    break;
                }
                wallpaper = m_newNames[i];
                // The search must end here: wallpaper is a reference that now holds the new name,
                // so later entries would be compared with the wrong path.
                break;
            }
        } else if (m_mode == CollectIrSamples) {
            // m_oldNames covers all programs of the patch, so each program is offered every pair
            // and not only its own.
            for (std::size_t i = 0; i < m_oldNames.size() && i < m_newNames.size(); ++i)
                m_engine->IO_SetIRCFileName(index, m_oldNames[i], m_newNames[i]);
        }
    }
    return copied;
}

int BatchCollector::SavePatch(int slot, const BFileName& path, bool compress)
{
    // The save looks every zone's sample up by the key made here: one look per name. It changes
    // nothing on disk before those look-ups.
    OV::GP::FullTextMemo sameKeys;
    BEngine::SampleTargetMap renames;
    // Maps the full text of each old sample path to its new place. If two old names give the same
    // key, emplace keeps the first. The map is a local passed by address, so it has to live until
    // IO_SavePatch returns.
    for (std::size_t i = 0; i < m_oldNames.size() && i < m_newNames.size(); ++i)
        renames.emplace(m_oldNames[i].ToGPFullText(), m_newNames[i]);
    return m_engine->IO_SavePatch(slot, path, BFileName(), 1, true, -1, compress, true, &renames);
}

BFileName BatchCollectorKeepStructure::GetNewPatchPath(const BFileName& file)
{
    BFileName inner;
    const unsigned type = file.GetPathType();
    if (type == BFileName::kPathInMonolith || type == BFileName::kPathInContainer) {
        BFileName container;
        // A path inside a monolith or container that cannot be split still gives a target,
        // directly in the destination under its bare file name.
        if (!file.ParseMonolithPath(container, inner))
            inner = file.GetFileNameWithoutPath();
    } else {
        inner = file;
        inner.MakeRelative(m_source);
    }
    // Only the names are taken over, each made safe, so no stored step leads out of the
    // destination.
    BFileName target(m_destination);
    // All segments but the last become folders. Writing i + 1 on the left avoids the unsigned wrap
    // that NumSegments() - 1 would give for an empty path. A file a/b.oti below the source lands
    // at a/b.oti below the destination; a leading ".." would become "_".
    for (std::size_t i = 0; i + 1 < inner.NumSegments(); ++i)
        target = folderChild(target, inner.GetSegmentNameUnicode(static_cast<int>(i)));
    return fileChild(target, lastName(inner));
}

bool BatchCollectorKeepStructure::GetNewNames()
{
    m_newNames.clear();
    for (const BFileName& old : m_oldNames) {
        if (const BFileName* seen = seenNewNameFor(old)) {
            m_newNames.push_back(*seen);
            continue;
        }
        BFileName name;
        // Files below the source keep their relative place; those from elsewhere have none and are
        // gathered by CreateNewName. Both ways make sure the result lies inside the destination,
        // here directly and there at the end of CreateNewName.
        if (old.IsSubPath(m_source)) {
            name = GetNewPatchPath(old);
            if (!staysInside(name))
                return false;
        } else if (!CreateNewName(old, name)) {
            return false;
        }
        m_newNames.push_back(name);
        rememberNewName(old, name);
    }
    return true;
}

} // namespace BatchCollect

// ---- batch collect -------------------------------------------------------------------------

int BEngine::BatchCollect(const BFileName& source, const BFileName& destination, QGLProgressDialogFrontend* progress,
                          bool compress, bool mirror, std::FILE* log)
{
    using namespace BatchCollect;
    // The format takes exactly one %s for the path. Without a log file the call does nothing, so
    // the places that report an error need no check of their own.
    auto write = [&](const char* format, const BFileName& path) {
        if (log != nullptr)
            std::fprintf(log, format, nice(path).c_str());
    };
    if (log != nullptr) {
        std::fprintf(log, "\nlog file for batch compress/consolidate");
        std::fprintf(log, "\nsource folder is : %s", nice(source).c_str());
        std::fprintf(log, "\ndestination folder is : %s\n", nice(destination).c_str());
        std::fprintf(log, "\nmode : %s\n", mirror ? "mirror folders" : "collect samples");
        std::fprintf(log, "\nfile type : %s\n", compress ? "compressed" : "uncompressed");
    }
    // Held until the method returns, so the engine stays suspended over all loads and saves and
    // not just for one file.
    AutoSuspend suspend(this, -1);
    if (progress != nullptr)
        progress->SetTitle("collecting / (un)compressing ...");
    std::vector<BFileName> files;
    // The list is complete before the first save. Patches written to a destination that lies
    // inside the source are therefore not picked up in the same run.
    CollectPatchFilesRecursive(source, files);
    if (files.empty()) {
        if (log != nullptr)
            std::fprintf(log, "\nfound no files to process\n");
        return 0;
    }
    auto make = [&](BatchCollector::eBatchCollectOpMode mode) -> std::unique_ptr<BatchCollector> {
        if (mirror)
            return std::make_unique<BatchCollectorKeepStructure>(this, destination, source, mode, log);
        return std::make_unique<BatchCollector>(this, destination, source, mode, log);
    };
    // One collector per kind serves the whole run, because each carries its seen names from patch
    // to patch. Making them anew for every file would give a shared sample a new numbered copy
    // each time.
    const std::unique_ptr<BatchCollector> samples = make(BatchCollector::CollectSamples);
    const std::unique_ptr<BatchCollector> wallpapers = make(BatchCollector::CollectWallpapers);
    const std::unique_ptr<BatchCollector> irSamples = make(BatchCollector::CollectIrSamples);
    int result = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const BFileName& original = files[i];
        if (progress != nullptr) {
            const std::string name = nice(original.IsFile() ? original.GetFileNameWithoutPath() : original);
            // The first value is the share of files already done: the third of four files shows
            // 0.5. The second bar stays at 0.
            const float values[2] = {static_cast<float>(i) / static_cast<float>(files.size()), 0.0f};
            const char* const texts[2] = {"processing...", name.c_str()};
            progress->SetState(values, texts, 2);
            if (progress->WasCancelled(0)) {
                result = 2;
                break;
            }
        }
        BFileName file(original);
        // Clears the previous patch, so that slot 0, or the whole multi, holds only what the next
        // load brings in.
        IO_RemoveBank();
        int loaded = kLoadFailed;
        {
            // Plain samples saved uncompressed are byte copies of their files: their audio stays
            // unread. Monoliths, which take the audio in, and text patches, whose readers may want
            // it as they read, load as usual.
            const int version = BCheckPatchHeader::GetHeaderVersion(file);
            // The optional lets the guard be set up under a condition and still end with the
            // enclosing block. It covers just the load; the save further down runs without it.
            std::optional<BSample::ScopedAudioLeftUnread> unread;
            if (!compress && (version == 3 || version == 4) &&
                !(BCheckPatchHeader::CheckMonolithPreOVS(file) && !BCheckPatchHeader::CheckPreV2(file)))
                unread.emplace();
            loaded = LoadPatch(-1, -1, file, false, false, false, false, false, nullptr);
        }
        if (loaded != kLoadOk) {
            write("\nskipping %s because it has failed to load", file);
            result = 1;
            continue;
        }
        const std::string ext = lowerExtension(file);
        // Monoliths bypass the collectors and are saved without a rename map. Their target comes
        // from the free function, so they land under Instruments even when folders are mirrored.
        if (BCheckPatchHeader::CheckMonolithPreOVS(file) && !BCheckPatchHeader::CheckPreV2(file)) {
            const BFileName target = GetPatchPathFromBasePath(source, destination, file);
            if (!CreateDirectoryStructure(target.GetPathOnly())) {
                write("\nerror could not create directory for file:  %s ", target);
                write("\nskipping %s because of storage i/o error", file);
                result = 1;
                continue;
            }
            // Instruments and banks are saved from slot 0; -1 stands for the whole multi. The
            // branch for ordinary patches below makes the same choice.
            const int slot = ext == "oti" || ext == "otb" ? 0 : -1;
            if (IO_SavePatch(slot, target, BFileName(), 2, true, -1, compress, false, nullptr) != 0) {
                write("\nskipping %s because of storage i/o error", file);
                result = 1;
            } else if (log != nullptr) {
                std::fprintf(log, "\n\nprocessing monolith %s:\nnew path is %s\ndone.\n", nice(file).c_str(),
                             nice(target).c_str());
            }
            continue;
        }
        int slot = 0;
        if (ext == "oti" || ext == "otb") {
            // A load can report success and still leave no first program. Without one there is
            // nothing to collect or save, so the file counts as an error.
            if (GetProgram(0) == nullptr) {
                write("\nskipping %s because it has not loaded properly", file);
                result = 1;
                continue;
            }
        } else if (ext == "otm") {
            slot = -1;
        } else {
            write("\nskipping %s because of an unknown error", file);
            result = 1;
            continue;
        }
        const BFileName target = samples->GetNewPatchPath(file);
        if (!CreateDirectoryStructure(target.GetPathOnly())) {
            write("\nerror could not create directory for file:  %s ", target);
            write("\nskipping %s because of storage i/o error", file);
            result = 1;
            continue;
        }
        // The passes go kind by kind in this order. All names are settled before any folder for
        // collected files is made, and all folders exist before anything is copied into them.
        BatchCollector* const order[] = {samples.get(), irSamples.get(), wallpapers.get()};
        bool ok = true;
        // The call stands before && so that every collector refreshes its lists for this patch.
        // The next two loops put ok first and do nothing more after a failure.
        for (BatchCollector* c : order)
            ok = c->GetExistingFileNamesFormPrg(slot) && ok;
        for (BatchCollector* c : order)
            ok = ok && c->GetNewNames();
        for (BatchCollector* c : order)
            ok = ok && c->CreateTargetDirs();
        if (!ok) {
            write("\nskipping %s because of storage i/o error", file);
            result = 1;
            continue;
        }
        // From here on a failure marks the run as faulty but does not stop the patch: it is still
        // saved, with the old path where a wallpaper could not be copied.
        if (!samples->InsertNewNamesToPatch(slot)) {
            write("\nerror in rewriting sample(s) for:  %s ", target);
            result = 1;
        }
        if (!irSamples->InsertNewNamesToPatch(slot)) {
            write("\nerror in rewriting ir sample(s) for:  %s ", target);
            result = 1;
        }
        if (!wallpapers->InsertNewNamesToPatch(slot)) {
            write("\nerror in rewriting wallpapers(s) for:  %s ", target);
            result = 1;
        }
        // Comes last because the save must see the impulse response and wallpaper names already
        // put into the programs. Only the sample collector saves, as only the samples are renamed
        // through the map.
        const int saved = samples->SavePatch(slot, target, compress);
        // -2 is the user's abort and ends the run at once with result 2, also when earlier files
        // had set 1. Any other non-zero value costs only this file.
        if (saved == -2) {
            write("\ncould not save %s : user abort", target);
            if (log != nullptr)
                std::fprintf(log, "\nexiting because of user abort");
            result = 2;
            break;
        }
        if (saved != 0) {
            write("\ncould not save %s", target);
            write("\nskipping %s because of storage i/o error", file);
            result = 1;
        }
    }
    IO_RemoveBank();
    return result;
}

int BEngine::IO_BatchCollect(const BFileName& source, const BFileName& destination, bool compress, bool mirror)
{
    // Timer events stay off for the whole call, the message boxes included.
    AutoDisableTimerEvents timers(this, true);
    auto show = [](const BString& text, BMessage::eIcon icon, OV::GP::Message::eType type,
                   OV::GP::Message::eButton defaultButton) { return BMessage().Show(text, icon, type, defaultButton); };
    // Creation is tried only if the folder does not exist. The user is told about a failure here,
    // because there is no log file yet to write it to.
    if (!BFile::PathExists(destination) && BFolder::Create(destination, false) != BFolder::kOpOk) {
        BString text;
        text.Sprintf("The destination folder '%s' could not be created.", nice(destination).c_str());
        show(text, BMessage::eIconCritical, OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
        return 1;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions: a tm_mon of 0 prints as
    // 01. Fixed widths make the logs sort by time when sorted by name.
    std::snprintf(name, sizeof name, "log_%04d-%02d-%02d--%02d-%02d-%02d.txt", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    BFileName logFile(destination);
    logFile.Concat(BFileName(name, false));
    std::FILE* log = std::fopen(logFile.getOSPath().c_str(), "w+");
    if (log == nullptr) {
        BString text;
        text.Sprintf("Could not write to the destination folder '%s'.", nice(destination).c_str());
        show(text, BMessage::eIconCritical, OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
        return 1;
    }
    // No progress object is passed, so nothing can be cancelled between files; the only source of
    // result 2 is a save that reports a user abort.
    const int result = BatchCollect(source, destination, nullptr, compress, mirror, log);
    // Closed before the question, so that buffered text is on disk when the user opens the log.
    std::fclose(log);
    const char* first = result == 2   ? "The process was aborted by user."
                        : result == 1 ? "There were errors encountered while processing!"
                                      : "No errors were reported.";
    BString text;
    text.Sprintf("%s\na log file has been written to : %s\nDo you want to view this log?", first, nice(logFile).c_str());
    if (show(text, BMessage::eIconInformation, OV::GP::Message::eTypeYesNo, OV::GP::Message::eButtonYes) ==
        OV::GP::Message::eButtonYes)
        OV::UIA::External::openDoc(logFile.ToGPFileName());
    return result;
}

// ---- batch re-save -------------------------------------------------------------------------

int BEngine::BatchReSave(const BFileName& folder, bool flag, QGLProgressDialogFrontend* progress,
                         std::vector<BFileName>& files, int phase)
{
    // Progress may be null; the run then cannot be cancelled here and shows nothing, but otherwise
    // works the same.
    auto cancelled = [&] { return progress != nullptr && progress->WasCancelled(0); };
    auto setProgress = [&](float value) {
        if (progress != nullptr)
            progress->SetState(&value, nullptr, 1);
    };
    // Phase 0 fills the file list and looks for missing samples. If none are unresolved it runs on
    // into the save pass within the same call. Phase 1 starts directly at the save pass and relies
    // on the list from the earlier call.
    if (phase == 0) {
        if (progress != nullptr) {
            progress->SetProgressType(17);
            progress->SetTitle("Checking for missing samples...");
        }
        files.clear();
        CollectPatchFilesRecursive(folder, files);
        {
            // The list of missing samples is shared, so it is changed under its mutex, here and
            // after each file's name table has been read.
            std::lock_guard lock(missingSamplesMutex);
            m_missingSamples.clear();
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            BFileName file(files[i]);
            if (skippedByBothPhases(file))
                continue;
            const int version = BCheckPatchHeader::GetHeaderVersion(file);
            // For these header versions the table of file names is enough to find missing samples,
            // so the patch is not loaded. Other versions need a full load. Data that is not valid
            // adds nothing here; the file comes up again in the save pass.
            if (version == 3 || version == 4) {
                OV::SOUND::SoundInfo2 soundInfo;
                std::unique_ptr<SER::BinPatchData> data = SER::BinPatchData::getPatchData(version, this, file, &soundInfo);
                if (data && data->isValid()) {
                    // Valid data without a stream, or an exception while the table is read, ends
                    // the whole batch. As this pass runs before the first save, no file has been
                    // changed by then.
                    if (data->getBinaryStream() == nullptr)
                        return kBatchUnreadable;
                    try {
                        std::uint32_t id1 = 0;
                        std::uint32_t id2 = 0;
                        data->getHeader().LibraryIds(id1, id2);
                        SER::ReadContext context(this, file.GetPathOnly(), id1, id2, data->getHeader().GetWriterVersion());
                        context.findAndLoadFNTable(*data->getBinaryStream());
                        std::lock_guard lock(missingSamplesMutex);
                        context.findMissingSamples(m_missingSamples);
                    } catch (const std::exception&) {
                        return kBatchUnreadable;
                    }
                }
            } else {
                keepMissingSamplesOnLoad = true;
                LoadPatch(-1, -1, file, true, false, false, true, false, nullptr);
                keepMissingSamplesOnLoad = false;
            }
            if (cancelled())
                return kBatchCancelled;
            // The check fills the first half of the bar and the save pass the second: file 3 of 6,
            // counted from 0, shows 0.25 here and 0.75 there.
            setProgress(static_cast<float>(i) * 0.5f / static_cast<float>(files.size()));
        }
        // Stops before anything is written, so that the caller can ask the user about the missing
        // files and then start phase 1.
        if (m_missingSamples.hasUnresolved())
            return kBatchMissing;
    }

    if (progress != nullptr)
        progress->SetTitle("re-saving patches...");
    setProgress(0.5f);
    AutoSuspend suspend(this, -1);
    for (std::size_t i = 0; i < files.size(); ++i) {
        BFileName file(files[i]);
        if (skippedByBothPhases(file))
            continue;
        IO_RemoveBank();
        if (cancelled()) {
            IO_RemoveBank();
            return kBatchCancelled;
        }
        // The re-save writes no sample data, so samples load in the background, except for
        // version-1 text patches, whose reader wants them in place as it reads.
        const bool defer = !BCheckPatchHeader::CheckPreV2(file);
        keepMissingSamplesOnLoad = true;
        const int loaded = LoadPatch(-1, -1, file, true, defer, false, false, false, nullptr);
        keepMissingSamplesOnLoad = false;
        const std::string ext = lowerExtension(file);
        const int slot = ext == "otm" ? -1 : 0;
        const bool needsSlot0 = ext == "oti" || ext == "otb";
        // Three cases share one message: the load failed, an instrument or bank has no first
        // program, or the extension is none of the three known ones.
        if (loaded != kLoadOk || (needsSlot0 && GetProgram(0) == nullptr) || (!needsSlot0 && ext != "otm")) {
            // Cancel ends the batch, and files saved so far stay saved. Any other answer goes on
            // with the next file.
            if (ask("Error encountered during batch process:\r\r%s could not be loaded\r\rDo you want to proceed? "
                    "(cancel will stop batch)",
                    file, BMessage::eIconWarning, OV::GP::Message::eTypeOKCancel,
                    OV::GP::Message::eButtonNone) == OV::GP::Message::eButtonCancel)
                return kBatchCancelled;
            continue;
        }
        // Writes to the path the patch was loaded from. Only a result of 0 moves the bar and adds
        // the file to the progress object's list.
        if (SavePatch(slot, -1, file, BFileName(), 0, flag, true, -1, true, false, false, nullptr) == 0) {
            setProgress(static_cast<float>(i) * 0.5f / static_cast<float>(files.size()) + 0.5f);
            if (progress != nullptr)
                progress->AddToDo(file);
        } else if (ask("Error encountered during batch process:\r\r%s could not be saved\r\rDo you want to proceed? "
                       "(cancel will stop batch)",
                       file, BMessage::eIconWarning, OV::GP::Message::eTypeOKCancel,
                       OV::GP::Message::eButtonNone) == OV::GP::Message::eButtonCancel) {
            return kBatchCancelled;
        }
    }
    IO_RemoveBank();
    // A finished batch leaves no missing samples behind. The early returns do not come past here,
    // and after kBatchMissing the caller still needs the list for its dialog.
    std::lock_guard lock(missingSamplesMutex);
    m_missingSamples.clear();
    return kBatchDone;
}

int BEngine::IO_BatchReSave(const BFileName& folder, bool flag)
{
    // Both are needed for the dialogs that drive the batch. Without them the call returns 0 and
    // touches no file.
    if (formManager == nullptr || engineDialogs == nullptr)
        return 0;
    // This guard and the script sync block last until the method returns, so they span both passes
    // and the question between them. The block is held by pointer because it is needed only when
    // there is a script sync.
    ov::moldari::ScopedDeveloperServicesDisabler services(developerServices());
    std::unique_ptr<ScriptSyncFromRT::ScopedScriptSyncBlock> scripts;
    if (GetScriptSync() != nullptr)
        scripts = std::make_unique<ScriptSyncFromRT::ScopedScriptSyncBlock>(*GetScriptSync());
    std::vector<BFileName> files;
    ReSaveRun run{this, folder, flag, &files, 0};
    {
        // The inner braces give the timers back before the missing samples dialog comes up; the
        // second pass turns them off again with a guard of its own.
        AutoDisableTimerEvents timers(this, true);
        GetEngineDialogs().QGLProgress(&BatchReSaveCallback, &run, "Progress");
    }
    if (run.result == kBatchMissing) {
        // Here phase 0 has stopped short of saving. A cancel returns without the database import;
        // otherwise phase 1 saves the same list, and its result replaces kBatchMissing.
        if (GetEngineDialogs().CheckMissingSamples(folder, m_missingSamples) == BEngineDialogs::kMissingCancel)
            return kBatchCancelled;
        run.phase = 1;
        AutoDisableTimerEvents timers(this, true);
        GetEngineDialogs().QGLProgress(&BatchReSaveCallback, &run, "Progress");
    }
    // Goes over the list gathered in phase 0, after the passes are done, so the import reads the
    // patches as they then stand on disk.
    if (BOptions::addFilesToDB)
        for (const BFileName& file : files)
            DbImport::import(file, true);
    return run.result;
}
