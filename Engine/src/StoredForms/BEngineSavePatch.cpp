// The engine's save command: the saver for the save mode, its request, and the two queries the
// save dialogs ask about compressed samples.
#include "Engine/EngineCore/BEngine.h"

#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Samples/BSample.h"
#include "Engine/StoredForms/BEnginePatchSaver.h"

#include <cstdint>
#include <memory>

namespace {

// A missing sample counts as not compressed, so callers may pass on whatever GetSample returns.
// The test is a closed range: it relies on the coded data types lying without a gap between
// kCodedInt16 and kLastBlockCoded, and a new coded type has to be placed inside it to be
// recognised.
bool IsCompressedWave(const BSample* sample)
{
    if (sample == nullptr)
        return false;
    const std::int32_t type = sample->settings.dataType;
    return type >= BSample::kCodedInt16 && type <= BSample::kLastBlockCoded;
}

// Stops at the first match. A negative groupIdx takes the zones of the whole instrument, otherwise
// only those of that group are looked at; null entries in the zone list are skipped.
bool ProgramPlaysCompressedWave(const BProgram& program, int groupIdx)
{
    for (const BZone* zone : program.zones)
        if (zone != nullptr && (groupIdx < 0 || zone->groupIdx == groupIdx) && IsCompressedWave(zone->GetSample()))
            return true;
    return false;
}

} // namespace

int BEngine::SavePatch(int slot, int groupIdx, const BFileName& file, const BFileName& sampleFolder, int saveMode,
                       bool absolutePaths, bool withoutProgressDialog, int instrumentIdx, bool furtherFlag,
                       bool compressed, bool predeterminedTargets, const SampleTargetMap* sampleTargets)
{
    (void)furtherFlag;
    // The mode picks the class that does the work; the fields set further down are common to all
    // three. An unknown mode leaves with -1 before loading is suspended or anything is written.
    std::unique_ptr<PatchSaver> saver;
    switch (saveMode) {
    case SaveSettings::ePatchOnly:
        saver = std::make_unique<PatchSaver>(this);
        break;
    case SaveSettings::ePatchWithSamples:
        saver = std::make_unique<PatchSaverWithSamples>(this);
        break;
    case SaveSettings::ePatchMonolith:
        saver = std::make_unique<PatchSaverMonolith>(this);
        break;
    default:
        return -1;
    }
    // Samples found in the background meanwhile would change what the saver collects.
    BBackgroundLoader::AutoSuspendBGL backgroundLoading;

    saver->slot = slot;
    saver->groupIndex = groupIdx;
    saver->targetFile = file;
    saver->sampleFolder = sampleFolder;
    saver->saveMode = saveMode;
    saver->absoluteSamplePaths = absolutePaths;
    saver->withoutProgressDialog = withoutProgressDialog;
    saver->instrumentIndex = instrumentIdx;
    saver->compressedSamples = compressed;
    saver->predeterminedTargets = predeterminedTargets;
    saver->sampleTargetMap = sampleTargets;
    // The slots to save as a half-open range: slot 3 gives 3 to 4, a negative slot (the multi)
    // gives 0 to kNumSlots.
    saver->firstSlot = slot < 0 ? 0 : slot;
    saver->endSlot = slot < 0 ? kNumSlots : slot + 1;

    // The bindings the instrument's scripts made are not stored (the instrument chunk leaves
    // them out; the scripts make them again after a load), so the live ones stay as they are.
    const int result = saver->DoSave();
    // With predetermined targets a declined save gets its own code, -2, in place of the saver's
    // result.
    if (predeterminedTargets && saver->declined)
        return -2;
    return result;
}

bool BEngine::IO_PatchToSaveContainsCompressedSamples(int slot) const
{
    // The same slot range as in SavePatch, so the answer covers the slots a save with this
    // argument would visit.
    const int first = slot < 0 ? 0 : slot;
    const int end = slot < 0 ? kNumSlots : slot + 1;
    for (int s = first; s < end; ++s) {
        const BProgramContainer* container = GetContainer(s);
        if (container == nullptr || container->kind == BProgramContainer::kEmpty)
            continue;
        for (std::int16_t position : container->programList)
            if (const BProgram* program = container->GetProgram(position))
                if (ProgramPlaysCompressedWave(*program, -1))
                    return true;
    }
    return false;
}

bool BEngine::IO_GroupToSaveContainsCompressedSamples(int programIdxTimes128, int groupIdx) const
{
    if (programIdxTimes128 < 0 || groupIdx < 0)
        return false;
    // The argument is a program index multiplied by kProgramsPerSlot. For slot 2, position 5 it is
    // (2 * kProgramsPerSlot + 5) * kProgramsPerSlot: the first division gives 2, the second with
    // its remainder gives 5.
    const int slot = programIdxTimes128 / (kProgramsPerSlot * kProgramsPerSlot);
    const int position = (programIdxTimes128 / kProgramsPerSlot) % kProgramsPerSlot;
    const BProgram* program = GetProgram(slot * kProgramsPerSlot + position);
    if (program == nullptr || program->GetGroup(groupIdx) == nullptr)
        return false;
    return ProgramPlaysCompressedWave(*program, groupIdx);
}
