// One voice's source blocks through the interpolation kernels: a stereo 16-bit sample in memory
// (10 s at 48 kHz, loaded from a WAV file), 256-frame blocks at ratios 0.75, 1 and 2, for the
// qualities standard (Lagrange), high (9-tap sinc) and perfect (25-tap sinc), plus the unit-ratio
// copy; and a mono one in 512-frame blocks at ratios 0.75 and 1.5; and the Lagrange kernel alone
// (ns_per_output). The counters: ns_per_frame
// (per output frame of the voice) and rt_voices_per_core (how many such voices one core renders
// in real time at 48 kHz).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BWindowedSinc.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"

#include "WaveFile.h"

namespace {

// Sine waves are written to temporary WAV files and loaded once into two shared Voice objects, one
// stereo and one mono. render picks one of them, selects a fill routine by quality and renders
// block after block, carrying the read position forward and returning to frame 0 near the end of
// the sample. lagrangeKernel64 bypasses all of that and runs the resampler on a plain float array.
// Because the render cases share their voices and caches, they must not run at the same time, and
// each resets the cache first.
constexpr int kRate = 48000;
constexpr int kFrames = 10 * kRate;
constexpr int kBlockFrames = 256;

// Samples are interleaved, so stereo holds 960000 values for 480000 frames. The peak of 12000 fits
// 16 bits. The channel count in the file name keeps the stereo and mono files apart.
std::filesystem::path writeSample(int channels)
{
    std::vector<std::int16_t> samples;
    samples.reserve(static_cast<std::size_t>(kFrames) * static_cast<std::size_t>(channels));
    for (int i = 0; i < kFrames; ++i) {
        samples.push_back(static_cast<std::int16_t>(12000 * std::sin(0.031 * i)));
        if (channels == 2)
            samples.push_back(static_cast<std::int16_t>(12000 * std::sin(0.047 * i + 1.0)));
    }
    const std::string file = tessora::bench::WaveFile16(samples, static_cast<unsigned>(channels), kRate);
    const auto path = std::filesystem::temp_directory_path() /
                      ("tessora_voice_interpolation_bench_" + std::to_string(channels) + ".wav");
    // The temporary stream is closed at the end of this statement, so the data is written out
    // before the path is returned and the file is opened for loading.
    std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    return path;
}

// The cache and the voice are linked by raw pointers to members of this object, so it has to stay
// at one address; the unique_ptr members and the declared destructor leave it neither copyable nor
// movable.
struct Voice {
    explicit Voice(int channels) : path(writeSample(channels)), sample(BFileName(path.string().c_str(), false))
    {
        BFile file;
        // Loading is tried only if the open succeeded. A failure is recorded in ok instead of
        // thrown, and render turns it into a skipped benchmark.
        if (file.Open(sample.fileName, false, false, 0) != BFile::kOk || sample.DoLoadAudio(file) != BSample::kOk)
            ok = false;
        storage->AttachTo(*cache);
        voice.sample = &sample;
        cache->voice = &voice;
    }
    ~Voice() { std::filesystem::remove(path); }

