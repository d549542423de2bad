/*
 * Tests a filter that runs a low-pass and a high-pass part in series, mostly by holding the pair
 * against its own two parts. Cutoffs are given in hertz, mapped to control values by the helpers
 * and set on the parts directly, while signal state, rate, block size and buffers go through the
 * pair, which has to pass them on. Audio tests use rigs that hold the channel buffers and compare
 * sine gains or raw samples; the others read parameters and core state back. Initialising or
 * resetting leaves the cores suspended, so a signal has to be announced afterwards.
 */
#include "Engine/Filter/BFilterSimpleLPHP.h"

#include "FilterTestSupport.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

using OV::TESSORAFX::FilterDJ;
using OV::TESSORAFX::FilterDJExtRange;
using OV::TESSORAFX::FilterLadderExtRange;
using tessora::test::FilterRig;
using tessora::test::measureSineGain;
using tessora::test::quiet;

// The two parts map hertz to their control value by separate laws, so a cutoff has to go through
// the helper of the part it is meant for.
float lowPassUnity(double hz) { return FilterLadderExtRange::NatToUnity(FilterLadderExtRange::kCutoff, float(hz)); }
float highPassUnity(double hz) { return FilterDJExtRange::NatToUnity(FilterDJExtRange::kCutoff, float(hz)); }

struct Setting {
    double lowPassHz, highPassHz, resonance;
};

// Resonance goes to the low-pass part, while the high-pass is held at zero. Call it after
// Initialize or Reset, since both clear the signal state that the last statement sets.
void configure(BFilterSimpleLPHP& f, const Setting& s)
{
    f.GetLowPass().setFilter(lowPassUnity(s.lowPassHz), float(s.resonance));
    f.GetHighPass().setFilter(highPassUnity(s.highPassHz), 0.0f);
    f.SetHasSignal(true);
}

// The high-pass type has to be in place before Initialize as well as after it, so it is checked on
// both sides of the call.
TEST(BFilterSimpleLPHP, ConstructionFixesTheHighPassType)
{
    BFilterSimpleLPHP f;
    EXPECT_EQ(f.GetHighPass().GetCore().getFilterType(), FilterDJ::kHP2);
    EXPECT_FLOAT_EQ(f.GetHighPass().getParameter(FilterDJ::kResonance), 0.0f);
    f.Initialize(48000.0f);
    EXPECT_EQ(f.GetHighPass().GetCore().getFilterType(), FilterDJ::kHP2); // onInit re-applies it
    EXPECT_EQ(f.GetLatency(), 0);
    // Typed cutoffs use the low-pass law; the filter's own law answers 0.
    EXPECT_FLOAT_EQ(f.GetCuttofDisplay2Unity("1,5k"), f.GetLowPass().GetCuttofDisplay2Unity("1,5k"));
    // The comma is read as a decimal point and the k as a thousand, so the text means 1500 Hz.
    EXPECT_NEAR(f.GetCuttofDisplay2Unity("1,5k"), lowPassUnity(1500.0), 1e-5f);
    EXPECT_EQ(f.GetCuttofDisplay2UnityInt(1500.0f), 0.0f);
    // Cutoff and resonance are set on the low-pass part alone, yet the pair reports them as its
    // own: its current values are those of that part.
    f.GetLowPass().setFilter(0.3f, 0.7f);
    EXPECT_FLOAT_EQ(f.GetCurCutoffUnity(), 0.3f);
    EXPECT_FLOAT_EQ(f.GetCurQUnity(), 0.7f);
}

// The parts' types are fixed whatever number the owner names, and the cutoff read back is the one
// last set, also while modulation drives the core elsewhere.
TEST(BFilterSimpleLPHP, TypesStayFixedAndTheSetCutoffReadsBackUnderModulation)
{
    FilterRig<BFilterSimpleLPHP> rig(1);
    configure(rig.filter, {2000.0, 100.0, 0.2});
    for (unsigned type : {0u, 3u, 82u, 127u}) {
        rig.filter.GetLowPass().setTypeFromTessoraEnum(type);
        rig.filter.GetHighPass().setTypeFromTessoraEnum(type);
        EXPECT_EQ(rig.filter.GetLowPass().GetCore().getFilterType(), 0) << type;
        EXPECT_EQ(rig.filter.GetHighPass().GetCore().getFilterType(), FilterDJ::kHP2) << type;
    }
    // The filter is handed a bare pointer, so the vector has to outlive the run. At one value per
    // 32 frames, a run of 256 needs 8 entries, and 512 are ample.
    std::vector<float> mod(512, 0.9f);
    rig.filter.GetLowPass().setModDataCutoff(mod.data(), false);
    rig.run(256);
    EXPECT_FLOAT_EQ(rig.filter.GetCurCutoffUnity(), lowPassUnity(2000.0));
    EXPECT_FLOAT_EQ(rig.filter.GetLowPass().GetCurCutoffUnity(), lowPassUnity(2000.0));
    // Passing null takes the buffer away again. The set cutoff must still read back, which shows
    // that modulation did not overwrite the stored value.
    rig.filter.GetLowPass().setModDataCutoff(nullptr, true);
    rig.run(256);
    EXPECT_FLOAT_EQ(rig.filter.GetCurCutoffUnity(), lowPassUnity(2000.0));
}

