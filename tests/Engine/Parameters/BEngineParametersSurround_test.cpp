// The surround panner: its tags 220..226 through the dispatchers on a group slot and a bus slot,
// the block's reset, and the running effect's state from SetSurroundPanner (LFE gain and
// crossover, offsets, the delay-line rebuild).

#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectSurroundPanner.h"

#include "../BEngineParametersFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>

namespace {

using namespace tessora::test::params;

// Puts a surround panner into slot 0 of every group, so a tag write can be followed to two places:
// the stored block, through block(), and the live effect, through running(). The tests after the
// fixture ones need no engine: they reset a bare block or call SetSurroundPanner on an effect of
// their own, with PannerCall supplying the arguments.
class BEngineParameterSurroundTest : public BEngineParametersTest {
protected:
    void SetUpInstrument() override
    {
        // The base instrument comes first, because the inserts below go into its groups.
        BEngineParametersTest::SetUpInstrument();
        for (int g = 0; g < kNumGroups; ++g)
            ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, BParFX::typeSurroundPanner, 0, g), BEngine::kOk);
    }
    BParFXSurroundPanner& block(int g) { return program->GetGroup(g)->effects.Get(0)->surroundPanner; }
    // Gives null when the slot runs no effect or one of another type, so callers check the result
    // before using it.
    BEffectSurroundPanner* running(int g)
    {
        return dynamic_cast<BEffectSurroundPanner*>(program->GetGroup(g)->fxTemplates[0].object);
    }
};

struct TagRow {
    int tag;
    const char* written; // display text written
    float natural;       // stored
    const char* shown;   // read back
};

// Percentages are stored as fractions, 40 as 0.4, and the angle as a share of 180 degrees, 90 as
// 0.5, while the LFE volume stays in dB. The leading spaces in " 90.0" and " -6.0" belong to the
// expected text.
const TagRow kTags[] = {
    {220, "40", 0.4f, "40.0"},   {221, "90", 0.5f, " 90.0"},  {222, "-25", -0.25f, "-25.0"},
    {223, "50", 0.5f, "50.0"},   {224, "-6", -6.0f, " -6.0"}, {225, "55", 0.55f, "55.0"},
    {226, "100", 1.0f, "100.0"},
};

TEST_F(BEngineParameterSurroundTest, TagsWriteTheirFieldAndReadItBackInEveryRepresentation)
{
    for (const TagRow& row : kTags) {
        SCOPED_TRACE(row.tag);
        // A string of its own gives data() as a writable char pointer, which the const text of the
        // row cannot.
        std::string typed = row.written;
        ASSERT_EQ(set(0, row.tag, kText, BParVal(typed.data()), 0, 1, 0), 0);
        EXPECT_NEAR(get(0, row.tag, kNat, 0, 1, 0).GetF(), row.natural, 1e-5f);
        EXPECT_EQ(text(get(0, row.tag, kText, 0, 1, 0)), row.shown);
        EXPECT_TRUE(get(0, row.tag, kExists, 0, 1, 0).GetB());
        // Writing back the unity value just read must land on the same natural value. The
        // tolerance is wider than above because the number passes through two float conversions.
        const float u = get(0, row.tag, kUni, 0, 1, 0).GetF();
        ASSERT_EQ(set(0, row.tag, kUni, BParVal(u), 0, 1, 0), 0);
        EXPECT_NEAR(get(0, row.tag, kNat, 0, 1, 0).GetF(), row.natural, 1e-4f) << "unity there and back";
    }
    // The angle: 0.5 is 90 degrees and unity 0.75; unity 0 is -1.
    EXPECT_FLOAT_EQ(get(0, 221, kUni, 0, 1, 0).GetF(), 0.75f);
    // Both points fit natural = 2 * unity - 1: 0.75 gives 0.5 and 0 gives -1.
    ASSERT_EQ(set(0, 221, kUni, BParVal(0.0f), 0, 1, 0), 0);
    EXPECT_FLOAT_EQ(block(1).sp_offset_azimuth, -1.0f);
}

TEST_F(BEngineParameterSurroundTest, WritesReachTheRunningPannerOfEveryGroupHoldingOne)
{
    // Leaves group 3 with an empty slot. The writes below must pass it by and not create an effect
    // there, which the last check confirms.
    ASSERT_EQ(engine->IO_RemoveFXGroup(0, 3, 0, true), BEngine::kOk);
    ASSERT_EQ(set(0, 222, kNat, BParVal(1.0f), 0, 1, 0, false), 0);
    ASSERT_EQ(set(0, 224, kNat, BParVal(6.0f), 0, 1, 0, false), 0);
    for (int g = 0; g < 3; ++g) {
        SCOPED_TRACE(g);
        EXPECT_FLOAT_EQ(block(g).sp_offset_x, 1.0f);
        ASSERT_NE(running(g), nullptr);
        EXPECT_FLOAT_EQ(running(g)->OffsetX(), 0.5f) << "offsets reach the effect halved";
        // 6 dB counts as an exact doubling, 2^(6/6), where 10^(6/20) would give about 1.995 and
        // miss the float comparison.
        EXPECT_FLOAT_EQ(running(g)->LFEGain(), 2.0f);
    }
    EXPECT_EQ(program->GetGroup(3)->effects.Get(0), nullptr);
}

