// The convolution effect's rebuild over arbitrary impulse-response files and settings: a damaged,
// short, huge-rated or many-channel WAV file and any settings (factors, block sizes, delays,
// ratios, frequencies and envelopes outside their ranges, NaNs) must load or be refused, then
// convolve a block, without reading past a buffer or asking for unbounded memory. The first
// kSettingsBytes bytes give the settings; the rest is the file. Seeds are files our own WAV
// writer made, behind typical settings.

#include "EngineFuzzSupport.h"

#include "Engine/Effect/BEffectIRC.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BProcessData.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kSettingsBytes = 32;

// A float from one byte: the values the parameter system gives, the edges around them and ones
// no editor produces.
float valueOf(std::uint8_t b, float lo, float hi)
{
    switch (b & 0x0F) {
    case 0:
        return -1.0f;
    case 1:
        return 0.0f;
    case 2:
        return std::numeric_limits<float>::quiet_NaN();
    case 3:
        return std::numeric_limits<float>::infinity();
    case 4:
        return -1e30f;
    case 5:
        return 1e30f;
    case 6:
        return 0.5f;
    default:
        return lo + (hi - lo) * static_cast<float>(b >> 4) / 15.0f;
    }
}

fuzz::Bytes settingsBytes(std::uint8_t channels, std::uint8_t rate, std::uint8_t block)
{
    fuzz::Bytes s(kSettingsBytes, 0xF7); // every value at the top of its range
    s[0] = channels;
    s[1] = rate;
    s[2] = block;
    s[3] = 0;    // automatic rate
    s[4] = 0x07; // no pre-delay
    s[5] = s[8] = 0x87; // length ratios about 1
    s[6] = s[9] = 0xF7; // low-passes open
    s[7] = s[10] = 0x07; // high-passes open
    s[11] = 0x0F; // flags
    s[12] = 0;    // automatic cross point
    return s;
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    fuzz::ScratchFile file("-irc-seed.wav");
    struct Shape {
        int channels, rate, frames;
    };
    for (const Shape shape : {Shape{1, 22050, 300}, Shape{2, 44100, 600}, Shape{4, 96000, 800}, Shape{2, 8000, 64}}) {
        std::vector<float> planar(static_cast<std::size_t>(shape.channels * shape.frames));
        for (std::size_t i = 0; i < planar.size(); ++i)
            planar[i] = std::exp(-0.01f * static_cast<float>(i % shape.frames)) * std::sin(0.37f * static_cast<float>(i));
        BSample sample(file.name());
        if (!sample.SetAudioF32(planar.data(), shape.frames, shape.channels, shape.rate))
            continue;
        for (int bits : {16, 32}) {
            if (sample.WriteSampleWAV(file.name(), bits, nullptr) != 0)
                continue;
            fuzz::Bytes seed = settingsBytes(static_cast<std::uint8_t>(shape.channels), 1, static_cast<std::uint8_t>(bits));
            const fuzz::Bytes wav = fuzz::slurp(file.path());
            seed.insert(seed.end(), wav.begin(), wav.end());
            out.emplace_back("ir-" + std::to_string(shape.channels) + "-" + std::to_string(shape.rate) + "-" +
                                 std::to_string(bits),
                             seed);
        }
    }
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kSettingsBytes)
        return 0;
    fuzz::engine(); // the global pools
    static fuzz::ScratchFile file("-irc.wav");
    const BFileName& name = file.write(data + kSettingsBytes, size - kSettingsBytes);
    const std::uint8_t* s = data;

    const int channels = 1 + s[0] % 4;
    static constexpr float kRates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f};
    const float rate = kRates[s[1] % 4];
    // Block sizes the editor offers, and any other 16-bit value.
    static constexpr int kBlocks[] = {0, 64, 128, 256, 512, 1024};
    const int blockSize = (s[2] & 0x80) != 0 ? static_cast<int>(s[2] | (s[13] << 8)) - 0x8000 : kBlocks[s[2] % 6];
    const float factor = valueOf(s[3], 1.0f, 8.0f);
    const float preDelay = valueOf(s[4], 0.0f, 300.0f);
    const float ratioER = valueOf(s[5], 0.5f, 1.5f), ratioLR = valueOf(s[8], 0.5f, 1.5f);
    const float lowER = valueOf(s[6], 20.0f, 20000.0f), lowLR = valueOf(s[9], 20.0f, 20000.0f);
    const float highER = valueOf(s[7], 20.0f, 20000.0f), highLR = valueOf(s[10], 20.0f, 20000.0f);
    const std::uint8_t flags = s[11];
    const float cross = valueOf(s[12], 0.0f, 500.0f);
    float envTime[BEffectIRC::kNumEnvPoints], envLevel[BEffectIRC::kNumEnvPoints];
    for (int i = 0; i < BEffectIRC::kNumEnvPoints; ++i) {
        envTime[i] = valueOf(s[14 + i], 0.0f, 1.0f);
        envLevel[i] = valueOf(s[22 + i], -80.0f, 0.0f);
    }
    const int blockFrames = 1 + s[30] % 1024;

    auto fx = std::make_unique<BEffectIRC>();
    fx->Initialize(rate);
    fx->SetNumChannels(channels);
    fx->SetIRC(name, factor, blockSize, preDelay, ratioER, lowER, highER, ratioLR, lowLR, highLR, (flags & 1) != 0,
               (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0, cross, (flags & 16) != 0, envTime, envLevel);

    static std::unique_ptr<BProcessData> process = std::make_unique<BProcessData>();
    static std::vector<float> buffers[4];
    for (int c = 0; c < channels; ++c) {
        buffers[c].assign(1024, 0.0f);
        buffers[c][0] = 1.0f;
        fx->SetSourceBuffer(buffers[c].data(), c);
        fx->SetDestBuffer(buffers[c].data(), c);
    }
    fx->SetBlockSize(blockFrames);
    for (int k = 0; k < 3; ++k) {
        fx->SetHasSignal(k == 0);
        fx->Process(*process, true);
    }
    BSample::CloseAuxFile();
    return 0;
}
