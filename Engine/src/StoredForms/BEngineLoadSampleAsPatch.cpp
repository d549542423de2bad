// An instrument made from audio files: one group, one zone per file on the whole keyboard, named
// after the first file. Every file is read before anything is replaced, so that a list with one
// unreadable file leaves the slot as it was.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Core/BUnicode.h"
#include "Database/DbImport.h"
#include "Engine/EngineCore/BFormManager.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Samples/BSampleSettings.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Paths a sample can be read from.
bool IsSamplePath(const BFileName& file)
{
    switch (file.GetPathType()) {
    case BFileName::kPathOrdinary:
    case BFileName::kPathInMonolith:
    case BFileName::kPathInContainer:
        return true;
    default:
        return false;
    }
}

// The channel a slot gets for an instrument made anew: an occupied slot keeps its own; an empty
// one takes the lowest channel no other slot uses, or omni (0) when channels are not assigned.
// -1 leaves it as it is.
int ChannelFor(const BBank& bank, int slot)
{
    const BProgramContainer* target = bank.GetSlot(slot);
    if (target != nullptr && target->kind != BProgramContainer::kEmpty)
        return -1;
    if (BOptions::midiChannelAssignment != 0)
        return 0;
    std::uint64_t used = 0;
    for (int s = 0; s < BBank::kNumSlots; ++s) {
        const BProgramContainer* container = bank.GetSlot(s);
        if (container == nullptr || container->kind == BProgramContainer::kEmpty)
            continue;
        const int c = bank.midiChannels[s];
        if (c > 0 && c <= 64)
            used |= std::uint64_t{1} << (c - 1);
    }
    for (int c = 1; c <= 64; ++c)
        if ((used & (std::uint64_t{1} << (c - 1))) == 0)
            return c;
    return -1;
}

} // namespace

int BEngine::IO_LoadSampleAsPatch(int programIndex, const std::vector<BFileName>& files)
{
    if (bank == nullptr || files.empty())
        return kLoadFailed;

    // -1: the first empty slot.
    if (programIndex == -1) {
        for (int s = 0; s < kNumSlots && programIndex == -1; ++s) {
            const BProgramContainer* container = bank->GetSlot(s);
            if (container != nullptr && container->kind == BProgramContainer::kEmpty)
                programIndex = s * kProgramsPerSlot;
        }
        if (programIndex == -1)
            return kLoadNoFreeSlot;
    }
    if (programIndex < 0 || programIndex >= kNumProgramIndexes || bank->GetSlot(programIndex / kProgramsPerSlot) == nullptr)
        return kLoadFailed;

    // A foreign-format object is converted into an instrument as a whole, as the load does.
    if (files.front().GetPathType() == BFileName::kPathVirtual) {
        BFileName object = files.front();
        const int result = IO_LoadPatch(programIndex, false, object, false);
        if (result == kLoadOk)
            if (BProgram* program = GetProgram(programIndex))
                ++program->zoneChangeCounter;
        return result;
    }

    // Every file is read before the slot changes, into zones of no instrument that hold the
    // pool's samples until the instrument's own zones share them: a path of a kind no sample
    // comes from, a missing, unreadable or non-audio file, or one memory cannot hold, leaves
    // the slot as it was.
    for (const BFileName& file : files)
        if (file.IsEmpty() || !IsSamplePath(file))
            return kLoadBadPath;
    const bool background = BOptions::loadSamplesInBackground;
    std::vector<std::unique_ptr<BZone>> holders;
    holders.reserve(files.size());
    for (const BFileName& file : files) {
        holders.push_back(std::make_unique<BZone>());
        BSampleSettings settings(0, 0);
        int code = BSampleEnums::kOk;
        if (!BSamplePool::LoadSample(*holders.back(), file, settings, background, nullptr, &code, nullptr))
            return kLoadFailed;
    }

    AutoDisableTimerEvents timers(this, true);
    PatchLoadingScope loading(*this);
    // Background loading waits until the instrument is complete.
    BBackgroundLoader::AutoSuspendBGL backgroundLoading;
    const int slot = programIndex / kProgramsPerSlot;
    const int channel = ChannelFor(*bank, slot);
    int result = kLoadOk;
    {
        AutoSuspend suspend(this, slot);
        LoadPatchPreCare(programIndex, false);
        // The counter runs on across the replacement: watchers of the index see a change.
        std::uint64_t changes = 0;
        if (const BProgram* old = GetProgram(programIndex))
            changes = old->zoneChangeCounter;
        IO_RemoveProgram(programIndex);
        BProgram* program = bank->NewProgram(programIndex) == BBank::Result::ok ? GetProgram(programIndex) : nullptr;
        if (program == nullptr || program->GetNumGroups() < 1)
            result = kLoadFailed;

        for (std::size_t i = 0; i < files.size() && result == kLoadOk; ++i) {
            const int z = program->AddZone(0, nullptr);
            BZone* zone = program->GetZone(z);
            if (zone == nullptr) {
                result = kLoadFailed;
                break;
            }
            zone->uniqueID = program->nextZoneUniqueId++;
            // Shares the sample read above; a failure leaves no half-made instrument.
            if (SetSample(programIndex, z, files[i], background, true, nullptr, nullptr, false) != kOk) {
                result = kLoadFailed;
                break;
            }
            zone->lowKey = 0;
            zone->highKey = 127;
            zone->lowVelocity = 1;
            zone->highVelocity = 127;
            // The root key the file stores, 60 when it has none.
            const BSample* sample = zone->GetSample();
            const int root = sample != nullptr && sample->settings.infoValid ? sample->settings.rootKey : 60;
            zone->rootKey = static_cast<std::int16_t>(std::clamp(root, 0, 127));
        }
        if (result != kLoadOk) {
            IO_RemoveProgram(programIndex);
            return result;
        }

        AdoptSourceChannels(programIndex, 0, nullptr);
        std::string name;
        BUnicode::ConvertToPrecomposed(name, files.front().GetFileNameWithoutPathAndExtensionAsString());
        program->name = name;
        program->soundInfo.m_strName = name;
        program->zoneChangeCounter = changes + 1;
        program->doneLoadingProgramInfo();
        if (channel >= 0 && !midiChannelLock)
            bank->midiChannels[slot] = static_cast<std::int16_t>(std::min(channel, 64));
        LoadPatchAfterCare(programIndex, false, -1, true);
    }

    if (BOptions::addFilesToDB)
        for (const BFileName& file : files)
            DbImport::import(file, true);
    BOptions::AddToRecentFiles(files.front());
    if (BProgram* program = GetProgram(programIndex))
        program->perfViewRefresh.store(true);
    return result;
}
