// No clicks from a wavetable voice where its controls jump: a position buffer that steps from one
// frame to its opposite glides over the modulation ramp, and a period that crosses a level's
// threshold hands the read from one level blend to the next without a step. Every render runs
// under the real-time guard.
#include "Engine/Machine/BWavetableMachine.h"
#include "Engine/Machine/WavetableCreate.h"

#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BWavetableInfo.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include "../AudioSide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace wt = ov::moldari::dsp::wavetable;

constexpr double kTwoPi = 6.283185307179586;

class WavetableClicksTest : public ::testing::Test {
protected:
    // A mono sample of single cycles, frame j being cycles[j](t) for t = m / 2048.
    void MakeSample(std::initializer_list<double (*)(double)> cycles)
    {
        std::vector<float> audio;
        for (const auto cycle : cycles)
            for (std::size_t m = 0; m < wt::kFrameLength; ++m)
                audio.push_back(static_cast<float>(cycle(static_cast<double>(m) / wt::kFrameLength)));
        ASSERT_TRUE(sample.SetAudioF32(audio.data(), static_cast<int>(audio.size()), 1, 44100));
        sample.wavetableInfo.data = wt::createWaveTable(audio.data(), audio.size());
        ASSERT_TRUE(sample.wavetableInfo.HasInfo());
        voice.sample = &sample;
    }

    std::unique_ptr<BWavetableMachine> Machine(float rate, int quality, bool shiftSwitch, float startPhase)
    {
        auto m = std::make_unique<BWavetableMachine>();
        m->Initialize(rate);
        m->wavetableInfo = &sample.wavetableInfo;
        m->SetInterpolationQuality(quality);
        m->SetInharmonicMode(shiftSwitch);
        m->SetInharmonicFactor(0.5f);
        m->SetWavetablePosition(0.0f);
        m->SetStartPhase(startPhase);
        m->SetStartPhaseRandom(0.0f);
        m->Reset(0.0);
        return m;
    }

    // One block of `frames` samples into `y`, with the position buffer `position` (null: none).
    void Block(BWavetableMachine& m, std::vector<float>& y, int frames, const float* position)
    {
        std::vector<float> block(static_cast<std::size_t>(frames));
        float* out[16] = {block.data()};
        m.SetWaveTablePositionModData(position);
        m.SetWarpModData(nullptr);
        m.SetInharmonicModData(nullptr);
        int count = frames;
        audioSide([&] { m.FillBufferFast_fwd(*data, voice, out, count, nullptr); });
        EXPECT_EQ(count, 0);
        y.insert(y.end(), block.begin(), block.end());
    }

    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    BSample sample{BFileName("clicks.wav", false)};
    BVoice voice;
};

const char* QualityName(int q)
{
    static const char* const names[] = {"Lo-Fi", "Medium", "High", "Best"};
    return names[q];
}

