/*
 * Checks that BFilterDaft hands type, controls, modulation and magnitude response to its
 * FilterDaft core. Control values are set on the wrapper in unity form and read back from the
 * core, which answers in natural values. For audio, the same sine gain is measured through a
 * stereo engine rig and through a mono core brought up and driven by hand, so the two must agree
 * at the modulated cutoff. The input gain has to be set before the engine filter makes sound, and
 * the last test passes one filter's settings to another.
 */
#include "Engine/Filter/BFilterDaft.h"

#include "FilterTestSupport.h"
#include "IDSPCore/CoreDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using OV::TESSORAFX::FilterDaft;
using tessora::test::FilterRig;
using tessora::test::measureSineGain;

TEST(BFilterDaft, SubTypesSelectTheCoreTypes)
{
    struct Row {
        unsigned subType;
        int type;
    } rows[] = {{62, 0}, {63, 1}, {70, 0}, {61, 0}, {0, 0}};
    for (const Row& r : rows) {
        BFilterDaft f;
        // Starting from 63 (core type 1) makes the fallback visible: 70, 61 and 0 must bring the
        // type back to 0, not just leave a new filter's default alone.
        f.setTypeFromTessoraEnum(63);
        f.setTypeFromTessoraEnum(r.subType);
        EXPECT_EQ(f.GetCore().getFilterType(), r.type) << r.subType;
        // The type is stored as a unity value, so 63 reads 0.5 and 0.5 * 2 gives core type 1.
        EXPECT_FLOAT_EQ(f.getParameter(FilterDaft::kType) * 2.0f, static_cast<float>(r.type)) << r.subType;
    }
}

// Input gain is parameter 0, cutoff 1, resonance 2; the typed-cutoff conversion is the core's law.
TEST(BFilterDaft, ControlsReachTheCore)
{
    BFilterDaft f;
    f.Initialize(48000.0f);
    f.setFilter(0.4f, 0.5f);
    f.setInputGain(0.25f);
    EXPECT_FLOAT_EQ(f.GetCurCutoffUnity(), 0.4f);
    EXPECT_FLOAT_EQ(f.GetCurQUnity(), 0.5f);
    EXPECT_FLOAT_EQ(f.getParameter(FilterDaft::kInputGain), 0.25f);
    EXPECT_FLOAT_EQ(f.GetCore().getParameter(FilterDaft::kInputGain), 3.0f);
    EXPECT_NEAR(f.GetCore().getParameter(FilterDaft::kCutoff), FilterDaft::UnityToNat(1, 0.4f), 1e-2f);
    EXPECT_FLOAT_EQ(f.GetCore().getParameter(FilterDaft::kResonance), 0.75f);
    EXPECT_NEAR(f.GetCuttofDisplay2UnityInt(440.0f), 49.0f / 125.0f, 1e-4f);

    std::vector<double> viaFilter(32), viaCore(32);
    f.GetMagnitudeResponse(viaFilter.data(), 32);
    f.GetCore().getMagnitudeResponse(viaCore.data(), 32);
    EXPECT_EQ(viaFilter, viaCore);
}

// The engine filter is silent until the input gain is set; then a sine through it matches the
// bare core driven on the same control grid, and a modulated cutoff gives the response at the
// modulated value while the stored value stays.
TEST(BFilterDaft, RunsTheCoreThroughTheWrapper)
{
    const float fs = 44100.0f;
    FilterRig<BFilterDaft> rig(2, fs);
    rig.filter.setTypeFromTessoraEnum(62);
    rig.filter.setFilter(0.9f, 0.3f);
    rig.filter.SetHasSignal(true);
    for (int i = 0; i < 256; ++i)
        rig.src[0][i] = rig.src[1][i] = std::sin(0.03f * i);
    rig.run(256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(rig.dst[0][i], 0.0f) << i;

    rig.filter.setInputGain(0.0f);
    // One value per 32-frame control step, plus one for a partial last step: 100 frames from a
    // grid boundary take 4 steps, and 100 / 32 + 1 = 4.
    std::vector<float> mod(EngineConfig::kMaxBlockFrames / 32 + 1, 0.4f);
    rig.filter.setModDataCutoff(mod.data(), true);
    const double hz = 500.0;
    const double viaEngine = measureSineGain(tessora::test::quiet(rig, 100, 1e-4f), fs, hz);
    EXPECT_FLOAT_EQ(rig.filter.GetCurCutoffUnity(), 0.9f);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(rig.dst[0][i], rig.dst[1][i]);

    FilterDaft core;
    core.onInit();
    core.onSetSampleRate(fs, 32);
    core.onReset();
    core.onResume();
    core.m_numInputChannels = 1;
    core.setParameter(FilterDaft::kInputGain, 0.0f);
    core.setParameter(FilterDaft::kCutoff, 0.4f);
    core.setParameter(FilterDaft::kResonance, 0.3f);
    tessora::test::ControlClock clock;
    const double direct = measureSineGain(
        [&](const float* in, float* out, int frames) {
            // The input is const, so it is scaled in a copy; dividing the output by the same 1e-4
            // restores the gain.
            std::vector<float> x(in, in + frames);
            for (float& v : x)
                v *= 1e-4f;
            const float* ip[1] = {x.data()};
            float* op[1] = {out};
            clock.run(core, ip, op, frames, 1);
            for (int i = 0; i < frames; ++i)
                out[i] /= 1e-4f;
        },
        fs, hz);
    EXPECT_NEAR(viaEngine, direct, 1e-3 * direct);
    // The tolerance above is relative, so two silent filters would also agree; this floor rules
    // that out.
    EXPECT_GT(direct, 0.3);
}

// A voice's filter copied from the template takes the template's parameters and type.
TEST(BFilterDaft, CopyCoefficientsTakesTheTemplate)
{
    BFilterDaft tmpl, voice;
    tmpl.Initialize(44100.0f);
    voice.Initialize(44100.0f);
    tmpl.setTypeFromTessoraEnum(63);
    tmpl.setFilter(0.6f, 0.3f);
    tmpl.setInputGain(0.5f);
    voice.CopyCoefficients(&tmpl);
    for (unsigned i = 0; i < FilterDaft::kNumParameters; ++i) {
        EXPECT_EQ(voice.getParameter(i), tmpl.getParameter(i)) << i;
        EXPECT_EQ(voice.GetCore().getParameter(i), tmpl.GetCore().getParameter(i)) << i;
    }
    // The voice was never given a type itself, so 1 can come only from the template's 63.
    EXPECT_EQ(voice.GetCore().getFilterType(), 1);
}

} // namespace
