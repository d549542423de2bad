// After-care of a load: what freshly read instruments, banks and multis (or groups and zones read
// into an existing instrument) need before they are played and shown, and the engine commands it
// relies on: the polyphony check, the modulation repairs of a group, the zone selection and the
// changed mark.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BLibrary.h"
#include "Core/BOptions.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "abFramework/InterfaceBase.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

// Upper end of the range 0 to 511 into which the automation offsets computed in the after-care are
// clamped before they are stored in an instrument.
constexpr int kMaxHostAutomationOffset = 511;
// Envelopes stored before this version ignored note-off in release-trigger groups.
constexpr std::uint16_t kLastEnvVersionWithoutNoteOff = 0x8F;
constexpr std::uint32_t kNewLibraryNumbering = BProgram::kNewLibraryNumbering;

// Callers rely on this for the null check too: once it returns true the container can be
// dereferenced.
bool Occupied(const BProgramContainer* container)
{
    return container != nullptr && container->kind != BProgramContainer::kEmpty;
}

// Calls fn with the engine-wide program index and the instrument. Positions listed without an
// instrument behind them are skipped, so fn gets a valid reference. The list is walked directly,
// so fn must not add or remove programs of the slot.
template <class Fn>
void ForEachProgramOfSlot(const BProgramContainer& container, int slot, Fn&& fn)
{
    for (const std::int16_t position : container.programList)
        if (BProgram* program = container.GetProgram(position))
            fn(slot * BEngine::kProgramsPerSlot + position, *program);
}

// A release trigger plays the release sample at note-off: an AHDSR envelope of an older file that
// still waited for the note-off would never end.
void AdaptReleaseTriggerEnvelopes(BGroup& group)
{
    if (!group.releaseTrigger)
        return;
    for (int m = 0; m < BGroup::kNumIntMods; ++m) {
        BParInternalMod* mod = group.intMods.Get(m);
        // Other modulator kinds and other envelope types keep their settings; only an AHDSR has
        // the note-off-less mode that is set below.
        if (mod == nullptr || mod->kind != BParInternalMod::kindEnvelope || mod->env.envType != BParEnv::ahdsr)
            continue;
        // An envelope without a target has nothing to end, and files newer than 0x8F carry a mode
        // of their own that must not be overwritten.
        if (!mod->targetList.HasAnyTarget() || mod->simulateT2DFDVolModulation ||
            mod->env.version > kLastEnvVersionWithoutNoteOff)
            continue;
        mod->env.envAHDSR.noteOffLessMode = true;
    }
}

// The lowest key that starts a group by key: the default key switch of an instrument without one.
int LowestKeySwitch(const BProgram& program)
{
    // 128 is one above the highest MIDI key and stands for "no key start found", which the caller
    // detects by testing for 127 or less. With key criteria at 36 and 24 the result is 24.
    int lowest = 128;
    for (const BGroup* group : program.groups) {
        if (group == nullptr)
            continue;
        for (const BParStartCriteria& criterion : group->startCriteria)
            if (criterion.mode == BParStartCriteria::modeKey)
                lowest = std::min(lowest, static_cast<int>(criterion.keyLow));
    }
    return lowest;
}

// Gives a relative path, so the same entry can be appended to a path inside a container or to a
// library's base folder.
BFileName InfoEntry(const char* file)
{
    BFileName inner("Info", true);
    inner.Concat(BFileName(file, false));
    return inner;
}

// The instrument icon of the instrument's library: inside the library's info container first,
// then under its content folder; the first that exists, else the last one tried.
void LookUpIcon(BProgram& program)
{
    // Reset first because the early returns below leave the path as it is here: an instrument
    // without a known library must not keep the path it was read with.
    program.iconPath.CleanUp();
    if (program.libraryID == 0)
        return;
    // A second ID with any of its upper 16 bits set selects the newer numbering, and those upper
    // bits are the library number: 0x00120005 looks up 0x12. Smaller values fall back to
    // libraryID.
    const BLibrary* library = program.secondLibraryID >= 0x10000
                                  ? BLibrary::FindLibrary(kNewLibraryNumbering, program.secondLibraryID >> 16)
                                  : BLibrary::FindLibrary(program.libraryID, 0);
    if (library == nullptr)
        return;
    static constexpr const char* kIcons[] = {"InstIcon.tga", "InstIcon.png"};
    std::vector<BFileName> candidates;
    BFileName container;
    if (library->GetInfoOtxPath(container)) {
        for (const char* icon : kIcons) {
            BFileName inContainer;
            // An icon whose path inside the container cannot be formed is left out, and the search
            // goes on with the remaining candidates.
            if (inContainer.MakeMonolithPath(container, InfoEntry(icon)))
                candidates.push_back(inContainer);
        }
    }
    // These two entries are added without a condition, so the list is never empty and the fallback
    // to its last element at the end is valid.
    for (const char* icon : kIcons) {
        BFileName plain = library->getBasePath();
        plain.Concat(InfoEntry(icon));
        candidates.push_back(plain);
    }
    // The order of the list is the priority: container before folder, and within each the tga
    // before the png.
    for (const BFileName& candidate : candidates) {
        if (BFile::PathExists(candidate)) {
            program.iconPath = candidate;
            return;
        }
    }
    program.iconPath = candidates.back();
}

