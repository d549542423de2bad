#include "Engine/Model/BGroup.h"

#include "Engine/Misc/BContMod.h"
#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Support/BPoolNew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../MultiTestPool.h"

namespace {

constexpr int kVolume = BModTargetBase::targetVolume;
constexpr int kModFrequency = 22; // a target of the modulator class

class ModOrderTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    void SetUp() override {
        group = BPoolNew<BGroup>();
        ASSERT_NE(group, nullptr);
    }
    void TearDown() override { BPoolDelete(group); }

    static BParInternalMod& intMod(BGroup& g, int slot, int kind = BParInternalMod::kindLFO) {
        BParInternalMod* mod = g.intMods.Get(slot) != nullptr ? g.intMods.Get(slot) : g.intMods.Create(slot);
        mod->kind = kind;
        return *mod;
    }
    static BParExternalMod& extMod(BGroup& g, int slot, int kind, int source) {
        BParExternalMod* mod = g.extMods.Get(slot) != nullptr ? g.extMods.Get(slot) : g.extMods.Create(slot);
        mod->kind = kind;
        mod->source = source;
        return *mod;
    }
    static void target(BParModBase& mod, int id, int objIdx = -1) {
        BModTarget& entry = mod.targetList.targets[mod.targetList.count++];
        entry.targetId = id;
        entry.objIdx = static_cast<std::int8_t>(objIdx);
    }
    // mod modulates modulator `to` of the same group.
    static void modulates(BParModBase& mod, int to) { target(mod, kModFrequency, to); }

    static void rebuild(BGroup& g) { g.UpdateTemplates(true, false, false, false); }

    // The leading entries; every entry after them must be -1.
    static std::vector<int> order(const BGroup& g) {
        std::vector<int> out;
        int i = 0;
        for (; i < BGroup::kNumMods && g.m_modExecOrder[i] != -1; ++i)
            out.push_back(g.m_modExecOrder[i]);
        for (; i < BGroup::kNumMods; ++i)
            EXPECT_EQ(g.m_modExecOrder[i], -1) << "entry " << i;
        return out;
    }

    BGroup* group = nullptr;
};

struct OrderCase {
    std::string name;
    std::function<void(BGroup&)> setup;
    std::vector<int> expected;
    std::function<void(BGroup&)> afterRebuild = nullptr;
};

class ModOrderTableTest : public ModOrderTest, public ::testing::WithParamInterface<OrderCase> {};

using T = ModOrderTest;

