// The beat machine and the two vintage-sampler machines beside the plain sampler voice's source
// fetch (four-point Lagrange through the voice's PCM cache) of the same sample: one mono 44.1 kHz
// sample of noise, 1024-frame blocks at 44.1 and 96 kHz engine rates, pitch one semitone up. The
// beat machine plays 16 slices in an endless region at speed 1.25 through its resampled fill; the
// vintage machines are called in 32-frame passes, as the voice's fetch calls them. The time is
// the machine's; counters: ns per frame of each side and x_plain = machine / plain (targets: beat
// at most 3, vintage at most 6).

#include <benchmark/benchmark.h>

#include "Core/BFileName.h"
#include "Core/BPoolMem.h"
#include "Engine/Machine/BMPC60.h"
#include "Engine/Machine/BSP1200.h"
#include "Engine/Machine/BSlice.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kBlock = 1024;
constexpr int kSampleFrames = 441000;
constexpr int kPass = 32;
const double kPitch = std::exp2(1.0 / 12.0);

enum Kind { kBeat, kMPC60, kSP1200 };

struct Scene {
    explicit Scene(float engineRate) : rate(engineRate)
    {
        if (BPoolMem::globalPoolMem == nullptr) {
            auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
            pool->AddNewArena(64u << 20);
            BPoolMem::globalPoolMem = pool;
        }
        std::vector<float> audio(kSampleFrames);
        std::uint32_t x = 1;
        for (float& v : audio) {
            x = x * 1664525u + 1013904223u;
            v = static_cast<float>((x >> 8) & 0xFFFF) / 65536.0f - 0.5f;
        }
        sample.SetAudioF32(audio.data(), kSampleFrames, 1, 44100);
        storage->AttachTo(*cache);
        cache->voice = &voice;
        voice.sample = &sample;
        voice.pcmCache = cache.get();
        out.assign(kBlock, 0.0f);
        ratio = static_cast<float>(kPitch * 44100.0 / rate);
    }
    BSample sample{BFileName("bench.wav", false)};
    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    std::unique_ptr<BPCMCache> cache = std::make_unique<BPCMCache>();
    std::unique_ptr<BPCMCacheStorage> storage = std::make_unique<BPCMCacheStorage>();
    BVoice voice;
    std::vector<float> out;
    float rate;
    float ratio;
};

// One block of the plain sampler's source fetch; rewinds near the sample's end.
void plainBlock(Scene& s, BFractionalPos& pos)
{
    float* outputs[16] = {s.out.data()};
    int count = kBlock;
    if (pos.frame > kSampleFrames - 4 * kBlock)
        pos.Store(1, 0.0f);
    s.sample.FillBlock_ResL(s.data.get(), *s.cache, outputs, s.ratio, nullptr, count, pos, kSampleFrames,
                            BSample::IdentityInfo{});
}

double plainNsPerBlock(Scene& s, int blocks)
{
    BFractionalPos pos;
    pos.Store(1, 0.0f);
    for (int i = 0; i < 16; ++i)
        plainBlock(s, pos);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < blocks; ++i) {
        plainBlock(s, pos);
        benchmark::DoNotOptimize(s.out.data());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano>(elapsed).count() / blocks;
}

void BM_MachineVsPlainVoice(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    const auto kind = static_cast<Kind>(state.range(1));
    Scene s(rate);

    BSampleInfo info;
    std::vector<BSliceEntry> markers;
    for (int i = 0; i <= 16; ++i)
        markers.push_back({i * 20000, static_cast<float>(i * 20000), 0});
    info.SetSliceList(kSampleFrames, markers.data(), static_cast<int>(markers.size()));
    BLoop& region = info.loops.loops[0];
    region.loopStart = 0;
    region.loopLength = 16;
    region.loopCount = 0;
    region.SetLoopMode(BLoop::eLoopUntilEnd);

    BSlice beat;
    BMPC60 mpc;
    BSP1200 sp;
    sp.SetFilter(3);
    beat.Initialize(rate);
    beat.grainInfo = &info;
    beat.SetSpeed(1.25);
    beat.Reset(0.0);
    BVintageMachine* vintage = kind == kMPC60 ? static_cast<BVintageMachine*>(&mpc) : &sp;
    vintage->Initialize(rate);
    vintage->SetEndPos(kSampleFrames);
    vintage->Reset(1.0);

    float* outputs[16] = {s.out.data()};
    auto block = [&] {
        if (kind == kBeat) {
            int frames = kBlock;
            beat.FillBufferResampled_fwd(*s.data, &s.voice, outputs, s.ratio, frames);
            return;
        }
        if (vintage->GetCurTargetPos() > kSampleFrames - 4 * kBlock)
            vintage->SetTargetPos(1.0);
        for (int o = 0; o < kBlock; o += kPass) {
            int count = kPass;
            vintage->FillBufferResampled_fwd(*s.data, &s.voice, outputs, s.ratio, count, o);
        }
    };
    for (int i = 0; i < 16; ++i)
        block();
    std::int64_t blocks = 0;
    double machineNs = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        block();
        machineNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(s.out.data());
        ++blocks;
    }
    const double machine = machineNs / static_cast<double>(blocks > 0 ? blocks : 1);
    const double plain = plainNsPerBlock(s, static_cast<int>(std::min<std::int64_t>(blocks, 20000)) + 1);
    state.counters["ns_frame_machine"] = machine / kBlock;
    state.counters["ns_frame_plain"] = plain / kBlock;
    state.counters["x_plain"] = plain > 0.0 ? machine / plain : 0.0;
    state.SetItemsProcessed(blocks * kBlock);
    state.SetLabel(kind == kBeat ? "beat" : kind == kMPC60 ? "BMPC60" : "BSP1200");
}

BENCHMARK(BM_MachineVsPlainVoice)
    ->ArgNames({"rate", "machine"})
    ->ArgsProduct({{44100, 96000}, {kBeat, kMPC60, kSP1200}});

} // namespace
