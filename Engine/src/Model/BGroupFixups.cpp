// Repairs of a group's internal references: modulation targets and automation objects that name
// effect slots or modulators which no longer fit, and the conversions of older file formats.

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParProperties.h"

#include <algorithm>

namespace {

// Keeps a group's modulation entries and automation objects in step with the effect slots and
// modulators they index, and rescales values stored by older formats. The Insert methods turn a
// target or tag number into an effect type through a table, then write the lowest slot holding
// that type. The purge methods ask the indexed block whether it still accepts the reference and
// drop the entry if not. The Adapt methods change stored values in place without marking them as
// converted, so a second run would apply the change again. Their order matters too: intensity
// scaling reads the slot indexes and the lo-fi settings that other methods here rewrite.
bool inRange(int v, int lo, int hi) noexcept { return v >= lo && v <= hi; }

// Both ends are inclusive, and type is compared with BParFX::effectType. Ranges within one table
// don't overlap, so a value matches at most one row and the row order carries no meaning.
struct TypeRange {
    int lo, hi, type;
};

// Modulation targets whose object index older files left to be found by effect type.
constexpr TypeRange kTargetTypes[] = {
    {27, 52, 8}, {55, 55, 22}, {58, 58, 11}, {65, 66, 13}, {69, 78, 27},
    {86, 86, 10}, {89, 89, 7}, {92, 94, 9}, {97, 100, 6},
};

// Automation tags of group effects whose slot older files left to be found by effect type.
constexpr TypeRange kAutomationTypes[] = {
    {25, 63, 8},    {70, 71, 11},   {74, 78, 13},   {81, 86, 14},   {89, 92, 15},   {95, 100, 16},
    {103, 110, 17}, {113, 119, 18}, {122, 129, 19}, {132, 138, 20}, {141, 146, 21}, {149, 149, 22},
    {152, 155, 23}, {158, 161, 9},  {164, 165, 10}, {168, 168, 7},  {171, 174, 2},  {177, 179, 24},
    {182, 184, 25}, {187, 193, 26}, {196, 205, 27},
};

// Target 70 lies in 69..78 and gives 27, while 53 falls in a gap and gives 0. Callers read 0 as
// "leave the entry alone", so no row may use 0 as its type.
template <std::size_t N>
int typeFor(const TypeRange (&table)[N], int value) noexcept {
    for (const TypeRange& r : table)
        if (inRange(value, r.lo, r.hi))
            return r.type;
    return 0;
}

// The lowest slot holding an effect of type; -1 when none does.
int firstSlotOfType(const BGroup& group, int type) noexcept {
    // Ascending order decides between duplicates: with the type in slots 2 and 5 the result is 2.
    for (int slot = 0; slot < BGroup::kNumFX; ++slot) {
        const BParFX* fx = group.effects.Get(slot);
        if (fx != nullptr && fx->effectType == type)
            return slot;
    }
    return -1;
}

// The effect block an object index names; null outside 0..7 or for an empty slot.
const BParFX* effectAt(const BGroup& group, int objIdx) noexcept {
    // The range test comes first because the index is stored data and may be negative or too large
    // for a slot.
    return inRange(objIdx, 0, BGroup::kNumFX - 1) ? group.effects.Get(objIdx) : nullptr;
}

// Calls fn(mod) for every modulator in use: internal 0..15, then external 0..31.
template <class Fn>
void forEachModInUse(BGroup& group, Fn&& fn) {
    // fn receives only the common base and no slot number, so code that must clear a slot runs its
    // own loops instead.
    for (int i = 0; i < BGroup::kNumIntMods; ++i)
        if (BParInternalMod* mod = group.intMods.Get(i); mod != nullptr && mod->IsInUse())
            fn(static_cast<BParModBase&>(*mod));
    for (int i = 0; i < BGroup::kNumExtMods; ++i)
        if (BParExternalMod* mod = group.extMods.Get(i); mod != nullptr && mod->IsInUse())
            fn(static_cast<BParModBase&>(*mod));
}

float engineRate(const BGroup& group) noexcept {
    // 0 stands for an unknown rate; callers test for it before dividing and then leave their
    // values unchanged.
    return group.engine != nullptr ? group.engine->sampleRate : 0.0f;
}

} // namespace