TEST_F(BEngineParameterSurroundTest, OtherEffectsAndEmptySlotsReadAsMissing)
{
    ASSERT_EQ(engine->IO_InsertFXBus(0, 0, BParFX::typeCompressor, 0, 2), BEngine::kOk);
    ASSERT_EQ(engine->IO_InsertFXBus(0, 0, BParFX::typeSurroundPanner, 0, 4), BEngine::kOk);
    const int compressorBus = kFirstInsertBus + 2;
    const int pannerBus = kFirstInsertBus + 4;
    // A bus is addressed with group -1 and its number counted from kFirstInsertBus. Bus 2 holds
    // another effect, bus 7 none, and both must answer alike.
    for (int bus : {compressorBus, kFirstInsertBus + 7}) {
        SCOPED_TRACE(bus);
        EXPECT_FALSE(get(0, 225, kExists, 0, -1, bus).GetB());
        EXPECT_EQ(text(get(0, 225, kText, 0, -1, bus)), "");
        EXPECT_EQ(get(0, 225, kNat, 0, -1, bus).GetF(), 0.0f);
    }
    // Written into the block whatever its type, so a later switch to the panner finds it.
    ASSERT_EQ(set(0, 225, kNat, BParVal(0.3f), 0, -1, compressorBus), 0);
    EXPECT_FLOAT_EQ(program->GetInsertBus(2)->fxParams.Get(0)->surroundPanner.sp_size, 0.3f);

    ASSERT_EQ(set(0, 225, kNat, BParVal(0.3f), 0, -1, pannerBus), 0);
    EXPECT_FLOAT_EQ(get(0, 225, kNat, 0, -1, pannerBus).GetF(), 0.3f);
}

TEST(BParFXSurroundPannerReset, GivesTheDefaultsOfTheBlock)
{
    BParFXSurroundPanner p;
    // Dirties three fields before the reset: the source count and the change mark have to be
    // cleared, while the source position has to survive.
    p.numSrc = 5;
    p.sources[2].x = 0.25f;
    p.changeMark = true;
    p.ResetParameters();
    EXPECT_EQ(p.version, 0x70);
    EXPECT_FLOAT_EQ(p.lfeXOverFreq, 250.0f);
    EXPECT_TRUE(p.useAirAbsorption);
    EXPECT_FALSE(p.useSpeakerDelays);
    EXPECT_FALSE(p.useDopplerEffect);
    EXPECT_EQ(p.volumeAlgorithm, 1);
    EXPECT_EQ(p.mouseMode, 3);
    EXPECT_EQ(p.speakerSetup, 16);
    // The speaker field must follow the setup number, so a reset that stored 16 without applying
    // the layout would fail here.
    EXPECT_EQ(p.speakers.numSpeakers, BSurroundField::GetNumSpeakers(16));
    for (float amount : {p.amountAir, p.amountDelay, p.amountDoppler})
        EXPECT_FLOAT_EQ(amount, 0.5f);
    EXPECT_EQ(p.numSrc, 0);
    EXPECT_FLOAT_EQ(p.sources[2].x, 0.25f) << "source positions are kept";
    EXPECT_FALSE(p.changeMark);
    EXPECT_FLOAT_EQ(p.sp_divergence, 0.75f);
    EXPECT_FLOAT_EQ(p.sp_size, 1.0f);
    for (float v : {p.sp_offset_distance, p.sp_offset_azimuth, p.sp_offset_x, p.sp_offset_y, p.sp_lfe_volume})
        EXPECT_EQ(v, 0.0f);
}

// One set of arguments for SetSurroundPanner, so a test names only the values it cares about.
// Size, divergence and crossover start at the values the block's reset gives.
struct PannerCall {
    BSurroundField speakers;
    BSurroundField sources;
    float size = 1.0f, divergence = 0.75f, xover = 250.0f, lfeVolume = 0.0f;
    bool delays = false, air = true, doppler = false;
    float x = 0.0f, y = 0.0f, distance = 0.0f, azimuth = 0.0f;

    void applyTo(BEffectSurroundPanner& e, bool keep = false) const
    {
        // The arguments go by position, and neighbours such as delays, air and doppler share a
        // type, so a swapped pair would compile without complaint.
        e.SetSurroundPanner(speakers, sources, size, divergence, xover, lfeVolume, delays, air, doppler, 0.5f, 0.5f,
                            0.5f, BEffectSurroundPanner::kVolumeSinusoid, BEffectSurroundPanner::kMouseModeDefault,
                            x, y, distance, azimuth, keep);
    }
};

