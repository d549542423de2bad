// The cost of the core-backed filter framework itself: the block driver of
// BFilterTemplateIDSPCore around a one-pole core, with the cutoff modulated through a buffer
// every block, against the bare core run over the same block. Items are channel-frames.

#include "Engine/Voice/BProcessData.h"
#include "Engine/Filter/BFilterTemplateIDSPCore.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// One pole per channel whose coefficient follows parameter 0 at control rate.
class OnePoleCore : public OV::FXPLUGIN::IDSPCore4Tessora {
public:
    static constexpr unsigned kNumParameters = 3;
    static constexpr unsigned kCutoffIndex = 0;
    static constexpr unsigned kResonanceIndex = 1;
    enum tParameters : int { kCutoff = 0, kResonance = 1, kType = 2 };
    // Linear scale with 20000 Hz at 1.0, so 5000 Hz gives 0.25; the parameter index plays no part.
    static float NatToUnity(int, float hz) { return hz / 20000.0f; }

    bool onInit() override { return true; }
    void onDeInit() override {}
    bool onSetSampleRate(float, int) override { return true; }
    void onReset() override { std::fill(std::begin(m_state), std::end(m_state), 0.0f); }
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned) override
    {
        // The loop trusts m_numInputChannels, which must be set beforehand and may not exceed the
        // 16 slots of m_state.
        for (unsigned c = 0; c < m_numInputChannels; ++c) {
            float y = m_state[c];
            // y closes the fraction m_a of its distance to the input: from 0, with input 1 and m_a
            // 0.25, the outputs run 0.25, 0.4375 and on. The input is read before the output is
            // written, so a channel may run in place.
            for (unsigned n = 0; n < frames; ++n)
                out[c][n] = y += m_a * (in[c][n] - y);
            m_state[c] = y;
        }
    }
    // A new cutoff reaches the audio only through this call. Cutoffs from 0 to 1 give coefficients
    // from 0.001 to 0.991 (0.5 gives 0.2485), so the pole stays stable and keeps following its
    // input even at cutoff 0.
    void processControlRate() override { m_a = 0.001f + 0.99f * m_cutoff * m_cutoff; }
    bool wantsMIDI() const override { return false; }
    void setParameter(unsigned index, float value) override
    {
        // Writes to the other indices are dropped, so resonance and type do not alter the sound.
        if (index == kCutoff)
            m_cutoff = value;
    }
    float getParameter(unsigned index) const override { return index == kCutoff ? m_cutoff : 0.0f; }
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}
    // Takes over the cutoff alone; m_a catches up at the next processControlRate and m_state is
    // kept. The cast is unchecked, so other must be an OnePoleCore.
    void clone(const IDSPCore4Tessora* other) override { m_cutoff = static_cast<const OnePoleCore*>(other)->m_cutoff; }
    void getMagnitudeResponse(double* out, int count) { std::fill(out, out + count, 1.0); }

    float m_cutoff = 0.5f;
    float m_a = 0.25f;
    float m_state[16] = {};
};

class OnePoleFilter : public BFilterTemplateIDSPCore<OnePoleCore> {
public:
    bool setTypeFromTessoraEnum(unsigned) override { return true; }
};

constexpr int kChannels = 2;

// The fixed seed gives both benchmarks the same samples for a given length.
std::vector<float> noise(int frames)
{
    std::vector<float> v(frames);
    unsigned s = 12345;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        // The upper 24 bits, 0 to 16777215, fit a float exactly and map to -1 up to just below 1.
        x = static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

void BM_WrappedCoreModulatedCutoff(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    auto data = std::make_unique<BProcessData>();
    auto filter = std::make_unique<OnePoleFilter>();
    std::vector<float> in = noise(frames);
    std::vector<float> out[kChannels] = {std::vector<float>(frames), std::vector<float>(frames)};
    filter->Initialize(44100.0f);
    filter->SetNumChannels(kChannels);
    for (int c = 0; c < kChannels; ++c) {
        filter->SetSourceBuffer(in.data(), c);
        filter->SetDestBuffer(out[c].data(), c);
    }
    filter->SetBlockSize(frames);
    filter->SetHasSignal(true);
    // One slot per 32 frames of the largest block. All slots are refilled in every iteration, so
    // that cost does not depend on the block length.
    std::vector<float> mod(EngineConfig::kMaxBlockFrames / 32);
    int block = 0;
    for (auto _ : state) {
        // The cutoff sweeps slowly, a new set of step values every block.
        const float base = 0.5f + 0.4f * std::sin(0.01f * static_cast<float>(block++));
        for (size_t s = 0; s < mod.size(); ++s)
            mod[s] = base + 0.001f * static_cast<float>(s);
        filter->setModDataCutoff(mod.data(), false);
        filter->Process(*data, true);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames * kChannels);
}
BENCHMARK(BM_WrappedCoreModulatedCutoff)->Arg(32)->Arg(128)->Arg(512)->Arg(1024);

// The same core over the same blocks in 32-frame steps, without the framework.
void BM_BareCoreSameWork(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    OnePoleCore core;
    // Set by hand because the core is driven directly here; processAudio takes its channel count
    // from this field.
    core.m_numInputChannels = kChannels;
    std::vector<float> in = noise(frames);
    std::vector<float> out[kChannels] = {std::vector<float>(frames), std::vector<float>(frames)};
    int block = 0;
    for (auto _ : state) {
        const float base = 0.5f + 0.4f * std::sin(0.01f * static_cast<float>(block++));
        // s counts control steps while pos counts frames: a 128-frame block takes steps 0 to 3 at
        // frames 0, 32, 64 and 96.
        for (int pos = 0, s = 0; pos < frames; pos += 32, ++s) {
            core.setParameter(OnePoleCore::kCutoff, base + 0.001f * static_cast<float>(s));
            // Must sit between setParameter and processAudio, or the step would run with the
            // previous coefficient.
            core.processControlRate();
            const float* ins[kChannels] = {in.data() + pos, in.data() + pos};
            float* outs[kChannels] = {out[0].data() + pos, out[1].data() + pos};
            core.processAudio(ins, outs, static_cast<unsigned>(std::min(32, frames - pos)), nullptr, 0);
        }
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames * kChannels);
}
BENCHMARK(BM_BareCoreSameWork)->Arg(32)->Arg(128)->Arg(512)->Arg(1024);

} // namespace
