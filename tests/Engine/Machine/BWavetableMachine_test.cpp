#include "Engine/Machine/BWavetableMachine.h"

#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BWavetableInfo.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include "../AudioSide.h"
#include "../AudioThreadRunner.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using tessora::test::CrossingFrequency;

namespace wt = ov::moldari::dsp::wavetable;
using Quality = BWavetableMachine::Quality;

constexpr double kTwoPi = 6.283185307179586;

// A stereo sample of `frames` wavetable frames: frame j is a sine of harmonic j + 1.
class WavetableMachineTest : public ::testing::Test {
protected:
    void MakeSample(int frames, int channels = 2)
    {
        const int length = frames * 2048;
        std::vector<float> planar(static_cast<std::size_t>(length) * channels);
        for (int c = 0; c < channels; ++c)
            for (int m = 0; m < length; ++m)
                planar[static_cast<std::size_t>(c) * length + m] =
                    static_cast<float>(std::sin(kTwoPi * (m / 2048 + 1) * (m % 2048) / 2048.0));
        ASSERT_TRUE(sample.SetAudioF32(planar.data(), length, channels, 44100));
        ASSERT_TRUE(sample.wavetableInfo.CreateWaveTable(&sample));
        voice.sample = &sample;
    }
    std::unique_ptr<BWavetableMachine> Machine(float rate = 44100.0f)
    {
        auto m = std::make_unique<BWavetableMachine>();
        m->Initialize(rate);
        m->wavetableInfo = &sample.wavetableInfo;
        return m;
    }
    // Renders `frames` frames in blocks of `block`; channel 0, and checks channel 1 is the same.
    std::vector<float> Render(BWavetableMachine& m, int frames, int block = 1024, const float* pitch = nullptr)
    {
        std::vector<float> y;
        y.reserve(static_cast<std::size_t>(frames));
        std::vector<float> a(static_cast<std::size_t>(block));
        std::vector<float> b(static_cast<std::size_t>(block));
        float* out[16] = {a.data(), b.data()};
        for (int done = 0; done < frames; done += block) {
            int count = std::min(block, frames - done);
            const int asked = count;
            audioSide([&] { m.FillBufferFast_fwd(*data, voice, out, count, pitch); });
            EXPECT_EQ(count, 0) << "an oscillator fills every frame";
            for (int i = 0; i < asked; ++i) {
                EXPECT_EQ(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)]);
                y.push_back(a[static_cast<std::size_t>(i)]);
            }
        }
        return y;
    }

    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    BSample sample{BFileName("wavetable.wav", false)};
    BVoice voice;
};

// Every quality plays the frame's sine at the set frequency within a cent, at both rates.
TEST_F(WavetableMachineTest, RendersTheSetFrequency)
{
    MakeSample(1);
    for (const float rate : {44100.0f, 96000.0f})
        for (const int quality : {0, 1, 2, 3})
            for (const float hz : {110.0f, 440.0f, 2500.0f}) {
                auto m = Machine(rate);
                m->SetInterpolationQuality(quality);
                m->Reset(0.0);
                m->SetFrequency(hz);
                const std::vector<float> y = Render(*m, static_cast<int>(rate));
                const double cents = 1200.0 * std::log2(CrossingFrequency(y, rate) / hz);
                EXPECT_NEAR(cents, 0.0, 1.0) << "quality " << quality << " " << hz << " Hz @" << rate;
            }
}

// Warp modes outside 1..13 play as Linear and qualities outside 1..3 as Lo-Fi.
TEST_F(WavetableMachineTest, OutOfRangeSettingsFallBack)
{
    MakeSample(2);
    auto play = [&](int warp, int quality) {
        auto m = Machine();
        m->SetWarpMode(static_cast<BWavetableMachine::WarpMode>(warp));
        m->SetWarpFactor(0.6f);
        m->SetWavetablePosition(0.3f);
        m->SetInterpolationQuality(quality);
        m->Reset(0.0);
        m->SetFrequency(300.0f);
        return Render(*m, 2048, 256);
    };
    EXPECT_EQ(play(14, 0), play(0, 0));
    EXPECT_EQ(play(-3, 2), play(0, 2));
    EXPECT_EQ(play(0, 7), play(0, 0));
    EXPECT_EQ(play(5, -1), play(5, 0));
    EXPECT_NE(play(5, 0), play(0, 0)) << "an in-range warp mode does warp";
}

// Reset starts the oscillator at the start phase whatever position it is given.
TEST_F(WavetableMachineTest, ResetStartsAtTheStartPhase)
{
    MakeSample(1);
    for (const double position : {0.0, 1234.5, -7.0}) {
        auto m = Machine();
        m->SetStartPhase(0.25f);
        m->Reset(position);
        EXPECT_EQ(m->GetOscillator().phase, 0.25f) << position;
        EXPECT_EQ(m->GetWavetable(), &sample.wavetableInfo.data);
        EXPECT_EQ(m->GetCurTargetPos(), 0.0);
    }
}

