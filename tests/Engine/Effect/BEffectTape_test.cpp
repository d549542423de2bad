// The tape saturator effect over its core: the block's values drive the saturation heard at the
// output, a copy sounds like its template, and a voice's modulation reaches the core at the
// control steps exactly as a value set there would, while the stored values stay.

#include "Engine/Effect/BEffectTape.h"
#include "Engine/Parameters/BParFX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "EffectRig.h"

namespace {

using tessora::test::EffectRig;

constexpr int kFrames = 512;
constexpr double kPi = 3.14159265358979323846;

// Exposes the modulation state the voice hands over.
struct TapeProbe : BEffectTape {
    bool modulated(unsigned i) const { return IsParameterModulated(i); }
};

struct Tape {
    explicit Tape(float amplitude = 0.5f) : fx(std::make_unique<TapeProbe>()), rig(*fx, 2)
    {
        fx->Initialize(44100.0f);
        fx->SetNumChannels(2);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < EffectRig::kFrames; ++n)
                rig.src[c][n] = amplitude * static_cast<float>(std::sin(2.0 * kPi * 220.0 * n / 44100.0 + c));
    }
    void apply(float gain, float warmth, float rolloff, bool quality)
    {
        BParFX par;
        par.effectType = BParFX::typeTape;
        par.tape.tape_gain = gain;
        par.tape.tape_warmth = warmth;
        par.tape.tape_rolloff = rolloff;
        par.tape.switch1 = quality;
        par.SetObj(nullptr, fx.get());
    }
    std::vector<std::vector<float>> play(int blocks = 4)
    {
        std::vector<std::vector<float>> out(2);
        for (int b = 0; b < blocks; ++b) {
            fx->SetHasSignal(true);
            rig.run(kFrames);
            for (int c = 0; c < 2; ++c)
                out[c].insert(out[c].end(), rig.dst[c].begin(), rig.dst[c].begin() + kFrames);
        }
        return out;
    }

    std::unique_ptr<TapeProbe> fx;
    EffectRig rig;
};

float peak(const std::vector<std::vector<float>>& s, int from)
{
    float p = 0.0f;
    for (const auto& ch : s)
        for (std::size_t n = static_cast<std::size_t>(from); n < ch.size(); ++n)
            p = std::max(p, std::fabs(ch[n]));
    return p;
}

TEST(BEffectTapeTest, BlockValuesDriveTheSaturationAndACopySoundsLikeItsTemplate)
{
    // Halving the input halves a clean output; 36 dB of drive into the limiter compresses it.
    struct Case {
        const char* what;
        float gain;
        bool quality;
        float lowRatio, highRatio;
    };
    const Case cases[] = {{"clean", 0.0f, false, 1.9f, 2.1f}, {"driven", 0.75f, true, 1.0f, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tape full(0.5f), half(0.25f);
        full.apply(c.gain, 0.5f, 1.0f, c.quality);
        half.apply(c.gain, 0.5f, 1.0f, c.quality);
        EXPECT_EQ(full.fx->getParameter(3), c.quality ? 1.0f : 0.0f);
        const float ratio = peak(full.play(), 1024) / peak(half.play(), 1024);
        EXPECT_GT(ratio, c.lowRatio);
        EXPECT_LT(ratio, c.highRatio);
    }

    Tape driven;
    driven.apply(0.75f, 0.5f, 1.0f, true);
    Tape copy;
    copy.fx->CopyCoefficients(driven.fx.get());
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(copy.fx->getParameter(i), driven.fx->getParameter(i)) << i;
    Tape fresh;
    fresh.apply(0.75f, 0.5f, 1.0f, true);
    const auto copied = copy.play(8);
    const auto direct = fresh.play(8);
    // Once the copy's ramps have reached the template's values the two sound alike.
    for (int c = 0; c < 2; ++c)
        for (std::size_t n = 6 * kFrames; n < copied[c].size(); ++n)
            ASSERT_NEAR(copied[c][n], direct[c][n], 1e-4f) << "channel " << c << " frame " << n;
}

// Modulation buffers hold one value per control step; a constant 0.75 drives the core towards
// the saturation that setting 0.75 gives, while getParameter keeps the unmodulated value.
TEST(BEffectTapeTest, ModulationReachesTheCoreAtControlSteps)
{
    Tape modulated, set, plain;
    for (Tape* t : {&modulated, &plain})
        t->apply(0.0f, 0.5f, 1.0f, false);
    set.apply(0.75f, 0.5f, 1.0f, false);
    std::vector<float> steps(kFrames / 32, 0.75f);
    std::vector<std::vector<float>> last;
    constexpr int kBlocks = 16;
    for (int b = 0; b < kBlocks; ++b) {
        modulated.fx->SetModData(steps.data(), true, nullptr, false, nullptr, false);
        EXPECT_TRUE(modulated.fx->modulated(0));
        EXPECT_FALSE(modulated.fx->modulated(1));
        last = modulated.play(1);
    }
    auto lastOf = [](const std::vector<std::vector<float>>& s) {
        std::vector<std::vector<float>> tail(2);
        for (int c = 0; c < 2; ++c)
            tail[c].assign(s[c].end() - kFrames, s[c].end());
        return tail;
    };
    const float heard = peak(last, 0);
    const float expected = peak(lastOf(set.play(kBlocks)), 0);
    EXPECT_NEAR(heard, expected, 0.02f * expected);
    const float unmodulated = peak(lastOf(plain.play(kBlocks)), 0);
    EXPECT_GT(std::fabs(heard - unmodulated), 0.3f * unmodulated) << "the modulation is heard";
    EXPECT_EQ(modulated.fx->getParameter(0), 0.0f) << "the stored value stays";

    modulated.fx->SetModData(nullptr, true, nullptr, true, nullptr, true);
    EXPECT_FALSE(modulated.fx->modulated(0));
}

} // namespace
