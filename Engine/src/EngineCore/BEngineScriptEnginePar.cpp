// Effect-type changes a script makes through set_engine_par: the type of an insert slot (a group's
// chain, the instrument insert chain, an insert bus, the main chain), of a send slot, a filter's
// subtype and an internal modulator's subtype. They edit chains through the effect chain commands
// (BEngineFXChains.cpp), so they run on a control thread: at once in the init callback, otherwise
// from the asynchronous statement the script handed over.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BFxAvailability.h"
#include "Engine/EngineCore/BFormManager.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParFXStructs.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/TSPAsyncStatement.h"

#include <span>

namespace {

// The tags ScriptSetEngineEffect accepts; it refuses any other with false.
constexpr int kTagEffectType = 557;
constexpr int kTagEffectSubtype = 558;
constexpr int kTagSendEffectType = 635;
constexpr int kTagIntModSubtype = 667;

constexpr int kNumEffectSlots = 8;
constexpr int kInsertChain = 1;
// Insert buses are addressed as 3 to 19 here, but the bus commands count from 0, so kFirstBus is
// subtracted on the way: 3 becomes bus 0 and 19 becomes bus 16.
constexpr int kFirstBus = 3;
constexpr int kLastBus = 19;
constexpr int kMainChain = BProgram::kMasterFXBusNumber;
constexpr int kSendChain = 0;
// The insertion argument that an inserted filter keeps as its initial subtype.
constexpr int kInsertArgument = 45;

// Both ends belong to the range.
bool in(int v, int lo, int hi) noexcept
{
    return v >= lo && v <= hi;
}

bool offered(std::span<const BParFX::OfferedEffect> list, int type) noexcept
{
    for (const BParFX::OfferedEffect& entry : list)
        if (entry.type == type)
            return true;
    return false;
}

// Whether a new (non-zero) type may go into the chain the address names.
bool allowedWhere(int group, int generic, int type) noexcept
{
    // These two types pass in every valid insert chain, whether or not the offered lists contain
    // them.
    const bool always = type == BParFX::typeFilter || type == BParFX::typeConsoleEQ;
    // A group address is valid only with a negative generic; a group together with a bus or chain
    // number is refused.
    if (group >= 0)
        return generic < 0 && (always || offered(BParFX::s_idsFXGrpInserts, type));
    const bool chain = generic == kInsertChain || generic == kMainChain || in(generic, kFirstBus, kLastBus);
    return chain && (always || offered(BParFX::s_idsFXPgmInserts, type));
}

// The chain an address of an effect value names.
std::uint32_t chainMark(int group, int generic) noexcept
{
    // The group takes precedence over generic, as it does when the effect is edited.
    if (group >= 0)
        return BEngine::kScriptFXGroupChain;
    if (generic == kSendChain)
        return BEngine::kScriptFXSendChain;
    if (generic == kInsertChain)
        return BEngine::kScriptFXInsertChain;
    if (generic == kMainChain)
        return BEngine::kScriptFXMainChain;
    // Whatever matched none of the above is marked as a bus. The subtype cases do not check
    // generic first, so any remaining value ends up here.
    return BEngine::kScriptFXBuses;
}

} // namespace

