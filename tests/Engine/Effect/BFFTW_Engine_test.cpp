// The engine's FFT resources: which sets get plans, that the plans transform what they should,
// the planner's wisdom kept in the preferences, and the planning at engine construction.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Effect/BFFTW_Engine.h"

#include "Core/BGlueInfo.h"
#include "Core/BOptions.h"
#include "gp/Registry.h"

#include "../MultiTestPool.h"
#include "TestSupport.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

namespace {

using Kind = BFFTW_Engine::PlanKind;

class FFTWEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OV::GP::Registry::init("TessoraFFTTest", "TessoraFFTTest"));
        settings.Set(BOptions::numCPUsUsed, 4);
    }
    void TearDown() override { OV::GP::Registry::deInit(); }

    tessora::test::ScopedHome home;
    tessora::test::SettingsRestorer settings;
};

TEST_F(FFTWEngineTest, SetsOfTheThreadsInUseArePlannedAndTransform)
{
    auto fft = std::make_unique<BFFTW_Engine>();
    fft->Initialize(BFFTW_Engine::Planning::kEstimate);
    EXPECT_EQ(fft->NumSetsPlanned(), 5);
    for (int set = 0; set < BFFTW_Engine::kNumSets; ++set)
        for (Kind kind : {Kind::kForward, Kind::kInverse, Kind::kForwardTwo, Kind::kInverseTwo})
            EXPECT_EQ(fft->Plan(set, kind) != nullptr, set <= 4) << "set " << set << " plan " << kind;

    // Set 4 (the one outside the audio path): a cosine of 10 cycles per block lands in bin 10,
    // and back again scaled by the block length.
    constexpr int n = BFFTW_Engine::kBlockFrames;
    float* real = fft->RealBlocks(4);
    for (int i = 0; i < n; ++i)
        real[i] = static_cast<float>(std::cos(2.0 * std::numbers::pi * 10.0 * i / n));
    fftwf_execute(fft->Plan(4, Kind::kForward));
    const float* spectrum = fft->Spectra(4);
    EXPECT_NEAR(spectrum[2 * 10], n / 2.0f, 0.5f);
    EXPECT_NEAR(spectrum[2 * 11], 0.0f, 0.5f);
    fftwf_execute(fft->Plan(4, Kind::kInverse));
    EXPECT_NEAR(real[0], static_cast<float>(n), 0.5f);

    fft->UnInitialize();
    EXPECT_EQ(fft->Plan(0, Kind::kForward), nullptr);
    fft->UnInitialize(); // a second time does nothing
}

TEST_F(FFTWEngineTest, WisdomIsKeptInThePreferences)
{
    std::string stored;
    EXPECT_FALSE(OV::GP::Registry::get(BFFTW_Engine::kWisdomKey, "", stored, OV::GP::Registry::eGetUser));
    {
        auto fft = std::make_unique<BFFTW_Engine>();
        fft->Initialize(BFFTW_Engine::Planning::kEstimate);
        fft->UnInitialize();
    }
    ASSERT_TRUE(OV::GP::Registry::get(BFFTW_Engine::kWisdomKey, "", stored, OV::GP::Registry::eGetUser));
    EXPECT_EQ(stored.rfind("(fftw-3", 0), 0u) << stored.substr(0, 40);

    // A later start imports it and, learning nothing new, leaves the preference as it is.
    OV::GP::Registry::set(BFFTW_Engine::kWisdomKey, stored, OV::GP::Registry::eSetUser);
    fftwf_forget_wisdom();
    auto fft = std::make_unique<BFFTW_Engine>();
    fft->Initialize(BFFTW_Engine::Planning::kEstimate);
    std::string after;
    ASSERT_TRUE(OV::GP::Registry::get(BFFTW_Engine::kWisdomKey, "", after, OV::GP::Registry::eGetUser));
    EXPECT_EQ(after, stored);
    fft->UnInitialize();
}

TEST_F(FFTWEngineTest, AnEnginePlansWhileItIsBuiltOnlyWhenAsked)
{
    tessora::test::EnsureGlobalPool();
    settings.Set(BOptions::numCPUsUsed, 1);
    {
        BEngine engine;
        EXPECT_EQ(engine.GetFFTWEngine(), nullptr);
    }
    settings.Set(glueInfo.fftPlanningAtEngineConstruction, BGlueInfo::kFFTPlanningEstimate);
    BEngine engine;
    ASSERT_NE(engine.GetFFTWEngine(), nullptr);
    EXPECT_EQ(engine.GetFFTWEngine()->NumSetsPlanned(), 2);
    EXPECT_NE(engine.GetFFTWEngine()->Plan(1, Kind::kInverseTwo), nullptr);
}

} // namespace
