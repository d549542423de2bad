// Effect slots of an instrument's chains: the instrument insert chain (bus 1), the main chain
// (bus 20), the 16 insert buses, the groups' chains and the send effects.
//
// The commands run on a control thread and take no suspension of their own. They edit parameter
// blocks only, but the audio path does read the blocks in the slots (the load statistics of the
// bus, send and voice chains): a new block is therefore built aside and takes its slot between two
// audio blocks in a synced job, and the block it replaces is freed after that job. The template
// updates then hand the new effect objects over in synced jobs of their own.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BFxAvailability.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <mutex>

namespace {

constexpr int kNumChainSlots = BInsertBus::kNumSlots;
static_assert(BGroup::kNumFX == kNumChainSlots && BProgram::kNumSendSlots == kNumChainSlots);

bool chainSlotInRange(int slot) noexcept { return slot >= 0 && slot < kNumChainSlots; }
bool insertTypeInRange(int type) noexcept { return type > BParFX::typeNone && type <= BParFX::typeLast; }
bool sendTypeInRange(int type) noexcept { return type >= BParFX::typePhaser && type <= BParFX::typeGainer; }

template <class Slots>
bool holdsSurroundPanner(const Slots& slots) noexcept
{
    for (int s = 0; s < kNumChainSlots; ++s)
        if (const BParFX* par = slots.Get(s); par != nullptr && par->effectType == BParFX::typeSurroundPanner)
            return true;
    return false;
}

bool busHoldsSurroundPanner(const BInsertBus& bus) noexcept { return holdsSurroundPanner(bus.fxParams); }

// The block a reset of `old` would give, built aside: defaults, the class id and the no-ramp mark
// of the old block (which a reset keeps), the type. Null when the pool has no block.
BParFX* freshBlock(const BParFX* old, int type)
{
    BParFX* block = BPoolNew<BParFX>();
    if (block == nullptr)
        return nullptr;
    block->ResetParameters();
    if (old != nullptr) {
        block->classID = old->classID;
        block->noRamp = old->noRamp;
    }
    block->effectType = type;
    return block;
}

// Puts block (owned, may be null) into slot between two audio blocks and frees the block it
// replaced once no audio block can be reading it.
template <class Slots>
void replaceBlock(BEngine& engine, Slots& slots, int slot, BParFX* block)
{
    BParFX* old = nullptr;
    RunSyncedJob(&engine, [&slots, slot, block, &old] {
        old = slots.Release(slot);
        slots.Set(slot, block);
    });
    BPoolDelete(old);
}

// Holds an instrument slot's automation lists from a purge of automation entries until the lists
// are rebuilt. The lists point into the entries the purge moves and deletes; the audio thread's
// automation input only tries this lock and drops the value while it is held.
class AutomationListsHold {
public:
    AutomationListsHold(const BEngine& engine, int programIdx)
    {
        if (BProgramContainer* container = engine.GetContainer(programIdx / BEngine::kProgramsPerSlot))
            m_lock = std::unique_lock<std::recursive_mutex>(container->mutex);
    }

private:
    std::unique_lock<std::recursive_mutex> m_lock;
};

// The insert buses a bus index selects: 0..15 that bus; -1 the active insert bus, or all 16 in
// order with edit-all-buses; anything else none. Returns how many were written to out.
int selectInsertBuses(const BProgram& program, int busIdx, BInsertBus* (&out)[BProgram::kNumInsertBuses]) noexcept
{
    int n = 0;
    auto take = [&](int b) {
        if (BInsertBus* bus = program.GetInsertBus(b))
            out[n++] = bus;
    };
    if (busIdx >= 0 && busIdx < BProgram::kNumInsertBuses) {
        take(busIdx);
    } else if (busIdx == -1) {
        if (program.allBusesSelected)
            for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
                take(b);
        else
            take(program.activeBusIdx);
    }
    return n;
}

// Of the outcomes of one insert into several chains: success wins, then a pool that ran dry.
int combineInsertResults(int sofar, int next) noexcept
{
    if (sofar == BEngine::kOk || next == BEngine::kOk)
        return BEngine::kOk;
    if (sofar == BEngine::kErrOutOfMemory || next == BEngine::kErrOutOfMemory)
        return BEngine::kErrOutOfMemory;
    return BEngine::kErrFXNotInserted;
}

} // namespace

// ---- instrument insert chain and main chain ----------------------------------------------------

int BEngine::insertIntoBus(BInsertBus& bus, int slot, int fxType, int filterType)
{
    // A chain holds at most one surround panner; InsertFX keeps the one there.
    if (fxType == BParFX::typeSurroundPanner && busHoldsSurroundPanner(bus))
        return kErrFXNotInserted;
    switch (bus.InsertFX(slot, fxType, filterType)) {
    case BInsertBus::kOk: return kOk;
    case BInsertBus::kErrOutOfMemory: return kErrOutOfMemory;
    default: return kErrBadIndex;
    }
}

