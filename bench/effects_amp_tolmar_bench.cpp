// Tolmar beside Debian's amp plugins, in one run: two channels of noise at 44.1 and 96 kHz in
// blocks of 256 frames. The whole model runs beside caps' AmpVTS (LADSPA, one instance per
// channel, "over" = 1, its four-times setting) and guitarix's gx_amp_stereo (LV2, one stereo
// instance, its defaults); its tone stack alone runs beside caps' ToneStack (LADSPA, one instance
// per channel). The time is ours; the counters give each side's nanoseconds per channel frame,
// x_peer = ours / peer and, for the model, x_mono = mono-switch cost / stereo cost. The tone stack
// row times our fourth-order design at the host rate (as the peer runs) and reports in x_4x its
// cost at the model's own four-times rate against the peer. Without a plugin the benchmark skips
// with the host's reason. Both sides run in the engine's block environment (denormals flushed).

#include <benchmark/benchmark.h>

#include "Engine/Effect/BEffectTolmar.h"
#include "Engine/Effect/BTolmarDesign.h"
#include "Engine/Parameters/BParFX.h"

#include "gp/FloatEnv.h"

#include "AmpPeerBench.h"
// Named here as well: the build links liblilv into the benches that name its host.
#include "Lv2Host.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = tessora::bench::kAmpChannels;
constexpr int kFrames = tessora::bench::kAmpFrames;
constexpr int kReps = 8;
using Clock = std::chrono::steady_clock;

double nsSince(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::nano>(b - a).count();
}

std::function<void(BParFX&)> tolmarValues(bool mono)
{
    return [mono](BParFX& b) {
        BParFXTolmar& t = b.tolmar;
        t.leadChannel = true;
        t.tl_pregainrhythm = t.tl_pregainlead = 0.5f;
        t.tl_bass = t.tl_mid = t.tl_treble = t.tl_postgain = 0.5f;
        t.tl_resonance = t.tl_presence = 0.5f;
        t.mono = mono;
    };
}

const tessora::bench::AmpMaker kTolmar =
    tessora::bench::AmpMakerOf<BEffectTolmar>(BParFX::typeTolmar, tolmarValues);

// The model primes every side with one untimed block: some plugins do their set-up in their
// first run.
void BM_TolmarVsAmpVTS(benchmark::State& state)
{
    tessora::bench::RunAmpVsAmpVTS(state, kTolmar, true);
}

void BM_TolmarVsGxAmpStereo(benchmark::State& state)
{
    tessora::bench::RunAmpVsGxAmpStereo(state, kTolmar, true);
}

// Our tone stack over one channel block: the model's double-precision direct form, `steps`
// samples per input sample (1 at the host rate, 4 as inside the model).
void toneStackBlock(const tolmar::Coefficients4& c, tolmar::History4& h, const float* in, float* out, int steps)
{
    for (int n = 0; n < kFrames; ++n) {
        double y = 0.0;
        for (int j = 0; j < steps; ++j)
            y = tolmar::runFilter(c, h, in[n]);
        out[n] = static_cast<float>(y);
    }
}

void BM_TolmarToneStackVsToneStack(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    tessora::bench::AmpBuffers buf;
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    if (!tessora::bench::OpenCapsPerChannel(state, "ToneStack", rate, {{"bass", 0.5f}, {"mid", 0.5f}, {"treble", 0.5f}},
                                            buf, peers))
        return;
    const tolmar::Prototype proto = tolmar::toneStackPrototype(0.5, 0.5, tolmar::readTable(tolmar::s_cfLogPot522Table, 0.5f),
                                                               tolmar::readTable(tolmar::s_cfLogPot516Table, 0.5f));
    const tolmar::Coefficients4 host = tolmar::bilinear(proto, 2.0 * rate);
    const tolmar::Coefficients4 four = tolmar::bilinear(proto, 8.0 * rate);
    tolmar::History4 h[kChannels], h4[kChannels];
    OV::GP::FloatEnvScope fenv;
    for (auto& p : peers)
        p->run(kFrames);
    double oursNs = 0.0, fourNs = 0.0, peerNs = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < kReps; ++r)
            for (int c = 0; c < kChannels; ++c)
                toneStackBlock(host, h[c], buf.in[c].data(), buf.out[c].data(), 1);
        benchmark::DoNotOptimize(buf.out[0].data());
        const auto t1 = Clock::now();
        for (int r = 0; r < kReps; ++r)
            for (int c = 0; c < kChannels; ++c)
                toneStackBlock(four, h4[c], buf.in[c].data(), buf.monoOut[c].data(), 4);
        benchmark::DoNotOptimize(buf.monoOut[0].data());
        const auto t2 = Clock::now();
        for (int r = 0; r < kReps; ++r)
            for (auto& p : peers)
                p->run(kFrames);
        const auto t3 = Clock::now();
        oursNs += nsSince(t0, t1);
        fourNs += nsSince(t1, t2);
        peerNs += nsSince(t2, t3);
        blocks += kReps;
        state.SetIterationTime(nsSince(t0, t1) * 1e-9);
    }
    tessora::bench::ReportPeerCounters(state, static_cast<double>(blocks), kFrames, kChannels, oursNs, peerNs);
    state.counters["x_4x"] = peerNs > 0.0 ? fourNs / peerNs : 0.0;
}

} // namespace

BENCHMARK(BM_TolmarVsAmpVTS)->Arg(44100)->Arg(96000)->UseManualTime();
BENCHMARK(BM_TolmarVsGxAmpStereo)->Arg(44100)->Arg(96000)->UseManualTime();
BENCHMARK(BM_TolmarToneStackVsToneStack)->Arg(44100)->Arg(96000)->UseManualTime();
