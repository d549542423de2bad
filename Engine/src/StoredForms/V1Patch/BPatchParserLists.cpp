// The version-1 reader's routing of element tag lists to the readers of the objects they belong
// to, and the missing-sample check over zone sample lists.
#include "Engine/StoredForms/BPatchParser.h"

#include "Core/BFile.h"
#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Samples/BMissingSamples.h"
#include "Engine/Voice/BVoiceLimit.h"

#include <memory>
#include <utility>

namespace {

// Current-program numbers from here on stand for multis: subtracting this base gives the multi's
// index in the bank.
constexpr int kMultiProgramBase = BEngine::kNumProgramIndexes;
// Last version whose effect lists are handed to the program: 0x50 still goes there, 0x51 goes to
// the group.
constexpr std::uint16_t kGroupEffectVersion = 0x50;
constexpr std::uint16_t kOldArpSourceVersion = 0x5F;

} // namespace

// Sends a tag list to the object named by owner and element. It owns the list and releases it to
// the chosen handler, so a list that no handler takes is freed here. A check-only pass changes no
// object and looks just at the zone sample lists.
void BPatchParser::SetVTagList(int owner, int element, BPrsVTagList* list)
{
    std::unique_ptr<BPrsVTagList> owned(list);
    if (m_checkOnly) {
        if (owner == 1 && element == 2 && owned)
            CheckSampleList(*owned);
        return;
    }
    if (m_aborted || m_engine == nullptr)
        return;
    // Bank settings are handled before the test for a current program because they don't need one.
    // They are taken over when a bank file is loaded as a whole, not when it is appended or read
    // into a target group.
    if (owner == 3) {
        if (element == 0 && m_bankFile && !m_append && m_targetGroup < 0 && owned)
            m_engine->GetBank()->PrsSetParametersPreV2(*owned, m_bankVersion);
        return;
    }
    // The multi (8192 and above) counts as current for presets.
    if (m_currentProgram < 0 || (m_currentProgram < kMultiProgramBase && CurrentProgram() == nullptr))
        return;
    // Owner 4 is resolved by where the preset goes: to the group if a preset group is set,
    // otherwise to the program.
    if (owner == 4)
        owner = m_presetGroup >= 0 ? 0 : 2;
    switch (owner) {
    case 0:
        SetGroupList(element, owned.release());
        break;
    case 1:
        SetZoneList(element, owned.release());
        break;
    case 2:
        // When the read is aimed at a single group, program lists are dropped so that the settings
        // of the surrounding program stay as they are.
        if (m_targetGroup < 0)
            SetProgramList(element, owned.release());
        break;
    case 5:
        if (element == 0)
            SetAutomationObject(owned.release());
        break;
    default:
        break;
    }
}