// What the editor shows first: the zone that was selected, else the first zone of the user's own.
void RestoreZoneSelection(BEngine& engine, int programIdx, BProgram& program)
{
    const int count = program.GetNumZones();
    if (count == 0) {
        program.uiInfo.masterZoneIdx = -1;
        return;
    }
    int selected = program.uiInfo.masterZoneIdx;
    // The index was stored with the instrument and may not fit its present zone count. With 10
    // zones a stored 10 is already out of range and starts the search for a default.
    if (selected >= count)
        selected = -1;
    if (selected < 0) {
        for (int z = 0; z < count; ++z) {
            const BZone* zone = program.GetZone(z);
            if (zone != nullptr && !zone->userZone) {
                selected = z;
                break;
            }
        }
    }
    if (selected >= 0) {
        // Written here as well because the selection command returns before storing the index when
        // the zone is null or is a user zone without a sample.
        program.uiInfo.masterZoneIdx = selected;
        engine.IO_UISetZoneSelection(programIdx, selected, false);
    }
}

} // namespace

// A negative programIndex means the whole multi, isBank means all instruments of the slot that
// programIndex lies in, and otherwise just that instrument is treated. A groupIndex of 0 or more
// says that groups or zones were read into an existing instrument, which then keeps its automation
// offset. The order matters: repairs come first, then automation numbering, then the lookup
// tables, and the host and the background loader are told last.
int BEngine::LoadPatchAfterCare(int programIndex, bool isBank, int groupIndex, bool initUndo)
{
    const bool wholeMulti = programIndex < 0;
    // Inverse of slot * kProgramsPerSlot + position, the numbering used for program indexes
    // throughout.
    const int targetSlot = wholeMulti ? -1 : programIndex / kProgramsPerSlot;
    if (targetSlot >= kNumSlots)
        return 0;
    const int firstSlot = wholeMulti ? 0 : targetSlot;
    const int lastSlot = wholeMulti ? kNumSlots - 1 : targetSlot;

    RecomputeNoteValuesActive();
    // Only growth is allowed here, so a load never reduces the number of voices already available.
    CheckOverallPolyphony(kPolyphonyMayGrow, false, true);

    for (int slot = firstSlot; slot <= lastSlot; ++slot) {
        BProgramContainer* container = GetContainer(slot);
        if (container == nullptr)
            continue;
        if (wholeMulti && Occupied(container))
            container->CalculateOrigSaveFolderForScript();
        // Bindings are read with the index of the slot they were stored in; they are pointed at
        // the first program index of the slot they now live in.
        for (BAutomationObject& binding : container->automation)
            binding.programIdx = slot * kProgramsPerSlot;

        // Every instrument of the slot for a multi or a bank, else the one loaded.
        std::vector<int> treated;
        if (wholeMulti || isBank) {
            ForEachProgramOfSlot(*container, slot, [&treated](int index, BProgram&) { treated.push_back(index); });
        } else if (GetProgram(programIndex) != nullptr) {
            treated.push_back(programIndex);
        }

        for (const int index : treated) {
            BProgram* program = GetProgram(index);
            if (program == nullptr)
                continue;
            // The three checks build on each other. The first removes unused modulators, the
            // second merges modulators, and the third then compares the zones' level envelopes
            // with the external modulators that are left. Run earlier, the third could keep an
            // envelope whose modulator disappears afterwards.
            for (int g = 0; g < program->GetNumGroups(); ++g) {
                CheckAllModTargetsAreValid(index, g);
                CheckAllModDependencies(index, g);
                CheckZLEAndExtModsAreSynced(index, g);
                if (BGroup* group = program->GetGroup(g))
                    AdaptReleaseTriggerEnvelopes(*group);
            }
            for (int z = 0; z < program->GetNumZones(); ++z) {
                BZone* zone = program->GetZone(z);
                if (zone == nullptr)
                    continue;
                // Zones of the group just read in lose the selection they were stored with. This
                // has to precede RestoreZoneSelection, which sets the mark again for one zone.
                if (groupIndex >= 0 && zone->groupIdx == groupIndex)
                    zone->selected = false;
                // Zones read into an instrument shift the indexes its groups remember.
                if (zone->isReferenceZone)
                    if (BGroup* group = program->GetGroup(zone->groupIdx))
                        group->referenceZoneIdx = z;
            }
            // A key switch that is already set is kept. Without any key-started group the search
            // returns 128 and the value stays negative.
            if (program->defaultKeyKeySwitch < 0) {
                const int lowest = LowestKeySwitch(*program);
                if (lowest <= 127)
                    program->defaultKeyKeySwitch = static_cast<std::int16_t>(lowest);
            }
            program->AdaptModClassIDsPreT3();
            if (initUndo)
                InitUndoBuffer(index);
            // Every slot is rebuilt and starts again (the values a slot just read stay carried).
            for (BParScript& script : program->scriptPars)
                script.recompile = true;
            // Also reached for a whole multi, since only a bank load skips these display settings.
            if (!isBank) {
                program->skinPictureFile = program->uiInfo.wallpaperFile;
                LookUpIcon(*program);
                RestoreZoneSelection(*this, index, *program);
            }
            if (BOptions::loadSamplesInBackground)
                BBackgroundLoader::ScheduleBackgroundLoading(this, *program);
        }
    }

    if (wholeMulti) {
        UpdateBankScripts();
        UpdateOutputConnection();
    }

    // Automation ids. Instruments in slots above 0 may be moved after the other slots' numbers.
    const bool unwind = targetSlot > 0 && BOptions::unwindAutomationIDs;
    const std::uint32_t suggested = unwind ? suggestAutomationIDUnwindBaseOffset(programIndex, isBank) : 0;
    // A suggestion of 600 becomes 511. The unclamped value is still needed below, for the bank's
    // shifting and for the correction by the lowest id.
    const auto clamped = static_cast<std::int32_t>(
        std::clamp(static_cast<float>(suggested), 0.0f, static_cast<float>(kMaxHostAutomationOffset)));
    // The second argument tells how the first is meant: true for a slot number, as here, false for
    // a program index, as in the direct calls below.
    auto updateMIDIOfSlot = [this](int slot) { UpdateMIDIInEngine(slot, true, true); };
    // Only newly loaded instruments and banks are renumbered. Multis and group imports go to the
    // other branches, which refresh MIDI and leave the offsets alone.
    if (!wholeMulti && groupIndex < 0) {
        if (isBank) {
            BProgramContainer* container = GetContainer(targetSlot);
            if (Occupied(container) && !container->programList.empty()) {
                // The offset that came with the instrument is saved before it is replaced.
                ForEachProgramOfSlot(*container, targetSlot, [clamped](int, BProgram& program) {
                    program.storedAutomationOffset = program.automationOffset;
                    program.automationOffset = clamped;
                });
            }
            updateMIDIOfSlot(targetSlot);
            if (container != nullptr)
                container->completeAutomationShifting(suggested, unwind);
        } else if (BProgram* program = GetProgram(programIndex)) {
            // The old offset must be saved before the next line overwrites it, because the
            // correction below calculates with it.
            program->storedAutomationOffset = program->automationOffset;
            program->automationOffset = clamped;
            UpdateMIDIInEngine(programIndex, false, true);
            if (unwind) {
                const int lowest = program->findAutomationOffsetLowerBound();
                // A negative value or INT_MAX gives no usable lower bound; the clamped suggestion
                // set above then stays.
                if (lowest >= 0 && lowest != INT_MAX) {
                    // With a suggestion of 100, a stored offset of 20 and a lowest id of 30 the
                    // new offset is 100 + 20 - 30 = 90. The sum is formed in 64 bits so that
                    // extreme values from a file cannot overflow before the clamp.
                    const long long wanted =
                        static_cast<long long>(suggested) + program->storedAutomationOffset - lowest;
                    program->automationOffset =
                        static_cast<std::int32_t>(std::clamp<long long>(wanted, 0, kMaxHostAutomationOffset));
                }
            }
            // Runs last in this branch, once the offset has its final value, with or without
            // unwinding.
            program->shiftUserAutomation();
        }
    } else if (wholeMulti || isBank) {
        for (int slot = firstSlot; slot <= lastSlot; ++slot)
            updateMIDIOfSlot(slot);
    } else {
        // Reached when groups or zones were read into an existing single instrument.
        UpdateMIDIInEngine(programIndex, false, true);
    }
    UpdateAutomationEngine(wholeMulti ? -1 : targetSlot);
    InitializeAutomationSoftValues(programIndex, isBank);

    // Every instrument of the slots concerned, not only those that were loaded.
    for (int slot = firstSlot; slot <= lastSlot; ++slot) {
        const BProgramContainer* container = GetContainer(slot);
        if (!Occupied(container))
            continue;
        ForEachProgramOfSlot(*container, slot, [](int, BProgram& program) {
            program.keyboardUI.setKeyStateKeyswitch();
            program.rebuildExtModulatorLookupTable(nullptr);
        });
    }

    // The host is told only now that the automation numbering is settled; without an interface
    // there is nobody to tell.
    if (OV::AB::InterfaceBase* host = GetInterface()) {
        host->onParameterInfoChange(-1, OV::AB::eParameterInfoAll);
        host->onOPISlotNameChanged();
    }
    // Signalled once at the end, after all instruments of this load have been scheduled and
    // repaired.
    BBackgroundLoader::triggerBGL.signal();
    return 0;
}

