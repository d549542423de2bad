// The snapshot record of an instrument: its names and the folders its snapshots are kept in.
#include "Engine/Model/BSnapshot.h"

#include "Core/BFile.h"
#include "Core/BLibrary.h"
#include "Core/BOptions.h"
#include "Engine/Model/BProgram.h"

namespace {

constexpr const char* kDefaultLibraryName = "Tessora";
constexpr const char* kSnapshotsFolder = "Snapshots";
// getUserPath compares the library's status with this value: on a match the user folder is the
// factory folder itself.
constexpr int kLibraryStatusFile = 1;
// hasFactoryMenu requires this status, so a library with the file status above shows no factory
// menu even if the program asks for one.
constexpr int kLibraryStatusId = 2;

} // namespace

// The atomic fetch_add gives two snapshots built at the same time different ids. The program may
// be null; it is stored as a plain pointer and is not owned here.
BSnapshot::BSnapshot(BProgram* program) : m_program(program), m_id(s_nextId.fetch_add(1)) {}

BSnapshot::~BSnapshot() = default;

void BSnapshot::setSnapshotName(const std::string& text)
{
    name = text;
    // The program keeps its own copy of the current name, so both have to be written together or
    // they drift apart.
    if (m_program != nullptr)
        m_program->currentSnapshotName = text;
}

BLibrary* BSnapshot::getLibrary() const
{
    return m_program != nullptr ? m_program->getLibrary() : nullptr;
}

std::string BSnapshot::getLibraryName() const
{
    const BLibrary* library = getLibrary();
    return library != nullptr ? library->getName() : std::string(kDefaultLibraryName);
}

std::string BSnapshot::getInstrumentName() const
{
    return m_program != nullptr ? m_program->name : std::string();
}

bool BSnapshot::hasFactoryMenu() const
{
    if (m_program == nullptr || !m_program->uiInfo.snapshotFactoryMenu)
        return false;
    const BLibrary* library = getLibrary();
    return library != nullptr && library->getStatus() == kLibraryStatusId;
}

BFileName BSnapshot::getFactoryPath() const
{
    const BLibrary* library = getLibrary();
    if (library == nullptr)
        return BFileName();
    BFileName path = library->getBasePath();
    // A base path that is not on disk gives an empty result, so callers get either an existing
    // library's snapshot folder path or nothing. The snapshot folder itself is not checked.
    if (path.IsEmpty() || !BFile::PathExists(path))
        return BFileName();
    path.ConvertToFolder();
    path.Concat(BFileName(kSnapshotsFolder, true));
    // m_program needs no null check here: getLibrary returns a library only when a program is set.
    // A folder name set on the program takes the place of the program's own name.
    if (!m_program->snapshotFolderName.empty()) {
        BFileName sub;
        sub.FromOSPathUnicode(m_program->snapshotFolderName.c_str(), BFileName::kStylePosix);
        sub.ConvertToFolder();
        path.Concat(sub);
    } else {
        path.Concat(BFileName(m_program->name.c_str(), true));
    }
    return path;
}

bool BSnapshot::getUserPath(BFileName& path) const
{
    const BLibrary* library = getLibrary();
    if (library != nullptr && library->getStatus() == kLibraryStatusFile) {
        path = getFactoryPath();
        return true;
    }
    path = BOptions::GetOVUserContentPath();
    if (path.IsEmpty())
        return false;
    addUserSubPath(path);
    return true;
}

void BSnapshot::addUserSubPath(BFileName& path) const
{
    // Turn the path into a folder before anything is appended. With no library the first level is
    // the default name, so a program called "Piano" ends up under Tessora, then Piano.
    path.ConvertToFolder();
    path.Concat(BFileName(getLibraryName().c_str(), true));
    path.Concat(BFileName(getInstrumentName().c_str(), true));
}
