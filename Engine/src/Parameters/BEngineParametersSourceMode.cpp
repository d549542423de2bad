// The source-mode selectors and machine switches of the parameter dispatchers, tags 528..541 of a
// group's source-mode block. They have no property entry: values travel raw in BParVal whatever
// the representation, and a text is never produced. Most store one field and leave the group
// rebuild to the frame. The mode change (528) is the heavy one: a switch to playing from disk is
// refused for samples that cannot stream, the old mode's modulation targets go, the
// time-machine-pro budget follows, and after the group loop FinishSourceModeWrite reloads the
// samples when the switch went into or out of playing from disk and computes the analysis data
// the new mode lacks.
//
// Threads: the simple stores are real-time safe. 528 and 537 suspend the slot and may read files,
// and 534 in time machine 2 runs an analysis, so on the audio thread 528 and 537 are not applied
// and 534 stores without its analysis (scripts cannot write them; a later mode change computes
// what is lacking).

#include "Parameters/BEngineParameters.h"
#include "Parameters/BSrcModeAnalysis.h"

#include "Core/BFile.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"

#include <cstdint>

namespace {

using Src = BParSrcMode;

constexpr int kMode = 528;
constexpr int kHiQuality = 529;
constexpr int kDCFilter = 530;
constexpr int kLegato = 531;
constexpr int kSpeedUnit = 532;
constexpr int kInternalTrigger = 533;
constexpr int kGrainSize = 534;
constexpr int kTransientCopy = 535;
constexpr int kS1200Filter = 536;
constexpr int kHQMode = 537;
constexpr int kKeepFormants = 538;
constexpr int kWarpMode = 539;
constexpr int kWavetableQuality = 540;
constexpr int kInharmonic = 541;

// 532's value for a speed that follows each zone's tempo.
constexpr int kZoneLockedUnit = 22;

bool validMode(std::int32_t mode) noexcept { return mode >= Src::srcSampler && mode <= Src::srcTimeMachinePro; }
// The modes with a machine object: every one but the sampler and playing from disk.
bool hasMachine(std::int32_t mode) noexcept { return validMode(mode) && mode != Src::srcSampler && mode != Src::srcDFD; }

// The zones of the group with a sample that cannot stream or, for a group whose edit flag is set,
// with its sample purged from memory, keep the group from playing from disk.
bool mayPlayFromDisk(const BProgram& program, int groupIdx, const BGroup& group) noexcept {
    const int numZones = program.GetNumZones();
    for (int z = 0; z < numZones; ++z) {
        const BZone* zone = program.GetZone(z);
        if (zone == nullptr || zone->groupIdx != groupIdx)
            continue;
        const BSample* sample = zone->GetSample();
        if (sample != nullptr && !BFile::FileIsStreamingCapable(sample->fileName, true, 0))
            return false;
        if (group.selectedForEdit && zone->purged)
            return false;
    }
    return true;
}

void changeMode(const ep::Objects& o, std::int32_t requested, ep::WriteResult& result) {
    BGroup& group = *o.group;
    Src& src = group.srcMode;
    const std::int32_t old = src.mode;
    std::int32_t mode = validMode(requested) ? requested : old;
    if (mode == Src::srcDFD && old != Src::srcDFD &&
        (o.program == nullptr || !mayPlayFromDisk(*o.program, o.groupIdx, group)))
        mode = old;
    if ((old == Src::srcDFD) != (mode == Src::srcDFD))
        result.reloadSamples = true;
    if (hasMachine(old) && o.engine != nullptr)
        o.engine->CheckRemoveGroupObj(o.programIdx, o.groupIdx, -1,
                                      hasMachine(mode) ? BEngine::kRemoveMachineTargets
                                                       : BEngine::kRemoveSourceModeTargets);
    src.mode = mode;
    if ((old == Src::srcTimeMachinePro) != (mode == Src::srcTimeMachinePro) && o.program != nullptr)
        o.program->adaptTM3Resources();
}

void setSpeedUnit(const ep::Objects& o, std::int32_t unit) noexcept {
    Src& src = o.group->srcMode;
    if (!hasMachine(src.mode))
        return;
    if (unit == kZoneLockedUnit) {
        o.engine->ConvertNVSpeedToZoneLocked(o.programIdx, o.groupIdx);
    } else {
        src.zoneLockedSpeed = false;
        src.speedNote.referenceLengthMs = o.engine->GetReferenceLengthMS(o.programIdx, o.groupIdx);
        src.speedNote.setNoteValue2(unit, src.speed);
    }
    o.engine->RecomputeNoteValuesActive();
}

BParVal stored(const Src& src, int tag) noexcept {
    switch (tag) {
    case kMode: return BParVal(static_cast<int>(src.mode));
    case kHiQuality: return BParVal(src.hiQuality);
    case kDCFilter: return BParVal(src.dcFilter);
    case kLegato: return BParVal(src.legato);
    case kSpeedUnit: return BParVal(src.zoneLockedSpeed ? kZoneLockedUnit : src.speedNote.GetNoteValue());
    case kInternalTrigger: return BParVal(!src.sliceAutoPlay);
    case kGrainSize: return BParVal(static_cast<int>(src.analysisGrainSize));
    case kTransientCopy: return BParVal(src.transientCopy);
    case kS1200Filter: return BParVal(static_cast<int>(src.sp1200Filter));
    case kHQMode: return BParVal(src.flag537);
    case kKeepFormants: return BParVal(src.flag538);
    case kWarpMode: return BParVal(static_cast<int>(src.wavetableSel1));
    case kWavetableQuality: return BParVal(static_cast<int>(src.wavetableSel2));
    default: return BParVal(src.wavetableFlag);
    }
}

void giveZonesAGrid(BEngine& engine, const BProgram& program, int groupIdx) {
    const int numZones = program.GetNumZones();
    for (int z = 0; z < numZones; ++z) {
        const BZone* zone = program.GetZone(z);
        if (zone != nullptr && zone->groupIdx == groupIdx && zone->gridMode == BZone::gridModeNone)
            engine.IO_SetGridMode(program.programIdx, z, BZone::gridModeFixed);
    }
}

} // namespace