// Voices copied from one template still start at different random phases.
TEST_F(WavetableMachineTest, RandomStartPhasesDifferPerVoice)
{
    MakeSample(1);
    auto templ = Machine();
    templ->SetStartPhaseRandom(1.0f);
    std::vector<std::unique_ptr<BWavetableMachine>> voices;
    for (int v = 0; v < 8; ++v) {
        voices.push_back(std::make_unique<BWavetableMachine>(*templ));
        voices.back()->CopyCoefficients(templ.get());
        audioSide([&] { voices.back()->Reset(0.0); });
    }
    int distinct = 0;
    for (std::size_t v = 1; v < voices.size(); ++v)
        distinct += voices[v]->GetOscillator().phase != voices[0]->GetOscillator().phase ? 1 : 0;
    EXPECT_EQ(distinct, 7);
}

TEST_F(WavetableMachineTest, CopyCoefficientsTakesTheTemplatesSettings)
{
    MakeSample(1);
    auto templ = Machine();
    templ->SetSpeed(1.5);
    templ->SetWarpMode(BWavetableMachineEnums::Mirror);
    templ->SetWarpFactor(0.4f);
    templ->SetWavetablePosition(0.7f);
    templ->SetStartPhase(0.1f);
    templ->SetStartPhaseRandom(0.2f);
    templ->SetInterpolationQuality(Quality::Medium);
    templ->SetInharmonicMode(true);
    templ->SetInharmonicFactor(0.9f);
    auto m = Machine();
    m->CopyCoefficients(templ.get());
    EXPECT_FLOAT_EQ(m->speed, 1.5f);
    EXPECT_EQ(m->GetWarpMode(), BWavetableMachineEnums::Mirror);
    EXPECT_FLOAT_EQ(m->GetWarpFactor(), 0.4f);
    EXPECT_FLOAT_EQ(m->GetWavetablePosition(), 0.7f);
    EXPECT_FLOAT_EQ(m->GetStartPhase(), 0.1f);
    EXPECT_FLOAT_EQ(m->GetStartPhaseRandom(), 0.2f);
    EXPECT_EQ(m->GetInterpolationQuality(), Quality::Medium);
    EXPECT_TRUE(m->GetInharmonicMode());
    EXPECT_FLOAT_EQ(m->GetInharmonicFactor(), 0.9f);
    const BControlRamp& s = m->GetControlRamp();
    EXPECT_EQ(s.targets[BWavetableMachine::position], 0.7f);
    EXPECT_EQ(s.targets[BWavetableMachine::warpAmount], 0.4f);
    EXPECT_EQ(s.targets[BWavetableMachine::inharmonicAmount], 0.9f);
    EXPECT_EQ(s.targets[BWavetableMachine::frequency], 0.0f) << "the frequency lane is left alone";
    EXPECT_TRUE(s.startFlag);
    EXPECT_EQ(s.state, BControlRamp::kWaiting);
}

// A position taken over by CopyCoefficients glides: with 64-sample blocks at 48 kHz and the
// frequency set before each block, every block restarts the 30-period ramp and covers 1/15 of
// what is left, so block n + 1 starts at 1 - (14/15)^n.
TEST_F(WavetableMachineTest, CopiedPositionGlidesOverShortBlocks)
{
    MakeSample(2);
    auto templ = Machine(48000.0f);
    templ->SetWarpMode(BWavetableMachineEnums::BendPlus);
    templ->SetInharmonicMode(true);
    templ->SetWavetablePosition(1.0f);
    auto m = Machine(48000.0f);
    m->SetWavetablePosition(0.0f);
    m->Reset(0.0);
    m->SetFrequency(440.0f);
    m->CopyCoefficients(templ.get());
    for (int n = 0; n < 8; ++n) {
        const double expected = 1.0 - std::pow(14.0 / 15.0, n);
        EXPECT_NEAR(m->GetControlRamp().current[BWavetableMachine::position], expected, 2e-6) << "block " << n + 1;
        m->SetFrequency(440.0f);
        Render(*m, 64, 64);
    }
}