const OrderCase kOrderCases[] = {
    {"NoActiveModulators", [](BGroup&) {}, {}},
    {"ExternalSourceRunsFirst",
     [](BGroup& g) {
         T::target(T::intMod(g, 0), kVolume);
         T::target(T::extMod(g, 3, BParExternalMod::kindExternal, BExternalModSource::velocity), kVolume);
     },
     {19, 0}},
    {"ModulatedModulatorRunsAfter",
     [](BGroup& g) {
         T::modulates(T::intMod(g, 1), 0);
         T::target(T::intMod(g, 0), kVolume);
     },
     {1, 0}},
    {"MutualModulationPlacesByIndex",
     [](BGroup& g) {
         T::modulates(T::intMod(g, 0), 1);
         T::modulates(T::intMod(g, 1), 0);
     },
     {0, 1}},
    {"SelfTargetAsFirstEntryEndsTheWalk",
     [](BGroup& g) {
         BParInternalMod& m2 = T::intMod(g, 2);
         T::modulates(m2, 2);
         T::modulates(m2, 3);
         T::target(T::intMod(g, 3), kVolume);
     },
     {2, 3}},
    // 1 reaches 2, which ends its walk at itself before naming 3: 3 keeps count 0, 2 gets 1.
    {"SelfTargetHidesLaterTargetsFromOtherWalks",
     [](BGroup& g) {
         T::modulates(T::intMod(g, 1), 2);
         BParInternalMod& m2 = T::intMod(g, 2);
         T::modulates(m2, 2);
         T::modulates(m2, 3);
         T::target(T::intMod(g, 3), kVolume);
     },
     {1, 3, 2}},
    {"TargetOfTypeNoneIsLeftOut",
     [](BGroup& g) {
         T::modulates(T::intMod(g, 0), 1);
         T::target(T::intMod(g, 1, BParInternalMod::kindNone), kVolume);
     },
     {0}},
    {"TargetWithoutNamedTargetsIsLeftOut",
     [](BGroup& g) {
         T::modulates(T::intMod(g, 0), 1);
         T::target(T::intMod(g, 1), BModTargetBase::targetNone);
     },
     {0}},
    {"TargetWithEmptyTemplateSlotIsLeftOut",
     [](BGroup& g) {
         T::modulates(T::intMod(g, 0), 1);
         T::target(T::intMod(g, 1), kVolume);
     },
     {0},
     [](BGroup& g) { g.modTemplates[1].Clear(); }},
    {"InactiveTemplateSlotIsLeftOut",
     [](BGroup& g) {
         T::target(T::intMod(g, 0), kVolume);
         T::target(T::intMod(g, 1), kVolume);
     },
     {1},
     [](BGroup& g) { g.modTemplates[0].active = false; }},
    // Zone envelope 0 (index 16) modulates internal 1: it shares level 0 with internal 0.
    {"ZoneEnvelopeIsOrderedByItsCount",
     [](BGroup& g) {
         T::target(T::intMod(g, 0), kVolume);
         T::target(T::intMod(g, 1), kVolume);
         T::modulates(T::extMod(g, 0, BParExternalMod::kindZoneEnvelope, BExternalModSource::none), 1);
     },
     {0, 16, 1}},
    {"ExternalSourceWithoutSourceIsLeftOut",
     [](BGroup& g) {
         T::target(T::intMod(g, 0), kVolume);
         T::target(T::extMod(g, 1, BParExternalMod::kindExternal, BExternalModSource::none), kVolume);
     },
     {0}},
    // 1 and 2 modulate each other below 0: the walk from 0 must still end.
    {"CycleBelowTheStartEnds",
     [](BGroup& g) {
         T::modulates(T::intMod(g, 0), 1);
         T::modulates(T::intMod(g, 1), 2);
         T::modulates(T::intMod(g, 2), 1);
     },
     {0, 1, 2}},
    // Every internal modulator modulates the next, the last the first: no walk returns to a
    // modulator of its own chain but at its start, and each walk counts all sixteen once.
    {"RingOfAllInternalModulatorsEnds",
     [](BGroup& g) {
         for (int m = 0; m < BGroup::kNumIntMods; ++m)
             T::modulates(T::intMod(g, m), (m + 1) % BGroup::kNumIntMods);
     },
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {"ObjectIndexOutsideTheGroupIsIgnored",
     [](BGroup& g) {
         BParInternalMod& m0 = T::intMod(g, 0);
         T::modulates(m0, 100);
         T::modulates(m0, 48);
         T::target(m0, kVolume);
     },
     {0}},
};

} // namespace

