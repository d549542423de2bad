#include "Engine/Filter/BFilterDJ.h"
#include "Engine/Filter/BFilterSimpleHP.h"

#include "FilterTestSupport.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using OV::TESSORAFX::FilterDJ;
using OV::TESSORAFX::FilterDJExtRange;
using tessora::test::FilterRig;
using tessora::test::measureSineGain;

TEST(BFilterDJ, SubTypesSelectTheCoreTypes)
{
    struct Row {
        unsigned subType;
        int type;
    } rows[] = {{70, 0}, {71, 1}, {72, 2}, {73, 3}, {74, 4}, {75, 5}, {76, 6}, {77, 7}, {78, 8},
                {69, 0}, {79, 0}, {0, 0},  {300, 0}};
    for (const Row& r : rows) {
        BFilterDJ f;
        f.setTypeFromTessoraEnum(74);
        f.setTypeFromTessoraEnum(r.subType);
        EXPECT_EQ(f.GetCore().getFilterType(), r.type) << r.subType;
        EXPECT_FLOAT_EQ(f.getParameter(FilterDJ::kType) * 8.0f, static_cast<float>(r.type)) << r.subType;
    }
    BFilterSimpleHP hp;
    hp.setParameter(FilterDJ::kType, 0.25f);
    hp.setTypeFromTessoraEnum(70);
    EXPECT_EQ(hp.GetCore().getFilterType(), FilterDJ::kHP2);
}

// Cutoff is parameter 0 and resonance 1 of both classes; the typed-cutoff conversion is the
// core's law.
TEST(BFilterDJ, GenericControlsReachTheCore)
{
    BFilterDJ f;
    f.Initialize(48000.0f);
    f.setFilter(0.4f, 0.6f);
    EXPECT_FLOAT_EQ(f.GetCurCutoffUnity(), 0.4f);
    EXPECT_FLOAT_EQ(f.GetCurQUnity(), 0.6f);
    EXPECT_NEAR(f.GetCore().getParameter(FilterDJ::kCutoff), FilterDJ::UnityToNat(0, 0.4f), 1e-3f);
    EXPECT_FLOAT_EQ(f.GetCore().getParameter(FilterDJ::kResonance), 0.6f);
    EXPECT_NEAR(f.GetCuttofDisplay2UnityInt(440.0f), 69.0f / 145.0f, 1e-4f);
    BFilterSimpleHP hp;
    EXPECT_NEAR(hp.GetCuttofDisplay2UnityInt(440.0f), 89.0f / 159.817f, 1e-4f);
}

// A sine through the engine filter with the cutoff held by a modulation buffer: the response is
// the core's at the modulated cutoff, not at the one set, and matches a bare core at that cutoff.
TEST(BFilterDJ, ModulatedCutoffThroughTheEngineFilter)
{
    const float fs = 44100.0f;
    for (unsigned subType : {70u, 73u, 74u, 76u, 78u}) {
        FilterRig<BFilterDJ> rig(2, fs);
        rig.filter.setTypeFromTessoraEnum(subType);
        rig.filter.setFilter(0.9f, 0.3f);
        rig.filter.SetHasSignal(true);
        std::vector<float> mod(EngineConfig::kMaxBlockFrames / 32 + 1, 0.45f);
        rig.filter.setModDataCutoff(mod.data(), true);
        const double hz = 330.0;
        const double viaEngine = measureSineGain(rig.processor(100), fs, hz);

        FilterRig<BFilterDJ> plain(1, fs);
        plain.filter.setTypeFromTessoraEnum(subType);
        plain.filter.setFilter(0.45f, 0.3f);
        plain.filter.SetHasSignal(true);
        const double direct = measureSineGain(plain.processor(100), fs, hz);
        EXPECT_NEAR(viaEngine, direct, 1e-4 * direct + 1e-6) << subType;
        EXPECT_FLOAT_EQ(rig.filter.GetCurCutoffUnity(), 0.9f); // the stored value stays
        // Both channels carry the same result.
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(rig.dst[0][i], rig.dst[1][i]) << subType;
    }
}

// A cutoff swept every control step over long blocks of noise and a loud square at full
// resonance, through both classes, with the write flag off (adding into the destination).
TEST(BFilterDJ, SweptCutoffAtFullResonanceStaysBoundedAndAdds)
{
    const float fs = 48000.0f;
    const int block = 512;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-4.0f, 4.0f);
    for (int which = 0; which < 4; ++which) {
        FilterRig<BFilterDJ> dj(2, fs);
        FilterRig<BFilterSimpleHP> hp(2, fs);
        BFilterBase_IDSPCore& f = which < 3 ? static_cast<BFilterBase_IDSPCore&>(dj.filter) : hp.filter;
        f.setTypeFromTessoraEnum(which == 0 ? 71 : which == 1 ? 74 : 77);
        if (which == 3)
            f.setParameter(FilterDJ::kType, 0.25f);
        f.setFilter(0.5f, 1.0f);
        f.SetHasSignal(true);
        auto& src = which < 3 ? dj.src : hp.src;
        auto& dst = which < 3 ? dj.dst : hp.dst;
        float mod[block / 32];
        double phase = 0.0;
        float peak = 0.0f;
        bool finite = true;
        for (int b = 0; b < 600; ++b) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    src[c][i] = b % 2 ? noise(rng) : (((b * block + i) / 50) % 2 ? 8.0f : -8.0f);
            for (float& m : mod) {
                m = static_cast<float>(0.5 + 0.6 * std::sin(phase)); // past both ends: clamped
                phase += 0.013;
            }
            for (int c = 0; c < 2; ++c)
                std::fill(dst[c].begin(), dst[c].begin() + block, 1.0f);
            f.setModDataCutoff(mod, false);
            {
                platform::RealtimeScope realtime;
                if (which < 3)
                    dj.run(block, false);
                else
                    hp.run(block, false);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i) {
                    finite = finite && std::isfinite(dst[c][i]);
                    peak = std::max(peak, std::fabs(dst[c][i] - 1.0f));
                }
        }
        EXPECT_TRUE(finite) << which;
        EXPECT_LT(peak, 1e4f) << which;
        EXPECT_GT(peak, 0.01f) << which; // added onto the 1.0 already there
    }
}

TEST(BFilterDJ, MagnitudeResponsesForwardToTheCore)
{
    const int n = 96;
    BFilterDJ f;
    f.Initialize(44100.0f);
    f.setTypeFromTessoraEnum(75);
    f.setFilter(0.5f, 0.4f);
    std::vector<double> viaFilter(n), viaCore(n);
    f.GetMagnitudeResponse(viaFilter.data(), n);
    f.GetCore().getMagnitudeResponse(viaCore.data(), n);
    EXPECT_EQ(viaFilter, viaCore);

    BFilterSimpleHP hp;
    hp.Initialize(44100.0f);
    hp.setParameter(FilterDJ::kType, 0.25f);
    hp.setFilter(0.5f, 0.0f);
    std::vector<double> alone(n), product(n, 0.5);
    hp.GetMagnitudeResponse(alone.data(), n);
    hp.GetMagnitudeResponse(product.data(), n, false);
    for (int i = 0; i < n; ++i)
        EXPECT_DOUBLE_EQ(product[i], 0.5 * alone[i]) << i;
    // A high-pass: nothing at the bottom of the grid, unity at the top.
    EXPECT_LT(alone[0], 0.01);
    EXPECT_NEAR(alone[n - 1], 1.0, 1e-3);
}

} // namespace