// The modulation inputs reach the oscillator: a pitch buffer scales the frequency per frame, a
// position buffer selects the frame (taken at once in the first block), warp data bends it.
TEST_F(WavetableMachineTest, ModulationInputsDriveTheLoop)
{
    MakeSample(2);
    std::vector<float> pitch(1024, 2.0f);
    {
        auto m = Machine();
        m->Reset(0.0);
        m->SetFrequency(220.0f);
        const std::vector<float> y = Render(*m, 44100, 1024, pitch.data());
        EXPECT_NEAR(1200.0 * std::log2(CrossingFrequency(y, 44100.0) / 440.0), 0.0, 1.0) << "mask 1: pitch only";
    }
    {
        // Frame 1 holds the second harmonic: at position 1 a 220 Hz note plays 440 Hz.
        std::vector<float> position(32, 1.0f);
        auto m = Machine();
        m->Reset(0.0);
        m->SetFrequency(220.0f);
        m->SetWaveTablePositionModData(position.data());
        EXPECT_EQ(m->GetModulationRamp().current[BWavetableMachine::position], 0.0f);
        Render(*m, 32, 32);
        EXPECT_EQ(m->GetModulationRamp().current[BWavetableMachine::position], 1.0f) << "no ramp in the first block";
        const std::vector<float> y = Render(*m, 44100);
        EXPECT_NEAR(1200.0 * std::log2(CrossingFrequency(y, 44100.0) / 440.0), 0.0, 1.0);
    }
    {
        // All four inputs (mask 15): stays finite and bounded with values outside [0, 1].
        std::vector<float> wild(32, 7.0f);
        wild[3] = std::nanf("");
        wild[4] = -3.0f;
        auto m = Machine();
        m->SetInharmonicMode(true);
        m->Reset(0.0);
        m->SetFrequency(500.0f);
        m->SetWaveTablePositionModData(wild.data());
        m->SetWarpModData(wild.data());
        m->SetInharmonicModData(wild.data());
        for (float v : Render(*m, 1024, 1024, pitch.data()))
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 2.0f) << v;
    }
}

// Without wavetable data the block is silent and still counts as filled.
TEST_F(WavetableMachineTest, WithoutWavetableItIsSilent)
{
    MakeSample(1);
    auto m = Machine();
    m->wavetableInfo = nullptr;
    EXPECT_FALSE(m->IsUseable());
    m->Reset(0.0);
    m->SetFrequency(440.0f);
    for (float v : Render(*m, 256))
        ASSERT_EQ(v, 0.0f);
}

// A voice plays a sample's wavetable on the audio thread while the control thread rebuilds and
// empties it and replaces the sample's audio: the table changes only in jobs between blocks
// (the thread sanitizer build checks that no read races a write), every block is whole, and a
// replaced audio leaves the playing table in place (stale) until it is built again.
TEST_F(WavetableMachineTest, TablesChangeOnlyBetweenBlocks)
{
    MakeSample(2, 1);
    auto m = Machine();
    m->SetInterpolationQuality(Quality::Medium);
    m->Reset(0.0);
    m->SetFrequency(330.0f);
    SyncedThreadingJobManager jobs;
    std::vector<float> a(128);
    float* out[16] = {a.data()};
    std::atomic<int> blocks{0};
    std::atomic<bool> bad{false};
    {
        tessora::test::AudioThreadRunner audio(jobs, [&] {
            int count = 128;
            audioSide([&] { m->FillBufferFast_fwd(*data, voice, out, count, nullptr); });
            for (float v : a)
                if (!std::isfinite(v) || std::fabs(v) > 2.0f)
                    bad = true;
            blocks.fetch_add(1);
        });
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(sample.wavetableInfo.CreateWaveTable(&sample, &jobs));
            sample.wavetableInfo.Clear(&jobs);
            EXPECT_FALSE(sample.wavetableInfo.HasInfo());
            ASSERT_TRUE(sample.wavetableInfo.CreateWaveTable(&sample, &jobs));
        }
        const int seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }
    EXPECT_FALSE(bad.load());
    EXPECT_GT(jobs.QueuedJobs(), 0u) << "the swaps ran as queued jobs, between blocks";

    // New audio: the table stays (stale) under the voice and is built again on request.
    const wt::WavetableData* before = &sample.wavetableInfo.data;
    ASSERT_EQ(sample.InitializeBlank(1, 32, 44100.0f, 4096), BSampleEnums::kOk);
    EXPECT_TRUE(sample.wavetableInfo.HasInfo()) << "not cleared under a playing voice";
    EXPECT_TRUE(sample.wavetableInfo.IsStale());
    sample.SetAnalysisFlag(BSample::kFlagWavetablesValid, true);
    EXPECT_TRUE(sample.IsRequestedAnalysisMissing());
    sample.CalcMetaInfo(&jobs);
    EXPECT_FALSE(sample.wavetableInfo.IsStale());
    EXPECT_EQ(&sample.wavetableInfo.data, before) << "the machine's pointer stays valid";
    EXPECT_EQ(sample.wavetableInfo.data.frameDC[0], 0.0f);
}

} // namespace
