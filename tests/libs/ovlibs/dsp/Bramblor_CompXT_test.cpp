// The saturating compressor core: attack and release from their step tables, the three macros,
// the stereo modes and their trims, the meters and their validity, the key and what happens
// without its inputs, and the latency the output shows against the reported one.
#include "dsp/Bramblor_CompXT.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using OV::DSP::CSL::Bramblor_CompXT;
using OV::DSP::CSL::Bramblor_CompXTWrapper;
using State = OV::DSP::CSL::Bramblor_CompXT_State;

// Decibels to an amplitude factor: 20 dB gives 10, and -6 dB gives about 0.501.
double gainOf(double dB) { return std::pow(10.0, dB / 20.0); }

// The thirteen effect controls by core index, as the effect sends them.
struct Controls {
    // The values are normalised to 0..1. The defaults select the harmonics model and the linked
    // stereo mode (both 1) with the key off; a stereo value of 0.5 means dual and 0 means
    // mid/side. A key gain of 0.5 is 0 dB.
    float trim = 0.5f, saturation = 0.0f, character = 0.0f, attack = 0.3f, release = 0.5f, compress = 0.0f;
    float dryMix = 0.0f, key = 0.0f, keyGain = 0.5f, hpf = 0.0f, model = 1.0f, characterMode = 1.0f, stereo = 1.0f;
};

// A core driven like the effect does: init, rate, the controls while suspended, then running.
template <class Core = Bramblor_CompXTWrapper>
std::unique_ptr<Core> makeCore(float rate = 44100.0f, const Controls& c = {})
{
    // Core is either the wrapper, whose fixed settings include unstepped times, or the plain
    // Bramblor_CompXT, which steps its times and takes values as they come.
    auto core = std::make_unique<Core>();
    EXPECT_TRUE(core->onInit());
    core->onSuspend();
    EXPECT_TRUE(core->onSetSampleRate(rate, 32));
    // The order matters for what is tested: the key switch and the stereo mode are sent after the
    // compress control although they choose its table set, so the recalled values must come out
    // right even when a selector arrives later than its macro.
    const std::pair<unsigned, float> sent[] = {{25, c.trim},   {49, c.saturation}, {52, c.character},
                                               {4, c.attack},  {3, c.release},     {44, c.compress},
                                               {18, c.dryMix}, {10, c.key},        {21, c.keyGain},
                                               {5, c.hpf},     {12, c.model},      {15, c.characterMode},
                                               {11, c.stereo}};
    for (const auto& [index, value] : sent)
        core->setParameter(index, value);
    core->onReset();
    core->onResume();
    return core;
}

// Runs the signals through in 32-frame control blocks; key pointers may be null.
struct Signals {
    // The vectors are filled with zeros, so a test that leaves the key alone sends a silent key,
    // which is not the same as sending no key inputs.
    std::vector<float> l, r, kl, kr, outL, outR;
    explicit Signals(std::size_t n) : l(n), r(n), kl(n), kr(n), outL(n), outR(n) {}
};

void render(Bramblor_CompXT& core, Signals& s, bool keyInputs = true)
{
    const std::size_t n = s.l.size();
    // The block size matches the 32 given to onSetSampleRate. The core keeps its state between
    // blocks and between calls, so two renders in a row act as one continuous signal.
    for (std::size_t pos = 0; pos < n; pos += 32) {
        // The last block may be shorter: 40 frames become blocks of 32 and 8.
        const unsigned frames = static_cast<unsigned>(std::min<std::size_t>(32, n - pos));
        const float* in[4] = {s.l.data() + pos, s.r.data() + pos, keyInputs ? s.kl.data() + pos : nullptr,
                              keyInputs ? s.kr.data() + pos : nullptr};
        float* out[2] = {s.outL.data() + pos, s.outR.data() + pos};
        // The guard covers the two core calls of one block and ends with it, so the test's own
        // allocations stay outside.
        platform::RealtimeScope realtime;
        // Control work runs before the audio of the same block, so what it updates applies from
        // the block's first frame.
        core.processControlRate();
        core.processAudio(in, out, frames, nullptr, 0);
    }
}

// w is in radians per frame; the default 0.05 is about 351 Hz at 44.1 kHz.
void sine(std::vector<float>& v, float level, float w = 0.05f)
{
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = level * std::sin(w * static_cast<float>(i));
}

