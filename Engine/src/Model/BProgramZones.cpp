// Zones, channels, group mute and user zones of an instrument.

#include "Engine/Model/BProgram.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Model/BZone.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Effect/BEffectBase.h"

#include <algorithm>
#include <optional>

namespace {

// These two settings merely share the value 5: the first is compared with a start criterion's
// mode, the second with a group's srcMode.mode, so changing one says nothing about the other.
constexpr int kSliceTriggerMode = 5;
constexpr int kSliceMachineMode = 5;

bool isUserZoneOf(const BZone* zone, int scriptSlot) noexcept
{
    return zone != nullptr && zone->userZone && zone->owningScriptSlot == scriptSlot;
}

} // namespace

// The next id is one above the largest in use: ids 0, 4 and 2 give 5, and gaps are not refilled.
// Entries that are null or still hold -1 do not count, so a list of only those gives 0.
void BProgram::RecalcNextZoneUniqueId()
{
    std::int32_t largest = -1;
    for (const BZone* zone : zones) {
        if (zone != nullptr)
            largest = std::max(largest, zone->uniqueID);
    }
    nextZoneUniqueId = zones.empty() ? 0 : largest + 1;
}

// Adds or removes just the difference between the zones the slot owns and the wanted count. A
// negative slot is accepted and does nothing. If an addition fails, the zones added before it
// stay.
int BProgram::setNumUserZones(int scriptSlot, unsigned int count)
{
    if (scriptSlot < 0)
        return kOk;
    if (scriptSlot >= kNumUserZoneSlots)
        return kErrBadIndex;

    unsigned int have = 0;
    for (const BZone* zone : zones)
        have += isUserZoneOf(zone, scriptSlot) ? 1u : 0u;

    if (have < count) {
        // The counter must be right before the loop, because IO_AddEmptyUserZone takes new ids
        // from it.
        RecalcNextZoneUniqueId();
        if (engine == nullptr)
            return kErrBadIndex;
        for (unsigned int i = have; i < count; ++i) {
            if (engine->IO_AddEmptyUserZone(programIdx, 0, scriptSlot, false, false) < 0)
                return kErrOutOfMemory;
        }
    } else if (have > count) {
        unsigned int toRemove = have - count;
        // Walking backwards keeps the indexes still to be visited valid while RemoveZone erases
        // entries. With 5 owned zones and 3 wanted, the two nearest the end of the list go.
        for (int z = GetNumZones() - 1; z >= 0 && toRemove > 0; --z) {
            if (isUserZoneOf(zones[static_cast<std::size_t>(z)], scriptSlot)) {
                RemoveZone(z);
                --toRemove;
            }
        }
        RecalcNextZoneUniqueId();
    }
    return kOk;
}

void BProgram::getUserZoneIds(int scriptSlot, std::vector<int>& ids) const
{
    ids.clear();
    for (const BZone* zone : zones) {
        if (isUserZoneOf(zone, scriptSlot))
            ids.push_back(zone->uniqueID);
    }
}

// Returns false and changes nothing when the index has no zone. Otherwise the zone is freed and
// erased first, and the indexes that groups hold are corrected afterwards.
bool BProgram::RemoveZone(int zoneIdx)
{
    BZone* zone = GetZone(zoneIdx);
    if (zone == nullptr)
        return false;

    ++zoneChangeCounter;
    // Both values are needed after the zone has been freed, so they are copied out here.
    const bool wasReference = zone->isReferenceZone;
    const int groupIdx = zone->groupIdx;
    if (zone->GetSample() != nullptr)
        BSamplePool::ClearSample(*zone);

    BGroup* owner = GetGroup(groupIdx);
    if (owner != nullptr && owner->zoneCount > 0)
        --owner->zoneCount;
    BPoolDelete(zone);
    zones.erase(zones.begin() + zoneIdx);

    uiInfo.masterZoneIdx = -1;

    // Every group's indexes into the zone list move with it: the slice-trigger criteria and
    // the reference zone, which would otherwise point at the wrong zone or past the end.
    for (int g = 0; g < GetNumGroups(); ++g) {
        BGroup* group = groups[static_cast<std::size_t>(g)];
        if (group == nullptr)
            continue;
        for (BParStartCriteria& criterion : group->startCriteria) {
            if (criterion.mode != kSliceTriggerMode)
                continue;
            // Removing zone 3 turns a stored 5 into 4, leaves a 2 alone and clears a 3 together
            // with its slice number, which has no meaning without its zone.
            if (criterion.sliceZone > zoneIdx) {
                --criterion.sliceZone;
            } else if (criterion.sliceZone == zoneIdx) {
                criterion.sliceZone = -1;
                criterion.slice = -1;
            }
        }
        // The removed zone's own group is skipped because its reference index is searched afresh
        // below.
        if (g == groupIdx)
            continue;
        if (group->referenceZoneIdx > zoneIdx)
            --group->referenceZoneIdx;
        else if (group->referenceZoneIdx == zoneIdx)
            group->referenceZoneIdx = -1;
    }

    if (owner != nullptr) {
        // The search runs after the erase, so z is already a final index. If the group has no
        // zones left, -1 stays.
        owner->referenceZoneIdx = -1;
        for (int z = 0; z < GetNumZones(); ++z) {
            BZone* other = zones[static_cast<std::size_t>(z)];
            if (other == nullptr || other->groupIdx != groupIdx)
                continue;
            // When the reference zone itself was removed, the first remaining zone of the group
            // takes over the role; otherwise the zone already flagged is looked up.
            if (wasReference) {
                other->isReferenceZone = true;
                owner->referenceZoneIdx = z;
                break;
            }
            if (other->isReferenceZone) {
                owner->referenceZoneIdx = z;
                break;
            }
        }
    }
    return true;
}

