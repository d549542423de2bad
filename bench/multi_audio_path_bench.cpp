// One 512-frame block through the multi's audio path: 16 instruments, each merging 4 insert-bus
// buffers into its output block, mixed by their slots (volume and pan) into 8 stereo output
// partitions, whose channels are delivered latency-aligned to the host. Compared with a plain
// copy/add mix of the same channels.

#include "Engine/BBank.h"
#include "Engine/BMultiChannelProcessBuffer.h"
#include "Engine/BProgramContainer.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kFrames = 512;
constexpr int kInstruments = 16;
constexpr int kBusesPerInstrument = 4;
constexpr int kPartitions = 8;
constexpr int kChannels = 2;

void ensurePool() {
    if (BPoolMem::globalPoolMem == nullptr) {
        auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
        pool->AddNewArena(64u << 20);
        BPoolMem::globalPoolMem = pool;
    }
    if (BOptions::numCPUsUsed < 1)
        BOptions::numCPUsUsed = 1;
}

struct Instrument {
    BMultiChannelProcessBuffer buses[kBusesPerInstrument];
    BMultiChannelProcessBuffer output;
};

void BM_MultiAudioPath(benchmark::State& state) {
    ensurePool();
    auto bank = std::make_unique<BBank>(nullptr);
    BOutputConfiguration& config = bank->outputConfiguration;
    config.numStereoOutputs = kPartitions;
    config.numMonoOutputs = 0;
    config.initializeSimpleConfOut();
    for (int p = 0; p < kPartitions; ++p)
        config.partitions[p].latency = p * 64; // every partition but the slowest is delayed
    bank->UpdateChannelDelays();

    std::vector<Instrument> instruments(kInstruments);
    for (int i = 0; i < kInstruments; ++i) {
        for (BMultiChannelProcessBuffer* buf : {&instruments[i].output, &instruments[i].buses[0], &instruments[i].buses[1],
                                                &instruments[i].buses[2], &instruments[i].buses[3]}) {
            buf->SetNumChannels(kChannels);
            buf->SetBlockSize(1024);
        }
        bank->slots[i]->ChangeOutputPartition(config, i % kPartitions, true);
        bank->slots[i]->kind = BProgramContainer::kBank;
        bank->slots[i]->volume = 0.8f;
        bank->slots[i]->pan = 0.25f;
    }
    std::vector<float> host(kPartitions * kChannels * kFrames);

    for (auto _ : state) {
        for (int i = 0; i < kInstruments; ++i) {
            Instrument& inst = instruments[i];
            inst.output.validFrames = 0;
            for (BMultiChannelProcessBuffer& bus : inst.buses) {
                bus.validFrames = kFrames;
                inst.output.MixIn(bus);
            }
            BProgramContainer& slot = *bank->slots[i];
            BMultiChannelProcessBuffer& mix = slot.mixBuffers[0];
            std::memcpy(mix.data, inst.output.data, sizeof(float) * kFrames);
            std::memcpy(mix.data + mix.blockSize, inst.output.data + inst.output.blockSize, sizeof(float) * kFrames);
            mix.validFrames = kFrames;
            float* ch[2] = {mix.GetChannel(0), mix.GetChannel(1)};
            float ramp[1024];
            BProgramContainer::ApplyVolumeAndPanTo(ch, kChannels, kFrames, slot.volume, slot.pan, slot.smoothedVolume,
                                                   slot.smoothedPan, 48000.0f, ramp);
            const int first = config.GetFirstChannel(slot.outputPartition);
            for (int c = 0; c < kChannels; ++c) {
                BMultiChannelProcessBuffer& dst = bank->channelBuffers[0][first + c];
                if (dst.validFrames == 0)
                    std::memcpy(dst.data, ch[c], sizeof(float) * kFrames);
                else
                    for (int f = 0; f < kFrames; ++f)
                        dst.data[f] += ch[c][f];
                dst.validFrames = kFrames;
            }
        }
        for (int channel = 0; channel < kPartitions * kChannels; ++channel) {
            bank->CopyToOutput(channel, host.data() + channel * kFrames, kFrames, true);
            bank->channelBuffers[0][channel].validFrames = 0;
        }
        benchmark::DoNotOptimize(host.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                             benchmark::Counter::kIsRate);
    bank->Clear();
}
BENCHMARK(BM_MultiAudioPath);

void BM_PlainCopyAddMix(benchmark::State& state) {
    const int busChannels = kInstruments * kBusesPerInstrument * kChannels;
    std::vector<float> buses(static_cast<std::size_t>(busChannels) * kFrames, 0.25f);
    std::vector<float> instrument(kChannels * kFrames);
    std::vector<float> host(kPartitions * kChannels * kFrames);
    for (auto _ : state) {
        std::memset(host.data(), 0, host.size() * sizeof(float));
        for (int i = 0; i < kInstruments; ++i) {
            const float* base = buses.data() + static_cast<std::size_t>(i) * kBusesPerInstrument * kChannels * kFrames;
            std::memcpy(instrument.data(), base, instrument.size() * sizeof(float));
            for (int b = 1; b < kBusesPerInstrument; ++b)
                for (int f = 0; f < kChannels * kFrames; ++f)
                    instrument[f] += base[b * kChannels * kFrames + f];
            float* dst = host.data() + (i % kPartitions) * kChannels * kFrames;
            for (int f = 0; f < kChannels * kFrames; ++f)
                dst[f] += instrument[f];
        }
        benchmark::DoNotOptimize(host.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainCopyAddMix);

} // namespace

BENCHMARK_MAIN();