bool BGroup::CheckIfAnyModTargetsAreSendLevel() const {
    bool found = false;
    // The cast only satisfies the helper's non-const parameter; the lambda reads and changes
    // nothing. Once found is set, the remaining modulators are still visited but their inner loop
    // ends at once.
    forEachModInUse(const_cast<BGroup&>(*this), [&found](BParModBase& mod) {
        const int n = mod.targetList.GetCount();
        for (int b = 0; b < n && !found; ++b)
            found = BModTargetBase::TargetIsSendLevel(mod.targetList.targets[b].targetId);
    });
    return found;
}

void BGroup::RemoveUnusedModulators() {
    // An entry survives if the block at its objIdx exists, is in use and accepts the target id.
    // Targets that are neither modulators nor effects have no block to check and are kept.
    auto fits = [this](const BModTarget& entry) {
        const int id = entry.targetId;
        if (BModTargetBase::TargetIsModulator(id)) {
            const BParInternalMod* target = intMods.Get(entry.objIdx);
            return target != nullptr && target->IsInUse() && target->ModTargetsFits(id);
        }
        if (BModTargetBase::TargetIsEffect(id)) {
            const BParFX* fx = effectAt(*this, entry.objIdx);
            return fx != nullptr && fx->effectType != BParFX::typeNone && fx->ModTargetsFits(id);
        }
        return true;
    };
    // Returns whether the modulator was left without entries.
    auto purge = [&fits](BParModBase& mod) {
        BParModTargetList& list = mod.targetList;
        // b moves on only past a kept entry. After a removal the same index is tested again
        // against a freshly read count, so no entry is skipped.
        for (int b = 0; b < list.GetCount();) {
            if (fits(list.targets[b]))
                ++b;
            else
                list.RemoveEntry(b);
        }
        return list.GetCount() == 0;
    };
    // A modulator in use whose list was empty from the start is cleared as well. Internal
    // modulators go first, so the external ones are checked against the final internal state.
    for (int i = 0; i < kNumIntMods; ++i)
        if (BParInternalMod* mod = intMods.Get(i); mod != nullptr && mod->IsInUse() && purge(*mod))
            intMods.Clear(i);
    for (int i = 0; i < kNumExtMods; ++i)
        if (BParExternalMod* mod = extMods.Get(i); mod != nullptr && mod->IsInUse() && purge(*mod))
            extMods.Clear(i);
}

// Folds each cross-reference modulator into the modulator it names: its first target is appended
// to the owner's list and its own slot is freed. Returns whether anything was merged.
bool BGroup::PurgeXRefModulators() {
    bool merged = false;
    for (int i = 0; i < kNumIntMods; ++i) {
        BParInternalMod* xref = intMods.Get(i);
        if (xref == nullptr || !xref->IsInUse() || xref->kind != BParInternalMod::kindXRef)
            continue;
        // A reference to nothing, to itself or to a full list stays as it is: merging it would
        // lose the entry or write past the list.
        const int r = xref->xrefModIdx;
        BParInternalMod* owner = r != i ? intMods.Get(r) : nullptr;
        if (owner == nullptr || owner->targetList.GetCount() >= BParModTargetList::kNumTargets)
            continue;
        BParModTargetList& list = owner->targetList;
        // The old count is the index of the first free entry: an owner with 2 targets gets the new
        // one at index 2 and its count becomes 3. The check for a full list above keeps this index
        // within the array.
        const int at = list.GetCount();
        list.targets[at].CopyFieldsFrom(xref->targetList.targets[0]);
        // The name is reached through the list rather than the entry, so it is carried over
        // separately.
        list.SetTargetName(at, xref->targetList.GetTargetName(0));
        list.count = std::clamp(at + 1, 0, BParModTargetList::kNumTargets);
        // Clearing must come last, since xref still points into this slot while its entry and name
        // are copied.
        intMods.Clear(i);
        merged = true;
    }
    // One update after the loop covers all merges, and none runs when the group is unchanged.
    if (merged)
        UpdateTemplates(true, false, false, true);
    return merged;
}

