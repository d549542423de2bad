/*
 * Keeps one modulator object per modulator index in step with the group's parameter blocks. The
 * index space is shared: internal modulators come first, external ones follow from kNumIntMods on.
 * UpdateModTemplates packs a block's identity into a class id and compares it with the id stored
 * in the slot's object, which decides whether the object is kept or replaced. The kind code
 * methods give identities in the same style, with -1 for nothing to build.
 */
#include "Engine/BGroup.h"

#include "Engine/Misc/BContMod.h"

#include <cstdint>

bool BGroup::IsModInUse(int m) const noexcept {
    if (m >= 0 && m < kNumIntMods) {
        const BParInternalMod* mod = intMods.Get(m);
        return mod != nullptr && mod->IsInUse();
    }
    if (m >= kNumIntMods && m < kNumMods) {
        const BParExternalMod* mod = extMods.Get(m - kNumIntMods);
        return mod != nullptr && mod->IsInUse();
    }
    return false;
}

std::int32_t BGroup::GetModKindCode(int m) const noexcept {
    if (!IsModInUse(m))
        return -1;
    if (m < kNumIntMods) {
        const BParInternalMod* block = intMods.Get(m);
        // Kind 2 with sub-kind 3 gives 0x10203. UpdateModTemplates packs its class id the same
        // way, so both places must change together.
        return 0x10000 | block->kind << 8 | block->GetSubKind();
    }
    const BParExternalMod* block = extMods.Get(m - kNumIntMods);
    std::int32_t code = 0x20000 | block->kind << 8 | block->source;
    // The controller number joins the identity: controller 7 adds 0x07000000, so choosing another
    // controller counts as a new source.
    if (block->source == BExternalModSource::midiController)
        code |= static_cast<std::int32_t>(static_cast<std::uint32_t>(block->ccNumber) << 24);
    return code;
}

std::int32_t BGroup::GetMachineKindCode() const noexcept {
    if (srcMode.mode == BParSrcMode::srcSampler || srcMode.mode == BParSrcMode::srcDFD)
        return -1;
    // Mode 5 with the DC filter on gives 0x30501, so toggling the filter alone changes the code.
    return 0x30000 | srcMode.mode << 8 | (srcMode.dcFilter ? 1 : 0);
}

std::int32_t BGroup::GetFXKindCode(int slot) const noexcept {
    const BParFX* fx = slot >= 0 && slot < kNumFX ? effects.Get(slot) : nullptr;
    if (fx == nullptr || fx->effectType == BParFX::typeNone)
        return -1;
    return BParFX::ClassIdFor(fx->effectType, fx->filterType);
}

bool BGroup::IsModActive(int m) const noexcept {
    return IsModInUse(m) && modTemplates[m].GetActive() != nullptr;
}

void BGroup::UpdateModTemplates(float rate, bool keepObjects) {
    for (int m = 0; m < kNumMods; ++m) {
        BSoundObjContainer& slot = modTemplates[m];
        if (!IsModInUse(m)) {
            slot.Clear();
            continue;
        }
        std::int32_t kind = 0;
        std::int32_t classId = 0;
        bool bypass = false;
        if (m < kNumIntMods) {
            const BParInternalMod* block = intMods.Get(m);
            kind = block->kind;
            classId = 0x10000 | block->kind << 8 | block->GetSubKind();
            bypass = block->bypass;
        } else {
            const BParExternalMod* block = extMods.Get(m - kNumIntMods);
            classId = 0x20000 | block->kind << 8 | block->source;
            if (block->source == BExternalModSource::midiController)
                classId |= static_cast<std::int32_t>(static_cast<std::uint32_t>(block->ccNumber) << 24);
            bypass = block->bypass;
        }
        // A new kind, sub-kind or source needs a new object; value edits keep it.
        auto* mod = dynamic_cast<BContMod*>(slot.object);
        // An empty slot also lands here, because the cast of a null object yields null.
        if (mod == nullptr || mod->classId != classId) {
            mod = slot.Create<BContMod>();
            if (mod == nullptr)
                continue; // no pool block: the slot stays empty and a later rebuild retries
            mod->classId = classId;
            mod->kind = kind;
            mod->modIndex = m;
            // Modulators run once per 32 frames.
            mod->Initialize(rate * 0.03125f);
        } else if (!keepObjects) {
            // Only a matching object depends on keepObjects; a new one was just initialized.
            mod->Reset();
        }
        mod->bypass = bypass;
        slot.active = true;
    }
}
