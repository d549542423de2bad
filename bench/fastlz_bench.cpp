// Throughput of the FastLZ block codec on 1 MB inputs of the kinds it stores: mixed text, random
// and repetitive bytes; 16-bit and 24-bit PCM; instrument text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fastlz/fastlz.h"

namespace {

// Times compression and decompression separately for each pairing of level 1 or 2 with an input
// kind. Every generator seeds its own random engine with a constant, so both benchmarks work on
// the same bytes for a given kind. The second benchmark argument picks the generator through
// makeInput and the row label through inputNames. Inputs are built, and for decompression also
// packed, before the timed loop starts.
constexpr int inputSize = 1 << 20;
using Bytes = std::vector<std::uint8_t>;

Bytes mixedData()
{
    std::mt19937 rng(42);
    const std::string words[] = {"zone ", "velocity ", "loop start ", "sample ", "group ", "<key>", "\n"};
    Bytes v;
    v.reserve(inputSize);
    // The last piece may run past inputSize; the resize below cuts it back to the exact length.
    while (v.size() < static_cast<std::size_t>(inputSize)) {
        switch (rng() % 3) {
        case 0:
            for (int i = 0; i < 200; ++i) {
                const auto& w = words[rng() % std::size(words)];
                v.insert(v.end(), w.begin(), w.end());
            }
            break;
        case 1:
            for (int i = 0; i < 1000; ++i) v.push_back(static_cast<std::uint8_t>(rng()));
            break;
        default:
            // One draw repeated 500 times gives a run of a single byte, whereas the case above
            // draws anew for each byte.
            v.insert(v.end(), 500, static_cast<std::uint8_t>(rng()));
            break;
        }
    }
    v.resize(inputSize);
    return v;
}

// Stereo little-endian PCM: a decaying two-partial tone with a little noise, then a stretch of
// near silence, as a sustained note and its release tail look on disk.
Bytes pcmData(int bytesPerSample)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double fullScale = bytesPerSample == 2 ? 32767.0 : 8388607.0;
    Bytes v;
    v.reserve(inputSize);
    for (long frame = 0; v.size() < static_cast<std::size_t>(inputSize); ++frame) {
        const double t = static_cast<double>(frame) / 44100.0;
        // The tone lasts 150000 frames, about 3.4 s, and has decayed to roughly 0.006 when the
        // level drops to 0.0005. 16-bit data has 262144 frames, so 112144 are quiet; 24-bit data
        // ends after about 174763, leaving some 24800.
        const double envelope = frame < 150000 ? std::exp(-t * 1.5) : 0.0005;
        for (int channel = 0; channel < 2; ++channel) {
            const double tone = 0.6 * std::sin(2 * M_PI * 220.0 * t + channel) + 0.2 * std::sin(2 * M_PI * 661.0 * t);
            // Noise is added after scaling, so its deviation is 2 sample steps at either width.
            const double x = envelope * tone * fullScale + noise(rng) * 2.0;
            const auto s = static_cast<std::int32_t>(std::lround(std::clamp(x, -fullScale, fullScale)));
            // Low byte first; the clamp keeps s within the sample width, so the dropped high bytes
            // hold only sign bits. At 16 bits, -2 becomes FE FF.
            for (int b = 0; b < bytesPerSample; ++b) v.push_back(static_cast<std::uint8_t>(s >> (8 * b)));
        }
    }
    // Six-byte frames don't divide 1048576, so the last 24-bit frame keeps only 4 bytes.
    v.resize(inputSize);
    return v;
}

// Instrument description text: repeated element names with varying numbers.
Bytes textData()
{
    std::mt19937 rng(9);
    const std::string keys[] = {"zone", "group", "sample", "loopStart", "loopEnd", "velocityLow", "velocityHigh",
                                "rootKey", "tune", "volume", "pan", "release"};
    std::string s;
    s.reserve(inputSize + 128);
    while (s.size() < static_cast<std::size_t>(inputSize)) {
        s += "<zone index=\"" + std::to_string(rng() % 4000) + "\">\n";
        for (int i = 0; i < 6; ++i) {
            const auto& k = keys[rng() % std::size(keys)];
            s += "  <" + k + ">" + std::to_string(rng() % 100000) + "</" + k + ">\n";
        }
        s += "</zone>\n";
    }
    s.resize(inputSize);
    return Bytes(s.begin(), s.end());
}

// The order must match inputNames, which is indexed by these values.
enum Input { Mixed, Pcm16, Pcm24, Text };
const char* const inputNames[] = {"mixed", "pcm16", "pcm24", "text"};

Bytes makeInput(int which)
{
    switch (which) {
    case Pcm16: return pcmData(2);
    case Pcm24: return pcmData(3);
    case Text: return textData();
    default: return mixedData();
    }
}

// FastLZ needs an output buffer 5% larger than the input and at least 66 bytes, since
// incompressible data grows. The + 1 covers the truncated division: 1048576 gives 1101005.
std::size_t capacity(std::size_t n) { return std::max<std::size_t>(66, n + n / 20 + 1); }

void BM_FastLzCompress(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    state.SetLabel(inputNames[state.range(1)]);
    const Bytes data = makeInput(static_cast<int>(state.range(1)));
    Bytes out(capacity(data.size()));
    int packed = 0;
    for (auto _ : state) {
        packed = fastlz_compress_level(level, data.data(), inputSize, out.data());
        benchmark::DoNotOptimize(packed);
    }
    state.SetBytesProcessed(state.iterations() * inputSize);
    // Packed size over input size, so lower is better.
    state.counters["ratio"] = static_cast<double>(packed) / inputSize;
}
BENCHMARK(BM_FastLzCompress)->ArgsProduct({{1, 2}, {Mixed, Pcm16, Pcm24, Text}})->Unit(benchmark::kMicrosecond);

void BM_FastLzDecompress(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    state.SetLabel(inputNames[state.range(1)]);
    const Bytes data = makeInput(static_cast<int>(state.range(1)));
    Bytes packed(capacity(data.size()));
    const int n = fastlz_compress_level(level, data.data(), inputSize, packed.data());
    Bytes out(data.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(fastlz_decompress(packed.data(), n, out.data(), inputSize));
        benchmark::ClobberMemory();
    }
    // Counts unpacked bytes, as the compression benchmark does, which keeps the two rates
    // comparable.
    state.SetBytesProcessed(state.iterations() * inputSize);
}
BENCHMARK(BM_FastLzDecompress)->ArgsProduct({{1, 2}, {Mixed, Pcm16, Pcm24, Text}})->Unit(benchmark::kMicrosecond);

}  // namespace
