// Engine commands that edit instruments, groups and zones.

#include "Engine/EngineCore/BEngine.h"
#include "Core/BPoolMem.h"
#include "Core/BOptions.h"

#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BGroupOutputRouting.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "gp/SharedAudioObjectBase.h"

#include "Core/BFxAvailability.h"

#include <algorithm>

// Looks up a program by its index, and from there a group, zone, bus or effect slot, then queries
// or edits what it finds. The structural edits check their indices first, so a refused call
// changes nothing, and hold an AutoSuspend while objects move or go. They then refresh what is
// derived from the edited data: routing, templates, automation, the external modulator table and
// the MIDI state. Commands that drop several zones go through IO_RemoveZone with its MIDI update
// off and run one update at the end. Event removal depends on order too, because queued records
// point at one another.
void BEngine::countBusVoice(int programIdx, int groupOutputId, int delta) noexcept
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    // The count stops at zero, so an end without a matching start (0 voices, delta -1) leaves 0.
    // hasSignal is raised by a start and not lowered here: a bus whose last voice has ended keeps
    // it.
    auto count = [delta](BInsertBus* bus) {
        if (bus == nullptr)
            return;
        bus->activeVoices = std::max(bus->activeVoices + delta, 0);
        if (delta > 0)
            bus->hasSignal = true;
    };
    // The id's distance from the first insert bus id is the array index: kGroupOutputInsertBus + 2
    // gives bus 2. Ids outside the insert buses fail the range test below.
    const int b = groupOutputId - BProgram::kGroupOutputInsertBus;
    bool toInstrument = groupOutputId < 0; // the group feeds the instrument directly
    if (b >= 0 && b < BProgram::kNumInsertBuses) {
        BInsertBus* bus = program->insertBuses[b];
        count(bus);
        // A voice on an insert bus also counts for the instrument's own buses only when that bus
        // feeds the main bus. A missing bus counts nowhere.
        toInstrument = bus != nullptr && bus->outputTarget == BInsertBus::kOutputMainBusIn;
    }
    // Outputs of the multi (0..1023) bypass the instrument's buses.
    if (toInstrument) {
        count(program->mainBus);
        count(program->masterFXBus);
    }
}

namespace {

// Removes every record of queue whose program the test accepts.
template <class T, class Test>
void discardFrom(BDoubleChainedArray<T>& queue, Test&& ofTarget) noexcept
{
    // The successor is read while ev is still linked; after Remove its links can no longer be
    // relied on.
    for (T* ev = queue.First(); ev != nullptr;) {
        T* next = BDoubleChainedArray<T>::Next(ev);
        if (ofTarget(ev->program))
            queue.Remove(ev);
        ev = next;
    }
}

// Whether a merged entry still points at a live record of its queue.
bool sortedEntryLive(const BEngine::SortedEvent& entry) noexcept
{
    // The entry holds an untyped pointer, so its type must select the right record class before
    // the free mark can be read. A wrong pairing here would read the mark through a foreign
    // layout.
    switch (entry.type) {
    case BEvent::kRelease: return !BDoubleChainedArray<BReleaseEvent>::IsFree(static_cast<BReleaseEvent*>(entry.event));
    case BEvent::kWait: return !BDoubleChainedArray<BWaitEvent>::IsFree(static_cast<BWaitEvent*>(entry.event));
    case BEvent::kNote: return !BDoubleChainedArray<BNoteEvent>::IsFree(static_cast<BNoteEvent*>(entry.event));
    case BEvent::kController:
        return !BDoubleChainedArray<BControllerEvent>::IsFree(static_cast<BControllerEvent*>(entry.event));
    case BEvent::kUIControl:
        return !BDoubleChainedArray<BUIControlEvent>::IsFree(static_cast<BUIControlEvent*>(entry.event));
    case BEvent::kUIUpdate:
        return !BDoubleChainedArray<BUIUpdateEvent>::IsFree(static_cast<BUIUpdateEvent*>(entry.event));
    case BEvent::kPGSChanged:
        return !BDoubleChainedArray<BPGSChangedEvent>::IsFree(static_cast<BPGSChangedEvent*>(entry.event));
    case BEvent::kListener:
        return !BDoubleChainedArray<BListenerEvent>::IsFree(static_cast<BListenerEvent*>(entry.event));
    case BEvent::kAsyncOut:
        return !BDoubleChainedArray<BAsyncOutEvent>::IsFree(static_cast<BAsyncOutEvent*>(entry.event));
    case BEvent::kAudioInit:
        return !BDoubleChainedArray<BAudioInitEvent>::IsFree(static_cast<BAudioInitEvent*>(entry.event));
    }
    // Types without a case above count as live, so their merged entries are kept.
    return true;
}

} // namespace