// A sine through the filter has the gain of the high-pass part alone times the low-pass part alone,
// each run as a filter of its own: a band-pass between the two cutoffs.
TEST(BFilterSimpleLPHP, SineGainIsTheProductOfThePartsAlone)
{
    const double fs = 44100.0;
    for (const Setting& s : {Setting{4000.0, 200.0, 0.0}, Setting{1200.0, 300.0, 0.5}, Setting{12000.0, 40.0, 0.2}}) {
        FilterRig<BFilterSimpleLPHP> both(2, float(fs));
        configure(both.filter, s);
        FilterRig<BFilterSimpleLP> lp(1, float(fs));
        lp.filter.setFilter(lowPassUnity(s.lowPassHz), float(s.resonance));
        lp.filter.SetHasSignal(true);
        FilterRig<BFilterSimpleHP> hp(1, float(fs));
        // The pair fixes this type itself, but a high-pass used alone has to be given it, or the
        // product would be formed with a different response.
        hp.filter.setParameter(FilterDJ::kType, BFilterSimpleLPHP::kHighPassType);
        hp.filter.setFilter(highPassUnity(s.highPassHz), 0.0f);
        hp.filter.SetHasSignal(true);

        // The geometric mean is the middle of the band on a logarithmic scale: for 4000 and 200 Hz
        // it is about 894 Hz.
        const double centre = std::sqrt(s.lowPassHz * s.highPassHz);
        for (double hz : {s.highPassHz / 8.0, s.highPassHz, centre, s.lowPassHz, s.lowPassHz * 1.7}) {
            SCOPED_TRACE(testing::Message() << "LP " << s.lowPassHz << " HP " << s.highPassHz << " at " << hz);
            const double gBoth = measureSineGain(quiet(both, 512), fs, hz, 0.5);
            const double gLow = measureSineGain(quiet(lp, 512), fs, hz, 0.5);
            const double gHigh = measureSineGain(quiet(hp, 512), fs, hz, 0.5);
            // The tolerance is relative, with a small floor for gains near zero: a product of 0.5
            // may be off by 0.001001.
            EXPECT_NEAR(gBoth, gLow * gHigh, 2e-3 * gLow * gHigh + 1e-6);
            // The exact comparison works because hz is a copy of centre. Of the three settings
            // just the first has no resonance, so the pass-band gain is checked at about 894 Hz
            // alone.
            if (hz == centre && s.resonance == 0.0) {
                EXPECT_GT(gBoth, 0.8);
            }
        }
        // Three octaves under the high-pass cutoff, which is 25, 37.5 and 5 Hz for the three
        // settings, less than a twentieth may get through.
        EXPECT_LT(measureSineGain(quiet(both, 512), fs, s.highPassHz / 8.0, 0.5), 0.05);
    }
}

