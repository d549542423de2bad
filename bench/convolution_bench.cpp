// The convolvers beside libzita-convolver at the same uniform partition, in one run: two channels
// of noise at 44.1 kHz through stereo impulse responses of 1, 3 and 10 s, one block per
// partition. The peer runs one level (minimum and maximum partition equal to the block) in the
// calling thread, with its SSE multiply-add (vector mode) and its default planning. The time is
// ours; the counters give each side's nanoseconds per channel frame and x_peer = ours / peer.
#include <benchmark/benchmark.h>

#include "dsp/Convolver.h"
#include "dsp/Convolver_FFTW.h"
#include "dsp/Convolver_with_Latency.h"

#include "EffectPeerBench.h"

#include <zita-convolver.h>

#include <sched.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// A decaying noise response, as a room's would be.
std::vector<std::vector<float>> makeResponse(int length)
{
    std::vector<std::vector<float>> ir(kChannels, std::vector<float>(static_cast<std::size_t>(length)));
    tessora::bench::FillNoise(ir, 777u, 0.5f);
    for (auto& ch : ir)
        for (int n = 0; n < length; ++n)
            ch[static_cast<std::size_t>(n)] *= std::exp(-6.9f * static_cast<float>(n) / static_cast<float>(length));
    return ir;
}

// The zero-latency convolver has its partition fixed; it takes the same arguments here.
struct PlainConvolver : OV::DSP::Convolver {
    void setImpulseResponse(const float* const* ir, int channels, int length, int /*partition*/, void* memory)
    {
        OV::DSP::Convolver::setImpulseResponse(ir, channels, length, memory);
    }
};

template <class Ours>
void runConvolution(benchmark::State& state)
{
    const int seconds = static_cast<int>(state.range(0));
    const int partition = static_cast<int>(state.range(1));
    const int length = seconds * kRate;
    auto ir = makeResponse(length);
    const float* irs[kChannels] = {ir[0].data(), ir[1].data()};

    auto ours = std::make_unique<Ours>();
    ours->init();
    ours->setImpulseResponse(irs, kChannels, length, partition, nullptr);
    ours->setSampleRate(kRate, 0, 1);
    ours->resume(false);

    auto peer = std::make_unique<Convproc>();
    peer->set_options(Convproc::OPT_VECTOR_MODE);
    if (peer->configure(kChannels, kChannels, static_cast<uint32_t>(length), static_cast<uint32_t>(partition),
                        static_cast<uint32_t>(partition), static_cast<uint32_t>(partition), 0.0f) != 0) {
        state.SkipWithError("the peer refuses the configuration");
        return;
    }
    for (int c = 0; c < kChannels; ++c)
        peer->impdata_create(static_cast<uint32_t>(c), static_cast<uint32_t>(c), 1, ir[static_cast<std::size_t>(c)].data(),
                             0, length);
    if (peer->start_process(0, SCHED_OTHER) != 0) {
        state.SkipWithError("the peer does not start");
        return;
    }

    std::vector<std::vector<float>> in(kChannels, std::vector<float>(static_cast<std::size_t>(partition)));
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(static_cast<std::size_t>(partition)));
    std::vector<std::vector<float>> peerOut(kChannels, std::vector<float>(static_cast<std::size_t>(partition)));
    tessora::bench::FillNoise(in, 4242u, 0.5f);
    const float* inPtr[kChannels] = {in[0].data(), in[1].data()};
    float* outPtr[kChannels] = {out[0].data(), out[1].data()};
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(partition);

    using Clock = std::chrono::steady_clock;
    double oursNs = 0.0, peerNs = 0.0;
    std::int64_t blocks = 0;
    const int reps = 8;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < reps; ++r)
            ours->processBuffer(inPtr, outPtr, partition);
        const auto t1 = Clock::now();
        for (int r = 0; r < reps; ++r) {
            for (int c = 0; c < kChannels; ++c)
                std::memcpy(peer->inpdata(static_cast<uint32_t>(c)), in[static_cast<std::size_t>(c)].data(), bytes);
            peer->process(false);
            for (int c = 0; c < kChannels; ++c)
                std::memcpy(peerOut[static_cast<std::size_t>(c)].data(), peer->outdata(static_cast<uint32_t>(c)), bytes);
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(peerOut[0].data());
        const double oursBlock = std::chrono::duration<double, std::nano>(t1 - t0).count();
        oursNs += oursBlock;
        peerNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        blocks += reps;
        state.SetIterationTime(oursBlock * 1e-9);
    }
    peer->stop_process();
    peer->cleanup();
    tessora::bench::ReportPeerCounters(state, static_cast<double>(blocks), partition, kChannels, oursNs, peerNs);
}

void BM_ConvolverVsZita(benchmark::State& state) { runConvolution<PlainConvolver>(state); }
void BM_ConvolverFFTWVsZita(benchmark::State& state) { runConvolution<OV::DSP::Convolver_FFTW>(state); }
void BM_ConvolverWithLatencyVsZita(benchmark::State& state) { runConvolution<OV::DSP::Convolver_with_Latency>(state); }

} // namespace

// The zero-latency convolver: its direct head beside the peer's 64-frame level.
BENCHMARK(BM_ConvolverVsZita)->ArgsProduct({{1, 3, 10}, {OV::DSP::Convolver::kPartition}})->UseManualTime();
BENCHMARK(BM_ConvolverFFTWVsZita)->ArgsProduct({{1, 3, 10}, {256, 1024}})->UseManualTime();
BENCHMARK(BM_ConvolverWithLatencyVsZita)->ArgsProduct({{1, 3, 10}, {256, 1024}})->UseManualTime();
