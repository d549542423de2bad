// The modulator execution order of a group: external sources first, then every other active
// modulator after the ones that modulate it, by the number of modulation chains that reach it.

#include "Engine/Model/BGroup.h"

#include "Engine/Modulation/BModTargetBase.h"

#include <algorithm>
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

// Calls visit(g) for each modulator g that modulator m's assignments name, in list order. An
// assignment naming m itself ends the walk: what follows it is not part of any chain.
template <class Visit>
void forEachModulatedModulator(const BGroup& group, int m, Visit&& visit) {
    const BParModTargetList* list = targetsOf(group, m);
    const int n = list != nullptr ? list->GetCount() : 0;
    for (int i = 0; i < n; ++i) {
        const BModTarget& t = list->targets[i];
        if (!BModTargetBase::TargetIsModulator(t.targetId) || t.objIdx < 0)
            continue;
        if (t.objIdx == m)
            return;
        visit(static_cast<int>(t.objIdx));
    }
}

// Active and of the given external kind; false for internal indexes.
bool isExternalOfKind(const BGroup& group, int m, std::int32_t kind) noexcept {
    if (m < BGroup::kNumIntMods || !group.IsModActive(m))
        return false;
    const BParExternalMod* mod = group.extMods.Get(m - BGroup::kNumIntMods);
    return mod != nullptr && mod->kind == kind;
}

} // namespace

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
    forEachModulatedModulator(*this, b, [&](int g) { IncreaseNumForeFathers(counts, g, root, chain | bit); });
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
    if (!CountForeFathersAcyclic(counts, placed)) {
        counts.Fill(-1);
        for (int m = 0; m < kNumMods; ++m)
            if (!placed[m] && IsModActive(m))
                IncreaseNumForeFathers(counts, -1, m);
    }

    // Level by level from 0, each level in index order: the counted modulators sorted by count,
    // stably (a level-by-level scan would take up to 32768 passes over the 48). By insertion, as
    // the library's stable sort may take heap memory and this may run on the audio thread.
    SmartArray<int, kNumMods> byLevel;
    int numLevelled = 0;
    for (int m = 0; m < kNumMods; ++m) {
        if (placed[m] || counts[m] < 0)
            continue;
        int at = numLevelled++;
        for (; at > 0 && counts[byLevel[at - 1]] > counts[m]; --at)
            byLevel[at] = byLevel[at - 1];
        byLevel[at] = m;
    }
    for (int i = 0; i < numLevelled; ++i)
        append(byLevel[i]);

    for (int m = kNumIntMods; m < kNumMods; ++m)
        if (!placed[m] && isExternalOfKind(*this, m, BParExternalMod::kindZoneEnvelope))
            append(m);
}

bool BGroup::CountForeFathersAcyclic(SmartArray<short, kNumMods>& counts,
                                     const SmartArray<bool, kNumMods>& placed) const {
    // The assignments a walk follows from each active modulator: modulator-class targets of
    // active modulators, up to the first that names the modulator itself (the walk returns
    // there); a target named twice is two edges, as the walk follows it twice.
    struct Edges {
        std::int8_t to[BParModTargetList::kNumTargets];
        int n = 0;
    };
    SmartArray<Edges, kNumMods> edges;
    SmartArray<bool, kNumMods> active;
    SmartArray<int, kNumMods> incoming;
    incoming.Fill(0);
    for (int b = 0; b < kNumMods; ++b) {
        active[b] = IsModActive(b);
        if (!active[b])
            continue;
        forEachModulatedModulator(*this, b, [&](int g) {
            if (g >= kNumMods || !IsModActive(g))
                return;
            edges[b].to[edges[b].n++] = static_cast<std::int8_t>(g);
            ++incoming[g];
        });
    }
    // Modulators in an order that puts each after every modulator that modulates it; without
    // one (a cycle) the walks themselves decide.
    SmartArray<int, kNumMods> sorted;
    int numSorted = 0;
    int numActive = 0;
    for (int b = 0; b < kNumMods; ++b) {
        if (!active[b])
            continue;
        ++numActive;
        if (incoming[b] == 0)
            sorted[numSorted++] = b;
    }
    for (int i = 0; i < numSorted; ++i) {
        const Edges& e = edges[sorted[i]];
        for (int k = 0; k < e.n; ++k)
            if (--incoming[e.to[k]] == 0)
                sorted[numSorted++] = e.to[k];
    }
    if (numSorted != numActive)
        return false;
    // Without a cycle no walk meets its start or its own chain again, so the walks give each
    // modulator one count per chain reaching it (its own walk included, from -1). A walk stops
    // at a modulator whose counter is full, and every chain counted there went on to the
    // modulators below it, whose counters are then full as well: the count is the number of
    // chains, capped at the counter's width.
    constexpr int kChainCap = kCountLimit + 1;
    SmartArray<int, kNumMods> chains;
    chains.Fill(0);
    for (int i = 0; i < numSorted; ++i) {
        const int b = sorted[i];
        if (!placed[b])
            chains[b] = std::min(chains[b] + 1, kChainCap);
        const Edges& e = edges[b];
        for (int k = 0; k < e.n; ++k)
            chains[e.to[k]] = std::min(chains[e.to[k]] + chains[b], kChainCap);
    }
    for (int b = 0; b < kNumMods; ++b)
        counts[b] = static_cast<short>(chains[b] - 1);
    return true;
}
