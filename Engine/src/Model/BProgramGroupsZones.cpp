// Adding, duplicating and removing groups and zones of an instrument, the active group and the
// group selection, beat-machine slices and the mapping list order. Vectors the audio thread
// reads are replaced whole: a complete new vector is prepared here and swapped in by one synced
// job, so the audio thread never sees a vector being reallocated.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Appends item to a copy of vec and swaps the copy in: inside one synced job when there is a
// manager, directly otherwise. `alongside` runs in the same step, for the counts that must
// change together with the vector. False when no memory for the new vector; vec is unchanged
// then.
template <class Vec, class T, class F>
bool appendBySwap(Vec& vec, T item, SyncedThreadingJobManager* jobManager, F&& alongside) {
    if (jobManager == nullptr) {
        try {
            vec.push_back(item);
        } catch (const std::bad_alloc&) {
            return false;
        }
        alongside();
        return true;
    }
    Vec prepared(vec.get_allocator());
    try {
        prepared.reserve(vec.size() + 1);
        prepared.assign(vec.begin(), vec.end());
        prepared.push_back(item);
    } catch (const std::bad_alloc&) {
        return false;
    }
    jobManager->scheduleAndWait([&vec, &prepared, &alongside] {
        vec.swap(prepared);
        alongside();
    });
    // `prepared` holds the old storage now and releases it here, after the job ran.
    return true;
}

template <class Vec, class T>
bool appendBySwap(Vec& vec, T item, SyncedThreadingJobManager* jobManager) {
    return appendBySwap(vec, item, jobManager, [] {});
}

struct MapListEntry {
    int zoneIdx;
    int key;
};

// qsort order of the mapping list: by key only.
int compareMapListEntries(const void* a, const void* b) {
    const int ka = static_cast<const MapListEntry*>(a)->key;
    const int kb = static_cast<const MapListEntry*>(b)->key;
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

} // namespace

int BProgram::AddZoneImpl(int groupIdx, SyncedThreadingJobManager* jobManager) {
    const int n = GetNumZones();
    if (n >= kMaxZones)
        return -1;
    BGroup* group = GetGroup(groupIdx);
    if (group == nullptr)
        return -1;
    BZone* zone = BPoolNew<BZone>();
    if (zone == nullptr)
        return -1;
    // The zone is complete before the audio thread can reach it; the group's count and
    // reference zone change in the same step as the zone list.
    zone->SetEngineRef(engine);
    zone->groupIdx = groupIdx;
    const bool first = group->zoneCount == 0;
    zone->isReferenceZone = first;
    if (!appendBySwap(zones, zone, jobManager, [group, first, n] {
            if (first)
                group->referenceZoneIdx = n;
            ++group->zoneCount;
        })) {
        BPoolDelete(zone);
        return -1;
    }
    return n;
}

int BProgram::AddZone(int groupIdx, SyncedThreadingJobManager* jobManager) {
    const int result = AddZoneImpl(groupIdx, jobManager);
    if (result >= 0 && uiInfo.masterZoneIdx < 0) {
        uiInfo.masterZoneIdx = result;
        zones[static_cast<std::size_t>(result)]->selected = true;
    }
    return result;
}

int BProgram::AddGroup(int sourceGroupIdx, SyncedThreadingJobManager* jobManager, bool asTemplate) {
    const int n = GetNumGroups();
    if (n >= kMaxGroups)
        return -1;
    // A source index that names no group would copy nothing: refuse it rather than guess.
    if (sourceGroupIdx >= 0 && GetGroup(sourceGroupIdx) == nullptr)
        return -1;
    BGroup* group = BPoolNew<BGroup>();
    if (group == nullptr)
        return -1;
    group->SetEngineRef(engine);
    if (sourceGroupIdx < 0)
        group->SetName("empty group");
    if (!appendBySwap(groups, group, jobManager)) {
        BPoolDelete(group);
        return -1;
    }
    if (sourceGroupIdx < 0)
        group->UpdateTemplates(true, asTemplate, false, true);
    else if (engine != nullptr)
        engine->IO_DuplicateGroup(programIdx, sourceGroupIdx, n);
    UpdateGroupMuteState();
    return n;
}

bool BProgram::RemoveGroup(int groupIdx) {
    BGroup* group = GetGroup(groupIdx);
    if (group == nullptr)
        return false;
    // The shorter list is prepared here; the job only swaps it in, so the audio thread never
    // sees the vector being changed.
    decltype(groups) prepared(groups.get_allocator());
    try {
        prepared.reserve(groups.size() - 1);
        prepared.assign(groups.begin(), groups.begin() + groupIdx);
        prepared.insert(prepared.end(), groups.begin() + groupIdx + 1, groups.end());
    } catch (const std::bad_alloc&) {
        return false;
    }
    // In one step with the audio side: the group's voices end (they point at the group, which is
    // deleted below), the others and the zones follow the indexes down, and what the audio side
    // derives from the groups is recomputed.
    RunSyncedJob(engine, [this, group, groupIdx, &prepared] {
        if (engine != nullptr) {
            for (BVoice* voice = engine->voices.First(); voice != nullptr;) {
                BVoice* next = BDoubleChainedArray<BVoice>::Next(voice);
                if (voice->group == group)
                    engine->StopVoice(voice);
                else if (voice->program == this && voice->groupIdx > groupIdx)
                    --voice->groupIdx;
                voice = next;
            }
        }
        groups.swap(prepared);
        for (BZone* zone : zones)
            if (zone != nullptr && zone->groupIdx >= groupIdx)
                --zone->groupIdx;
        UpdateGroupMuteState();
        UpdateGroupRouting();
        UpdateGroupMIDIChannels();
    });
    // Nothing on the audio side reaches the group any more: freed here, with the old list.
    BPoolDelete(group);
    return true;
}

