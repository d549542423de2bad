// The time machine pro's voice against the same work done by bare SoundTouch and libsamplerate
// calls: one stereo sine sample, 1024-frame output blocks, stretch 1.5 and a fifth up, at 44.1 and
// 96 kHz, efficient (quick seek, fastest sinc) and pro (full seek, medium sinc). Both sides take
// 1024 / 1.5 source frames per block, resample them by the pitch and time-scale them at tempo
// 1 / (stretch x pitch). Target: the voice at most 1.25 x the bare calls. Items are output frames.

#include <benchmark/benchmark.h>

#include "BenchPool.h"
#include "../tests/Engine/Machine/TM3Managers.h"
#include "Core/BOptions.h"
#include "Engine/Machine/BTimeMachine3.h"
#include "Engine/Machine/TM3ResourceManager.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include <SoundTouch.h>
#include <samplerate.h>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr int kBlock = 1024;
constexpr float kStretch = 1.5f;
// Seven semitones, a ratio of about 1.498. It is const rather than constexpr because std::exp2 is
// not guaranteed to be a constant expression.
const float kPitch = static_cast<float>(std::exp2(7.0 / 12.0));

// One channel at half of full scale. Both benchmarks build their stereo source from this same
// signal, so they process equal material.
std::vector<float> sine(int frames, float rate)
{
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        x[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * i / rate));
    return x;
}

// EnsureGlobalPool is handed over as a function, not called here; running it is left to the
// helper.
TM3ResourceManager& managerAt(float rate)
{
    return tessora::test::SharedTM3Manager(rate, tessora::bench::EnsureGlobalPool);
}

