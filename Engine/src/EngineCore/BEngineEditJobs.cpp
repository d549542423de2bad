// Engine commands whose edits the audio thread observes: group mute and solo, the master tones'
// switches, modulator names and zone level envelopes. Each
// command does everything that may allocate on its own thread; its synced job only swaps or sets
// (see SyncedThreadingJobManager). The audio thread reads the edited fields only between jobs.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BOptions.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Model/BZoneLevelEnv.h"

#include <utility>

namespace {

// Validates indices and finds the objects on the calling thread, then passes the actual change to
// RunSyncedJob as a small lambda. The lambdas refer to the caller's arguments and locals, and
// IO_SetModName returns a result its job wrote, so the code depends on the job having finished
// when RunSyncedJob returns. The IO_ commands resolve an active program and add the engine's job
// manager. FixZoneRange at the end stands apart: it is plain arithmetic on a zone's limits and
// fades and uses no job.
bool validGroup(const BProgram& program, int groupIdx) noexcept
{
    return groupIdx >= 0 && groupIdx < program.GetNumGroups() && program.GetGroup(groupIdx) != nullptr;
}

// The modulator of a group that modIdx names: 0..15 internal, 16 and above external.
BParModBase* modulatorOf(BGroup& group, int modIdx) noexcept
{
    if (modIdx < 0)
        return nullptr;
    if (modIdx < BGroup::kNumIntMods)
        return group.intMods.Get(modIdx);
    // External slots are counted from the end of the internal ones: modIdx 18 is external slot 2.
    return group.extMods.Get(modIdx - BGroup::kNumIntMods);
}

} // namespace

void BEngine::SetGroupAudioMute(BProgram& program, int groupIdx, bool mute, SyncedThreadingJobManager* jobs)
{
    if (!validGroup(program, groupIdx))
        return;
    RunSyncedJob(jobs, [&program, groupIdx, mute] {
        // The flag and the state derived from it change in one job, so the audio thread does not
        // meet one without the other.
        program.GetGroup(groupIdx)->muted = mute;
        program.UpdateGroupMuteState();
    });
}

void BEngine::SetGroupAudioSolo(BProgram& program, int groupIdx, bool solo, SyncedThreadingJobManager* jobs)
{
    if (!validGroup(program, groupIdx))
        return;
    RunSyncedJob(jobs, [&program, groupIdx, solo] {
        program.GetGroup(groupIdx)->soloed = solo;
        // Exclusive solo: soloing one group takes the solo of the others away.
        if (BOptions::soloMode == 0) {
            // Runs only in exclusive mode; with any other soloMode several groups can stay soloed.
            // The mute state is worked out after the loop, once all solo flags are final.
            for (int g = 0; g < program.GetNumGroups(); ++g)
                if (BGroup* other = program.GetGroup(g); other != nullptr && g != groupIdx)
                    other->soloed = false;
        }
        program.UpdateGroupMuteState();
    });
}

void BEngine::IO_SetGroupAudioMute(int programIdx, int groupIdx, bool mute)
{
    // A program that is not active is treated like a missing one, and the command does nothing.
    if (BProgram* program = IO_ProgramActive(programIdx) ? GetProgram(programIdx) : nullptr)
        SetGroupAudioMute(*program, groupIdx, mute, GetJobManager());
}

void BEngine::IO_SetGroupAudioSolo(int programIdx, int groupIdx, bool solo)
{
    if (BProgram* program = IO_ProgramActive(programIdx) ? GetProgram(programIdx) : nullptr)
        SetGroupAudioSolo(*program, groupIdx, solo, GetJobManager());
}

bool BEngine::IO_SetModName(int programIdx, int groupIdx, int modIdx, int targetIdx, const char* name)
{
    BProgram* program = IO_ProgramActive(programIdx) ? GetProgram(programIdx) : nullptr;
    if (program == nullptr || !validGroup(*program, groupIdx) || name == nullptr)
        return false;
    BParModBase* mod = modulatorOf(*program->GetGroup(groupIdx), modIdx);
    if (mod == nullptr)
        return false;
    // A negative targetIdx names the modulator itself, 0 and above one of its targets.
    if (targetIdx < 0) {
        RunSyncedJob(GetJobManager(), [mod, name] { mod->SetName(name); });
        return true;
    }
    if (targetIdx >= mod->targetList.GetCount())
        return false;
    bool set = false;
    // The job reports through set whether the name was taken. It reads name through the caller's
    // pointer, which has to stay valid until the job has run.
    RunSyncedJob(GetJobManager(), [mod, targetIdx, name, &set] { set = mod->targetList.SetTargetName(targetIdx, name); });
    return set;
}

