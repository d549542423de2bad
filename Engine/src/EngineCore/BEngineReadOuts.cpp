// Effect read-outs for the editor: showing, hiding and reading the collectors the audio path
// feeds (BFXDataCollector). An address is (program, group, bus, slot) and the effect type of the
// command. Instruments keep their collectors in four lists by where the effect runs; program
// indexes 8192 + p name the master effects of output partition p, read by the engine's own
// embedded collectors.
//
// The audio thread walks the lists and reads the collectors' addresses and user counts, so every
// change of either (linking, a new address, counting up or down) runs as a synced job between
// two blocks. Collectors come from the global pool on the control side and stay with the
// instrument for reuse. The getters only read: they never wait for the audio thread.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Effect/BFXDataCollFromFX.h"
#include "Engine/Effect/BFXDataCollLevels.h"
#include "Engine/Effect/BFXDataCollector.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <type_traits>
#include <cstdint>

namespace {

// Bus index of the instrument's send effects; -1 is its insert chain.
constexpr int kSendChainBus = -2;

struct Address {
    std::int32_t program = -1;
    std::int32_t group = -1;
    std::int32_t bus = -1;
    std::int32_t slot = -1;
};

bool isMaster(int programIdx) noexcept
{
    return programIdx >= BFXDataCollector::kMasterFXProgramBase &&
           programIdx < BFXDataCollector::kMasterFXProgramBase + BOutputConfiguration::kMaxPartitions;
}

// The instrument an address names, or null when any index is out of range or names nothing.
BProgram* instrumentAt(const BEngine& engine, const Address& a) noexcept
{
    if (a.program < 0 || a.program >= BEngine::kNumProgramIndexes)
        return nullptr;
    BProgram* program = engine.GetProgram(a.program);
    if (program == nullptr)
        return nullptr;
    if (a.group < -1 || a.group >= program->GetNumGroups())
        return nullptr;
    if (a.bus < kSendChainBus || a.bus >= BProgram::kNumInsertBuses)
        return nullptr;
    const int slots = a.group >= 0                ? BGroup::kNumFX
                      : a.bus == kSendChainBus ? BProgram::kNumSendSlots
                                               : BInsertBus::kNumSlots;
    if (a.slot < 0 || a.slot >= slots)
        return nullptr;
    return program;
}

// Master effects are addressed by partition and slot only.
bool masterAddressValid(const Address& a) noexcept
{
    return isMaster(a.program) && a.slot >= 0 && a.slot < BOutputConfiguration::kNumFXSlots;
}

Address masterKey(const Address& a) noexcept
{
    return Address{a.program, -1, -1, a.slot};
}

BFXDataCollectorSList& listFor(BFXDataCollectorList& lists, const Address& a) noexcept
{
    if (a.group >= 0)
        return lists.groupFX;
    if (a.bus >= 0)
        return lists.busFX;
    if (a.bus == -1)
        return lists.insertFX;
    return lists.sendFX;
}

template <class C>
C* matching(BFXDataCollectorSList& list, const Address& a, int type) noexcept
{
    for (BFXDataCollector& c : list)
        if (c.Matches(a.program, a.group, a.bus, a.slot, type))
            if (auto* typed = dynamic_cast<C*>(&c))
                return typed;
    return nullptr;
}

template <class C>
C* freeOne(BFXDataCollectorList& lists) noexcept
{
    for (BFXDataCollectorSList* list : {&lists.groupFX, &lists.busFX, &lists.insertFX, &lists.sendFX})
        for (BFXDataCollector& c : *list)
            if (c.useCount <= 0)
                if (auto* typed = dynamic_cast<C*>(&c))
                    return typed;
    return nullptr;
}

// [audio, in a synced job] A fresh start at the address.
void readdress(BFXDataCollector& c, const Address& a, int type) noexcept
{
    c.Reset();
    c.programIdx = a.program;
    c.group = a.group;
    c.bus = a.bus;
    c.slot = a.slot;
    c.effectType = type;
}

// The engine's own collector of the class for the master effects (null: the class has none).
template <class C>
C* embedded(BEngine& engine) noexcept
{
    if constexpr (std::is_same_v<C, BFXDataCollLimiter>)
        return &engine.collLimiter;
    else if constexpr (std::is_same_v<C, BFXDataCollHilbertLimiter>)
        return &engine.collHilbertLimiter;
    else if constexpr (std::is_same_v<C, BFXDataCollBoostane>)
        return &engine.collBoostane;
    else if constexpr (std::is_same_v<C, BFXDataCollBusComp>)
        return &engine.collBusComp;
    else if constexpr (std::is_same_v<C, BFXDataCollFBComp>)
        return &engine.collFBComp;
    else
        return nullptr;
}

// The running read-out of the class at the address, or null.
template <class C>
C* find(BEngine& engine, const Address& a, int type) noexcept
{
    if (isMaster(a.program)) {
        C* own = embedded<C>(engine);
        if (own == nullptr || !masterAddressValid(a))
            return nullptr;
        const Address key = masterKey(a);
        return own->Matches(key.program, key.group, key.bus, key.slot, type) ? own : nullptr;
    }
    BProgram* program = instrumentAt(engine, a);
    return program != nullptr ? matching<C>(listFor(program->fxReadOuts, a), a, type) : nullptr;
}

template <class C>
void show(BEngine& engine, const Address& a, int type)
{
    if (isMaster(a.program)) {
        C* own = embedded<C>(engine);
        BBank* bank = engine.GetBank();
        if (own == nullptr || bank == nullptr || !masterAddressValid(a))
            return;
        const Address key = masterKey(a);
        RunSyncedJob(&engine, [own, bank, key, type] {
            if (!own->is_linked())
                bank->masterFXReadOuts.push_front(*own);
            const std::int32_t users = own->useCount;
            readdress(*own, key, type);
            own->useCount = std::max(users, 0) + 1;
        });
        return;
    }
    BProgram* program = instrumentAt(engine, a);
    if (program == nullptr)
        return;
    BFXDataCollectorList& lists = program->fxReadOuts;
    BFXDataCollectorSList& target = listFor(lists, a);
    if (C* running = matching<C>(target, a, type)) {
        RunSyncedJob(&engine, [running] { ++running->useCount; });
        return;
    }
    C* collector = freeOne<C>(lists);
    if (collector == nullptr) {
        collector = BPoolNew<C>();
        if (collector == nullptr)
            return;
    }
    RunSyncedJob(&engine, [collector, &lists, &target, a, type] {
        if (collector->is_linked())
            collector->unlink();
        target.push_front(*collector);
        readdress(*collector, a, type);
        collector->useCount = 1;
        lists.RebuildChainIndex();
    });
}

template <class C>
void hide(BEngine& engine, const Address& a, int type)
{
    if (C* running = find<C>(engine, a, type))
        RunSyncedJob(&engine, [running] { --running->useCount; });
}

template <class C>
float value(BEngine& engine, const Address& a, int type, int index, float none)
{
    C* c = find<C>(engine, a, type);
    return c != nullptr ? c->Get(index) : none;
}

template <class C>
void fillLevels(BEngine& engine, const Address& a, int type, float* out)
{
    if (out == nullptr)
        return;
    C* c = find<C>(engine, a, type);
    for (int i = 0; i < C::kNumLevels; ++i)
        out[i] = c != nullptr ? c->Level(i) : 0.0f;
}

// What the Boostane's input read-out holds above its level in dB.
constexpr float kInputLevelOffset = 100.0f;

} // namespace

