// The three convolvers beside libzita-convolver with the same stereo impulse response (1, 10 and
// 60 s of decaying noise at 48 kHz) and the smallest partition each has (zita: 64 frames rising
// to its largest partition, 8192, with its vector multiply-add; ours: the zero-latency layout,
// the platform-FFT convolver at block size 64, the latency-mode convolver at latency 128). Calls
// of 64 frames. Every row reports the CPU time of all the process's threads (zita computes its
// larger partitions on threads of its own), per 64-frame call; the sliced convolvers also report
// p99 and mean per call of the calling thread's CPU time (counters p99_ns, mean_ns,
// p99_over_mean).
//
// The split-radix FFT beside an FFTW_MEASURE fftwf real-to-complex plan of the same size,
// S = 64 to 1048576 (N = 2S points), in one row each: x_fftw = ours / FFTW.
//
// Run pinned, one run: taskset -c 4 build/default/bench/convolver_bench
#include <benchmark/benchmark.h>

#include "dsp/Convolver.h"
#include "dsp/Convolver_FFTW.h"
#include "dsp/Convolver_with_Latency.h"
#include "dsp/SplitRadixFFT.h"

#include <fftw3.h>
#include <zita-convolver.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kCall = 64;

std::vector<std::vector<float>> makeResponse(int length)
{
    std::vector<std::vector<float>> ir(kChannels, std::vector<float>(static_cast<std::size_t>(length)));
    std::mt19937 rng(777u);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (auto& ch : ir)
        for (int n = 0; n < length; ++n)
            ch[std::size_t(n)] = d(rng) * std::exp(-6.9f * float(n) / float(length));
    return ir;
}

std::vector<std::vector<float>> makeInput()
{
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(kCall));
    std::mt19937 rng(4242u);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (auto& ch : in)
        for (float& v : ch)
            v = d(rng);
    return in;
}

struct Plain {
    OV::DSP::Convolver c;
    void set(const float* const* ir, int length) { c.setImpulseResponse(ir, kChannels, length, nullptr); }
};
struct Fftw {
    OV::DSP::Convolver_FFTW c;
    void set(const float* const* ir, int length) { c.setImpulseResponse(ir, kChannels, length, 64, nullptr); }
};
struct Latency {
    OV::DSP::Convolver_with_Latency c;
    void set(const float* const* ir, int length) { c.setImpulseResponse(ir, kChannels, length, 128, nullptr); }
};

template <class Ours, bool kSliced>
void BM_Ours(benchmark::State& state)
{
    const int length = int(state.range(0)) * kRate;
    const auto ir = makeResponse(length);
    const float* irs[kChannels] = {ir[0].data(), ir[1].data()};
    auto ours = std::make_unique<Ours>();
    ours->c.init();
    ours->set(irs, length);
    ours->c.setSampleRate(float(kRate), 0, 1);
    ours->c.resume(false);

    auto in = makeInput();
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kCall));
    const float* inPtr[kChannels] = {in[0].data(), in[1].data()};
    float* outPtr[kChannels] = {out[0].data(), out[1].data()};

    // Per-call cost as the calling thread's CPU time: what the convolver spends, without the
    // preemptions of a shared machine.
    auto threadNs = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
    };
    std::vector<float> perCall;
    perCall.reserve(1 << 22);
    for (auto _ : state) {
        if (kSliced && perCall.size() < perCall.capacity()) {
            const double t0 = threadNs();
            ours->c.processBuffer(inPtr, outPtr, kCall);
            perCall.push_back(float(threadNs() - t0));
        } else {
            ours->c.processBuffer(inPtr, outPtr, kCall);
        }
        benchmark::DoNotOptimize(out[0].data());
    }
    if (kSliced && !perCall.empty()) {
        if (const char* dump = std::getenv("CONVOLVER_BENCH_DUMP")) {
            if (FILE* f = std::fopen(dump, "w")) {
                for (float v : perCall)
                    std::fprintf(f, "%.0f\n", double(v));
                std::fclose(f);
            }
        }
        double mean = 0.0;
        for (float v : perCall)
            mean += v;
        mean /= double(perCall.size());
        const std::size_t k = std::min(perCall.size() - 1, perCall.size() * 99 / 100);
        std::nth_element(perCall.begin(), perCall.begin() + std::ptrdiff_t(k), perCall.end());
        state.counters["mean_ns"] = mean;
        state.counters["p99_ns"] = perCall[k];
        state.counters["p99_over_mean"] = perCall[k] / mean;
    }
    ours->c.deInit();
}

void BM_Zita(benchmark::State& state)
{
    const int length = int(state.range(0)) * kRate;
    auto ir = makeResponse(length);
    auto peer = std::make_unique<Convproc>();
    peer->set_options(Convproc::OPT_VECTOR_MODE | Convproc::OPT_LATE_CONTIN);
    if (peer->configure(kChannels, kChannels, uint32_t(length), kCall, Convproc::MINPART, Convproc::MAXPART, 0.0f) !=
        0) {
        state.SkipWithError("the peer refuses the configuration");
        return;
    }
    for (int c = 0; c < kChannels; ++c)
        peer->impdata_create(uint32_t(c), uint32_t(c), 1, ir[std::size_t(c)].data(), 0, length);
    if (peer->start_process(0, SCHED_OTHER) != 0) {
        state.SkipWithError("the peer does not start");
        return;
    }
    auto in = makeInput();
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kCall));
    const std::size_t bytes = sizeof(float) * kCall;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c)
            std::memcpy(peer->inpdata(uint32_t(c)), in[std::size_t(c)].data(), bytes);
        // Synchronous: a call waits for the worker threads' levels that are due, as a real-time
        // caller never outruns them; all of their work counts in the process's CPU time.
        peer->process(true);
        for (int c = 0; c < kChannels; ++c)
            std::memcpy(out[std::size_t(c)].data(), peer->outdata(uint32_t(c)), bytes);
        benchmark::DoNotOptimize(out[0].data());
    }
    if (peer->state() != Convproc::ST_PROC)
        state.SkipWithError("the peer stopped processing");
    // The peer is left running idle (its threads wait on their semaphores, costing no CPU time):
    // stopping it while its levels finish their cycles is not reliable on a loaded machine, and
    // the process ends after the run.
    peer.release();
}

