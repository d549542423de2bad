// The wavetable renderer without the frequency shift: its four-lane and scalar lane paths agree to the bit.

#include "WavetableRenderFixture.h"

namespace {

using namespace wavetable_render_test;

// Every (quality, warp mode) renders the same bits through the four-lane and the scalar lane
// policies, with no input and with all four, across blocks whose ramps run.
TEST_F(WavetableRenderTest, FourLaneAndScalarPlainBlocksAgreeToTheBit)
{
    MakeSample(3);
    compareQualities<M::InharmonicMode::Plain>(*this, voice);
}

// Periods whose ramps rest take their inputs once in the four-lane loop (without the frequency shift;
// with it, and in PWM, inputs are taken per sample); the scalar loop takes them
// per sample. They agree where a ramp ends inside a block, where a -0 frequency turns +0 after the
// first frame's step (so the level changes although every increment is 0), after a template's
// settings glide in, and with the position buffer's short ramps.
TEST_F(WavetableRenderTest, RestingPeriodsAgreeWithTheSampleBySamplePath)
{
    MakeSample(3);
    struct Row {
        const char* name;
        float first, second; // SetFrequency after Reset; second 0: none
        bool copied;         // a template's settings glide in
        bool positionBuffer;
    };
    const Row rows[] = {
        {"steady", 440.0f, 0.0f, false, false},
        {"ramp ends mid-block", 440.0f, 900.0f, false, false},
        {"minus zero frequency", -0.0f, 0.0f, false, false},
        {"template glide", 300.0f, 0.0f, true, false},
        {"position buffer", 250.0f, 0.0f, false, true},
    };
    std::vector<float> positions(64);
    for (std::size_t i = 0; i < positions.size(); ++i)
        positions[i] = i % 8 < 4 ? 0.2f : 0.7f;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto make = [&] {
            auto m = Machine(44100.0f);
            m->SetWavetablePosition(0.4f);
            m->SetWarpFactor(0.3f);
            m->SetInharmonicFactor(0.6f);
            m->SetInharmonicMode(true);
            m->Reset(0.0);
            m->SetFrequency(r.first);
            if (r.second != 0.0f)
                m->SetFrequency(r.second);
            if (r.copied) {
                auto t = Machine(44100.0f);
                t->SetWavetablePosition(0.9f);
                t->SetWarpFactor(0.8f);
                t->SetInharmonicFactor(0.2f);
                t->SetFrequency(300.0f);
                m->CopyCoefficients(t.get());
            }
            if (r.positionBuffer)
                m->SetWaveTablePositionModData(positions.data());
            return m;
        };
        auto wide = make();
        auto scalar = make();
        if (r.positionBuffer) {
            compareLanes<M::kPositionPresent, Quality::Best, wt::Mirror, M::InharmonicMode::Plain>(
                *wide, *scalar, voice, nullptr, 1000);
            compareLanes<M::kPositionPresent, Quality::LoFi, wt::Linear, M::InharmonicMode::Plain>(
                *wide, *scalar, voice, nullptr, 1000);
        } else {
            compareLanes<M::kNothingPresent, Quality::Best, wt::Mirror, M::InharmonicMode::Plain>(
                *wide, *scalar, voice, nullptr, 1000);
            compareLanes<M::kNothingPresent, Quality::LoFi, wt::Quantize, M::InharmonicMode::Plain>(
                *wide, *scalar, voice, nullptr, 1000);
            compareLanes<M::kNothingPresent, Quality::Medium, wt::Sync2, M::InharmonicMode::Plain>(
                *wide, *scalar, voice, nullptr, 1000);
        }
        EXPECT_EQ(wide->GetOscillator().phase, scalar->GetOscillator().phase);
        EXPECT_EQ(wide->GetOscillator().mipLevel, scalar->GetOscillator().mipLevel);
    }
}

} // namespace