TEST_P(ModOrderTableTest, Order) {
    const OrderCase& c = GetParam();
    c.setup(*group);
    rebuild(*group);
    if (c.afterRebuild) {
        c.afterRebuild(*group);
        group->CaclulateModExecutionOrder();
    }
    EXPECT_EQ(order(*group), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModOrderTableTest, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(ModOrderTest, AncestorCountsOfTheWalks) {
    struct Case {
        const char* name;
        bool mutual;
        short count0;
        short count1;
    } cases[] = {{"chain", false, 0, 1}, {"mutual", true, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BGroup* g = BPoolNew<BGroup>();
        ASSERT_NE(g, nullptr);
        modulates(intMod(*g, 0), 1);
        if (c.mutual)
            modulates(intMod(*g, 1), 0);
        else
            target(intMod(*g, 1), kVolume);
        rebuild(*g);
        SmartArray<short, BGroup::kNumMods> counts;
        counts.Fill(-1);
        g->IncreaseNumForeFathers(counts, -1, 0);
        g->IncreaseNumForeFathers(counts, -1, 1);
        EXPECT_EQ(counts[0], c.count0);
        EXPECT_EQ(counts[1], c.count1);
        EXPECT_EQ(counts[2], -1);
        BPoolDelete(g);
    }
}

// Every modulator modulates the next 16: the number of chains reaching the later ones is far
// beyond 16 bits. They must all still run once, after the ones that modulate them, and the
// walks must end in bounded time.
TEST_F(ModOrderTest, DenselyChainedModulatorsAllRunInOrder) {
    for (int m = 0; m < BGroup::kNumMods; ++m) {
        BParModBase& mod = m < BGroup::kNumIntMods
                               ? static_cast<BParModBase&>(intMod(*group, m))
                               : extMod(*group, m - BGroup::kNumIntMods, BParExternalMod::kindZoneEnvelope,
                                        BExternalModSource::none);
        for (int to = m + 1; to <= m + BParModTargetList::kNumTargets && to < BGroup::kNumMods; ++to)
            modulates(mod, to);
        if (m == BGroup::kNumMods - 1)
            target(mod, kVolume);
    }
    rebuild(*group);
    std::vector<int> expected(BGroup::kNumMods);
    for (int m = 0; m < BGroup::kNumMods; ++m)
        expected[m] = m;
    EXPECT_EQ(order(*group), expected);
}

// The chains reaching the later modulators of a dense group number more than 32767: their
// counters stop there instead of wrapping to negative levels that would never be placed.
TEST_F(ModOrderTest, AncestorCountsStopAtTheirWidth) {
    constexpr int kMods = 18; // the internal ones and two zone envelopes
    for (int m = 0; m < kMods; ++m) {
        BParModBase& mod = m < BGroup::kNumIntMods
                               ? static_cast<BParModBase&>(intMod(*group, m))
                               : extMod(*group, m - BGroup::kNumIntMods, BParExternalMod::kindZoneEnvelope,
                                        BExternalModSource::none);
        for (int to = m + 1; to < kMods && mod.targetList.count < BParModTargetList::kNumTargets; ++to)
            modulates(mod, to);
        if (mod.targetList.count == 0)
            target(mod, kVolume);
    }
    rebuild(*group);
    SmartArray<short, BGroup::kNumMods> counts;
    counts.Fill(-1);
    for (int m = 0; m < kMods; ++m)
        group->IncreaseNumForeFathers(counts, -1, m);
    // Modulator m is reached by 2^m - 1 chains from the others (its own walk brings the counter
    // from -1 to 0), more than 16 bits hold from m = 16 on.
    for (int m = 0; m < kMods; ++m)
        EXPECT_EQ(counts[m], m <= 15 ? (1 << m) - 1 : 32767) << "modulator " << m;
    EXPECT_EQ(counts[kMods], -1);
    std::vector<int> expected(kMods);
    for (int m = 0; m < kMods; ++m)
        expected[m] = m;
    EXPECT_EQ(order(*group), expected);
}

// The one-pass count of groups without cycles must give exactly what the walks give: random
// groups whose assignments run forward in a shuffled order, with self-targets that end a walk,
// targets named twice, modulators out of use, external sources in the middle of chains, object
// indexes outside the group and fan-outs dense enough to fill the counters.
TEST_F(ModOrderTest, OnePassCountsEqualTheWalksWithoutCycles) {
    std::mt19937 rng(23);
    bool filled = false;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        BGroup* g = BPoolNew<BGroup>();
        ASSERT_NE(g, nullptr);
        std::vector<int> rank(BGroup::kNumMods);
        for (int m = 0; m < BGroup::kNumMods; ++m)
            rank[m] = m;
        std::shuffle(rank.begin(), rank.end(), rng);
        const int fanOut = 1 + round % 16;
        for (int m = 0; m < BGroup::kNumMods; ++m) {
            const int pick = static_cast<int>(rng() % 10);
            BParModBase* mod = nullptr;
            if (m < BGroup::kNumIntMods)
                mod = &intMod(*g, m, pick == 0 ? BParInternalMod::kindNone : BParInternalMod::kindLFO);
            else if (pick < 2)
                mod = &extMod(*g, m - BGroup::kNumIntMods, BParExternalMod::kindExternal, BExternalModSource::velocity);
            else
                mod = &extMod(*g, m - BGroup::kNumIntMods, BParExternalMod::kindZoneEnvelope, BExternalModSource::none);
            for (int k = 0; k < fanOut && mod->targetList.count < BParModTargetList::kNumTargets; ++k) {
                const int kind = static_cast<int>(rng() % 20);
                if (kind == 0)
                    modulates(*mod, m); // ends the walk here
                else if (kind == 1)
                    modulates(*mod, 50 + static_cast<int>(rng() % 70));
                else if (kind == 2)
                    target(*mod, kVolume);
                else {
                    // Only forward in rank, so no cycle.
                    std::vector<int> later;
                    for (int to = 0; to < BGroup::kNumMods; ++to)
                        if (rank[to] > rank[m])
                            later.push_back(to);
                    if (!later.empty())
                        modulates(*mod, later[rng() % later.size()]);
                }
            }
            if (mod->targetList.count == 0 || rng() % 8 == 0)
                target(*mod, kVolume);
        }
        rebuild(*g);

        SmartArray<bool, BGroup::kNumMods> placed;
        placed.Fill(false);
        for (int m = BGroup::kNumIntMods; m < BGroup::kNumMods; ++m)
            placed[m] = g->IsModActive(m) && g->extMods.Get(m - BGroup::kNumIntMods)->kind == BParExternalMod::kindExternal;
        SmartArray<short, BGroup::kNumMods> walked;
        walked.Fill(-1);
        for (int m = 0; m < BGroup::kNumMods; ++m)
            if (!placed[m] && g->IsModActive(m))
                g->IncreaseNumForeFathers(walked, -1, m);
        SmartArray<short, BGroup::kNumMods> counted;
        ASSERT_TRUE(g->CountForeFathersAcyclic(counted, placed));
        for (int m = 0; m < BGroup::kNumMods; ++m) {
            EXPECT_EQ(counted[m], walked[m]) << "modulator " << m;
            filled |= walked[m] == 32767;
        }
        BPoolDelete(g);
    }
    EXPECT_TRUE(filled) << "the fixture no longer reaches full counters";

    // A cycle is left to the walks.
    modulates(intMod(*group, 0), 1);
    modulates(intMod(*group, 1), 2);
    modulates(intMod(*group, 2), 1);
    rebuild(*group);
    SmartArray<bool, BGroup::kNumMods> none;
    none.Fill(false);
    SmartArray<short, BGroup::kNumMods> counts;
    EXPECT_FALSE(group->CountForeFathersAcyclic(counts, none));
}

TEST_F(ModOrderTest, TemplatesFollowTheModulatorBlocks) {
    BParInternalMod& lfo = intMod(*group, 0);
    target(lfo, kVolume);
    target(extMod(*group, 2, BParExternalMod::kindExternal, BExternalModSource::velocity), kVolume);
    target(extMod(*group, 3, BParExternalMod::kindExternal, BExternalModSource::none), kVolume);
    target(intMod(*group, 1, BParInternalMod::kindNone), kVolume);
    rebuild(*group);

    auto* lfoTemplate = dynamic_cast<BContMod*>(group->modTemplates[0].GetActive());
    ASSERT_NE(lfoTemplate, nullptr);
    EXPECT_EQ(lfoTemplate->kind, BParInternalMod::kindLFO);
    EXPECT_EQ(lfoTemplate->modIndex, 0);
    auto* extTemplate = dynamic_cast<BContMod*>(group->modTemplates[18].GetActive());
    ASSERT_NE(extTemplate, nullptr);
    EXPECT_EQ(extTemplate->modIndex, 18);
    EXPECT_EQ(group->modTemplates[1].object, nullptr);
    EXPECT_EQ(group->modTemplates[19].object, nullptr);
    EXPECT_EQ(order(*group), (std::vector<int>{18, 0}));

    // A value edit keeps the object; bypass goes into it.
    lfoTemplate->initialValue = 0.25f;
    lfo.lfoFrequency = 4.0f;
    lfo.bypass = true;
    rebuild(*group);
    ASSERT_EQ(group->modTemplates[0].object, lfoTemplate);
    EXPECT_FLOAT_EQ(lfoTemplate->initialValue, 0.25f);
    EXPECT_TRUE(lfoTemplate->bypass);

    // A new waveform needs a new object.
    lfo.lfoWaveform = 3;
    rebuild(*group);
    auto* replaced = dynamic_cast<BContMod*>(group->modTemplates[0].GetActive());
    ASSERT_NE(replaced, nullptr);
    EXPECT_FLOAT_EQ(replaced->initialValue, 0.0f);

    // Without a named target the LFO is no longer in use; a block that goes takes its slot along.
    lfo.targetList.targets[0].targetId = BModTargetBase::targetNone;
    group->extMods.Clear(2);
    target(extMod(*group, 3, BParExternalMod::kindExternal, BExternalModSource::constant), kVolume);
    rebuild(*group);
    EXPECT_EQ(group->modTemplates[0].object, nullptr);
    EXPECT_FALSE(group->modTemplates[0].active);
    EXPECT_EQ(group->modTemplates[18].object, nullptr);
    EXPECT_NE(group->modTemplates[19].GetActive(), nullptr);
    EXPECT_EQ(order(*group), (std::vector<int>{19}));
}
