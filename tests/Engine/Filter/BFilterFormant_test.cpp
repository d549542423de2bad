/*
 * Checks that BFilterFormant carries its vowel set, talk, size and sharpness to the FilterFormant
 * core, both as stored values and through modulation buffers. The first two tests set values and
 * read them back from wrapper and core. The last two run audio through a stereo rig: one compares
 * modulated size and talk with a second filter set directly to the same values, the other sweeps
 * three parameters beyond their range to check that the output stays finite. Modulation buffers
 * are attached by pointer before each run and replace the stored value without overwriting it.
 */
#include "Engine/Filter/BFilterFormant.h"

#include "FilterTestSupport.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using OV::TESSORAFX::FilterFormant;
using tessora::test::FilterRig;
using tessora::test::measureSineGain;

TEST(BFilterFormant, SubTypesSelectTheVowelSet)
{
    struct Row {
        unsigned subType;
        int type;
    } rows[] = {{66, 0}, {67, 1}, {68, 0}, {0, 0}, {300, 0}};
    for (const Row& r : rows) {
        BFilterFormant f;
        // Selecting 67 first means that 68, 0 and 300 must actively fall back to 0; a new filter
        // could show 0 without any mapping.
        f.setTypeFromTessoraEnum(67);
        f.setTypeFromTessoraEnum(r.subType);
        EXPECT_EQ(f.GetCore().getFilterType(), r.type) << r.subType;
        // With two types the unity value equals the type number, 0 or 1, so no scaling is needed.
        EXPECT_EQ(f.getParameter(FilterFormant::kType), static_cast<float>(r.type)) << r.subType;
    }
    // The type survives the set-up that follows it.
    BFilterFormant f;
    f.setTypeFromTessoraEnum(67);
    f.Initialize(44100.0f);
    EXPECT_EQ(f.GetCore().getFilterType(), 1);
}

// Talk is the cutoff slot, sharpness the resonance slot, size a setter of its own; a typed
// cutoff means nothing to a vowel and maps to 0.
TEST(BFilterFormant, ControlsReachTheirCoreParameters)
{
    BFilterFormant f;
    f.Initialize(48000.0f);
    f.setFilter(0.3f, 0.8f);
    f.setParamSize(0.6f);
    EXPECT_EQ(f.GetCurCutoffUnity(), 0.3f);
    EXPECT_EQ(f.GetCurQUnity(), 0.8f);
    EXPECT_EQ(f.getParameter(FilterFormant::kSize), 0.6f);
    EXPECT_EQ(f.GetCore().getParameter(FilterFormant::kTalk), 0.3f);
    EXPECT_EQ(f.GetCore().getParameter(FilterFormant::kSize), 0.6f);
    EXPECT_EQ(f.GetCore().getParameter(FilterFormant::kSharpness), 0.8f);
    // The core derives a working factor from the unity size: 0.6 gives 1.2.
    EXPECT_FLOAT_EQ(f.GetCore().getSizeFactor(), 1.2f);
    EXPECT_EQ(f.GetCuttofDisplay2UnityInt(1000.0f), 0.0f);

    std::vector<double> viaFilter(80), viaCore(80);
    f.GetMagnitudeResponse(viaFilter.data(), 80);
    f.GetCore().getMagnitudeResponse(viaCore.data(), 80);
    EXPECT_EQ(viaFilter, viaCore);
}