// Works on whole slots: any program index of a slot empties the queues for all programs of that
// slot, and a negative index empties them for everything. An index past the last program is
// ignored.
void BEngine::DiscardEvents(int programIdx, bool stopVoices)
{
    if (programIdx >= kNumProgramIndexes)
        return;
    // The stop comes before the queues are walked, so the note pass below sees the voice counts as
    // the stop leaves them.
    if (stopVoices) {
        if (programIdx < 0)
            StopAllVoicesForSlot(-1, true);
        else
            StopAllVoicesForSlot(programIdx / kProgramsPerSlot, true);
    }
    // The slot of the program index; -1 every event, those of the multi included.
    const int slot = programIdx < 0 ? -1 : programIdx / kProgramsPerSlot;
    // The sign test keeps records without a program out of slot 0: -1 / kProgramsPerSlot truncates
    // to 0 for more than one program per slot and would match it. Such records go only when
    // everything is discarded.
    auto ofTarget = [slot](std::int32_t program) {
        return slot < 0 || (program >= 0 && program / kProgramsPerSlot == slot);
    };
    // Waits first: the events they hold are let go with them.
    for (BWaitEvent* w = waitEvents.First(); w != nullptr;) {
        BWaitEvent* next = BDoubleChainedArray<BWaitEvent>::Next(w);
        if (ofTarget(w->program)) {
            // The hold has to be given back before the wait goes. The note pass further down skips
            // notes with a holdCount above 0, so a hold left behind would keep its note queued.
            if (w->event != nullptr && w->event->holdCount > 0)
                --w->event->holdCount;
            waitEvents.Remove(w);
        }
        w = next;
    }
    for (BReleaseEvent* r = releaseEvents.First(); r != nullptr;) {
        BReleaseEvent* next = BDoubleChainedArray<BReleaseEvent>::Next(r);
        // A release record is matched through the program of its note. One without a note belongs
        // to no slot and goes only when everything is discarded.
        const bool drop = r->noteEvent != nullptr ? ofTarget(r->noteEvent->program) : slot < 0;
        if (drop) {
            // The note's back pointer is cleared only if it names this very record; a note that
            // already refers to another release keeps that link.
            if (r->noteEvent != nullptr && r->noteEvent->releaseEvent == r)
                r->noteEvent->releaseEvent = nullptr;
            releaseEvents.Remove(r);
        }
        r = next;
    }
    // A note that still has voices stays until they have ended (their fade or stop retires it);
    // the others go, held or not yet played.
    for (BNoteEvent* n = noteEvents.First(); n != nullptr;) {
        BNoteEvent* next = BDoubleChainedArray<BNoteEvent>::Next(n);
        if (ofTarget(n->program) && n->voiceCount == 0 && n->holdCount == 0) {
            // The note is marked as over, no longer sounding and with its note-off done, before
            // TryExtractNoteEvent is asked to retire it.
            n->flags = static_cast<std::uint8_t>((n->flags & ~BNoteEvent::kSounding) | BNoteEvent::kNoteOffDone);
            TryExtractNoteEvent(n, false);
        }
        n = next;
    }
    // These queues need no unlinking here, so the program test alone decides.
    discardFrom(controllerEvents, ofTarget);
    discardFrom(uiControlEvents, ofTarget);
    discardFrom(uiUpdateEvents, ofTarget);
    discardFrom(pgsChangedEvents, ofTarget);
    discardFrom(listenerEvents, ofTarget);
    discardFrom(asyncOutEvents, ofTarget);
    discardFrom(audioInitEvents, ofTarget);
    // Merged entries of a run in progress must not point at what went.
    for (SortedEvent* entry = sortedEvents.First(); entry != nullptr;) {
        // This pass has to come after all the removals above, because it recognises a stale entry
        // by its record having become free.
        SortedEvent* next = BDoubleChainedArray<SortedEvent>::Next(entry);
        if (!sortedEntryLive(*entry))
            sortedEvents.Remove(entry);
        entry = next;
    }
}