// Separate source and destination buffers filter in series as in-place ones do.
TEST(BFilterSimpleLPHP, SeparateBuffersMatchInPlace)
{
    const Setting s{2000.0, 150.0, 0.4};
    FilterRig<BFilterSimpleLPHP> separate(2, 48000.0f);
    configure(separate.filter, s);
    FilterRig<BFilterSimpleLPHP> inPlace(2, 48000.0f);
    for (int c = 0; c < 2; ++c)
        inPlace.filter.SetSourceBuffer(inPlace.src[c].data(), c);
    // With the destinations pointed at the sources, this rig's output lands in src and is read
    // from there below.
    inPlace.filter.SetDestBufToSrcBuf(2);
    configure(inPlace.filter, s);

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    for (int block = 0; block < 40; ++block) {
        // Blocks of 100 frames are no multiple of 32 (three steps and 4 frames over), so state has
        // to carry across uneven block ends in both rigs alike.
        const int frames = block % 3 == 0 ? 100 : 256;
        // One draw feeds both rigs. The refill is needed for each block because the in-place rig
        // has overwritten its input with output.
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                separate.src[c][i] = inPlace.src[c][i] = noise(rng);
        {
            platform::RealtimeScope realtime;
            separate.run(frames);
            inPlace.run(frames);
        }
        // Equality is exact, as both rigs should do the same arithmetic. The assertion stops at
        // the first difference, since later samples would differ too through the filter state.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(separate.dst[c][i], inPlace.src[c][i]) << block << " " << c << " " << i;
    }
    // The low-pass part's source is the caller's again after the block.
    EXPECT_EQ(separate.filter.GetLowPass().GetSourceBuffer(0), separate.src[0].data());
}

// The pair's display is formed from its parts' displays point by point, so all three are read on
// the same grid of 64 points.
TEST(BFilterSimpleLPHP, MagnitudeResponseIsTheProductOfTheParts)
{
    constexpr int kCount = 64;
    BFilterSimpleLPHP f;
    f.Initialize(44100.0f);
    configure(f, {3000.0, 120.0, 0.6});
    double both[kCount], low[kCount], high[kCount];
    std::fill(std::begin(both), std::end(both), -1.0); // written, not multiplied into
    f.GetMagnitudeResponse(both, kCount);
    f.GetLowPass().GetMagnitudeResponse(low, kCount);
    f.GetHighPass().GetMagnitudeResponse(high, kCount);
    double peak = 0.0;
    for (int i = 0; i < kCount; ++i) {
        ASSERT_NEAR(both[i], low[i] * high[i], 1e-12 * low[i] * high[i]) << i;
        peak = std::max(peak, both[i]);
    }
    // Both ends of the grid are cut, the band between them passes.
    EXPECT_LT(both[0], 0.05 * peak);
    EXPECT_LT(both[kCount - 1], 0.05 * peak);
    EXPECT_GT(peak, 0.5);
}

// The lifecycle reaches both parts: cores suspended after Initialize and Reset, resumed by signal
// and by a rate change, suspended when the signal stops.
TEST(BFilterSimpleLPHP, LifecycleAndSignalStateReachBothParts)
{
    BFilterSimpleLPHP f;
    // Reads the cores at the time of the call, low-pass first, so one lambda serves after each
    // state change.
    const auto suspended = [&f] {
        return std::pair{f.GetLowPass().GetCore().m_suspended, f.GetHighPass().GetCore().m_suspended};
    };
    using P = std::pair<bool, bool>;
    f.SetNumChannels(2);
    f.Initialize(48000.0f);
    EXPECT_EQ(suspended(), P(true, true));
    EXPECT_FALSE(f.GetHasSignal());
    EXPECT_EQ(f.GetLowPass().GetSampleRate(), 48000.0f);
    EXPECT_EQ(f.GetHighPass().GetSampleRate(), 48000.0f);
    // The channel count was set before Initialize and has to survive it.
    EXPECT_EQ(f.GetHighPass().GetCore().m_numInputChannels, 2u);

    f.SetHasSignal(true);
    EXPECT_EQ(suspended(), P(false, false));
    EXPECT_TRUE(f.GetHasSignal());
    f.SetHasSignal(false);
    EXPECT_EQ(suspended(), P(true, true));
    EXPECT_FALSE(f.GetHasSignal());

    // The signal is switched on again so that the checks below show the effect of Reset and not
    // what was left from before.
    f.SetHasSignal(true);
    f.Reset();
    EXPECT_EQ(suspended(), P(true, true));
    EXPECT_FALSE(f.GetHasSignal());

    // No signal is present here, yet a rate change resumes both cores, so they have to be
    // suspended explicitly afterwards.
    f.UpdateSampleRate(96000.0f);
    EXPECT_EQ(suspended(), P(false, false));
    EXPECT_EQ(f.GetHighPass().GetSampleRate(), 96000.0f);
    EXPECT_EQ(f.GetSampleRate(), 96000.0f);
    f.onSuspend();
    EXPECT_EQ(suspended(), P(true, true));

    f.SetNumChannelsIn(3);
    f.SetNumChannelsOut(1);
    EXPECT_EQ(f.GetLowPass().GetCore().m_numInputChannels, 3u);
    EXPECT_EQ(f.GetHighPass().GetCore().m_numOutputChannels, 1u);
    f.SetBlockSize(77);
    EXPECT_EQ(f.GetHighPass().GetBlockSize(), 77);
    EXPECT_EQ(f.GetLowPass().GetBlockSize(), 77);
}

