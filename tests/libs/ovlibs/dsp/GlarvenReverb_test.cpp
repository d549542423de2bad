// The algorithmic reverb core in both voicings: the network it builds (line lengths, matrices,
// buffers), parameters and display values, decay and damping, channel and rate set-ups, the tail
// countdown, the processing loops it chooses, and measured behaviour: reverb time per band,
// onset at the pre-delay, stability over long noise, silence that flushes to zero.

#include "dsp/GlarvenReverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using OV::DSP::GlarvenReverb;

constexpr double kPi = 3.14159265358979323846;

// A core driven the way the effect wrappers drive it: control step every 32 frames, chunks of
// at most 32 frames between.
struct Rig {
    explicit Rig(bool hall, float rate = 44100.0f, unsigned channels = 2)
        : core(std::make_unique<GlarvenReverb>(hall)), in(channels), out(channels)
    {
        core->setNumInputChannels(channels);
        core->setNumOutputChannels(channels);
        core->onInit();
        core->onSetSampleRate(rate, 32);
        core->onReset();
        core->setParameter(8, 1.0f); // as the engine holds it
    }
    void set(unsigned index, float value) { core->setParameter(index, value); }
    void resume() { core->onResume(); }
    // Runs `frames` frames of the inputs (already in `in`) into `out`, each channel exactly
    // sized, so that the address checker sees a read or write past them.
    void run()
    {
        const auto frames = static_cast<unsigned>(in[0].size());
        for (auto& o : out)
            o.assign(frames, 0.0f);
        std::vector<const float*> ip(in.size());
        std::vector<float*> op(out.size());
        for (unsigned pos = 0; pos < frames;) {
            if (countdown == 0) {
                core->processControlRate();
                countdown = 32;
            }
            const unsigned n = std::min({countdown, frames - pos, chunk});
            for (std::size_t c = 0; c < in.size(); ++c) {
                ip[c] = in[c].data() + pos;
                op[c] = out[c].data() + pos;
            }
            core->processAudio(ip.data(), op.data(), n, nullptr, 0);
            pos += n;
            countdown -= n;
        }
    }
    void silence(unsigned frames)
    {
        for (auto& i : in)
            i.assign(frames, 0.0f);
    }
    void impulse(unsigned frames, unsigned channel)
    {
        silence(frames);
        in[channel][0] = 1.0f;
    }
    void noise(unsigned frames, std::uint32_t seed)
    {
        for (auto& i : in) {
            i.resize(frames);
            for (float& v : i) {
                seed = seed * 1664525u + 1013904223u;
                v = static_cast<float>(static_cast<std::int32_t>(seed)) * (0.5f / 2147483648.0f);
            }
        }
    }

    std::unique_ptr<GlarvenReverb> core;
    std::vector<std::vector<float>> in, out;
    unsigned countdown = 0;
    // Frames per call at most.
    unsigned chunk = 32;
};

float rawTime(double seconds)
{
    return static_cast<float>(std::log(2.0 * seconds) / 3.7);
}

// --- the network --------------------------------------------------------------------------

TEST(GlarvenReverbNetwork, LineLengthsFollowThePrimeTableForEachVoicingAndSize)
{
    struct Row {
        bool hall;
        float rawSize;
        std::int32_t first8[8];
        std::int32_t line30;
    };
    const Row rows[] = {
        {false, 0.0f, {499, 569, 983, 1049, 1949, 2017, 883, 613}, 2707},
        {false, 1.0f, {499, 757, 2579, 2861, 6971, 7349, 2239, 1021}, 10607},
        {true, 0.0f, {499, 503, 829, 937, 661, 751, 547, 593}, 5749},
        {true, 1.0f, {499, 571, 1931, 2357, 1217, 1549, 701, 919}, 24847},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.hall ? "hall" : "room") << " size " << r.rawSize);
        Rig rig(r.hall);
        rig.set(1, r.rawSize);
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(rig.core->targetLength(j), r.first8[j]) << j;
        EXPECT_EQ(rig.core->targetLength(30), r.line30);
        EXPECT_FLOAT_EQ(rig.core->smoothedLength(30), static_cast<float>(r.line30)) << "a suspended core jumps";
        EXPECT_FLOAT_EQ(rig.core->smoothedValue(GlarvenReverb::kLaneLeftOffset),
                        static_cast<float>(r.first8[1] - r.first8[0]));
    }
    // Every size fits the buffers built for the largest; line 0 never moves.
    for (bool hall : {false, true}) {
        Rig rig(hall);
        std::size_t largest = 0;
        for (float s : {0.0f, 0.3f, 0.77f, 1.0f}) {
            rig.set(1, s);
            EXPECT_EQ(rig.core->targetLength(0), 499);
            for (int j = 0; j < GlarvenReverb::kNumLines; ++j) {
                EXPECT_LE(static_cast<std::size_t>(rig.core->targetLength(j)) + 11, rig.core->lineBufferSize(j)) << j;
                largest = std::max(largest, rig.core->lineBufferSize(j));
            }
        }
        EXPECT_EQ(largest, hall ? 32768u : 16384u);
    }
}