// ---- attack and release --------------------------------------------------------------------

struct TimeCase {
    // One position v is sent to both the attack and the release control, and each looks it up in
    // its own table.
    const char* name;
    bool stepped;
    float v;
    double attackMs, releaseMs;
};

TEST(Bramblor_CompXT, AttackAndReleaseComeFromTheirTablesAndNeverReadBesideThem)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each table has ten steps, so v = 0.5 is position 4.5. Stepped, that becomes step 5 (3 ms and
    // 1000 ms); unstepped, it is the middle of steps 4 and 5 (2 ms and 900 ms).
    const TimeCase cases[] = {
        {"stepped, top", true, 1.0f, 300.0, 2400.0},
        {"stepped, half goes up to step 5", true, 0.5f, 3.0, 1000.0},
        {"stepped, bottom", true, 0.0f, 0.1, 200.0},
        {"between steps", false, 0.5f, 2.0, 900.0},
        {"between steps, top", false, 1.0f, 300.0, 2400.0},
        {"stepped, below the range", true, -0.5f, 0.1, 200.0},
        {"stepped, above the range", true, 1.5f, 300.0, 2400.0},
        {"between steps, below the range", false, -0.5f, 0.1, 200.0},
        {"between steps, above the range", false, 1.5f, 300.0, 2400.0},
        {"not a number", false, nan, 0.1, 200.0},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Bramblor_CompXT> core;
        // Stepping is chosen by the type of core: the plain core has it on, and the wrapper turns
        // it off.
        if (c.stepped)
            core = makeCore<Bramblor_CompXT>(48000.0f);
        else
            core = makeCore<Bramblor_CompXTWrapper>(48000.0f);
        ASSERT_EQ(core->steppedTimes(), c.stepped);
        core->setParameter(Bramblor_CompXT::kAttack, c.v);
        core->setParameter(Bramblor_CompXT::kRelease, c.v);
        // Indices 68 and 69 read the times back in milliseconds. The tolerance is relative, so 0.1
        // ms is checked as strictly as 2400 ms.
        EXPECT_NEAR(core->getParameter(68), c.attackMs, 1e-4 * c.attackMs);
        EXPECT_NEAR(core->getParameter(69), c.releaseMs, 1e-4 * c.releaseMs);
        for (int s = 0; s < 2; ++s) {
            // Both channels must get the same coefficient, or a linked pair would drift apart. For
            // 0.1 ms the time is 4.8 frames at 48 kHz, and exp(-ln 5 / 4.8) is about 0.715.
            EXPECT_DOUBLE_EQ(core->state(s).m_afTarget[State::kAttackCoef],
                             std::exp(-std::log(5.0) / (48000.0 * c.attackMs / 1000.0)));
            EXPECT_TRUE(std::isfinite(core->state(s).m_afTarget[State::kReleaseCoef]));
        }
    }
}

// ---- macros -------------------------------------------------------------------------------

struct CompressCase {
    // Compress selects the table row and attack the column. The four results are read back as
    // normalised control values, so the macro is seen moving the controls a user could also set.
    const char* name;
    float stereo, key, compress, attack;
    double preGain, input, output, threshold; // normalised values of 19, 0, 1, 2
};