int BEngine::insertIntoProgramChain(int programIdx, int busNumber, int slot, int fxType, int filterType)
{
    if (!isFxEnabled(fxType))
        return kErrNotAvailable;
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    if (!chainSlotInRange(slot) || !insertTypeInRange(fxType))
        return kErrBadIndex;
    BInsertBus* bus = program->getFXBus(busNumber).first;
    if (bus == nullptr)
        return kErrNoObject;
    const int result = insertIntoBus(*bus, slot, fxType, filterType);
    UpdateFXChannelConfiguration(programIdx, -1);
    bus->UpdateTemplatesFX(false, false, true, -1, false);
    program->UpdateLatencyCompensation(false);
    return result;
}

int BEngine::removeFromProgramChain(int programIdx, int busNumber, int slot)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    if (!chainSlotInRange(slot))
        return kErrBadIndex;
    BInsertBus* bus = program->getFXBus(busNumber).first;
    if (bus == nullptr)
        return kErrNoObject;
    bus->RemoveFX(slot);
    {
        AutomationListsHold hold(*this, programIdx);
        program->PurgeInvalidAutomationObjects();
        bus->UpdateTemplatesFX(false, false, true, -1, false);
        program->UpdateLatencyCompensation(false);
        UpdateAutomationEngine(programIdx / kProgramsPerSlot);
    }
    return program->rebuildExtModulatorLookupTable(jobManager.get()) ? kOk : kErrOutOfMemory;
}

int BEngine::IO_InsertIFXProgram(int programIdx, int slot, int fxType, int filterType)
{
    return insertIntoProgramChain(programIdx, BProgram::kMainBusNumber, slot, fxType, filterType);
}

int BEngine::IO_InsertMFXProgram(int programIdx, int slot, int fxType, int filterType)
{
    return insertIntoProgramChain(programIdx, BProgram::kMasterFXBusNumber, slot, fxType, filterType);
}

int BEngine::IO_RemoveIFXProgram(int programIdx, int slot)
{
    return removeFromProgramChain(programIdx, BProgram::kMainBusNumber, slot);
}

int BEngine::IO_RemoveMFX(int programIdx, int slot)
{
    const int result = removeFromProgramChain(programIdx, BProgram::kMasterFXBusNumber, slot);
    // The lookup rebuild's outcome is not reported here.
    return result == kErrOutOfMemory ? kOk : result;
}

// ---- insert buses ------------------------------------------------------------------------------

int BEngine::IO_InsertFXBus(int programIdx, int slot, int fxType, int filterType, int busIdx)
{
    if (!isFxEnabled(fxType))
        return kErrNotAvailable;
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    if (!chainSlotInRange(slot) || !insertTypeInRange(fxType))
        return kErrBadIndex;
    BInsertBus* buses[BProgram::kNumInsertBuses] = {};
    const int n = selectInsertBuses(*program, busIdx, buses);
    int result = n == 0 ? kErrBadIndex : kErrFXNotInserted;
    for (int i = 0; i < n; ++i)
        result = combineInsertResults(result, insertIntoBus(*buses[i], slot, fxType, filterType));
    UpdateFXChannelConfiguration(programIdx, -1);
    for (int i = 0; i < n; ++i)
        buses[i]->UpdateTemplatesFX(false, false, true, -1, false);
    return result;
}

int BEngine::IO_RemoveFXBus(int programIdx, int slot, int busIdx)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    if (!chainSlotInRange(slot))
        return kErrBadIndex;
    BInsertBus* buses[BProgram::kNumInsertBuses] = {};
    const int n = selectInsertBuses(*program, busIdx, buses);
    for (int i = 0; i < n; ++i)
        buses[i]->RemoveFX(slot);
    {
        AutomationListsHold hold(*this, programIdx);
        program->PurgeInvalidAutomationObjects();
        for (int i = 0; i < n; ++i)
            buses[i]->UpdateTemplatesFX(false, false, true, -1, false);
        UpdateAutomationEngine(programIdx / kProgramsPerSlot);
    }
    const bool rebuilt = program->rebuildExtModulatorLookupTable(jobManager.get());
    if (n == 0)
        return kErrBadIndex;
    return rebuilt ? kOk : kErrOutOfMemory;
}

// ---- group chains ------------------------------------------------------------------------------

