// The shifted warp modes over fixed-seed sweeps of their settings: four-lane and scalar lane paths agree to the bit.

#include "WavetableRenderFixture.h"

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace wavetable_render_test;

// One fixed-seed setting of frequency, position, warp and shift amount, with no input (mask 0)
// and with all four (mask 15: pitch factors and modulation values drawn from the same seed).
struct SweepSetting {
    float hz, position, warp, amount;
    std::vector<float> pitch, modulation;
};

template <Quality Q, wt::WarpMode W>
void sweepLanes(const std::function<std::unique_ptr<M>()>& make, BVoice& voice, const SweepSetting& s)
{
    constexpr int kFrames = 1024;
    for (const bool all : {false, true}) {
        auto wide = make();
        auto scalar = make();
        for (M* m : {wide.get(), scalar.get()}) {
            m->SetWarpMode(W);
            m->SetInterpolationQuality(Q);
            m->SetInharmonicMode(true);
            m->SetWavetablePosition(s.position);
            m->SetWarpFactor(s.warp);
            m->SetInharmonicFactor(s.amount);
            m->SetStartPhase(s.position);
            m->Reset(0.0);
            m->SetFrequency(s.hz);
            if (all) {
                m->SetWaveTablePositionModData(s.modulation.data());
                m->SetWarpModData(s.modulation.data() + kFrames / 32);
                m->SetInharmonicModData(s.modulation.data() + 2 * (kFrames / 32));
            }
        }
        if (all)
            compareLanes<M::kAllPresent, Q, W, M::InharmonicMode::Inharmonic>(*wide, *scalar, voice, s.pitch.data(),
                                                                              kFrames);
        else
            compareLanes<M::kNothingPresent, Q, W, M::InharmonicMode::Inharmonic>(*wide, *scalar, voice, nullptr,
                                                                                  kFrames);
    }
}

template <wt::WarpMode W>
void sweepQualities(const std::function<std::unique_ptr<M>()>& make, BVoice& voice, const SweepSetting& s)
{
    sweepLanes<Quality::LoFi, W>(make, voice, s);
    sweepLanes<Quality::Medium, W>(make, voice, s);
    sweepLanes<Quality::High, W>(make, voice, s);
    sweepLanes<Quality::Best, W>(make, voice, s);
}

// Bend, PWM, Asym and Flip with the shift render the same bits through both lane policies over
// fixed-seed sweeps of their settings, 1024-sample blocks, masks 0 and 15.
TEST_F(WavetableRenderTest, ShiftedWarpsAgreeAcrossLanesOverSweeps)
{
    MakeSample(3);
    const std::function<std::unique_ptr<M>()> make = [&] { return Machine(48000.0f); };
    std::mt19937 rng(67);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 4; ++round) {
        SweepSetting s;
        s.hz = 20.0f * std::pow(1000.0f, unit(rng)); // 20 Hz to 20 kHz
        s.position = unit(rng);
        s.warp = unit(rng);
        s.amount = unit(rng);
        for (int i = 0; i < 1024; ++i)
            s.pitch.push_back(0.5f + 1.5f * unit(rng));
        for (int i = 0; i < 3 * 32; ++i)
            s.modulation.push_back(unit(rng));
        SCOPED_TRACE(::testing::Message() << "hz " << s.hz << " position " << s.position << " warp " << s.warp
                                          << " amount " << s.amount);
        sweepQualities<wt::BendPlus>(make, voice, s);
        sweepQualities<wt::BendMinus>(make, voice, s);
        sweepQualities<wt::BendMinusPlus>(make, voice, s);
        sweepQualities<wt::PWM>(make, voice, s);
        sweepQualities<wt::AsymPlus>(make, voice, s);
        sweepQualities<wt::AsymMinus>(make, voice, s);
        sweepQualities<wt::AsymMinusPlus>(make, voice, s);
        sweepQualities<wt::Flip>(make, voice, s);
    }
}

} // namespace
