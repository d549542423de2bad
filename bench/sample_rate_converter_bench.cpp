// Stereo block conversion through each path of the sample-rate converter, host block sizes 16 to
// 4096 input frames: the generic interpolator up and down, doubling, halving and down by four.
// Then the effect cores' integer-ratio converter beside libzita-resampler at the same 16 taps per
// phase, stereo, blocks of 32 to 1024 frames at 44.1 kHz: both run in each iteration, the reported
// time is ours, ns_peer the peer's and x_peer = ours / peer per channel frame at the lower rate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "Engine/Effect/IDSPCore/SampleRateConverter.h"
#include "abFramework/SampleRateConverter.h"

#if TESSORA_HAVE_ZITA
#include <zita-resampler/resampler.h>
#endif

namespace {

using OV::AB::SampleRateConverter;

void convertStereo(benchmark::State& state, float source, float target)
{
    const auto frames = static_cast<unsigned>(state.range(0));
    SampleRateConverter src;
    src.init(source, target, 2, SampleRateConverter::eQualityHigh);
    std::vector<float> left(frames), right(frames);
    for (unsigned n = 0; n < frames; ++n) {
        left[n] = static_cast<float>(0.5 * std::sin(0.01 * n));
        right[n] = static_cast<float>(0.5 * std::cos(0.013 * n));
    }
    std::vector<float> outLeft(4 * frames + 8), outRight(4 * frames + 8);
    const float* in[] = {left.data(), right.data()};
    float* out[] = {outLeft.data(), outRight.data()};
    for (auto _ : state) {
        src.convert(in, frames, out, src.getOutputFramesFor(frames), 2);
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}

} // namespace

BENCHMARK_CAPTURE(convertStereo, generic_44100_to_48000, 44100.0f, 48000.0f)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK_CAPTURE(convertStereo, generic_96000_to_44100, 96000.0f, 44100.0f)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK_CAPTURE(convertStereo, double_44100_to_88200, 44100.0f, 88200.0f)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK_CAPTURE(convertStereo, halve_96000_to_48000, 96000.0f, 48000.0f)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK_CAPTURE(convertStereo, down4_192000_to_48000, 192000.0f, 48000.0f)->RangeMultiplier(4)->Range(16, 4096);

namespace {

// Up by R from 44.1 kHz (down = false) or down by R to it; frames counts lower-rate frames.
void integerRatioBesidePeer(benchmark::State& state, unsigned R, bool down)
{
#if !TESSORA_HAVE_ZITA
    state.SkipWithError("libzita-resampler is not installed: no peer to compare with");
    return;
#else
    using OV::TESSORAFX::UTIL::SampleRateConverter;
    using Clock = std::chrono::steady_clock;
    constexpr unsigned kChannels = 2;
    constexpr unsigned kLow = 44100;
    const auto frames = static_cast<unsigned>(state.range(0));
    const unsigned high = frames * R;
    const unsigned inFrames = down ? high : frames, outFrames = down ? frames : high;

    SampleRateConverter ours;
    if (down)
        ours.init(static_cast<float>(kLow * R), 1, R, 16);
    else
        ours.init(static_cast<float>(kLow), R, 1, 16);
    std::vector<float> inL(inFrames), inR(inFrames), outL(outFrames), outR(outFrames);
    std::vector<float> inInterleaved(2 * inFrames), outInterleaved(2 * outFrames + 16);
    for (unsigned n = 0; n < inFrames; ++n) {
        inL[n] = inInterleaved[2 * n] = static_cast<float>(0.5 * std::sin(0.01 * n));
        inR[n] = inInterleaved[2 * n + 1] = static_cast<float>(0.5 * std::cos(0.013 * n));
    }
    const float* in[] = {inL.data(), inR.data()};
    float* out[] = {outL.data(), outR.data()};

    Resampler peer;
    // hlen 8: 16 taps per phase, as ours.
    if (down)
        peer.setup(kLow * R, kLow, kChannels, 8);
    else
        peer.setup(kLow, kLow * R, kChannels, 8);
    peer.inp_count = peer.inpsize() / 2 - 1; // zeros ahead, as its documentation asks
    peer.inp_data = nullptr;
    peer.out_count = 1 << 20;
    peer.out_data = nullptr;
    peer.process();

    // Warm both up first, so the first block size does not pay for cold caches.
    for (int i = 0; i < 64; ++i) {
        ours.convert(in, inFrames, out, outFrames, kChannels, 0);
        peer.inp_count = inFrames;
        peer.inp_data = inInterleaved.data();
        peer.out_count = static_cast<unsigned>(outInterleaved.size() / kChannels);
        peer.out_data = outInterleaved.data();
        peer.process();
    }
    double oursSeconds = 0.0, peerSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ours.convert(in, inFrames, out, outFrames, kChannels, 0);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        peer.inp_count = inFrames;
        peer.inp_data = inInterleaved.data();
        peer.out_count = static_cast<unsigned>(outInterleaved.size() / kChannels);
        peer.out_data = outInterleaved.data();
        peer.process();
        benchmark::DoNotOptimize(outInterleaved.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        const double t = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(t);
        oursSeconds += t;
        peerSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double channelFrames = static_cast<double>(state.iterations()) * frames * kChannels;
    state.SetItemsProcessed(static_cast<int64_t>(channelFrames));
    state.counters["ns_peer"] = benchmark::Counter(peerSeconds * 1e9 / channelFrames);
    state.counters["ns_ours"] = benchmark::Counter(oursSeconds * 1e9 / channelFrames);
    state.counters["x_peer"] = benchmark::Counter(peerSeconds > 0.0 ? oursSeconds / peerSeconds : 0.0);
#endif
}

} // namespace

BENCHMARK_CAPTURE(integerRatioBesidePeer, up2_vs_zita, 2u, false)->RangeMultiplier(2)->Range(32, 1024)->UseManualTime();
BENCHMARK_CAPTURE(integerRatioBesidePeer, down2_vs_zita, 2u, true)->RangeMultiplier(2)->Range(32, 1024)->UseManualTime();
BENCHMARK_CAPTURE(integerRatioBesidePeer, up4_vs_zita, 4u, false)->RangeMultiplier(2)->Range(32, 1024)->UseManualTime();
BENCHMARK_CAPTURE(integerRatioBesidePeer, down4_vs_zita, 4u, true)->RangeMultiplier(2)->Range(32, 1024)->UseManualTime();
