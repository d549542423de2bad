// The plate reverb core: its parameters and display values, its life cycle and tail, the dry and
// wet paths (levels, pre-delay onset, per-band decay times against the design formulas), channel
// configurations outside the wrappers' (more outputs than inputs, more than 16, none in), long
// noise runs and the denormal-free tail. Cores are driven as the wrappers do: a control step every
// 32 frames, audio in between, under the real-time guard.

#include "dsp/PlateReverb.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using OV::DSP::PlateReverb;
using P = PlateReverb::eParameters;

// Frames between two control steps. The same number goes to onSetSampleRate as its second
// argument, so the cores are told the period that Driver then keeps.
constexpr int kPeriod = 32;

// The tests fill this by position, so the field order is part of its contract: {0.0f, 0.5f} sets
// preDelay and decay and leaves the rest at these defaults. The default mix of 1 means a test
// hears the wet path alone unless it asks for dry signal.
struct Values {
    float preDelay = 0.0f, decay = 0.5f, mix = 1.0f, lowShelf = 0.5f, hiDamp = 0.5f, width = 1.0f;
};

// A core brought up as the wrapper does, its values set while suspended, then running.
std::unique_ptr<PlateReverb> makeCore(float rate, unsigned ins, unsigned outs, const Values& v = {})
{
    // Channel counts, init, rate and reset come first, then the values, then onResume. Setting the
    // values before onResume makes them snap; set afterwards they would ramp over the first 20 ms
    // and blur the onset, level and decay measurements.
    auto core = std::make_unique<PlateReverb>();
    core->setNumInputChannels(ins);
    core->setNumOutputChannels(outs);
    core->onInit();
    core->onSetSampleRate(rate, kPeriod);
    core->onReset();
    core->setParameter(P::kPreDelay, v.preDelay);
    core->setParameter(P::kDecay, v.decay);
    core->setParameter(P::kMix, v.mix);
    core->setParameter(P::kLowShelf, v.lowShelf);
    core->setParameter(P::kHiDamp, v.hiDamp);
    core->setParameter(P::kWidth, v.width);
    core->onResume();
    return core;
}

// Drives a core in control periods over whole buffers: in[c] and out[c] hold `frames` samples.
class Driver {
public:
    // Keeps a reference, so the core must outlive the driver. A new driver begins with a control
    // step because its countdown starts at 0.
    explicit Driver(PlateReverb& core) : m_core(core) {}
    void run(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, int frames)
    {
        std::vector<const float*> ip(in.size());
        std::vector<float*> op(out.size());
        // The pointer lists above are allocated before this scope opens, which leaves just the
        // core's own work and pointer arithmetic under the guard.
        platform::RealtimeScope audio;
        int done = 0;
        while (done < frames) {
            if (m_countdown == 0) {
                m_core.processControlRate();
                m_countdown = kPeriod;
            }
            // A block ends at the next control step or at the end of the run, whichever comes
            // first. A run of 48 frames is processed as 32 and 16, with a control step before
            // each.
            const int n = std::min(frames - done, m_countdown);
            for (std::size_t c = 0; c < in.size(); ++c)
                ip[c] = in[c].data() + done;
            for (std::size_t c = 0; c < out.size(); ++c)
                op[c] = out[c].data() + done;
            // An empty channel list is passed as an explicit null, since data() of an empty vector
            // may or may not be null.
            m_core.processAudio(ip.empty() ? nullptr : ip.data(), op.empty() ? nullptr : op.data(),
                                static_cast<unsigned>(n), nullptr, 0);
            done += n;
            m_countdown -= n;
        }
    }

private:
    PlateReverb& m_core;
    // Frames left until the next control step. It outlives a call to run, so after a run of 48
    // frames the next run processes 16 more before its first control step, and splitting a signal
    // over several runs does not shift the control grid.
    int m_countdown = 0;
};

using Buffers = std::vector<std::vector<float>>;

Buffers buffers(std::size_t channels, int frames) { return Buffers(channels, std::vector<float>(frames, 0.0f)); }

