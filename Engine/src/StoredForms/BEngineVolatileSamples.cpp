// The samples of a patch as a save or the sample pool sees them: samples that exist only in
// memory (volatile: imported or destructively edited, not yet written), what a host project save
// does with them, and bringing the loaded audio in line with the groups' purge state.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BFileName.h"
#include "Core/BMessage.h"
#include "Core/BString.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/EngineCore/BFormManager.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/StoredForms/BEnginePatchSaver.h"
#include "gp/Message.h"
#include "gp/ReadWriteLock.h"

#include <vector>

namespace {

constexpr const char* kAskReSaveVolatile =
    "The patch contains volatile samples from an import or destructive sample editing!\r"
    "Do you want to re-save the affected samples? \r\r(Choosing no will NOT save the respective zones!)";
constexpr const char* kChooseReSaveFolder = "choose folder for re-saved samples";

// Sample-pool modes of IO_PurgeUpdateSamples.
constexpr int kPurgeUpdatePool = 2;
constexpr int kPurgeByGroups = 3;
constexpr int kPurgeAll = 4;
constexpr int kReloadAll = 5;

using Guard = OV::GP::AutoLock<OV::GP::ReadWriteLock>;

// Calls f(programIdx, program) for every instrument `index` names: a program index when
// byProgram, else a slot; -1 all instruments of all slots.
template <class F>
void ForEachInstrument(const BEngine& engine, int index, bool byProgram, F&& f)
{
    if (index >= 0 && byProgram) {
        if (BProgram* program = engine.GetProgram(index))
            f(index, *program);
        return;
    }
    const int first = index < 0 ? 0 : index;
    const int last = index < 0 ? BEngine::kNumSlots - 1 : index;
    for (int s = first; s <= last && s < BEngine::kNumSlots; ++s) {
        const BProgramContainer* container = engine.GetContainer(s);
        if (container == nullptr || container->kind == BProgramContainer::kEmpty)
            continue;
        for (std::int16_t position : container->programList)
            if (BProgram* program = container->GetProgram(position))
                f(s * BEngine::kProgramsPerSlot + position, *program);
    }
}

bool IsVolatile(const BZone* zone)
{
    const BSample* sample = zone != nullptr ? zone->GetSample() : nullptr;
    return sample != nullptr && sample->isVolatile;
}

} // namespace

bool BEngine::IO_PatchContainsVolatileSamples(int programIdx, bool flag, int mode)
{
    // mode: a group index of the instrument, -1 for all groups.
    bool found = false;
    ForEachInstrument(*this, programIdx, flag, [&](int, BProgram& program) {
        for (const BZone* zone : program.zones)
            if (!found && IsVolatile(zone) && (mode < 0 || zone->groupIdx == mode))
                found = true;
    });
    return found;
}

void BEngine::IO_PurgeUpdateSamples(int programIdx, bool flag, int mode) { ReloadPurgeSamples(programIdx, flag, mode); }

void BEngine::ReloadPurgeSamples(int index, bool byProgram, int mode)
{
    bool anyPurged = false;
    std::vector<BProgram*> changed;
    {
        // The loader reads the zones' purged flags under the pool lock.
        Guard guard(BSamplePool::poolLock, Guard::Kind::Write);
        ForEachInstrument(*this, index, byProgram, [&](int, BProgram& program) {
            bool differs = false;
            for (BZone* zone : program.zones) {
                if (zone == nullptr)
                    continue;
                BGroup* group = program.GetGroup(zone->groupIdx);
                const bool before = zone->purged;
                switch (mode) {
                case kPurgeAll:
                    zone->purged = true;
                    break;
                case kReloadAll:
                    // A zone whose sample could not be loaded stays without it.
                    zone->purged = zone->ignored;
                    break;
                case kPurgeUpdatePool:
                    break;
                case kPurgeByGroups:
                default:
                    zone->purged = zone->ignored || (group != nullptr && group->isGroupPurged());
                    break;
                }
                anyPurged = anyPurged || zone->purged;
                // Audio loaded for a purged zone, or missing for a needed one, is brought in
                // line too: that is what updating the pool asks for.
                const BSample* sample = zone->GetSample();
                differs = differs || zone->purged != before ||
                          (sample != nullptr && sample->IsAudioLoaded() == zone->purged);
            }
            if (mode == kPurgeAll || mode == kReloadAll)
                for (int g = 0; g < program.GetNumGroups(); ++g)
                    if (BGroup* group = program.GetGroup(g))
                        group->setGroupPurged(mode == kPurgeAll);
            if (differs)
                changed.push_back(&program);
        });
    }
    // Voices of zones that lose their audio end first; one still playing keeps its sample loaded
    // until a later pass of the loader.
    if (anyPurged)
        fadeOutAllPurgedVoices(index < 0 ? -1 : (byProgram ? index / kProgramsPerSlot : index));
    for (BProgram* program : changed)
        BBackgroundLoader::ScheduleBackgroundLoading(this, *program);
    if (!changed.empty() && BBackgroundLoader::backgroundLoadingSuspended.load() == 0)
        BBackgroundLoader::triggerBGL.signal();
}

bool BEngine::NeedSkipVolatileSamples(int programIdx)
{
    if (!IO_PatchContainsVolatileSamples(programIdx, true, -1))
        return false;
    const int answer = BMessage().Show(BString(kAskReSaveVolatile), BMessage::eIconInformation,
                                       OV::GP::Message::eTypeYesNo, OV::GP::Message::eButtonYes);
    if (answer != OV::GP::Message::eButtonYes)
        return true;
    BFileName folder;
    if (!GetEngineDialogs().ChooseFolder(kChooseReSaveFolder, folder) || folder.IsEmpty())
        return true;

    if (formManager != nullptr)
        formManager->setWaitCursor();
    std::vector<SaveSample> samples;
    for (int s = 0; s < kNumSlots; ++s)
        ForEachInstrument(*this, s, false, [&](int, BProgram& program) {
            for (BZone* zone : program.zones)
                if (IsVolatile(zone))
                    addZoneToSamples(samples, *zone, nullptr);
        });
    std::vector<BParFXIRC*> impulseResponses;
    std::vector<BProgram*> wallpapers;
    int result = 0;
    {
        // The zones are pointed at the written copies: nothing may play them meanwhile.
        AutoSuspend suspend(this, -1);
        result = ReWriteSamples(folder, false, samples, impulseResponses, wallpapers, nullptr, false, false);
    }
    if (formManager != nullptr)
        formManager->setStandardCursor();
    // Samples that could not be written are still volatile: the caller leaves them out.
    if (result != 0)
        return true;
    // The zones play the written copies now, which the next save need not ask about.
    for (const SaveSample& entry : samples)
        for (BZone* zone : entry.zones)
            if (BSample* sample = zone->GetSample())
                sample->isVolatile = false;
    return false;
}