void ProVoice(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    // Long enough that the voice never reaches the end: it restarts when near.
    const int frames = static_cast<int>(rate) * 20;
    const std::vector<float> mono = sine(frames, rate);
    std::vector<float> planar(mono);
    // Planar layout: the left channel fills the first `frames` values and the right channel the
    // next, 2 x 882000 values at 44.1 kHz. BareCalls interleaves the same signal instead, as its
    // libraries expect.
    planar.insert(planar.end(), mono.begin(), mono.end());
    BSample sample(BFileName("sine.wav", false));
    sample.SetAudioF32(planar.data(), frames, 2, static_cast<int>(rate));
    BVoice voice;
    voice.sample = &sample;
    auto data = std::make_unique<BProcessData>();
    std::vector<float> buffers(16 * kBlock);
    // Sixteen output pointers into one allocation, each channel owning 1024 floats: channel 2
    // starts at offset 2048.
    float* outs[16];
    for (int c = 0; c < 16; ++c)
        outs[c] = buffers.data() + c * kBlock;

    BTimeMachine3 machine;
    machine.Initialize(rate);
    machine.setMode(mode);
    machine.SetSpeed(1.0 / kStretch);
    // The slot is taken after mode and speed are set and before Reset. A refusal leaves before the
    // timed loop, so ReleaseResources below runs only for a slot that was obtained.
    if (!machine.AcquireTM3VoiceResources(voice, managerAt(rate))) {
        state.SkipWithError("no slot");
        return;
    }
    machine.Reset(0.0);
    for (auto _ : state) {
        // The last second is kept as a margin. At 44.1 kHz the restart comes past frame 837900,
        // roughly every 1227 blocks at about 683 source frames each.
        if (machine.GetCurTargetPos() > frames - rate) {
            state.PauseTiming();
            machine.Reset(0.0);
            state.ResumeTiming();
        }
        // Set anew for every block, so a value changed by the call cannot carry over into the next
        // one.
        int count = kBlock;
        machine.setInputBuffer(0);
        machine.FillBufferTimeStretched(*data, voice, outs, nullptr, kPitch, count, 0);
        benchmark::DoNotOptimize(buffers.data());
    }
    machine.ReleaseResources();
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BareCalls(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    const int frames = static_cast<int>(rate) * 20;
    const std::vector<float> mono = sine(frames, rate);
    std::vector<float> interleaved(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i)
        interleaved[static_cast<std::size_t>(2 * i)] = interleaved[static_cast<std::size_t>(2 * i + 1)] =
            mono[static_cast<std::size_t>(i)];

    soundtouch::SoundTouch tempo;
    tempo.setChannels(2);
    tempo.setSampleRate(static_cast<unsigned>(rate));
    tempo.setSetting(SETTING_USE_QUICKSEEK, mode == 1 ? 0 : 1);
    // Explicit lengths replace SoundTouch's automatic ones, which would otherwise follow the
    // tempo.
    tempo.setSetting(SETTING_SEQUENCE_MS, 40);
    tempo.setSetting(SETTING_SEEKWINDOW_MS, 15);
    tempo.setSetting(SETTING_OVERLAP_MS, 8);
    // Resampling a fifth up already shortens the signal by 1.498, so the tempo has to make up for
    // that as well as stretch by 1.5: 1 / (1.5 x 1.498) is about 0.445.
    tempo.setTempo(1.0 / (kStretch * kPitch));
    int error = 0;
    SRC_STATE* src = src_new(mode == 1 ? SRC_SINC_MEDIUM_QUALITY : SRC_SINC_FASTEST, 2, &error);
    std::vector<float> resampled(4096 * 2);
    std::vector<float> out(kBlock * 2);
    std::vector<float> left(kBlock), right(kBlock);
    double read = 0.0;
    // Resamples n source frames and queues the result in SoundTouch. With n = 682 about 455 frames
    // come out, far below the 4096 the buffer holds.
    auto feed = [&](int n) {
        SRC_DATA d{};
        d.data_in = interleaved.data() + static_cast<std::size_t>(read) * 2;
        d.input_frames = n;
        // libsamplerate's ratio is output over input, so raising the pitch means a ratio below 1.
        d.src_ratio = 1.0 / kPitch;
        while (d.input_frames > 0) {
            d.data_out = resampled.data();
            d.output_frames = 4096;
            src_process(src, &d);
            tempo.putSamples(resampled.data(), static_cast<unsigned>(d.output_frames_gen));
            // src_process may take only part of the input, so the pointer moves by the frames
            // used, times two for interleaved stereo.
            d.data_in += d.input_frames_used * 2;
            d.input_frames -= d.input_frames_used;
            // With nothing consumed and nothing produced, the loop would never end.
            if (d.input_frames_used == 0 && d.output_frames_gen == 0)
                break;
        }
        read += n;
    };
    for (auto _ : state) {
        if (read > frames - rate) {
            state.PauseTiming();
            read = 0.0;
            // Both libraries hold samples from before the jump; clearing them keeps the old
            // position out of the restarted stream.
            tempo.clear();
            src_reset(src);
            state.ResumeTiming();
        }
        // 1024 / 1.5 truncates to 682, which yields about 1023 output frames, so now and then a
        // block needs a second feed. The first block, and the first after a restart, needs several
        // while the libraries fill up, and that time is measured.
        while (tempo.numSamples() < static_cast<unsigned>(kBlock))
            feed(static_cast<int>(kBlock / kStretch));
        const unsigned got = tempo.receiveSamples(out.data(), kBlock);
        // The voice hands out separate channels: the same copy here.
        for (unsigned f = 0; f < got; ++f) {
            left[f] = out[2 * f];
            right[f] = out[2 * f + 1];
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    src_delete(src);
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// Mode 1 is the pro setting and 0 the efficient one. The order {rate, mode} must match the
// range(0) and range(1) reads in both benchmarks.
void Args(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"rate", "mode"});
    for (int mode : {0, 1})
        for (int rate : {44100, 96000})
            b->Args({rate, mode});
}

BENCHMARK(ProVoice)->Apply(Args);
BENCHMARK(BareCalls)->Apply(Args);

} // namespace