TEST(Bramblor_CompXT, CompressMacroRecallsRowsColumnsAndBlendsOfItsSet)
{
    // The row is compress * 9 and the column attack * 4. Compress 0.5 is row 4.5, the mean of rows
    // 4 and 5; attack 0.375 is column 1.5, the mean of columns 1 and 2. With the key on, rows are
    // not blended: 0.95 * 9 = 8.55 reads row 8 as it stands.
    const CompressCase cases[] = {
        {"linked, top row", 1.0f, 0.0f, 1.0f, 0.0f, 1.0, 1.0f, 0.2611111f, 0.5},
        {"linked, top row, last column", 1.0f, 0.0f, 1.0f, 1.0f, 1.0, 0.9111111f, 0.1944444f, 0.78f},
        {"first row has no threshold", 1.0f, 0.0f, 0.0f, 0.0f, 0.5, 0.1777778f, 0.6805556f, 0.0},
        {"between rows 4 and 5", 1.0f, 0.0f, 0.5f, 0.0f, 0.5, (0.4444444 + 0.5444444) / 2,
         (0.3833334 + 0.3583333) / 2, 0.5},
        {"between columns 1 and 2", 1.0f, 0.0f, 1.0f / 9.0f, 0.375f, 0.5, (0.2388889 + 0.25) / 2,
         (0.5722222 + 0.55) / 2, 0.5},
        {"keyed: 0.95 is row 8 unblended", 1.0f, 1.0f, 0.95f, 0.3f, 0.5, 0.2, 0.5944445, 1.0},
    };
    for (const CompressCase& c : cases) {
        SCOPED_TRACE(c.name);
        Controls k;
        k.stereo = c.stereo;
        k.key = c.key;
        k.compress = c.compress;
        k.attack = c.attack;
        auto core = makeCore(44100.0f, k);
        // The key takes precedence with set 2; without it the linked mode uses set 0.
        EXPECT_EQ(core->compressSet(), c.key > 0.5f ? 2 : 0);
        EXPECT_NEAR(core->getParameter(19), c.preGain, 1e-6);
        EXPECT_NEAR(core->getParameter(0), c.input, 1e-6);
        EXPECT_NEAR(core->getParameter(1), c.output, 1e-6);
        EXPECT_NEAR(core->getParameter(2), c.threshold, 1e-6);
    }
    // Mid/side without a key takes set 1, with its trims.
    Controls ms;
    ms.stereo = 0.0f;
    ms.compress = 1.0f;
    ms.attack = 1.0f;
    auto core = makeCore(44100.0f, ms);
    EXPECT_EQ(core->compressSet(), 1);
    // The trims are recalled together with the set. On the 60 dB scale of control 26, 0.53375 is
    // 0.53375 * 60 - 30, or about +2 dB.
    EXPECT_NEAR(core->getParameter(26), 0.53375, 1e-6);
    EXPECT_NEAR(core->getParameter(28), 0.55, 1e-6);
}

TEST(Bramblor_CompXT, SaturationAndCharacterMacrosFollowModelAndMode)
{
    Controls k;
    k.model = 1.0f; // harmonics: set 0
    k.saturation = 1.0f;
    auto core = makeCore(44100.0f, k);
    EXPECT_EQ(core->saturationSet(), 0);
    EXPECT_NEAR(core->getParameter(13), 0.65, 1e-6);
    EXPECT_NEAR(core->getParameter(14), 0.3916667, 1e-6);
    // The drive control spans 120 dB around 0 dB: 0.65 * 120 - 60 = 18 dB, a factor of about 7.94.
    EXPECT_DOUBLE_EQ(core->state(0).m_afTarget[State::kSaturationDrive], gainOf(0.65f * 120.0 - 60.0));

    // Tube (selector 0): set 2, and a crossfade in both states.
    core->setParameter(12, 0.0f);
    EXPECT_EQ(core->saturationSet(), 2);
    EXPECT_NEAR(core->getParameter(13), 1.0, 1e-6);
    for (int s = 0; s < 2; ++s) {
        EXPECT_TRUE(core->state(s).m_bCrossfading);
        EXPECT_EQ(core->state(s).m_nSatMode, State::kSatTube);
    }
    // Halfway between points 0 and 1 of set 2.
    core->setParameter(49, 0.25f);
    EXPECT_NEAR(core->getParameter(13), (0.4166667 + 0.6666667) / 2, 1e-6);

    // Character mode 0 is set 2; position 4 is the last point.
    core->setParameter(15, 0.0f);
    core->setParameter(52, 1.0f);
    EXPECT_EQ(core->characterSet(), 2);
    EXPECT_NEAR(core->getParameter(31), 0.375, 1e-6);
    EXPECT_NEAR(core->getParameter(41), 0.56, 1e-6);
    EXPECT_NEAR(core->getParameter(36), 0.03, 1e-6);
}

TEST(Bramblor_CompXT, SettingTheSameModelAgainStartsNoCrossfade)
{
    auto core = makeCore();
    // Long enough for a crossfade started during setup to finish (about 1838 frames), so a flag
    // found set later must come from the calls below.
    Signals s(16384);
    sine(s.l, 0.3f);
    sine(s.r, 0.3f);
    render(*core, s);
    ASSERT_FALSE(core->state(0).m_bCrossfading);
    core->setParameter(49, 0.5f);
    // The harmonics model is already selected. A second fade to it would restart the weights for
    // nothing, so the core has to notice that the model is unchanged.
    core->setParameter(12, 1.0f);
    EXPECT_FALSE(core->state(0).m_bCrossfading);
    EXPECT_FALSE(core->state(1).m_bCrossfading);
    EXPECT_NEAR(core->getParameter(13), 0.5833334, 1e-6) << "the saturation macro is recalled";
}