// Applies a list to the current group. The handlers pop their arguments before testing the list,
// so the arguments are used up even when the list is null.
void BPatchParser::SetGroupList(int element, BPrsVTagList* list)
{
    std::unique_ptr<BPrsVTagList> owned(list);
    BProgram* program = CurrentProgram();
    BGroup* group = CurrentGroup();
    if (group == nullptr)
        return;
    switch (element) {
    case 0:
        if (owned)
            group->PrsSetParametersPreV2(*owned, 0);
        break;
    case 1:
    case 4:
    case 5:
    case 6: {
        const std::uint16_t version = PopArgVersion();
        if (owned)
            group->PrsSetValuesPreV2(*owned, element, 0, version, SlotOrMinusOne());
        break;
    }
    case 7: {
        const std::uint16_t version = PopArgVersion();
        // The mode is remembered because the preset branch below has to know whether the list
        // changed it.
        const std::int32_t before = group->srcMode.mode;
        if (owned)
            group->PrsSetValuesPreV2(*owned, 7, 0, version, 0);
        // A preset lands in a group that already has samples, so the analysis data for the new
        // mode is brought up to date at once: pitch marks for mode 6, base cycles for the others.
        if (m_presetProgram != -1) {
            if (group->srcMode.mode == 6)
                program->FindAllPitchMarks(m_currentGroup);
            else
                program->FindAllBaseCycles(m_currentGroup);
            // Samples are reloaded when the change enters or leaves mode 4. Going from 4 to 6
            // reloads; 6 to 6 does not.
            if (group->srcMode.mode != before && (before == 4 || group->srcMode.mode == 4))
                m_engine->IO_ReloadAllSamples(m_currentProgram, m_currentGroup, false, true);
        } else if ((BOptions::importPreV2ForceDFD || m_streamingHeader) && group->srcMode.mode == BParSrcMode::modeSampler) {
            group->srcMode.mode = 4;
        }
        break;
    }
    case 8: {
        const std::uint16_t version = PopArgVersion();
        const std::int32_t index = PopArgInt();
        if (owned && index >= 0 && index < BGroup::kNumStartCriteria)
            group->PrsSetValuesPreV2(*owned, 8, 0, version, index);
        break;
    }
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14: {
        const std::uint16_t version = PopArgVersion();
        if (!owned)
            break;
        // Older files keep these effects at program level, so the same list is passed to the
        // program under the same element number.
        if (version > kGroupEffectVersion)
            group->PrsSetValuesPreV2(*owned, element, 0, version, SlotOrMinusOne());
        else
            program->PrsSetValuesPreV2(*owned, element, 0, version, 0, SlotOrMinusOne(), m_presetFlag);
        break;
    }
    // The group has no use for this element, but its two versions must still be popped to keep the
    // argument stack in step.
    case 15:
        PopArgVersion();
        PopArgVersion();
        break;
    case 21:
        SetIntMod(owned.release());
        break;
    case 22:
    case 23: {
        const std::uint16_t version = PopArgVersion();
        std::int32_t index = PopArgInt();
        // A preset goes into the slot the user's target names, not the one stored with it. The
        // stored index is popped all the same.
        if (element == 22 && m_presetProgram != -1)
            index = m_presetSlot;
        if (index < 0 || index >= BGroup::kNumExtMods)
            break;
        if (owned)
            group->PrsSetExtModPreV2(*owned, index, version);
        // A table read earlier under element 25 belongs to the modulator that follows it. Taking
        // the pointer out with exchange makes sure that it is applied once and then freed. Tables
        // are numbered with internal modulators first, hence the offset for an external one.
        if (m_pendingModTable != nullptr) {
            std::unique_ptr<BPrsVTagList> table(std::exchange(m_pendingModTable, nullptr));
            group->PrsSetModTablePreV2(*table, index + BGroup::kNumIntMods, m_pendingModTableVersion);
        }
        break;
    }
    case 25: {
        const std::uint16_t version = PopArgVersion();
        // A preset names its slot, so the table can be applied directly. Otherwise the modulator
        // isn't known yet and the table is parked.
        if (m_presetProgram != -1) {
            if (owned && m_presetSlot >= 0 && m_presetSlot < BGroup::kNumMods)
                group->PrsSetModTablePreV2(*owned, m_presetSlot, version);
        } else {
            // The parser owns the parked table through a raw pointer, so one that was never picked
            // up is deleted before the new one takes its place.
            delete std::exchange(m_pendingModTable, owned.release());
            m_pendingModTableVersion = version;
        }
        break;
    }
    default:
        break;
    }
}