void BProgram::UpdateGroupMuteState()
{
    if (groups.empty())
        return;
    const bool anySolo = std::any_of(groups.begin(), groups.end(),
                                     [](const BGroup* g) { return g != nullptr && g->soloed; });
    for (BGroup* group : groups) {
        // Solo overrides mute: once one group is soloed, a group that is both soloed and muted is
        // heard, while an unmuted group without solo is silenced.
        if (group != nullptr)
            group->SetEffectiveMute(anySolo ? !group->soloed : group->muted);
    }
}

void BProgram::UpdateGroupMIDIChannels() noexcept
{
    std::uint64_t mask = 0;
    for (const BGroup* group : groups) {
        if (group == nullptr)
            continue;
        // Channel 0 sets every bit, so later groups cannot add anything. Positive channels count
        // from 1 and are passed on from 0; negative ones add nothing.
        if (group->midiChannel == 0) {
            mask = ~std::uint64_t{0};
            break;
        }
        std::uint64_t bit = 0;
        if (group->midiChannel > 0 && BEngine::MIDIChannelBit(group->midiChannel - 1, bit))
            mask |= bit;
    }
    midiChannelMask = mask;
}

void BProgram::UpdateGroupRouting()
{
    std::uint16_t mask = 0;
    for (const BGroup* group : groups) {
        if (group == nullptr)
            continue;
        // A group whose output is kGroupOutputInsertBus + 2 sets bit 2; outputs outside the insert
        // buses set none. The mask has 16 bits, which limits kNumInsertBuses.
        const int bus = group->output - kGroupOutputInsertBus;
        if (bus >= 0 && bus < kNumInsertBuses)
            mask = static_cast<std::uint16_t>(mask | (1u << bus));
    }
    activeBuses = mask;
}

void BProgram::SetNumChannels(int channels)
{
    numChannels = channels;
    for (BInsertBus* bus : insertBuses)
        if (bus != nullptr)
            bus->SetNumChannels(channels);
    if (mainBus != nullptr)
        mainBus->SetNumChannels(channels);
    if (masterFXBus != nullptr)
        masterFXBus->SetNumChannels(channels);
    // The send effects get one input buffer per audio thread.
    const int threads = EngineConfig::RenderThreadCount();
    for (int t = 0; t < threads; ++t) {
        for (int s = 0; s < kNumSendSlots; ++s) {
            SendFXEntry& templ = sendFX[s];
            if (!templ.active || templ.effect == nullptr)
                continue;
            SendFXEntry& running = sendFX[kNumSendSlots + s];
            // The processing object gets the buffers if there is one; otherwise the edit object
            // runs on the audio path itself and needs them.
            BEffectBase* used = running.active && running.effect != nullptr ? running.effect : templ.effect;
            used->CreateAuxProcessBuffer(t, channels);
            // The output buffer is not per thread, so it is requested once, in the last pass.
            if (t == threads - 1)
                used->CreateSendOutputBuffer(channels);
            SyncedThreadingJobManager* manager = engine != nullptr ? engine->GetJobManager() : nullptr;
            templ.effect->PrepareChannels(channels, manager);
            if (used != templ.effect)
                used->PrepareChannels(channels, manager);
        }
    }
    // The main bus's delay depends on the send effects' latency, which the new count may change.
    if (mainBus != nullptr)
        mainBus->SetupOutputDelay();
}

int BProgram::GetNumChannelsIFXIn() const
{
    return mainBus != nullptr ? mainBus->GetNumChannelsFXIn() : numChannels;
}

// Returns the new zone's unique id, not its index, since indexes shift when zones are removed; -1
// means failure.
int BEngine::IO_AddEmptyUserZone(int index, int groupIdx, int scriptSlot, bool updateMIDI, bool viaSyncedJob)
{
    BProgram* program = GetProgram(index);
    if (program == nullptr || scriptSlot < 0 || scriptSlot >= BProgram::kNumUserZoneSlots ||
        program->GetGroup(groupIdx) == nullptr)
        return -1;

    // The slot stays suspended until the zone is complete (flags, id, grid).
    std::optional<AutoSuspend> suspend;
    // There are two ways to guard the change: suspending the slot until this function returns, or
    // handing AddZoneImpl the job manager.
    if (!viaSyncedJob)
        suspend.emplace(this, AutoSuspend::SlotForProgram(index));
    const int zoneIdx = program->AddZoneImpl(groupIdx, viaSyncedJob ? GetJobManager() : nullptr);
    BZone* zone = program->GetZone(zoneIdx);
    if (zone == nullptr)
        return -1;

    zone->userZone = true;
    zone->owningScriptSlot = scriptSlot;
    // A zone without an id takes the next one. A zone that already has one pushes the counter past
    // it: with the counter at 5, id 7 moves it to 8 and id 3 leaves it.
    if (zone->uniqueID < 0)
        zone->uniqueID = program->nextZoneUniqueId++;
    else if (zone->uniqueID >= program->nextZoneUniqueId)
        program->nextZoneUniqueId = zone->uniqueID + 1;

    if (updateMIDI)
        UpdateMIDIInEngine(index, false, false);
    const BGroup* group = program->GetGroup(groupIdx);
    if (group != nullptr && group->srcMode.mode == kSliceMachineMode)
        IO_SetGridMode(index, zoneIdx, BZone::gridModeFixed);
    return zone->uniqueID;
}
