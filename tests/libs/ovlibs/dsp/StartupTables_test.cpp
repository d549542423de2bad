#include "dsp/CSLFXParameter.h"
#include "dsp/ExpTable.h"
#include "dsp/G_BusComp.h"
#include "dsp/G_EQ.h"
#include "dsp/PitchShifterRandomTable.h"
#include "dsp/RandomSeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>

namespace {

using OV::DSP::PitchShifterRandomTable;
using Seed = ov::random::detail::seed_factory<unsigned int>;

TEST(RandomSeed, TakenOnceAndRepeatableThroughTheHook)
{
    Seed::setSeed(41u);
    Seed::initFromDevice(); // start-up already read the device: nothing changes
    EXPECT_EQ(Seed::next(), 42u);
    EXPECT_EQ(Seed::next(), 43u);
    Seed::setSeed(0xFFFFFFFFu);
    EXPECT_EQ(Seed::next(), 0u) << "the counter wraps";
}

TEST(PitchShifterRandomTable, FilledAtStartUpWithTheFixedSequence)
{
    const auto& t = PitchShifterRandomTable::s_aData;
    ASSERT_EQ(t.size(), 576000u);
    EXPECT_FLOAT_EQ(t[0], 0.062446363f);
    EXPECT_FLOAT_EQ(t[1], 0.75012589f);
    EXPECT_FLOAT_EQ(t[2], 0.99800014f);
    EXPECT_FLOAT_EQ(t[3], 0.09082032f);
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](float v) { return v >= 0.0f && v < 1.0f; }));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.data()) % 64, 0u);
    // Uniform: mean 1/2, and every tenth of the range holds about a tenth of the values.
    double sum = 0.0;
    int bins[10] = {};
    for (float v : t) {
        sum += v;
        ++bins[static_cast<int>(v * 10.0f)];
    }
    EXPECT_NEAR(sum / t.size(), 0.5, 2e-3);
    for (int b : bins)
        EXPECT_NEAR(b, 57600, 1000);
    PitchShifterRandomTable::init();
    EXPECT_EQ(t.size(), 576000u) << "filled once";
}

} // namespace

