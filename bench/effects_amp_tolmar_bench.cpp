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
#include "Engine/Voice/BProcessData.h"

#include "gp/FloatEnv.h"

#include "BenchPool.h"
#include "EffectPeerBench.h"
#include "LadspaHost.h"
#include "Lv2Host.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kFrames = 256;
constexpr int kReps = 8;
using Clock = std::chrono::steady_clock;

double nsSince(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::nano>(b - a).count();
}

std::unique_ptr<BEffectTolmar> made(float rate, bool mono, std::vector<std::vector<float>>& in,
                                    std::vector<std::vector<float>>& out)
{
    tessora::bench::EnsureGlobalPool();
    auto fx = std::make_unique<BEffectTolmar>();
    fx->SetNumChannels(kChannels);
    fx->Initialize(rate);
    BParFX block;
    block.effectType = BParFX::typeTolmar;
    BParFXTolmar& t = block.tolmar;
    t.leadChannel = true;
    t.tl_pregainrhythm = t.tl_pregainlead = 0.5f;
    t.tl_bass = t.tl_mid = t.tl_treble = t.tl_postgain = 0.5f;
    t.tl_resonance = t.tl_presence = 0.5f;
    t.mono = mono;
    block.SetObj(nullptr, fx.get());
    fx->Reset();
    fx->SetBlockSize(kFrames);
    for (int c = 0; c < kChannels; ++c) {
        fx->SetSourceBuffer(in[c].data(), c);
        fx->SetDestBuffer(out[c].data(), c);
    }
    return fx;
}

struct Buffers {
    std::vector<std::vector<float>> in = std::vector<std::vector<float>>(kChannels, std::vector<float>(kFrames));
    std::vector<std::vector<float>> out = std::vector<std::vector<float>>(kChannels, std::vector<float>(kFrames));
    std::vector<std::vector<float>> monoOut = std::vector<std::vector<float>>(kChannels, std::vector<float>(kFrames));
    std::vector<std::vector<float>> peerOut = std::vector<std::vector<float>>(kChannels, std::vector<float>(kFrames));
    Buffers() { tessora::bench::FillNoise(in, 4711u, 0.3f); }
};

// Times the stereo model, the mono model and `peer` block by block over the same input.
void runModelBeside(benchmark::State& state, float rate, Buffers& buf, const std::function<void()>& peer)
{
    auto stereo = made(rate, false, buf.in, buf.out);
    auto mono = made(rate, true, buf.in, buf.monoOut);
    auto data = std::make_unique<BProcessData>();
    OV::GP::FloatEnvScope fenv;
    // One untimed block on every side first: some plugins do their set-up in their first run.
    stereo->Process(*data, true);
    mono->Process(*data, true);
    peer();
    double oursNs = 0.0, monoNs = 0.0, peerNs = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < kReps; ++r) {
            stereo->SetHasSignal(true);
            stereo->Process(*data, true);
        }
        const auto t1 = Clock::now();
        for (int r = 0; r < kReps; ++r) {
            mono->SetHasSignal(true);
            mono->Process(*data, true);
        }
        const auto t2 = Clock::now();
        for (int r = 0; r < kReps; ++r)
            peer();
        const auto t3 = Clock::now();
        oursNs += nsSince(t0, t1);
        monoNs += nsSince(t1, t2);
        peerNs += nsSince(t2, t3);
        blocks += kReps;
        state.SetIterationTime(nsSince(t0, t1) * 1e-9);
    }
    tessora::bench::ReportPeerCounters(state, static_cast<double>(blocks), kFrames, kChannels, oursNs, peerNs);
    state.counters["x_mono"] = oursNs > 0.0 ? monoNs / oursNs : 0.0;
}

void BM_TolmarVsAmpVTS(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    Buffers buf;
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    for (int c = 0; c < kChannels; ++c) {
        peers.push_back(std::make_unique<bench::LadspaHost>("caps.so", "AmpVTS", static_cast<unsigned long>(rate)));
        bench::LadspaHost& p = *peers.back();
        if (!p.ok()) {
            state.SkipWithError(p.error().c_str());
            return;
        }
        p.setControl("over", 1.0f);
        p.setControl("gain", 0.5f);
        p.connectInput(0, buf.in[c].data());
        p.connectOutput(0, buf.peerOut[c].data());
        p.activate();
    }
    runModelBeside(state, rate, buf, [&] {
        for (auto& p : peers)
            p->run(kFrames);
    });
}

void BM_TolmarVsGxAmpStereo(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    Buffers buf;
    bench::Lv2Host peer("http://guitarix.sourceforge.net/plugins/gx_amp_stereo#GUITARIX_ST", rate, kFrames);
    if (!peer.ok()) {
        state.SkipWithError(peer.error().c_str());
        return;
    }
    for (std::size_t c = 0; c < std::min<std::size_t>(kChannels, peer.numAudioInputs()); ++c)
        peer.connectInput(c, buf.in[c].data());
    for (std::size_t c = 0; c < std::min<std::size_t>(kChannels, peer.numAudioOutputs()); ++c)
        peer.connectOutput(c, buf.peerOut[c].data());
    peer.activate();
    runModelBeside(state, rate, buf, [&] { peer.run(kFrames); });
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
    Buffers buf;
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    for (int c = 0; c < kChannels; ++c) {
        peers.push_back(
            std::make_unique<bench::LadspaHost>("caps.so", "ToneStack", static_cast<unsigned long>(rate)));
        bench::LadspaHost& p = *peers.back();
        if (!p.ok()) {
            state.SkipWithError(p.error().c_str());
            return;
        }
        p.setControl("bass", 0.5f);
        p.setControl("mid", 0.5f);
        p.setControl("treble", 0.5f);
        p.connectInput(0, buf.in[c].data());
        p.connectOutput(0, buf.peerOut[c].data());
        p.activate();
    }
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