int BGroup::PurgeInvalidAutomationObjects() {
    // Object codes hold a class number from bit 16 up, a kind in bits 8 to 15 and a detail in the
    // low byte. Mode 2 with the DC filter on gives 0x30201.
    const int sourceCode = (3 << 16) | ((srcMode.mode & 0xFF) << 8) | (srcMode.dcFilter ? 1 : 0);
    for (unsigned int j = 0; j < static_cast<unsigned int>(automation.Count());) {
        const BAutomationObject& object = automation[static_cast<int>(j)];
        const int tag = object.parTag;
        const int x = object.objIdx;
        // Tags outside the three bands below, such as 400, are kept without a check.
        bool keep = true;
        if (tag == parTagNone) {
            keep = false;
        } else if (inRange(tag, 19, 322)) {
            // A missing effect block always loses its object. A block of typeNone is matched with
            // code -1 instead, so ParTagMatchesObject decides.
            const BParFX* fx = effectAt(*this, x);
            const int code = fx != nullptr && fx->effectType != BParFX::typeNone ? fx->GetObjectCode() : -1;
            keep = fx != nullptr && BParProperties::ParTagMatchesObject(object.parTag, code);
        } else if (inRange(tag, 431, 466)) {
            const BParInternalMod* mod = intMods.Get(x);
            // The same packing with class 1: kind 2 with sub-kind 3 gives 0x10203. A modulator not
            // in use is matched with -1.
            const int code =
                mod != nullptr && mod->IsInUse()
                    ? (1 << 16) | ((mod->kind & 0xFF) << 8) | (mod->GetSubKind() & 0xFF)
                    : -1;
            keep = mod != nullptr && BParProperties::ParTagMatchesObject(object.parTag, code);
        } else if (inRange(tag, 2, 16)) {
            keep = BParProperties::ParTagMatchesObject(object.parTag, sourceCode);
        }
        // j stays put after a deletion so that the index is tested again against the new count.
        if (keep)
            ++j;
        else
            automation.DeleteIndex(j);
    }
    return 0;
}

// Scales one entry according to the current settings of the effect it points to. Where a case
// checks the type, an entry whose slot holds another effect keeps its intensity.
void BGroup::AdaptFXModIntensities(BModTarget& target) const {
    const BParFX* fx = effectAt(*this, target.objIdx);
    const int type = fx != nullptr ? fx->effectType : BParFX::typeNone;
    switch (target.targetId) {
    case 58:
        // The factor is what the drive leaves up to 1: with drive 0.25 an intensity of 0.8 becomes
        // 0.6.
        if (type == BParFX::typeDistortion)
            target.intensity *= 1.0f - fx->distortion.drive;
        break;
    case 86:
        // This halving doesn't depend on what the slot holds.
        target.intensity *= 0.5f;
        break;
    case 92:
        if (type == BParFX::typeLoFi)
            target.intensity *= 1.0f - fx->lofi.bits;
        break;
    case 93:
        if (type == BParFX::typeLoFi) {
            const float rate = engineRate(*this);
            // At 48000 Hz with downSample 0.5, an intensity of 0.6 becomes 0.5 * (1/3) * 0.6 =
            // 0.1.
            if (rate > 0.0f)
                target.intensity = (1.0f - fx->lofi.downSample) * (16000.0f / rate) * target.intensity;
        }
        break;
    case 94:
        if (type == BParFX::typeLoFi)
            target.intensity *= 1.0f - fx->lofi.noiseLevel;
        break;
    default:
        break;
    }
}