namespace {

using OV::AB::ExpTable;
using OV::DSP::CSL::FXParameter;
using OV::DSP::CSL::G_BusComp;
using OV::DSP::CSL::G_EQ;
using OV::DSP::CSL::Spline;

TEST(ExpTable, DecibelTableEntries)
{
    const auto& t = ExpTable::m_fExpTable;
    EXPECT_EQ(t[1200][0], 1.0f) << "0 dB";
    EXPECT_EQ(t[0][0], std::ldexp(1.0f, -20));
    EXPECT_EQ(t[2400][0], std::ldexp(1.0f, 20));
    EXPECT_EQ(t[2400][1], 0.0f);
    for (int i = 0; i < 2400; ++i) {
        ASSERT_EQ(t[i][0], static_cast<float>(std::exp2(i / 60.0 - 20.0))) << i;
        ASSERT_EQ(t[i][1], t[i + 1][0] - t[i][0]) << i;
    }
    // Read as decibels: 6.0206 dB doubles, -20 dB is a tenth, interpolated between entries.
    EXPECT_NEAR(ExpTable::dBToGain(20.0 * std::log10(2.0)), 2.0f, 1e-5f);
    EXPECT_NEAR(ExpTable::dBToGain(-20.0), 0.1f, 1e-5f);
    EXPECT_NEAR(ExpTable::dBToGain(3.3), std::pow(10.0, 3.3 / 20.0), 1e-4);
}

TEST(CSLSpline, ThroughThePointsWithSlopeZeroAtTheStart)
{
    const auto& x = FXParameter<11>::s_fNormValues;
    const double knots[11] = {0.0, 0.10000000149011612, 0.20000000298023224, 0.30000001192092896,
                              0.4000000059604645, 0.5, 0.6000000238418579, 0.699999988079071,
                              0.800000011920929, 0.8999999761581421, 1.0};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(x[i], knots[i]) << i;

    struct Row {
        const char* name;
        double y[11];
    };
    const Row rows[] = {
        {"constant", {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"threshold curve", {-18.6, -14.88, -11.16, -7.44, -3.72, 0.0, 3.72, 7.44, 11.16, 14.88, 18.6}},
        {"bumpy", {0, 1, 0, 2, 0, 3, 0, 2, 0, 1, 0}},
    };
    for (const Row& r : rows) {
        Spline<11> s;
        s.init(x.data(), r.y, 11.0, 1e32);
        EXPECT_EQ(s.m_nPoints, 11) << r.name;
        EXPECT_EQ(s.m_afInvDx[10], 0.0);
        EXPECT_EQ(s.m_afDx2Over6[0], 0.0);
        EXPECT_DOUBLE_EQ(s.m_afInvDx[0], 1.0 / (x[1] - x[0]));
        EXPECT_DOUBLE_EQ(s.m_afDx2Over6[1], (x[1] - x[0]) * (x[1] - x[0]) / 6.0);
        EXPECT_EQ(s.m_afY2[10], 0.0) << "natural at the last point: " << r.name;
        for (int i = 0; i < 11; ++i)
            EXPECT_NEAR(s.evaluate(x[i]), r.y[i], 1e-12) << r.name << " " << i;
        // Clamped outside the knots; slope 0 at the start.
        EXPECT_DOUBLE_EQ(s.evaluate(-1.0), r.y[0]) << r.name;
        EXPECT_DOUBLE_EQ(s.evaluate(2.0), r.y[10]) << r.name;
        const double slope = (s.evaluate(1e-6) - s.evaluate(0.0)) / 1e-6;
        EXPECT_NEAR(slope, 0.0, 1e-3) << r.name;
        if (r.name[0] == 'c') {
            for (double v = 0.0; v <= 1.0; v += 0.013)
                EXPECT_DOUBLE_EQ(s.evaluate(v), 3.0) << v;
        }
    }
    // The natural switch is a threshold: a natural start has curvature 0 there.
    Spline<11> natural;
    natural.init(x.data(), rows[2].y, 1e32, 1e32);
    EXPECT_EQ(natural.m_afY2[0], 0.0);
}

TEST(ConsoleTables, EntriesFilledAtStartUp)
{
    struct Row {
        const char* name;
        const FXParameter<11>* entry;
        double value, minimum, maximum;
        bool logarithmic;
        const double* curve;
    };
    const auto* b = G_BusComp::sDummyFXParam;
    const auto* e = G_EQ::sDummyFXParam;
    const Row rows[] = {
        {"bus threshold", &b[0], 0.5, -20, 20, false, G_BusComp::s_cfThreshCurve},
        {"bus make-up", &b[1], 0.5, -5, 20, false, G_BusComp::s_cfMakeupCurve},
        {"bus 2 holds 2.0 until converted", &b[2], 2.0, 0, 5, false, nullptr},
        {"bus 4", &b[4], 2.0, 0, 5, false, nullptr},
        {"bus 5", &b[5], 0.0, 0, 1, false, nullptr},
        {"bus 8", &b[8], 1.0, 0, 1, false, nullptr},
        {"bus 9", &b[9], 0.0, 0, 1, false, nullptr},
        {"bus 10", &b[10], 1.0, 0, 1, false, nullptr},
        {"eq HF freq", &e[1], 0.5, 1500, 22000, true, G_EQ::HF_Freq_Curve_G},
        {"eq HF switch", &e[2], 0.0, 0, 1, false, nullptr},
        {"eq HMF Q", &e[5], 0.5, 0.699999988079071, 2.5, false, G_EQ::HMF_Q_Curve_G},
        {"eq LMF freq", &e[7], 0.5, 199.9600067138672, 2500, true, G_EQ::LMF_Freq_Curve_G},
        {"eq LF gain", &e[9], 0.5, -20, 20, false, G_EQ::LF_Gain_Curve_G},
        {"eq LF freq", &e[10], 0.5, 40.02000045776367, 600, true, G_EQ::LF_Freq_Curve_G},
        {"eq 11", &e[11], 0.0, 0, 1, false, nullptr},
        {"eq 15", &e[15], 0.5, 0, 1, false, nullptr},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.entry->loadValue(), r.value) << r.name;
        EXPECT_EQ(r.entry->m_fMin, r.minimum) << r.name;
        EXPECT_EQ(r.entry->m_fMax, r.maximum) << r.name;
        EXPECT_EQ(r.entry->m_bLog, r.logarithmic) << r.name;
        EXPECT_EQ(r.entry->m_bUseCurve, r.curve != nullptr) << r.name;
        EXPECT_EQ(r.entry->m_Curve.m_nPoints, 11) << r.name;
        if (r.curve != nullptr) {
            for (int i = 0; i < 11; ++i)
                EXPECT_NEAR(r.entry->m_Curve.evaluate(FXParameter<11>::s_fNormValues[i]), r.curve[i], 1e-9) << r.name;
        }
    }
    EXPECT_EQ(G_EQ::HF_Freq_Curve_G[8], 17813.0);
    EXPECT_EQ(G_EQ::LMF_Q_Curve_G[10], 0.2);
    EXPECT_EQ(G_BusComp::s_cfMakeupCurve[10], 21.0);
    EXPECT_EQ(OV::DSP::CSL::CSL_PI, 3.141592653589793);
}

TEST(ConsoleTables, ActualValueUsesShapeLogOrRange)
{
    FXParameter<11> p;
    p.m_fMin = 100.0;
    p.m_fMax = 10000.0;
    p.storeValue(0.5);
    EXPECT_DOUBLE_EQ(p.getCurrentActualValue(), 5050.0);
    p.m_bLog = true;
    EXPECT_NEAR(p.getCurrentActualValue(), 1000.0, 1e-9);
    p = G_EQ::sDummyFXParam[G_EQ::kHFGain];
    p.storeValue(0.5);
    EXPECT_NEAR(p.getCurrentActualValue(), 0.0, 1e-12) << "the gain curve's middle knot";
    p.storeValue(FXParameter<11>::s_fNormValues[9]);
    EXPECT_NEAR(p.getCurrentActualValue(), 18.0, 1e-9);
    p.storeValue(0.95);
    EXPECT_GT(p.getCurrentActualValue(), 18.0);
    EXPECT_LT(p.getCurrentActualValue(), 20.5);
}

TEST(ConsoleTables, ConversionsUseTheRangeAndStoreTheValue)
{
    struct Row {
        const char* name;
        float (*toNat)(int, float);
        float (*toUnity)(int, float);
        float (*last)(int);
        int index;
        float unity;
        float natural;
    };
    const Row rows[] = {
        {"bus threshold", G_BusComp::UnityToNat, G_BusComp::NatToUnity, G_BusComp::LastUnity, 0, 0.75f, 10.0f},
        {"bus make-up", G_BusComp::UnityToNat, G_BusComp::NatToUnity, G_BusComp::LastUnity, 1, 0.2f, 0.0f},
        {"bus 3: 0..5", G_BusComp::UnityToNat, G_BusComp::NatToUnity, G_BusComp::LastUnity, 3, 0.5f, 2.5f},
        // The equaliser's conversions only read their table (nothing to read back).
        {"eq HF gain", G_EQ::UnityToNat, G_EQ::NatToUnity, nullptr, 0, 0.25f, -10.0f},
        {"eq HMF freq, log", G_EQ::UnityToNat, G_EQ::NatToUnity, nullptr, 4, 0.5f,
         static_cast<float>(std::sqrt(600.0 * 7000.0))},
        {"eq LF freq at 1", G_EQ::UnityToNat, G_EQ::NatToUnity, nullptr, 10, 1.0f, 600.0f},
        {"eq 13", G_EQ::UnityToNat, G_EQ::NatToUnity, nullptr, 13, 0.3f, 0.3f},
    };
    for (const Row& r : rows) {
        EXPECT_NEAR(r.toNat(r.index, r.unity), r.natural, 1e-4f * (1.0f + std::fabs(r.natural))) << r.name;
        if (r.last != nullptr) {
            EXPECT_FLOAT_EQ(r.last(r.index), r.unity) << r.name;
        }
        EXPECT_NEAR(r.toUnity(r.index, r.natural), r.unity, 1e-6f) << r.name;
        if (r.last != nullptr) {
            EXPECT_NEAR(r.last(r.index), r.unity, 1e-6f) << r.name;
        }
        EXPECT_EQ(r.toUnity(r.index, 1e9f), 1.0f) << r.name;
        EXPECT_EQ(r.toUnity(r.index, -1e9f), 0.0f) << r.name;
    }
    EXPECT_EQ(G_EQ::NatToUnity(G_EQ::kLFFreq, 0.0f), 0.0f) << "log entry, natural 0";
    EXPECT_EQ(G_EQ::NatToUnity(G_EQ::kLFFreq, -5.0f), 0.0f);
    EXPECT_EQ(G_EQ::UnityToNat(16, 0.5f), -1.0f);
    EXPECT_EQ(G_EQ::UnityToNat(-1, 0.5f), -1.0f);
    EXPECT_EQ(G_BusComp::NatToUnity(11, 0.5f), -1.0f);
    EXPECT_EQ(G_BusComp::LastUnity(11), -1.0f);
    // The curve does not take part in the conversion.
    EXPECT_FLOAT_EQ(G_EQ::UnityToNat(G_EQ::kHFGain, 0.9f), 16.0f);
}

TEST(ConsoleTables, ConversionsOnSeveralThreadsShareTheEntriesSafely)
{
    // Parameter text is formatted from the UI and the engine at once; the stored value is the
    // only thing they write.
    auto convert = [](float u) {
        for (int i = 0; i < 2000; ++i) {
            (void)G_EQ::NatToUnity(G_EQ::kHMFFreq, G_EQ::UnityToNat(G_EQ::kHMFFreq, u));
            (void)G_BusComp::UnityToNat(G_BusComp::kThreshold, u);
        }
    };
    std::thread a(convert, 0.25f);
    std::thread b(convert, 0.75f);
    a.join();
    b.join();
    const float last = G_BusComp::LastUnity(G_BusComp::kThreshold);
    EXPECT_TRUE(std::fabs(last - 0.25f) < 1e-6f || std::fabs(last - 0.75f) < 1e-6f) << last;
    EXPECT_NEAR(G_EQ::NatToUnity(G_EQ::kHMFFreq, G_EQ::UnityToNat(G_EQ::kHMFFreq, 0.25f)), 0.25f, 1e-6f);
}

} // namespace
