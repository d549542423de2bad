// The gain-reduction meter: its constants per rate, the fast exponential rise, the linear fall
// that stops on its target, the 0.1 floor and gains above 1, and the dump.
#include "dsp/CSLGRMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using OV::DSP::CSL::GRMeter;

TEST(GRMeter, ConstantsPerRate)
{
    struct Row {
        double rate, alpha, delta;
    };
    const Row rows[] = {
        {44100.0, 0.9996519751487027, 7.558578987150416e-05},
        {48000.0, 0.9996802476465456, 6.944444444444444e-05},
    };
    for (const Row& r : rows) {
        GRMeter m;
        m.m_fCurrentValue = 0.25;
        m.setSampleRate(r.rate);
        EXPECT_DOUBLE_EQ(m.m_fGRMeterAlpha, r.alpha) << r.rate;
        EXPECT_DOUBLE_EQ(m.m_fGRMeterDelta, r.delta) << r.rate;
        EXPECT_EQ(m.read(), 0.25) << "the reading survives a rate change";
    }
}

TEST(GRMeter, ConstructionValuesAndDegenerateRates)
{
    GRMeter m;
    EXPECT_EQ(m.read(), 0.0);
    EXPECT_EQ(m.m_fGRMeterAlpha, 1.0);
    EXPECT_EQ(m.m_fGRMeterDelta, 1.0);
    // Before setSampleRate a rising reading stays put, a falling one lands at once.
    m.track(0.01);
    EXPECT_EQ(m.read(), 0.0);
    m.m_fCurrentValue = 0.8;
    m.track(std::pow(10.0, -0.3));
    EXPECT_NEAR(m.read(), 0.3, 1e-15);

    for (double rate : {0.0, -48000.0, std::nan("")}) {
        GRMeter d;
        d.setSampleRate(rate);
        EXPECT_TRUE(std::isfinite(d.m_fGRMeterAlpha)) << rate;
        EXPECT_TRUE(std::isfinite(d.m_fGRMeterDelta)) << rate;
        d.track(0.5);
        d.track(1.0);
        EXPECT_TRUE(std::isfinite(d.read())) << rate;
    }
}

TEST(GRMeter, RisesExponentiallyUnderTheFloor)
{
    // 0.05 and 0 both read as 0.1: target 1, no logarithm of 0.
    for (double gain : {0.05, 0.0, 0.1}) {
        GRMeter m;
        m.setSampleRate(44100.0);
        m.track(gain);
        EXPECT_DOUBLE_EQ(m.read(), 1.0 - m.m_fGRMeterAlpha) << gain;
        for (int i = 0; i < 200000; ++i)
            m.track(gain);
        EXPECT_LE(m.read(), 1.0);
        EXPECT_GT(m.read(), 0.999);
    }
    // 300 ms leaves 1 % of the distance.
    GRMeter m;
    m.setSampleRate(48000.0);
    for (int i = 0; i < 14400; ++i)
        m.track(0.1);
    EXPECT_NEAR(m.read(), 0.99, 1e-9);
}

TEST(GRMeter, FallsLinearlyAndStopsOnTarget)
{
    GRMeter m;
    m.setSampleRate(44100.0);
    m.m_fCurrentValue = 1.0;
    const double delta = m.m_fGRMeterDelta;
    double prev = m.read();
    int calls = 0;
    while (m.read() > 0.0 && calls < 20000) {
        m.track(1.0);
        const double step = prev - m.read();
        if (m.read() > 0.0)
            EXPECT_NEAR(step, delta, 1e-12);
        else
            EXPECT_LE(step, delta + 1e-12);
        prev = m.read();
        ++calls;
    }
    EXPECT_EQ(calls, 13230) << "20 dB fall in 300 ms at 44.1 kHz";
    for (int i = 0; i < 10; ++i)
        m.track(1.0);
    EXPECT_EQ(m.read(), 0.0);

    // A gain above 1: the target is negative and the reading goes below 0 at the same rate.
    m.track(10.0);
    EXPECT_DOUBLE_EQ(m.read(), -delta);
    for (int i = 0; i < 20000; ++i)
        m.track(10.0);
    EXPECT_DOUBLE_EQ(m.read(), -1.0);
}

TEST(GRMeter, PrintWritesTheThreeFields)
{
    GRMeter m;
    m.setSampleRate(48000.0);
    m.m_fCurrentValue = 0.5;
    testing::internal::CaptureStdout();
    m.print();
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text, "m_fCurrentValue = 0.5\nm_fGRMeterAlpha = 0.99968\nm_fGRMeterDelta = 6.94444e-05\n");
}

} // namespace