void BProgram::CheckActiveGroupIdx() {
    const int count = GetNumGroups();
    if (count == 0)
        return;
    const BGroup* active = GetGroup(uiInfo.activeGroupIdx);
    if (active != nullptr && active->selectedForEdit)
        return;
    for (int g = 0; g < count; ++g) {
        if (groups[static_cast<std::size_t>(g)]->selectedForEdit) {
            uiInfo.activeGroupIdx = uiInfo.focusedGroupIdx = g;
            return;
        }
    }
    groups.front()->selectedForEdit = true;
    uiInfo.activeGroupIdx = uiInfo.focusedGroupIdx = 0;
}

void BProgram::SetActiveGroupIdx(int groupIdx) {
    BGroup* target = GetGroup(groupIdx);
    if (target == nullptr)
        return;
    const int old = uiInfo.activeGroupIdx;
    uiInfo.activeGroupIdx = uiInfo.focusedGroupIdx = groupIdx;
    const int count = GetNumGroups();
    int selected = 0;
    for (const BGroup* g : groups)
        selected += g->selectedForEdit ? 1 : 0;
    BGroup* previous = GetGroup(old);
    if (selected == 1) {
        for (BGroup* g : groups)
            g->selectedForEdit = g == target;
    } else if (selected < count && !target->selectedForEdit) {
        if (previous != nullptr)
            previous->selectedForEdit = false;
        target->selectedForEdit = true;
    } else if (selected == count && previous != nullptr) {
        const int i = previous->idxFXBeingEdited;
        const BParFX* from = previous->effects.Get(i);
        const BParFX* to = target->effects.Get(i);
        if (from != nullptr && to != nullptr && from->effectType != BParFX::typeNone &&
            from->effectType == to->effectType) {
            target->fxBeingEdited = previous->fxBeingEdited;
            target->idxFXBeingEdited = i;
        }
    }
}

void BProgram::CheckAllBMZonesHaveSlices(int groupIdx) {
    const BGroup* group = GetGroup(groupIdx);
    if (group == nullptr || group->srcMode.mode != BParSrcMode::modeBeatMachine)
        return;
    for (int z = 0; z < GetNumZones(); ++z) {
        BZone* zone = zones[static_cast<std::size_t>(z)];
        if (zone->groupIdx != groupIdx || zone->gridMode != BZone::gridModeNone)
            continue;
        if (engine != nullptr)
            engine->IO_SetGridMode(programIdx, z, BZone::gridModeFixed);
        else
            zone->gridMode = BZone::gridModeFixed;
    }
}

void BProgram::RebuildMapListItemIndices() {
    mapListIndices.clear();
    const int numZones = GetNumZones();
    if (numZones == 0)
        return;
    const int numGroups = GetNumGroups();
    // One bucket per group, in zone order: count, then place. A zone naming no group is in none.
    std::vector<int> bucketStart(static_cast<std::size_t>(numGroups) + 1, 0);
    const auto groupOf = [&](int z) {
        const BZone* zone = zones[static_cast<std::size_t>(z)];
        return zone != nullptr && zone->groupIdx >= 0 && zone->groupIdx < numGroups ? zone->groupIdx : -1;
    };
    for (int z = 0; z < numZones; ++z)
        if (const int g = groupOf(z); g >= 0)
            ++bucketStart[static_cast<std::size_t>(g) + 1];
    for (int g = 0; g < numGroups; ++g)
        bucketStart[static_cast<std::size_t>(g) + 1] += bucketStart[static_cast<std::size_t>(g)];
    std::vector<MapListEntry> entries(static_cast<std::size_t>(bucketStart.back()));
    std::vector<int> next(bucketStart.begin(), bucketStart.end() - 1);
    for (int z = 0; z < numZones; ++z)
        if (const int g = groupOf(z); g >= 0)
            entries[static_cast<std::size_t>(next[static_cast<std::size_t>(g)]++)] =
                MapListEntry{z, zones[static_cast<std::size_t>(z)]->lowKey};

    mapListIndices.reserve(static_cast<std::size_t>(numGroups) + entries.size());
    for (int g = 0; g < numGroups; ++g) {
        mapListIndices.push_back(kMapListGroupMarker + g);
        MapListEntry* first = entries.data() + bucketStart[static_cast<std::size_t>(g)];
        const int count = bucketStart[static_cast<std::size_t>(g) + 1] - bucketStart[static_cast<std::size_t>(g)];
        if (count > 1)
            std::qsort(first, static_cast<std::size_t>(count), sizeof(MapListEntry), compareMapListEntries);
        for (int i = 0; i < count; ++i)
            mapListIndices.push_back(first[i].zoneIdx);
    }
}
