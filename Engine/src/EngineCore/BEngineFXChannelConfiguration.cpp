// BEngine::UpdateFXChannelConfiguration: gives the surround panners of an instrument the channel
// count of the signal their slot receives. The blocks are edited here on the calling control
// thread, like every other parameter edit; the running panners, which the audio path reads, take
// their new input count in one synced job.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <vector>

namespace {

static_assert(BGroup::kNumFX == BInsertBus::kNumSlots);

struct PannerUpdate {
    BSoundObj* object = nullptr;
    int channels = 0;
};

void collect(BSoundObj* object, int channels, std::vector<PannerUpdate>& updates)
{
    if (dynamic_cast<BEffectSurroundPanner*>(object) != nullptr)
        updates.push_back({object, channels});
}

// Walks a chain of eight slots in order, starting with the chain's input channel count: a panner
// receives what the slots before it deliver, and delivers the channels of its speaker set-up.
template <class BlockOf, class ObjectsOf>
void visitChain(int channels, BlockOf blockOf, ObjectsOf objectsOf)
{
    for (int slot = 0; slot < BGroup::kNumFX; ++slot) {
        BParFX* fx = blockOf(slot);
        if (fx == nullptr || fx->effectType != BParFX::typeSurroundPanner)
            continue;
        const int received = std::clamp(channels, 0, BSurroundField::kMaxSpeakers);
        fx->surroundPanner.numSrc = received;
        fx->surroundPanner.changeMark = true;
        objectsOf(slot, received);
        if (const int out = BEffectSurroundPanner::ChannelsOfSetup(fx->surroundPanner.speakerSetup); out > 0)
            channels = out;
    }
}

void visitGroup(BGroup& group, std::vector<PannerUpdate>& updates)
{
    visitChain(
        group.baseChannelCount, [&group](int slot) { return group.effects.Get(slot); },
        [&group, &updates](int slot, int n) { collect(group.fxTemplates[slot].object, n, updates); });
}

void visitBus(BInsertBus* bus, std::vector<PannerUpdate>& updates)
{
    if (bus == nullptr)
        return;
    visitChain(
        bus->numChannels, [bus](int slot) { return bus->fxParams.Get(slot); },
        [bus, &updates](int slot, int n) {
            collect(bus->templateObjects[slot].object, n, updates);
            collect(bus->processingObjects[slot].object, n, updates);
        });
}

} // namespace

void BEngine::UpdateFXChannelConfiguration(int programIdx, int groupIdx)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    std::vector<PannerUpdate> updates;
    if (groupIdx >= 0) {
        if (BGroup* group = program->GetGroup(groupIdx))
            visitGroup(*group, updates);
    } else {
        for (int g = 0; g < program->GetNumGroups(); ++g)
            if (BGroup* group = program->GetGroup(g))
                visitGroup(*group, updates);
        for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
            visitBus(program->GetInsertBus(b), updates);
        visitBus(program->GetMainBus(), updates);
        visitBus(program->GetMasterFXBus(), updates);
    }
    if (updates.empty())
        return;
    RunSyncedJob(this, [&updates] {
        for (const PannerUpdate& u : updates)
            u.object->SetNumChannelsIn(u.channels);
    });
}
