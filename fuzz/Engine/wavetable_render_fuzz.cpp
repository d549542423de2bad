// Wavetable voices rendered through the machine's block entry with arbitrary settings, buffers,
// block lengths and samples. Every buffer is exactly as long as the caller's contract asks, so
// the sanitizer sees any read or write beyond it; the renders must also keep the contract's
// promises: the frame count comes back 0, channels beyond the voice's sample (and beyond 16)
// keep what they held, a voice without a table or without a usable rate is silent, finite
// moderate inputs give finite output, and the oscillator's phase and levels stay in range.
// Input: 8 bytes of options, 8 floats of settings, 4 block lengths, a count and that many floats
// for the pitch and modulation buffers, then the sample as 32-bit floats.
//   option bytes: quality, warp mode, flags (bit 0 inharmonic switch, bits 1-4 pitch / warp /
//   inharmonic / position buffers present, bit 5 no table), channel count of the voice's
//   sample, 4 unused
//   settings: rate, frequency, position, warp amount, inharmonic amount, start phase, start
//   phase random amount, the frequency set before the later blocks

#include "FuzzSupport.h"

#include "Engine/Machine/BWavetableMachine.h"
#include "Engine/Machine/WavetableCreate.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BWavetableInfo.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace wt = ov::moldari::dsp::wavetable;

constexpr int kChannels = 16;
constexpr float kCanary = 12345.0f;
constexpr std::size_t kOptions = 8;
constexpr std::size_t kSettings = 8;
constexpr std::size_t kBlocks = 4;
constexpr std::size_t kHeader = kOptions + kSettings * sizeof(float) + kBlocks * 2 + 1;

struct Input {
    std::uint8_t options[kOptions] = {};
    float settings[kSettings] = {};
    std::int16_t blocks[kBlocks] = {};
    std::vector<float> modulation;
    std::vector<float> samples;
};

void put(fuzz::Bytes& b, const void* p, std::size_t n)
{
    const auto* c = static_cast<const std::uint8_t*>(p);
    b.insert(b.end(), c, c + n);
}

fuzz::Bytes bytesOf(const Input& in)
{
    fuzz::Bytes b;
    put(b, in.options, sizeof(in.options));
    put(b, in.settings, sizeof(in.settings));
    put(b, in.blocks, sizeof(in.blocks));
    b.push_back(static_cast<std::uint8_t>(in.modulation.size()));
    put(b, in.modulation.data(), in.modulation.size() * sizeof(float));
    put(b, in.samples.data(), in.samples.size() * sizeof(float));
    return b;
}

Input voiceOf(std::uint8_t quality, std::uint8_t warp, std::uint8_t flags, std::uint8_t channels, float rate, float hz)
{
    Input in;
    in.options[0] = quality;
    in.options[1] = warp;
    in.options[2] = flags;
    in.options[3] = channels;
    const float settings[kSettings] = {rate, hz, 0.3f, 0.6f, 0.7f, 0.1f, 0.0f, hz * 1.5f};
    std::memcpy(in.settings, settings, sizeof(settings));
    const std::int16_t blocks[kBlocks] = {1024, 40, 0, 333};
    std::memcpy(in.blocks, blocks, sizeof(blocks));
    in.modulation = {0.2f, 0.9f, 1.0f, 0.5f, 1.02f, 0.0f};
    in.samples.resize(2 * wt::kFrameLength);
    for (std::size_t m = 0; m < in.samples.size(); ++m)
        in.samples[m] = m < wt::kFrameLength ? static_cast<float>(m) / 1024.0f - 1.0f : (m % 2048 < 1024 ? 0.8f : -0.8f);
    return in;
}