// Reads an internal modulator into the current group. All arguments are popped before the group is
// tested, in the order source version, type, source name, version, index.
void BPatchParser::SetIntMod(BPrsVTagList* list)
{
    std::unique_ptr<BPrsVTagList> owned(list);
    const std::uint16_t sourceVersion = PopArgVersion();
    BString type;
    BString sourceName;
    if (!m_aborted) {
        type = PopArgString();
        sourceName = PopArgString();
    }
    const std::uint16_t version = PopArgVersion();
    std::int32_t index = PopArgInt();
    BGroup* group = CurrentGroup();
    if (group == nullptr)
        return;
    if (m_presetProgram != -1)
        index = m_presetSlot;
    if (index < 0 || index >= BGroup::kNumIntMods)
        return;
    // A modulator preset keeps the routing of the slot it replaces.
    bool keepRouting = false;
    std::string savedName;
    BParModTargetList savedTargets;
    if (m_presetProgram != -1) {
        // The routing is copied before the read overwrites it, and just when the slot is in use
        // and has a target. A preset put into an empty slot brings its own routing.
        if (const BParInternalMod* mod = group->intMods[index];
            mod != nullptr && mod->kind != BParInternalMod::kindNone && mod->targetList.HasAnyTarget()) {
            keepRouting = true;
            savedName = mod->name;
            savedTargets = mod->targetList;
        }
    }
    if (owned)
        group->PrsSetIntModPreV2(*owned, index, sourceName, type, version, sourceVersion);
    // Looked up after the read, because the slot may have been empty before it; a null here means
    // there is still no modulator.
    BParInternalMod* mod = group->intMods[index];
    if (mod == nullptr)
        return;
    if (keepRouting) {
        mod->SetName(savedName.c_str());
        mod->targetList = savedTargets;
    }
    // Step modulators up to source version 0x5F with target 2 as their single target have their
    // steps negated, so 0.25 becomes -0.25. The test follows the restoring of the routing, so for
    // a preset the kept targets decide.
    if (sourceVersion <= kOldArpSourceVersion && mod->kind == BParInternalMod::kindStep && mod->targetList.count == 1 &&
        mod->targetList.targets[0].targetId == 2) {
        for (float& step : mod->arp.steps)
            step = -step;
    }
}

// Applies a list to the current zone: parameters, sample or one loop. Without a current zone the
// list is just freed.
void BPatchParser::SetZoneList(int element, BPrsVTagList* list)
{
    std::unique_ptr<BPrsVTagList> owned(list);
    BZone* zone = CurrentZone();
    if (zone == nullptr)
        return;
    switch (element) {
    case 0:
        if (owned)
            zone->PrsSetParametersPreV2(*owned, m_zoneVersion);
        break;
    case 2:
        if (owned) {
            const int result =
                m_engine->PrsSetSamplePreV2(m_currentProgram, m_currentZone, *owned, m_zoneVersion, m_patchFolder, m_byteOrder);
            // Result 5 aborts the whole read. After another failure the zone is looked up again,
            // since it may be gone after loading, and is marked as ignored if it still exists.
            if (result == 5)
                m_aborted = true;
            else if (result != 0 && (zone = CurrentZone()) != nullptr)
                zone->ignored = true;
        }
        break;
    case 3: {
        const std::uint16_t version = PopArgVersion();
        const std::int32_t index = PopArgInt();
        // A null loop or a missing list skips the values, but the version and index have been
        // popped by then.
        if (BLoop* loop = zone->GetLoop(index); loop != nullptr && owned)
            loop->PrsSetValuesPreV2(*owned, version);
        break;
    }
    default:
        break;
    }
}