void BGroup::AdaptFXModIntensities() {
    // The version limits differ: external modulators convert up to 0x8F and only in their first
    // entry, internal ones up to 0x5F and across the whole list.
    for (int i = 0; i < kNumExtMods; ++i)
        if (BParExternalMod* mod = extMods.Get(i); mod != nullptr && mod->IsInUse() && mod->version <= 0x8F)
            AdaptFXModIntensities(mod->targetList.targets[0]);
    for (int i = 0; i < kNumIntMods; ++i) {
        BParInternalMod* mod = intMods.Get(i);
        if (mod == nullptr || !mod->IsInUse() || mod->version > 0x5F)
            continue;
        const int n = mod->targetList.GetCount();
        for (int b = 0; b < n; ++b)
            AdaptFXModIntensities(mod->targetList.targets[b]);
    }
}

bool BGroup::AdaptFilterModSettings() { return true; }

void BGroup::InsertModIdxFX() {
    forEachModInUse(*this, [this](BParModBase& mod) {
        const int n = mod.targetList.GetCount();
        for (int b = 0; b < n; ++b) {
            BModTarget& entry = mod.targetList.targets[b];
            // Target 93 maps to type 9, so its entry gets the lowest slot with that effect,
            // replacing any index already there. If no slot has the type, the old index stays.
            const int type = typeFor(kTargetTypes, entry.targetId);
            const int slot = type != 0 ? firstSlotOfType(*this, type) : -1;
            if (slot >= 0)
                entry.objIdx = static_cast<std::int8_t>(slot);
        }
    });
}

void BGroup::InsertAutObjIdxFX() {
    for (BAutomationObject& object : automation) {
        // Works like InsertModIdxFX but with the tag table: tag 165 maps to type 10.
        const int type = typeFor(kAutomationTypes, object.parTag);
        const int slot = type != 0 ? firstSlotOfType(*this, type) : -1;
        if (slot >= 0)
            object.objIdx = slot;
    }
}

// For old step modulators that drive pitch, flips the sign of the entries in other modulators that
// point at them through target 21. The step modulator's own list isn't changed.
bool BGroup::AdaptWrongArpModDirection() {
    bool failed = false;
    for (int i = 0; i < kNumIntMods; ++i) {
        const BParInternalMod* step = intMods.Get(i);
        if (step == nullptr || !step->IsInUse() || step->kind != BParInternalMod::kindStep || step->stepVersion > 0x6F)
            continue;
        const BParModTargetList& own = step->targetList;
        bool onPitch = false;
        for (int b = 0; b < own.GetCount(); ++b)
            onPitch = onPitch || own.targets[b].targetId == BModTargetBase::targetPitch;
        if (!onPitch)
            continue;
        // A step modulator with further targets beside pitch is left alone and makes the result
        // false. The loop still goes on, so false can be returned after others were converted.
        if (own.GetCount() != 1) {
            failed = true;
            continue;
        }
        // Both the target id and the index must match: with i = 3, an intensity of 0.3 aimed at
        // modulator 3 becomes -0.3, while one aimed at modulator 4 stays.
        auto negate = [i](BParModBase& mod) {
            const int n = mod.targetList.GetCount();
            for (int b = 0; b < n; ++b) {
                BModTarget& entry = mod.targetList.targets[b];
                if (entry.targetId == 21 && entry.objIdx == i)
                    entry.intensity = -entry.intensity;
            }
        };
        for (int k = 0; k < kNumIntMods; ++k)
            if (BParInternalMod* mod = intMods.Get(k); k != i && mod != nullptr && mod->IsInUse())
                negate(*mod);
        for (int k = 0; k < kNumExtMods; ++k)
            if (BParExternalMod* mod = extMods.Get(k); mod != nullptr && mod->IsInUse())
                negate(*mod);
    }
    return !failed;
}

void BGroup::AdaptLoFiDownsampleRatePreV2() {
    const float rate = engineRate(*this);
    if (rate <= 0.0f)
        return;
    for (int slot = 0; slot < kNumFX; ++slot) {
        BParFX* fx = effects.Get(slot);
        // Exactly 1.0 is exempt from scaling. At 48000 Hz the factor is 1/3, so 0.75 becomes 0.25.
        if (fx != nullptr && fx->effectType == BParFX::typeLoFi && fx->lofi.downSample != 1.0f)
            fx->lofi.downSample *= 16000.0f / rate;
    }
}