// Returns how many zones match the key and velocity in groups that are not muted. Every refusal,
// such as a key out of range, a suspended engine or a slot without a program for external notes,
// gives 0 as well, so 0 does not tell the reasons apart.
int BEngine::NoteOn(int slot, int key, int velocity, bool strong)
{
    if (key < 0 || key >= BNoteOnLookupTable::kNumKeys)
        return 0;
    // A suspended engine may be rebuilding its multi: its slots are not looked at.
    if (IsProcessingSuspended())
        return 0;
    const int programIdx = ExternalNoteProgram(slot);
    if (programIdx < 0)
        return 0;
    // Activity is reported before the container's suspend count is tested, so a key played into a
    // suspended slot still registers although the result is 0.
    NoteOnActivity(slot, key, strong);
    const BProgramContainer* container = GetContainer(slot);
    if (container->suspendCount.load(std::memory_order_acquire) > 0)
        return 0;
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return 0;
    // The use ends on every exit, handing the table over when a writer is waiting for it.
    OV::GP::SharedAudioObjectUse<BNoteOnLookupTable> table(program->noteOnLookupTable);
    // Without a table there is nothing to look the key up in, and the call gives up with 0.
    if (!table)
        return 0;
    int matches = 0;
    // The run yields the zones listed for this key, so the loop tests only velocity and mute. Both
    // velocity limits are inclusive: a zone from 64 to 100 takes 64 and 100 and refuses 101.
    BNoteOnLookupTable::ZoneRun run = table->KeyRun(key);
    for (int zoneIdx = 0; run.Next(zoneIdx);) {
        const BZone* zone = program->GetZone(zoneIdx);
        if (zone == nullptr || velocity < zone->lowVelocity || velocity > zone->highVelocity)
            continue;
        const BGroup* group = program->GetGroup(zone->groupIdx);
        if (group == nullptr || group->IsEffectivelyMuted())
            continue;
        ++matches;
    }
    return matches;
}

// Changes how a zone's slices are found and rebuilds its slice list to suit. A missing zone and a
// mode out of range both give kErrBadIndex.
int BEngine::IO_SetGridMode(int programIdx, int zoneIdx, int gridMode)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    BZone* zone = program->GetZone(zoneIdx);
    if (zone == nullptr || gridMode < BZone::gridModeNone || gridMode > BZone::gridModeAuto)
        return kErrBadIndex;
    // Without a sample there is nothing to slice: the call succeeds, but the requested mode is not
    // stored.
    if (zone->sample == nullptr)
        return kOk;
    // Repeating the current mode is a no-op only when its result is in place. Auto or fixed asked
    // for again without a slice list goes on and builds one.
    if (gridMode == zone->gridMode && (gridMode == BZone::gridModeNone || zone->sampleInfo.HasSliceList()))
        return kOk;
    AutoSuspend suspend(this, AutoSuspend::SlotForProgram(programIdx));
    // The old mode is kept because the fixed case below depends on it after gridMode has been
    // overwritten.
    const int previous = zone->gridMode;
    zone->gridMode = gridMode;
    // Locked slices survive the new list.
    BSampleInfo locked(BPoolMem::globalPoolMem);
    // The copy must be taken before the search, which puts a new list in place of the one holding
    // the locked slices.
    zone->BackupLockedSlices(locked);
    bool ran = false;
    // From none to fixed, FindSlicesFixed runs; from auto to fixed with a list present, nothing
    // runs and the list stays. Switching to none runs no search either, so ran stays false.
    if (gridMode == BZone::gridModeAuto) {
        zone->FindSlices(zone->slicerSens, static_cast<float>(BOptions::defaultMinSliceDuration));
        ran = true;
    } else if (gridMode == BZone::gridModeFixed &&
               !(previous == BZone::gridModeAuto && zone->sampleInfo.HasSliceList())) {
        // A detected list serves as the grid as it is.
        zone->FindSlicesFixed();
        ran = true;
    }
    // Merging is needed only after a search. Without one the locked slices are still in the list
    // they were copied from.
    if (ran && locked.GetNumSlices() > 0)
        zone->sampleInfo.Merge(locked);
    zone->PrepareSlices(false);
    return kOk;
}