// ---- polyphony -----------------------------------------------------------------------------------

void BEngine::CheckOverallPolyphony(int options, bool immediate, bool checkChannels)
{
    // The channel-buffer block keeps its size: no rule ties it to the voice count yet, and a block
    // smaller than maxNumChannels says would be overrun by the voices.
    (void)checkChannels;
    // The multi's own voice limit is read further down, so nothing can be calculated without it.
    if (bank == nullptr)
        return;
    // Summed in 64 bits, since limits read from files could overflow a 32-bit total.
    long long wanted = 0;
    for (int slot = 0; slot < kNumSlots; ++slot) {
        const BProgramContainer* container = GetContainer(slot);
        if (!Occupied(container))
            continue;
        long long limit = container->voiceLimit.maxNumVoices;
        // A single instrument's slot is measured by the limits of its programs, taking the largest
        // rather than the sum, and its container limit is ignored.
        if (container->kind == BProgramContainer::kSingle) {
            limit = 0;
            for (const std::int16_t position : container->programList)
                if (const BProgram* program = container->GetProgram(position))
                    limit = std::max<long long>(limit, program->voiceLimits[0].maxNumVoices);
        }
        // A negative limit counts as zero, so it cannot take voices away from other slots.
        wanted += std::max<long long>(limit, 0);
    }
    // Limits come from files: the multi's limit and a fixed ceiling keep the pool allocatable.
    wanted = std::min<long long>(wanted, std::max(bank->voiceLimit.maxNumVoices, 0));
    // Applied after the multi's limit, so the lower bound wins over it. Slots wanting 32 and 64
    // voices give 96, a multi limit of 80 cuts that to 80, and the result is then raised to
    // kInitialMaxNumVoices if it lies below.
    wanted = std::clamp<long long>(wanted, EngineConfig::kInitialMaxNumVoices, kMaxPolyphonyVoices);
    const auto voices = static_cast<std::int32_t>(wanted);
    const bool grow = voices > maxNumVoices && (options & kPolyphonyMayGrow) != 0;
    const bool shrink = voices < maxNumVoices && (options & kPolyphonyMayShrink) != 0;
    // Leaves before the engine is suspended, so an unchanged or disallowed voice count does not
    // interrupt playback.
    if (!grow && !shrink)
        return;
    // The count changes only while the engine is suspended, and MaxNumVoicesChanged has to follow
    // the new value before the engine resumes.
    SuspendEngine(immediate);
    maxNumVoices = voices;
    MaxNumVoicesChanged();
    IO_ResumeEngineFullStop(-1);
}