// The seed is taken by value and runs on from channel to channel, so channels differ from each
// other while the same seed and buffer shape reproduce the same noise.
void fillNoise(Buffers& b, std::uint32_t seed, float amplitude)
{
    for (auto& ch : b)
        for (float& v : ch) {
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits fit a float exactly. Dividing by 2^23 and subtracting 1 maps them
            // to -1 up to just under 1: 4194304 gives 0.5 - 1 = -0.5, or -0.25 at amplitude 0.5.
            v = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
}

// Compares exactly with zero, so even the faintest sample counts as the onset. Returns -1 for a
// silent or empty buffer.
int firstNonZero(const std::vector<float>& v)
{
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return static_cast<int>(i);
    return -1;
}

// ---- parameters and display values ---------------------------------------------------------------

TEST(PlateReverbTest, FreshCoreReadsItsDefaultsAndWetLevelIsWriteOnly)
{
    PlateReverb core;
    core.onInit();
    // Indexed by parameter number. The zeros written without a decimal point stand at indices that
    // have no stored value and read back as 0.
    const float expected[PlateReverb::kNumParameters] = {0.0f, 0.5f, 0, 0, 0, 0, 0, 0.1f, 0.0f, 0.5f, 0.5f, 0, 0, 1.0f};
    for (unsigned i = 0; i < PlateReverb::kNumParameters; ++i)
        EXPECT_EQ(core.getParameter(i), expected[i]) << "index " << i;
    core.setParameter(P::kWetLevel, 0.3f);
    EXPECT_EQ(core.getParameter(P::kWetLevel), 0.0f);
    core.setParameter(5, 0.7f); // no role: ignored
    EXPECT_EQ(core.getParameter(5), 0.0f);
    EXPECT_EQ(core.getParameter(99), 0.0f);
}

TEST(PlateReverbTest, DisplayConversions)
{
    struct Row {
        P index;
        float unity, display;
    };
    // The pairs follow straight lines: pre-delay is 250 · 0.4 = 100 ms, decay 556 + 6400 · 1 =
    // 6956 ms, and high damping at 0.5 is halfway between 10851 and 6000 Hz, 8425.5. Each row is
    // checked in both directions.
    const Row both[] = {{P::kPreDelay, 0.4f, 100.0f}, {P::kDecay, 1.0f, 6956.0f},  {P::kDecay, 0.0f, 556.0f},
                        {P::kLowShelf, 1.0f, -28.75f}, {P::kLowShelf, 0.0f, 5.625f}, {P::kHiDamp, 1.0f, 6000.0f},
                        {P::kHiDamp, 0.5f, 8425.5f},  {P::kMix, 0.25f, 25.0f},     {P::kWidth, 1.0f, 100.0f}};
    for (const Row& r : both) {
        SCOPED_TRACE(r.index);
        EXPECT_FLOAT_EQ(PlateReverb::UnityToDisp(r.index, r.unity), r.display);
        EXPECT_NEAR(PlateReverb::DispToUnity(r.index, r.display), r.unity, 1e-6f);
    }
    // The derived quantities parse back to the value that produces them.
    const Row derived[] = {{P::kRTlow, 0.25f, 2156.0f},          {P::kRThigh, 0.5f, 708.0f},
                           {P::kRTmid, 0.5f, 2503.5f},           {P::kFlow, 0.5f, 1346.5f},
                           {P::kHighShelf1Gain, 0.5f, std::pow(10.0f, 0.075f)},
                           {P::kFhigh, 0.5f, 8425.5f},           {P::kHighShelf2Gain, 0.5f, std::pow(10.0f, -0.1f)}};
    for (const Row& r : derived)
        EXPECT_NEAR(PlateReverb::DispToUnity(r.index, r.display), r.unity, 1e-5f) << r.index;
    // -1 marks an index without a display value. Indices 2 to 6, 11 and 12 are refused in this
    // direction alone; 8 and 14 are refused in both.
    for (int i : {2, 3, 4, 5, 6, 8, 11, 12, 14})
        EXPECT_EQ(PlateReverb::UnityToDisp(static_cast<P>(i), 0.5f), -1.0f) << i;
    for (int i : {8, 14, 40})
        EXPECT_EQ(PlateReverb::DispToUnity(static_cast<P>(i), 0.5f), -1.0f) << i;
}

TEST(PlateReverbTest, SuspendedChangesSnapAndRunningChangesRamp)
{
    auto core = makeCore(48000.0f, 2, 2);
    // Suspending first makes the change to 0 take effect without any audio. The low reverb time
    // then reads 556 + 6400 · 0 = 556 ms.
    core->onSuspend();
    core->setParameter(P::kDecay, 0.0f);
    EXPECT_EQ(core->smoothedValue(1), 0.0f);
    EXPECT_EQ(core->rtLow(), 556.0f) << "the derived values follow the snap";
    core->onResume();

    Buffers in = buffers(2, kPeriod), out = buffers(2, kPeriod);
    Driver drive(*core);
    drive.run(in, out, kPeriod); // the settled state
    core->setParameter(P::kDecay, 1.0f);
    // Setting a value on a running core moves just its target; the smoothed value stays put until
    // audio is processed.
    EXPECT_EQ(core->smoothedValue(1), 0.0f);
    // One period is 32 of the ramp's 960 frames, so the value has left 0 but is still far from 1.
    // The bound of 0.2 tells a ramp from a jump.
    drive.run(in, out, kPeriod);
    EXPECT_GT(core->smoothedValue(1), 0.0f);
    EXPECT_LT(core->smoothedValue(1), 0.2f);
    EXPECT_GT(core->rtLow(), 556.0f) << "the filters follow the ramp";
    EXPECT_LT(core->rtLow(), 6956.0f);
    // 40 periods are 1280 frames, which leaves room past the end of the ramp. The exact comparison
    // below requires the ramp to land on its target and not merely come close.
    for (int i = 0; i < 40; ++i)
        drive.run(in, out, kPeriod); // 20 ms at 48 kHz is 30 periods
    EXPECT_EQ(core->smoothedValue(1), 1.0f);
    // The filters were last built on the ramp's final frame, within its rounding of the target.
    EXPECT_NEAR(core->rtLow(), 6956.0f, 0.05f);
    // Decay 1 in the design formulas: 173 + 1070 = 1243 ms for the high band and 1007 + 2993 =
    // 4000 ms for the mid band.
    EXPECT_NEAR(core->rtHigh(), 1243.0f, 0.05f);
    EXPECT_NEAR(core->rtMid(), 4000.0f, 0.05f);
    EXPECT_NEAR(core->crossoverLow(), 968.0f, 0.05f);
}

TEST(PlateReverbTest, CloneTakesStoredValuesRampsTargetsAndJumpsMix)
{
    auto from = makeCore(48000.0f, 2, 2, {0.2f, 0.9f, 0.3f, 0.1f, 0.8f, 0.4f});
    from->setParameter(P::kWetLevel, 0.5f);
    auto to = makeCore(48000.0f, 2, 2);
    to->clone(from.get());
    EXPECT_EQ(to->getParameter(P::kPreDelay), 0.2f);
    EXPECT_EQ(to->getParameter(P::kDecay), 0.9f);
    EXPECT_EQ(to->getParameter(P::kMix), 0.3f);
    EXPECT_EQ(to->getParameter(P::kLowShelf), 0.1f);
    EXPECT_EQ(to->getParameter(P::kHiDamp), 0.8f);
    EXPECT_EQ(to->getParameter(P::kWidth), 0.4f);
    // The smoothed values have their own numbering, separate from the parameter indices: 0 is
    // pre-delay, 1 decay and 2 mix.
    EXPECT_EQ(to->smoothedValue(2), 0.3f) << "Mix at once";
    // 0.5 is the decay the receiving core was built with. Right after clone the parameter already
    // reads 0.9 while the network still runs on the old value.
    EXPECT_EQ(to->smoothedValue(1), 0.5f) << "Decay ramps";
    Buffers in = buffers(2, 4096), out = buffers(2, 4096);
    Driver(*to).run(in, out, 4096);
    EXPECT_EQ(to->smoothedValue(1), 0.9f);
    // The smoothed pre-delay is held in milliseconds, not as 0..1: 250 · 0.2 = 50. The 4096 frames
    // above outlast the 960-frame ramp.
    EXPECT_EQ(to->smoothedValue(0), 50.0f);
}

// ---- life cycle and tail -------------------------------------------------------------------------

TEST(PlateReverbTest, RefusesRatesThatAreNotPositive)
{
    PlateReverb core;
    core.onInit();
    EXPECT_TRUE(core.onSetSampleRate(48000.0f, kPeriod));
    EXPECT_FALSE(core.onSetSampleRate(0.0f, kPeriod));
    EXPECT_FALSE(core.onSetSampleRate(-1.0f, kPeriod));
    // NaN compares false with everything, so a plain test for a rate of 0 or less would let it
    // through; it has to be refused as well.
    EXPECT_FALSE(core.onSetSampleRate(NAN, kPeriod));
    EXPECT_FALSE(core.onSetSampleRate(48000.0f, 0));
    EXPECT_EQ(core.lineDelay(0), 1015);
}

TEST(PlateReverbTest, LoopDelaysAt48kHzAreTheTableLengthsButLineNine)
{
    auto core = makeCore(48000.0f, 2, 2);
    // Delays in frames, rising from line to line: 1015 frames are about 21.1 ms at 48 kHz and 2643
    // about 55.1 ms.
    const int expected[16] = {1015, 1027, 1133, 1200, 1266, 1395, 1483, 1577,
                              1655, 1816, 1922, 2037, 2181, 2321, 2447, 2643};
    for (int m = 0; m < 16; ++m)
        EXPECT_EQ(core->lineDelay(m), expected[m]) << "line " << m;
}

TEST(PlateReverbTest, TailIsTheLowDecayPlusThePreDelayThenOutputEnds)
{
    struct Row {
        Values v;
        std::int32_t frames;
        int tolerance; // single-precision rounding of the product
    };
    // Tail length is the low reverb time plus the pre-delay. Decay 0 gives 0.556 s · 48000 = 26688
    // frames, a pre-delay of 0.4 adds 100 ms or 4800 frames, and decay 0.5 gives 3.756 s · 48000 =
    // 180288.
    const Row rows[] = {{{0.0f, 0.0f}, 26688, 0}, {{0.4f, 0.0f}, 31488, 1}, {{0.0f, 0.5f}, 180288, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.frames);
        auto core = makeCore(48000.0f, 2, 2, r.v);
        EXPECT_TRUE(core->hasOutputSignal());
        core->switchToAudioTailProcessingMode();
        const std::int32_t left = core->tailSamplesLeft();
        EXPECT_NEAR(left, r.frames, r.tolerance);
        // Stopping one frame short and then running a single frame pins the end of the tail to the
        // exact frame. The tail length read from the core is used here, so the rounding tolerance
        // does not loosen this check.
        Buffers in = buffers(2, left - 1), out = buffers(2, left - 1);
        Driver drive(*core);
        drive.run(in, out, left - 1);
        EXPECT_TRUE(core->hasOutputSignal());
        Buffers one = buffers(2, 1), oneOut = buffers(2, 1);
        drive.run(one, oneOut, 1);
        EXPECT_FALSE(core->hasOutputSignal());
    }
}

TEST(PlateReverbTest, WithoutOutputsPositionsAndTailStillAdvance)
{
    auto core = makeCore(48000.0f, 2, 0, {0.0f, 0.0f});
    core->switchToAudioTailProcessingMode();
    // 26688 frames are the whole tail at decay 0 without pre-delay, so the tail must have run out
    // afterwards although nothing was written.
    Buffers in = buffers(2, 26688), none;
    fillNoise(in, 3u, 0.5f);
    Driver(*core).run(in, none, 26688);
    EXPECT_FALSE(core->hasOutputSignal());
    // The same input through a core with outputs: the network state is the same, whatever was
    // written.
    auto seen = makeCore(48000.0f, 2, 2, {0.0f, 0.0f});
    Buffers out = buffers(2, 26688);
    Driver(*seen).run(in, out, 26688);
    core->setNumOutputChannels(2);
    Buffers next = buffers(2, 256), a = buffers(2, 256), b = buffers(2, 256);
    // The input is now silent, so both outputs show just what the networks still hold. The earlier
    // run was 834 whole periods, so starting again with new drivers keeps the control steps 32
    // frames apart.
    Driver(*core).run(next, a, 256);
    Driver(*seen).run(next, b, 256);
    // Past the one frame of pre-delay the core without outputs never wrote.
    EXPECT_TRUE(std::equal(a[0].begin() + 1, a[0].end(), b[0].begin() + 1));
    // Two silent outputs would also be equal; this makes sure there was a tail to compare.
    EXPECT_NE(firstNonZero(a[0]), -1);
}

TEST(PlateReverbTest, PreDelayBuffersFollowTheChannelCounts)
{
    PlateReverb core;
    core.setNumOutputChannels(1);
    core.setNumInputChannels(4);
    // One buffer per channel of the larger count, at most 16: 1 out and 4 in give 4, later 3 out
    // and 1 in give 3, and 20 out give 16. The check is an ASSERT because the loop below reads the
    // buffers.
    ASSERT_EQ(core.numPreDelayBuffers(), 4u);
    ASSERT_EQ(PlateReverb::kPreDelayCapacity, 96100);
    for (std::size_t i = 0; i < 4; ++i) {
        const float* b = core.preDelayBuffer(i);
        EXPECT_TRUE(std::all_of(b, b + 96100, [](float v) { return v == 0.0f; }));
    }
    core.onInit();
    core.onSetSampleRate(48000.0f, kPeriod);
    core.onReset();
    core.setParameter(P::kMix, 1.0f);
    core.onResume();
    Buffers in = buffers(4, 2048), out = buffers(1, 2048);
    fillNoise(in, 9u, 0.5f);
    Driver(core).run(in, out, 2048);
    // A copy, not a pointer, because the change of channel count below may touch the storage.
    // Dropping to one channel has to keep the contents of the buffer that remains.
    const std::vector<float> kept(core.preDelayBuffer(0), core.preDelayBuffer(0) + 96100);
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](float v) { return v != 0.0f; }));
    core.setNumInputChannels(1);
    ASSERT_EQ(core.numPreDelayBuffers(), 1u);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), core.preDelayBuffer(0)));
    // Outputs need their own buffer even past the inputs.
    core.setNumOutputChannels(3);
    EXPECT_EQ(core.numPreDelayBuffers(), 3u);
    core.setNumOutputChannels(20);
    EXPECT_EQ(core.numPreDelayBuffers(), 16u);
}

