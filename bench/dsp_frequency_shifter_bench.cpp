// The frequency shifter core beside swh's bodeShifter (LADSPA, mono: one instance per channel,
// both sidebands out), two channels of noise at 48 and 96 kHz, a 100 Hz shift, blocks of 1 (as the
// multi-mode delay drives it) to 1024 frames. The time is ours; the counters give each side's
// nanoseconds per channel frame and x_peer = ours / peer. Without the plugin the benchmark skips
// with the host's reason.
// The tail rows run the shifter and the diffuser on the silence after a signal beside the signal
// itself: x_signal = silence cost / signal cost (at most 1: a decaying tail is no dearer).

#include <benchmark/benchmark.h>

#include "dsp/Diffuser.h"
#include "dsp/FreqShifter.h"

#include "EffectPeerBench.h"
#include "LadspaHost.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr float kShiftHz = 100.0f;

// The normalised frequency value of a shift above 10 Hz.
float valueForShift(float hz)
{
    return 0.5f + (hz - 10.0f) / 1980.0f;
}

void BM_FreqShifterVsBodeShifter(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    if (!tessora::bench::OpenPeers(state, kChannels, peers, "bode_shifter_1431.so", "bodeShifter",
                                   static_cast<unsigned long>(rate)))
        return;
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> down(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> up(kChannels, std::vector<float>(frames));
    tessora::bench::FillNoise(in, 12345u, 0.5f);
    for (int c = 0; c < kChannels; ++c) {
        peers[c]->setControl("Frequency shift", kShiftHz);
        peers[c]->connectInput(0, in[c].data());
        peers[c]->connectOutput(0, down[c].data());
        peers[c]->connectOutput(1, up[c].data());
        peers[c]->activate();
    }

    auto fx = std::make_unique<OV::DSP::FreqShifter>();
    fx->onInit();
    fx->onSetSampleRate(rate, 32);
    fx->setParameter(OV::DSP::FreqShifter::kLeftBlend, 1.0f);
    fx->setParameter(OV::DSP::FreqShifter::kRightBlend, 0.0f);
    fx->setParameter(OV::DSP::FreqShifter::kFrequency, valueForShift(kShiftHz));
    fx->setParameter(OV::DSP::FreqShifter::kMix, 1.0f);
    fx->onResume();
    const float* inPtr[kChannels] = {in[0].data(), in[1].data()};
    float* outPtr[kChannels] = {out[0].data(), out[1].data()};

    tessora::bench::TimeBesidePeer(
        state, tessora::bench::BlocksPerTiming(frames), frames, kChannels,
        [&] { fx->processAudio(inPtr, outPtr, static_cast<unsigned>(frames), nullptr, 0); },
        [&] {
            for (auto& p : peers)
                p->run(static_cast<unsigned long>(frames));
        },
        {out[0].data(), up[0].data()});
}

// Seconds of noise, then the same length of silence, block by block of 32 frames; times each
// half and reports x_signal = silence / signal.
template <class Core>
void runTailVsSignal(benchmark::State& state, Core& core, float rate)
{
    using Clock = std::chrono::steady_clock;
    const int frames = 32;
    const int blocks = static_cast<int>(rate) / frames;
    std::vector<std::vector<float>> noise(kChannels, std::vector<float>(frames));
    std::vector<std::vector<float>> silence(kChannels, std::vector<float>(frames, 0.0f));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(frames));
    tessora::bench::FillNoise(noise, 777u, 0.5f);
    const float* noiseIn[kChannels] = {noise[0].data(), noise[1].data()};
    const float* silentIn[kChannels] = {silence[0].data(), silence[1].data()};
    float* o[kChannels] = {out[0].data(), out[1].data()};
    double signalNs = 0.0, tailNs = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int b = 0; b < blocks; ++b)
            core.processAudio(noiseIn, o, frames, nullptr, 0);
        const auto t1 = Clock::now();
        for (int b = 0; b < blocks; ++b)
            core.processAudio(silentIn, o, frames, nullptr, 0);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(out[0].data());
        signalNs += tessora::bench::NsBetween(t0, t1);
        tailNs += tessora::bench::NsBetween(t1, t2);
        state.SetIterationTime(tessora::bench::NsBetween(t1, t2) * 1e-9);
    }
    const double chFrames = static_cast<double>(state.iterations()) * blocks * frames * kChannels;
    state.counters["signal_ns_per_chframe"] = signalNs / chFrames;
    state.counters["tail_ns_per_chframe"] = tailNs / chFrames;
    state.counters["x_signal"] = signalNs > 0.0 ? tailNs / signalNs : 0.0;
}

void BM_FreqShifterTailVsSignal(benchmark::State& state)
{
    const float rate = 48000.0f;
    OV::DSP::FreqShifter fx;
    fx.onSetSampleRate(rate, 32);
    fx.setParameter(OV::DSP::FreqShifter::kLeftBlend, 1.0f);
    fx.setParameter(OV::DSP::FreqShifter::kFrequency, valueForShift(kShiftHz));
    fx.setParameter(OV::DSP::FreqShifter::kMix, 1.0f);
    runTailVsSignal(state, fx, rate);
}

void BM_DiffuserTailVsSignal(benchmark::State& state)
{
    const float rate = 48000.0f;
    auto d = std::make_unique<OV::DSP::Diffuser>(false);
    d->onSetSampleRate(rate, 32);
    d->setParameter(OV::DSP::Diffuser::kSize, 0.5f);
    d->setParameter(OV::DSP::Diffuser::kModulation, 0.5f);
    d->setParameter(OV::DSP::Diffuser::kNested, state.range(0) != 0 ? 1.0f : 0.0f);
    d->setParameter(OV::DSP::Diffuser::kDiffusion, 0.9f);
    runTailVsSignal(state, *d, rate);
}

void RateFrames(benchmark::internal::Benchmark* b)
{
    for (const int rate : {48000, 96000})
        for (const int frames : {1, 32, 256, 1024})
            b->Args({rate, frames});
    b->ArgNames({"rate", "frames"})->UseManualTime();
}

} // namespace

BENCHMARK(BM_FreqShifterVsBodeShifter)->Apply(RateFrames);
BENCHMARK(BM_FreqShifterTailVsSignal)->UseManualTime()->Iterations(4);
BENCHMARK(BM_DiffuserTailVsSignal)->ArgName("nested")->Arg(0)->Arg(1)->UseManualTime()->Iterations(4);
