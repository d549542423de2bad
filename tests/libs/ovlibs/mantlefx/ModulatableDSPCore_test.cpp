/*
 * Exercises the parameter smoothing, rate selection and resampling of ModulatableDSPCore through
 * two small cores, then checks the text formatters and LFO shapers used beside it. The tests
 * follow the life of a core: onInit applies the defaults, onSetSampleRate fixes the internal rate
 * and ramp length, and onResume starts it running. From then on processControlRate precedes
 * processAudio in each block, the first picking up new targets and the second moving the smoothed
 * values towards them. TenParameterCore records what its handlers and hooks saw, and the
 * assertions read those records.
 */
#include "mantlefx/ModulatableDSPCore.h"

#include "mantlefx/LfoShaper.h"
#include "mantlefx/ValueToStringConverter.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

using ov::mantlefx::dsp::ModulatableDSPCore;
using ov::mantlefx::dsp::ModulatableDSPCoreBase;

// Ten smoothed parameters; parameter i's handler counts its calls and copies the smoothed value
// into the core's signal state. The signal path passes its input through, advancing the
// smoother once per internal sample as a real core does.
class TenParameterCore : public ModulatableDSPCore<2, 2, 10> {
public:
    TenParameterCore() : ModulatableDSPCore(0, ModulatableDSPCoreBase::kTarget44100)
    {
        for (unsigned i = 0; i < 10; ++i)
            setHandler(i, [](ModulatableDSPCore& core) {
                // The cast holds because this handler is installed only by TenParameterCore's own
                // constructor, so the core passed in is one.
                auto& self = static_cast<TenParameterCore&>(core);
                // The handler is not told which parameter it serves, so it looks through all ten
                // for a value that differs from the one last recorded. A call that finds nothing
                // new leaves the counts alone: handlerCalls counts changes.
                for (unsigned p = 0; p < 10; ++p)
                    if (self.getCurrentValue(p) != self.applied[p]) {
                        self.applied[p] = self.getCurrentValue(p);
                        ++self.handlerCalls[p];
                    }
            });
    }
    void setDefaultParameterValues() override
    {
        for (unsigned i = 0; i < 10; ++i)
            setDefaultValue(i, 0.1f * static_cast<float>(i));
    }
    void processAudioInternal(const float* const* in, float* const* out, unsigned int frames) override
    {
        ++internalCalls;
        internalFrames += frames;
        for (unsigned f = 0; f < frames; ++f) {
            // One step per internal frame keeps the ramp on time, because the smoother's increment
            // is a fraction of the ramp per internal sample. Without this call the values would
            // not move while audio runs.
            processParameterValueSmoother();
            for (unsigned c = 0; c < 2; ++c)
                out[c][f] = in[c][f];
        }
    }
    bool onSetSampleRateInternal(float rate, float ratio, int block) override
    {
        internalRate = rate;
        internalRatio = ratio;
        internalBlock = block;
        return true;
    }
    // Zero, so that any delay measured through processAudio comes from the converters alone.
    std::int64_t getInternalLatency() const override { return 0; }

    float applied[10] = {};
    int handlerCalls[10] = {};
    int internalCalls = 0;
    unsigned internalFrames = 0;
    float internalRate = 0.0f, internalRatio = 0.0f;
    int internalBlock = 0;
};

// No smoothed parameters: the smoother has no lanes at all.
class NoParameterCore : public ModulatableDSPCore<2, 2, 0> {
public:
    // The first constructor argument is the number of modulation channels, read back below as 12.
    NoParameterCore() : ModulatableDSPCore(12, ModulatableDSPCoreBase::kTarget44100) {}
    std::int64_t getInternalLatency() const override { return 7; }
};