void BEngine::IO_DuplicateGroup(int programIdx, int sourceGroup, int targetGroup)
{
    // Both groups must exist already: the target is overwritten, not created.
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr || program->GetGroup(sourceGroup) == nullptr || program->GetGroup(targetGroup) == nullptr)
        return;
    AutoSuspend suspend(this, AutoSuspend::SlotForProgram(programIdx));
    // The group travels through a group image, as a paste would.
    void* image = nullptr;
    const int size = IO_ExportGroupMem(programIdx, sourceGroup, &image, false);
    if (size > 0 && image != nullptr)
        IO_ImportGroupMem(programIdx, targetGroup, image, size, true);
    // The duplicate starts without zones.
    for (int z = 0; z < static_cast<int>(program->zones.size());) {
        // The index advances only past a zone that stays. Removing zone 3 moves zone 4 down to 3,
        // so the same index is tested again; the loop condition rereads the size for the same
        // reason.
        BZone* zone = program->GetZone(z);
        if (zone != nullptr && zone->groupIdx == targetGroup)
            IO_RemoveZone(programIdx, z, false);
        else
            ++z;
    }
    // The target is looked up after the import, not carried over from the check at the top. Its
    // routing and templates are then set up for a group without zones.
    if (BGroup* target = program->GetGroup(targetGroup)) {
        target->InitializeRouting();
        target->UpdateTemplates(true, false, false, true);
    }
    UpdateAutomationEngine(AutoSuspend::SlotForProgram(programIdx));
    program->rebuildExtModulatorLookupTable(GetJobManager());
    // The counter moves once for the whole duplicate, and the MIDI update after it stands in for
    // the ones switched off during the zone removals.
    ++program->zoneChangeCounter;
    UpdateMIDIInEngine(programIdx, false, false);
}

void BEngine::IO_SetMIDIChannel(int slot, int channel)
{
    // While the main window replaces a slot's instrument the slot keeps its channel.
    if (instrumentReplacing || bank == nullptr || slot < 0 || slot >= BBank::kNumSlots)
        return;
    // The upper bound is inclusive, giving kNumSlots + 1 possible values from 0 to kNumSlots.
    // Larger requests end at kNumSlots, negative ones at 0.
    bank->midiChannels[slot] = static_cast<std::int16_t>(std::clamp(channel, 0, BBank::kNumSlots));
}

void BEngine::IO_ShowInstLibraryTab(int programIdx, bool show)
{
    if (programIdx < 0)
        return;
    if (BProgram* program = GetProgram(programIdx))
        program->libPropertiesSetByScript = show;
}

int BEngine::IO_RemoveZone(int programIdx, int zoneIdx, bool updateMIDI)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    if (program->GetZone(zoneIdx) == nullptr)
        return kErrBadIndex;
    // The group index is read now because the zone is no longer there to ask after RemoveZone.
    const int group = program->GetZone(zoneIdx)->groupIdx;
    {
        // The inner block ends the suspension before the MIDI update below runs.
        AutoSuspend suspend(this, AutoSuspend::SlotForProgram(programIdx));
        if (!program->RemoveZone(zoneIdx))
            return kErrBadIndex;
        if (BGroup* g = program->GetGroup(group))
            g->InitializeRouting();
    }
    // Callers that remove zones in a loop pass false and update once themselves.
    if (updateMIDI)
        UpdateMIDIInEngine(programIdx, false, false);
    return kOk;
}

// ---- group output routing --------------------------------------------------------------------

int BEngine::GetGroupOutRouting(int programIndex, int groupIndex, int groupChannel, int busChannel)
{
    BProgram* program = GetProgram(programIndex);
    BGroup* group = program != nullptr ? program->GetGroup(groupIndex) : nullptr;
    if (group == nullptr)
        return 0;
    // The matrix is picked by the width of the program's insert effect input. A missing group or
    // an unsupported width gives 0, which a caller cannot tell from a stored code 0.
    const BGroupOutputRoutingBase* matrix = group->GetRouting(program->GetNumChannelsIFXIn());
    return matrix != nullptr ? matrix->Get(groupChannel, busChannel) : 0;
}

