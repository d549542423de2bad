// The frame of the two parameter dispatchers: address decoding with range checks, refusal of tags
// without conversion, the modulation-intensity path, the last-touched record, the spreading of a
// write over edited groups and selected buses (groups locked, only tried on the audio thread) and
// the rebuilds after a write. The per-tag bodies live in BEngineParametersCases.cpp.

#include "Parameters/BEngineParameters.h"

#include "Core/BOptions.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include <cmath>

namespace {

constexpr std::int32_t kIntModIntensity = 472;
constexpr std::int32_t kExtModIntensity = 473;
constexpr std::int32_t kModIntensityInvert = 697;
constexpr std::int32_t kLastTouchedTag = 476;
constexpr std::int32_t kBusOutputTag = 484;

bool inRange(std::int32_t v, std::int32_t lo, std::int32_t hi) noexcept { return v >= lo && v <= hi; }

// Tags 1..480 whose entry has no NatToUnity are refused by both dispatchers.
bool refused(BParTag tag) noexcept {
    if (tag < 0)
        return true;
    return inRange(tag, 1, parLastWithProperties) && BParProperties::Get(tag).NatToUnity == nullptr;
}

bool isSendEffectTag(std::int32_t t) noexcept { return inRange(t, 325, 409) || inRange(t, 635, 659); }
bool isSourceTag(std::int32_t t) noexcept { return inRange(t, 2, 16) || inRange(t, 529, 541); }
bool isIntModTag(std::int32_t t) noexcept { return inRange(t, 431, 466) || inRange(t, 666, 688); }
bool isExtModTag(std::int32_t t) noexcept { return inRange(t, 691, 693); }
// Tags whose object index 16 and above means external modulator index - 16.
bool isIntensityRowTag(std::int32_t t, bool writer) noexcept {
    return t == parModTargetIntensity || inRange(t, 696, 705) || (writer && isExtModTag(t));
}
bool isModulatorTag(std::int32_t t) noexcept { return isIntModTag(t) || isExtModTag(t) || isIntensityRowTag(t, true); }

// Bus number of the generic index's low 16 bits (-1 stays -1): 1, 3..18 or 20; 0 for none.
int busNumberOf(int genericIdx) noexcept {
    const int g = static_cast<std::int16_t>(genericIdx & 0xFFFF);
    if (g >= -1 && g <= 1)
        return BProgram::kMainBusNumber;
    if (inRange(g, 3, 18) || g == BProgram::kMasterFXBusNumber)
        return g;
    return 0;
}

BParFX* presentFX(BParFX* fx) noexcept { return fx != nullptr && fx->effectType != BParFX::typeNone ? fx : nullptr; }

BParInternalMod* presentIntMod(BGroup& group, int index) noexcept {
    BParInternalMod* mod = group.intMods.Get(index);
    return mod != nullptr && mod->IsInUse() ? mod : nullptr;
}
BParExternalMod* presentExtMod(BGroup& group, int index) noexcept {
    BParExternalMod* mod = group.extMods.Get(index);
    return mod != nullptr && mod->IsInUse() ? mod : nullptr;
}

// Target row of the two intensity tags: external modulator n is row 16 + n. An external index
// outside 0..31 names no row (it used to overflow or land on an internal modulator's row).
int intensityRow(BParTag tag, int objectIdx) noexcept {
    if (tag != kExtModIntensity)
        return objectIdx;
    return inRange(objectIdx, 0, BGroup::kNumExtMods - 1) ? objectIdx + BGroup::kNumIntMods : -1;
}

// Visiting order of spread writes: index order with the addressed entry last and the last entry in
// its place, so the addressed objects, the reference for matching, change only at the end.
int visitOrder(int i, int addressed, int last) noexcept {
    if (i == addressed)
        return last;
    if (i == last)
        return addressed;
    return i;
}

void findGroupObjects(BGroup& group, BParTag tag, int objectIdx, bool writer, ep::Objects& o) noexcept {
    o.group = &group;
    o.fx = presentFX(group.effects.Get(objectIdx));
    if (isIntensityRowTag(tag, writer) && objectIdx >= BGroup::kNumIntMods) {
        o.intMod = nullptr;
        o.extMod = presentExtMod(group, objectIdx - BGroup::kNumIntMods);
    } else {
        o.intMod = presentIntMod(group, objectIdx);
        o.extMod = isIntensityRowTag(tag, writer) ? nullptr : presentExtMod(group, objectIdx);
    }
}

// The slot container of an instrument's program index (the instrument part ignored).
BProgramContainer* slotOf(const BEngine& engine, int programIdx) noexcept {
    if (!inRange(programIdx, 0, BEngine::kNumProgramIndexes - 1))
        return nullptr;
    return engine.GetContainer(programIdx / BEngine::kProgramsPerSlot);
}

void findInstrumentObjects(BEngine& engine, BProgram& program, BParTag tag, ep::Objects& o) noexcept {
    o.group = nullptr;
    o.intMod = nullptr;
    o.extMod = nullptr;
    o.busNumber = busNumberOf(o.genericIdx);
    o.bus = o.busNumber != 0 ? program.GetBusByNumber(o.busNumber) : nullptr;
    const int g = static_cast<std::int16_t>(o.genericIdx & 0xFFFF);
    const bool explicitBus = g == 1 || inRange(g, 3, 18) || g == BProgram::kMasterFXBusNumber;
    if (isSendEffectTag(tag) && !explicitBus)
        o.fx = presentFX(program.sendFXPars.Get(o.objectIdx));
    else
        o.fx = o.bus != nullptr ? presentFX(o.bus->fxParams.Get(o.objectIdx)) : nullptr;
    o.container = ep::IsSlotLevelTag(tag) ? slotOf(engine, o.programIdx) : nullptr;
}

// Output channel of a program index from 8192 on; -1 past the 128 channels.
int outputChannelOf(int programIdx) noexcept {
    const int channel = programIdx - BEngine::kFirstOutputChannelProgram;
    return inRange(channel, 0, BOutputConfiguration::kMaxPartitions - 1) ? channel : -1;
}

BParFX* outputChannelFX(BBank* bank, int channel, int objectIdx) noexcept {
    if (bank == nullptr || channel < 0 || !inRange(objectIdx, 0, BOutputConfiguration::kNumFXSlots - 1))
        return nullptr;
    return &bank->outputConfiguration.partitions[channel].fx[objectIdx];
}

// Whether a modulator tag addresses an external modulator: the external tags, and the target-row
// tags with an object index of 16 and above.
bool addressesExtMod(BParTag tag, int objectIdx) noexcept {
    return isExtModTag(tag) || (isIntensityRowTag(tag, true) && objectIdx >= BGroup::kNumIntMods);
}

bool hasAddressedMod(const ep::Objects& o, bool external) noexcept {
    return external ? o.extMod != nullptr : o.intMod != nullptr;
}

int modClassId(const ep::Objects& o, bool external) noexcept {
    if (!external && o.intMod != nullptr)
        return o.intMod->classId;
    if (external && o.extMod != nullptr)
        return o.extMod->classId;
    return -1;
}

// In a group other than the addressed one: the first present modulator of the reference's class
// id, internal among the 16, external among the 32.
void matchModulator(BGroup& group, bool external, int classId, ep::Objects& o) noexcept {
    o.intMod = nullptr;
    o.extMod = nullptr;
    if (classId < 0)
        return;
    if (!external) {
        for (int m = 0; m < BGroup::kNumIntMods; ++m)
            if (BParInternalMod* mod = presentIntMod(group, m); mod != nullptr && mod->classId == classId) {
                o.intMod = mod;
                return;
            }
    } else {
        for (int m = 0; m < BGroup::kNumExtMods; ++m)
            if (BParExternalMod* mod = presentExtMod(group, m); mod != nullptr && mod->classId == classId) {
                o.extMod = mod;
                return;
            }
    }
}

bool groupNeedsRebuild(BParTag tag, const ep::Objects& o, const ep::WriteResult& r) noexcept {
    if (r.skipRebuild)
        return false;
    if (r.forceRebuild || IsEffectParTag(tag))
        return true;
    if (isSourceTag(tag))
        return true;
    if (isModulatorTag(tag) && hasAddressedMod(o, addressesExtMod(tag, o.objectIdx)))
        return true;
    return tag == parModTargetIntensity || inRange(tag, 696, 700) || inRange(tag, 703, 705);
}

// After a write that changed what the instrument's generated system script carries out (start
// criteria, release triggers, controller handling): once per write, the scripts are rebuilt and
// the keyboard shows the key switches anew. From the audio thread only the keyboard follows (atomic
// words, nothing allocated); the scripts wait for the next control-side update, since updating
// suspends the slot (its voices stop) and compiles the scripts, none of it work for a block.
void refreshScripts(BEngine& engine, BProgram& program, int programIndex, bool audioThread) {
    if (!audioThread)
        engine.UpdateScripts(programIndex, false);
    program.keyboardUI.setKeyStateKeyswitch();
}

// The four numbers of an address, before the objects they name are looked up.
ep::Objects addressOf(BEngine* engine, int programIndex, int groupIndex, int objectIndex, int genericIndex) noexcept
{
    ep::Objects o;
    o.engine = engine;
    o.programIdx = programIndex;
    o.groupIdx = groupIndex;
    o.objectIdx = objectIndex;
    o.genericIdx = genericIndex;
    return o;
}

} // namespace

