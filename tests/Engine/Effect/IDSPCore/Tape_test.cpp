#include "Engine/Effect/IDSPCore/Tape.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using OV::TESSORAFX::Tape;
using OV::TESSORAFX::UTIL::SampleRateConverter;

constexpr double kPi = 3.14159265358979323846;

using Signal = std::vector<std::vector<float>>;

// A core brought up as its wrapper does.
std::unique_ptr<Tape> makeCore(float rate, unsigned channels = 2)
{
    auto t = std::make_unique<Tape>();
    t->onInit();
    t->m_numInputChannels = t->m_numOutputChannels = channels;
    t->onSetSampleRate(rate, 32);
    t->onReset();
    t->onResume();
    return t;
}

// Runs the signal through in control steps of 32 frames (a control step before each), under the
// real-time guard.
Signal render(Tape& t, const Signal& in, unsigned step = 32, bool controlSteps = true)
{
    const size_t frames = in[0].size();
    Signal out(in.size(), std::vector<float>(frames, -99.0f));
    std::vector<const float*> ip(in.size());
    std::vector<float*> op(in.size());
    platform::RealtimeScope realtime;
    for (size_t n = 0; n < frames; n += step) {
        const unsigned count = unsigned(std::min<size_t>(step, frames - n));
        for (size_t c = 0; c < in.size(); ++c) {
            ip[c] = in[c].data() + n;
            op[c] = out[c].data() + n;
        }
        if (controlSteps)
            t.processControlRate();
        t.processAudio(ip.data(), op.data(), count, nullptr, 0);
    }
    return out;
}

Signal sine(unsigned channels, size_t frames, double freq, double rate, float amp)
{
    Signal s(channels, std::vector<float>(frames));
    for (auto& ch : s)
        for (size_t n = 0; n < frames; ++n)
            ch[n] = amp * float(std::sin(2.0 * kPi * freq * double(n) / rate));
    return s;
}

// Amplitude of a steady sine in the second half of a channel, relative to `amp`.
double gainOf(const std::vector<float>& y, float amp)
{
    double sum = 0.0;
    for (size_t n = y.size() / 2; n < y.size(); ++n)
        sum += double(y[n]) * y[n];
    return std::sqrt(2.0 * sum / double(y.size() - y.size() / 2)) / amp;
}

// Gain at `freq` of a core at `rate` after the parameter values were set and applied by a reset.
double steadyGain(float rate, double freq, float amp, float gain, float warmth = 0.5f, float rolloff = 1.0f,
                  bool quality = false)
{
    auto t = makeCore(rate);
    t->setParameter(Tape::kGain, gain);
    t->setParameter(Tape::kWarmth, warmth);
    t->setParameter(Tape::kHFRolloff, rolloff);
    t->setParameter(Tape::kSwitch, quality ? 1.0f : 0.0f);
    t->onReset();
    const auto out = render(*t, sine(2, size_t(rate / 2), freq, rate, amp));
    return gainOf(out[0], amp);
}

} // namespace