// ---- modulation repairs of a group after a load ----------------------------------------------

namespace {

// Totals the target rows of the internal and external modulators in use.
// CheckAllModTargetsAreValid compares the totals before and after its cleanup to learn whether
// rows were dropped.
int CountTargetRows(const BGroup& group)
{
    int rows = 0;
    for (int m = 0; m < BGroup::kNumIntMods; ++m)
        if (const BParInternalMod* mod = group.intMods.Get(m); mod != nullptr && mod->IsInUse())
            rows += mod->targetList.GetCount();
    for (int m = 0; m < BGroup::kNumExtMods; ++m)
        if (const BParExternalMod* mod = group.extMods.Get(m); mod != nullptr && mod->IsInUse())
            rows += mod->targetList.GetCount();
    return rows;
}

} // namespace

void BEngine::CheckAllModTargetsAreValid(int programIndex, int groupIndex)
{
    BProgram* program = GetProgram(programIndex);
    BGroup* group = program != nullptr ? program->GetGroup(groupIndex) : nullptr;
    if (group == nullptr)
        return;
    const int before = CountTargetRows(*group);
    group->RemoveUnusedModulators();
    // The templates are rebuilt only when rows went away, for example when 5 became 3.
    if (CountTargetRows(*group) != before)
        group->UpdateTemplates(true, false, false, true);
}