int ep::EffectObjectCode(const BParFX* fx) noexcept { return fx != nullptr ? fx->GetObjectCode() : -1; }

float* ep::OwnTypeValue(const BParFX& fx, const EffectFloat& field) noexcept {
    return field.value != nullptr && fx.effectType == field.type ? field.value : nullptr;
}

BParVal ep::OwnTypeAnswer(const EP_ValueConverter& conv, const float* value, const BNoteValue* nv) noexcept {
    if (value == nullptr)
        return conv.Missing();
    return nv != nullptr ? conv.GetUni(*value, nv) : conv.Answer(*value);
}

bool ep::StoreOwnType(const WriteContext& w, float* value, const BNoteValue* nv, WriteResult& result) noexcept {
    if (value == nullptr) {
        result.endPass = true;
        return false;
    }
    *value = w.conv.SetUni(w.value, nv);
    return true;
}

float BEngine::IO_GetMasterTempo() const noexcept {
    if (const float song = songTempo.load(std::memory_order_relaxed); song > 0.0f)
        return song;
    const std::int32_t thousandths = bank != nullptr ? bank->masterTempo : BOptions::masterTempo;
    return static_cast<float>(thousandths) / 1000.0f;
}

void BEngine::IO_SelectAllBuses(int programIndex, bool all) {
    if (BProgram* program = GetProgram(programIndex))
        program->allBusesSelected = all;
}