// ---- signal paths --------------------------------------------------------------------------------

TEST(PlateReverbTest, DryPathLevels)
{
    struct Row {
        const char* name;
        unsigned channels;
        float width;
        float left0, left1, right0, right1; // out = gain · in0 + gain · in1
    };
    // Twice this gain is 1.0024. At width 1 each stereo input reaches its own output at that
    // level; at width 0 both outputs take about 0.709 of each input. With four outputs the gain is
    // not doubled and a width of 0.3 mixes nothing across.
    const float c = 0.5011872f;
    const Row rows[] = {
        {"stereo width 0", 2, 0.0f, c * 2 * 0.7071543f, c * 2 * 0.7071543f, c * 2 * 0.7071066f, c * 2 * 0.7071066f},
        {"stereo width 1", 2, 1.0f, 1.0024f, 0.0f, 0.0f, 1.0024f},
        {"four outputs", 4, 0.3f, c, 0.0f, 0.0f, c},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The third value, mix 0, removes the wet path, so each output must be a plain weighted
        // sum of inputs in the same frame. The first two channels are the ones compared.
        auto core = makeCore(48000.0f, r.channels, r.channels, {0.0f, 0.5f, 0.0f, 0.5f, 0.5f, r.width});
        Buffers in = buffers(r.channels, 512), out = buffers(r.channels, 512);
        fillNoise(in, 5u, 0.5f);
        Driver(*core).run(in, out, 512);
        for (int n = 0; n < 512; ++n) {
            EXPECT_NEAR(out[0][n], r.left0 * in[0][n] + r.left1 * in[1][n], 5e-4f) << n;
            EXPECT_NEAR(out[1][n], r.right0 * in[0][n] + r.right1 * in[1][n], 5e-4f) << n;
        }
    }
}

