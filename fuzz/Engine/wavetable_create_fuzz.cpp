// Wavetables from arbitrary sample data: any run of float values gives the frame count the
// length fixes, every level finite with guards that continue it, and an oscillator that reads
// the table in every quality and warp mode at any frequency stays inside its arrays and finite.
// Input: two bytes of options (warp mode, frequency exponent), then the samples as 32-bit floats.

#include "FuzzSupport.h"

#include "Engine/Machine/Wavetable/WavetableOscillator.h"
#include "Engine/Machine/WavetableCreate.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

namespace wt = ov::moldari::dsp::wavetable;
using ov::moldari::dsp::WavetableOscillator;

fuzz::Bytes samplesOf(std::uint8_t warp, std::uint8_t pitch, const std::vector<float>& x)
{
    fuzz::Bytes b(2 + x.size() * sizeof(float));
    b[0] = warp;
    b[1] = pitch;
    if (!x.empty())
        std::memcpy(b.data() + 2, x.data(), x.size() * sizeof(float));
    return b;
}

fuzz::Seeds seeds()
{
    std::vector<float> saw(2048);
    for (std::size_t m = 0; m < saw.size(); ++m)
        saw[m] = static_cast<float>(m) / 1024.0f - 1.0f;
    std::vector<float> odd = {1.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 3e38f, -3e38f,
                              std::numeric_limits<float>::infinity(), 1e-40f};
    return {{"saw", samplesOf(0, 40, saw)},
            {"short_odd_values", samplesOf(13, 250, odd)},
            {"empty", samplesOf(7, 0, {})}};
}

template <WavetableOscillator::Quality Q, wt::WarpMode W>
void play(WavetableOscillator& osc, const wt::WavetableData& table, float hz)
{
    const WavetableOscillator::Quality quality = Q;
    const wt::WarpMode mode = W;
    const bool on = true;
    const float warps[2] = {0.7f, 0.3f};
    const float positions[2] = {0.4f, 0.9f};
    const float frequencies[2] = {hz, -hz};
    const float shifts[2] = {0.5f, 0.8f};
    const WavetableOscillator::wtOscillatorParams plain{&table,         &quality,          &mode, &warps[0],
                                                        &positions[0], &frequencies[0], &on,   &shifts[0]};
    const WavetableOscillator::wtOscillatorParams shifted{&table,         &quality,          &mode, &warps[1],
                                                          &positions[1], &frequencies[1], &on,   &shifts[1]};
    for (int i = 0; i < 64; ++i) {
        const float a = osc.sample<Q, W, WavetableOscillator::Plain>(plain);
        const float b = osc.sample<Q, W, WavetableOscillator::Inharmonic>(shifted);
        if (!std::isfinite(a) || !std::isfinite(b))
            std::abort();
    }
}

template <wt::WarpMode W>
void playAll(WavetableOscillator& osc, const wt::WavetableData& table, float hz)
{
    play<WavetableOscillator::LoFi, W>(osc, table, hz);
    play<WavetableOscillator::Medium, W>(osc, table, hz);
    play<WavetableOscillator::High, W>(osc, table, hz);
    play<WavetableOscillator::Best, W>(osc, table, hz);
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t warp = data[0];
    const float hz = std::exp2(static_cast<float>(data[1]) / 16.0f); // 1 Hz .. about 60 kHz
    std::vector<float> samples((size - 2) / sizeof(float));
    if (!samples.empty())
        std::memcpy(samples.data(), data + 2, samples.size() * sizeof(float));

    // An empty vector may hand out no pointer at all, and no sample gives no table.
    const float* first = samples.empty() ? nullptr : samples.data();
    const wt::WavetableData table = wt::createWaveTable(first, samples.size());
    const std::size_t expected =
        first == nullptr ? 0 : samples.size() >= 2048 ? std::min<std::size_t>(samples.size() / 2048, 256) : 1;
    if (table.frameTables.size() != expected || table.quadratureFrameTables.size() != expected ||
        table.frameDC.size() != expected)
        std::abort();
    for (std::size_t f = 0; f < expected; ++f) {
        if (!std::isfinite(table.frameDC[f]))
            std::abort();
        for (const wt::MipMap* map : {&table.frameTables[f], &table.quadratureFrameTables[f]}) {
            if (map->size() != wt::kMipMapLength)
                std::abort();
            for (std::size_t i = 0; i < wt::kNumLevels; ++i) {
                const float* l = map->data() + wt::WTstartPos[i];
                const std::size_t n = wt::WTsize[i];
                for (std::size_t m = 0; m < n; ++m)
                    if (std::isnan(l[m]))
                        std::abort();
                for (std::size_t m = 0; m < wt::kGuardSamples; ++m)
                    if (std::memcmp(&l[n + m], &l[m % n], sizeof(float)) != 0)
                        std::abort();
            }
        }
    }

    // The kernel plays tables of at least one frame (the machine renders silence without one).
    if (expected == 0)
        return 0;
    static auto osc = std::make_unique<WavetableOscillator>();
    osc->setSampleRate(44100.0);
    osc->reset(0.0f, 0.0f);
    switch (warp % 4) {
    case 0: playAll<wt::Linear>(*osc, table, hz); break;
    case 1: playAll<wt::Sync2>(*osc, table, hz); break;
    case 2: playAll<wt::PWM>(*osc, table, hz); break;
    default: playAll<wt::Quantize>(*osc, table, hz); break;
    }
    return 0;
}
