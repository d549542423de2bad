#include "Engine/BGroup.h"

#include "Engine/Misc/BContMod.h"
#include "Engine/BModTargetBase.h"

#include <cstdint>
#include <limits>

namespace {

constexpr short kCountLimit = std::numeric_limits<short>::max();

const BParModTargetList* targetsOf(const BGroup& group, int m) noexcept {
    if (m >= 0 && m < BGroup::kNumIntMods) {
        const BParInternalMod* mod = group.intMods.Get(m);
        return mod != nullptr ? &mod->targetList : nullptr;
    }
    if (m >= BGroup::kNumIntMods && m < BGroup::kNumMods) {
        const BParExternalMod* mod = group.extMods.Get(m - BGroup::kNumIntMods);
        return mod != nullptr ? &mod->targetList : nullptr;
    }
    return nullptr;
}

// Active and of the given external kind; false for internal indexes.
bool isExternalOfKind(const BGroup& group, int m, std::int32_t kind) noexcept {
    if (m < BGroup::kNumIntMods || !group.IsModActive(m))
        return false;
    const BParExternalMod* mod = group.extMods.Get(m - BGroup::kNumIntMods);
    return mod != nullptr && mod->kind == kind;
}

} // namespace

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
            mod->Reset();
        }
        mod->bypass = bypass;
        slot.active = true;
    }
}

void BGroup::IncreaseNumForeFathers(SmartArray<short, kNumMods>& counts, int b, int root) const {
    IncreaseNumForeFathers(counts, b, root, 0);
}

void BGroup::IncreaseNumForeFathers(SmartArray<short, kNumMods>& counts, int b, int root,
                                    std::uint64_t chain) const {
    if (b == root)
        return;
    if (b < 0)
        b = root;
    if (b >= kNumMods || !IsModActive(b))
        return;
    // A cycle that does not pass through root would never end: do not re-enter the chain.
    const std::uint64_t bit = std::uint64_t{1} << b;
    if ((chain & bit) != 0)
        return;
    // Every chain through a saturated modulator continues to its descendants, which are then
    // saturated too: stopping here bounds the walk on densely connected modulators.
    if (counts[b] >= kCountLimit)
        return;
    ++counts[b];
    const BParModTargetList* list = targetsOf(*this, b);
    const int n = list->GetCount();
    for (int i = 0; i < n; ++i) {
        const BModTarget& t = list->targets[i];
        if (!BModTargetBase::TargetIsModulator(t.targetId) || t.objIdx < 0)
            continue;
        const int g = t.objIdx;
        if (g == b)
            return;
        IncreaseNumForeFathers(counts, g, root, chain | bit);
    }
}

void BGroup::CaclulateModExecutionOrder() {
    for (auto& e : m_modExecOrder)
        e = -1;
    SmartArray<bool, kNumMods> placed;
    placed.Fill(false);
    int n = 0;
    auto append = [&](int m) {
        placed[m] = true;
        m_modExecOrder[n++] = static_cast<std::int16_t>(m);
    };

    // External sources feed the others, so they run first.
    for (int m = kNumIntMods; m < kNumMods; ++m)
        if (isExternalOfKind(*this, m, BParExternalMod::kindExternal))
            append(m);

    SmartArray<short, kNumMods> counts;
    counts.Fill(-1);
    for (int m = 0; m < kNumMods; ++m)
        if (!placed[m] && IsModActive(m))
            IncreaseNumForeFathers(counts, -1, m);

    short maxLevel = 0;
    for (short c : counts)
        if (c > maxLevel)
            maxLevel = c;
    for (int level = 0; level <= maxLevel; ++level)
        for (int m = 0; m < kNumMods; ++m)
            if (!placed[m] && counts[m] == level)
                append(m);

    for (int m = kNumIntMods; m < kNumMods; ++m)
        if (!placed[m] && isExternalOfKind(*this, m, BParExternalMod::kindZoneEnvelope))
            append(m);
}