namespace ep {

bool IsSourceModeTag(BParTag t) noexcept {
    const int tag = t;
    return tag >= kMode && tag <= kInharmonic;
}

bool GetSourceModePar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    if (o.group == nullptr)
        return false;
    const Src& src = o.group->srcMode;
    const int tag = conv.Tag();
    if (tag == kWarpMode || tag == kWavetableQuality) {
        if (src.mode != Src::srcWavetable)
            out = conv.Missing();
        else if (conv.Rep() == BParProperties::repExists)
            out = BParVal(true);
        else
            out = RawAnswer(conv, stored(src, tag));
        return true;
    }
    out = RawAnswer(conv, stored(src, tag));
    return true;
}

void SetSourceModePar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    if (o.group == nullptr)
        return;
    Src& src = o.group->srcMode;
    const BParVal& v = w.value;
    switch (static_cast<int>(w.conv.Tag())) {
    case kHiQuality: src.hiQuality = FlagOf(v); break;
    case kDCFilter: src.dcFilter = FlagOf(v); break;
    case kLegato: src.legato = FlagOf(v); break;
    case kTransientCopy: src.transientCopy = FlagOf(v); break;
    case kKeepFormants: src.flag538 = FlagOf(v); break;
    case kInharmonic: src.wavetableFlag = FlagOf(v); break;
    case kS1200Filter: src.sp1200Filter = v.GetI(); break;
    case kInternalTrigger:
        // The generated system script disallows the notes of internally triggered groups.
        src.sliceAutoPlay = !FlagOf(v);
        result.scriptsChanged = true;
        break;
    case kGrainSize:
        src.analysisGrainSize = v.GetI();
        if (src.mode == Src::srcTimeMachine2 && !w.audioThread && o.engine != nullptr && o.program != nullptr) {
            BEngine::AutoSuspend suspended(o.engine, BEngine::AutoSuspend::SlotForProgram(o.programIdx));
            o.program->FindAllPitchMarks(o.groupIdx);
        }
        break;
    case kHQMode:
        if (!w.audioThread && src.mode == Src::srcTimeMachinePro && FlagOf(v) != src.flag537) {
            src.flag537 = FlagOf(v);
            if (o.program != nullptr)
                o.program->adaptTM3Resources();
        }
        break;
    case kWarpMode:
    case kWavetableQuality:
        if (src.mode != Src::srcWavetable) {
            result.skipRebuild = true;
            break;
        }
        (w.conv.Tag() == kWarpMode ? src.wavetableSel1 : src.wavetableSel2) = v.GetI();
        break;
    case kSpeedUnit:
        if (o.engine != nullptr)
            setSpeedUnit(o, v.GetI());
        break;
    case kMode:
        result.skipRebuild = true; // the pass after the loop rebuilds
        if (!w.audioThread)
            changeMode(o, v.GetI(), result);
        break;
    default: break;
    }
}

bool NeedsSourceModeFollowUp(BParTag tag) noexcept {
    return static_cast<int>(tag) == kMode || static_cast<int>(tag) == kHQMode;
}

void FinishSourceModeWrite(BEngine& engine, BProgram& program, BParTag tag, int groupIndex, bool thisObjectOnly,
                           bool reloadSamples, bool audioThread) noexcept {
    if (audioThread)
        return; // nothing of 528 and 537 was applied there
    // The main window's timers would pause here (DisableTimerEvents) while the pass works; no
    // form manager exists without a UI.
    const int programIdx = program.programIdx;
    if (reloadSamples) {
        if (thisObjectOnly)
            engine.IO_ReloadAllSamples(programIdx, groupIndex, false, false);
        else
            engine.IO_ReloadAllSamples(programIdx, -1, true, false);
    }
    const int count = thisObjectOnly ? 1 : program.GetNumGroups();
    for (int i = 0; i < count; ++i) {
        const int gi = thisObjectOnly ? groupIndex : i;
        BGroup* group = program.GetGroup(gi);
        if (group == nullptr || (!thisObjectOnly && !group->selectedForEdit))
            continue;
        group->lock.enter();
        Src& src = group->srcMode;
        if (src.mode == Src::srcBeatMachine)
            giveZonesAGrid(engine, program, gi);
        srcmode::AnalyseGroupForMode(program, gi, src, &engine);
        if (static_cast<int>(tag) == kMode && hasMachine(src.mode))
            src.zoneLockedSpeed = false;
        group->UpdateTemplates(true, false, false, true);
        group->lock.leave();
    }
}

} // namespace ep