TEST(BEffectSurroundPannerState, TakesTheBlocksValuesAndScalesThem)
{
    BEffectSurroundPanner e;
    PannerCall call;
    call.lfeVolume = -6.0f;
    call.x = 1.0f;
    call.y = -1.0f;
    call.distance = 1.0f;
    call.azimuth = -0.4f;
    call.applyTo(e);
    EXPECT_FLOAT_EQ(e.LFEGain(), 0.5f);
    EXPECT_FLOAT_EQ(e.OffsetX(), 0.5f);
    EXPECT_FLOAT_EQ(e.OffsetY(), -0.5f);
    EXPECT_FLOAT_EQ(e.OffsetDistance(), 0.5f);
    EXPECT_FLOAT_EQ(e.OffsetAzimuth(), -0.4f) << "the angle is not halved";
    EXPECT_FLOAT_EQ(e.DivergenceFactor(), 1.5f);
    EXPECT_NEAR(e.SizeTerm(), 0.1f, 1e-6f);

    // Set directly, the offsets are not halved but limited: 3 becomes 1, -2 becomes 0 for the
    // distance, and 9 becomes 1 for the angle. NaN ends at the lower limit -1 instead of leaving
    // the earlier -0.5.
    e.SetOffset(3.0f, NAN, -2.0f, 9.0f);
    EXPECT_EQ(e.OffsetX(), 1.0f);
    EXPECT_EQ(e.OffsetY(), -1.0f);
    EXPECT_EQ(e.OffsetDistance(), 0.0f);
    EXPECT_EQ(e.OffsetAzimuth(), 1.0f);
}

TEST(BEffectSurroundPannerState, OnlyALayoutChangeRebuildsTheDelayLines)
{
    struct Row {
        const char* name;
        void (*change)(PannerCall&);
        bool rebuilds;
    };
    const Row rows[] = {
        {"same values", [](PannerCall&) {}, false},
        {"air absorption", [](PannerCall& c) { c.air = !c.air; }, false},
        {"size and offsets", [](PannerCall& c) { c.size = 0.5f, c.x = 0.3f; }, false},
        {"speaker delays", [](PannerCall& c) { c.delays = !c.delays; }, true},
        {"Doppler", [](PannerCall& c) { c.doppler = !c.doppler; }, true},
        {"speaker count", [](PannerCall& c) { c.speakers.SetPreset(3); }, true},
        {"source count", [](PannerCall& c) { c.sources.numSpeakers = 4; }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BEffectSurroundPanner e;
        PannerCall call;
        call.speakers.SetPreset(16);
        call.sources.numSpeakers = 2;
        call.applyTo(e);
        // The first call may lay out the lines itself, so rebuilds are counted from here.
        const int before = e.DelayLineLayouts();
        row.change(call);
        call.applyTo(e);
        EXPECT_EQ(e.DelayLineLayouts() - before, row.rebuilds ? 1 : 0);
        // For the delay and Doppler rows the second change flips the switch back, which would be
        // another layout change. With keep set the count must stay where the first change left it.
        row.change(call);
        call.applyTo(e, true);
        EXPECT_EQ(e.DelayLineLayouts() - before, row.rebuilds ? 1 : 0) << "kept on request";
    }
}

// The cascade of both LFE sections at frequency f.
double lfeMagnitude(const BEffectSurroundPanner& e, double f, double rate)
{
    // The one-sample delay at f as a point on the unit circle. At f = 0 it is 1, and each section
    // reduces to (b0 + b1 + b2) / (1 - c1 - c2).
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
    std::complex<double> h = 1.0;
    for (int s = 0; s < 2; ++s) {
        const auto& c = e.LFEFilter(s);
        const double b0 = c.b0, b1 = c.b1, b2 = c.b2, c1 = c.c1, c2 = c.c2;
        // The sections run in series, so their responses multiply. c1 and c2 are subtracted
        // because they are stored as the factors added to the output in the recurrence. With the
        // opposite sign the poles would be wrong.
        h *= (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 - c1 * z1 - c2 * z1 * z1);
    }
    return std::abs(h);
}

TEST(BEffectSurroundPannerState, LFECrossoverPassesTheLowsAndIsDown3dBAtItsFrequency)
{
    for (double xover : {80.0, 250.0, 1000.0}) {
        SCOPED_TRACE(xover);
        BEffectSurroundPanner e;
        // The sample rate must match the one given to lfeMagnitude, since the coefficients only
        // mean a frequency relative to it.
        e.Initialize(48000.0f);
        PannerCall call;
        call.xover = static_cast<float>(xover);
        call.applyTo(e);
        EXPECT_NEAR(lfeMagnitude(e, 0.0, 48000.0), 1.0, 1e-4);
        EXPECT_NEAR(lfeMagnitude(e, xover, 48000.0), std::sqrt(0.5), 0.01) << "-3 dB at the crossover";
        // Three octaves up, a single second-order section would only fall to about 1/64, or 0.016,
        // so the bound of 0.01 needs both sections at work.
        EXPECT_LT(lfeMagnitude(e, xover * 8.0, 48000.0), 0.01);
    }
}

} // namespace