// Fills codes[group channel][bus channel] for the first two channels of each side. All four
// entries are written in every case, with 0 where no matrix exists.
void BEngine::GetGroupOutRoutingStereo(int programIndex, int groupIndex, int codes[2][2])
{
    BProgram* program = GetProgram(programIndex);
    BGroup* group = program != nullptr ? program->GetGroup(groupIndex) : nullptr;
    // Width 0 stands for a missing group, so a width of 2 below also proves that group may be
    // dereferenced.
    const int width = group != nullptr ? program->GetNumChannelsIFXIn() : 0;
    // Asked per voice and block: a stereo bus's matrix, the common case, is read through its own
    // type, without four virtual calls.
    if (width == 2) {
        const BGroupOutputRouting<2>& stereo = group->routing.r2;
        for (int s = 0; s < 2; ++s)
            for (int d = 0; d < 2; ++d)
                codes[s][d] = stereo.Get(s, d);
        return;
    }
    const BGroupOutputRoutingBase* matrix = group != nullptr ? group->GetRouting(width) : nullptr;
    for (int s = 0; s < 2; ++s)
        for (int d = 0; d < 2; ++d)
            codes[s][d] = matrix != nullptr ? matrix->Get(s, d) : 0;
}

int BEngine::IO_GetGroupChannelRouting(int programIndex, int groupIndex, int groupChannel, int busChannel)
{
    return GetGroupOutRouting(programIndex, groupIndex, groupChannel, busChannel);
}

// Bad indices are ignored without a result, so a caller that needs to know whether the code was
// taken has to read it back.
void BEngine::IO_SetGroupChannelRouting(int programIndex, int groupIndex, int groupChannel, int busChannel, int code)
{
    BProgram* program = GetProgram(programIndex);
    BGroup* group = program != nullptr ? program->GetGroup(groupIndex) : nullptr;
    if (group == nullptr)
        return;
    // The matrix outside 1..16 does not exist; Set refuses channels and codes outside 0..15.
    if (BGroupOutputRoutingBase* matrix = group->GetRouting(program->numChannels))
        matrix->Set(groupChannel, busChannel, code);
}

// ---- groups ----------------------------------------------------------------------------------

int BEngine::IO_ResetGroup(int programIndex, int groupIndex)
{
    BProgram* program = GetProgram(programIndex);
    if (program == nullptr)
        return kErrNoObject;
    BGroup* group = program->GetGroup(groupIndex);
    if (group == nullptr)
        return kErrBadIndex;
    AutoSuspend suspend(this, AutoSuspend::SlotForProgram(programIndex));
    // The parameters are reset first, then zones and effects go, and only then are modulators and
    // automation purged, so that the purges judge the group by what is left in it.
    group->ResetParameters();
    // From the last zone to the first, so that a removal never shifts a zone still to be tested.
    for (int z = program->GetNumZones() - 1; z >= 0; --z) {
        const BZone* zone = program->GetZone(z);
        if (zone != nullptr && zone->groupIdx == groupIndex)
            IO_RemoveZone(programIndex, z, false);
    }
    for (int slot = 0; slot < BGroup::kNumFX; ++slot) {
        // Empty slots and slots of type none are skipped, which spares them a removal call.
        const BParFX* fx = group->effects.Get(slot);
        if (fx != nullptr && fx->effectType != BParFX::typeNone)
            IO_RemoveFXGroup(programIndex, groupIndex, slot, true);
    }
    group->RemoveUnusedModulators();
    group->PurgeXRefModulators();
    group->PurgeInvalidAutomationObjects();
    // The automation engine is updated after the purge, so it does not pick up objects that have
    // just been dropped.
    UpdateAutomationEngine(AutoSuspend::SlotForProgram(programIndex));
    group->UpdateTemplates(true, false, false, true);
    group->InitializeRouting();
    // From here on the refresh concerns the whole program, since other groups share its routing,
    // modulator table and MIDI state.
    program->UpdateGroupRouting();
    program->rebuildExtModulatorLookupTable(nullptr);
    UpdateMIDIInEngine(programIndex, false, false);
    return kOk;
}