int BEngine::IO_InsertFXGroup(int programIdx, int slot, int fxType, int filterType, int groupSelector)
{
    if (!isFxEnabled(fxType))
        return kErrNotAvailable;
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    if (!chainSlotInRange(slot) || !insertTypeInRange(fxType))
        return kErrBadIndex;
    int result = groupSelector >= 0 && program->GetGroup(groupSelector) == nullptr ? kErrBadIndex : kErrFXNotInserted;
    for (int g = 0; g < program->GetNumGroups(); ++g) {
        BGroup* group = program->GetGroup(g);
        if (group == nullptr)
            continue;
        const bool taken = groupSelector >= 0 ? g == groupSelector : groupSelector != -1 || group->selectedForEdit;
        if (!taken)
            continue;
        // An effect in the slot stays; a group chain holds at most one surround panner.
        const BParFX* present = group->effects.Get(slot);
        if (present != nullptr && present->effectType != BParFX::typeNone)
            continue;
        if (fxType == BParFX::typeSurroundPanner && holdsSurroundPanner(group->effects))
            continue;
        BParFX* block = freshBlock(present, fxType);
        if (block == nullptr) {
            result = combineInsertResults(result, kErrOutOfMemory);
            continue;
        }
        if (fxType == BParFX::typeFilter)
            block->filterType = filterType;
        const int channelsOut = group->GetNumChannelsOut();
        replaceBlock(*this, group->effects, slot, block);
        group->UpdateTemplates(true, false, false, true);
        // The voice mixer reads the routing matrices: they change between two audio blocks.
        if (group->GetNumChannelsOut() != channelsOut)
            RunSyncedJob(this, [group] { group->InitializeRouting(); });
        result = kOk;
    }
    UpdateFXChannelConfiguration(programIdx, -1);
    return result;
}

int BEngine::IO_RemoveFXGroup(int programIdx, int groupIdx, int slot, bool thisGroupOnly)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    BGroup* given = program->GetGroup(groupIdx);
    if (given == nullptr || !chainSlotInRange(slot))
        return kErrBadIndex;
    const BParFX* named = given->effects.Get(slot);
    if (named == nullptr || named->effectType == BParFX::typeNone)
        return kOk;
    const std::int32_t presetType = named->GetObjectCode();
    {
        AutomationListsHold hold(*this, programIdx);
        for (int g = 0; g < program->GetNumGroups(); ++g) {
            BGroup* group = program->GetGroup(g);
            if (group == nullptr)
                continue;
            bool handled = g == groupIdx;
            if (!thisGroupOnly) {
                const BParFX* fx = group->effects.Get(slot);
                const bool same = fx != nullptr && fx->effectType != BParFX::typeNone && fx->GetObjectCode() == presetType;
                handled = group->selectedForEdit && (handled || same);
            }
            if (!handled)
                continue;
            const int channelsOut = group->GetNumChannelsOut();
            replaceBlock(*this, group->effects, slot, nullptr);
            group->PurgeInvalidAutomationObjects();
            group->UpdateTemplates(true, false, false, true);
            CheckRemoveGroupObj(programIdx, g, slot, kRemoveEffectTargets);
            CheckZLEAndExtModsAreSynced(programIdx, g);
            if (group->GetNumChannelsOut() != channelsOut)
                RunSyncedJob(this, [group] { group->InitializeRouting(); });
        }
        UpdateAutomationEngine(programIdx / kProgramsPerSlot);
    }
    return program->rebuildExtModulatorLookupTable(jobManager.get()) ? kOk : kErrOutOfMemory;
}

// ---- send effects ------------------------------------------------------------------------------

int BEngine::IO_InsertSFXProgram(int programIdx, int sendSlot, int fxType)
{
    if (!isFxEnabled(fxType))
        return kErrNotAvailable;
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    if (!chainSlotInRange(sendSlot) || !sendTypeInRange(fxType))
        return kErrBadIndex;
    BParFX* block = freshBlock(program->sendFXPars.Get(sendSlot), fxType);
    if (block == nullptr)
        return kErrOutOfMemory;
    block->dryOutputLevel = 0.0f;
    replaceBlock(*this, program->sendFXPars, sendSlot, block);
    program->UpdateTemplatesSFX(false, false, true, -1);
    return kOk;
}

int BEngine::IO_RemoveSendEffect(int programIdx, int sendSlot)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    if (!chainSlotInRange(sendSlot))
        return kErrBadIndex;
    replaceBlock(*this, program->sendFXPars, sendSlot, nullptr);
    {
        AutomationListsHold hold(*this, programIdx);
        program->PurgeInvalidAutomationObjects();
        program->UpdateTemplatesSFX(false, false, true, -1);
        UpdateAutomationEngine(programIdx / kProgramsPerSlot);
    }
    program->rebuildExtModulatorLookupTable(jobManager.get());
    return kOk;
}