fuzz::Seeds seeds()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    fuzz::Seeds s;
    s.push_back({"best_shift_all_inputs", bytesOf(voiceOf(3, 0, 0x1f, 2, 44100.0f, 440.0f))});
    s.push_back({"high_sync3_no_shift", bytesOf(voiceOf(2, 3, 0x0a, 1, 48000.0f, 5000.0f))});
    s.push_back({"medium_mirror_shift", bytesOf(voiceOf(1, 12, 0x11, 2, 96000.0f, 30000.0f))});
    s.push_back({"lofi_quantize_pitch", bytesOf(voiceOf(0, 13, 0x03, 4, 44100.0f, 20.0f))});
    // The bends, PWM, the asymmetric modes and Flip with the shift, one quality each in turn.
    const char* const shifted[] = {"bend_plus", "bend_minus", "bend_minus_plus", "pwm",
                                   "asym_plus", "asym_minus", "asym_minus_plus", "flip"};
    for (std::uint8_t w = 4; w <= 11; ++w)
        s.push_back({std::string(shifted[w - 4]) + "_shift",
                     bytesOf(voiceOf(static_cast<std::uint8_t>(w % 4), w, w % 2 != 0 ? 0x1f : 0x01, 2, 48000.0f,
                                     w * 700.0f))});
    s.push_back({"no_table", bytesOf(voiceOf(3, 0, 0x21, 2, 44100.0f, 440.0f))});
    s.push_back({"forty_channels", bytesOf(voiceOf(3, 1, 0x01, 40, 44100.0f, 440.0f))});
    s.push_back({"zero_rate", bytesOf(voiceOf(1, 2, 0x1f, 2, 0.0f, 440.0f))});
    s.push_back({"nan_rate", bytesOf(voiceOf(2, 0, 0x00, 2, nan, 440.0f))});
    s.push_back({"out_of_range_modes", bytesOf(voiceOf(0xff, 200, 0x1f, 0, 44100.0f, 440.0f))});
    Input bad = voiceOf(3, 2, 0x01, 2, 44100.0f, nan);
    const float odd[kSettings] = {44100.0f, nan, -3.0f, nan, 1e30f, -7.25f, 1e9f, -inf};
    std::memcpy(bad.settings, odd, sizeof(odd));
    bad.modulation = {nan, -inf, inf, -0.5f, 3e38f};
    s.push_back({"bad_settings", bytesOf(bad)});
    Input wild = voiceOf(2, 1, 0x1f, 3, 44100.0f, -880.0f);
    wild.settings[2] = 7.0f;
    wild.settings[3] = -2.0f;
    wild.samples = {nan, 3e38f, -inf, 1.0f, -1.0f};
    s.push_back({"wild_samples_negative_frequency", bytesOf(wild)});
    // Every warp mode past the sync pair without the shift, each at one quality, with all four
    // inputs, then with none and amounts outside [0, 1].
    for (std::uint8_t w = 2; w < wt::kNumWarpModes; ++w) {
        s.push_back({"plain_warp_" + std::to_string(w), bytesOf(voiceOf(w % 4, w, 0x1e, 2, 48000.0f, 97.0f * w))});
        Input odd = voiceOf((w + 1) % 4, w, 0x00, 1, 44100.0f, 1500.0f);
        odd.settings[3] = w % 2 == 0 ? -4.0f : 3.5f;
        odd.modulation = {-4.0f, 2.0f, nan};
        s.push_back({"plain_warp_outside_" + std::to_string(w), bytesOf(odd)});
    }
    return s;
}

bool finiteWithin(float x, float limit)
{
    return std::isfinite(x) && std::fabs(x) <= limit;
}