// The oversampling follows the rate and the switch; the switch takes effect only at the next
// processAudio. Every configuration stays stable and passes a small signal flat across the band.
TEST(TapeCore, OversamplingFollowsRateAndSwitchAndStaysFlat)
{
    struct Row {
        float rate;
        bool quality;
        int factor;
        int upMode, downMode;
    };
    const Row rows[] = {
        {44100.0f, false, 2, SampleRateConverter::kModeDouble, SampleRateConverter::kModeHalf},
        {44100.0f, true, 4, SampleRateConverter::kModeUp, SampleRateConverter::kModeDown},
        {96000.0f, false, 1, SampleRateConverter::kModeCopy, SampleRateConverter::kModeCopy},
        {96000.0f, true, 2, SampleRateConverter::kModeDouble, SampleRateConverter::kModeHalf},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.rate << " Hz, quality " << r.quality);
        auto t = makeCore(r.rate);
        EXPECT_EQ(t->GetLowFactor(), r.rate < 50000.0f ? 2 : 1);
        EXPECT_EQ(t->GetHighFactor(), r.rate < 50000.0f ? 4 : 2);
        t->setParameter(Tape::kSwitch, r.quality ? 1.0f : 0.0f);
        EXPECT_EQ(t->getParameter(Tape::kSwitch), 0.0f) << "not before the next processAudio";
        EXPECT_EQ(t->GetActiveFactor(), t->GetLowFactor());

        // Noise at full scale for a while: nothing runs away.
        Signal noise(2, std::vector<float>(size_t(r.rate / 4)));
        unsigned x = 1;
        for (auto& ch : noise)
            for (float& v : ch)
                v = float(int((x = x * 1664525u + 1013904223u) >> 8) - (1 << 23)) / float(1 << 23);
        t->setParameter(Tape::kGain, 0.5f);
        const auto out = render(*t, noise);
        EXPECT_EQ(t->getParameter(Tape::kSwitch), r.quality ? 1.0f : 0.0f);
        EXPECT_EQ(t->GetActiveFactor(), r.factor);
        EXPECT_EQ(t->GetUpsampler().getMode(), r.upMode);
        EXPECT_EQ(t->GetDownsampler().getMode(), r.downMode);
        EXPECT_FLOAT_EQ(t->GetUpsampler().getTargetRate(), r.rate * float(r.factor));
        for (const auto& ch : out)
            for (float v : ch)
                ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.0f) << v;

        // Small signals: the chain is flat within about 1.5 dB from 50 Hz to 8 kHz.
        for (double f : {50.0, 300.0, 1000.0, 3000.0, 8000.0}) {
            const double g = steadyGain(r.rate, f, 0.001f, 0.0f, 0.5f, 1.0f, r.quality);
            EXPECT_NEAR(g, 1.1, 0.15) << f << " Hz";
        }
    }
}

