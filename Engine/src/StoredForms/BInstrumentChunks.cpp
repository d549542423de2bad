// The host's chunks of the instrument: the multi as an opaque block the host stores with its
// document, and references to stored presets.
#include "Engine/Model/BInstrument.h"

#include "Core/BFileName.h"
#include "Core/InvokeInGuiThread.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/AbsolutePresetReference.h"
#include "OVSound/ItemHeaderReader.h"
#include "OVSound/Repository.h"
#include "abFramework/OVSChunkHeader.h"
#include "gp/IStorage.h"
#include "gp/MemoryStream.h"
#include "platform/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

bool BInstrument::getChunk(OV::GP::MemoryStream& stream, bool isPreset) const
{
    (void)isPreset;
    if (IsLoadingPatch())
        return false;
    BBackgroundLoader::AutoSuspendBGL backgroundLoading;
    // Saving reads the multi only; the engine's save members are not const because they take
    // the engine's own locks and contexts.
    return const_cast<BInstrument*>(this)->SavePatchMem(-1, stream);
}

bool BInstrument::setChunk(OV::GP::MemoryStream& stream, bool isPreset)
{
    (void)isPreset;
    // The form manager's timer events would be paused here; it has no operations in this program
    // yet, so the refresh is marked pending instead (below).
    IO_RemoveBank();

    platform::Semaphore done;
    if (!done.valid())
        throw std::runtime_error("setChunk: no semaphore");
    std::atomic<bool> completed{false};
    bool result = false;
    auto job = [this, &stream, &result, &completed, &done] {
        if (OV::SOUND::ItemHeaderReader::isValidItemHeader(stream)) {
            result = LoadPatchMem(stream, false);
        } else {
            std::vector<unsigned char> image = stream.readRest();
            if (engineDialogs != nullptr)
                LoadPatchMemInt(image.data(), static_cast<int>(image.size()));
            else if (deferredPatch.empty())
                deferredPatch = std::move(image);
            result = true;
        }
        completed.store(true);
        done.post();
    };
    // Without the GUI queue (no editor running) the caller's thread is the one that loads.
    if (!InvokeInGuiThread::push(job, true))
        job();
    if (!completed.load())
        done.wait();

    uiRefreshPending = true;
    return result;
}

int BInstrument::getPresetChunkOVS(OV::GP::MemoryStream& stream) const
{
    auto& self = const_cast<BInstrument&>(*this);
    const int programIdx = IO_GetOPIPresetProgramIdx();
    if (programIdx < 0)
        return kOVSFailure;
    BOVSRepository repository;
    const BProgram* program = GetProgram(programIdx);
    const std::string name = program != nullptr ? program->snapshot.getSnapshotName() : std::string();
    if (!self.IO_PackSnapshotChunk(programIdx, repository, name))
        return kOVSFailure;
    return repository.save(stream) ? kOVSSuccess : kOVSFailure;
}

int BInstrument::setPresetChunkOVS(OV::GP::MemoryStream& stream)
{
    OV::AB::OVSChunkHeader header;
    header.read(stream);
    if (header.second != 1)
        return kOVSWrongHeader;
    OV::SOUND::AbsolutePresetReference reference;
    if (!reference.read(stream))
        return kOVSFailure;
    // The reference names the repository file by its path on this system.
    BFileName file;
    file.FromOSPathUnicode(reference.getRepositoryFn().getPosixPath(false).c_str(), BFileName::kStylePosix);
    const int loaded = loadOVSPreset(file);
    uiRefreshPending = true;
    IO_SetScriptMessage(std::string());
    if (loaded == 0)
        return kOVSSuccess;
    return loaded == 1 ? kOVSLoadedWithResult1 : kOVSFailure;
}