TEST(ModulatableDSPCore, ConstructedStateAndDefaultsReachTheHandlersAtOnce)
{
    TenParameterCore core;
    EXPECT_TRUE(core.isSuspended());
    EXPECT_EQ(core.modulationChannelMask, 0u);
    EXPECT_EQ(core.getNumInputChannels(), 2u);
    EXPECT_EQ(core.getNumOutputChannels(), 2u);
    // Until onSetSampleRate has run, rate, ratio and block size read 1, not 0.
    EXPECT_FLOAT_EQ(core.getInternalSampleRate(), 1.0f);
    EXPECT_FLOAT_EQ(core.getOversamplingRatio(), 1.0f);
    EXPECT_EQ(core.getInternalBlockSize(), 1);
    EXPECT_FALSE(core.isOversamplingActive());
    EXPECT_EQ(core.getControlPeriodMs(), 20);

    // No control tick or audio call follows: a suspended core has to bring its defaults to the
    // handlers within onInit itself.
    ASSERT_TRUE(core.onInit());
    for (unsigned i = 0; i < 10; ++i) {
        EXPECT_FLOAT_EQ(core.getParameter(i), 0.1f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(core.getCurrentValue(i), 0.1f * static_cast<float>(i)) << "suspended: no ramp";
        EXPECT_FLOAT_EQ(core.applied[i], 0.1f * static_cast<float>(i)) << "handler ran for " << i;
    }
    EXPECT_FALSE(core.getSmoother().startRequested);
    EXPECT_FALSE(core.getSmoother().ramping);

    NoParameterCore none;
    EXPECT_EQ(none.numModulationChannels, 12u);
    // Its smoother has no lanes: onInit must not write any.
    EXPECT_TRUE(none.onInit());
    // An index beyond the core's parameters is ignored on writing and reads back as 0.
    none.setParameter(0, 0.5f);
    EXPECT_FLOAT_EQ(none.getParameter(0), 0.0f) << "no parameter of its own";
    none.onSuspend();
    EXPECT_EQ(none.getSmoother().state, NoParameterCore::Smoother::kEnded);
}

TEST(ModulatableDSPCore, InternalRateIsTheHostRateScaledByAPowerOfTwoTowardTheTarget)
{
    struct Row {
        float hostRate;
        float ratio;
        float internalRate;
        int internalBlock;
        bool oversampling;
        int rampSteps;
    };
    // The ratio is the power of two nearest on a log scale, so it switches at 44100 times the
    // square root of 2, about 62366.8 Hz: 62366 stays at 1 and 62368 halves. Ramp steps are 20 ms
    // of host frames divided by the host block, rounded to nearest: 44100 gives 882 / 32 = 27.56,
    // hence 28, and 88200 gives 55.125, hence 55.
    const Row rows[] = {
        {44100.0f, 1.0f, 44100.0f, 32, false, 28},  {48000.0f, 1.0f, 48000.0f, 32, false, 30},
        {32000.0f, 1.0f, 32000.0f, 32, false, 20},  {62366.0f, 1.0f, 62366.0f, 32, false, 39},
        {62368.0f, 0.5f, 31184.0f, 16, true, 39},   {88200.0f, 0.5f, 44100.0f, 16, true, 55},
        {96000.0f, 0.5f, 48000.0f, 16, true, 60},   {192000.0f, 0.25f, 48000.0f, 8, true, 120},
        {22050.0f, 2.0f, 44100.0f, 64, true, 14},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hostRate);
        TenParameterCore core;
        core.onInit();
        ASSERT_TRUE(core.onSetSampleRate(row.hostRate, 32));
        EXPECT_FLOAT_EQ(core.getOversamplingRatio(), row.ratio);
        EXPECT_FLOAT_EQ(core.getInternalSampleRate(), row.internalRate);
        EXPECT_EQ(core.getInternalBlockSize(), row.internalBlock);
        EXPECT_EQ(core.isOversamplingActive(), row.oversampling);
        EXPECT_EQ(core.getSmoother().rampTicks, row.rampSteps);
        // A ramp's position covers 0 to 1 in internalBlock * rampSteps samples: 32 * 30 = 960 at
        // 48 kHz and 8 * 120 = 960 at 192 kHz, where the internal rate is 48 kHz too.
        EXPECT_FLOAT_EQ(core.getSmoother().positionIncrement[3], 1.0f / static_cast<float>(row.internalBlock * row.rampSteps));
        EXPECT_FLOAT_EQ(core.internalRate, row.internalRate) << "the core's own hook sees the internal rate";
        EXPECT_FLOAT_EQ(core.internalRatio, row.ratio);
        EXPECT_EQ(core.internalBlock, row.internalBlock);
        if (row.oversampling) {
            EXPECT_FLOAT_EQ(core.getUpConverter().getTargetRate(), row.internalRate);
            EXPECT_FLOAT_EQ(core.getDownConverter().getSourceRate(), row.internalRate);
            EXPECT_GE(core.getInternalBufferFrames(), static_cast<std::size_t>(row.internalBlock));
        } else {
            EXPECT_EQ(core.getInternalBufferFrames(), 0u);
        }
    }
    TenParameterCore core;
    EXPECT_FALSE(core.onSetSampleRate(0.0f, 32));
    // NaN needs its own case because every ordered comparison with it is false, so a plain test
    // for rate <= 0 would let it through.
    EXPECT_FALSE(core.onSetSampleRate(std::nanf(""), 32));
    EXPECT_FALSE(core.onSetSampleRate(48000.0f, 0));
}