// Sizes past the range held to it: the prime index and the buffers are never passed (an
// unheld size of 2 would index prime 4000-odd of a 3041-entry table).
TEST(GlarvenReverbNetwork, SizeOutsideTheRangeStaysInsideThePrimeTableAndBuffers)
{
    for (bool hall : {false, true}) {
        Rig rig(hall);
        rig.set(1, 1.0f);
        std::vector<std::int32_t> largest;
        for (int j = 0; j < GlarvenReverb::kNumLines; ++j)
            largest.push_back(rig.core->targetLength(j));
        for (float raw : {1.5f, 7.0f, 1e9f, INFINITY}) {
            rig.set(1, raw);
            EXPECT_FLOAT_EQ(rig.core->getParameter(1), raw) << "the raw value reads back";
            for (int j = 0; j < GlarvenReverb::kNumLines; ++j)
                ASSERT_EQ(rig.core->targetLength(j), largest[static_cast<std::size_t>(j)]) << raw;
        }
        rig.core->setTargetLengths(12.0f);
        EXPECT_EQ(rig.core->targetLength(30), largest[30]);
        for (float raw : {-3.0f, NAN}) {
            rig.set(1, raw);
            EXPECT_EQ(rig.core->targetLength(1), hall ? 503 : 569) << raw;
        }
        rig.resume();
        rig.set(1, 5.0f);
        rig.set(3, 1.0f);
        rig.noise(8000, 3);
        rig.run();
        for (const auto& o : rig.out)
            for (float v : o)
                ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(GlarvenReverbNetwork, FeedbackMatrixIsOrthogonalCirculantWithAnEmptyLane31)
{
    for (bool hall : {false, true}) {
        GlarvenReverb core(hall);
        const auto& m = core.feedbackMatrix();
        const Eigen::Matrix<float, 31, 31> block = m.topLeftCorner<31, 31>();
        const Eigen::Matrix<float, 31, 31> product = block * block.transpose();
        EXPECT_LT((product - Eigen::Matrix<float, 31, 31>::Identity()).cwiseAbs().maxCoeff(), 1e-6f);
        EXPECT_EQ(m.row(31).cwiseAbs().maxCoeff(), 0.0f);
        EXPECT_EQ(m.col(31).cwiseAbs().maxCoeff(), 0.0f);
        EXPECT_FLOAT_EQ(m(0, 0), -0.20333228f);
        EXPECT_FLOAT_EQ(m(0, 2), 0.15022111f);
        for (int i = 1; i < 31; ++i)
            EXPECT_EQ(m(i, (i + 5) % 31), m(0, 5)) << "each row the one above rotated right";
    }
    // The loops form the product through the sequence's Hadamard structure: the same sums.
    GlarvenReverb core(false);
    EXPECT_TRUE(core.usesHadamardFeedback());
    Eigen::Matrix<float, 32, 1> x, fast;
    for (int trial = 0; trial < 20; ++trial) {
        x.setRandom();
        x[31] = 0.0f;
        core.computeFeedback(x, fast);
        const Eigen::Matrix<float, 32, 1> dense = core.feedbackMatrix() * x;
        EXPECT_LT((fast - dense).cwiseAbs().maxCoeff(), 1e-5f);
        EXPECT_EQ(fast[31], 0.0f);
    }

    const Eigen::MatrixXf c = GlarvenReverb::circulantMatrix({1.0f, 2.0f, 3.0f});
    EXPECT_EQ(c(1, 0), 3.0f);
    EXPECT_EQ(c(2, 0), 2.0f);
    EXPECT_EQ(c(1, 2), 2.0f);
}

TEST(GlarvenReverbNetwork, InputAndOutputTapsOfEachVoicing)
{
    GlarvenReverb room(false), hall(true);
    EXPECT_EQ(room.inputMatrix()(4, 0), 1.0f);
    EXPECT_EQ(room.inputMatrix()(7, 1), -1.0f);
    EXPECT_EQ(hall.inputMatrix()(4, 0), 0.0f);
    for (const GlarvenReverb* core : {&room, &hall}) {
        EXPECT_EQ(core->inputMatrix().col(0).cwiseAbs().sum(), core == &room ? 10.0f : 8.0f);
        EXPECT_EQ(core->inputMatrix()(26, 0), -1.0f);
        EXPECT_EQ(core->inputMatrix()(15, 1), -1.0f);
    }
    EXPECT_EQ(room.outputMatrix()(0, 24), 1.0f);
    EXPECT_EQ(room.outputMatrix()(1, 13), -1.0f);
    EXPECT_EQ(room.outputMatrix().row(0).cwiseAbs().sum(), 8.0f);
    for (int row = 0; row < 2; ++row) {
        EXPECT_NEAR(hall.hallOutputMatrixPlain().row(row).squaredNorm(), 8.0f, 1e-5f);
        EXPECT_NEAR(hall.hallOutputMatrixDiffuse().row(row).squaredNorm(), 8.0f, 1e-5f);
    }
    EXPECT_FLOAT_EQ(hall.hallOutputMatrixDiffuse()(0, 3), -0.4472136f);
    EXPECT_FLOAT_EQ(hall.hallOutputMatrixDiffuse()(1, 16), -1.1254629f);

    // The diffusion crossfades the hall taps: plain at 0, diffuse at full diffusion.
    Rig rig(true);
    rig.set(4, 0.0f);
    EXPECT_EQ(rig.core->outputMatrix().topRows(2), hall.hallOutputMatrixPlain().topRows(2));
    rig.set(4, 1.0f);
    EXPECT_EQ(rig.core->outputMatrix().topRows(2), hall.hallOutputMatrixDiffuse().topRows(2));
}

// --- parameters ---------------------------------------------------------------------------

TEST(GlarvenReverbParameters, NaturalValuesReachTheirLanesAndReadBackRaw)
{
    struct Row {
        unsigned index;
        float raw;
        int lane;
        float natural;
    };
    const Row rows[] = {
        {0, 0.0f, GlarvenReverb::kLaneReverbTime, 0.5f},
        {0, 1.0f, GlarvenReverb::kLaneReverbTime, 20.2237f},
        {2, 0.0625f, GlarvenReverb::kLaneDamping, 0.5f},
        {3, 0.3f, GlarvenReverb::kLaneModDepth, 3.0f},
        {4, 0.6f, GlarvenReverb::kLaneDiffusion, 0.3f},
        {5, 1.0f, GlarvenReverb::kLanePreDelay, 11025.0f},
        {6, 0.0f, GlarvenReverb::kLaneHighCut, 21000.0f},
        {6, 1.0f, GlarvenReverb::kLaneHighCut, 2000.0f},
        {7, 0.5f, GlarvenReverb::kLaneLowShelf, -6.0f},
        {8, 0.25f, GlarvenReverb::kLaneWetBalance, 0.25f},
        {9, 0.3f, GlarvenReverb::kLaneWidth, 0.3f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "index " << r.index << " raw " << r.raw);
        Rig rig(false);
        rig.set(r.index, r.raw);
        EXPECT_NEAR(rig.core->smoothedValue(r.lane), r.natural, 1e-4f * std::max(1.0f, std::fabs(r.natural)));
        EXPECT_EQ(rig.core->getParameter(r.index), r.raw);
    }
    Rig rig(false);
    rig.set(0, 0.0f);
    EXPECT_NEAR(rig.core->outputGain(), 0.5f, 5e-7f);
    rig.set(0, 1.0f);
    EXPECT_NEAR(rig.core->outputGain(), 0.3024f, 1e-4f);
    EXPECT_NEAR(rig.core->smoothedValue(GlarvenReverb::kLaneOutputGain), 0.3024f, 1e-4f);

    // An index past 9 stores nothing and reads 0.
    rig.set(10, 0.7f);
    rig.set(400, 0.7f);
    EXPECT_EQ(rig.core->getParameter(10), 0.0f);
    EXPECT_EQ(rig.core->getParameter(9), 1.0f);

    // Raw values survive a new rate.
    rig.set(9, 0.3f);
    rig.core->onSetSampleRate(48000.0f, 32);
    EXPECT_FLOAT_EQ(rig.core->width(), 0.3f);
    EXPECT_FLOAT_EQ(rig.core->getParameter(9), 0.3f);
}

TEST(GlarvenReverbParameters, DisplayConversionsAndTheirInverses)
{
    struct Row {
        unsigned index;
        float unity;
        float shown;
    };
    const Row rows[] = {
        {0, 0.0f, 500.0f}, {0, 1.0f, 20223.7f}, {1, 0.25f, 25.0f},   {5, 1.0f, 250.0f},   {5, 0.2f, 50.0f},
        {6, 0.0f, 21000.0f}, {6, 1.0f, 2000.0f}, {7, 0.5f, -6.0f}, {7, 0.0f, 0.0f}, {9, 0.3f, 30.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "index " << r.index << " unity " << r.unity);
        const float shown = GlarvenReverb::UnityToDisp(r.index, r.unity);
        EXPECT_NEAR(shown, r.shown, 1e-4f * std::max(1.0f, std::fabs(r.shown)));
        EXPECT_NEAR(GlarvenReverb::DispToUnity(r.index, shown), r.unity, 2e-6f);
    }
    EXPECT_FALSE(std::signbit(GlarvenReverb::UnityToDisp(7, 0.0f))) << "0 dB, not -0 dB";
    for (float v = 0.0f; v <= 1.0f; v += 0.0625f)
        EXPECT_NEAR(GlarvenReverb::DispToUnity(6, GlarvenReverb::UnityToDisp(6, v)), v, 1e-6f);
}

// --- decay and damping --------------------------------------------------------------------

TEST(GlarvenReverbDecay, WithoutDampingBothTimesAreOneAndNoLineHasAPole)
{
    for (bool hall : {false, true})
        for (float time : {0.0f, 0.1f, 0.37f, 0.5f, 0.83f, 1.0f})
            for (float size : {0.0f, 0.4f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << hall << " time " << time << " size " << size);
                Rig rig(hall);
                rig.set(0, time);
                rig.set(1, size);
                rig.set(2, 0.0f);
                EXPECT_EQ(rig.core->highReverbTime(), rig.core->smoothedValue(GlarvenReverb::kLaneReverbTime));
                EXPECT_EQ(rig.core->dampingRatio(), 1.0f);
                for (int j = 0; j < GlarvenReverb::kNumLanes; ++j)
                    ASSERT_EQ(rig.core->dampingPole(j), 0.0f) << j;
            }
}

// Each line's loop gain: g1^L at DC and (g2/g1)^L more at 14550 Hz, so the network loses 60 dB
// in the reverb time at low frequencies and in the high reverb time there. Checked against the
// one-pole's own response, in double precision, over slight to full damping.
TEST(GlarvenReverbDecay, LineGainsAndPolesMeetBothReverbTimes)
{
    const double w0 = 2.0 * kPi * 14550.0 / 44100.0;
    for (float damp : {1e-12f, 1e-6f, 0.01f, 0.2f, 1.0f})
        for (float time : {0.0f, 0.6f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "damping " << damp << " time " << time);
            Rig rig(false);
            rig.set(0, time);
            rig.set(2, damp);
            rig.set(1, 0.5f);
            const double t = rig.core->smoothedValue(GlarvenReverb::kLaneReverbTime);
            const double d = rig.core->smoothedValue(GlarvenReverb::kLaneDamping);
            const double x = std::log(2.0 * t) / 3.7;
            const double high = ((1 - 0.5 * d) * (1 - x) + x * (1 - 0.95 * d)) * t;
            EXPECT_NEAR(rig.core->highReverbTime(), high, 1e-5 * high);
            for (int j = 0; j < GlarvenReverb::kNumLines; ++j) {
                const double length = rig.core->smoothedLength(j);
                const double p = rig.core->dampingPole(j);
                const double g = rig.core->lineGain(j);
                ASSERT_GE(p, 0.0);
                ASSERT_LT(p, 1.0);
                const double dc = g / (1 - p);
                const double hf = g / std::sqrt(1 - 2 * p * std::cos(w0) + p * p);
                const double lowDb = -60.0 * length / (t * 44100.0), highDb = -60.0 * length / (high * 44100.0);
                // g1 itself is rounded to single precision: about 5e-7 dB per sample of length.
                const double rounding = 1e-6 * length;
                EXPECT_NEAR(20 * std::log10(dc), lowDb, 1e-4 * -lowDb + rounding) << j;
                EXPECT_NEAR(20 * std::log10(hf), highDb, 2e-4 * -highDb + rounding) << j;
            }
        }
}

// --- channels, rates and loops ------------------------------------------------------------

TEST(GlarvenReverbChannels, SameCountRebuildsNothingAndMoreThanSixteenThrow)
{
    Rig rig(false);
    rig.set(4, 0.8f);
    rig.resume();
    rig.impulse(600, 0);
    rig.run();
    // Same count: the diffusers keep their state, so the tail goes on where it was.
    Rig twin(false);
    twin.set(4, 0.8f);
    twin.resume();
    twin.impulse(600, 0);
    twin.run();
    rig.core->setNumInputChannels(2);
    rig.silence(400);
    twin.silence(400);
    rig.run();
    twin.run();
    EXPECT_EQ(rig.out, twin.out);

    EXPECT_THROW(rig.core->setNumInputChannels(17), std::bad_alloc);
    EXPECT_EQ(rig.core->numChannels(), 2u);
    EXPECT_EQ(rig.core->getNumInputChannels(), 2u);
    EXPECT_TRUE(rig.core->setNumInputChannels(16));
    EXPECT_EQ(rig.core->numChannels(), 16u);
}

// Many channels: the pre-delays take the average, and in the room voicing channel c carries
// line c alone; at 96 kHz every channel has its converter buffers (the stereo pair alone would
// let channels 2 and up write past them).
TEST(GlarvenReverbChannels, MoreThanTwoChannelsAtEveryRateStayInsideTheirBuffers)
{
    for (float rate : {44100.0f, 96000.0f, 192000.0f})
        for (unsigned channels : {3u, 6u, 16u})
            for (bool hall : {false, true}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels, hall " << hall);
                Rig rig(hall, rate, channels);
                if (!hall) {
                    for (unsigned c = 0; c < channels; ++c)
                        EXPECT_EQ(rig.core->outputMatrix().row(c).sum(), 1.0f);
                }
                rig.resume();
                rig.noise(3000, 11);
                rig.run();
                double energy = 0.0;
                for (const auto& o : rig.out)
                    for (float v : o) {
                        ASSERT_TRUE(std::isfinite(v));
                        energy += double(v) * v;
                    }
                EXPECT_GT(energy, 0.0);
            }
}

// One channel: a single input pointer is all there is (the address checker sees a read of a
// second one), and the left and right pre-delays both take it.
TEST(GlarvenReverbChannels, OneChannelReadsNoSecondInput)
{
    for (float rate : {44100.0f, 96000.0f})
        for (bool hall : {false, true}) {
            Rig rig(hall, rate, 1);
            rig.set(9, 1.0f);
            rig.resume();
            auto only = std::make_unique<const float*[]>(1);
            auto dest = std::make_unique<float*[]>(1);
            std::vector<float> x(32, 0.0f), y(32, 0.0f);
            x[0] = 1.0f;
            only[0] = x.data();
            dest[0] = y.data();
            double energy = 0.0;
            for (int block = 0; block < 200; ++block) {
                rig.core->processControlRate();
                rig.core->processAudio(only.get(), dest.get(), 32, nullptr, 0);
                x[0] = 0.0f;
                for (float v : y)
                    energy += double(v) * v;
            }
            EXPECT_GT(energy, 1e-6) << rate << " " << hall;
        }
}

TEST(GlarvenReverbRates, InternalRateControlPeriodAndRampLengths)
{
    struct Row {
        float rate;
        float internal;
        bool resampling;
        int period;
        int paramTicks;
        int lengthTicks;
    };
    const Row rows[] = {
        {44100.0f, 44100.0f, false, 32, 69, 276},  {48000.0f, 48000.0f, false, 32, 75, 300},
        {60000.0f, 60000.0f, true, 32, 94, 375},   {88200.0f, 44100.0f, true, 16, 138, 551},
        {96000.0f, 48000.0f, true, 16, 150, 600},  {176400.0f, 44100.0f, true, 8, 276, 1103},
        {192000.0f, 48000.0f, true, 8, 300, 1200},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rate);
        Rig rig(false, r.rate);
        EXPECT_EQ(rig.core->internalRate(), r.internal);
        EXPECT_EQ(rig.core->isResampling(), r.resampling);
        EXPECT_EQ(rig.core->internalControlPeriod(), r.period);
        EXPECT_EQ(rig.core->parameterRampTicks(), r.paramTicks);
        EXPECT_EQ(rig.core->lengthRampTicks(), r.lengthTicks);
        if (r.resampling) {
            // Calls of 32 host frames run 32 / factor internal frames from a phase at rest.
            rig.resume();
            rig.noise(32 * 20, 5);
            rig.run();
            EXPECT_EQ(rig.core->downConverter().getOutputFramesFor(32), static_cast<unsigned>(r.period));
        }
    }
    EXPECT_FALSE(Rig(false).core->onSetSampleRate(0.0f, 32));
}

// The loop follows the ramps: a suspended core takes a change at once and runs a plain loop; a
// running one glides, the lengths over 0.2 s and the other values over 0.05 s of control steps.
TEST(GlarvenReverbLoops, SmoothingLoopRunsExactlyWhileARampRuns)
{
    Rig rig(false);
    rig.set(1, 1.0f);
    rig.core->processControlRate();
    EXPECT_EQ(rig.core->modeSelector(), GlarvenReverb::ModeSelector::kStereo) << "suspended: no ramp";
    EXPECT_EQ(Rig(true, 44100.0f, 1).core->modeSelector(), GlarvenReverb::ModeSelector::kHall);

    rig.resume();
    rig.set(1, 0.0f);
    rig.set(2, 0.5f);
    const float from = rig.core->smoothedLength(30);
    int ticks = 0;
    bool parametersDone = false;
    int parameterTicks = 0;
    rig.silence(32);
    do {
        rig.run();
        ++ticks;
        if (!parametersDone && rig.core->smoothedValue(GlarvenReverb::kLaneDamping) == std::pow(0.5f, 0.25f)) {
            parametersDone = true;
            parameterTicks = ticks;
        }
        ASSERT_LT(ticks, 2000);
        if (ticks == 2) {
            EXPECT_NE(rig.core->modeSelector() & GlarvenReverb::ModeSelector::kSmoothing, 0u);
            EXPECT_LT(rig.core->smoothedLength(30), from);
            EXPECT_GT(rig.core->smoothedLength(30), 2707.0f);
        }
    } while (rig.core->modeSelector() & GlarvenReverb::ModeSelector::kSmoothing);
    EXPECT_EQ(parameterTicks, rig.core->parameterRampTicks() + 1);
    EXPECT_EQ(ticks, rig.core->lengthRampTicks() + 1);
    EXPECT_EQ(rig.core->smoothedLength(30), 2707.0f);
    EXPECT_EQ(rig.core->modeSelector(), GlarvenReverb::ModeSelector::kStereo);
}

TEST(GlarvenReverbLoops, ModulationSwingsOddAndEvenLinesInQuadrature)
{
    for (float depth : {0.0f, 1.0f}) {
        Rig rig(false);
        rig.set(3, depth);
        rig.resume();
        float oddMax = 0.0f, evenMax = 0.0f, zeroMax = 0.0f;
        rig.silence(32);
        for (int block = 0; block < 44100 / 32 / 2; ++block) {
            rig.run();
            oddMax = std::max(oddMax, std::fabs(rig.core->readLength(1) - rig.core->smoothedLength(1)));
            evenMax = std::max(evenMax, std::fabs(rig.core->readLength(30) - rig.core->smoothedLength(30)));
            zeroMax = std::max(zeroMax, std::fabs(rig.core->readLength(0) - 499.0f));
        }
        EXPECT_EQ(zeroMax, 0.0f);
        EXPECT_NEAR(oddMax, 10.0f * depth, 0.01f);
        EXPECT_NEAR(evenMax, 10.0f * depth, 0.01f);
    }
}

// The loops without a ramp take a block per step and read every line before storing into any;
// each of their copies (256-bit or plain, whole registers or not) must give the samples of the
// sample-by-sample loop: the shortest lines at the deepest modulation, where a read comes
// closest to the injections, every channel layout, and the internal 16-frame blocks at 96 kHz.
// A diffuser's runs give the samples of its calls one by one, for runs of any length up to its
// run length and wherever they start: across the ring's end, and from the ring's start (where
// the copy behind the ring is kept).
TEST(GlarvenReverbLoops, DiffuserRunsGiveTheSamplesOfSingleCalls)
{
    using Diffuser = GlarvenReverb::AllPassNested<3>;
    struct Case {
        int lengths[3];
        float g;
        int run;
    };
    const Case cases[] = {{{31, 79, 41}, 0.4f, 16}, {{71, 47, 37}, -0.5f, 32}, {{103, 179, 127}, 0.25f, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lengths " << c.lengths[0] << ", " << c.lengths[1] << ", " << c.lengths[2]);
        Diffuser single, runs;
        for (Diffuser* d : {&single, &runs}) {
            d->setSize(c.lengths);
            d->setCoefficient(c.g);
        }
        ASSERT_EQ(runs.runLength(), c.run);
        std::uint32_t seed = 5u;
        std::vector<float> x(64);
        for (int done = 0; done < 6000;) {
            seed = seed * 1664525u + 1013904223u;
            const int n = 1 + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(c.run));
            for (int i = 0; i < n; ++i) {
                seed = seed * 1664525u + 1013904223u;
                x[i] = static_cast<float>(static_cast<std::int32_t>(seed)) * (0.5f / 2147483648.0f);
            }
            std::vector<float> y(x.begin(), x.begin() + n);
            runs.processRun(y.data(), n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(y[i], single.process(x[i])) << "sample " << done + i;
            done += n;
        }
    }
}

TEST(GlarvenReverbLoops, BlocksGiveTheSamplesOfTheStepByStepLoop)
{
    struct Copy {
        bool wide;
        const char* name;
    };
    const Copy copies[] = {{true, "256-bit"}, {false, "plain"}};
    for (const bool hall : {false, true})
        for (const unsigned channels : {1u, 2u, 3u})
            for (const float rate : {44100.0f, 96000.0f})
                for (const unsigned chunk : {32u, 24u, 13u, 8u})
                    for (const Copy& copy : copies) {
                        SCOPED_TRACE(testing::Message() << (hall ? "hall" : "room") << ", " << channels << " ch, "
                                                        << rate << " Hz, calls of " << chunk << ", " << copy.name);
                        Rig steps(hall, rate, channels), blocks(hall, rate, channels);
                        steps.core->setLoopsForTesting(false, copy.wide);
                        blocks.core->setLoopsForTesting(true, copy.wide);
                        for (Rig* rig : {&steps, &blocks}) {
                            const float values[8] = {0.6f, 0.0f, 0.4f, 1.0f, 1.0f, 0.02f, 0.3f, 0.5f};
                            for (unsigned i = 0; i < 8; ++i)
                                rig->set(i, values[i]);
                            rig->set(9, 0.7f);
                            rig->resume();
                            rig->chunk = chunk;
                        }
                        // Noise, a size glide (run by the sample-by-sample loop in both), then the tail.
                        for (int phase = 0; phase < 3; ++phase) {
                            for (Rig* rig : {&steps, &blocks}) {
                                if (phase == 1)
                                    rig->set(1, 0.05f);
                                if (phase == 2)
                                    rig->silence(static_cast<unsigned>(rate / 4));
                                else
                                    rig->noise(static_cast<unsigned>(rate / 2), 17u + phase);
                                rig->run();
                            }
                            for (unsigned c = 0; c < channels; ++c) {
                                const auto& a = steps.out[c];
                                const auto& b = blocks.out[c];
                                const auto at = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
                                ASSERT_EQ(at, static_cast<long>(a.size()))
                                    << "phase " << phase << ", channel " << c << ": " << a[at] << " vs " << b[at];
                            }
                        }
                    }
}

// The block loops leave out the products of zero weights: the 256-bit loop forms each output row
// over the lanes of its non-zero weights alone, and both loops' diffuser runs skip the terms their
// rows never weight. For finite states every sample compares equal to the full products (a zero
// may differ in sign); a non-finite state still reaches the outputs.
TEST(GlarvenReverbLoops, ProductsWithoutTheirZeroWeightsGiveTheValuesOfTheFullProducts)
{
    struct Change {
        unsigned index;
        float value;
    };
    struct Setup {
        float size, modulation;
        unsigned chunk; // frames per call: whole runs, or runs with single samples after them
        Change change[2];
    };
    const Setup setups[] = {
        {0.0f, 0.5f, 32, {{1, 0.4f}, {4, 0.1f}}}, // size glide, then less diffusion (the hall's blend)
        {0.5f, 1.0f, 13, {{0, 0.9f}, {2, 0.8f}}}, // longer time, more damping
        {1.0f, 0.0f, 24, {{3, 1.0f}, {4, 1.0f}}}, // modulation on, full diffusion
    };
    std::vector<bool> widths{false};
    if (GlarvenReverb::usesWideVectors())
        widths.push_back(true);
    for (const bool wide : widths)
        for (const bool hall : {false, true})
            for (const float rate : {44100.0f, 48000.0f, 96000.0f})
                for (const unsigned channels : {1u, 2u, 3u, 5u})
                    for (const Setup& setup : setups) {
                        SCOPED_TRACE(testing::Message() << (wide ? "wide, " : "plain, ") << (hall ? "hall" : "room")
                                                        << ", " << rate << " Hz, " << channels << " ch, size "
                                                        << setup.size);
                        Rig sparse(hall, rate, channels), full(hall, rate, channels);
                        sparse.core->setLoopsForTesting(true, wide);
                        full.core->setLoopsForTesting(true, wide, false, false);
                        for (Rig* rig : {&sparse, &full}) {
                            rig->chunk = setup.chunk;
                            const float values[10] = {0.5f, setup.size, 0.3f, setup.modulation, 0.6f,
                                                      0.02f, 0.4f,       0.3f, 0.8f,             0.7f};
                            for (unsigned i = 0; i < 10; ++i)
                                rig->set(i, values[i]);
                            rig->resume();
                        }
                        for (int phase = 0; phase < 4; ++phase) {
                            for (Rig* rig : {&sparse, &full}) {
                                if (phase == 1 || phase == 2)
                                    rig->set(setup.change[phase - 1].index, setup.change[phase - 1].value);
                                if (phase == 3)
                                    rig->silence(static_cast<unsigned>(rate / 8));
                                else
                                    rig->noise(static_cast<unsigned>(rate / 8), 5u + phase);
                                rig->run();
                            }
                            for (unsigned c = 0; c < channels; ++c)
                                for (std::size_t i = 0; i < sparse.out[c].size(); ++i)
                                    if (sparse.out[c][i] != full.out[c][i]) {
                                        ASSERT_EQ(sparse.out[c][i], full.out[c][i])
                                            << "phase " << phase << ", channel " << c << ", sample " << i;
                                    }
                        }
                        // A non-finite input leaves the network non-finite, and the outputs show it.
                        sparse.noise(static_cast<unsigned>(rate / 8), 9u);
                        sparse.in[0][7] = std::numeric_limits<float>::infinity();
                        sparse.run();
                        sparse.silence(static_cast<unsigned>(rate / 8));
                        sparse.run();
                        for (unsigned c = 0; c < channels; ++c)
                            EXPECT_FALSE(std::isfinite(sparse.out[c].back())) << "channel " << c;
                    }
}

// --- tail -----------------------------------------------------------------------------------

TEST(GlarvenReverbTail, CountdownInHostFramesAtEveryRate)
{
    {
        Rig rig(false);
        rig.set(0, 0.0f);
        rig.set(5, 1.0f);
        rig.core->switchToAudioTailProcessingMode();
        EXPECT_EQ(rig.core->tailSamplesLeft(), 33075);
    }
    // One unit everywhere: the same tail in seconds where the internal rate is the same.
    struct Row {
        float rate;
        float sameAs;
    };
    for (const Row& r : {Row{88200.0f, 44100.0f}, Row{176400.0f, 44100.0f}, Row{96000.0f, 48000.0f},
                         Row{192000.0f, 48000.0f}}) {
        Rig fast(true, r.rate), base(true, r.sameAs);
        for (Rig* rig : {&fast, &base}) {
            rig->set(0, 0.3f);
            rig->set(5, 0.4f);
            rig->core->switchToAudioTailProcessingMode();
        }
        EXPECT_NEAR(double(fast.core->tailSamplesLeft()) / r.rate, double(base.core->tailSamplesLeft()) / r.sameAs,
                    4.0 / r.rate)
            << r.rate;
    }
    // Counted by the call's host frames; a call of 0 frames still ends a used-up tail.
    for (float rate : {44100.0f, 96000.0f}) {
        Rig rig(false, rate);
        rig.resume();
        rig.set(0, 0.0f);
        rig.core->switchToAudioTailProcessingMode();
        std::int64_t left = rig.core->tailSamplesLeft();
        rig.silence(static_cast<unsigned>(left - 1));
        rig.run();
        EXPECT_TRUE(rig.core->hasOutputSignal());
        EXPECT_EQ(rig.core->tailSamplesLeft(), 1);
        rig.silence(1);
        rig.run();
        EXPECT_FALSE(rig.core->hasOutputSignal()) << rate;
        rig.core->onResume();
        EXPECT_TRUE(rig.core->hasOutputSignal());
        rig.core->processAudio(nullptr, nullptr, 0, nullptr, 0);
        EXPECT_FALSE(rig.core->hasOutputSignal()) << "the countdown still runs";
        rig.core->onSuspend();
        rig.core->onResume();
        rig.core->processAudio(nullptr, nullptr, 0, nullptr, 0);
        EXPECT_TRUE(rig.core->hasOutputSignal()) << "suspending stopped the countdown";
    }
}

// --- measured -------------------------------------------------------------------------------

// A biquad band-pass (RBJ, constant peak gain) for the decay measurement.
std::vector<double> bandPass(const std::vector<float>& x, double fc, double q, double rate)
{
    const double w = 2 * kPi * fc / rate, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
    std::vector<double> y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double v = b0 * x[n] + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = v;
        y[n] = v;
    }
    return y;
}

// RT60 from the slope of the energy envelope (50 ms windows) between -10 and -40 dB of its peak.
double measureRt60(const std::vector<double>& y, double rate)
{
    const auto window = static_cast<std::size_t>(0.05 * rate);
    std::vector<double> db;
    for (std::size_t start = 0; start + window <= y.size(); start += window) {
        double e = 0;
        for (std::size_t n = start; n < start + window; ++n)
            e += y[n] * y[n];
        db.push_back(10 * std::log10(e + 1e-30));
    }
    const auto peak = std::max_element(db.begin(), db.end());
    std::vector<double> t, v;
    for (auto it = peak; it != db.end(); ++it) {
        const double rel = *it - *peak;
        if (rel < -40)
            break;
        if (rel <= -10) {
            t.push_back(static_cast<double>(it - db.begin()) * 0.05);
            v.push_back(*it);
        }
    }
    if (t.size() < 3)
        return 0.0;
    const double mt = std::accumulate(t.begin(), t.end(), 0.0) / t.size();
    const double mv = std::accumulate(v.begin(), v.end(), 0.0) / v.size();
    double num = 0, den = 0;
    for (std::size_t k = 0; k < t.size(); ++k) {
        num += (t[k] - mt) * (v[k] - mv);
        den += (t[k] - mt) * (t[k] - mt);
    }
    return -60.0 / (num / den);
}

TEST(GlarvenReverbMeasured, ReverbTimePerBandMeetsTheFormulas)
{
    struct Row {
        bool hall;
        double seconds;
        float damping;
    };
    const Row rows[] = {{false, 1.0, 0.0f}, {false, 1.5, 0.3f}, {true, 2.0, 0.0f}, {true, 1.2, 0.5f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.hall ? "hall " : "room ") << r.seconds << " s, damping " << r.damping);
        Rig rig(r.hall);
        rig.set(0, rawTime(r.seconds));
        rig.set(2, r.damping);
        rig.set(3, 0.0f);
        rig.set(6, 0.0f);
        rig.set(7, 0.0f);
        rig.resume();
        rig.noise(4410, 9);
        rig.in[0].resize(static_cast<std::size_t>(44100 * (r.seconds * 1.2 + 0.5)), 0.0f);
        rig.in[1].resize(rig.in[0].size(), 0.0f);
        rig.run();
        const double low = measureRt60(bandPass(rig.out[0], 500.0, 2.0, 44100.0), 44100.0);
        const double high = measureRt60(bandPass(rig.out[0], 14550.0, 8.0, 44100.0), 44100.0);
        EXPECT_NEAR(low, rig.core->reverbTime(), 0.08 * r.seconds);
        EXPECT_NEAR(high, rig.core->highReverbTime(), 0.1 * rig.core->highReverbTime());
    }
}