// Size and talk held by modulation buffers give the response of a filter set to those values
// directly; the stored values stay as set, and both channels carry the same result.
TEST(BFilterFormant, ModulatedSizeAndTalkThroughTheEngineFilter)
{
    const float fs = 44100.0f;
    for (unsigned subType : {66u, 67u}) {
        FilterRig<BFilterFormant> rig(2, fs);
        rig.filter.setTypeFromTessoraEnum(subType);
        // Talk 0.9 and size 0.1 lie far from the buffers' 0.35 and 0.8, so a filter that ignored
        // its modulation would not match. Sharpness is 0.5 in both filters because it is not
        // modulated here.
        rig.filter.setFilter(0.9f, 0.5f);
        rig.filter.setParamSize(0.1f);
        rig.filter.SetHasSignal(true);
        std::vector<float> size(EngineConfig::kMaxBlockFrames / 32 + 1, 0.8f), talk(size.size(), 0.35f);
        rig.filter.setModDataSize(size.data(), true);
        rig.filter.setModDataCutoff(talk.data(), true);

        FilterRig<BFilterFormant> plain(1, fs);
        plain.filter.setTypeFromTessoraEnum(subType);
        plain.filter.setFilter(0.35f, 0.5f);
        plain.filter.setParamSize(0.8f);
        plain.filter.SetHasSignal(true);
        for (double hz : {300.0, 900.0, 2500.0}) {
            const double viaModulation = measureSineGain(rig.processor(100), fs, hz);
            const double direct = measureSineGain(plain.processor(100), fs, hz);
            // A relative tolerance with a small absolute floor, so a gain near zero does not
            // demand an exact match: a gain of 0.5 allows 5.1e-5.
            EXPECT_NEAR(viaModulation, direct, 1e-4 * direct + 1e-6) << subType << " " << hz;
        }
        EXPECT_EQ(rig.filter.getParameter(FilterFormant::kSize), 0.1f);
        EXPECT_EQ(rig.filter.GetCurCutoffUnity(), 0.9f);
        EXPECT_TRUE(rig.filter.IsParameterModulated(FilterFormant::kSize));
        // The destination still holds the last 100-frame block of the 2500 Hz measurement.
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(rig.dst[0][i], rig.dst[1][i]) << subType;
        // A null buffer detaches the modulation, and the modulated state must go with it.
        rig.filter.setModDataSize(nullptr, false);
        EXPECT_FALSE(rig.filter.IsParameterModulated(FilterFormant::kSize));
    }
}

// Everything modulated past both ends every control step over loud blocks, with the write flag off
// (adding into the destination): finite and bounded.
TEST(BFilterFormant, SweptModulationStaysBoundedAndAdds)
{
    const float fs = 48000.0f;
    const int block = 512;
    FilterRig<BFilterFormant> rig(2, fs);
    rig.filter.setTypeFromTessoraEnum(66);
    rig.filter.setFilter(0.5f, 1.0f);
    rig.filter.SetHasSignal(true);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-4.0f, 4.0f);
    // 512 / 32 = 16 control steps per block. The block is a whole number of steps, so the grid
    // stays aligned and each entry is read at its own step.
    float talk[block / 32], size[block / 32], sharp[block / 32];
    double phase = 0.0;
    float peak = 0.0f;
    bool finite = true;
    for (int b = 0; b < 400; ++b) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                rig.src[c][i] = noise(rng);
        for (int s = 0; s < block / 32; ++s) {
            // 0.5 + 0.7 * sin runs from -0.2 to 1.2, so both limits are crossed. The three
            // different phase rates keep the parameters from moving together, which covers many
            // combinations.
            talk[s] = static_cast<float>(0.5 + 0.7 * std::sin(phase));
            size[s] = static_cast<float>(0.5 + 0.7 * std::cos(phase * 1.3));
            sharp[s] = static_cast<float>(0.5 + 0.7 * std::sin(phase * 0.4));
            phase += 0.02;
        }
        rig.filter.setModDataCutoff(talk, false);
        rig.filter.setModDataSize(size, false);
        rig.filter.setModDataReso(sharp, false);
        for (int c = 0; c < 2; ++c)
            std::fill(rig.dst[c].begin(), rig.dst[c].begin() + block, 1.0f);
        {
            // The guard covers the filter's run alone; the noise, sweep and checks stay outside
            // it.
            platform::RealtimeScope realtime;
            rig.run(block, false);
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i) {
                // Kept apart from the peak because std::max(peak, NaN) returns peak, so a NaN
                // would not show there.
                finite = finite && std::isfinite(rig.dst[c][i]);
                peak = std::max(peak, std::fabs(rig.dst[c][i] - 1.0f));
            }
    }
    EXPECT_TRUE(finite);
    EXPECT_LT(peak, 1e4f);
    // A lower bound as well, since a silent filter would leave the 1.0 untouched and pass the two
    // checks above.
    EXPECT_GT(peak, 0.01f);
}

} // namespace
