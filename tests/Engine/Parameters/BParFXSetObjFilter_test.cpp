// Filter slots (effect type 8) take their blocks by filter subtype: the core filters' controls
// and extras, the legacy and versatile filters, the simple pair, the equaliser bands, the
// console equaliser stored as a filter, and the subtypes that take nothing at all.
#include "../MultiTestPool.h"

#include "Engine/Parameters/BParFX.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/Filter/BEQ.h"
#include "Engine/Filter/BFilterBase_IDSPCore.h"
#include "Engine/Filter/BFilterBase_MF.h"
#include "Engine/Filter/BFilterSimpleLPHP.h"
#include "Engine/Filter/BFilterVersatile.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

class BParFXSetObjFilterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    // A filter block whose header settings differ from a fresh object's.
    static BParFX filterBlock(std::int32_t subtype) {
        BParFX fx;
        fx.effectType = BParFX::typeFilter;
        fx.filterType = subtype;
        fx.outputLevel = 0.25f;
        fx.bypass = true;
        return fx;
    }
    // The null check is an EXPECT because googletest's ASSERT needs a function returning void. A
    // failed build therefore comes back as null, and callers test the pointer again after their
    // cast.
    BEffectBase* build(std::int32_t subtype) {
        BEffectBase* effect = BEffectFactory::CreateFilter(subtype, holder);
        EXPECT_NE(effect, nullptr) << subtype;
        if (effect != nullptr)
            effect->Initialize(48000.0f);
        return effect;
    }

    // googletest makes a new fixture for each test, so the holder is shared by the cases of one
    // test but not between tests.
    BSoundObjContainer holder;
};