bool BEngine::MIDIChannelBit(int channel, std::uint64_t& bit) noexcept {
    if (channel < 0 || channel > 63) {
        bit = 0;
        return false;
    }
    bit = std::uint64_t{1} << channel;
    return true;
}

BParVal BEngine::IO_GetEnginePar(int programIndex, BParTag tag, BParProperties::rep_mode rep, int objectIndex,
                                 int groupIndex, int genericIndex) {
    if (refused(tag))
        return BParVal();
    const EP_ValueConverter conv(tag, rep, IO_GetMasterTempo());

    if (tag == kIntModIntensity || tag == kExtModIntensity) {
        const int row = intensityRow(tag, objectIndex);
        float v = IO_GetEnginePar(programIndex, parModTargetIntensity, BParProperties::repNatural, row, groupIndex,
                                  genericIndex)
                      .GetF();
        if (IO_GetEnginePar(programIndex, static_cast<BParTag>(kModIntensityInvert), BParProperties::repNatural, row,
                            groupIndex, genericIndex)
                .GetB())
            v = -v;
        return conv.Answer(v);
    }

    ep::Objects o = addressOf(this, programIndex, groupIndex, objectIndex, genericIndex);

    if (programIndex >= kFirstOutputChannelProgram) {
        o.outputChannel = outputChannelOf(programIndex);
        o.fx = outputChannelFX(bank, o.outputChannel, objectIndex);
        if (o.fx == nullptr)
            return conv.Missing();
        BParVal out;
        return ep::GetInstrumentPar(o, conv, out) ? out : conv.NoCase();
    }
    if (ep::IsScriptControlTag(tag)) {
        if (groupIndex >= 0)
            return conv.NoCase();
        return ep::GetScriptControl(*this, programIndex, tag, conv, objectIndex, genericIndex);
    }
    o.program = GetProgram(programIndex);
    if (groupIndex < 0 && ep::IsSlotLevelTag(tag)) {
        o.container = slotOf(*this, programIndex);
        BParVal out;
        return ep::GetInstrumentPar(o, conv, out) ? out : conv.NoCase();
    }
    if (o.program == nullptr)
        return conv.Missing();

    BParVal out;
    if (groupIndex >= 0) {
        BGroup* group = o.program->GetGroup(groupIndex);
        if (group == nullptr)
            return conv.Missing();
        findGroupObjects(*group, tag, objectIndex, false, o);
        return ep::GetGroupPar(o, conv, out) ? out : conv.NoCase();
    }
    findInstrumentObjects(*this, *o.program, tag, o);
    return ep::GetInstrumentPar(o, conv, out) ? out : conv.NoCase();
}