// Returns false when the request is refused, before any chain is edited, and true when it was
// handled, including when the slot already holds the wanted type. A negative group passes the
// check below and selects the instrument's own chains through generic.
bool BEngine::ScriptSetEngineEffect(int programIdx, BParTag tag, int value, int group, int slot, int generic)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr || group >= program->GetNumGroups())
        return false;
    // Reads the value at the same slot, group and generic that the change will address, so the
    // comparison and the edit concern one effect.
    const auto current = [&](BParTag t) {
        return IO_GetEnginePar(programIdx, t, BParProperties::repUnity, slot, group, generic).GetI();
    };
    switch (static_cast<int>(tag)) {
    case kTagEffectType: {
        if (!in(slot, 0, kNumEffectSlots - 1))
            return false;
        const int type = BScriptParser::scriptFXIdToType(value);
        const int present = current(tag);
        // Asking for the type already present returns before any removal, so the effect is not
        // taken out and inserted afresh.
        if (type == present)
            return true;
        // Tests the new and the present type alike: such an effect can be neither inserted here
        // nor replaced or removed. Send levels are barred in this way in the main chain only.
        const auto either = [&](int t) { return type == t || present == t; };
        if (either(BParFX::typeMorphFilter) || either(BParFX::typeSurroundPanner) ||
            (generic == kMainChain && either(BParFX::typeSendLevels)))
            return false;
        // Type 0 empties the slot and needs no permission from the lists.
        if (type != 0 && !allowedWhere(group, generic, type))
            return false;
        if (group >= 0) {
            // Replacing is a removal followed by an insertion into the same slot; with type 0 just
            // the removal happens.
            if (present != 0)
                IO_RemoveFXGroup(programIdx, group, slot, true);
            if (type != 0)
                IO_InsertFXGroup(programIdx, slot, type, kInsertArgument, group);
        } else if (generic == kInsertChain) {
            if (present != 0)
                IO_RemoveIFXProgram(programIdx, slot);
            // The old effect is already gone at this point, so a type that is not enabled leaves
            // the slot empty and the call still returns true.
            if (type != 0 && isFxEnabled(type))
                IO_InsertIFXProgram(programIdx, slot, type, kInsertArgument);
        } else if (in(generic, kFirstBus, kLastBus)) {
            IO_RemoveFXBus(programIdx, slot, generic - kFirstBus);
            if (type != 0)
                IO_InsertFXBus(programIdx, slot, type, kInsertArgument, generic - kFirstBus);
        } else if (generic == kMainChain) {
            IO_RemoveMFX(programIdx, slot);
            if (type != 0 && isFxEnabled(type))
                IO_InsertMFXProgram(programIdx, slot, type, kInsertArgument);
        } else {
            // Non-zero types for an unknown chain were refused by allowedWhere; this catches type
            // 0, which skipped that check, for instance with generic 2.
            return false;
        }
        scriptFXRefreshMarks |= chainMark(group, generic);
        break;
    }
    case kTagSendEffectType: {
        const int type = BScriptParser::scriptFXIdToType(value);
        const int present = current(tag);
        if (type == present)
            return true;
        // The whole address and type are checked before the first edit. The type test relies on
        // the numeric order of the effect ids: everything from typePhaser through typeGainer
        // counts as a send effect.
        if (group >= 0 || !in(slot, 0, kNumEffectSlots - 1) || generic != kSendChain ||
            !(type == 0 || in(type, BParFX::typePhaser, BParFX::typeGainer)))
            return false;
        if (present != 0)
            IO_RemoveSendEffect(programIdx, slot);
        if (type != 0)
            IO_InsertSFXProgram(programIdx, slot, type);
        scriptFXRefreshMarks |= kScriptFXSendChain;
        break;
    }
    case kTagEffectSubtype: {
        // The script passes a fixed subtype id, which is translated to the filter's own type
        // before it is stored.
        const auto subtype = BParFXFilter::fixtypeToType(static_cast<BParFXFilter::eTypeFixId>(value));
        IO_SetEnginePar(programIdx, tag, BParProperties::repUnity, BParVal(static_cast<int>(subtype)), slot, group,
                        generic, true, true, true);
        scriptFXRefreshMarks |= chainMark(group, generic);
        break;
    }
    case kTagIntModSubtype:
        // Values outside 1 to 6 are stored as 0: 6 stays 6, but 7 and -1 both become 0.
        IO_SetEnginePar(programIdx, tag, BParProperties::repUnity, BParVal(in(value, 1, 6) ? value : 0), slot, group,
                        generic, true, true, true);
        scriptFXRefreshMarks |= chainMark(group, generic);
        break;
    default:
        return false;
    }
    // Reached only by the cases that broke out of the switch after issuing a change; refusals and
    // unchanged types return earlier and cause no refresh.
    refreshScriptFXChains();
    return true;
}

// Any non-zero mark leads to the same full update; which chains were marked makes no difference
// here.
void BEngine::refreshScriptFXChains()
{
    if (scriptFXRefreshMarks == 0)
        return;
    // Cleared before the update, so a nested call during UpdateUI finds no marks and returns.
    scriptFXRefreshMarks = 0;
    // Without a form manager the request is remembered in uiRefreshPending instead of being
    // dropped.
    if (formManager != nullptr)
        formManager->UpdateUI();
    else
        uiRefreshPending = true;
}
