// Zone and group edits of the editors: adding groups, moving zones between groups and writing
// single zone parameters. Every command checks all its indexes before it changes anything.
// Values the audio thread reads at voice start or while rendering (ranges, fades, root key,
// volume, pan, tune, markers) are written inside one synced job, so a voice never starts from a
// half-written zone and the slot keeps playing during value edits; structural edits (a new
// group, a zone in another group) run with the slot suspended.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

// Fits `fade` into what the range's width low..high leaves beside `other`: 0 .. width - other,
// 0 when that is negative.
void fitFade(short& fade, short low, short high, short other) noexcept
{
    const int room = std::max(0, high - low + 1 - other);
    fade = static_cast<short>(std::clamp<int>(fade, 0, room));
}

// Values wider than the zone's 16-bit fields saturate rather than wrap, so a large key stays a
// large key for the constraint.
short toShort(std::int32_t v) noexcept
{
    return static_cast<short>(std::clamp<std::int32_t>(v, std::numeric_limits<short>::min(),
                                                       std::numeric_limits<short>::max()));
}

bool isVelocityPar(int par) noexcept
{
    return par == BEngine::zoneParHighVelocity || par == BEngine::zoneParLowVelocity ||
           par == BEngine::zoneParFadeLowVelocity || par == BEngine::zoneParFadeHighVelocity;
}

bool isRangePar(int par) noexcept
{
    return (par >= BEngine::zoneParHighKey && par <= BEngine::zoneParLowVelocity) ||
           (par >= BEngine::zoneParFadeLowKey && par <= BEngine::zoneParFadeHighVelocity);
}

} // namespace

void BEngine::mappingEditorZoneParConstraints(short& low, short& high, short& fadeLow, short& fadeHigh,
                                              eZonePar parameter)
{
    switch (parameter) {
    case zoneParHighKey:
    case zoneParHighVelocity:
        high = std::min<short>(std::max(high, low), 127);
        break;
    case zoneParLowKey:
        low = std::min<short>(std::max<short>(low, 0), high);
        break;
    case zoneParLowVelocity:
        low = std::min<short>(std::max<short>(low, 1), high);
        break;
    case zoneParFadeLowKey:
    case zoneParFadeLowVelocity:
        fitFade(fadeLow, low, high, fadeHigh);
        return;
    case zoneParFadeHighKey:
    case zoneParFadeHighVelocity:
        fitFade(fadeHigh, low, high, fadeLow);
        return;
    default:
        return;
    }
    // After a key edit the low fade gives way first, after a velocity edit the high fade.
    if (parameter == zoneParHighKey || parameter == zoneParLowKey) {
        fitFade(fadeLow, low, high, fadeHigh);
        fitFade(fadeHigh, low, high, fadeLow);
    } else {
        fitFade(fadeHigh, low, high, fadeLow);
        fitFade(fadeLow, low, high, fadeHigh);
    }
}

int BEngine::IO_AddGroup(int programIndex, int templateGroup, int routing, bool alreadySuspended)
{
    BProgram* program = GetProgram(programIndex);
    if (program == nullptr || program->GetNumGroups() >= BProgram::kMaxGroups)
        return -1;
    if (templateGroup >= 0 && program->GetGroup(templateGroup) == nullptr)
        return -1;
    // Output ids: the multi's outputs below 1024, then the instrument's insert buses.
    if (routing >= BProgram::kGroupOutputInsertBus + BProgram::kNumInsertBuses)
        return -1;
    // Taken before the new group exists: it shares the edit flag only when every group has it.
    const bool everyGroupEdited = std::all_of(program->groups.begin(), program->groups.end(),
                                              [](const BGroup* g) { return g == nullptr || g->selectedForEdit; });
    std::optional<AutoSuspend> suspend;
    if (!alreadySuspended)
        suspend.emplace(this, AutoSuspend::SlotForProgram(programIndex));
    // A copy goes through the group duplication, which counts a change of its own; this command
    // counts one.
    const std::uint64_t changes = program->zoneChangeCounter;
    const int n = program->AddGroup(templateGroup, GetJobManager(), false);
    BGroup* group = program->GetGroup(n);
    if (group == nullptr)
        return -1;
    group->selectedForEdit = everyGroupEdited;
    if (routing >= 0)
        group->output = routing;
    group->InitializeRouting();
    RunSyncedJob(this, [program] {
        program->UpdateGroupRouting();
        program->UpdateGroupMIDIChannels();
    });
    program->SetNumGroupsScriptParser(true);
    program->zoneChangeCounter = changes + 1;
    return n;
}

