// The delay's effects insert, one stereo frame per call as the delay drives it: idle (every stage
// out), each stage alone, and every stage in with the diffuser. Beside it each modulation core
// driven directly, in blocks of 32 frames and one frame per call, so that the share of the
// per-frame cost that comes from the one-frame calls shows (x_frame = one-frame / block).
// Counter: per_frame, the time of one stereo frame. Fixed noise, a control step every 32 frames.

#include <benchmark/benchmark.h>

#include "dsp/FXFDelayFXUnit.h"
#include "dsp/RandomSeed.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using OV::DSP::FXFDelayFXUnit;
using OV::FXPLUGIN::IDSPCore;

constexpr int kPeriod = 32;
constexpr int kFrames = 4096;

std::vector<float> noise(unsigned seed)
{
    std::minstd_rand rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(kFrames);
    for (float& x : v)
        x = d(rng);
    return v;
}

// Stage indices of the rows: 0 shelf, 1 low cut, 2 phaser, 3 chorus, 4 flanger, 5 pitch,
// 6 micro, 7 filter, 8 frequency shifter, 9 diffuser; -1 idle, 10 all.
void switchStage(FXFDelayFXUnit& u, int s)
{
    switch (s) {
    case 0: u.setHSFilterCutoff(0.3f); break;
    case 1: u.applyLowCutRule(0.5f); break;
    case 2: FXFDelayFXUnit::startFader(u.phaserFade, 1.0f); break;
    case 3: u.setChorusMode(true); break;
    case 4: u.setFlangerMode(true); break;
    case 5: FXFDelayFXUnit::startFader(u.pitchFade, 1.0f); break;
    case 6: FXFDelayFXUnit::startFader(u.microFade, 1.0f); break;
    case 7: FXFDelayFXUnit::startFader(u.filterFade, 1.0f); break;
    case 8: FXFDelayFXUnit::startFader(u.freqShifterFade, 1.0f); break;
    case 9: u.diffuserOn = true; break;
    default: break;
    }
}

std::unique_ptr<FXFDelayFXUnit> makeUnit(float rate, int stage)
{
    ov::random::detail::seed_factory<unsigned int>::setSeed(77u);
    auto u = std::make_unique<FXFDelayFXUnit>(false);
    u->setSampleRate(rate, kPeriod);
    u->phaser.setParameter(OV::DSP::StonedPhaser::kMix, 1.0f);
    u->phaser.setParameter(OV::DSP::StonedPhaser::kFeedback, 0.5f);
    u->setChorusMix(0.7f);
    for (unsigned i = 0; i < 19; ++i)
        u->pitchShifter.setParameter(i, 0.5f);
    u->pitchShifter.setParameter(0, 0.75f);
    u->pitchShifter.setParameter(6, 1.0f);
    u->microShifter.setParameter(OV::DSP::MicroShifter::kShiftLeft, 0.8f);
    u->microShifter.setParameter(OV::DSP::MicroShifter::kMix, 1.0f);
    u->modFilter.setParameter(OV::DSP::ModulatedFilter::kCutoff, 0.4f);
    u->modFilter.setParameter(OV::DSP::ModulatedFilter::kDepth, 0.5f);
    u->freqShifter.setParameter(OV::DSP::FreqShifter::kFrequency, 0.7f);
    u->freqShifter.setParameter(OV::DSP::FreqShifter::kMix, 1.0f);
    u->diffuser.setParameter(OV::DSP::Diffuser::kDiffusion, 0.7f);
    if (stage == 10) {
        for (int s : {0, 1, 2, 3, 5, 6, 7, 8, 9})
            switchStage(*u, s);
    } else {
        switchStage(*u, stage);
    }
    return u;
}

// range(0): rate; range(1): stage row.
void BM_FXUnitPerFrame(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    auto u = makeUnit(rate, static_cast<int>(state.range(1)));
    const auto inL = noise(1u), inR = noise(2u);
    float sink = 0.0f;
    // Past the faders' 25 ms so every row times its stages fully in.
    for (int warm = 0; warm < 4; ++warm)
        for (int n = 0; n < kFrames; ++n) {
            if (n % kPeriod == 0)
                for (IDSPCore* c : u->cores)
                    c->processControlRate();
            float l = inL[n], r = inR[n];
            u->process(l, r);
        }
    for (auto _ : state) {
        for (int n = 0; n < kFrames; ++n) {
            if (n % kPeriod == 0)
                for (IDSPCore* c : u->cores)
                    c->processControlRate();
            float l = inL[n], r = inR[n];
            u->process(l, r);
            sink += l + r;
        }
        benchmark::DoNotOptimize(sink);
    }
    // Seconds per stereo frame (shown with an SI prefix: "n" is nanoseconds).
    state.counters["per_frame"] =
        benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One core of a unit, driven directly: range(1) core index in the unit's list, range(2) 1 = one
// frame per call.
void BM_CoreBlockOrFrame(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    auto u = makeUnit(rate, 10);
    IDSPCore& core = *u->cores[static_cast<std::size_t>(state.range(1))];
    const bool perFrame = state.range(2) != 0;
    const auto inL = noise(1u), inR = noise(2u);
    std::vector<float> outL(kFrames), outR(kFrames);
    auto run = [&] {
        for (int pos = 0; pos < kFrames; pos += kPeriod) {
            core.processControlRate();
            if (perFrame) {
                for (int n = pos; n < pos + kPeriod; ++n) {
                    const float* ip[2] = {&inL[n], &inR[n]};
                    float* op[2] = {&outL[n], &outR[n]};
                    core.processAudio(ip, op, 1, nullptr, 0);
                }
            } else {
                const float* ip[2] = {inL.data() + pos, inR.data() + pos};
                float* op[2] = {outL.data() + pos, outR.data() + pos};
                core.processAudio(ip, op, kPeriod, nullptr, 0);
            }
        }
    };
    run();
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(outL.data());
    }
    // Seconds per stereo frame (shown with an SI prefix: "n" is nanoseconds).
    state.counters["per_frame"] =
        benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_FXUnitPerFrame)
    ->ArgNames({"rate", "stage"})
    ->ArgsProduct({{48000, 96000}, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}});
// Cores by list index: 0 freqShifter, 1 modFilter, 2 diffuser, 3 phaser, 4 pitchShifter,
// 5 microShifter, 6 chorusFlangerLeft.
BENCHMARK(BM_CoreBlockOrFrame)->ArgNames({"rate", "core", "perFrame"})->ArgsProduct({{48000}, {0, 1, 2, 3, 4, 5, 6}, {0, 1}});
