// The feedback compressor core beside zam-plugins' "ZamCompX2" and the delay's peak limiter beside
// swh "fastLookaheadLimiter" (LADSPA), stereo, a loud two-tone signal, at 48 and 96 kHz, blocks
// of 256 frames (the cores in control blocks of 32 with a control tick before each, as their
// owners drive them; the limiter also frame by frame, through processAudio and inline as the
// delay core calls it). Each iteration runs one block of ours (the timed part) and one of the
// peer; counters give both times per channel frame and x_peer = ours / peer (targets: the
// compressor <= 1 and within 2x, the limiter <= 1). A missing peer skips with a message.
#include <benchmark/benchmark.h>

#include "LadspaHost.h"
#include "dsp/FBComp.h"
#include "dsp/Limiter.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kFrames = 256;

struct Peer {
    const char* library;
    const char* label;
};

void fillSignal(std::vector<float>& in, int channel, float rate)
{
    const float k = 44100.0f / rate;
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 1.4f * std::sin(0.031f * k * static_cast<float>(i) + static_cast<float>(channel)) +
                0.7f * std::sin(0.0071f * k * static_cast<float>(i));
}

template <class Core, class Setup, class PeerSetup>
void runDynamics(benchmark::State& state, const Peer& peerInfo, unsigned callFrames, Setup setup, PeerSetup peerSetup)
{
    const float rate = static_cast<float>(state.range(0));
    bench::LadspaHost peer(peerInfo.library, peerInfo.label, static_cast<unsigned long>(rate));
    if (!peer.ok() || peer.numAudioInputs() < kChannels || peer.numAudioOutputs() < kChannels) {
        state.SkipWithError(peer.ok() ? "peer has fewer than two audio channels" : peer.error().c_str());
        return;
    }
    std::vector<std::vector<float>> in(4, std::vector<float>(kFrames)), out(kChannels, std::vector<float>(kFrames)),
        peerOut(kChannels, std::vector<float>(kFrames));
    for (int c = 0; c < 4; ++c)
        fillSignal(in[c], c % kChannels, rate);
    for (std::size_t c = 0; c < peer.numAudioInputs(); ++c)
        peer.connectInput(c, in[c % kChannels].data());
    for (std::size_t c = 0; c < kChannels; ++c)
        peer.connectOutput(c, peerOut[c].data());
    peerSetup(peer);
    peer.activate();

    auto core = std::make_unique<Core>();
    setup(*core, rate);

    using Clock = std::chrono::steady_clock;
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int start = 0; start < kFrames; start += 32) {
            core->processControlRate();
            if constexpr (requires { core->inlineState(); }) {
                // callFrames 0: the inline one-frame form, as the delay core's loops call it, its
                // state held through the frames between control ticks.
                if (callFrames == 0) {
                    auto held = core->inlineState();
                    for (int at = start; at < start + 32; ++at) {
                        float l = in[0][at], r = in[1][at];
                        core->processFrameInPlace(held, l, r);
                        out[0][at] = l;
                        out[1][at] = r;
                    }
                    core->storeInlineState(held);
                    continue;
                }
            }
            for (int at = start; at < start + 32; at += static_cast<int>(callFrames)) {
                const float* ip[4] = {in[0].data() + at, in[1].data() + at, in[2].data() + at, in[3].data() + at};
                float* op[2] = {out[0].data() + at, out[1].data() + at};
                core->processAudio(ip, op, callFrames, nullptr, 0);
            }
        }
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        peer.run(kFrames);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        const double oursBlock = std::chrono::duration<double>(t1 - t0).count();
        ours += oursBlock;
        theirs += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(oursBlock);
    }
    const double chFrames = static_cast<double>(state.iterations()) * kFrames * kChannels;
    state.SetItemsProcessed(static_cast<std::int64_t>(chFrames));
    state.counters["ns_ours"] = ours * 1e9 / chFrames;
    state.counters["ns_peer"] = theirs * 1e9 / chFrames;
    state.counters["x_peer"] = theirs > 0.0 ? ours / theirs : 0.0;
}

const Peer kZamCompX2{"ZamCompX2-ladspa.so", "ZamCompX2"};
const Peer kFastLookahead{"fast_lookahead_limiter_1913.so", "fastLookaheadLimiter"};

// Defaults of both (ours: +7 dB in, ratio 4, 20 ms / 200 ms, 4 iterations, linked); the peer at
// ratio 4, 20 ms / 200 ms, threshold -12 dB, stereo detection, so both reduce the gain.
// range(1): 1 for 4 feedback iterations per sample (the default), 0 for 2.
void BM_FBComp(benchmark::State& state)
{
    const float precision = static_cast<float>(state.range(1));
    runDynamics<OV::DSP::FBComp>(
        state, kZamCompX2, 32,
        [precision](OV::DSP::FBComp& c, float rate) {
            c.onInit();
            c.setParameter(OV::DSP::FBComp::kHighPrecision, precision);
            c.onSetSampleRate(rate, 32);
            c.onReset();
            c.m_numInputChannels = c.m_numOutputChannels = kChannels;
            c.onResume();
        },
        [](bench::LadspaHost& p) {
            p.setControl("Attack", 20.0f);
            p.setControl("Release", 200.0f);
            p.setControl("Knee", 3.0f);
            p.setControl("Ratio", 4.0f);
            p.setControl("Threshold", -12.0f);
            p.setControl("Stereo Detection", 1.0f);
        });
}

// The delay core's settings (0 dB in and out, 3 s release) with the input gain at +6 dB so the
// limiter works; the peer at +6 dB, limit 0 dB, release 0.5 s. range(1): frames per call, 32 (a
// control block) or 1 through processAudio, or 0: processFrameInPlace frame by frame, inline, as
// the delay core's feedback loops call it.
void BM_Limiter(benchmark::State& state)
{
    runDynamics<OV::DSP::Limiter>(
        state, kFastLookahead, static_cast<unsigned>(state.range(1)),
        [](OV::DSP::Limiter& l, float rate) {
            l.onSetSampleRate(rate, 32);
            l.setParameter(0, 0.85f);
            l.setParameter(1, 0.5f);
            l.setParameter(2, 1.0f);
            l.setParameter(3, 0.0f);
            l.setParameter(4, 0.0f);
            l.onResume();
        },
        [](bench::LadspaHost& p) {
            p.setControl("Input gain", 6.0f);
            p.setControl("Limit", 0.0f);
            p.setControl("Release", 0.5f);
        });
}

void ratesAndPrecision(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"rate", "fourIterations"})->ArgsProduct({{48000, 96000}, {1, 0}})->UseManualTime();
}

} // namespace

BENCHMARK(BM_FBComp)->Name("BM_FBComp_vs_ZamCompX2")->Apply(ratesAndPrecision);
BENCHMARK(BM_Limiter)
    ->Name("BM_Limiter_vs_fastLookaheadLimiter")
    ->ArgNames({"rate", "framesPerCall"})
    ->ArgsProduct({{48000, 96000}, {32, 1, 0}})
    ->UseManualTime();