int BEngine::IO_SetEnginePar(int programIndex, BParTag tag, BParProperties::rep_mode rep, const BParVal& value,
                             int objectIndex, int groupIndex, int genericIndex, bool bThisObjectOnly,
                             bool bNoRebuildGuard, bool bFinal) {
    if (refused(tag))
        return -1;
    const EP_ValueConverter conv(tag, rep, IO_GetMasterTempo());
    // A bipolar tag's unity value reaches the cases in -1..1.
    const BParVal incoming =
        conv.Bipolar() && rep == BParProperties::repUnity ? BParVal(2.0f * value.GetF() - 1.0f) : value;

    if (tag == kIntModIntensity || tag == kExtModIntensity) {
        const float v = conv.SetUni(incoming, nullptr);
        const int row = intensityRow(tag, objectIndex);
        IO_SetEnginePar(programIndex, parModTargetIntensity, BParProperties::repNatural, BParVal(std::fabs(v)), row,
                        groupIndex, genericIndex, bThisObjectOnly, bNoRebuildGuard, bFinal);
        IO_SetEnginePar(programIndex, static_cast<BParTag>(kModIntensityInvert), BParProperties::repNatural,
                        BParVal(v < 0.0f), row, groupIndex, genericIndex, bThisObjectOnly, bNoRebuildGuard, bFinal);
        return 0;
    }

    const bool audioThread = jobManager != nullptr && jobManager->IsProcessThread();
    const bool guard = !bNoRebuildGuard || audioThread;

    if (tag <= kLastTouchedTag) {
        lastTouched.programIdx.store(programIndex, std::memory_order_relaxed);
        lastTouched.groupIdx.store(groupIndex, std::memory_order_relaxed);
        lastTouched.objectIdx.store(objectIndex, std::memory_order_relaxed);
        lastTouched.genericIdx.store(genericIndex > 15 ? genericIndex - 16 : genericIndex, std::memory_order_relaxed);
        lastTouched.tag.store(tag, std::memory_order_relaxed);
        lastTouched.touched.store(true, std::memory_order_relaxed);
        lastTouched.touchedThisFrame.store(true, std::memory_order_relaxed);
    }

    ep::Objects o = addressOf(this, programIndex, groupIndex, objectIndex, genericIndex);
    ep::WriteContext w{conv, incoming, audioThread, 0};

    if (programIndex >= kFirstOutputChannelProgram) {
        o.outputChannel = outputChannelOf(programIndex);
        o.fx = outputChannelFX(bank, o.outputChannel, objectIndex);
        if (o.fx == nullptr)
            return 0;
        ep::WriteResult r;
        ep::SetInstrumentPar(o, w, r);
        if (r.noRebuildYet && !bFinal)
            return 0;
        const bool all = tag == parMasterFX651 || tag == parMasterFX654 || tag == parMasterFX655;
        if (all) {
            // These change the partitions' alignment: nothing may render meanwhile.
            AutoSuspend suspended(this, -1);
            bank->UpdateTemplates(false, audioThread, guard, o.outputChannel, objectIndex, true);
        } else {
            bank->UpdateTemplates(false, audioThread, guard, o.outputChannel, objectIndex, false);
        }
        return 0;
    }

    if (ep::IsScriptControlTag(tag)) {
        // Script controls have no group level; the writer ignores them there.
        if (groupIndex < 0)
            ep::SetScriptControl(*this, programIndex, tag, rep, value, objectIndex, genericIndex);
        return 0;
    }

    o.program = GetProgram(programIndex);
    if (groupIndex < 0 && ep::IsSlotLevelTag(tag)) {
        // Slot values are neither spread nor rebuilt.
        o.container = slotOf(*this, programIndex);
        ep::WriteResult r;
        ep::SetInstrumentPar(o, w, r);
        return 0;
    }
    if (o.program == nullptr)
        return 0;
    BProgram& program = *o.program;

    if (groupIndex < 0) {
        const int addressedBus = static_cast<std::int16_t>(genericIndex & 0xFFFF);
        const bool spread = !bThisObjectOnly && program.allBusesSelected &&
                            (IsEffectParTag(tag) || tag == parBusVolume || tag == parBusPan || tag == kBusOutputTag) &&
                            inRange(addressedBus, 3, 18);
        bool scriptsChanged = false;
        const int first = spread ? 3 : addressedBus;
        const int last = spread ? 18 : addressedBus;
        int reference = -1;
        if (spread && IsEffectParTag(tag)) {
            findInstrumentObjects(*this, program, tag, o);
            reference = ep::EffectObjectCode(o.fx);
        }
        for (int i = first; i <= last; ++i) {
            const int busNumber = spread ? visitOrder(i, addressedBus, 18) : addressedBus;
            o.genericIdx = spread ? static_cast<int>((static_cast<unsigned>(genericIndex) & 0xFFFF0000u) |
                                                     static_cast<unsigned>(busNumber))
                                  : genericIndex;
            findInstrumentObjects(*this, program, tag, o);
            if (spread && busNumber != addressedBus && IsEffectParTag(tag) &&
                (o.fx == nullptr || ep::EffectObjectCode(o.fx) != reference))
                continue;
            // Every write but the send-level ones (whose cases set it again) drops the mark of
            // the send-or-bus slot and of the bus slot.
            if (o.fx != nullptr)
                o.fx->noRamp = false;
            if (BParFX* busSlot = o.bus != nullptr ? presentFX(o.bus->fxParams.Get(o.objectIdx)) : nullptr)
                busSlot->noRamp = false;
            ep::WriteResult r;
            ep::SetInstrumentPar(o, w, r);
            scriptsChanged = scriptsChanged || r.scriptsChanged;
            if (r.endPass || (r.noRebuildYet && !bFinal))
                continue;
            // Rebuild the chain whose effect slot was written, or the send slot (generic index 0).
            const int g = static_cast<std::int16_t>(o.genericIdx & 0xFFFF);
            const bool explicitBus = g == 1 || inRange(g, 3, 18) || g == BProgram::kMasterFXBusNumber;
            if (o.fx != nullptr && o.bus != nullptr && (IsEffectParTag(tag) || (isSendEffectTag(tag) && explicitBus))) {
                o.bus->UpdateTemplatesFX(false, audioThread, guard, objectIndex, false);
                // Delay lines are resized (allocated) on the control side only; an audio-thread write
                // leaves the compensation to the next control-side change.
                if (!audioThread)
                    program.UpdateLatencyCompensation(false);
            } else if (o.fx != nullptr && isSendEffectTag(tag) && g == 0) {
                program.UpdateTemplatesSFX(false, audioThread, guard, objectIndex);
            }
        }
        if (scriptsChanged)
            refreshScripts(*this, program, programIndex, audioThread);
        return 0;
    }

    const int numGroups = program.GetNumGroups();
    BGroup* addressed = program.GetGroup(groupIndex);
    if (addressed == nullptr)
        return 0;
    if (tag == 691 || tag == 692 || tag == 696)
        w.firstUniqueModClassId = program.GetFirstUniqueModClassID();
    w.addressedGroup = addressed;

    ep::Objects reference = o;
    findGroupObjects(*addressed, tag, objectIndex, true, reference);
    const int referenceFX = ep::EffectObjectCode(reference.fx);
    const bool externalMod = addressesExtMod(tag, objectIndex);
    const int referenceClass = modClassId(reference, externalMod);

    bool scriptsChanged = false;
    bool reloadSamples = false;
    const int count = bThisObjectOnly ? 1 : numGroups;
    for (int i = 0; i < count; ++i) {
        const int gi = bThisObjectOnly ? groupIndex : visitOrder(i, groupIndex, numGroups - 1);
        BGroup* group = program.GetGroup(gi);
        if (group == nullptr || (!bThisObjectOnly && !group->selectedForEdit))
            continue;
        if (audioThread) {
            if (!group->lock.tryEnter())
                continue; // busy: this group misses the write
        } else {
            group->lock.enter();
        }
        o.groupIdx = gi;
        findGroupObjects(*group, tag, objectIndex, true, o);
        bool write = true;
        if (IsEffectParTag(tag))
            write = o.fx != nullptr && (group == addressed || ep::EffectObjectCode(o.fx) == referenceFX);
        if (write && isModulatorTag(tag) && group != addressed) {
            matchModulator(*group, externalMod, referenceClass, o);
            if (o.intMod != nullptr && o.intMod->kind == BParInternalMod::kindXRef)
                write = false;
        }
        if (write) {
            if (o.fx != nullptr)
                o.fx->noRamp = false;
            ep::WriteResult r;
            ep::SetGroupPar(o, w, r);
            scriptsChanged = scriptsChanged || r.scriptsChanged;
            reloadSamples = reloadSamples || r.reloadSamples;
            if (groupNeedsRebuild(tag, o, r))
                group->UpdateTemplates(true, false, audioThread, guard);
        }
        group->lock.leave();
    }
    if (ep::NeedsSourceModeFollowUp(tag))
        ep::FinishSourceModeWrite(*this, program, tag, groupIndex, bThisObjectOnly, reloadSamples, audioThread);
    if (scriptsChanged)
        refreshScripts(*this, program, programIndex, audioThread);
    return 0;
}