// Ours in the split-radix tables' own arrays; FFTW measured on arrays of its own.
void BM_SplitRadixVsFFTW(benchmark::State& state)
{
    using OV::DSP::SplitRadixFFT;
    const int s = int(state.range(0));
    const int n = 2 * s;
    auto fl = [](std::size_t k) { return static_cast<float*>(fftwf_malloc(sizeof(float) * k)); };
    float* cosT = fl(std::size_t(n));
    float* sinT = fl(std::size_t(n));
    const auto un = static_cast<std::size_t>(n), us = static_cast<std::size_t>(s);
    std::vector<int32_t> longRev(un), shortRev(us), partner(us), firstPartner(us / 4);
    OV::DSP::SplitRadixTables t;
    t.size = s;
    t.cosTable = cosT;
    t.minusSinTable = sinT;
    t.longReversal = longRev.data();
    t.shortReversal = shortRev.data();
    t.partner = partner.data();
    t.firstPartner = firstPartner.data();
    SplitRadixFFT::fillTables(t);
    SplitRadixFFT::Lists lists;
    SplitRadixFFT::SplitRadixFFT_build(s, lists);
    t.forwardPositions = lists.forwardPositions.data() + 1;
    t.forwardFlags = lists.forwardFlags.data() + 1;
    t.forwardTwiddles = lists.forwardTwiddles.data() + 1;
    t.forwardFinalStart = lists.forwardFinalStart;
    t.forwardLength = int32_t(lists.forwardPositions.size() - 1);
    t.forwardEnd = t.forwardLength - (s / 2 + 1);
    t.inversePositions = lists.inversePositions.data() + 1;
    t.inverseFlags = lists.inverseFlags.data() + 1;
    t.inverseTwiddles = lists.inverseTwiddles.data() + 1;
    t.inverseFinalStart = lists.inverseFinalStart;
    t.inverseLength = int32_t(lists.inversePositions.size() - 1);
    t.inverseEnd = t.inverseLength - s;

    std::mt19937 rng(5u);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(un);
    for (float& v : x)
        v = d(rng);
    float* re = fl(std::size_t(n));
    float* im = fl(std::size_t(n));
    float* fin = fl(std::size_t(n));
    float* fre = fl(std::size_t(s + 1));
    float* fim = fl(std::size_t(s + 1));
    fftwf_iodim dim{n, 1, 1};
    fftwf_plan plan = fftwf_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, fin, fre, fim, FFTW_MEASURE);
    std::memcpy(fin, x.data(), sizeof(float) * std::size_t(n));

    using Clock = std::chrono::steady_clock;
    double oursNs = 0.0, fftwNs = 0.0;
    int64_t runs = 0;
    const int reps = std::max(1, 65536 / n);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < reps; ++r) {
            std::memcpy(re, x.data(), sizeof(float) * std::size_t(n));
            SplitRadixFFT::FastSplitRadixFFT(t, re, im);
            benchmark::DoNotOptimize(re);
        }
        const auto t1 = Clock::now();
        for (int r = 0; r < reps; ++r) {
            std::memcpy(fin, x.data(), sizeof(float) * std::size_t(n));
            fftwf_execute_split_dft_r2c(plan, fin, fre, fim);
            benchmark::DoNotOptimize(fre);
        }
        const auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        fftwNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        runs += reps;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    // The overlap-save inverse of the same size, for the convolvers' balance of their windows.
    std::vector<float> ring(2 * un, 0.0f), workRe(un), workIm(un);
    const auto i0 = Clock::now();
    for (int r = 0; r < reps; ++r) {
        OV::DSP::SplitRadixCursor c = SplitRadixFFT::start(s);
        SplitRadixFFT::inverseSlice(t, c, t.inverseEnd, re, im, workRe.data(), workIm.data(), ring.data(), n,
                                    2 * n - 1);
        benchmark::DoNotOptimize(ring.data());
    }
    state.counters["inverse_ns"] = std::chrono::duration<double, std::nano>(Clock::now() - i0).count() / reps;
    state.counters["ours_ns"] = oursNs / double(runs);
    state.counters["fftw_ns"] = fftwNs / double(runs);
    state.counters["x_fftw"] = oursNs / fftwNs;
    fftwf_destroy_plan(plan);
    for (float* p : {cosT, sinT, re, im, fin, fre, fim})
        fftwf_free(p);
}

} // namespace

BENCHMARK(BM_Zita)->Arg(1)->Arg(10)->Arg(60)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours<Plain, true>)->Name("BM_Convolver")->Arg(1)->Arg(10)->Arg(60)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours<Fftw, false>)->Name("BM_Convolver_FFTW")->Arg(1)->Arg(10)->Arg(60)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours<Latency, true>)->Name("BM_Convolver_with_Latency")->Arg(1)->Arg(10)->Arg(60)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitRadixVsFFTW)->RangeMultiplier(2)->Range(64, 1048576)->UseManualTime()->Unit(benchmark::kMicrosecond);