// What each core filter family sends to its core, by core parameter index.
TEST_F(BParFXSetObjFilterTest, CoreFiltersTakeTheirControlsAndExtras) {
    struct Case {
        const char* name;
        std::int32_t subtype;
        // Pairs of core parameter index and value; the list differs in length by family, and
        // indexes left out are not checked. The same control can sit at different indexes: the
        // cutoff is parameter 1 in the ladder and 0 in the multi SV.
        std::vector<std::pair<unsigned, float>> expected;
    };
    // cutoff 0.6, resonance 0.3, input gain 0.7, bandwidth 0.45, talk 0.2, sharp 0.8, size 0.35
    const Case cases[] = {
        {"ladder LP4: input gain, cutoff, resonance, switch", 25, {{0, 0.7f}, {1, 0.6f}, {2, 0.3f}, {3, 1.0f}}},
        {"ladder notch", 33, {{0, 0.7f}, {1, 0.6f}, {2, 0.3f}, {3, 1.0f}}},
        {"multi SV: the bandwidth", 58, {{0, 0.6f}, {1, 0.3f}, {2, 0.45f}}},
        {"Daft HP: the input gain", 63, {{0, 0.7f}, {1, 0.6f}, {2, 0.3f}}},
        {"formant I: talk and sharpness, then the size", 66, {{0, 0.2f}, {1, 0.35f}, {2, 0.8f}}},
        {"formant II", 67, {{0, 0.2f}, {1, 0.35f}, {2, 0.8f}}},
        {"SV LP2: cutoff and resonance only", 40, {{1, 0.6f}, {2, 0.3f}, {0, 0.0f}}},
        {"AR BP4", 74, {{0, 0.6f}, {1, 0.3f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cast gives null both for a failed build and for an object of another class, so one
        // assertion covers the two.
        auto* filter = dynamic_cast<BFilterBase_IDSPCore*>(build(c.subtype));
        ASSERT_NE(filter, nullptr);
        BParFX fx = filterBlock(c.subtype);
        // All the controls are set for every family, and the seven numbers differ from each other.
        // A control sent to the wrong core parameter, or one the family should not take, cannot
        // pass by coincidence.
        fx.filter.cutoff = 0.6f;
        fx.filter.resonance = 0.3f;
        fx.filter.filter_ingain = 0.7f;
        fx.filter.multi_svf_bw = 0.45f;
        fx.filter.talk = 0.2f;
        fx.filter.sharp = 0.8f;
        fx.filter.frm_size = 0.35f;
        fx.filter.ladder = true;
        fx.SetObj(nullptr, filter);
        EXPECT_FLOAT_EQ(filter->outLevel, 0.25f);
        EXPECT_TRUE(filter->bypass);
        for (auto [index, value] : c.expected)
            EXPECT_FLOAT_EQ(filter->getParameter(index), value) << "core parameter " << index;
    }

    // The ladder switch off sends 0.
    auto* ladder = dynamic_cast<BFilterBase_IDSPCore*>(build(25));
    BParFX fx = filterBlock(25);
    // The switch goes on first so that the final 0 is a change made by the second SetObj and not a
    // value the core already had.
    fx.filter.ladder = true;
    fx.SetObj(nullptr, ladder);
    fx.filter.ladder = false;
    fx.SetObj(nullptr, ladder);
    EXPECT_FLOAT_EQ(ladder->getParameter(3), 0.0f);
}

TEST_F(BParFXSetObjFilterTest, LegacyFiltersStoreAndDesignCutoffAndResonance) {
    // The subtypes are not contiguous, so they are listed one by one; the trace names the one that
    // failed.
    for (std::int32_t subtype : {2, 4, 6, 8, 11, 12, 13, 14, 16, 17}) {
        SCOPED_TRACE(subtype);
        auto* filter = dynamic_cast<BFilterBase_MF*>(build(subtype));
        ASSERT_NE(filter, nullptr);
        BParFX fx = filterBlock(subtype);
        fx.filter.cutoff = 0.55f;
        fx.filter.resonance = 0.4f;
        fx.SetObj(nullptr, filter);
        EXPECT_FLOAT_EQ(filter->outLevel, 0.25f);
        EXPECT_TRUE(filter->bypass);
        // Cutoff and resonance are read back on the same 0 to 1 scale as they are stored, with no
        // conversion to Hz in between.
        EXPECT_FLOAT_EQ(filter->GetCurCutoffUnity(), 0.55f);
        EXPECT_FLOAT_EQ(filter->GetCurQUnity(), 0.4f);
    }
}

// The third stage's shift is limited to 0..80 semitones; each stage's type sets its weights; the
// gain is -30..30 dB around 0.5, a negative gain -30 dB.
TEST_F(BParFXSetObjFilterTest, VersatileFilterTakesItsStages) {
    struct Case {
        const char* name;
        float shift3, type, gain;
        // The shift times 80 after limiting it to 0..1: 0.5 gives 40, 1.7 gives 80 and -0.2 gives
        // 0.
        float semitones;
        // The type crossfades from low-pass at 0 through band-pass to high-pass at 1, and the
        // weights add up to 1. At 0.25 the mix is half low-pass and half band-pass, at 0.75 half
        // band-pass and half high-pass.
        std::array<float, 3> weights; // low-pass, band-pass, high-pass of every stage
        // The linear factor for (gain - 0.5) * 60 dB. A gain of 1 is 30 dB, so 10^(30/20) =
        // 10^1.5, about 31.6; 0.5 is 0 dB, a factor of 1.
        float gainFactor;
    };
    const Case cases[] = {
        {"negative shift, quarter type, unity gain", -0.2f, 0.25f, 0.5f, 0.0f, {0.5f, 0.5f, 0.0f}, 1.0f},
        {"shift beyond 1, three-quarter type, negative gain", 1.7f, 0.75f, -0.1f, 80.0f, {0.0f, 0.5f, 0.5f},
         std::pow(10.0f, -1.5f)},
        {"half shift, low-pass, full gain", 0.5f, 0.0f, 1.0f, 40.0f, {1.0f, 0.0f, 0.0f}, std::pow(10.0f, 1.5f)},
        {"gain beyond 1 holds at 1", 0.0f, 1.0f, 3.0f, 0.0f, {0.0f, 0.0f, 1.0f}, std::pow(10.0f, 1.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* versatile = dynamic_cast<BFilterVersatile*>(build(19));
        ASSERT_NE(versatile, nullptr);
        BParFX fx = filterBlock(19);
        fx.filter.cutoff = 0.3f;
        fx.filter.resonance = 0.2f;
        fx.filter.filter_shiftB = 0.1f;
        fx.filter.filter_shiftC = c.shift3;
        fx.filter.filter_typeA = fx.filter.filter_typeB = fx.filter.filter_typeC = c.type;
        fx.filter.filter_gain = c.gain;
        fx.SetObj(nullptr, versatile);
        EXPECT_FLOAT_EQ(versatile->outLevel, 0.25f);
        EXPECT_FLOAT_EQ(versatile->GetCurCutoffUnity(), 0.3f);
        // The second stage's shift uses the same scale: 0.1 * 80 = 8 semitones.
        EXPECT_FLOAT_EQ(versatile->shift2, 8.0f);
        EXPECT_FLOAT_EQ(versatile->shift3, c.semitones);
        for (int s = 0; s < BFilterVersatile::kNumStages; ++s) {
            EXPECT_FLOAT_EQ(versatile->weightLP[s], c.weights[0]);
            EXPECT_FLOAT_EQ(versatile->weightBP[s], c.weights[1]);
            EXPECT_FLOAT_EQ(versatile->weightHP[s], c.weights[2]);
        }
        // The tolerance grows with the factor, since the expected values run from about 0.03 to
        // about 31.6 and one fixed margin would not suit both ends.
        EXPECT_NEAR(versatile->gain, c.gainFactor, 1e-5f * c.gainFactor);
    }
}

// The normalisation divides by 6 f2 / f1 - 5 (and its kin) and by the whole sum; stages held at
// their frequency limits bring the ratios to 5/6, and the sum can vanish. Neither may divide by 0.
TEST_F(BParFXSetObjFilterTest, VersatileNormalisationNeverDividesByZero) {
    // One object takes all 144 combinations in turn, so each block is also applied on top of the
    // settings the previous one left.
    auto* versatile = dynamic_cast<BFilterVersatile*>(build(19));
    ASSERT_NE(versatile, nullptr);
    for (float cutoff : {0.0f, 0.5f, 0.9f, 1.0f})
        for (float res : {0.0f, 0.5f, 0.99f, 1.0f})
            for (float shift : {0.0f, 0.5f, 1.0f})
                for (float amount : {0.0f, 0.5f, 1.0f}) {
                    BParFX fx = filterBlock(19);
                    fx.filter.cutoff = cutoff;
                    fx.filter.resonance = res;
                    // The second and third stages get the complement of the first one's resonance,
                    // so a very resonant first stage meets flat ones and the other way round.
                    fx.filter.filter_resB = fx.filter.filter_resC = 1.0f - res;
                    fx.filter.filter_shiftB = fx.filter.filter_shiftC = shift;
                    fx.filter.filter_bypA = fx.filter.filter_bypB = fx.filter.filter_bypC = amount;
                    fx.SetObj(nullptr, versatile);
                    // The finite test catches infinity and NaN, the comparison catches zero and
                    // negative results. A ratio of exactly 5/6 is the critical one: 6 * 5/6 - 5 =
                    // 0.
                    ASSERT_TRUE(std::isfinite(versatile->normalisation) && versatile->normalisation > 0.0f)
                        << cutoff << " " << res << " " << shift << " " << amount << ": " << versatile->normalisation;
                }
}

TEST_F(BParFXSetObjFilterTest, SimplePairTakesEachPartsCutoff) {
    auto* pair = dynamic_cast<BFilterSimpleLPHP*>(build(82));
    ASSERT_NE(pair, nullptr);
    BParFX fx = filterBlock(82);
    fx.filter.cutoffLP = 0.8f;
    fx.filter.cutoffHP = 0.15f;
    // The common cutoff differs from both parts' own, so a part that took it instead would fail.
    // The cutoff is parameter 1 of the low-pass but parameter 0 of the high-pass.
    fx.filter.cutoff = 0.5f;
    fx.SetObj(nullptr, pair);
    EXPECT_FLOAT_EQ(pair->outLevel, 0.25f);
    EXPECT_FLOAT_EQ(pair->GetLowPass().getParameter(1), 0.8f);
    EXPECT_FLOAT_EQ(pair->GetHighPass().getParameter(0), 0.15f);
}

// Records the bands the block sets.
template <class EQ>
class RecordingEQ : public EQ {
public:
    struct Call {
        int band;
        float hz, octaves, dB;
    };
    // The call is passed on after recording, so the equaliser still sets its band as it would
    // without the recorder.
    void SetBand(int band, float hz, float octaves, float dB) override {
        calls.push_back({band, hz, octaves, dB});
        EQ::SetBand(band, hz, octaves, dB);
    }
    // Kept in call order and not emptied here, so the count covers each call since construction,
    // including any made during Initialize.
    std::vector<Call> calls;
};

TEST_F(BParFXSetObjFilterTest, EqualisersSetExactlyTheirBands) {
    // Generic because the three recorders share no base that has the call list. It returns void,
    // which is what allows ASSERT inside it.
    const auto check = [](BSoundObjContainer& holder, auto* eq, std::int32_t subtype, int bands) {
        ASSERT_NE(eq, nullptr);
        // These objects come straight from the holder and not through build, so they need their
        // own Initialize.
        eq->Initialize(48000.0f);
        BParFX fx = filterBlock(subtype);
        BParFXFilter& f = fx.filter;
        // All three bands are filled whatever the subtype; the one-band equaliser has to leave the
        // second and third alone.
        f.freq1 = 100.0f, f.bw1 = 1.0f, f.gain1 = -3.0f;
        f.freq2 = 1000.0f, f.bw2 = 2.0f, f.gain2 = 6.0f;
        f.freq3 = 8000.0f, f.bw3 = 0.5f, f.gain3 = 9.0f;
        fx.SetObj(nullptr, eq);
        EXPECT_FLOAT_EQ(eq->outLevel, 0.25f);
        const float expected[3][3] = {{100.0f, 1.0f, -3.0f}, {1000.0f, 2.0f, 6.0f}, {8000.0f, 0.5f, 9.0f}};
        // The count must be right before the loop indexes the calls. It also rejects a surplus
        // band, which the loop would not see.
        ASSERT_EQ(static_cast<int>(eq->calls.size()), bands);
        for (int b = 0; b < bands; ++b) {
            EXPECT_EQ(eq->calls[b].band, b);
            EXPECT_FLOAT_EQ(eq->calls[b].hz, expected[b][0]);
            EXPECT_FLOAT_EQ(eq->calls[b].octaves, expected[b][1]);
            EXPECT_FLOAT_EQ(eq->calls[b].dB, expected[b][2]);
        }
        // Empties the holder before the next equaliser is created in it; eq must not be used after
        // this.
        holder.Clear();
    };
    check(holder, holder.Create<RecordingEQ<BEQ1Band>>(), 86, 1);
    check(holder, holder.Create<RecordingEQ<BEQ2Band>>(), 87, 2);
    check(holder, holder.Create<RecordingEQ<BEQ3Band>>(), 88, 3);
}

// Older sets store the console equaliser as filter subtype 91: the set becomes a console
// equaliser for good, with default filter values, and applies as one.
TEST_F(BParFXSetObjFilterTest, ConsoleEqualiserSubtypeRewritesTheSet) {
    // A pass-through effect is enough here, because what is read from the object is its output
    // level and bypass.
    auto* effect = holder.Create<BEffectPassThrough>();
    ASSERT_NE(effect, nullptr);
    const BParFX defaults;
    BParFX fx = filterBlock(BParFX::kConsoleEQSubtype);
    // These filter values are set away from the defaults so that the reset can be seen.
    fx.filter.cutoff = 0.123f;
    fx.filter.freq2 = 4321.0f;
    fx.filter.ladder = true;
    fx.filter.version = 0x10;
    fx.consoleEQ.trvgeq_lf_gain = 0.77f;
    fx.SetObj(nullptr, effect);

    EXPECT_EQ(fx.effectType, BParFX::typeConsoleEQ);
    EXPECT_EQ(fx.filterType, 0);
    // The class id depends on type and subtype, so it has to follow when SetObj changes them.
    EXPECT_EQ(fx.GetClassId(), BParFX::ClassIdFor(BParFX::typeConsoleEQ, 0));
    EXPECT_FLOAT_EQ(fx.filter.cutoff, defaults.filter.cutoff);
    EXPECT_FLOAT_EQ(fx.filter.freq2, defaults.filter.freq2);
    EXPECT_FALSE(fx.filter.ladder);
    EXPECT_EQ(fx.filter.version, 0x92);
    EXPECT_FLOAT_EQ(fx.consoleEQ.trvgeq_lf_gain, 0.77f) << "the console values stay";
    EXPECT_FLOAT_EQ(effect->outLevel, 0.25f) << "applied as the console equaliser";
    EXPECT_TRUE(effect->bypass);

    // Applying again takes the console equaliser's path directly.
    fx.outputLevel = 0.5f;
    // The block already has its new type, so the filter branch is not taken again; the new level
    // shows that the settings still arrive.
    fx.SetObj(nullptr, effect);
    EXPECT_EQ(fx.effectType, BParFX::typeConsoleEQ);
    EXPECT_FLOAT_EQ(effect->outLevel, 0.5f);
}

TEST_F(BParFXSetObjFilterTest, SubtypesWithoutAFamilyTakeNothing) {
    // Besides the extremes, the list holds direct neighbours of subtypes that do take settings: 18
    // and 20 around the versatile filter's 19, 81 and 83 around the pair's 82, 85 and 89 around
    // the equalisers, 90 and 92 around the console equaliser's 91.
    for (std::int32_t subtype : {-1, 0, 1, 5, 18, 20, 80, 81, 83, 85, 89, 90, 92, 200}) {
        SCOPED_TRACE(subtype);
        auto* effect = holder.Create<BEffectPassThrough>();
        ASSERT_NE(effect, nullptr);
        // Differs from the block's 0.25, so a level that was applied after all would show.
        effect->SetOutLevel(0.75f);
        BParFX fx = filterBlock(subtype);
        fx.SetObj(nullptr, effect);
        EXPECT_FLOAT_EQ(effect->outLevel, 0.75f);
        EXPECT_FALSE(effect->bypass);
        EXPECT_EQ(fx.effectType, BParFX::typeFilter);
        EXPECT_EQ(fx.filterType, subtype);
    }
}

} // namespace