template <class T>
T take(const std::uint8_t*& p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    p += sizeof(T);
    return v;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeader)
        return 0;
    Input in;
    const std::uint8_t* p = data;
    for (std::uint8_t& o : in.options)
        o = take<std::uint8_t>(p);
    for (float& f : in.settings)
        f = take<float>(p);
    for (std::int16_t& b : in.blocks)
        b = take<std::int16_t>(p);
    const std::size_t modulationCount = take<std::uint8_t>(p);
    const std::uint8_t* end = data + size;
    const std::size_t available = static_cast<std::size_t>(end - p) / sizeof(float);
    in.modulation.resize(std::min(modulationCount, available));
    for (float& f : in.modulation)
        f = take<float>(p);
    in.samples.resize(static_cast<std::size_t>(end - p) / sizeof(float));
    for (float& f : in.samples)
        f = take<float>(p);

    const int quality = static_cast<std::int8_t>(in.options[0]);
    const int warp = static_cast<std::int8_t>(in.options[1]);
    const std::uint8_t flags = in.options[2];
    const bool shiftSwitch = (flags & 1) != 0;
    const bool hasPitch = (flags & 2) != 0;
    const bool hasWarp = (flags & 4) != 0;
    const bool hasInharmonic = (flags & 8) != 0;
    const bool hasPosition = (flags & 16) != 0;
    const bool noTable = (flags & 32) != 0;
    const int channels = in.options[3];
    const float rate = in.settings[0];
    const float hz = in.settings[1];
    const float laterHz = in.settings[7];

    static auto sample = std::make_unique<BSample>(BFileName("render_fuzz.wav", false));
    sample->numChannels = channels;
    sample->settings.numChannels = channels;
    if (noTable || in.samples.empty())
        sample->wavetableInfo.Clear();
    else
        sample->wavetableInfo.data = wt::createWaveTable(in.samples.data(), in.samples.size());
    BVoice voice;
    voice.sample = sample.get();
    static auto processData = std::make_unique<BProcessData>();

    auto machine = std::make_unique<BWavetableMachine>();
    machine->Initialize(rate);
    machine->wavetableInfo = &sample->wavetableInfo;
    machine->SetInterpolationQuality(quality);
    machine->SetWarpMode(static_cast<BWavetableMachine::WarpMode>(warp));
    machine->SetInharmonicMode(shiftSwitch);
    machine->SetWavetablePosition(in.settings[2]);
    machine->SetWarpFactor(in.settings[3]);
    machine->SetInharmonicFactor(in.settings[4]);
    machine->SetStartPhase(in.settings[5]);
    machine->SetStartPhaseRandom(in.settings[6]);
    machine->Reset(0.0);
    const ov::moldari::dsp::WavetableOscillator& osc = machine->GetOscillator();
    // A start phase of any finite value, negative ones included, starts inside the cycle.
    if (std::isfinite(in.settings[5]) && std::isfinite(in.settings[6]) && !(osc.phase >= 0.0f && osc.phase < 1.0f))
        std::abort();

    const bool silent = !sample->wavetableInfo.HasInfo() || !(std::isfinite(rate) && rate > 0.0f);
    // Inputs for which every value the kernel forms stays finite.
    bool moderate = finiteWithin(rate, 1e6f) && rate >= 1.0f && finiteWithin(hz, 1e6f) && finiteWithin(laterHz, 1e6f) &&
                    std::isfinite(in.settings[2]) && std::isfinite(in.settings[3]) && finiteWithin(in.settings[4], 4.0f) &&
                    finiteWithin(in.settings[5], 1e6f) && finiteWithin(in.settings[6], 1e6f);
    for (float f : in.modulation)
        moderate = moderate && finiteWithin(f, 1e3f);

    std::size_t next = 0;
    auto fill = [&](std::vector<float>& buffer) {
        for (float& v : buffer)
            v = in.modulation.empty() ? 1.0f : in.modulation[next++ % in.modulation.size()];
    };

    for (std::size_t b = 0; b < kBlocks; ++b) {
        const int frames = std::clamp<int>(in.blocks[b], -8, 2048);
        const std::size_t n = static_cast<std::size_t>(std::max(frames, 0));
        const std::size_t periods = (n + 31) / 32;
        // Exactly what the contract asks for: at least one value per started control period,
        // one pitch factor per frame.
        std::vector<float> pitch(n), warpBuffer(periods), inharmonicBuffer(periods), positionBuffer(periods);
        fill(pitch);
        fill(warpBuffer);
        fill(inharmonicBuffer);
        fill(positionBuffer);
        std::vector<std::vector<float>> out(kChannels, std::vector<float>(n, kCanary));
        float* outs[kChannels];
        for (int c = 0; c < kChannels; ++c)
            outs[c] = out[static_cast<std::size_t>(c)].data();

        machine->SetFrequency(b == 0 ? hz : laterHz);
        machine->SetWaveTablePositionModData(hasPosition ? positionBuffer.data() : nullptr);
        machine->SetWarpModData(hasWarp ? warpBuffer.data() : nullptr);
        machine->SetInharmonicModData(hasInharmonic ? inharmonicBuffer.data() : nullptr);
        int count = frames;
        machine->FillBufferFast_fwd(*processData, voice, outs, count, hasPitch ? pitch.data() : nullptr);
        if (count != 0)
            std::abort();

        const int written = std::clamp(channels, 1, kChannels);
        for (int c = 0; c < kChannels; ++c)
            for (const float v : out[static_cast<std::size_t>(c)]) {
                if (c >= written) {
                    if (v != kCanary)
                        std::abort(); // a channel the voice's sample does not have
                    continue;
                }
                if (silent && v != 0.0f)
                    std::abort();
                if (moderate && !std::isfinite(v))
                    std::abort();
            }
        // Whatever the frequency (NaN, negative or infinite included), the phase stays in the
        // cycle and both levels among the 29.
        if (!(osc.phase >= 0.0f && osc.phase <= 1.0f) || osc.mipLevel > wt::kLastLevel || osc.mipLevelNext > wt::kLastLevel)
            std::abort();
    }
    // The display's warp is defined for any amount and phase (the sanitizer watches its integer
    // conversions); for both in [0, 1] it stays in the cycle.
    for (const float u : {in.settings[3], in.settings[4]})
        for (const float t : {in.settings[2], in.settings[5], 0.0f, 0.5f, 1.0f}) {
            const float w = wt::phaseShapping(t, static_cast<wt::WarpMode>(warp), u);
            if (u >= 0.0f && u <= 1.0f && t >= 0.0f && t <= 1.0f && !(w >= 0.0f && w <= 1.0f))
                std::abort();
        }
    return 0;
}