// Values outside 0..1 (the wrapper never sends them) read the ends of the tables, not past them.
TEST(Bramblor_CompXT, MacroPositionsOutsideTheirRangeReadTheEnds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Controls k;
    k.stereo = 0.5f; // dual: set 0
    // The plain core is used because it passes these values on to the table lookups, which then
    // have to limit them themselves.
    auto core = makeCore<Bramblor_CompXT>(44100.0f, k);
    core->setParameter(48, 0.0f);
    core->setParameter(46, 0.0f);
    // 1.5 * 4 would be column 6 and 2.0 * 9 row 18; both are held at the last entry, the same cell
    // that the linked case with compress 1 and attack 1 reads.
    core->setParameter(4, 1.5f);
    core->setParameter(44, 2.0f);
    EXPECT_NEAR(core->getParameter(0), 0.9111111, 1e-6) << "row 9, column 4";
    core->setParameter(4, -1.0f);
    // NaN compares false with everything, so a plain limit can let it through into an index
    // conversion, which is undefined in C++. It has to end at row 0.
    core->setParameter(44, nan);
    EXPECT_NEAR(core->getParameter(0), 0.1777778, 1e-6) << "row 0, column 0";
    core->setParameter(51, 0.0f);
    core->setParameter(49, 3.0f);
    EXPECT_NEAR(core->getParameter(13), 0.65, 1e-6);
    core->setParameter(54, 0.0f);
    core->setParameter(15, -1.0f); // a mode below 0: the character set stays inside its tables
    core->setParameter(52, 7.0f);
    EXPECT_TRUE(std::isfinite(core->getParameter(41)));
    for (float v : {nan, 5.0f, -5.0f}) {
        core->setParameter(12, v);
        // A model outside 0 to 2 would be silent in the state, so a bad selector value must still
        // end on one of the three.
        EXPECT_GE(core->state(0).m_nSatMode, 0);
        EXPECT_LE(core->state(0).m_nSatMode, 2);
        core->setParameter(11, v);
        core->setParameter(5, v);
    }
    // Run after the loop, so the audio path works with whatever the last bad values have left
    // behind.
    Signals s(512);
    sine(s.l, 0.5f);
    sine(s.r, 0.5f);
    render(*core, s);
    for (float v : s.outL)
        ASSERT_TRUE(std::isfinite(v));
}

// ---- stereo trims and switches ---------------------------------------------------------------

TEST(Bramblor_CompXT, MidSideTrimsHoldOnlyInMidSideMode)
{
    Controls k;
    k.stereo = 0.0f;
    auto core = makeCore(44100.0f, k);
    core->setParameter(26, 0.75f); // +15 dB
    // 0.75 * 60 - 30 = 15 dB, a factor of about 5.62, applied to state 0, which carries the mid
    // signal in this mode.
    EXPECT_DOUBLE_EQ(core->state(0).m_afTarget[State::kDetectorTrim], gainOf(0.75f * 60.0 - 30.0));
    core->setParameter(11, 0.5f); // dual
    // Outside mid/side the two states carry left and right, so a trim that stayed in force would
    // shift the stereo balance.
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(core->state(s).m_afTarget[State::kDetectorTrim], 1.0);
        EXPECT_EQ(core->state(s).m_afTarget[State::kSaturationTrim], 1.0);
    }
    core->setParameter(28, 0.25f);
    EXPECT_EQ(core->state(1).m_afTarget[State::kDetectorTrim], 1.0) << "no effect outside mid/side";
}

