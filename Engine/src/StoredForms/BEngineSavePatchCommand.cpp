// The save command and the commands a save runs on the instrument: the bookkeeping after a
// successful save (sound database, recent files, changed marks) and the impulse-response paths
// of the convolution effects.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Database/DbImport.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Parameters/BParFX.h"

#include <cstdint>

namespace {

// The chains of an instrument that can hold a convolution effect: its insert chain, the insert
// buses and the main insert chain.
constexpr int kChainBusNumbers[] = {BProgram::kMainBusNumber, 3,  4,  5,  6,  7,  8,  9,  10, 11,
                                    12,                       13, 14, 15, 16, 17, 18, BProgram::kMasterFXBusNumber};

bool IsConvolution(const BParFX* fx)
{
    return fx != nullptr && fx->effectType == BParFX::typeConvolution;
}

} // namespace

int BEngine::IO_SavePatch(int slot, BFileName file, BFileName samplesFolder, int saveMode, bool absolutePaths,
                          int instrumentIdx, bool compressed, bool useNewSampleNames, const SampleTargetMap* renameMap)
{
    const int result = SavePatch(slot, -1, file, samplesFolder, saveMode, absolutePaths, false, instrumentIdx, false,
                                 compressed, useNewSampleNames, renameMap);
    if (result != 0)
        return result;
    // A path into a foreign file has nothing for the database: it is converted on every load.
    if (BOptions::addFilesToDB && file.GetPathType() != BFileName::kPathVirtual)
        DbImport::import(file, true);
    BOptions::AddToRecentFiles(file);
    // What was saved is no longer changed: the instruments of the slot (one of them when a
    // position was given), of every slot for the multi.
    const int first = slot < 0 ? 0 : slot;
    const int last = slot < 0 ? kNumSlots - 1 : slot;
    for (int s = first; s <= last && s < kNumSlots; ++s) {
        const BProgramContainer* container = GetContainer(s);
        if (container == nullptr || container->kind == BProgramContainer::kEmpty)
            continue;
        for (std::int16_t position : container->programList)
            if (slot < 0 || instrumentIdx < 0 || position == instrumentIdx)
                IO_SetChangedMark(s * kProgramsPerSlot + position, false, false);
    }
    return result;
}

void BEngine::IO_SetIRCFileName(int programIdx, const BFileName& oldName, const BFileName& newName)
{
    auto rename = [&](BParFX* fx) {
        if (IsConvolution(fx) && fx->irc.irFile.IsEqual(oldName))
            fx->irc.savePath = newName;
    };
    if (programIdx >= 0 && programIdx < kNumProgramIndexes) {
        if (BProgram* program = GetProgram(programIdx)) {
            for (int busNumber : kChainBusNumbers)
                if (BInsertBus* bus = program->GetBusByNumber(busNumber))
                    for (int s = 0; s < BInsertBus::kNumSlots; ++s)
                        rename(bus->fxParams.Get(s));
            for (int s = 0; s < BProgram::kNumSendSlots; ++s)
                rename(program->sendFXPars.Get(s));
        }
    }
    if (bank != nullptr)
        for (BOutputConfiguration::OutputPartition& partition : bank->outputConfiguration.partitions)
            for (BParFX& fx : partition.fx)
                rename(&fx);
}

int BEngine::IO_SetIRCImpulse(int programIdx, const BFileName& file, int slot, int where)
{
    if (bank == nullptr)
        return kErrNoObject;
    if (programIdx >= kFirstOutputChannelProgram) {
        // An output channel's slot: there is no instrument folder to lie in.
        const int channel = programIdx - kFirstOutputChannelProgram;
        if (channel >= BOutputConfiguration::kMaxPartitions || slot < 0 || slot >= BOutputConfiguration::kNumFXSlots)
            return kErrBadIndex;
        BParFX& fx = bank->outputConfiguration.partitions[channel].fx[slot];
        if (!IsConvolution(&fx))
            return kErrNoObject;
        AutoSuspend suspend(this, -1);
        fx.irc.irFile = file;
        fx.irc.resourceMark = false;
        bank->UpdateTemplates(false, false, true, channel, slot, false);
        return kOk;
    }
    BProgram* program = programIdx >= 0 ? GetProgram(programIdx) : nullptr;
    if (program == nullptr)
        return kErrNoObject;
    // The generic index names a chain by its bus number; any other value the send effects.
    const int busNumber = static_cast<std::int16_t>(where & 0xFFFF);
    BInsertBus* bus = nullptr;
    for (int number : kChainBusNumbers)
        if (number == busNumber)
            bus = program->GetBusByNumber(busNumber);
    BParFX* fx = bus != nullptr ? bus->fxParams.Get(slot) : program->sendFXPars.Get(slot);
    if (!IsConvolution(fx))
        return kErrNoObject;
    AutoSuspend suspend(this, AutoSuspend::SlotForProgram(programIdx));
    fx->irc.irFile = file;
    fx->irc.resourceMark =
        !program->instrumentFileName.IsEmpty() && file.IsSubPath(program->instrumentFileName.GetPathOnly());
    if (bus != nullptr) {
        bus->UpdateTemplatesFX(false, false, true, slot, false);
        program->UpdateLatencyCompensation(false);
    } else {
        program->UpdateTemplatesSFX(false, false, true, slot);
    }
    return kOk;
}