int BEngine::IO_RemoveIntModulator(int programIdx, int groupIdx, int modSlot)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    BGroup* group = program->GetGroup(groupIdx);
    if (group == nullptr || modSlot < 0 || modSlot >= BGroup::kNumIntMods)
        return kErrBadIndex;
    AutoSuspend suspend(this, AutoSuspend::SlotForProgram(programIdx));
    // The modulator has to be gone before the purge, which can then find the automation objects
    // that no longer have a target.
    group->intMods.Clear(modSlot);
    group->PurgeInvalidAutomationObjects();
    UpdateAutomationEngine(AutoSuspend::SlotForProgram(programIdx));
    // modTemplates lists the internal modulators first, so an internal slot is its own index
    // there.
    group->modTemplates[modSlot].Clear();
    group->UpdateTemplates(true, false, false, true);
    return kOk;
}

int BEngine::IO_RemoveExtModulator(int programIdx, int groupIdx, int modSlot)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    BGroup* group = program->GetGroup(groupIdx);
    if (group == nullptr || modSlot < 0 || modSlot >= BGroup::kNumExtMods)
        return kErrBadIndex;
    AutoSuspend suspend(this, AutoSuspend::SlotForProgram(programIdx));
    group->extMods.Clear(modSlot);
    group->PurgeInvalidAutomationObjects();
    UpdateAutomationEngine(AutoSuspend::SlotForProgram(programIdx));
    // External templates follow the internal ones. With 16 internal slots, external slot 3 has
    // template 19; using the bare slot would clear an internal modulator's template.
    group->modTemplates[BGroup::kNumIntMods + modSlot].Clear();
    group->UpdateTemplates(true, false, false, true);
    // The lookup table must not keep an entry for the modulator that went.
    program->rebuildExtModulatorLookupTable(nullptr);
    return kOk;
}

// Moves one effect to another slot and shifts those between by one. From 1 to 3, the effect of
// slot 2 goes to 1, that of 3 goes to 2, and the moved one lands in 3. Moving an empty slot, or a
// slot onto itself, succeeds without doing anything.
int BEngine::IO_ChangeExecutionOrder(int programIndex, int groupIndex, int from, int to)
{
    BProgram* program = GetProgram(programIndex);
    if (program == nullptr)
        return kErrNoObject;
    BGroup* group = program->GetGroup(groupIndex);
    if (group == nullptr || from < 0 || from >= BGroup::kNumFX || to < 0 || to >= BGroup::kNumFX)
        return kErrBadIndex;
    if (from == to || group->effects.Get(from) == nullptr)
        return kOk;
    AutoSuspend suspend(this, AutoSuspend::SlotForProgram(programIndex));
    // The moved effect's automation waits in the parking slot while the others shift.
    ChExOrd_AdaptAutomation(programIndex, groupIndex, -1, BInsertBus::kParkingSlot, from);
    // Releasing the moved effect empties its slot. The loop then walks from there towards the
    // target, so every Set fills a slot emptied the step before and no effect is overwritten.
    BParFX* moved = group->effects.Release(from);
    const int step = from < to ? 1 : -1;
    for (int i = from; i != to; i += step) {
        group->effects.Set(i, group->effects.Release(i + step));
        // Automation follows its effect step by step in the same direction; walking the other way
        // would mix it with that of an effect not yet moved.
        ChExOrd_AdaptAutomation(programIndex, groupIndex, -1, i, i + step);
    }
    group->effects.Set(to, moved);
    ChExOrd_AdaptAutomation(programIndex, groupIndex, -1, to, BInsertBus::kParkingSlot);
    // Slot s now holds what slot order[s] held; the effect targets of the modulators follow.
    std::int16_t order[BGroup::kNumFX];
    // Starting from the identity leaves slots outside the moved span mapped to themselves. For a
    // move from 1 to 3 the first four entries become 0, 2, 3, 1.
    for (int s = 0; s < BGroup::kNumFX; ++s)
        order[s] = static_cast<std::int16_t>(s);
    for (int i = from; i != to; i += step)
        order[i] = static_cast<std::int16_t>(i + step);
    order[to] = static_cast<std::int16_t>(from);
    std::int8_t newSlotOf[BGroup::kNumFX];
    // Modulator targets need the opposite question answered: where did the effect of an old slot
    // go? Inverting 0, 2, 3, 1 sends old slot 1 to 3, 2 to 1 and 3 to 2.
    for (int s = 0; s < BGroup::kNumFX; ++s)
        newSlotOf[order[s]] = static_cast<std::int8_t>(s);
    auto moveTargets = [&newSlotOf](BParModTargetList& list) {
        for (int j = 0; j < BParModTargetList::kNumTargets; ++j) {
            BModTarget* entry = list.GetTarget(j);
            // Only effect targets with a valid slot are remapped. For other targets objIdx is not
            // an effect slot and must stay as it is.
            if (entry != nullptr && BModTargetBase::TargetIsEffect(entry->targetId) && entry->objIdx >= 0 &&
                entry->objIdx < BGroup::kNumFX)
                entry->objIdx = newSlotOf[entry->objIdx];
        }
    };
    for (int m = 0; m < BGroup::kNumIntMods; ++m)
        if (BParInternalMod* mod = group->intMods.Get(m))
            moveTargets(mod->targetList);
    for (int m = 0; m < BGroup::kNumExtMods; ++m)
        if (BParExternalMod* mod = group->extMods.Get(m))
            moveTargets(mod->targetList);
    // The order must be pending before the templates are updated, or the update would have no
    // permutation to apply.
    group->SetPendingFXOrder(order);
    // The first call applies the order to the templates and the voices, the second rebuilds.
    group->UpdateTemplates(true, false, false, true);
    group->UpdateTemplates(true, false, false, true);
    return kOk;
}