// The wet signal starts when it leaves the pre-delay: 49 samples through line 0 (left) or the
// length of line 1 less 450 (right, with the left offset this makes both channels equal).
TEST(GlarvenReverbMeasured, OnsetAtThePreDelay)
{
    for (bool hall : {false, true})
        for (float pre : {0.0f, 0.2f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << (hall ? "hall" : "room") << " pre-delay " << pre);
            Rig rig(hall);
            rig.set(5, pre);
            rig.set(3, 0.0f);
            rig.resume();
            const int preDelay = static_cast<int>(pre * 0.25f * 44100.0f);
            const int expected = preDelay + (hall ? 503 : 569) - 450;
            for (unsigned channel : {0u, 1u}) {
                rig.core->onReset();
                rig.impulse(static_cast<unsigned>(expected + 64), channel);
                rig.run();
                const auto& o = rig.out[channel];
                const auto first = std::find_if(o.begin() + 1, o.end(), [](float v) { return std::fabs(v) > 1e-6f; });
                EXPECT_EQ(first - o.begin(), expected) << "channel " << channel;
            }
        }
}

TEST(GlarvenReverbMeasured, SixtySecondsOfNoiseStayFiniteAndBounded)
{
    for (bool hall : {false, true}) {
        Rig rig(hall);
        const float extremes[] = {1.0f, 1.0f, 1e-9f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f};
        for (unsigned i = 0; i < 10; ++i)
            rig.set(i, extremes[i]);
        rig.resume();
        float peak = 0.0f;
        for (int second = 0; second < 60; ++second) {
            rig.noise(44100, static_cast<std::uint32_t>(second * 7 + hall));
            if (second % 10 == 5)
                rig.set(1, second % 20 == 5 ? 0.0f : 1.0f); // glides on the way
            rig.run();
            for (const auto& o : rig.out)
                for (float v : o) {
                    ASSERT_TRUE(std::isfinite(v)) << "second " << second;
                    peak = std::max(peak, std::fabs(v));
                }
        }
        EXPECT_LT(peak, 50.0f) << hall;
        EXPECT_GT(peak, 0.01f);
    }
}

