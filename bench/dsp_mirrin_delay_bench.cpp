// The multi-mode delay core (Mirrin Delay), stereo noise in control periods of 32 frames as the
// effect wrapper drives it: Modern single in the low-CPU state beside calf's Vintage Delay (LV2),
// the Tape style beside swh's tapeDelay (LADSPA, mono: one instance per channel), and every style
// and modulation mode, in the feedback loop and after it, at 44.1 and 96 kHz, beside Modern single
// at the same rate. The time is ours; x_peer = ours / peer (for the style and mode rows the peer
// is Modern single). Without a plugin the peer benchmark skips with the host's reason.

#include <benchmark/benchmark.h>

#include "dsp/FXFDelay.h"

#include "EffectPeerBench.h"
#include "LadspaHost.h"
#include "Lv2Host.h"

#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kPeriod = 32;
constexpr int kFrames = 512;

std::unique_ptr<OV::DSP::FXFDelay> makeDelay(float rate, float style, int mode, bool inFeedback)
{
    auto d = std::make_unique<OV::DSP::FXFDelay>();
    d->setNumInputChannels(2);
    d->setNumOutputChannels(2);
    d->onInit();
    d->onSetSampleRate(rate, kPeriod);
    d->onReset();
    const std::pair<unsigned, float> values[] = {{0, 0.762405f}, {1, 0.762405f}, {4, 0.5f},  {17, 0.5f},
                                                 {18, 0.5f},     {19, 0.5f},     {20, 0.5f}, {22, 0.5f},
                                                 {10, 0.2f},     {5, 0.5f},      {89, style}};
    for (const auto& [i, v] : values)
        d->setParameter(i, v);
    // The mode and its placement straight on the core, as the parameter handlers leave them.
    d->rawParams[46] = static_cast<float>(mode) / 8.0f;
    bool* flags[] = {nullptr,
                     &d->phaserInFeedback,
                     &d->flangerInFeedback,
                     &d->chorusInFeedback,
                     &d->freqShifterInFeedback,
                     &d->filterInFeedback,
                     &d->pitchShifterInFeedback,
                     &d->microShifterInFeedback};
    if (mode > 0 && inFeedback) {
        *flags[mode] = true;
        d->anyInFeedback = true;
    }
    d->setModulationMode();
    d->onResume();
    return d;
}

void render(OV::DSP::FXFDelay& d, const float* const* in, float* const* out)
{
    for (int pos = 0; pos < kFrames; pos += kPeriod) {
        const float* i[2] = {in[0] + pos, in[1] + pos};
        float* o[2] = {out[0] + pos, out[1] + pos};
        d.processControlRate();
        d.processAudio(i, o, kPeriod, nullptr, 0);
    }
}

struct Buffers {
    std::vector<std::vector<float>> in = std::vector<std::vector<float>>(kChannels, std::vector<float>(kFrames));
    std::vector<std::vector<float>> out = in;
    std::vector<std::vector<float>> peerOut = in;
    const float* inPtr[2];
    float* outPtr[2];
    float* peerPtr[2];
    Buffers()
    {
        tessora::bench::FillNoise(in, 4321u, 0.3f);
        for (int c = 0; c < kChannels; ++c) {
            inPtr[c] = in[c].data();
            outPtr[c] = out[c].data();
            peerPtr[c] = peerOut[c].data();
        }
    }
};

void BM_ModernSingleVsCalfVintageDelay(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    Buffers b;
    bench::Lv2Host peer("http://calf.sourceforge.net/plugins/VintageDelay", rate);
    if (!peer.ok()) {
        state.SkipWithError("calf Vintage Delay not available");
        return;
    }
    peer.connectInput(0, b.in[0].data());
    peer.connectInput(1, b.in[1].data());
    peer.connectOutput(0, b.peerOut[0].data());
    peer.connectOutput(1, b.peerOut[1].data());
    peer.activate();
    auto d = makeDelay(rate, 0.0f, 0, false);
    tessora::bench::TimeBesidePeer(
        state, 4, kFrames, kChannels, [&] { render(*d, b.inPtr, b.outPtr); }, [&] { peer.run(kFrames); },
        {b.outPtr[0], b.peerPtr[0]});
}

void BM_TapeVsSwhTapeDelay(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    Buffers b;
    std::vector<std::unique_ptr<bench::LadspaHost>> peers;
    if (!tessora::bench::OpenPeers(state, kChannels, peers, "tape_delay_1211.so", "tapeDelay",
                                   static_cast<unsigned long>(rate)))
        return;
    for (int c = 0; c < kChannels; ++c) {
        peers[c]->connectInput(0, b.in[c].data());
        peers[c]->connectOutput(0, b.peerOut[c].data());
        peers[c]->activate();
    }
    auto d = makeDelay(rate, 0.4f, 0, false);
    tessora::bench::TimeBesidePeer(
        state, 4, kFrames, kChannels, [&] { render(*d, b.inPtr, b.outPtr); },
        [&] {
            for (auto& p : peers)
                p->run(kFrames);
        },
        {b.outPtr[0], b.peerPtr[0]});
}

// Args: rate, style 0..4, mode 0..7, placed in feedback.
void BM_StyleAndModeVsModernSingle(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const float style = static_cast<float>(state.range(1)) * 0.2f;
    Buffers b;
    auto d = makeDelay(rate, style, static_cast<int>(state.range(2)), state.range(3) != 0);
    auto modern = makeDelay(rate, 0.0f, 0, false);
    tessora::bench::TimeBesidePeer(
        state, 4, kFrames, kChannels, [&] { render(*d, b.inPtr, b.outPtr); },
        [&] { render(*modern, b.inPtr, b.peerPtr); }, {b.outPtr[0], b.peerPtr[0]});
}

void StyleModeRows(benchmark::internal::Benchmark* bm)
{
    for (int rate : {44100, 96000}) {
        for (int style = 0; style < 5; ++style)
            bm->Args({rate, style, 0, 0});
        for (int mode = 1; mode < 8; ++mode)
            for (int fb : {0, 1})
                bm->Args({rate, 0, mode, fb});
    }
}

BENCHMARK(BM_ModernSingleVsCalfVintageDelay)->Arg(44100)->Arg(96000)->UseManualTime();
BENCHMARK(BM_TapeVsSwhTapeDelay)->Arg(44100)->Arg(96000)->UseManualTime();
BENCHMARK(BM_StyleAndModeVsModernSingle)->Apply(StyleModeRows)->UseManualTime();

} // namespace
