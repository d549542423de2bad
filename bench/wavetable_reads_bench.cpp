// The wavetable oscillator's table reads, one output sample's worth per iteration: the Medium
// read in four lanes beside its scalar form, and the High and Best reads (eight windowed-sinc
// reads of main and quadrature tables) with shared weight builds beside one build per read.
// Reads walk the phase at 440 Hz and 5 kHz at 44.1 kHz over a table of four random frames.

#include "Engine/Machine/Wavetable/WavetableOscillator.h"
#include "Engine/Machine/Wavetable/WavetableReads.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include <xmmintrin.h>

namespace {

namespace wt = ov::moldari::dsp::wavetable;
using ov::moldari::dsp::WavetableOscillator;
using ov::moldari::dsp::WindowedSinc;
using ov::moldari::dsp::WinSincInterpolator;

const wt::FrameList& frames()
{
    static const wt::FrameList table = [] {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        wt::FrameList f(4, wt::MipMap(wt::kMipMapLength, 0.0f));
        for (wt::MipMap& m : f)
            for (float& x : m)
                x = value(rng);
        return f;
    }();
    return table;
}

// The state of one tone: increment, level pair and fraction, and a position between frames.
struct Tone {
    float increment;
    std::uint64_t level = 0;
    std::uint64_t next = 0;
    float fraction = 0.0f;
    float phase = 0.0f;

    explicit Tone(double hz) : increment(static_cast<float>(hz / 44100.0))
    {
        wt::selectMipMapLevels(1.0f / increment, level, next, fraction);
    }
    wt::mipMapReadIndeces places()
    {
        wt::mipMapReadIndeces r;
        wt::setFramePlaces(r, 4, 0.4f);
        wt::setReadPlaces(r, phase, level, next, increment);
        phase += increment;
        if (phase > 1.0f)
            phase -= 1.0f;
        return r;
    }
};

template <bool Lanes>
void BM_Medium(benchmark::State& state)
{
    Tone tone(static_cast<double>(state.range(0)));
    const wt::FrameList& f = frames();
    for (auto _ : state) {
        const wt::mipMapReadIndeces r = tone.places();
        float v;
        float q;
        if constexpr (Lanes) {
            v = wt::readMipMap(f, r, tone.fraction);
            q = wt::readMipMap(f, r, tone.fraction);
        } else {
            v = wt::readMipMapScalar(f, r, tone.fraction);
            q = wt::readMipMapScalar(f, r, tone.fraction);
        }
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(q);
    }
    state.SetItemsProcessed(state.iterations());
}

// Shared: readSinc (one weight build per level, or one for both when they match). PerRead: the
// eight interpWS calls, a build each. Plain: the four reads of the main tables only, as without
// the shift. Counter taps: taps per read (both wings).
template <int Quality, bool Shared, bool Quadrature = true>
void BM_Sinc(benchmark::State& state)
{
    const WindowedSinc& kernel = Quality == 2 ? WavetableOscillator::wSincHigh : WavetableOscillator::wSincUltra;
    auto ip = std::make_unique<WinSincInterpolator>();
    Tone tone(static_cast<double>(state.range(0)));
    const wt::FrameList& f = frames();
    for (auto _ : state) {
        const wt::mipMapReadIndeces r = tone.places();
        if constexpr (Shared) {
            const wt::SincValues v = wt::readSinc<Quadrature>(*ip, kernel, f, f, r, tone.fraction);
            benchmark::DoNotOptimize(v);
        } else {
            float s = 0.0f;
            for (int k = 0; k < 2; ++k)
                for (std::uint64_t frame : {r.frameIndex, r.frameIndexNext}) {
                    s += ip->interpWS(kernel, r.sincRatio, r.readIndex, r.readFraction, f[frame].data());
                    s += ip->interpWS(kernel, r.sincRatioNext, r.readIndexNext, r.readFractionNext, f[frame].data());
                }
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(state.iterations());
    const wt::mipMapReadIndeces r = tone.places();
    ip->prepareWS(kernel, r.sincRatio, r.readFraction);
    state.counters["window"] = static_cast<double>(ip->windowBefore() + ip->windowAfter() + 1);
}

// Four-lane multiply and add throughput: eight independent accumulators, 8 operations of 4 lanes
// per step (items: lane operations).
void BM_LanePeak(benchmark::State& state)
{
    __m128 a[8];
    for (int k = 0; k < 8; ++k)
        a[k] = _mm_set1_ps(1.0f + 0.001f * static_cast<float>(k));
    const __m128 m = _mm_set1_ps(0.999999f);
    const __m128 c = _mm_set1_ps(1e-7f);
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i)
            for (int k = 0; k < 8; ++k)
                a[k] = _mm_add_ps(_mm_mul_ps(a[k], m), c);
        for (int k = 0; k < 8; ++k)
            benchmark::DoNotOptimize(a[k]);
    }
    state.SetItemsProcessed(state.iterations() * 64 * 8 * 2 * 4);
}

} // namespace

BENCHMARK(BM_Medium<true>)->Arg(440)->Arg(5000);
BENCHMARK(BM_Medium<false>)->Arg(440)->Arg(5000);
BENCHMARK(BM_Sinc<2, true>)->Arg(440)->Arg(5000);
BENCHMARK(BM_Sinc<2, false>)->Arg(440)->Arg(5000);
BENCHMARK(BM_Sinc<3, true>)->Arg(440)->Arg(5000);
BENCHMARK(BM_Sinc<3, false>)->Arg(440)->Arg(5000);
BENCHMARK(BM_Sinc<3, true, false>)->Arg(440)->Arg(5000);
BENCHMARK(BM_LanePeak);