void BEngine::CheckAllModDependencies(int programIndex, int groupIndex)
{
    BProgram* program = GetProgram(programIndex);
    BGroup* group = program != nullptr ? program->GetGroup(groupIndex) : nullptr;
    if (group == nullptr)
        return;
    // Rebuilds the templates itself when it merged one.
    group->PurgeXRefModulators();
}

// Clears level envelopes of the group's zones that refer to an external modulator which is absent
// or is not a zone envelope.
void BEngine::CheckZLEAndExtModsAreSynced(int programIndex, int groupIndex)
{
    BProgram* program = GetProgram(programIndex);
    BGroup* group = program != nullptr ? program->GetGroup(groupIndex) : nullptr;
    if (group == nullptr)
        return;
    bool changed = false;
    for (BZone* zone : program->zones) {
        if (zone == nullptr || zone->groupIdx != groupIndex)
            continue;
        for (int e = 0; e < BZone::kNumLevelEnvs; ++e) {
            BZoneLevelEnv& envelope = zone->levelEnvs[e];
            // A negative index means the envelope is not tied to a modulator, so there is nothing
            // to compare.
            if (envelope.GetExtModIdx() < 0)
                continue;
            const BParExternalMod* mod = group->extMods.Get(envelope.GetExtModIdx());
            if (mod != nullptr && mod->kind == BParExternalMod::kindZoneEnvelope)
                continue;
            // No modulator plays the envelope: it would never sound and never be stored.
            envelope.ClearCurve();
            changed = true;
        }
    }
    // One rebuild after the loop covers all envelopes cleared in it.
    if (changed)
        group->UpdateTemplates(true, false, false, true);
}

// ---- zone selection and changed mark ---------------------------------------------------------

void BEngine::IO_UISetZoneSelection(int programIndex, int zoneIndex, bool allowUserZone)
{
    BProgram* program = GetProgram(programIndex);
    if (program == nullptr || zoneIndex < 0 || zoneIndex >= program->GetNumZones())
        return;
    for (BZone* zone : program->zones)
        if (zone != nullptr)
            zone->selected = false;
    BZone* zone = program->GetZone(zoneIndex);
    // This test comes after the old selection was cleared: a refused zone leaves the instrument
    // with no zone selected, while masterZoneIdx keeps its former value.
    if (zone == nullptr || (zone->userZone && zone->sample == nullptr && !allowUserZone))
        return;
    zone->selected = true;
    program->uiInfo.masterZoneIdx = zoneIndex;
    if (BOptions::mapEditAutoSelectGroups)
        program->SetActiveGroupIdx(zone->groupIdx);
    // This is the display's flag, not program->changed, so selecting a zone does not make
    // IO_ContainsChanges report an edit.
    program->uiInfo.changed.store(true, std::memory_order_relaxed);
}

// mark sets or clears the instrument's edited state. flag additionally raises the display's flag,
// which is never lowered here: passing false leaves it as it was.
void BEngine::IO_SetChangedMark(int programIndex, bool mark, bool flag)
{
    BProgram* program = GetProgram(programIndex);
    if (program == nullptr)
        return;
    program->changed.store(mark, std::memory_order_relaxed);
    if (flag)
        program->uiInfo.changed.store(true, std::memory_order_relaxed);
}

// A missing program counts as unchanged. Relaxed access suffices for the flag alone, but it does
// not order any other data written by another thread.
bool BEngine::IO_ContainsChanges(int programIndex) const
{
    const BProgram* program = GetProgram(programIndex);
    return program != nullptr && program->changed.load(std::memory_order_relaxed);
}