TEST(Bramblor_CompXT, TrimCompensationFollowsItsSwitchAtTheNextTrim)
{
    auto core = makeCore();
    core->setParameter(22, 0.0f);
    core->setParameter(25, 0.6f); // +6 dB
    // With the switch off the compensation stays at unity although the trim is now +6 dB.
    EXPECT_EQ(core->state(0).m_afTarget[State::kTrimCompensation], 1.0);
    core->setParameter(22, 1.0f);
    EXPECT_EQ(core->state(0).m_afTarget[State::kTrimCompensation], 1.0) << "only at the next trim";
    core->setParameter(25, 0.6f);
    // The same trim value sent again is enough: the compensation becomes the inverse of +6 dB,
    // about 0.501.
    EXPECT_NEAR(core->state(0).m_afTarget[State::kTrimCompensation], gainOf(-6.0), 1e-6);
    // Exactly 0.5: the plain switches are off, the stepped ones on.
    core->setParameter(7, 0.5f);
    core->setParameter(46, 0.5f);
    EXPECT_FALSE(core->state(0).m_bBypass);
    EXPECT_EQ(core->getParameter(46), 1.0f);
}

// ---- meters -------------------------------------------------------------------------------

TEST(Bramblor_CompXT, InputMeterWaitsForSignalAfterAStop)
{
    auto core = makeCore();
    // Stopping marks the meter as invalid, and it then reads its floor of -100 until a loud enough
    // input arrives.
    core->onPositionChanged(0.0, false);
    Signals silent(32);
    render(*core, silent);
    EXPECT_EQ(core->getParameter(55), -100.0f);
    Signals quiet(32);
    quiet.l[5] = 0.009f; // not above 0.01
    render(*core, quiet);
    EXPECT_EQ(core->getParameter(55), -100.0f);
    Signals loud(32);
    // One sample above 0.01 in the block is enough to make the meter valid again.
    loud.l[3] = 0.5f;
    render(*core, loud);
    EXPECT_GT(core->getParameter(55), -100.0f);
    EXPECT_LT(core->getParameter(55), 0.0f);
    // Playing marks the meters valid at once; stopping clears them.
    core->onPositionChanged(0.0, false);
    EXPECT_EQ(core->getParameter(55), -100.0f);
    core->onPositionChanged(0.0, true);
    render(*core, loud);
    EXPECT_GT(core->getParameter(55), -100.0f);
}

TEST(Bramblor_CompXT, GainReductionMeterShowsTheCompression)
{
    Controls k;
    k.compress = 1.0f;
    k.attack = 0.0f;
    auto core = makeCore(44100.0f, k);
    // Nothing has been rendered yet, so no reduction may be shown.
    EXPECT_EQ(core->getParameter(60), 0.0f);
    Signals s(8192);
    sine(s.l, 0.9f);
    sine(s.r, 0.9f);
    render(*core, s);
    EXPECT_GT(core->getParameter(59), 0.1f) << "more than 2 dB, in units of 20 dB";
    EXPECT_GT(core->getParameter(60), 0.1f);
    // The reading is limited to 1, which stands for 20 dB of reduction or more.
    EXPECT_LE(core->getParameter(60), 1.0f);
}

// ---- stereo modes -------------------------------------------------------------------------

// Each state computes its own gain, but in linked mode both run with the smaller of the two.
TEST(Bramblor_CompXT, LinkedModeHandsALoudChannelsGainToTheOther)
{
    float rightPeak[2] = {};
    // The first pass is dual and the second linked; the signals and other controls are the same,
    // so a difference in the right channel comes from the link.
    for (int linked = 0; linked < 2; ++linked) {
        Controls k;
        k.compress = 1.0f;
        k.attack = 0.0f;
        k.stereo = linked ? 1.0f : 0.5f;
        auto core = makeCore(44100.0f, k);
        Signals s(4096);
        sine(s.l, 0.9f);
        // Far too quiet to cause any gain reduction itself.
        sine(s.r, 3e-5f);
        render(*core, s);
        // Uncompressed gain tops out at about 0.98, so a value under 0.9 means that the left
        // channel really is being compressed in both passes.
        EXPECT_LT(core->state(0).m_fGain, 0.9);
        // The first 2048 frames are skipped so that the latency and the attack do not count
        // towards the peak.
        for (std::size_t i = 2048; i < s.outR.size(); ++i)
            rightPeak[linked] = std::max(rightPeak[linked], std::fabs(s.outR[i]));
    }
    EXPECT_GT(rightPeak[0], 0.0f);
    EXPECT_LT(rightPeak[1], 0.5f * rightPeak[0]) << "the quiet right channel takes the loud left's gain";
}

