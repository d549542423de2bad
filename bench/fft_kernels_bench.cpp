// The morph filter's spectral product (DoConvolveInt) beside a plain complex-multiply loop over
// the same 1601 bins of interleaved spectra, compiled with the build's own flags. Responses of
// unit magnitude keep the spectrum's size from drifting over the iterations. The time is the
// kernel's; x_plain = kernel / loop.
#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectDYX.h"
#include "Engine/Effect/BFFTW_Engine.h"
#include "Engine/Samples/BSample.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kBins = BFFTW_Engine::kSpectrumValues;

// The straightforward form: (x a) b per bin, Nyquist bin by parts.
[[gnu::noinline]] void plainProduct(BComplex* x, const BComplex* a, const BComplex* b)
{
    for (int j = 0; j < 1600; ++j) {
        const float tr = x[j].re * a[j].re - x[j].im * a[j].im;
        const float ti = x[j].re * a[j].im + x[j].im * a[j].re;
        x[j].re = tr * b[j].re - ti * b[j].im;
        x[j].im = tr * b[j].im + ti * b[j].re;
    }
    x[1600].re = x[1600].re * a[1600].re * b[1600].re;
    x[1600].im = x[1600].im * a[1600].im * b[1600].im;
}

void BM_DoConvolveIntVsPlainLoop(benchmark::State& state)
{
    auto fft = std::make_unique<BFFTW_Engine>();
    auto fx = std::make_unique<BEffectDYX<2>>();
    fx->SetFFTEngine(fft.get());
    std::vector<BComplex> a(kBins), b(kBins), plain(2 * kBins);
    for (int j = 0; j < kBins; ++j) {
        a[j] = {std::cos(0.01f * j), std::sin(0.01f * j)};
        b[j] = {std::cos(0.03f * j), -std::sin(0.03f * j)};
    }
    auto* spectra = reinterpret_cast<BComplex*>(fft->Spectra(0));
    for (int j = 0; j < 2 * kBins; ++j)
        spectra[j] = plain[j] = {std::sin(0.1f * j), std::cos(0.2f * j)};

    using Clock = std::chrono::steady_clock;
    double kernelNs = 0.0, plainNs = 0.0;
    std::int64_t calls = 0;
    constexpr int kReps = 64;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < kReps; ++r)
            fx->DoConvolveInt(0, r & 1, a.data(), b.data());
        const auto t1 = Clock::now();
        for (int r = 0; r < kReps; ++r)
            plainProduct(plain.data() + (r & 1) * kBins, a.data(), b.data());
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(spectra);
        benchmark::DoNotOptimize(plain.data());
        const double k = std::chrono::duration<double, std::nano>(t1 - t0).count();
        kernelNs += k;
        plainNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        calls += kReps;
        state.SetIterationTime(k * 1e-9);
    }
    state.counters["ns_per_spectrum"] = kernelNs / static_cast<double>(calls);
    state.counters["plain_ns_per_spectrum"] = plainNs / static_cast<double>(calls);
    state.counters["x_plain"] = plainNs > 0.0 ? kernelNs / plainNs : 0.0;
}

} // namespace

BENCHMARK(BM_DoConvolveIntVsPlainLoop)->UseManualTime();