// The tape gain raises the saturation, not the level: small signals keep their gain while a loud
// one is limited ever harder, down to about 1395.189 / drive.
TEST(TapeCore, GainDrivesTheLimiterWithoutRaisingSmallSignals)
{
    const double small0 = steadyGain(44100.0f, 1000.0, 0.0001f, 0.0f);
    double lastLoud = 2.0;
    for (float gain : {0.0f, 0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(gain);
        EXPECT_NEAR(steadyGain(44100.0f, 1000.0, 0.0001f, gain), small0, 0.01 * small0);
        const double loud = steadyGain(44100.0f, 1000.0, 0.9f, gain);
        EXPECT_LT(loud, lastLoud);
        lastLoud = loud;
    }
    EXPECT_LT(lastLoud, 0.05); // 48 dB: the limit is about 0.0185 before the output filters

    // The limiter on its own: unity slope, then the limit; odd.
    const float fullDrive = Tape::DriveForGainDb(48.0f);
    EXPECT_NEAR(fullDrive, 300.0f * 251.19f, 300.0f * 0.05f);
    EXPECT_NEAR(Tape::Saturate(1e-6f, 300.0f), 1e-6f, 1e-9f);
    EXPECT_NEAR(Tape::Saturate(1.0f, fullDrive), 1395.189f / fullDrive, 1e-6f);
    EXPECT_NEAR(Tape::Saturate(1.0f, fullDrive), 0.0185f, 0.0002f);
    EXPECT_EQ(Tape::Saturate(-0.3f, 300.0f), -Tape::Saturate(0.3f, 300.0f));
    EXPECT_EQ(Tape::Saturate(1e9f, 300.0f), 1395.189f / 300.0f);
    EXPECT_TRUE(std::isfinite(Tape::Saturate(std::nanf(""), 300.0f)));
}

// The curve goes through its fixed points and is monotonic and concave (it only ever limits).
TEST(TapeCore, LimiterCurveHoldsItsPoints)
{
    const struct {
        int index;
        double value;
    } points[] = {{0, 0.0},
                  {1, 0.000716748693726},
                  {100, 0.071504843789682},
                  {500, 0.340882260119166},
                  {1000, 0.615252819323498},
                  {2000, 0.944098828628369},
                  {3000, 0.998326720860274},
                  {4000, 0.99998550008966},
                  {4095, 1.0},
                  {4096, 1.0},
                  {4097, 1.0}};
    for (const auto& p : points)
        EXPECT_DOUBLE_EQ(Tape::s_aWavetable[size_t(p.index)], p.value) << p.index;
    for (int i = 1; i < Tape::kTableSize; ++i) {
        ASSERT_GE(Tape::s_aWavetable[size_t(i)], Tape::s_aWavetable[size_t(i - 1)]) << i;
        ASSERT_LE(Tape::s_aWavetable[size_t(i)], double(i) / 1395.189 + 1e-12) << i;
    }
}

// Warmth lifts the low end only; the roll-off lowers the top of the band.
TEST(TapeCore, WarmthAndRolloffShapeTheirBands)
{
    const double low0 = steadyGain(44100.0f, 100.0, 0.001f, 0.0f, 0.0f);
    const double low1 = steadyGain(44100.0f, 100.0, 0.001f, 0.0f, 1.0f);
    const double high0 = steadyGain(44100.0f, 8000.0, 0.001f, 0.0f, 0.0f);
    const double high1 = steadyGain(44100.0f, 8000.0, 0.001f, 0.0f, 1.0f);
    EXPECT_GT(low1 / low0, 1.6);
    EXPECT_LT(high1 / high0, 1.05);

    const double open = steadyGain(44100.0f, 15000.0, 0.001f, 0.0f, 0.5f, 1.0f);
    const double closed = steadyGain(44100.0f, 15000.0, 0.001f, 0.0f, 0.5f, 0.0f);
    EXPECT_LT(closed / open, 0.35);
    EXPECT_NEAR(steadyGain(44100.0f, 1000.0, 0.001f, 0.0f, 0.5f, 0.0f), steadyGain(44100.0f, 1000.0, 0.001f, 0.0f),
                0.02);
}

// Channel pairs keep their own state and all see the same ramps: with four channels and a gain
// ramp running, pair 1 gives what a stereo core fed pair 1 alone gives. A mono core processes
// its channel as a pair of two equal channels. Calls of any length form one stream.
TEST(TapeCore, PairsAreIndependentAndCallsFormOneStream)
{
    const size_t frames = 4096;
    Signal quad = sine(2, frames, 440.0, 44100.0, 0.8f);
    const Signal other = sine(2, frames, 1250.0, 44100.0, 0.5f);
    quad.insert(quad.end(), other.begin(), other.end());

    auto four = makeCore(44100.0f, 4);
    auto two = makeCore(44100.0f, 2);
    for (Tape* t : {four.get(), two.get()}) {
        t->setParameter(Tape::kGain, 0.6f);
        t->setParameter(Tape::kHFRolloff, 0.2f);
        t->setParameter(Tape::kWarmth, 0.9f);
    }
    const auto outFour = render(*four, quad);
    const auto outTwo = render(*two, other);
    for (int c = 0; c < 2; ++c)
        for (size_t n = 0; n < frames; ++n)
            ASSERT_EQ(outFour[size_t(c) + 2][n], outTwo[size_t(c)][n]) << c << " " << n;

    auto mono = makeCore(44100.0f, 1);
    auto stereo = makeCore(44100.0f, 2);
    const Signal one(1, quad[0]);
    const auto outMono = render(*mono, one);
    const auto outStereo = render(*stereo, Signal{quad[0], quad[0]});
    EXPECT_EQ(outMono[0], outStereo[0]);
    EXPECT_EQ(outStereo[0], outStereo[1]);

    // One long call (in chunks of 128 inside) against many short ones, without control steps.
    auto whole = makeCore(44100.0f, 2);
    auto chunked = makeCore(44100.0f, 2);
    EXPECT_EQ(render(*whole, other, 1000, false), render(*chunked, other, 7, false));
}

// A gain change ramps over 30 ms of control steps instead of jumping.
TEST(TapeCore, GainChangesRamp)
{
    auto t = makeCore(44100.0f);
    const Signal loud = sine(2, 44100 / 5, 1000.0, 44100.0, 0.9f);
    const auto settle = render(*t, loud);
    t->setParameter(Tape::kGain, 1.0f);
    const auto after = render(*t, loud);
    const auto level = [&](size_t from, size_t count) {
        double peak = 0.0;
        for (size_t n = from; n < from + count; ++n)
            peak = std::max(peak, double(std::fabs(after[0][n])));
        return peak;
    };
    double before = 0.0;
    for (size_t n = settle[0].size() - 441; n < settle[0].size(); ++n)
        before = std::max(before, double(std::fabs(settle[0][n])));
    const double early = level(0, 100), middle = level(600, 100), late = level(4000, 441);
    EXPECT_GT(early, 0.8 * before);
    EXPECT_LT(middle, 0.9 * early);
    EXPECT_GT(middle, 1.2 * late);
    EXPECT_LT(late, 0.05);
}

// Parameters: conversions, read-backs, the ignored index, and clone.
TEST(TapeCore, ParametersReadBackAndClone)
{
    const struct {
        int index;
        float u, nat;
    } conv[] = {{0, 0.0f, 0.0f}, {0, 1.0f, 48.0f}, {1, 0.0f, -3.0f}, {1, 0.5f, 0.0f}, {1, 1.0f, 3.0f},
                {2, 0.0f, 12000.0f}, {2, 1.0f, 20000.0f}, {3, 0.5f, -1.0f}, {7, 0.5f, -1.0f}};
    for (const auto& c : conv) {
        EXPECT_FLOAT_EQ(Tape::UnityToNat(c.index, c.u), c.nat) << c.index;
        if (c.nat != -1.0f)
            EXPECT_FLOAT_EQ(Tape::NatToUnity(c.index, c.nat), c.u) << c.index;
        else
            EXPECT_EQ(Tape::NatToUnity(c.index, 1.0f), -1.0f);
    }

    auto t = makeCore(48000.0f);
    t->setParameter(Tape::kGain, 0.5f);
    t->setParameter(Tape::kWarmth, 1.0f);
    t->setParameter(Tape::kHFRolloff, 0.25f);
    t->setParameter(Tape::kSwitch, 1.0f);
    t->setParameter(4, 0.9f);
    EXPECT_FLOAT_EQ(t->getParameter(0), 24.0f);
    EXPECT_FLOAT_EQ(t->getParameter(1), 3.0f);
    EXPECT_FLOAT_EQ(t->getParameter(2), 0.25f);
    EXPECT_EQ(t->getParameter(4), -1.0f);
    EXPECT_NEAR(t->GetDrive(), 300.0f * 15.8489f, 300.0f * 0.01f);
    EXPECT_NEAR(t->GetWarmthGain(), 1.41254f, 1e-4f);

    auto copy = makeCore(48000.0f);
    copy->clone(t.get());
    EXPECT_FLOAT_EQ(copy->getParameter(0), 24.0f);
    EXPECT_FLOAT_EQ(copy->getParameter(1), 3.0f);
    EXPECT_FLOAT_EQ(copy->getParameter(2), 0.25f);
    EXPECT_TRUE(copy->IsQualityRequested());
    EXPECT_FALSE(copy->IsQualityActive()) << "the active quality is not copied";
    EXPECT_FLOAT_EQ(copy->GetAppliedRolloff(), 0.25f);
    // The clone sounds like its template once both ramps are done.
    const Signal s = sine(2, 8192, 700.0, 48000.0, 0.7f);
    t->onReset();
    copy->onReset();
    EXPECT_EQ(render(*t, s), render(*copy, s));
}