int BEngine::IO_ChangeGroup(int programIdx, int zoneIdx, int groupIdx)
{
    BProgram* program = GetProgram(programIdx);
    BZone* zone = program != nullptr ? program->GetZone(zoneIdx) : nullptr;
    BGroup* target = program != nullptr ? program->GetGroup(groupIdx) : nullptr;
    if (zone == nullptr || target == nullptr)
        return kErrBadIndex;
    const int from = zone->groupIdx;
    if (from == groupIdx)
        return kOk;
    BGroup* source = program->GetGroup(from);
    // The source group's next zone in index order takes over as its reference zone.
    const bool handOver = source != nullptr && (zone->isReferenceZone || source->referenceZoneIdx == zoneIdx);
    BZone* nextReference = nullptr;
    int nextReferenceIdx = -1;
    if (handOver) {
        for (int z = 0; z < program->GetNumZones(); ++z) {
            BZone* other = program->GetZone(z);
            if (z != zoneIdx && other != nullptr && other->groupIdx == from) {
                nextReference = other;
                nextReferenceIdx = z;
                break;
            }
        }
    }
    const bool firstOfTarget = target->zoneCount == 0;
    {
        // The slot's voices stop: none keeps playing the zone under its old group's settings.
        AutoSuspend suspend(this, AutoSuspend::SlotForProgram(programIdx));
        RunSyncedJob(this, [&] {
            zone->groupIdx = groupIdx;
            if (source != nullptr && source->zoneCount > 0)
                --source->zoneCount;
            ++target->zoneCount;
            if (handOver) {
                source->referenceZoneIdx = nextReferenceIdx;
                if (nextReference != nullptr)
                    nextReference->isReferenceZone = true;
            }
            zone->isReferenceZone = firstOfTarget;
            if (firstOfTarget)
                target->referenceZoneIdx = zoneIdx;
        });
        if (source != nullptr)
            source->InitializeRouting();
        target->InitializeRouting();
        ++program->zoneChangeCounter;
        // The note-on table names each zone's group: it must not play the zone as a member of
        // the old one until the caller commits.
        UpdateMIDIInEngine(programIdx, false, false);
    }
    return kOk;
}

int BEngine::IO_SetZonePar(int programIndex, int zoneIndex, eZonePar parameter, BParVal value, bool commit,
                           ZoneParConstraints constraints)
{
    const int par = static_cast<int>(parameter);
    if (par < zoneParHighKey || par > zoneParSampleStartModRange || !constraints)
        return kErrBadIndex;
    BProgram* program = GetProgram(programIndex);
    if (program == nullptr)
        return kErrNoObject;
    BZone* zone = program->GetZone(zoneIndex);
    if (zone == nullptr)
        return kErrBadIndex;

    if (par == zoneParGroup)
        return IO_ChangeGroup(programIndex, zoneIndex, value.GetI());

    if (isRangePar(par)) {
        const bool velocity = isVelocityPar(par);
        std::int16_t& zLow = velocity ? zone->lowVelocity : zone->lowKey;
        std::int16_t& zHigh = velocity ? zone->highVelocity : zone->highKey;
        std::int16_t& zFadeLow = velocity ? zone->fadeLowVelo : zone->fadeLowKey;
        std::int16_t& zFadeHigh = velocity ? zone->fadeHighVelo : zone->fadeHighKey;
        short low = zLow, high = zHigh, fadeLow = zFadeLow, fadeHigh = zFadeHigh;
        const short v = toShort(value.GetI());
        switch (par) {
        case zoneParHighKey:
        case zoneParHighVelocity:
            high = v;
            break;
        case zoneParLowKey:
        case zoneParLowVelocity:
            low = v;
            break;
        case zoneParFadeLowKey:
        case zoneParFadeLowVelocity:
            fadeLow = v;
            break;
        default:
            fadeHigh = v;
            break;
        }
        // Worked out on copies: the zone takes the four values together, after the rule.
        constraints(low, high, fadeLow, fadeHigh, parameter);
        if (low != zLow || high != zHigh || fadeLow != zFadeLow || fadeHigh != zFadeHigh) {
            RunSyncedJob(this, [&] {
                zLow = low;
                zHigh = high;
                zFadeLow = fadeLow;
                zFadeHigh = fadeHigh;
            });
            ++program->zoneChangeCounter;
        }
        // Rebuilt even when this write changed nothing: a caller commits with its last write,
        // and earlier writes without commit may have moved the range.
        if (commit)
            UpdateMIDIInEngine(programIndex, false, false);
        return kOk;
    }

    bool changed = false;
    switch (par) {
    case zoneParRootKey: {
        const auto root = static_cast<std::int16_t>(std::clamp(value.GetI(), 0, 127));
        if ((changed = root != zone->rootKey))
            RunSyncedJob(this, [zone, root] { zone->rootKey = root; });
        break;
    }
    case zoneParVolume:
    case zoneParPan:
    case zoneParTune: {
        float* field = par == zoneParVolume ? &zone->zoneVolume : (par == zoneParPan ? &zone->zonePan : &zone->zoneTune);
        const float f = par == zoneParPan ? std::clamp(value.GetF(), -1.0f, 1.0f) : value.GetF();
        if ((changed = f != *field))
            RunSyncedJob(this, [field, f] { *field = f; });
        break;
    }
    default: {
        const std::int32_t before[3] = {zone->sampleStart, zone->sampleEnd, zone->sampleStartModRange};
        const std::int32_t v = value.GetI();
        const int frames = zone->GetSample() != nullptr ? zone->GetSampleFrames() : -1;
        RunSyncedJob(this, [zone, par, v, frames] {
            if (par == zoneParSampleStart)
                zone->SetSampleStart(v);
            else if (par == zoneParSampleEnd)
                zone->SetSampleEnd(v);
            else
                zone->SetSampleStartModRange(v);
            // The played range stays inside the sample, as after loading.
            if (frames >= 0)
                zone->ClampPlayedRange(frames);
        });
        changed = before[0] != zone->sampleStart || before[1] != zone->sampleEnd ||
                  before[2] != zone->sampleStartModRange;
        // Slices end at the markers.
        if (changed)
            zone->PrepareSlices(false);
        break;
    }
    }
    if (changed)
        ++program->zoneChangeCounter;
    return kOk;
}

void BEngine::IO_CommitSetZonePar(int programIdx)
{
    UpdateMIDIInEngine(programIdx, false, false);
}