// ---- bus effect order -------------------------------------------------------------------------

int BEngine::IO_ChangeExecutionOrderProgram(int programIndex, int busNumber, int from, int to)
{
    BProgram* program = GetProgram(programIndex);
    if (program == nullptr)
        return kErrNoObject;
    if (from < 0 || from >= BInsertBus::kNumSlots || to < 0 || to >= BInsertBus::kNumSlots)
        return kErrBadIndex;
    // A number that is neither the master effect bus nor within the insert bus range selects the
    // main bus; it is not refused as an error.
    BInsertBus* bus = nullptr;
    if (busNumber == BProgram::kMasterFXBusNumber)
        bus = program->GetMasterFXBus();
    else if (busNumber >= BInsertBus::kFirstInsertBusNumber &&
             busNumber < BInsertBus::kFirstInsertBusNumber + BProgram::kNumInsertBuses)
        bus = program->GetBusByNumber(busNumber);
    else
        bus = program->GetMainBus();
    if (bus == nullptr)
        return kErrNoObject;
    AutoSuspend suspend(this, AutoSuspend::SlotForProgram(programIndex));
    // The bus does the reordering itself, and its own result code is translated into the engine's.
    return bus->ChangeExecutionOrder(from, to) == BInsertBus::kOk ? kOk : kErrBadIndex;
}

// ---- features whose subsystem is not part of this engine yet -----------------------------------

int BEngine::IO_FindLoopAC(int programIdx, int zoneIdx, bool flagA, bool flagB, int loopIdx, int searchRange)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    BZone* zone = program->GetZone(zoneIdx);
    // The loop must already exist. A search range of 0 is accepted, a negative one is not.
    if (zone == nullptr || zone->GetLoop(loopIdx) == nullptr || searchRange < 0)
        return kErrBadIndex;
    return zone->FindLoopAC(flagA, flagB, loopIdx, searchRange);
}

// ---- partition master effects ----------------------------------------------------------------
// These store the slot's parameter block; the effect objects are built by the partition template
// update.

int BEngine::IO_InsertFXMaster(int partition, int position, int fxType)
{
    // typeNone is refused, so this command cannot be used to empty a slot.
    if (bank == nullptr || partition < 0 || partition >= BOutputConfiguration::kMaxPartitions || position < 0 ||
        position >= BOutputConfiguration::kNumFXSlots || fxType <= BParFX::typeNone || fxType > BParFX::typeLast)
        return kErrBadIndex;
    // Availability is tested before anything is suspended or reset, so a refused type leaves the
    // current effect untouched.
    if (!isFxEnabled(fxType))
        return kErrNotAvailable;
    // A partition belongs to the multi, not to one instrument, so no single slot is named here.
    AutoSuspend suspend(this, -1);
    BParFX& par = bank->outputConfiguration.partitions[partition].fx[position];
    // The reset comes before the type is stored, since it would otherwise act on the new type as
    // well. Settings of the effect that was in the slot do not carry over.
    par.ResetParameters();
    par.effectType = fxType;
    bank->UpdateTemplates(false, false, true, partition, position, true);
    return kOk;
}