// After the signal the tail decays to exact zeros, never through denormal numbers (which cost
// many times a normal sample on this hardware).
TEST(GlarvenReverbMeasured, SilenceAfterASignalFlushesToZero)
{
    for (bool hall : {false, true}) {
        Rig rig(hall);
        rig.set(0, 0.0f);
        rig.set(2, 1.0f);
        rig.resume();
        rig.noise(4410, 1);
        rig.run();
        rig.silence(44100 * 30);
        rig.run();
        for (const auto& o : rig.out) {
            for (float v : o)
                ASSERT_TRUE(v == 0.0f || std::fabs(v) >= FLT_MIN);
            EXPECT_LT(std::fabs(o.back()), 1e-30f);
        }
    }
}

TEST(GlarvenReverbMix, WidthAndWetBalance)
{
    // Wet balance 0 gives the input back unchanged.
    Rig dry(false);
    dry.set(8, 0.0f);
    dry.resume();
    dry.noise(2000, 4);
    dry.run();
    EXPECT_EQ(dry.out, dry.in);

    // Width 0: every channel carries the mean wet signal.
    for (unsigned channels : {2u, 4u}) {
        Rig mono(false, 44100.0f, channels);
        mono.set(9, 0.0f);
        mono.resume();
        mono.impulse(3000, 0);
        mono.run();
        const float gamma = std::cos(3.14159265f * 0.5f);
        for (unsigned c = 1; c < channels; ++c)
            for (std::size_t n = 1; n < 3000; ++n)
                ASSERT_FLOAT_EQ(mono.out[c][n] - mono.in[c][n] * gamma, mono.out[0][n] - mono.in[0][n] * gamma);
        double energy = 0;
        for (float v : mono.out[1])
            energy += double(v) * v;
        EXPECT_GT(energy, 0.0);
    }
}

