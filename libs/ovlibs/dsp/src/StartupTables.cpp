// The library's start-up tables, filled in this order by one static initialiser before any core
// exists: the random seed, the console cores' parameter tables (bus compressor, then
// equaliser), the pitch shifters' random table. The decibel table has its own (ExpTable.cpp).
// All are read-only afterwards except the value fields of the console tables, which the display
// conversions overwrite.

#include "dsp/CSLFXParameter.h"
#include "dsp/G_BusComp.h"
#include "dsp/G_EQ.h"
#include "dsp/PitchShifterRandomTable.h"
#include "dsp/RandomSeed.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

namespace ov::random::detail {

std::atomic<unsigned int> seed_factory<unsigned int>::g_seed{0u};

void seed_factory<unsigned int>::initFromDevice() noexcept
{
    static std::once_flag taken;
    std::call_once(taken, [] {
        unsigned int seed = 0;
        try {
            std::random_device device("/dev/urandom");
            seed = device();
        } catch (...) {
            // No random device (a bare container): the clock still varies from run to run.
            seed = static_cast<unsigned int>(std::chrono::steady_clock::now().time_since_epoch().count());
        }
        g_seed.store(seed, std::memory_order_relaxed);
    });
}

} // namespace ov::random::detail

namespace OV::DSP::CSL {

FXParameter<11> G_BusComp::sDummyFXParam[G_BusComp::kNumRecords];
FXParameter<11> G_EQ::sDummyFXParam[G_EQ::kNumRecords];

namespace {

struct EntrySetup {
    double value;
    double minimum;
    double maximum;
    bool logarithmic;
    const double* curve;
};

// Every entry gets the defaults first, then its own settings; an entry with a curve gets a
// spline over the knots with slope 0 at the first point and a natural end.
void fill(FXParameter<11>* entries, const EntrySetup* setups, int count)
{
    for (int i = 0; i < count; ++i) {
        FXParameter<11>& e = entries[i];
        const EntrySetup& s = setups[i];
        e = FXParameter<11>{};
        e.m_fValue = s.value;
        e.m_fMin = s.minimum;
        e.m_fMax = s.maximum;
        e.m_bLog = s.logarithmic;
        if (s.curve != nullptr) {
            FXParameter<11>::writeNormValues();
            e.m_bUseCurve = true;
            e.m_Curve.init(FXParameter<11>::s_fNormValues.data(), s.curve, 11.0, 1e32);
        }
    }
}

void fillConsoleTables()
{
    using B = G_BusComp;
    const EntrySetup bus[B::kNumRecords] = {
        {0.5, -20.0, 20.0, false, B::s_cfThreshCurve},
        {0.5, -5.0, 20.0, false, B::s_cfMakeupCurve},
        {2.0, 0.0, 5.0, false, nullptr},
        {2.0, 0.0, 5.0, false, nullptr},
        {2.0, 0.0, 5.0, false, nullptr},
        {0.0, 0.0, 1.0, false, nullptr},
        {0.0, 0.0, 1.0, false, nullptr},
        {1.0, 0.0, 1.0, false, nullptr},
        {1.0, 0.0, 1.0, false, nullptr},
        {0.0, 0.0, 1.0, false, nullptr},
        {1.0, 0.0, 1.0, false, nullptr},
    };
    using E = G_EQ;
    // The odd minima are the single-precision 0.7, 199.96 and 40.02.
    const double q = static_cast<double>(0.7f);
    const EntrySetup eq[E::kNumRecords] = {
        {0.5, -20.0, 20.0, false, E::HF_Gain_Curve_G},
        {0.5, 1500.0, 22000.0, true, E::HF_Freq_Curve_G},
        {0.0, 0.0, 1.0, false, nullptr},
        {0.5, -20.0, 20.0, false, E::HMF_Gain_Curve_G},
        {0.5, 600.0, 7000.0, true, E::HMF_Freq_Curve_G},
        {0.5, q, 2.5, false, E::HMF_Q_Curve_G},
        {0.5, -20.0, 20.0, false, E::LMF_Gain_Curve_G},
        {0.5, static_cast<double>(199.96f), 2500.0, true, E::LMF_Freq_Curve_G},
        {0.5, q, 2.5, false, E::LMF_Q_Curve_G},
        {0.5, -20.0, 20.0, false, E::LF_Gain_Curve_G},
        {0.5, static_cast<double>(40.02f), 600.0, true, E::LF_Freq_Curve_G},
        {0.0, 0.0, 1.0, false, nullptr},
        {0.5, 0.0, 1.0, false, nullptr},
        {0.5, 0.0, 1.0, false, nullptr},
        {0.5, 0.0, 1.0, false, nullptr},
        {0.5, 0.0, 1.0, false, nullptr},
    };
    FXParameter<11>::writeNormValues();
    fill(B::sDummyFXParam, bus, B::kNumRecords);
    fill(E::sDummyFXParam, eq, E::kNumRecords);
}

} // namespace

} // namespace OV::DSP::CSL

namespace OV::DSP {

PitchShifterRandomTable::Storage PitchShifterRandomTable::s_aData;

void PitchShifterRandomTable::init()
{
    static std::once_flag filled;
    std::call_once(filled, [] {
        // L'Ecuyer's three-component Tausworthe generator (taus88) from a fixed state.
        std::uint32_t s1 = 1984, s2 = 1984, s3 = 1984;
        s_aData.reserve(kSize);
        while (s_aData.size() < kSize) {
            s1 = ((s1 & 0xFFFFFFFEu) << 12) ^ (((s1 << 13) ^ s1) >> 19);
            s2 = ((s2 & 0xFFFFFFF8u) << 4) ^ (((s2 << 2) ^ s2) >> 25);
            s3 = ((s3 & 0xFFFFFFF0u) << 17) ^ (((s3 << 3) ^ s3) >> 11);
            const std::uint32_t r = s1 ^ s2 ^ s3;
            // Values that round up to 1.0 in single precision are drawn again.
            const float f = static_cast<float>(r) * 0x1p-32f + 0.0f;
            if (f < 1.0f)
                s_aData.push_back(f);
        }
    });
}

namespace {

const struct StartupTables {
    StartupTables()
    {
        ov::random::detail::seed_factory<unsigned int>::initFromDevice();
        CSL::fillConsoleTables();
        PitchShifterRandomTable::init();
    }
} s_startupTables;

} // namespace

} // namespace OV::DSP
