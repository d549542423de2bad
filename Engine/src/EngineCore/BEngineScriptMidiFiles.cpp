// MIDI-file buffers of scripts: the script's reads and edits of its instrument's (or the multi's)
// buffer on the audio thread, and loading, resetting, resizing and exporting on the main thread
// or in the init callback.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BFileName.h"
#include "Core/BMidiObject.h"
#include "Core/BOptions.h"
#include "Core/BString.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <string>

namespace {

// Rebuilds of a buffer are published as synchronised jobs of the engine.
void runSwapAsJob(BEngine* engine, void (*swap)(void*), void* context)
{
    RunSyncedJob(engine, [swap, context] { swap(context); });
}

const bool kSwapRunnerInstalled = (BMidiObject::SetSwapRunner(&runSwapAsJob), true);

// Whether `path` lies inside `base` (both as the file system resolves them, links followed).
// A folder's trailing separator would end the path in "."; it names the same folder.
boost::filesystem::path withoutTrailingDot(boost::filesystem::path path)
{
    while (!path.empty() && path.has_parent_path() && (path.filename() == "." || path.filename().empty()))
        path = path.parent_path();
    return path;
}

bool isInside(const boost::filesystem::path& path, const boost::filesystem::path& base)
{
    boost::system::error_code error;
    const boost::filesystem::path realBase = withoutTrailingDot(boost::filesystem::weakly_canonical(base, error));
    if (error || realBase.empty())
        return false;
    const boost::filesystem::path real = withoutTrailingDot(boost::filesystem::weakly_canonical(path, error));
    if (error)
        return false;
    auto b = realBase.begin();
    auto p = real.begin();
    for (; b != realBase.end(); ++b, ++p) {
        if (p == real.end() || *p != *b)
            return false;
    }
    return true;
}

} // namespace

BMidiObject* BEngine::getMidiObject(int programIdx) const noexcept
{
    if (programIdx < 0)
        return bank != nullptr ? bank->midiObject : nullptr;
    const BProgram* program = GetProgram(programIdx);
    return program != nullptr ? program->midiObject : nullptr;
}

bool BEngine::ScriptInsertMidiFile(int programIdx, const char* file, int trackOffset, int positionOffset, int mode,
                                   bool throughJob)
{
    (void)kSwapRunnerInstalled;
    BMidiObject* midi = getMidiObject(programIdx);
    if (midi == nullptr || file == nullptr || *file == '\0')
        return false;

    BFileName name;
    name.FromOldStylePath(BString(file), BFileName::kStylePosix);
    name.ResolveManualMonolithPath();
    if (name.IsEmpty())
        return false;
    if (!name.PathIsAbsolute()) {
        // A name of the script's own is meant inside the instrument's folder (the multi's: the
        // user's documents folder); one that leaves it, by parent steps or by a link, is refused.
        BFileName base;
        if (const BProgram* program = programIdx >= 0 ? GetProgram(programIdx) : nullptr)
            base = program->instrumentFileName.GetPathOnly();
        if (base.IsEmpty())
            base = BOptions::GetUserDocPath();
        const boost::filesystem::path folder = base.ToBoostFilesystemPath();
        const boost::filesystem::path joined = (folder / boost::filesystem::path(file)).lexically_normal();
        if (folder.empty() || !isInside(joined, folder))
            return false;
        name.FromBoostFilesystemPath(joined);
    }
    if (name.GetPathType() == BFileName::kPathOrdinary) {
        boost::system::error_code error;
        if (!boost::filesystem::is_regular_file(name.ToBoostFilesystemPath(), error))
            return false;
    }
    return midi->insertMidiFile(this, name.ToGPFileName(), trackOffset, positionOffset, mode, throughJob);
}

bool BEngine::IO_ExportMidiFile(int programIdx, const BFileName& file, unsigned int area)
{
    const BMidiObject* midi = getMidiObject(programIdx);
    if (midi == nullptr || file.IsEmpty() || area > static_cast<unsigned>(INT32_MAX))
        return false;
    return midi->exportMidiFile(file.ToGPFileName(), static_cast<int>(area), this);
}

bool BEngine::ScriptMidiFileReset(int programIdx, bool throughJob)
{
    BMidiObject* midi = getMidiObject(programIdx);
    return midi != nullptr && midi->reset(this, throughJob);
}

bool BEngine::ScriptMidiFileSetBufferSize(int programIdx, int size, bool throughJob)
{
    BMidiObject* midi = getMidiObject(programIdx);
    return midi != nullptr && midi->resizeBuffer(this, size, throughJob);
}

int BEngine::ScriptMidiFileGetNumTracks(int programIdx) const noexcept
{
    const BMidiObject* midi = getMidiObject(programIdx);
    return midi != nullptr ? midi->getNumTracks() : 0;
}

void BEngine::ScriptMidiFileSetLength(int, int, int) noexcept
{
    // The buffer has no track lengths; the statement exists for scripts that set one.
}

void BEngine::ScriptMidiFileGetEvent(int programIdx, int track, int mode, int position) noexcept
{
    if (BMidiObject* midi = getMidiObject(programIdx))
        midi->moveCursor(track, mode, position);
}

int BEngine::ScriptMidiFileGetEventPar(int programIdx, int event, int parameter, int mask) const noexcept
{
    const BMidiObject* midi = getMidiObject(programIdx);
    return midi != nullptr ? midi->getEventPar(event, parameter, mask) : 0;
}

void BEngine::ScriptMidiFileSetEventPar(int programIdx, int event, int parameter, int value, int mode) noexcept
{
    if (BMidiObject* midi = getMidiObject(programIdx))
        midi->setEventPar(event, parameter, value, mode);
}

void BEngine::ScriptMidiFileDeleteEvent(int programIdx, int event) noexcept
{
    if (BMidiObject* midi = getMidiObject(programIdx))
        midi->setEventPar(event, BMidiObject::kParDelete, 0, 0);
}

int BEngine::ScriptMidiFileInsertEvent(int programIdx, int track, int position, int command, int byte1,
                                       int byte2) noexcept
{
    BMidiObject* midi = getMidiObject(programIdx);
    return midi != nullptr ? midi->insertEvent(track, position, command, byte1, byte2) : 0;
}

int BEngine::ScriptMidiFileGetBufferSize(int programIdx) const noexcept
{
    const BMidiObject* midi = getMidiObject(programIdx);
    return midi != nullptr ? midi->getNumFreeSlots() : 0;
}

int BEngine::ScriptMidiFileDefineExportArea(int programIdx, const char* name, int start, int end, int firstTrack,
                                            int lastTrack) noexcept
{
    BMidiObject* midi = getMidiObject(programIdx);
    return midi != nullptr ? midi->defineExportArea(name, start, end, firstTrack, lastTrack) : 0;
}