// Set while running, a value waits for the next control tick and then ramps linearly over the
// 20 ms control period; only the moving parameter's handler runs; getParameter tells the
// value set, not the smoothed one.
TEST(ModulatableDSPCore, ARunningCoreRampsANewValueOverTheControlPeriod)
{
    // The first rate runs without converters, the second at ratio 0.5.
    for (float rate : {48000.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        TenParameterCore core;
        core.onInit();
        core.onSetSampleRate(rate, 32);
        core.onResume();
        const int block = core.getInternalBlockSize();
        const int steps = core.getSmoother().rampTicks;
        // onInit has already sent the defaults through the handlers; clearing the counts leaves
        // only the changes made by the ramp.
        std::fill(std::begin(core.handlerCalls), std::end(core.handlerCalls), 0);

        core.setParameter(4, 1.0f);
        EXPECT_FLOAT_EQ(core.getParameter(4), 1.0f);
        EXPECT_FLOAT_EQ(core.getCurrentValue(4), 0.4f) << "nothing moves before the tick";

        std::vector<float> zeros(32, 0.0f), sink(32);
        const float* in[2] = {zeros.data(), zeros.data()};
        float* out[2] = {sink.data(), sink.data()};
        float previous = core.getCurrentValue(4);
        for (int tick = 0; tick < steps; ++tick) {
            platform::RealtimeScope realtime;
            // The control tick comes first, since it turns the waiting value into a ramp that the
            // following audio call then advances by one block.
            core.processControlRate();
            core.processAudio(in, out, 32, nullptr, 0);
            const float now = core.getCurrentValue(4);
            EXPECT_GT(now, previous) << "tick " << tick;
            // At 48 kHz the first tick ends at 0.4 + 0.6 / 30 = 0.42, at 96 kHz at 0.4 + 0.6 / 60
            // = 0.41.
            EXPECT_NEAR(now, 0.4f + 0.6f * static_cast<float>(tick + 1) / static_cast<float>(steps), 1e-5f);
            previous = now;
        }
        EXPECT_NEAR(core.getCurrentValue(4), 1.0f, 1e-6f);
        // Both rates come to 960: 30 steps of 32 samples, or 60 steps of 16.
        EXPECT_EQ(core.handlerCalls[4], steps * block) << "once per internal sample of the ramp";
        for (unsigned p = 0; p < 10; ++p) {
            if (p != 4) {
                EXPECT_EQ(core.handlerCalls[p], 0) << "parameter " << p << " does not move";
            }
        }
        // With no value waiting, a further tick must not start another ramp.
        core.processControlRate();
        EXPECT_FALSE(core.getSmoother().ramping) << "the ramp ends on its last tick";
        EXPECT_FLOAT_EQ(core.getSmoother().values[4], 1.0f);
    }
}

TEST(ModulatableDSPCore, SuspendingEndsARunningRampOnItsTarget)
{
    TenParameterCore core;
    core.onInit();
    core.onSetSampleRate(48000.0f, 32);
    core.onResume();
    core.setParameter(2, 0.9f);
    core.processControlRate(); // the ramp starts
    std::vector<float> zeros(32, 0.0f), sink(32);
    const float* in[2] = {zeros.data(), zeros.data()};
    float* out[2] = {sink.data(), sink.data()};
    core.processAudio(in, out, 32, nullptr, 0);
    // One tick of 30 has moved the value from 0.2 to about 0.223, so reaching 0.9 below can only
    // be the work of onSuspend.
    ASSERT_LT(core.getCurrentValue(2), 0.9f);
    core.setParameter(3, 0.0f); // pending, not yet ramping

    core.onSuspend();
    EXPECT_TRUE(core.isSuspended());
    EXPECT_FLOAT_EQ(core.getCurrentValue(2), 0.9f);
    EXPECT_FLOAT_EQ(core.getCurrentValue(3), 0.0f) << "pending values are taken too";
    // onInit left 0.3 here, so reading 0 proves that the handler ran again.
    EXPECT_FLOAT_EQ(core.applied[3], 0.0f) << "and reach the handlers";
    EXPECT_FALSE(core.getSmoother().ramping);

    // Suspended, a value applies at once.
    core.setParameter(7, 0.25f);
    EXPECT_FLOAT_EQ(core.getCurrentValue(7), 0.25f);
    EXPECT_FLOAT_EQ(core.applied[7], 0.25f);
}

// Without oversampling the core's own processing sees the caller's buffers; with it, the
// signal goes through the converter pair and comes back at the host rate, delayed by the two
// converters only.
TEST(ModulatableDSPCore, ProcessAudioResamplesAroundTheCoresOwnProcessing)
{
    constexpr int kBlocks = 200;
    // These give ratios of 1, 0.5 and 2: no converters, a lower internal rate and a higher one.
    for (float rate : {48000.0f, 96000.0f, 22050.0f}) {
        SCOPED_TRACE(rate);
        TenParameterCore core;
        core.onInit();
        core.onSetSampleRate(rate, 32);
        core.onResume();
        std::vector<float> input(32 * kBlocks), left(32 * kBlocks), right(32 * kBlocks);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<float>(std::sin(2.0 * M_PI * 500.0 * static_cast<double>(i) / rate));
        for (int b = 0; b < kBlocks; ++b) {
            platform::RealtimeScope realtime;
            const float* in[2] = {input.data() + 32 * b, input.data() + 32 * b};
            float* out[2] = {left.data() + 32 * b, right.data() + 32 * b};
            core.processAudio(in, out, 32, nullptr, 0);
        }
        const double expectedFrames = 32.0 * kBlocks * core.getOversamplingRatio();
        // The converters may hold back or add a frame or so over the whole run, hence the margin
        // of 2.
        EXPECT_NEAR(static_cast<double>(core.internalFrames), expectedFrames, 2.0);
        EXPECT_EQ(core.internalCalls, kBlocks);

        // The first converter's latency counts in host frames, the second's in internal frames, so
        // the latter is divided by the ratio: at ratio 0.5, 10 internal frames last 20 host
        // frames. The sum is rounded because the comparison below shifts by whole frames.
        const int delay = core.isOversamplingActive()
                              ? static_cast<int>(std::lround(core.getUpConverter().getExactLatency() +
                                                             core.getDownConverter().getExactLatency() /
                                                                 core.getOversamplingRatio()))
                              : 0;
        double error = 0.0, energy = 0.0;
        // Starting at 1000 skips the converters' settling and keeps the unsigned index i - delay
        // from wrapping below zero.
        for (std::size_t i = 1000; i < input.size(); ++i) {
            const double want = input[i - static_cast<std::size_t>(delay)];
            error += (left[i] - want) * (left[i] - want);
            energy += want * want;
            EXPECT_EQ(left[i], right[i]);
        }
        // The looser limit leaves room for the rounded delay: half a frame at 22050 Hz shifts the
        // 500 Hz tone by 0.071 rad, an error energy of about 0.005. Without converters the samples
        // are plain copies.
        EXPECT_LT(error / energy, core.isOversamplingActive() ? 0.01 : 1e-12) << "delay " << delay;
    }
}

TEST(ModulatableDSPCore, DefaultParameterTextIsAPercentage)
{
    NoParameterCore core;
    // The index need not name a real parameter; this core has none.
    EXPECT_EQ(core.getParameterString(3, 0.5f), "50.0 %");
    EXPECT_EQ(core.getParameterString(0, 0.0123f), "1.2 %");
}

TEST(ModulatableDSPCore, FrequencyTextsFollowTheDecade)
{
    using ov::mantlefx::utility::valuetostringconverter::hertzValueDecades;
    // The unit and number of decimals follow the magnitude before rounding, so 999.9 stays in Hz
    // and prints as 1000 Hz, not 1.00 kHz. Negative values use the same bands, but one that rounds
    // to zero loses its sign.
    const struct {
        float hz;
        const char* text;
    } rows[] = {
        {12500.0f, "12.5 kHz"}, {2500.0f, "2.50 kHz"}, {1000.0f, "1.00 kHz"}, {999.9f, "1000 Hz"}, {440.0f, "440 Hz"},
        {12.34f, "12.3 Hz"},    {1.5f, "1.50 Hz"},     {0.25f, "0.25 Hz"},    {-0.001f, "0.00 Hz"}, {-0.25f, "-0.25 Hz"},
        {-2500.0f, "-2.50 kHz"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(hertzValueDecades(row.hz), row.text) << row.hz;
}

TEST(ModulatableDSPCore, LfoShapersRunFromMinusOneToOne)
{
    using namespace ov::mantlefx::utility::lfo_shaper;
    // The triangle rises as 4 * phase - 1 up to phase 0.5 and falls as 3 - 4 * phase after it:
    // 0.125 gives -0.5, 0.75 gives 0.
    const struct {
        double phase, triangle;
    } rows[] = {{0.0, -1.0}, {0.25, 0.0}, {0.5, 1.0}, {0.75, 0.0}, {1.0, -1.0}, {0.125, -0.5}};
    for (const auto& row : rows) {
        EXPECT_DOUBLE_EQ(triangle_shaper(row.phase), row.triangle) << row.phase;
        // The sine follows the triangle through a quarter turn each way: phase 0.125 gives sin(-pi
        // / 4), about -0.707. The tolerance admits an approximation; the peaks are held far
        // tighter below.
        EXPECT_NEAR(sine_shaper(row.phase), std::sin(M_PI / 2.0 * row.triangle), 5e-4) << row.phase;
    }
    EXPECT_NEAR(sine_shaper(0.5), 1.0, 4e-15);
    EXPECT_NEAR(sine_shaper(0.0), -1.0, 4e-15);
    // The sweep catches overshoot between the tabled phases, allowing only rounding error beyond
    // 1.
    for (int i = 0; i <= 1000; ++i)
        EXPECT_LE(std::fabs(sine_shaper(i / 1000.0)), 1.0 + 4e-15);
}

} // namespace