// Frames sine and inverted sine, 441 Hz at 44.1 kHz (100 samples a cycle): the position buffer
// steps between them at a control boundary that falls on the sine's peak. Unsmoothed the output
// would jump by the whole swing, 1 (the levels hold half the source's amplitude); over the 32
// samples of the modulation ramp no sample moves by more than 0.063 from the one before, the
// ramp's 1/32 plus the sine's own steepest step.
TEST_F(WavetableClicksTest, PositionStepAtAPeakGlides)
{
    MakeSample({[](double t) { return std::sin(kTwoPi * t); }, [](double t) { return -std::sin(kTwoPi * t); }});
    struct Case {
        const char* where;
        float startPhase;
        int blockFrames; // three blocks of this length
        int stepPeriod;  // the control period of the second block whose value steps
        float from;
        float to;
    };
    // Sample 400 (a block start) and sample 400 + 32 x 11 = 752 lie at phase 0.25 + a whole number
    // of cycles from start phase 0.25 and 0.73; 752 - 400 = 352 samples from the block's start.
    const Case cases[] = {
        {"at a block's start", 0.25f, 400, 0, 0.0f, 1.0f},
        {"at a block's start, back", 0.25f, 400, 0, 1.0f, 0.0f},
        {"inside a block", 0.73f, 400, 11, 0.0f, 1.0f},
        {"at the trough, inside a block", 0.23f, 400, 11, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
        for (const int quality : {0, 1, 2, 3})
            for (const bool shiftSwitch : {false, true}) {
                std::ostringstream what;
                what << c.where << ", " << QualityName(quality) << ", inharmonic switch " << (shiftSwitch ? "on" : "off");
                auto m = Machine(44100.0f, quality, shiftSwitch, c.startPhase);
                m->SetFrequency(441.0f);
                const int periods = (c.blockFrames + 31) / 32;
                const std::vector<float> first(static_cast<std::size_t>(periods), c.from);
                std::vector<float> second(static_cast<std::size_t>(periods), c.from);
                std::fill(second.begin() + c.stepPeriod, second.end(), c.to);
                std::vector<float> y;
                Block(*m, y, c.blockFrames, first.data());
                Block(*m, y, c.blockFrames, second.data());
                const std::vector<float> third(static_cast<std::size_t>(periods), c.to);
                Block(*m, y, c.blockFrames, third.data());

                const std::size_t step = static_cast<std::size_t>(c.blockFrames + 32 * c.stepPeriod);
                ASSERT_LT(step + 100, y.size());
                // The step lands where the output stands at its extreme, half the source's
                // amplitude (High's kernel passes 0.9035 of it), and the glide ends on the other
                // frame: the value there turns over one cycle later.
                EXPECT_NEAR(std::fabs(y[step]), 0.5f, 0.05f) << what.str();
                EXPECT_NEAR(y[step + 100], -y[step], 0.02f) << what.str();
                float largest = 0.0f;
                std::size_t at = 0;
                for (std::size_t i = 1; i < y.size(); ++i)
                    if (std::fabs(y[i] - y[i - 1]) > largest) {
                        largest = std::fabs(y[i] - y[i - 1]);
                        at = i;
                    }
                EXPECT_LE(largest, 0.063f) << what.str() << ", at sample " << at;
            }
}

// The kernel's period of frequency f: 1 / (f x (1 / rate)), in single precision.
float PeriodOf(float rate, float f)
{
    return 1.0f / (f * static_cast<float>(1.0 / static_cast<double>(rate)));
}

// Frequencies next to the threshold `period`: `above` gives the shortest period above it, `at`
// the period itself or, where no single-precision increment has that reciprocal, the longest
// period below it (one step further into the level that the threshold reads alone).
struct Threshold {
    float above = 0.0f;
    float at = 0.0f;
};

Threshold FrequenciesAround(float rate, float period)
{
    Threshold t;
    float f = rate / period;
    for (int i = 0; i < 256; ++i)
        f = std::nextafter(f, 0.0f);
    for (int i = 0; i < 512; ++i, f = std::nextafter(f, 1e9f)) {
        const float p = PeriodOf(rate, f);
        if (p > period)
            t.above = f; // rising f: the last one above is the shortest period above
        else if (t.at == 0.0f)
            t.at = f;
    }
    return t;
}

// At every level threshold the blend of the pair above it has all but faded into the level that
// the threshold reads alone: the output at one phase moves by less than 1e-4 from the period just
// above Cutoff[L] (pair L - 1 and L, fraction near 1) to Cutoff[L] itself (level L, fraction 0).
// A blend weighted the wrong way round moves it by the difference of two levels of a saw.
TEST_F(WavetableClicksTest, LevelThresholdsHandOverWithoutAStep)
{
    MakeSample({[](double t) { return 1.0 - 2.0 * t; }});
    for (const float rate : {44100.0f, 48000.0f})
        for (std::size_t level = 0; level < wt::kNumLevels; ++level) {
            const float period = wt::Cutoff[level];
            const Threshold t = FrequenciesAround(rate, period);
            ASSERT_GT(t.above, 0.0f);
            ASSERT_GT(t.at, 0.0f);
            ASSERT_GT(PeriodOf(rate, t.above), period);
            ASSERT_LE(PeriodOf(rate, t.at), period);
            ASSERT_GE(PeriodOf(rate, t.at), std::nextafter(std::nextafter(period, 0.0f), 0.0f));
            for (const int quality : {0, 1, 2, 3})
                for (const bool shiftSwitch : {false, true})
                    for (const float phase : {0.1f, 0.37f, 0.64f, 0.9f}) {
                        auto first = [&](float hz) {
                            auto m = Machine(rate, quality, shiftSwitch, phase);
                            m->SetFrequency(hz);
                            std::vector<float> y;
                            Block(*m, y, 1, nullptr);
                            return y[0];
                        };
                        EXPECT_NEAR(first(t.above), first(t.at), 1e-4f)
                            << "Cutoff[" << level << "] = " << period << " at " << rate << " Hz, "
                            << QualityName(quality) << ", inharmonic switch " << (shiftSwitch ? "on" : "off")
                            << ", phase " << phase;
                    }
        }
}

} // namespace