// A voice filter that copies the template's coefficients ends up sounding like the template.
TEST(BFilterSimpleLPHP, CopyCoefficientsTakesBothPartsOver)
{
    FilterRig<BFilterSimpleLPHP> tmpl(1, 44100.0f), voice(1, 44100.0f);
    configure(tmpl.filter, {900.0, 250.0, 0.8});
    // Starts far from the template, so matching values and gains below can come from the copy
    // alone.
    configure(voice.filter, {15000.0, 20.0, 0.0});
    voice.filter.CopyCoefficients(&tmpl.filter);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(voice.filter.GetLowPass().getParameter(i), tmpl.filter.GetLowPass().getParameter(i)) << i;
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(voice.filter.GetHighPass().getParameter(i), tmpl.filter.GetHighPass().getParameter(i)) << i;
    EXPECT_EQ(voice.filter.GetHighPass().GetCore().getFilterType(), FilterDJ::kHP2);

    const double fs = 44100.0;
    // One frequency below the band, one near its middle (the mean of 250 and 900 Hz is about 474
    // Hz) and one above it, so both parts have a say in the result.
    for (double hz : {100.0, 470.0, 2000.0}) {
        const double gVoice = measureSineGain(quiet(voice, 256), fs, hz, 0.5);
        const double gTmpl = measureSineGain(quiet(tmpl, 256), fs, hz, 0.5);
        EXPECT_NEAR(gVoice, gTmpl, 1e-3 * gTmpl + 1e-6) << hz;
    }

    // Another class is ignored.
    BFilterSimpleLP other;
    other.setFilter(0.1f, 0.1f);
    // The call accepts a pointer to either class, so the filter has to tell from the object itself
    // whether there are two parts to take over.
    voice.filter.CopyCoefficients(&other);
    EXPECT_EQ(voice.filter.GetLowPass().getParameter(1), tmpl.filter.GetLowPass().getParameter(1));
}

// Both cutoffs at their ends with full resonance, over 10 s of loud noise and square waves, with
// the high-pass cutoff swept by its modulation buffer: the output stays finite and bounded.
TEST(BFilterSimpleLPHP, ExtremesStayFiniteOverALongRun)
{
    const float fs = 48000.0f;
    const int block = 512;
    // The four corners include the crossed case, with the low-pass at its bottom and the high-pass
    // at its top.
    for (auto [lp, hp] : {std::pair{0.0f, 0.0f}, std::pair{1.0f, 1.0f}, std::pair{1.0f, 0.0f}, std::pair{0.0f, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << "LP " << lp << " HP " << hp);
        FilterRig<BFilterSimpleLPHP> rig(2, fs);
        rig.filter.GetLowPass().setFilter(lp, 1.0f);
        rig.filter.GetHighPass().setFilter(hp, 0.0f);
        rig.filter.SetHasSignal(true);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> noise(-4.0f, 4.0f);
        // One value per 32 frames makes 16 for a block.
        float mod[block / 32];
        double phase = 0.0;
        bool finite = true;
        float peak = 0.0f;
        for (int b = 0; b < int(10 * fs) / block; ++b) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    rig.src[c][i] = b % 2 ? noise(rng) : (((b * block + i) / 40) % 2 ? 8.0f : -8.0f);
            for (float& m : mod) {
                // The sweep deliberately leaves the unit range: about -0.3 to 0.3 around a cutoff
                // of 0, and 0.7 to 1.3 around 1.
                m = hp + static_cast<float>(0.3 * std::sin(phase)) * (hp > 0.5f ? -1.0f : 1.0f);
                phase += 0.02;
            }
            rig.filter.GetHighPass().setModDataCutoff(mod, false);
            {
                platform::RealtimeScope realtime;
                rig.run(block);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i) {
                    // The flag is needed beside the peak: std::max keeps its first argument when
                    // the second is NaN, so a NaN would not show in peak.
                    finite = finite && std::isfinite(rig.dst[c][i]);
                    peak = std::max(peak, std::fabs(rig.dst[c][i]));
                }
        }
        EXPECT_TRUE(finite);
        EXPECT_LT(peak, 1e3f);
    }
}

} // namespace
