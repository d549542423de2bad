// The per-sample analysis data the playback machines need and the time-machine-pro budget. The
// analyses run over the loaded samples of one group's zones and only where the data is lacking,
// since a mode switch into a mode whose data exists must cost no more than the template rebuild.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"
#include "Engine/Machine/TM3ResourceManager.h"

#include <algorithm>
#include <functional>

namespace {

// Runs `analyse` on every loaded sample of the group's zones for which `lacking` holds; a sample
// shared by several zones is analysed once, since the first run makes it no longer lacking.
int analyseGroup(BProgram& program, int groupIdx, const std::function<bool(const BSample&)>& lacking,
                 const std::function<void(BSample&)>& analyse)
{
    ++program.numAnalysisPasses;
    int analysed = 0;
    const int numZones = program.GetNumZones();
    for (int z = 0; z < numZones; ++z) {
        BZone* zone = program.GetZone(z);
        BSample* sample = zone != nullptr && zone->groupIdx == groupIdx ? zone->GetSample() : nullptr;
        if (sample == nullptr || !sample->IsAudioLoaded() || !lacking(*sample))
            continue;
        analyse(*sample);
        ++analysed;
    }
    return analysed;
}

} // namespace

int BProgram::FindAllPitchMarks(int groupIdx)
{
    const BGroup* group = GetGroup(groupIdx);
    if (group == nullptr)
        return 0;
    const int variant = group->srcMode.analysisGrainSize;
    return analyseGroup(
        *this, groupIdx, [variant](const BSample& s) { return !s.PitchMarksValid(variant); },
        [variant](BSample& s) { s.CalcMetaInfo_TM2(variant); });
}

int BProgram::FindAllBaseCycles(int groupIdx)
{
    if (GetGroup(groupIdx) == nullptr)
        return 0;
    // The bit asks for the analysis (and keeps asking across saves); the record holds the cycles.
    return analyseGroup(
        *this, groupIdx, [](const BSample& s) { return !s.HasBaseCycles(); },
        [](BSample& s) {
            s.SetAnalysisFlag(BSample::kFlagBaseCyclesValid, true);
            s.CalcMetaInfo();
        });
}

int BProgram::ComputeWavetables(int groupIdx)
{
    if (GetGroup(groupIdx) == nullptr)
        return 0;
    // Voices of other groups may play these samples' tables: they are swapped between blocks.
    SyncedThreadingJobManager* jobs = GetEngine() != nullptr ? GetEngine()->GetJobManager() : nullptr;
    return analyseGroup(
        *this, groupIdx, [](const BSample& s) { return !s.HasWavetables() || s.wavetableInfo.IsStale(); },
        [jobs](BSample& s) {
            s.SetAnalysisFlag(BSample::kFlagWavetablesValid, true);
            s.CalcMetaInfo(jobs);
        });
}

namespace {

// The instrument's stretch instances: as many voices per strategy as allowed where a group plays
// that strategy, two channels when any of those groups' samples is stereo. Slots are never
// re-made under a voice holding one: a channel change waits until no slot is in use.
void allocateTM3Slots(BProgram& program, TM3ResourceManager& manager, const int counts[2], float rate)
{
    if (counts[0] + counts[1] == 0) {
        manager.destroy();
        return;
    }
    unsigned channels = 1;
    const int numZones = program.GetNumZones();
    for (int z = 0; z < numZones; ++z) {
        const BZone* zone = program.GetZone(z);
        const BGroup* group = zone != nullptr ? program.GetGroup(zone->groupIdx) : nullptr;
        const BSample* sample = zone != nullptr ? zone->GetSample() : nullptr;
        if (group != nullptr && sample != nullptr && group->srcMode.mode == BParSrcMode::srcTimeMachinePro &&
            sample->numChannels > 1)
            channels = 2;
    }
    // New slots are made at the engine's rate; re-making live ones at a new rate is the
    // sample-rate change's (it frees slot records that playing voices may point at).
    if (!manager.isGenerated() && rate > 0.0f)
        manager.updateSampleRate(rate);
    if (manager.isGenerated() && static_cast<unsigned>(manager.channelsOf(0)) < channels) {
        bool inUse = false;
        for (int i = 0; i < TM3ResourceManager::kNumSlots && !inUse; ++i)
            if (const TM3VoiceData* slot = manager.slotAt(i))
                inUse = slot->state.load(std::memory_order_acquire) == TM3VoiceData::kInUse;
        if (!inUse)
            manager.destroy();
    }
    if (!manager.isGenerated() && !manager.generate(channels))
        return;
    for (int s = 0; s < 2; ++s)
        manager.runVoiceAllocation(
            s, counts[s] > 0 ? static_cast<unsigned>(std::max(0, manager.getNumActiveVoices(s))) : 0u);
}

} // namespace

void BProgram::adaptTM3Resources()
{
    int counts[2] = {0, 0};
    for (const BGroup* group : groups)
        if (group != nullptr && group->srcMode.mode == BParSrcMode::srcTimeMachinePro)
            ++counts[group->srcMode.flag537 ? 1 : 0];
    if (tm3ResourceManager == nullptr)
        return;
    const float rate = engine != nullptr ? engine->GetRenderSampleRate() : 0.0f;
    // Loading builds instruments the audio thread cannot reach yet: no suspension for those.
    const bool reachable = engine != nullptr && engine->GetProgram(programIdx) == this;
    if (reachable) {
        BEngine::AutoSuspend suspended(engine, BEngine::AutoSuspend::SlotForProgram(programIdx));
        tm3ResourceManager->adapt(counts[0], counts[1]);
        allocateTM3Slots(*this, *tm3ResourceManager, counts, rate);
    } else {
        tm3ResourceManager->adapt(counts[0], counts[1]);
        allocateTM3Slots(*this, *tm3ResourceManager, counts, rate);
    }
}