void BEngine::IO_ShowLimiter(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    show<BFXDataCollLimiter>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeLimiter);
}

void BEngine::IO_ShowHilbertLimiter(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    show<BFXDataCollHilbertLimiter>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeHilbertLimiter);
}

void BEngine::IO_ShowBoostane(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    show<BFXDataCollBoostane>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeBoostane);
}

void BEngine::IO_ShowBusComp(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    show<BFXDataCollBusComp>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeBusComp);
}

void BEngine::IO_ShowFBComp(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    show<BFXDataCollFBComp>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeFBComp);
}

void BEngine::IO_ShowSurroundPanner(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    show<BFXDataCollSurroundPanner>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeSurroundPanner);
}

void BEngine::IO_ShowSendLevels(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    show<BFXDataCollSendLevels>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeSendLevels);
}

void BEngine::IO_HideLimiter(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    hide<BFXDataCollLimiter>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeLimiter);
}

void BEngine::IO_HideHilbertLimiter(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    hide<BFXDataCollHilbertLimiter>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeHilbertLimiter);
}

void BEngine::IO_HideBoostane(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    hide<BFXDataCollBoostane>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeBoostane);
}

void BEngine::IO_HideBusComp(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    hide<BFXDataCollBusComp>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeBusComp);
}

void BEngine::IO_HideFBComp(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    hide<BFXDataCollFBComp>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeFBComp);
}

void BEngine::IO_HideSurroundPanner(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    hide<BFXDataCollSurroundPanner>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeSurroundPanner);
}

void BEngine::IO_HideSendLevels(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    hide<BFXDataCollSendLevels>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeSendLevels);
}

float BEngine::IO_GetLimiterAtt(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    return value<BFXDataCollLimiter>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeLimiter, 0, 0.0f);
}

float BEngine::IO_GetHilbertLimiterGainReduction(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    return value<BFXDataCollHilbertLimiter>(*this, {programIdx, groupIdx, busIdx, slotIdx},
                                            BParFX::typeHilbertLimiter, 0, 0.0f);
}

float BEngine::IO_GetBoostaneGainReduction(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    return value<BFXDataCollBoostane>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeBoostane, 0, 0.0f);
}

float BEngine::IO_GetBoostaneInputLevel(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    return value<BFXDataCollBoostane>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeBoostane, 1, 0.0f) -
           kInputLevelOffset;
}

float BEngine::IO_GetBusCompGainReduction(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    return value<BFXDataCollBusComp>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeBusComp, 0, 0.0f);
}

float BEngine::IO_GetFBCompGainReduction(int programIdx, int groupIdx, int busIdx, int slotIdx)
{
    return value<BFXDataCollFBComp>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeFBComp, 0, 0.0f);
}

void BEngine::IO_GetSurroundLevels(int programIdx, int groupIdx, int busIdx, int slotIdx, float* levels)
{
    fillLevels<BFXDataCollSurroundPanner>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeSurroundPanner,
                                        levels);
}

void BEngine::IO_GetSendLevels(int programIdx, int groupIdx, int busIdx, int slotIdx, float* levels)
{
    fillLevels<BFXDataCollSendLevels>(*this, {programIdx, groupIdx, busIdx, slotIdx}, BParFX::typeSendLevels, levels);
}