// Applies a list to the current program or, if the current number lies in the multi range, to a
// multi through the bank. In the multi case the program pointer isn't needed, so its absence is
// accepted.
void BPatchParser::SetProgramList(int element, BPrsVTagList* list)
{
    std::unique_ptr<BPrsVTagList> owned(list);
    const bool multi = m_currentProgram >= kMultiProgramBase;
    BProgram* program = CurrentProgram();
    if (!multi && program == nullptr)
        return;
    switch (element) {
    case 0:
        if (owned && program != nullptr)
            program->PrsSetParametersPreV2(*owned, m_programVersion);
        break;
    case 6:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20: {
        const std::uint16_t version = PopArgVersion();
        if (!owned)
            break;
        // A multi has no program object here: the bank gets the multi's index and the preset slot
        // instead. The first multi, at the base number, becomes index 0.
        if (multi)
            m_engine->GetBank()->PrsSetPresetPreV2(*owned, element, m_programVersion, m_currentProgram - kMultiProgramBase,
                                                   m_presetSlot);
        else
            program->PrsSetValuesPreV2(*owned, element, m_programVersion, version, 0, SlotOrMinusOne(), m_presetFlag);
        break;
    }
    case 15: {
        // This element carries two versions, with the filter's popped first, which is why it isn't
        // handled with the others above.
        const std::uint16_t filterVersion = PopArgVersion();
        const std::uint16_t version = PopArgVersion();
        if (!owned)
            break;
        if (multi)
            m_engine->GetBank()->PrsSetPresetPreV2(*owned, element, m_programVersion, m_currentProgram - kMultiProgramBase,
                                                   m_presetSlot);
        else
            program->PrsSetValuesPreV2(*owned, 15, m_programVersion, version, filterVersion, SlotOrMinusOne(), m_presetFlag);
        break;
    }
    case 24: {
        // The list's own version is dropped; the voice limit is read with the program's version.
        PopArgVersion();
        const std::int32_t index = PopArgInt();
        if (owned && program != nullptr && index >= 0 && index < BProgram::kNumVoiceLimits)
            program->voiceLimits[index].PrsSetValuesPreV2(*owned, m_programVersion);
        break;
    }
    default:
        break;
    }
}

// Appends an automation entry to the current group or, if there is none, to the program. The
// object is told its owner by index, with -1 standing for the program itself.
void BPatchParser::SetAutomationObject(BPrsVTagList* list)
{
    std::unique_ptr<BPrsVTagList> owned(list);
    const std::uint16_t version = PopArgVersion();
    BProgram* program = CurrentProgram();
    if (program == nullptr || !owned)
        return;
    BGroup* group = CurrentGroup();
    BHeapArray<BAutomationObject>& objects = group != nullptr ? group->automation : program->automation;
    const int count = objects.Count();
    // The array grows by one entry, and a failure leaves the list unread. The reference to the new
    // entry is taken after this step, since growing may move the storage.
    if (!objects.ReNew(count + 1))
        return;
    BAutomationObject& object = objects[count];
    object.PrsSetValuesPreV2(*owned, version, group != nullptr ? m_currentGroup : -1, m_currentProgram);
    object.engine = m_engine;
}

// Tests the sample named in a zone's list during a check-only pass. It stops at the first file tag
// it finds, so a list yields at most one entry.
void BPatchParser::CheckSampleList(BPrsVTagList& list)
{
    for (const BPrsVTag& tag : list) {
        const bool old = tag.Is("file");
        const bool newStyle = tag.Is("file_ex");
        const bool newStyle2 = tag.Is("file_ex2");
        if (!old && !newStyle && !newStyle2)
            continue;
        BFileName path;
        if (old) {
            path.FromOldStylePath(tag.value, m_byteOrder == 1 ? 1 : 0);
            if (path.NumSegments() > 0) {
                BFileNameSegment& last = path.GetSegment(path.NumSegments() - 1);
                // The last segment of an old-style path is the sample itself, so its kind is
                // changed to the one used for files here.
                if (last.GetKind() == 1 || last.GetKind() == 2)
                    last.SetKind(4);
            }
        } else {
            // Both newer tags share one reader; the flag is true for file_ex and false for
            // file_ex2.
            path.FromNewStylePath(tag.value, newStyle);
        }
        // A path without a converter that is empty or doesn't start with a segment of kind 1 is
        // taken as relative to the patch folder. If joining fails, it is tested as it stands.
        if (path.GetConverter() == nullptr && (path.NumSegments() == 0 || path.GetSegment(0).GetKind() != 1)) {
            BFileName absolute = m_patchFolder;
            if (absolute.Concat(path))
                path = std::move(absolute);
        }
        // Done before the test, so that the path reported is the same one that was looked up.
        path.Flatten();
        const bool exists = BFile::PathExists(path);
        // Same rule as for kit layers: the flag selects whether absent or present files are
        // collected.
        if (m_reportMissingFiles != exists)
            AddToMissing(BMissingSampleResolveInfo(path));
        return;
    }
}