    // Must stay declared before sample: members are initialised in declaration order, and
    // writeSample has to create the file and yield its path before the sample is given the name.
    std::filesystem::path path;
    BSample sample;
    bool ok = true;
    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    std::unique_ptr<BPCMCache> cache = std::make_unique<BPCMCache>();
    std::unique_ptr<BPCMCacheStorage> storage = std::make_unique<BPCMCacheStorage>();
    BVoice voice;
};

// Both voices are built on the first call, whichever channel count is asked for, and live until
// the program exits, which is when their files are removed. Any count other than 1 gets the stereo
// voice.
Voice& sharedVoice(int channels)
{
    static Voice stereo(2);
    static Voice mono(1);
    return channels == 1 ? mono : stereo;
}

// quality: -1 the unit-ratio copy, 0 Lagrange, 1 high, 2 perfect.
void render(benchmark::State& state, int quality, float ratio, int channels, int blockFrames)
{
    Voice& v = sharedVoice(channels);
    if (!v.ok) {
        state.SkipWithError("the sample did not load");
        return;
    }
    // Both tables stay null for qualities -1 and 0. The loop relies on this: it tests for the copy
    // first, then takes a null up to mean Lagrange.
    const BWindowedSinc* up = quality == 2 ? &BWindowedSinc::wSincUltraUp
                              : quality == 1 ? &BWindowedSinc::wSincHighUp
                                             : nullptr;
    const BWindowedSinc* down = quality == 2 ? &BWindowedSinc::wSincUltraDown
                                : quality == 1 ? &BWindowedSinc::wSincHighDown
                                               : nullptr;
    // The right buffer exists for mono too, so out always holds two valid pointers.
    std::vector<float> left(blockFrames), right(blockFrames);
    float* out[] = {left.data(), right.data()};
    v.cache->Reset(nullptr, &v.voice);
    BFractionalPos pos{0, 0.0f};
    const BSample::IdentityInfo map;
    const std::int32_t limit = kFrames - 64;
    for (auto _ : state) {
        // Passed in as the number of frames wanted; the fill call leaves in it the number it did
        // not deliver.
        int count = blockFrames;
        bool ok = true;
        if (quality < 0) {
            // The copy works on whole frames, so the integer part goes through a local and is
            // written back, while the fraction stays 0.
            std::int32_t frame = pos.frame;
            ok = v.sample.FillBlock(v.data.get(), *v.cache, out, count, frame, limit);
            pos.frame = frame;
        } else if (up == nullptr) {
            ok = v.sample.FillBlock_ResL(v.data.get(), *v.cache, out, ratio, nullptr, count, pos, limit, map);
        } else {
            ok = v.sample.FillBlock_ResWS<false>(v.data.get(), up, down, *v.cache, out, ratio, nullptr, count, pos,
                                                 limit, map);
        }
        if (!ok) {
            state.SkipWithError("a read failed");
            return;
        }
        // Restarts after a short block or within four block lengths of the limit. For 256-frame
        // blocks that is from frame 478912 on; at ratio 2 a block consumes 512 source frames, so
        // the margin still covers two whole blocks.
        if (count > 0 || pos.frame >= limit - 4 * blockFrames) // the voice starts over near the end
            pos = BFractionalPos{0, 0.0f};
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * blockFrames;
    // Items here are blocks, not frames; the counters below carry the per-frame figures.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // Seconds of audio rendered, divided by elapsed time. 1000 blocks of 256 frames are 5.33 s of
    // audio; done in 0.01 s, that gives about 533 voices.
    state.counters["rt_voices_per_core"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
    // The rate is in billions of frames per second, and inverting it gives nanoseconds per frame:
    // 256000 frames in 0.01 s come to about 39 ns.
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void renderVoice(benchmark::State& state, int quality, float ratio)
{
    render(state, quality, ratio, 2, kBlockFrames);
}

void renderMono512(benchmark::State& state, int quality, float ratio)
{
    render(state, quality, ratio, 1, 512);
}

// The Lagrange kernel alone on one channel of finite frames, 64 outputs per call (a small host
// block), from a position that moves on each call so that the fractions vary.
void lagrangeKernel64(benchmark::State& state, float ratio)
{
    constexpr int kOutputs = 64;
    std::vector<float> src(4096);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = std::sin(0.01f * static_cast<float>(i));
    alignas(32) float dst[kOutputs];
    // The limit is 4094 and reading starts at 1, so one entry lies before the range and two at or
    // past its limit.
    const int limit = static_cast<int>(src.size()) - 2;
    float start = 1.0f;
    for (auto _ : state) {
        float pos = start;
        int count = kOutputs;
        BSample::ResampleChannelQuad_L_SSE2(src.data(), dst, ratio, pos, limit, count);
        // A call advances by 64 times the ratio, 48 or 96 entries for the registered cases, so the
        // margin of 200 keeps the next call from reaching the limit and every call can produce all
        // 64 outputs.
        start = pos < static_cast<float>(limit) - 200.0f ? pos : 1.0f + 0.37f * (start - std::floor(start));
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    const double outputs = static_cast<double>(state.iterations()) * kOutputs;
    state.counters["ns_per_output"] =
        benchmark::Counter(outputs * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK_CAPTURE(lagrangeKernel64, ratio_0_75, 0.75f);
BENCHMARK_CAPTURE(lagrangeKernel64, ratio_1_5, 1.5f);
// The copy branch never looks at the ratio; 1 is passed because that is what a copy amounts to.
BENCHMARK_CAPTURE(renderVoice, copy_ratio_1, -1, 1.0f);
BENCHMARK_CAPTURE(renderVoice, q0_ratio_0_75, 0, 0.75f);
BENCHMARK_CAPTURE(renderVoice, q0_ratio_1, 0, 1.0f);
BENCHMARK_CAPTURE(renderVoice, q0_ratio_2, 0, 2.0f);
BENCHMARK_CAPTURE(renderVoice, q1_ratio_0_75, 1, 0.75f);
BENCHMARK_CAPTURE(renderVoice, q1_ratio_1, 1, 1.0f);
BENCHMARK_CAPTURE(renderVoice, q1_ratio_2, 1, 2.0f);
BENCHMARK_CAPTURE(renderVoice, q2_ratio_0_75, 2, 0.75f);
BENCHMARK_CAPTURE(renderVoice, q2_ratio_1, 2, 1.0f);
BENCHMARK_CAPTURE(renderVoice, q2_ratio_2, 2, 2.0f);

// A 512-frame block consumes 384 source frames at ratio 0.75 and 768 at 1.5.
BENCHMARK_CAPTURE(renderMono512, q0_ratio_0_75, 0, 0.75f);
BENCHMARK_CAPTURE(renderMono512, q0_ratio_1_5, 0, 1.5f);
BENCHMARK_CAPTURE(renderMono512, q1_ratio_0_75, 1, 0.75f);
BENCHMARK_CAPTURE(renderMono512, q1_ratio_1_5, 1, 1.5f);
BENCHMARK_CAPTURE(renderMono512, q2_ratio_0_75, 2, 0.75f);
BENCHMARK_CAPTURE(renderMono512, q2_ratio_1_5, 2, 1.5f);