TEST(PlateReverbTest, WetLevelScalesTheWetOutputAndReadsBackZero)
{
    Buffers in = buffers(2, 8192);
    fillNoise(in, 11u, 0.5f);
    auto unit = makeCore(48000.0f, 2, 2);
    auto scaled = makeCore(48000.0f, 2, 2);
    // Set on a running core, yet the outputs are compared from the first frame. The wet signal
    // starts at frame 246, well inside a 20 ms ramp, so the level has to apply at once.
    scaled->setParameter(P::kWetLevel, 0.25f);
    EXPECT_EQ(scaled->getParameter(P::kWetLevel), 0.0f);
    Buffers a = buffers(2, 8192), b = buffers(2, 8192);
    Driver(*unit).run(in, a, 8192);
    Driver(*scaled).run(in, b, 8192);
    double energy = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < 8192; ++n) {
            // The fixed part of the tolerance covers samples near zero, where a purely relative
            // bound would be too tight.
            EXPECT_NEAR(b[ch][n], 0.25f * a[ch][n], 1e-6f + 1e-5f * std::fabs(a[ch][n]));
            energy += a[ch][n] * a[ch][n];
        }
    EXPECT_GT(energy, 1.0) << "the wet path carries signal";
}

// Mix 1 passes only the wet path: an impulse appears after the input filter (3 frames), the
// shortest reflection tap (1 ms at 48 kHz plus 5 ms, read one frame later) and the pre-delay.
TEST(PlateReverbTest, OnsetAtThePreDelay)
{
    for (float rate : {48000.0f, 96000.0f})
        for (float preDelay : {0.0f, 0.1f, 0.5f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, pre-delay " << preDelay);
            auto core = makeCore(rate, 2, 2, {preDelay});
            // 0.3 s holds the longest onset: at 48 kHz the buffer has 14400 frames and full
            // pre-delay puts the impulse at 3 + 242 + 12000 = 12245.
            const int frames = static_cast<int>(rate * 0.3f);
            Buffers in = buffers(2, frames), out = buffers(2, frames);
            in[0][0] = 1.0f;
            Driver(*core).run(in, out, frames);
            // At 48 kHz this is 1 + 240 + 1 = 242 frames, at 96 kHz 2 + 480 + 1 = 483. The casts
            // truncate each term separately, so adding before converting could give a different
            // frame.
            const int tap = static_cast<int>(static_cast<float>(1.0 / 48000.0) * rate) +
                            static_cast<int>(0.005f * rate) + 1;
            const int pre =
                static_cast<int>(std::max(1.0f, 250.0f * preDelay / 1000.0f * rate));
            EXPECT_EQ(firstNonZero(out[0]), 3 + tap + pre);
        }
}

TEST(PlateReverbTest, FourOutputsAtWidthZeroCarryOneWetSignal)
{
    // The inputs carry different noise, so equal outputs mean that width 0 folds the wet signal to
    // one, not that the channels were alike to begin with.
    auto core = makeCore(48000.0f, 4, 4, {0.0f, 0.5f, 1.0f, 0.5f, 0.5f, 0.0f});
    Buffers in = buffers(4, 4096), out = buffers(4, 4096);
    fillNoise(in, 13u, 0.5f);
    Driver(*core).run(in, out, 4096);
    double energy = 0.0;
    for (int n = 0; n < 4096; ++n) {
        for (int ch = 1; ch < 4; ++ch)
            EXPECT_NEAR(out[ch][n], out[0][n], 1e-6f) << n;
        energy += out[0][n] * out[0][n];
    }
    EXPECT_GT(energy, 0.1);
}

// The reverb time of each band from the slope of the band's backward-integrated energy between
// -5 and -25 dB, against the design: low (below the low crossover) RTlow, mid RTmid, high (above
// the high crossover) RThigh.
class Band {
public:
    // Two cascaded second-order sections: kind 0 low-pass, 1 high-pass, 2 band-pass.
    Band(double rate, double f, int kind)
    {
        for (int s = 0; s < 2; ++s) {
            const double w = 2.0 * M_PI * f / rate, cw = std::cos(w), alpha = std::sin(w) / (2.0 * 0.7071);
            double b0, b1, b2;
            if (kind == 0) {
                b0 = (1 - cw) / 2, b1 = 1 - cw, b2 = (1 - cw) / 2;
            } else if (kind == 1) {
                b0 = (1 + cw) / 2, b1 = -(1 + cw), b2 = (1 + cw) / 2;
            } else {
                b0 = alpha, b1 = 0, b2 = -alpha;
            }
            // Dividing by a0 here lets the filter step leave it out. Coefficients are stored as
            // b0, b1, b2, a1, a2, and both sections get the same set, which doubles the slope of a
            // single one.
            const double a0 = 1 + alpha;
            m_c[s][0] = b0 / a0, m_c[s][1] = b1 / a0, m_c[s][2] = b2 / a0;
            m_c[s][3] = -2 * cw / a0, m_c[s][4] = (1 - alpha) / a0;
        }
    }
    double operator()(double x)
    {
        for (int s = 0; s < 2; ++s) {
            double* z = m_z[s];
            const double y = m_c[s][0] * x + m_c[s][1] * z[0] + m_c[s][2] * z[1] - m_c[s][3] * z[2] - m_c[s][4] * z[3];
            // The state holds the last two inputs, then the last two outputs. The older slot must
            // be overwritten first, or the previous sample would be lost; the comma operators
            // guarantee that order.
            z[1] = z[0], z[0] = x, z[3] = z[2], z[2] = y;
            x = y;
        }
        return x;
    }

private:
    double m_c[2][5] = {};
    double m_z[2][4] = {};
};

// The filter is passed by value, so its state starts as the caller built it. The response must be
// longer than 0.1 s, because the energy at that point is read as the reference.
double reverbTimeMs(const std::vector<float>& ir, double rate, Band band)
{
    std::vector<double> e(ir.size());
    for (std::size_t i = 0; i < ir.size(); ++i) {
        const double y = band(ir[i]);
        e[i] = y * y;
    }
    // Sums from the end, so e[i] becomes the energy still to come from sample i on. That curve
    // cannot rise, so each level is crossed once and the scans below can stop at the first hit.
    for (std::size_t i = e.size() - 1; i-- > 0;)
        e[i] += e[i + 1];
    // Past the input line's direct taps (at most 68 ms): the network's own decay.
    const std::size_t peak = static_cast<std::size_t>(0.1 * rate);
    const double top = e[peak];
    std::size_t i5 = peak, i25 = peak;
    while (i5 < e.size() && 10.0 * std::log10(e[i5] / top) > -5.0)
        ++i5;
    i25 = i5;
    while (i25 < e.size() && 10.0 * std::log10(e[i25] / top) > -25.0)
        ++i25;
    const double seconds = static_cast<double>(i25 - i5) / rate;
    // The 20 dB fall is extended to 60 dB. A fall that takes 8896 frames at 48 kHz lasts 185.3 ms,
    // which gives a reverb time of 556 ms.
    return 1000.0 * seconds * 60.0 / 20.0;
}

TEST(PlateReverbTest, ReverbTimePerBandMatchesTheDesign)
{
    struct Row {
        float decay, hiDamp;
        int band; // 0 low, 1 mid, 2 high
    };
    // The first-order shelves reach the mid plateau only where the crossovers lie far apart
    // (high damping 0 puts the high crossover at 10851 Hz).
    const Row rows[] = {{0.0f, 1.0f, 0}, {0.5f, 1.0f, 0}, {1.0f, 1.0f, 0}, {0.5f, 0.0f, 1},
                        {1.0f, 0.0f, 1}, {0.0f, 1.0f, 2}, {0.5f, 1.0f, 2}, {1.0f, 1.0f, 2}};
    const double rate = 48000.0;
    for (const Row& r : rows) {
        const double d = r.decay;
        const double expected[3] = {556 + 6400 * d, 1007 + 2993 * d, 173 + 1070 * d};
        const double want = expected[r.band];
        SCOPED_TRACE(testing::Message() << "decay " << d << " band " << r.band << " expects " << want << " ms");
        auto core = makeCore(static_cast<float>(rate), 1, 1, {0.0f, r.decay, 1.0f, 0.5f, r.hiDamp, 1.0f});
        // Measuring down to -25 dB needs about 25/60 of the reverb time, so 4 s suffice even for
        // 6956 ms, where it takes about 2.9 s. Short times get a floor: 173 ms gives 0.477 s.
        const int frames = static_cast<int>(rate * std::min(4.0, 1.6 * want / 1000.0 + 0.2));
        Buffers in = buffers(1, frames), out = buffers(1, frames);
        in[0][0] = 1.0f;
        Driver(*core).run(in, out, frames);
        // The probe frequencies keep clear of the crossovers. 200 Hz lies far below the low one,
        // 18 kHz far above a high one at 6000 Hz, and 3 kHz between the two when the high one is
        // at 10851 Hz.
        const Band band = r.band == 0 ? Band(rate, 200.0, 0) : r.band == 1 ? Band(rate, 3000.0, 2) : Band(rate, 18000.0, 1);
        const double got = reverbTimeMs(out[0], rate, band);
        EXPECT_NEAR(got, want, 0.15 * want);
    }
}

// ---- channel configurations outside the wrappers' ------------------------------------------------

// Exact-size channel lists and buffers, so that the address sanitizer sees any read or write past
// them.
TEST(PlateReverbTest, ChannelCountsOutsideTheWrappersStayInsideTheirLists)
{
    struct Row {
        const char* name;
        unsigned ins, outs;
    };
    const Row rows[] = {{"one in, two out", 1, 2}, {"two in, four out", 2, 4}, {"two in, eighteen out", 2, 18},
                        {"none in, two out", 0, 2}, {"none in, five out", 0, 5}, {"three in, one out", 3, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto core = makeCore(48000.0f, r.ins, r.outs);
        constexpr int kFrames = 3000;
        Buffers in = buffers(r.ins, kFrames), out = buffers(r.outs, kFrames);
        fillNoise(in, 17u, 0.5f);
        // Prefilled with a value that is not silence, so an output the core should clear but
        // leaves untouched shows up as energy.
        for (auto& ch : out)
            std::fill(ch.begin(), ch.end(), 7.0f);
        Driver(*core).run(in, out, kFrames);
        for (unsigned ch = 0; ch < r.outs; ++ch) {
            SCOPED_TRACE(ch);
            double energy = 0.0;
            for (float v : out[ch]) {
                ASSERT_TRUE(std::isfinite(v));
                energy += v * v;
            }
            // Outputs from the seventeenth on are not served by the network but must still be
            // written with zeros; a core without inputs has nothing to reverberate.
            if (ch >= 16 || r.ins == 0)
                EXPECT_EQ(energy, 0.0) << "silent";
            else
                EXPECT_GT(energy, 0.0) << "every served output carries the reverb";
        }
    }
}

TEST(PlateReverbTest, NullChannelListsReadAsNoChannels)
{
    // The core is configured for two channels each way while the lists are null, so it must go by
    // the pointers and not by its counts. The calls are made directly because Driver derives null
    // lists from empty buffers.
    auto core = makeCore(48000.0f, 2, 2);
    core->processControlRate();
    core->processAudio(nullptr, nullptr, 32, nullptr, 0);
    float a[32] = {}, b[32] = {};
    float* outs[2] = {a, b};
    core->processAudio(nullptr, outs, 32, nullptr, 0);
    for (float v : a)
        EXPECT_EQ(v, 0.0f);
}

// Values outside 0..1 (or not numbers) read back as given but drive the network as their nearest
// end: a decay below 0 would otherwise give a reverb time of 0 or less and a growing loop.
TEST(PlateReverbTest, ValuesOutsideTheRangeKeepTheNetworkStable)
{
    for (float value : {-5.0f, 7.0f, NAN}) {
        SCOPED_TRACE(value);
        auto core = makeCore(48000.0f, 2, 2);
        for (unsigned i : {0u, 1u, 7u, 9u, 10u, 13u})
            core->setParameter(i, value);
        // Mix was just given the odd value too. Back at 1, the output carries the network itself,
        // where a growing loop would show.
        core->setParameter(P::kMix, 1.0f);
        // NaN is not equal even to itself, so the read-back can be compared just for the two
        // ordinary numbers.
        if (!std::isnan(value)) {
            EXPECT_EQ(core->getParameter(P::kDecay), value);
        }
        Buffers in = buffers(2, 96000), out = buffers(2, 96000);
        fillNoise(in, 41u, 0.5f);
        Driver(*core).run(in, out, 96000);
        for (auto& ch : out)
            for (float v : ch)
                ASSERT_LT(std::fabs(v), 4.0f);
    }
}

// The buffers are sized for rates up to 352.8 kHz; past that the lengths are held inside them,
// and below 15 kHz the input low-pass stays below half the rate.
TEST(PlateReverbTest, RatesFarFromTheDesignStayInsideTheBuffersAndStable)
{
    for (float rate : {8000.0f, 11025.0f, 192000.0f, 384000.0f, 768000.0f}) {
        SCOPED_TRACE(rate);
        // Full pre-delay and decay ask for the longest delays. At 384 kHz 250 ms are 96000 frames,
        // just within the 96100 of a pre-delay buffer; at 768 kHz they would be 192000 and have to
        // be cut.
        auto core = makeCore(rate, 2, 2, {1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 1.0f});
        // Half a second outlasts the 250 ms pre-delay, so the energy check below sees the wet
        // signal.
        const int frames = static_cast<int>(rate * 0.5f);
        Buffers in = buffers(2, frames), out = buffers(2, frames);
        fillNoise(in, 43u, 0.5f);
        Driver(*core).run(in, out, frames);
        double energy = 0.0;
        for (auto& ch : out)
            for (float v : ch) {
                ASSERT_LT(std::fabs(v), 4.0f);
                energy += v * v;
            }
        EXPECT_GT(energy, 0.0);
    }
}

// ---- long runs -----------------------------------------------------------------------------------

TEST(PlateReverbTest, SixtySecondsOfNoiseWithMovingValuesStayFinite)
{
    for (unsigned outs : {2u, 4u}) {
        SCOPED_TRACE(outs);
        auto core = makeCore(48000.0f, outs, outs, {0.3f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f});
        constexpr int kChunk = 24000; // half a second
        Buffers in = buffers(outs, kChunk), out = buffers(outs, kChunk);
        Driver drive(*core);
        std::uint32_t seed = 77u;
        float peak = 0.0f;
        for (int chunk = 0; chunk < 120; ++chunk) {
            fillNoise(in, seed++, 1.0f);
            for (unsigned i : {0u, 1u, 7u, 9u, 10u, 13u}) {
                seed = seed * 1664525u + 1013904223u;
                // 24 bits divided by 2^24 give a value from 0 up to just under 1, the regular
                // parameter range.
                core->setParameter(i, static_cast<float>(seed >> 8) / 16777216.0f);
            }
            // Replaces the random decay drawn above. The longest decay lets energy build up in the
            // loop, and every seventh chunk, starting with the first, ramps down to the shortest.
            core->setParameter(P::kDecay, chunk % 7 == 0 ? 0.0f : 1.0f);
            drive.run(in, out, kChunk);
            for (auto& ch : out)
                for (float v : ch) {
                    ASSERT_TRUE(std::isfinite(v)) << "chunk " << chunk;
                    peak = std::max(peak, std::fabs(v));
                }
        }
        EXPECT_LT(peak, 8.0f);
        // A peak that stays near zero would pass the upper bound without proving anything.
        EXPECT_GT(peak, 0.01f);
    }
}

// The decaying tail never reaches subnormal numbers, whose arithmetic would make silence after a
// signal cost many times the signal.
TEST(PlateReverbTest, TailDecaysWithoutSubnormals)
{
    auto core = makeCore(48000.0f, 2, 2, {0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f});
    Buffers in = buffers(2, 48000), out = buffers(2, 48000);
    fillNoise(in, 21u, 0.5f);
    Driver drive(*core);
    drive.run(in, out, 48000);
    for (auto& ch : in)
        std::fill(ch.begin(), ch.end(), 0.0f);
    // 15 s are long enough to cross the subnormal range. Even the mid band's 1007 ms at decay 0
    // would fall by about 894 dB, while single-precision floats turn subnormal about 759 dB below
    // 1.
    for (int second = 0; second < 15; ++second) {
        drive.run(in, out, 48000);
        for (auto& ch : out)
            for (float v : ch)
                ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << "second " << second;
    }
    EXPECT_EQ(out[0].back(), 0.0f) << "the tail has died out";
}

TEST(PlateReverbTest, EightLaneAndFourLanePathsAgree)
{
    if (!PlateReverb::usesWideKernel())
        GTEST_SKIP() << "no AVX2 on this machine";
    Buffers in = buffers(2, 20000);
    fillNoise(in, 31u, 0.5f);
    Buffers results[2] = {buffers(2, 20000), buffers(2, 20000)};
    for (int wide = 0; wide < 2; ++wide) {
        // The switch is static and not tied to one core, so it is set before each pass builds its
        // core and turned back on after the loop for the tests that follow.
        PlateReverb::allowWideKernel(wide == 1);
        auto core = makeCore(48000.0f, 2, 2, {0.1f, 0.7f, 1.0f, 0.3f, 0.6f, 0.8f});
        Driver drive(*core);
        drive.run(in, results[wide], 10000);
        // 10000 frames end 16 frames into a control period, so the change arrives between two
        // control steps. Using the same driver carries the remaining 16 frames into the second
        // half.
        core->setParameter(P::kDecay, 0.2f); // a ramp on the way
        Buffers rest(2, std::vector<float>(10000));
        // Driver reads and writes from the start of its buffers, so the second half of the input
        // is copied out and its result copied back behind the first.
        Buffers restIn = {std::vector<float>(in[0].begin() + 10000, in[0].end()),
                          std::vector<float>(in[1].begin() + 10000, in[1].end())};
        drive.run(restIn, rest, 10000);
        for (int ch = 0; ch < 2; ++ch)
            std::copy(rest[ch].begin(), rest[ch].end(), results[wide][ch].begin() + 10000);
    }
    PlateReverb::allowWideKernel(true);
    // Exact equality, without a tolerance: both kernels must round every sample the same way.
    EXPECT_EQ(results[0], results[1]);
}

} // namespace
