// The modulator settings without property entry and the rows of a modulator's target list:
// kinds, types, switches, note-value units and step values of the internal modulators
// (666..688), source, controller and initial value of the external ones (691..693), and one row
// of either's target list with its curve or table (696..705). Values travel raw whatever the
// representation; asked for a text they answer an empty one. A modulator of another kind than
// the tag needs, and a row, table step or step index outside its range, answer as missing and
// are not written. The frame matches each other edited group's modulator by class id.
// Writes only store into the blocks, apart from a new curve or table from the real-time pool and
// the external-source lookup, which changes in place on the audio thread: audio-thread safe.

#include "Parameters/BEngineParameters.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTarget.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Model/BNoteValue.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BSoundObj.h"

#include <cmath>
#include <cstdint>

namespace {

using Mod = BParInternalMod;

enum : std::int32_t {
    kKind = 666,
    kType = 667,
    kBypass = 668,
    kFreqUnit = 669,
    kRetrigger = 670,
    kFadeInUnit = 672,
    kNormalizeMulti = 673,
    kAttackUnit = 674,
    kHoldUnit = 675,
    kDecayUnit = 676,
    kReleaseUnit = 677,
    kDecay1Unit = 678,
    kDecay2Unit = 679,
    kDBDFlag = 680,
    kNoteOffLess = 681,
    kCopyFlexEnv = 682,
    kRecompute = 683,
    kSingleTrigger = 684,
    kStepValue = 685,
    kNumSteps = 686,
    kGlideMode = 687,
    kGlideUnit = 688,
    kExtSource = 691,
    kExtController = 692,
    kExtInitialValue = 693,
    kRowTarget = 696,
    kRowInvert = 697,
    kRowSmoothing = 698,
    kRowEnabled = 699,
    kRowTableStep = 701,
    kRowStepChanged = 702,
    kRowEdited = 704,
    kRowUseTable = 705,
};

constexpr int kNumRows = BParModTargetList::kNumTargets;

bool inRange(std::int32_t v, std::int32_t lo, std::int32_t hi) noexcept { return v >= lo && v <= hi; }

// ---- answers ------------------------------------------------------------------------------------

// A present value: the raw field, true for the existence query, no text.
BParVal present(const EP_ValueConverter& conv, const BParVal& raw) noexcept {
    switch (conv.Rep()) {
    case BParProperties::repDisplay: return BParVal(EP_ValueConverter::EmptyText());
    case BParProperties::repExists: return BParVal(true);
    default: return raw;
    }
}
BParVal present(const EP_ValueConverter& conv, int raw) noexcept { return present(conv, BParVal(raw)); }
BParVal present(const EP_ValueConverter& conv, bool raw) noexcept { return present(conv, BParVal(raw)); }
BParVal present(const EP_ValueConverter& conv, float raw) noexcept { return present(conv, BParVal(raw)); }

// A value that answers in every representation, the existence query included; 0 when missing.
BParVal everywhere(const EP_ValueConverter& conv, int raw) noexcept {
    return conv.Rep() == BParProperties::repDisplay ? BParVal(EP_ValueConverter::EmptyText()) : BParVal(raw);
}

// ---- incoming values ----------------------------------------------------------------------------

// A raw float value, whatever the representation. Not-a-number and infinities are no value: they
// would poison the modulation output.
bool floatOf(const ep::WriteContext& w, float& v) noexcept {
    v = w.value.GetF();
    return std::isfinite(v);
}

// The state a switch write asks for, as the modulator on switch reads it: the bool byte of a
// natural value, unity from 0.5, texts as numbers from 0.5.
bool switchOf(const ep::WriteContext& w) noexcept {
    switch (w.conv.Rep()) {
    case BParProperties::repNatural: return ep::FlagOf(w.value);
    case BParProperties::repUnity: return w.value.GetF() >= 0.5f;
    case BParProperties::repDisplay:
        return w.value.GetS() != nullptr && BSoundObj::DisplayToNat_Identity(w.value.GetS()) >= 0.5f;
    default: return false;
    }
}

// ---- internal modulators ------------------------------------------------------------------------

Mod* internalOf(const ep::Objects& o) noexcept {
    return inRange(o.objectIdx, 0, BGroup::kNumIntMods - 1) ? o.intMod : nullptr;
}

bool isEnvelope(const Mod& m, std::int32_t type) noexcept { return m.kind == Mod::kindEnvelope && m.envType == type; }

// The note value a unit tag chooses and the parameter it belongs to; none when the modulator's
// kind or envelope type has no such value.
struct Unit {
    BNoteValue* note = nullptr;
    float* value = nullptr;
};

Unit unitOf(Mod& m, std::int32_t tag) noexcept {
    BParEnv_AHDSR& a = m.env.envAHDSR;
    BParEnv_DBD& d = m.env.envDBD;
    const bool ahdsr = isEnvelope(m, Mod::envAHDSR);
    const bool dbd = isEnvelope(m, Mod::envDBD);
    switch (tag) {
    case kFreqUnit:
        if (m.kind == Mod::kindLFO)
            return {&m.lfoFreqNote, &m.lfoFrequency};
        if (m.kind == Mod::kindStep)
            return {&m.stepFreqNote, &m.stepFrequency};
        return {};
    case kFadeInUnit: return m.kind == Mod::kindLFO ? Unit{&m.lfo.noteDelay, &m.lfo.delay} : Unit{};
    case kAttackUnit: return ahdsr ? Unit{&a.noteAttack, &a.attack} : Unit{};
    case kHoldUnit: return ahdsr ? Unit{&a.noteHold, &a.hold} : Unit{};
    case kDecayUnit: return ahdsr ? Unit{&a.noteDecay, &a.decay} : Unit{};
    case kReleaseUnit: return ahdsr ? Unit{&a.noteRelease, &a.release} : Unit{};
    case kDecay1Unit: return dbd ? Unit{&d.noteDecay1, &d.decay1} : Unit{};
    case kDecay2Unit: return dbd ? Unit{&d.noteDecay2, &d.decay2} : Unit{};
    case kGlideUnit: return m.kind == Mod::kindGlide ? Unit{&m.glide.noteCoef, &m.glide.coef} : Unit{};
    default: return {};
    }
}

bool isUnitTag(std::int32_t tag) noexcept {
    return tag == kFreqUnit || tag == kFadeInUnit || inRange(tag, kAttackUnit, kDecay2Unit) || tag == kGlideUnit;
}

// A switch a tag names; null when the modulator's kind or envelope type has none.
bool* flagOf(Mod& m, std::int32_t tag) noexcept {
    switch (tag) {
    case kBypass: return &m.bypass;
    case kRetrigger: return &m.retrigger;
    case kNormalizeMulti: return m.kind == Mod::kindLFO ? &m.lfo.normalizeMultiLFO : nullptr;
    case kDBDFlag: return isEnvelope(m, Mod::envDBD) ? &m.env.envDBD.dbdSwitch : nullptr;
    case kNoteOffLess: return isEnvelope(m, Mod::envAHDSR) ? &m.env.envAHDSR.noteOffLessMode : nullptr;
    case kSingleTrigger: return m.kind == Mod::kindStep ? &m.arp.singleTrigger : nullptr;
    default: return nullptr;
    }
}

// The type selector of the modulator's kind with the values its stored form can hold; null for
// kinds without one. A value outside would make the instrument unsavable.
struct Selector {
    std::int32_t* field = nullptr;
    std::int32_t lo = 0, hi = 0;
};

Selector selectorOf(Mod& m, std::int32_t tag) noexcept {
    if (tag == kType) {
        switch (m.kind) {
        case Mod::kindLFO: return {&m.lfoWaveform, BParLFO::sine, BParLFO::multiDigital};
        case Mod::kindEnvelope: return {&m.envType, Mod::envAHDSR, Mod::envDBD};
        case Mod::kindStep: return {&m.stepKind, BParArp::type32Step, BParArp::type32Step};
        default: return {};
        }
    }
    if (tag == kNumSteps && m.kind == Mod::kindStep)
        return {&m.arp.numSteps, 1, BParArp::kMaxSteps};
    if (tag == kGlideMode && m.kind == Mod::kindGlide)
        return {&m.glideKind, BParGlide::speed, BParGlide::time};
    return {};
}

BParVal getInternal(const ep::Objects& o, const EP_ValueConverter& conv) noexcept {
    const std::int32_t tag = conv.Tag();
    Mod* m = internalOf(o);
    if (tag == kKind)
        return everywhere(conv, m != nullptr ? static_cast<int>(m->kind) : 0);
    if (tag == kType) {
        if (m == nullptr)
            return everywhere(conv, 0);
        const Selector type = selectorOf(*m, tag);
        return everywhere(conv, type.field != nullptr ? static_cast<int>(*type.field) : -1);
    }
    if (m == nullptr)
        return conv.Missing();
    if (isUnitTag(tag)) {
        const Unit unit = unitOf(*m, tag);
        if (unit.note != nullptr)
            return present(conv, unit.note->GetNoteValue());
        // Modulators without a rate of their own answer one beat, unsynchronised.
        return tag == kFreqUnit ? present(conv, 1) : conv.Missing();
    }
    if (bool* flag = flagOf(*m, tag))
        return present(conv, *flag);
    if (tag == kStepValue) {
        if (m->kind != Mod::kindStep || !inRange(o.genericIdx, 0, BParArp::kMaxSteps - 1))
            return conv.Missing();
        return present(conv, m->arp.steps[o.genericIdx]);
    }
    const Selector sel = selectorOf(*m, tag);
    return sel.field != nullptr ? present(conv, static_cast<int>(*sel.field)) : conv.Missing();
}

// The flexible envelope of the addressed group travels whole into the corresponding one.
void copyFlexibleEnvelope(const Mod* from, Mod& to) noexcept {
    if (from == nullptr || from == &to || !isEnvelope(*from, Mod::envMultiStage) || !isEnvelope(to, Mod::envMultiStage))
        return;
    const BParEnv_QZ7& src = from->env.envQZ7;
    BParEnv_QZ7& dst = to.env.envQZ7;
    for (int s = 0; s < BParEnv_QZ7::kMaxStages; ++s)
        dst.stages[s] = src.stages[s];
    dst.loopEnd = src.loopEnd;
    dst.loopStart = src.loopStart;
    dst.releaseEnd = src.releaseEnd;
    dst.noteGrid = src.noteGrid;
}

// The addressed group's internal modulator of the object index, the reference of 682 and 685.
const Mod* referenceOf(const ep::Objects& o, const ep::WriteContext& w) noexcept {
    if (w.addressedGroup == nullptr || !inRange(o.objectIdx, 0, BGroup::kNumIntMods - 1))
        return nullptr;
    const Mod* m = w.addressedGroup->intMods.Get(o.objectIdx);
    return m != nullptr && m->IsInUse() ? m : nullptr;
}

void setInternal(const ep::Objects& o, const ep::WriteContext& w, ep::WriteResult& result) noexcept {
    const std::int32_t tag = w.conv.Tag();
    Mod* m = internalOf(o);
    if (tag == kRecompute) {
        if (o.engine != nullptr)
            o.engine->RecomputeNoteValuesActive();
        return;
    }
    if (isUnitTag(tag)) {
        const Unit unit = m != nullptr ? unitOf(*m, tag) : Unit{};
        if (unit.note != nullptr)
            unit.note->setNoteValue2(w.value.GetI(), *unit.value);
        else if (tag != kFreqUnit || m == nullptr)
            result.skipRebuild = true; // nothing stored
        if (o.engine != nullptr)
            o.engine->RecomputeNoteValuesActive();
        return;
    }
    if (m == nullptr || tag == kKind) {
        result.skipRebuild = true;
        return;
    }
    if (bool* flag = flagOf(*m, tag)) {
        *flag = ep::FlagOf(w.value);
        return;
    }
    switch (tag) {
    case kType: {
        // Another kind has no type: nothing is stored, the group is still rebuilt.
        const Selector type = selectorOf(*m, tag);
        if (type.field != nullptr && inRange(w.value.GetI(), type.lo, type.hi))
            *type.field = w.value.GetI();
        return;
    }
    case kCopyFlexEnv:
        if (o.group != w.addressedGroup)
            copyFlexibleEnvelope(referenceOf(o, w), *m);
        return;
    case kStepValue: {
        // Step n means the same step only in step modulators of equal length.
        const Mod* ref = referenceOf(o, w);
        float v = 0.0f;
        if (m->kind == Mod::kindStep && ref != nullptr && ref->kind == Mod::kindStep &&
            ref->arp.numSteps == m->arp.numSteps && inRange(o.genericIdx, 0, BParArp::kMaxSteps - 1) && floatOf(w, v))
            m->arp.steps[o.genericIdx] = v;
        return;
    }
    default: {
        const Selector sel = selectorOf(*m, tag);
        if (sel.field != nullptr && inRange(w.value.GetI(), sel.lo, sel.hi))
            *sel.field = w.value.GetI();
        else
            result.skipRebuild = true;
        return;
    }
    }
}

// ---- external modulators ------------------------------------------------------------------------

// Slot of a group's external modulator block; -1 when the group does not hold it.
int extSlotOf(const BGroup& group, const BParExternalMod* mod) noexcept {
    for (int m = 0; m < BGroup::kNumExtMods; ++m)
        if (group.extMods.Get(m) == mod)
            return m;
    return -1;
}

BParVal getExternal(const ep::Objects& o, const EP_ValueConverter& conv) noexcept {
    const BParExternalMod* m = o.extMod;
    switch (static_cast<std::int32_t>(conv.Tag())) {
    case kExtSource: return m != nullptr ? present(conv, static_cast<int>(m->source)) : conv.Missing();
    case kExtController: return m != nullptr ? present(conv, static_cast<int>(m->ccNumber)) : conv.Missing();
    default: return everywhere(conv, m != nullptr ? static_cast<int>(m->initialValue) : 0);
    }
}

void setExternal(const ep::Objects& o, const ep::WriteContext& w, ep::WriteResult& result) noexcept {
    BParExternalMod* m = o.extMod;
    if (m == nullptr) {
        result.skipRebuild = true;
        return;
    }
    const std::int32_t tag = w.conv.Tag();
    if (tag == kExtInitialValue) {
        m->initialValue = static_cast<std::int16_t>(w.value.GetI() & 0xFFFF);
        return;
    }
    const auto oldSource = static_cast<BExternalModSource::eSource>(m->source);
    const std::uint8_t oldCC = m->ccNumber;
    auto newSource = oldSource;
    std::uint8_t newCC = oldCC;
    if (tag == kExtSource) {
        // A source without a stored code could not be saved.
        if (ConvertToInt(static_cast<BExternalModSource::eSource>(w.value.GetI())) < 0) {
            result.skipRebuild = true;
            return;
        }
        newSource = static_cast<BExternalModSource::eSource>(w.value.GetI());
        m->source = newSource;
        m->kind = newSource != BExternalModSource::none ? BParExternalMod::kindExternal : BParExternalMod::kindNone;
    } else {
        newCC = static_cast<std::uint8_t>(w.value.GetI() & 0xFF);
        m->ccNumber = newCC;
    }
    // Modulators edited together stay linked.
    m->classId = w.firstUniqueModClassId;
    if (o.program != nullptr && o.group != nullptr) {
        const int slot = extSlotOf(*o.group, m);
        if (slot >= 0)
            o.program->modifyExtModulatorLookupInfo(oldSource, oldCC, newSource, newCC, o.groupIdx, slot,
                                                    o.engine != nullptr ? o.engine->GetJobManager() : nullptr);
    }
}

// ---- target rows --------------------------------------------------------------------------------

// The target list of a row tag: 0..15 an internal modulator, 16..47 external modulator - 16. A
// reference (kind 6) is read but never edited.
BParModTargetList* rowsOf(const ep::Objects& o, bool forWrite, BParModBase** owner = nullptr) noexcept {
    if (inRange(o.objectIdx, 0, BGroup::kNumIntMods - 1)) {
        if (o.intMod == nullptr || (forWrite && o.intMod->kind == Mod::kindXRef))
            return nullptr;
        if (owner != nullptr)
            *owner = o.intMod;
        return &o.intMod->targetList;
    }
    if (inRange(o.objectIdx, BGroup::kNumIntMods, BGroup::kNumMods - 1) && o.extMod != nullptr) {
        if (owner != nullptr)
            *owner = o.extMod;
        return &o.extMod->targetList;
    }
    return nullptr;
}

// The row a tag names, -1 for none. 696..698 take row 0 for a generic index outside 0..15 (the
// invert flag's writer takes 16..31 as row - 16, as the intensity does, so both halves of a
// signed intensity land on one row); 699, 704 and 705 the generic index itself; 701 and 702 its
// high 16 bits.
int rowOf(std::int32_t tag, int genericIdx, bool forWrite) noexcept {
    switch (tag) {
    case kRowInvert:
        if (forWrite && inRange(genericIdx, kNumRows, 2 * kNumRows - 1))
            return genericIdx - kNumRows;
        [[fallthrough]];
    case kRowTarget:
    case kRowSmoothing: return inRange(genericIdx, 0, kNumRows - 1) ? genericIdx : 0;
    case kRowTableStep:
    case kRowStepChanged: {
        const int row = static_cast<std::int16_t>((static_cast<std::uint32_t>(genericIdx) >> 16) & 0xFFFFu);
        return inRange(row, 0, kNumRows - 1) ? row : -1;
    }
    default: return inRange(genericIdx, 0, kNumRows - 1) ? genericIdx : -1;
    }
}

// The table step of 701 and 702: the low 16 bits; -1 outside the table.
int stepOf(int genericIdx) noexcept {
    const int step = static_cast<int>(static_cast<std::uint32_t>(genericIdx) & 0xFFFFu);
    return step < BModTable::kNumSteps ? step : -1;
}

BParVal getRow(const ep::Objects& o, const EP_ValueConverter& conv) noexcept {
    const std::int32_t tag = conv.Tag();
    BParModTargetList* rows = rowsOf(o, false);
    const int r = rowOf(tag, o.genericIdx, false);
    if (rows == nullptr || r < 0)
        return conv.Missing();
    const BModTarget& row = rows->targets[r];
    switch (tag) {
    case kRowTarget: {
        const bool legacy = row.targetId == BModTargetBase::targetIntensity &&
                            (row.flags & BModTarget::kFlagIntensityVariant) != 0;
        return present(conv, legacy ? BModTargetBase::targetLegacyAddIntensity : static_cast<int>(row.targetId));
    }
    case kRowInvert: return conv.Raw(int{(row.flags & BModTarget::kFlagInvert) != 0});
    case kRowSmoothing: return present(conv, static_cast<int>(row.delay));
    case kRowEnabled: return present(conv, row.TransformationActive());
    case kRowTableStep: {
        const int step = stepOf(o.genericIdx);
        if (!row.TransformationIsTable() || step < 0)
            return conv.Missing();
        return present(conv, row.table->steps[step]);
    }
    default: return present(conv, row.TransformationIsTable());
    }
}

// Switches a row in table mode without a table back to its curve, giving it the identity curve
// when it has none either; false when the pool has no block for it.
bool ensureTransformation(BModTarget& row) noexcept {
    if (row.tableMode && row.table == nullptr)
        row.tableMode = false;
    return row.tableMode || row.EnsureDefaultCurve();
}

void setTransformationActive(BModTarget& row, bool on) noexcept {
    bool& active = row.tableMode ? row.table->tableActive : row.curve->curveActive;
    if (active != on)
        row.changed = true;
    active = on;
}

void setRow(const ep::Objects& o, const ep::WriteContext& w, ep::WriteResult& result) noexcept {
    const std::int32_t tag = w.conv.Tag();
    BParModBase* owner = nullptr;
    BParModTargetList* rows = rowsOf(o, true, &owner);
    const int r = rowOf(tag, o.genericIdx, true);
    if (rows == nullptr || r < 0) {
        result.skipRebuild = true;
        return;
    }
    BModTarget& row = rows->targets[r];
    const int value = w.value.GetI();
    switch (tag) {
    case kRowTarget: {
        // Grains exist only in the machines that play them.
        const std::int32_t mode = o.group != nullptr ? o.group->srcMode.mode : BParSrcMode::srcSampler;
        const bool grains = mode == BParSrcMode::srcToneMachine || mode == BParSrcMode::srcTimeMachine ||
                            mode == BParSrcMode::srcBeatMachine || mode == BParSrcMode::srcTimeMachine2 ||
                            mode == BParSrcMode::srcTimeMachinePro;
        if (value == BModTargetBase::targetGrainSpeed && !grains)
            return;
        if (o.intMod != nullptr && owner == o.intMod)
            o.intMod->classId = w.firstUniqueModClassId;
        else if (o.extMod != nullptr)
            o.extMod->classId = w.firstUniqueModClassId;
        const bool legacy = value == BModTargetBase::targetLegacyAddIntensity;
        row.targetId = legacy ? BModTargetBase::targetIntensity : value;
        row.flags = static_cast<std::uint8_t>(legacy ? row.flags | BModTarget::kFlagIntensityVariant
                                                     : row.flags & ~BModTarget::kFlagIntensityVariant);
        row.changed = true;
        return;
    }
    case kRowInvert:
        row.flags = static_cast<std::uint8_t>(switchOf(w) ? row.flags | BModTarget::kFlagInvert
                                                          : row.flags & ~BModTarget::kFlagInvert);
        return;
    case kRowSmoothing:
        row.delay = static_cast<std::int16_t>(value & 0xFFFF);
        row.changed = true;
        return;
    case kRowEnabled:
        if (ensureTransformation(row))
            setTransformationActive(row, ep::FlagOf(w.value));
        return;
    case kRowTableStep:
    case kRowStepChanged: {
        // The running modulator takes the changed steps again; no rebuild.
        result.skipRebuild = true;
        const int step = stepOf(o.genericIdx);
        float v = 0.0f;
        if (!row.TransformationIsTable() || step < 0)
            return;
        if (tag == kRowStepChanged) {
            row.table->ClearChanged(step);
            return;
        }
        if (!floatOf(w, v))
            return;
        row.table->steps[step] = v;
        // Interpolation reaches over the neighbours of a step.
        row.table->MarkChanged(step);
        row.table->MarkChanged(step + 1);
        row.table->MarkChanged(step - 1);
        return;
    }
    case kRowEdited:
        if (row.TransformationCreated())
            row.changed = true;
        return;
    default: // kRowUseTable
        if (ep::FlagOf(w.value)) {
            if (row.curve != nullptr && !row.tableMode && row.ConvertCurveToTable())
                row.changed = true;
        } else if (row.TransformationIsTable()) {
            row.tableMode = false;
            row.EnsureDefaultCurve();
            row.changed = true;
        }
        return;
    }
}

} // namespace

namespace ep {

bool IsModRowTag(BParTag t) noexcept {
    const std::int32_t tag = t;
    return (inRange(tag, kKind, kGlideUnit) && tag != 671) || inRange(tag, kExtSource, kExtInitialValue) ||
           inRange(tag, kRowTarget, kRowEnabled) || tag == kRowTableStep || tag == kRowStepChanged ||
           tag == kRowEdited || tag == kRowUseTable;
}

bool GetGroupModRowPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    const std::int32_t tag = conv.Tag();
    // Commands without a value to read.
    if (tag == kCopyFlexEnv || tag == kRecompute || tag == kRowStepChanged || tag == kRowEdited)
        return false;
    if (tag <= kGlideUnit)
        out = getInternal(o, conv);
    else if (tag <= kExtInitialValue)
        out = getExternal(o, conv);
    else
        out = getRow(o, conv);
    return true;
}

void SetGroupModRowPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    const std::int32_t tag = w.conv.Tag();
    if (tag <= kGlideUnit)
        setInternal(o, w, result);
    else if (tag <= kExtInitialValue)
        setExternal(o, w, result);
    else
        setRow(o, w, result);
}

} // namespace ep
