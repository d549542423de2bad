// The grain machines' voice against the plain sampler voice of the same sample, side by side:
// one voice's source blocks of 1024 frames through BDsp::GetBlockMachine (time machine on the
// grid and on the base cycles, time machine 2 on the pitch marks, tone machine) and through
// BDsp::GetBlockSampler, at the sample's own rate (44.1 and 96 kHz, engine at the same rate),
// speed 1, at the sample's pitch and a fifth up. The sample: 10 s of a stereo tone, its markers
// from the sample's own analyses. Time per block and frames per second side by side; the target
// is at most 3x the sampler's time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Core/BOptions.h"
#include "Engine/Machine/BTimeMachine.h"
#include "Engine/Machine/BTimeMachine2.h"
#include "Engine/Machine/BToneMachine.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Voice/BDsp.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

namespace {

constexpr int kBlock = 1024;
constexpr int kSeconds = 10;

enum Kind { kSampler, kTimeGrid, kTimeMarkers, kTime2, kTone };

class RateDsp : public BDsp {
public:
    explicit RateDsp(float rate) : m_rate(rate) {}
    float GetRenderSampleRate() const noexcept override { return m_rate; }

private:
    float m_rate;
};

struct Scene {
    explicit Scene(int rate) : frames(rate * kSeconds)
    {
        BOptions::numCPUsUsed = 1;
        dsp = std::make_unique<RateDsp>(static_cast<float>(rate));
        std::vector<float> planar(2 * static_cast<std::size_t>(frames));
        for (int f = 0; f < frames; ++f) {
            const double t = static_cast<double>(f) / rate;
            // A 220 Hz tone with two partials and a slow swell.
            const double x = std::sin(2 * std::numbers::pi * 220.0 * t) + 0.3 * std::sin(2 * std::numbers::pi * 660.0 * t);
            planar[f] = static_cast<float>(0.5 * x * (0.75 + 0.25 * std::sin(t)));
            planar[frames + f] = 0.8f * planar[f];
        }
        sample.SetAudioF32(planar.data(), frames, 2, rate);
        sample.analysisRecords[BSample::kBaseCyclesRecord].FindBaseCycles(&sample);
        sample.analysisRecords[BSample::kFirstPitchMarksRecord + 1].FindPitchMarks(&sample, 1);
        storage->AttachTo(*cache);
    }

    void Start(BGrainMachine* machine, float rate)
    {
        voice.Reset();
        voice.sample = &sample;
        voice.pcmCache = cache.get();
        cache->Reset(nullptr, &voice);
        voice.objects[BVoice::kSourceSlot] = machine;
        voice.playbackPosition.Store(0, 0.0f);
        if (machine != nullptr) {
            machine->Initialize(rate);
            machine->SetAddSpeedRatio(1.0);
            machine->Reset(0.0);
        }
    }

    int frames;
    std::unique_ptr<RateDsp> dsp;
    BSample sample{BFileName("machine_grain_bench.wav", false)};
    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    std::unique_ptr<BPCMCache> cache = std::make_unique<BPCMCache>();
    std::unique_ptr<BPCMCacheStorage> storage = std::make_unique<BPCMCacheStorage>();
    BVoice voice;
    BDSPTimeStamp stamp;
};

Scene& sceneAt(int rate)
{
    static Scene s44(44100);
    static Scene s96(96000);
    return rate == 44100 ? s44 : s96;
}

void render(benchmark::State& state, Kind kind, int rate, float pitch)
{
    Scene& s = sceneAt(rate);
    BTimeMachine time;
    BTimeMachine2 time2;
    BToneMachine tone;
    BGrainMachine* machine = nullptr;
    switch (kind) {
    case kTimeGrid:
    case kTimeMarkers:
        time.hiQuality = kind == kTimeMarkers;
        time.smoothing = 0.5f;
        machine = &time;
        break;
    case kTime2:
        machine = &time2;
        break;
    case kTone:
        tone.dcFilter = true;
        tone.smoothing = 0.5f;
        machine = &tone;
        break;
    case kSampler:
        break;
    }
    s.Start(machine, static_cast<float>(rate));
    if (kind == kTimeGrid || kind == kTimeMarkers)
        time.SetPreferredGrainLengthMS(20.0f);
    if (machine != nullptr)
        machine->grainInfo = kind == kTime2 ? &s.sample.analysisRecords[BSample::kFirstPitchMarksRecord + 1]
                                            : &s.sample.analysisRecords[BSample::kBaseCyclesRecord];
    s.voice.tuneFactor = pitch;
    for (auto _ : state) {
        bool ended = false;
        if (machine != nullptr) {
            s.dsp->GetBlockMachine(*s.data, s.stamp, &s.voice, kBlock);
            ended = machine->endReached;
        } else {
            s.dsp->GetBlockSampler(*s.data, &s.voice, nullptr, nullptr, kBlock);
            ended = s.voice.playbackPosition.frame + kBlock >= s.frames;
        }
        benchmark::DoNotOptimize(s.dsp->voiceBuffers[0][0][kBlock - 1]);
        if (ended) {
            state.PauseTiming();
            s.Start(machine, static_cast<float>(rate));
            s.voice.tuneFactor = pitch;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void registerAll()
{
    struct Row {
        const char* name;
        Kind kind;
    } rows[] = {
        {"sampler", kSampler}, {"time_grid", kTimeGrid}, {"time_markers", kTimeMarkers},
        {"time2", kTime2},     {"tone", kTone},
    };
    // At the sample's pitch (the copying paths) and a fifth up (the resampling ones).
    for (float pitch : {1.0f, 1.5f})
        for (int rate : {44100, 96000})
            for (const Row& row : rows)
                benchmark::RegisterBenchmark((std::string("GrainVoice/") + (pitch == 1.0f ? "unison/" : "fifth/") +
                                              std::to_string(rate) + "/" + row.name)
                                                 .c_str(),
                                             [row, rate, pitch](benchmark::State& st) { render(st, row.kind, rate, pitch); })
                    ->Unit(benchmark::kMicrosecond);
}

const bool registered = (registerAll(), true);

} // namespace
