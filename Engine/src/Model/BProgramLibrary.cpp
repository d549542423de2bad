// The instrument's library: its entry, its container file, the resource folders derived from
// them and the library texts a script may set.
#include "Engine/Model/BProgram.h"

#include "Core/BContentResManager.h"
#include "Core/BFile.h"
#include "Core/BFolder.h"
#include "Core/BLibrary.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/EngineCore/BResourceMonitor.h"
#include "gp/TessoraFeature.h"

namespace {

constexpr const char* kInstrumentsFolder = "Instruments";
constexpr const char* kLibraryExtension = "OTLB";

// An id whose bytes are all zero counts as not set yet; updateOtiAndLibraryPaths fills in only
// such ids.
bool isZero(const ov::commons::UPID& id)
{
    for (std::uint8_t byte : id.data)
        if (byte != 0)
            return false;
    return true;
}

// Meant for flattened paths, where a parent step that is still left has no folder before it to
// cancel.
bool hasParentStep(const BFileName& path)
{
    for (const BFileNameSegment& segment : path)
        if (segment.GetKind() == BFileNameSegment::kParent)
            return true;
    return false;
}

} // namespace

bool BProgram::isLibPropertiesSetByScript() const noexcept
{
    return libPropertiesSetByScript;
}

void BProgram::getLibCopyright(std::string& out) const
{
    out = libCopyright;
}

void BProgram::getLibDescription(std::string& out) const
{
    out = libDescription;
}

void BProgram::getLibPicOne(std::string& out) const
{
    out = libPicture1;
}

void BProgram::getLibPicTwo(std::string& out) const
{
    out = libPicture2;
}

BContentResManager* BProgram::getContentResManager() const noexcept
{
    return contentResManager;
}

// Returns an empty name when the path has fewer than two segments or no folder with the wanted
// name. The caller must still check that a returned file exists.
BFileName BProgram::findLibraryFileRelativeToOTI() const
{
    // ".." steps are no folders of the path: fold them in before looking for "Instruments".
    BFileName file(instrumentFileName);
    file.Flatten();
    const std::size_t n = file.NumSegments();
    if (n < 2)
        return BFileName();
    // Starts at the last segment but one, so the file's own name is not tested: with four segments
    // i runs 2, 1, 0. The match nearest the file decides, and its search result is returned even
    // if empty, without trying folders further out.
    for (std::size_t i = n - 1; i-- > 0;) {
        const BFileNameSegment& segment = file.GetSegment(i);
        if (segment.GetKind() == BFileNameSegment::kParent || segment.GetNameUnicode() != kInstrumentsFolder)
            continue;
        BFolder folder;
        return folder.findfirstInFolder(file.GetFrontPath(i, true), kLibraryExtension, true);
    }
    return BFileName();
}

void BProgram::updateLibraryFileName()
{
    if (instrumentFileName.IsEmpty())
        return;

    BFileName stored(storedLibraryFileName);
    // Absolute names and other path types skip this block and are used as stored.
    if (!stored.IsEmpty() && stored.GetPathType() == BFileName::kPathOrdinary && !stored.PathIsAbsolute()) {
        // A relative name recorded in the file is relative to the instrument's folder, and must
        // not lead out of it.
        const BFileName base = instrumentFileName.GetPathOnly();
        stored.MakeAbsolute(base);
        // Flattening must come before the check: "sub/../../x" looks like it lies under base until
        // its parent steps are folded in. A rejected name is emptied, which leads to the search
        // below.
        stored.Flatten();
        if (hasParentStep(stored) || !stored.IsSubPath(base))
            stored.CleanUp();
    }

    if (!stored.IsEmpty()) {
        libraryFileName = stored;
    } else {
        BFileName found = findLibraryFileRelativeToOTI();
        // Leaves the previous libraryFileName in place and skips the registration, base path and
        // monitor updates below.
        if (found.IsEmpty() || !BFile::PathExists(found))
            return;
        libraryFileName = found;
    }

    BLibrary::insertLibraryFile(libraryFileName);
    if (contentResManager != nullptr)
        contentResManager->updateResourceBasePaths(uiInfo.resourceBaseFile, libraryFileName,
                                                   static_cast<int>(libraryID));
    if (resourceMonitor != nullptr) {
        // Stays empty when there is no manager or no ordinary base path; the monitor is still
        // called with it. Otherwise the first ordinary path is the one watched.
        BFileName watched;
        if (contentResManager != nullptr)
            for (const BFileName& path : contentResManager->getResourceBasePaths())
                if (path.GetPathType() == BFileName::kPathOrdinary) {
                    watched = path;
                    break;
                }
        resourceMonitor->updateMonitor(programIdx, watched);
    }
}

void BProgram::updateOtiAndLibraryPaths(const BFileName& file)
{
    // The caller may pass the member itself, in which case there is nothing to copy.
    if (&file != &instrumentFileName)
        instrumentFileName = file;
    if (!ov::tessora_feature::enabled(ov::tessora_feature::kLibraryProductId))
        return;
    if (isZero(libraryUPID) && libraryID != 0) {
        // The bits above the low 16 select the numbering: 0x00050001 gives 5 and a lookup under
        // kNewLibraryNumbering, while 0x00000001 gives 0 and a lookup by libraryID.
        const std::uint32_t upper = secondLibraryID >> 16;
        BLibrary* library = upper != 0 ? BLibrary::FindLibrary(kNewLibraryNumbering, upper)
                                       : BLibrary::FindLibrary(libraryID, 0);
        if (library != nullptr)
            libraryUPID = library->getUPID();
    }
    updateLibraryFileName();
}

BLibrary* BProgram::getLibrary() const
{
    // A nonzero libraryID settles the result: if that lookup finds nothing, the file name is not
    // tried.
    if (libraryID != 0) {
        const std::uint32_t upper = secondLibraryID >> 16;
        return upper != 0 ? BLibrary::FindLibrary(kNewLibraryNumbering, upper) : BLibrary::FindLibrary(libraryID, 0);
    }
    if (libraryFileName.IsEmpty())
        return nullptr;
    return BLibrary::FindLibrary(libraryFileName);
}

std::pair<BInsertBus*, bool> BProgram::getFXBus(int busNumber)
{
    // Bus numbers 3 to 18 map to indexes 0 to 15. The bool says that the number names a bus; the
    // pointer is passed on unchecked.
    if (busNumber >= 3 && busNumber <= 18)
        return {insertBuses[busNumber - 3], true};
    if (busNumber == kMainBusNumber)
        return {mainBus, true};
    if (busNumber == kMasterFXBusNumber)
        return {masterFXBus, true};
    return {nullptr, false};
}
