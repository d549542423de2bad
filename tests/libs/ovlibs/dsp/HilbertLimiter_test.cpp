// The transparent limiter's shared building blocks: the Hann filter over the look-ahead window,
// renewed once a second, and the detector's Hilbert transformer, both set up for the rate.
#include "dsp/HilbertLimiter.h"

#include <gtest/gtest.h>

namespace {

using OV::DSP::HilbertLimiter;
using OV::DSP::HilbertTransformer;

TEST(HilbertLimiter, ConstructionGivesTheHannFilterAOneSecondPeriodAtTheDesignRate)
{
    const HilbertLimiter core(false);
    EXPECT_EQ(core.hannFilter().windowSize(), 32);
    EXPECT_EQ(core.hannFilter().ringSize(), 64);
    EXPECT_EQ(core.hannFilter().period(), 44100);
    EXPECT_EQ(core.hannFilter().offset(), 44068);
    EXPECT_EQ(core.hilbert().getCoefficient(6, 1), 0.0f); // warp 0 until a rate is set
}

TEST(HilbertLimiter, RateSetsWindowPeriodAndHilbertDelays)
{
    struct Row {
        bool shortBase;
        float rate;
        int window, period, delay;
    };
    for (const Row r : {Row{false, 44100.0f, 128, 44100, 1}, Row{false, 48000.0f, 128, 48000, 1},
                        Row{false, 32000.0f, 128, 32000, 1}, Row{false, 96000.0f, 256, 96000, 2},
                        Row{false, 192000.0f, 512, 192000, 4}, Row{false, 705600.0f, 2048, 705600, 8},
                        Row{true, 44100.0f, 32, 44100, 1}}) {
        HilbertLimiter core(r.shortBase);
        core.onInit();
        core.onSetSampleRate(r.rate, 32);
        EXPECT_EQ(core.hannFilter().windowSize(), r.window) << r.rate;
        EXPECT_EQ(core.hannFilter().period(), r.period) << r.rate;
        EXPECT_EQ(core.hannFilter().offset(), r.period - r.window) << r.rate;
        for (int s = 0; s < HilbertTransformer::kNumSections; ++s)
            EXPECT_EQ(core.hilbert().getSectionDelay(s), r.delay) << r.rate;
        EXPECT_FLOAT_EQ(core.hilbert().getCoefficient(6, 1), -0.89f) << "warp -0.89";
    }
}

} // namespace