TEST(Bramblor_CompXT, MidSideModeGivesAMonoInputASilentSide)
{
    Controls k;
    k.stereo = 0.0f;
    k.compress = 1.0f;
    auto core = makeCore(44100.0f, k);
    Signals s(4096);
    sine(s.l, 0.8f);
    // Equal channels make the side difference exactly zero, which is why the envelope and the
    // outputs can be compared without a tolerance.
    s.r = s.l;
    render(*core, s);
    EXPECT_EQ(core->state(1).m_fEnvelope, 0.0);
    EXPECT_GT(core->state(0).m_fEnvelope, 0.0);
    for (std::size_t i = 0; i < s.l.size(); ++i)
        ASSERT_EQ(s.outL[i], s.outR[i]) << "no side: both outputs are the mid";
}

// ---- key ----------------------------------------------------------------------------------

struct KeyCase {
    // The key fields are peak levels; since both keys are the same sine, a negative level is the
    // inverted signal.
    const char* name;
    bool switchOn, keyInputs;
    float keyLeft, keyRight;
    bool reduces; // the quiet audio's gain falls
};

TEST(Bramblor_CompXT, TheKeyIsTheAverageOfItsTwoInputsAndNeedsBoth)
{
    // The averages are 0.9 for two equal keys, 0 for opposite ones and 0.45 when one is silent.
    // The last case passes null key pointers, so the detector has to fall back to the audio, which
    // is too quiet to be reduced.
    const KeyCase cases[] = {
        {"both key inputs loud", true, true, 0.9f, 0.9f, true},
        {"opposite keys average to silence", true, true, 0.9f, -0.9f, false},
        {"one loud key input is half the key", true, true, 0.9f, 0.0f, true},
        {"switch off: the key is ignored", false, true, 0.9f, 0.9f, false},
        {"switch on without key inputs: the audio drives", true, false, 0.0f, 0.0f, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Controls k;
        k.compress = 1.0f;
        k.attack = 0.0f;
        k.key = c.switchOn ? 1.0f : 0.0f;
        // The highest key gain, so that even the halved key clearly moves the gain.
        k.keyGain = 1.0f;
        auto core = makeCore(44100.0f, k);
        Signals s(4096);
        sine(s.l, 3e-5f);
        sine(s.r, 3e-5f);
        sine(s.kl, c.keyLeft);
        sine(s.kr, c.keyRight);
        render(*core, s, c.keyInputs);
        if (c.reduces)
            EXPECT_LT(core->state(0).m_fGain, 0.9);
        else
            EXPECT_GT(core->state(0).m_fGain, 0.9);
    }
    // Without key inputs the loud audio still compresses: the side chain stays off.
    Controls k;
    k.compress = 1.0f;
    k.attack = 0.0f;
    k.key = 1.0f;
    auto core = makeCore(44100.0f, k);
    Signals s(4096);
    sine(s.l, 0.9f);
    sine(s.r, 0.9f);
    render(*core, s, false);
    EXPECT_LT(core->state(0).m_fGain, 0.9);
    // The missing inputs disable the side chain while rendering but must not change the stored
    // control, or the key would stay off once the inputs are connected.
    EXPECT_GT(core->getParameter(10), 0.5f) << "the switch keeps its setting";
}

// ---- latency ------------------------------------------------------------------------------

struct LatencyCase {
    const char* name;
    float rate;
    float model; // selector: 0 tube, 0.5 polynomial, 1 harmonics
};

class Bramblor_CompXTLatency : public testing::TestWithParam<LatencyCase> {};

TEST_P(Bramblor_CompXTLatency, CrossCorrelationPeaksAtTheReportedLatency)
{
    const LatencyCase& c = GetParam();
    Controls k;
    k.model = c.model;
    auto core = makeCore(c.rate, k);
    // The latency is given in frames and is the same for each model and rate in the list, so a
    // model change need not alter the host's delay compensation.
    ASSERT_EQ(core->getCompressorLatency(), 16u);
    constexpr std::size_t kN = 16384;
    Signals s(kN);
    std::mt19937 rng(56);
    // Noise correlates with itself at a single lag, whereas a sine would peak again at each
    // period. The low level limits compression and distortion, and the fixed seed makes the run
    // repeatable.
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (std::size_t i = 0; i < kN; ++i)
        s.l[i] = s.r[i] = noise(rng);
    render(*core, s);
    // Stays -1 if nothing correlates, for example with a silent output, and the final comparison
    // then fails.
    int best = -1;
    double bestValue = 0.0;
    for (int lag = 0; lag < 64; ++lag) {
        double sum = 0.0;
        // Starting at 4096 leaves out crossfades and settling filters; the bound on i + lag keeps
        // the output index inside the buffer.
        for (std::size_t i = 4096; i + static_cast<std::size_t>(lag) < kN; ++i)
            sum += static_cast<double>(s.l[i]) * s.outL[i + static_cast<std::size_t>(lag)];
        // The absolute value accepts a model that inverts the signal, since a delay is measured
        // here and not a polarity.
        if (std::fabs(sum) > bestValue) {
            bestValue = std::fabs(sum);
            best = lag;
        }
    }
    EXPECT_EQ(best, static_cast<int>(core->getCompressorLatency()));
}

INSTANTIATE_TEST_SUITE_P(Models, Bramblor_CompXTLatency,
                         testing::Values(LatencyCase{"harmonics48k", 48000.0f, 1.0f},
                                         LatencyCase{"polynomial48k", 48000.0f, 0.5f},
                                         LatencyCase{"tube48k", 48000.0f, 0.0f},
                                         LatencyCase{"harmonics96k", 96000.0f, 1.0f},
                                         LatencyCase{"polynomial96k", 96000.0f, 0.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- interface ----------------------------------------------------------------------------

TEST(Bramblor_CompXT, InterfaceAnswersAndQuietEdges)
{
    auto core = makeCore();
    // The four inputs are left, right, key left and key right, in the order in which render passes
    // them.
    EXPECT_EQ(core->getNumInputChannels(), 4u);
    EXPECT_EQ(core->getNumOutputChannels(), 2u);
    EXPECT_FALSE(core->wantsMIDI());
    EXPECT_TRUE(core->wantsPositionChangeNotification());
    EXPECT_EQ(core->getParameter(89), 0.0f);
    core->setParameter(89, 1.0f); // ignored
    core->setParameter(1000, 1.0f);
    // Read-outs 0-2 give the knob scale, not the curve.
    core->setParameter(0, 0.5f);
    // Control 0 at 0.5 is shown as 5, so the knob scale runs from 0 to 10.
    EXPECT_FLOAT_EQ(core->getParameter(66), 5.0f);
    // Reading this index gives decibels although it is set with a normalised value, so a reading
    // cannot simply be sent back.
    EXPECT_FLOAT_EQ(core->getParameter(21), 0.0f) << "key gain 0.5 is 0 dB";
    // Zero frames touch nothing.
    const float* in[4] = {nullptr, nullptr, nullptr, nullptr};
    // Null pointers make the test crash if a call with zero frames still touches a buffer.
    float* out[2] = {nullptr, nullptr};
    core->processAudio(in, out, 0, nullptr, 0);
    // The wrapper's fixed settings.
    EXPECT_FALSE(core->steppedTimes());
    EXPECT_FLOAT_EQ(core->getParameter(42), 1.0f);
    EXPECT_FLOAT_EQ(core->getParameter(20), 0.0f) << "output gain 0 dB";
    EXPECT_EQ(core->getParameter(46), 0.0f);
}

TEST(Bramblor_CompXT, SilenceStaysSilentAndLoudInputStaysFinite)
{
    for (const float model : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(model);
        Controls k;
        k.model = model;
        k.compress = 1.0f;
        k.saturation = 1.0f;
        auto core = makeCore(96000.0f, k);
        Signals s(4096);
        render(*core, s);
        // Silence must give exact zeros in each model, even at full compression and saturation: an
        // offset or leftover filter noise would already fail.
        for (float v : s.outL)
            ASSERT_EQ(v, 0.0f);
        // A level of 4 is about 12 dB over full scale. The second channel has another sign and
        // frequency, so the two states do not see the same signal.
        sine(s.l, 4.0f);
        sine(s.r, -4.0f, 0.3f);
        render(*core, s);
        for (std::size_t i = 0; i < s.outL.size(); ++i)
            ASSERT_TRUE(std::isfinite(s.outL[i]) && std::isfinite(s.outR[i]));
        // Parameter changes on the audio path allocate nothing either.
        platform::RealtimeScope realtime;
        // The sweep runs over the selectors and macros as well, so table recalls and the start of
        // a crossfade are covered by the guard.
        for (unsigned index = 0; index < Bramblor_CompXT::kNumParameters; ++index)
            core->setParameter(index, 0.7f);
    }
}

} // namespace