TEST(GlarvenReverbLife, ResetClearsTheSignalAndCloneTakesTheTargets)
{
    Rig rig(false), copy(false);
    rig.resume();
    rig.noise(4000, 2);
    rig.run();
    rig.core->onReset();
    rig.silence(4000);
    rig.run();
    // Only the low shelf and high cut keep their state, which dies within milliseconds.
    for (std::size_t n = 2000; n < 4000; ++n)
        ASSERT_LT(std::fabs(rig.out[0][n]), 1e-9f) << n;

    rig.set(0, 0.9f);
    rig.set(1, 1.0f);
    copy.resume();
    copy.core->clone(rig.core.get());
    EXPECT_EQ(copy.core->getParameter(0), 0.9f);
    EXPECT_EQ(copy.core->getParameter(1), 1.0f);
    copy.core->processControlRate();
    EXPECT_NE(copy.core->modeSelector() & GlarvenReverb::ModeSelector::kSmoothing, 0u) << "ramps towards them";
    copy.core->onSuspend();
    EXPECT_EQ(copy.core->targetLength(30), 2707) << "the copy leaves its line lengths";
    EXPECT_EQ(copy.core->smoothedLength(30), 10607.0f);

    // A copy from the other voicing keeps its own: its matrices and buffers were built for it.
    Rig hall(true);
    hall.set(1, 0.0f);
    copy.core->clone(hall.core.get());
    EXPECT_FALSE(copy.core->isHall());
    EXPECT_EQ(copy.core->modeSelector() & GlarvenReverb::ModeSelector::kHall, 0u);
}

} // namespace