// After the call edited holds what the zone had before, so the old content is left to the caller
// and not released inside the job.
bool BEngine::ExchangeZoneLevelEnv(BZone& zone, int g, BZoneLevelEnv& edited, SyncedThreadingJobManager* jobs)
{
    BZoneLevelEnv* target = zone.GetLevelEnv(g);
    // Exchanging an envelope with itself is refused, as is a slot g without one.
    if (target == nullptr || target == &edited)
        return false;
    RunSyncedJob(jobs, [target, &edited] {
        target->SwapContent(edited);
        // The update mark is set in the same job as the swap, so it goes with the new content.
        target->update = 1;
    });
    return true;
}

bool BEngine::ExchangeZoneLevelEnv(int programIdx, int zoneIdx, int g, BZoneLevelEnv& edited)
{
    BProgram* program = IO_ProgramActive(programIdx) ? GetProgram(programIdx) : nullptr;
    BZone* zone = program != nullptr ? program->GetZone(zoneIdx) : nullptr;
    if (zone == nullptr)
        return false;
    return ExchangeZoneLevelEnv(*zone, g, edited, GetJobManager());
}

bool BEngine::CommitTemplateZLE(int programIdx, int zoneIdx)
{
    if (zleTemplate == nullptr)
        return false;
    // The commit is a swap: the template then holds the zone's former envelope, and a second
    // commit without edits would put it back.
    return ExchangeZoneLevelEnv(programIdx, zoneIdx, zleTemplateSlot, *zleTemplate);
}

namespace {

std::int16_t clamp16(std::int16_t x, std::int16_t lo, std::int16_t hi) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// The fade `edited` yields to the other one and the range width: 0 when negative, else at most
// what the width leaves beside `other`.
void limitFade(std::int16_t& fade, std::int16_t low, std::int16_t high, std::int16_t other) noexcept
{
    if (fade < 0) {
        fade = 0;
        return;
    }
    // With low 40, high 59 and the other fade at 15, the width is 20 and the room 5, so a fade of
    // 12 becomes 5. If the other fade exceeds the width, the room is negative and the limit is 0.
    const auto room = static_cast<std::int16_t>(high + 1 - low - other);
    const std::int16_t limit = room > 0 ? room : std::int16_t{0};
    if (fade > limit)
        fade = limit;
}

} // namespace

// The kind says which value was edited: 1 and 3 the upper limit, 2 and 4 the lower, 6 and 8 the
// upper fade, 7 and 9 the lower fade. Other kinds change nothing.
void BEngine::AsyncHelpers::FixZoneRange(int kind, std::int16_t& low, std::int16_t& high, std::int16_t& lowFade,
                                         std::int16_t& highFade) noexcept
{
    switch (kind) {
    case 1:
    case 3:
        // The edited limit wins and drags the other along. With kind 1, low 60 and high 50, low
        // becomes 50; the width is then 1, so fades of 5 (low) and 3 (high) end as 1 and 0. Kind 3
        // differs in its lowest value, 1.
        high = clamp16(high, kind == 1 ? 0 : 1, 127);
        if (low > high)
            low = high;
        limitFade(highFade, low, high, lowFade);
        limitFade(lowFade, low, high, highFade);
        break;
    case 2:
    case 4:
        // The mirror case: low wins, so low 70 with high 60 raises high to 70.
        low = clamp16(low, kind == 2 ? 0 : 1, 127);
        if (high < low)
            high = low;
        limitFade(lowFade, low, high, highFade);
        limitFade(highFade, low, high, lowFade);
        break;
    case 6:
    case 8:
        // The limits stay and the edited fade gives way first. In a range 0 to 9 with lowFade 4, a
        // highFade of 8 becomes 6 and lowFade stays 4.
        limitFade(highFade, low, high, lowFade);
        limitFade(lowFade, low, high, highFade);
        break;
    case 7:
    case 9:
        // With the same numbers but the lower fade edited, lowFade drops from 4 to 2 and highFade
        // keeps its 8.
        limitFade(lowFade, low, high, highFade);
        limitFade(highFade, low, high, lowFade);
        break;
    default:
        break;
    }
}
