// One 512-frame block through the multi's audio path: 16 instruments of a multi, each running
// an effect chain (one pass-through effect with latency) on each of 4 insert buses and mixing
// them (volume and pan) into its main bus, then running one send effect that returns into the
// main bus; the slots mix the instruments (volume and pan) into 8 stereo output partitions, whose
// channels are delivered latency-aligned to the host. Compared with a plain copy/add mix of the
// same channels.

#include "Engine/BBank.h"
#include "Engine/BInsertBus.h"
#include "Engine/BMultiChannelProcessBuffer.h"
#include "Engine/BPoolNew.h"
#include "Engine/BProcessData.h"
#include "Engine/BProgram.h"
#include "Engine/BProgramContainer.h"
#include "Engine/EngineConfig.h"
#include "Engine/Effect/BEffectPassThrough.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kFrames = 512;
constexpr int kInstruments = 16;
constexpr int kBusesPerInstrument = 4;
constexpr int kPartitions = 8;
constexpr int kChannels = 2;
constexpr int kEffectLatency = 64;

void ensurePool() {
    if (BPoolMem::globalPoolMem == nullptr) {
        auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
        pool->AddNewArena(64u << 20);
        BPoolMem::globalPoolMem = pool;
    }
    if (BOptions::numCPUsUsed < 1)
        BOptions::numCPUsUsed = 1;
}

// Writes a steady signal into the output block of insert bus `bus`, as its effect chain would.
void FeedInsertBus(BInsertBus& bus, float value) {
    BMultiChannelProcessBuffer& out = bus.mixBuffers[0];
    for (int c = 0; c < out.numChannels; ++c)
        std::fill_n(out.GetChannel(c), kFrames, value);
    out.validFrames = kFrames;
}

// One pass-through effect with latency in slot 0 of the bus, both of its objects built.
void AddBusEffect(BInsertBus& bus) {
    bus.InsertFX(0, BParFX::typeCompressor, 0);
    bus.UpdateTemplatesFX(true, false, true, -1, false);
    for (BSoundObjContainer* container : {&bus.templateObjects[0], &bus.processingObjects[0]})
        if (auto* effect = dynamic_cast<BEffectPassThrough*>(container->object))
            effect->SetLatency(kEffectLatency);
    bus.UpdateTemplatesFX(true, false, true, -1, false);
}

// A send effect in slot 0 that returns into the instrument: its input is its first auxiliary
// buffer, its output the output buffer the send mix reads.
BEffectPassThrough* AddSendEffect(BProgram& program) {
    auto* effect = BPoolNew<BEffectPassThrough>();
    if (effect == nullptr)
        return nullptr;
    effect->classId = BEffectBase::MakeClassId(BParFX::typeDelay, 0);
    effect->SetNumChannels(kChannels);
    effect->SetLatency(kEffectLatency);
    effect->CreateAuxProcessBuffer(0, kChannels);
    effect->outputBuffer.SetNumChannels(kChannels);
    effect->outputBuffer.SetBlockSize(EngineConfig::kMaxBlockFrames);
    for (int c = 0; c < kChannels; ++c)
        effect->SetDestBuffer(effect->outputBuffer.GetChannel(c), c);
    program.sendFX[0] = BProgram::SendFXEntry{effect, sizeof(BEffectPassThrough), true};
    return effect;
}

// What the buses' send levels would have fed the send effect this block.
void FeedSend(BEffectPassThrough& send, float value) {
    BMultiChannelProcessBuffer* in = send.GetAuxProcessBuffer(0);
    for (int c = 0; c < in->numChannels; ++c)
        std::fill_n(in->GetChannel(c), kFrames, value);
    in->validFrames = kFrames;
    send.SetHasSignal(true);
}

void BM_MultiAudioPath(benchmark::State& state) {
    ensurePool();
    auto bank = std::make_unique<BBank>(nullptr);
    BOutputConfiguration& config = bank->outputConfiguration;
    config.numStereoOutputs = kPartitions;
    config.numMonoOutputs = 0;
    config.initializeSimpleConfOut();
    // A master effect with latency in every partition but the first, so that every partition
    // but the slowest is delayed.
    for (int p = 1; p < kPartitions; ++p)
        config.partitions[p].fx[0].effectType = BParFX::typeCompressor;
    bank->UpdateTemplates(false, false, true, -1, -1, true);
    for (int p = 1; p < kPartitions; ++p)
        if (auto* effect = dynamic_cast<BEffectPassThrough*>(config.partitions[p].templateObjects[0].object))
            effect->SetLatency(p * 64);
    bank->UpdateTemplates(false, false, true, -1, -1, true);

    std::vector<BProgram*> programs;
    std::vector<BEffectPassThrough*> sends;
    auto processData = std::make_unique<BProcessData>();
    for (int i = 0; i < kInstruments; ++i) {
        if (bank->NewProgram(i * BBank::kProgramsPerSlot) != BBank::Result::ok) {
            state.SkipWithError("no instrument could be created");
            bank->Clear();
            return;
        }
        BProgramContainer& slot = *bank->slots[i];
        slot.ChangeOutputPartition(config, i % kPartitions, true);
        BProgram* program = bank->GetProgram(i * BBank::kProgramsPerSlot);
        program->SetNumChannels(kChannels);
        for (int b = 0; b < kBusesPerInstrument; ++b) {
            BInsertBus* bus = program->GetInsertBus(b);
            if (bus == nullptr || bus->mixBuffers.IsEmpty() || bus->mixBuffers[0].blockSize < kFrames) {
                state.SkipWithError("insert bus without an output block");
                bank->Clear();
                return;
            }
            AddBusEffect(*bus);
        }
        BEffectPassThrough* send = AddSendEffect(*program);
        if (send == nullptr || send->GetAuxProcessBuffer(0)->data == nullptr) {
            state.SkipWithError("no send effect could be created");
            bank->Clear();
            return;
        }
        programs.push_back(program);
        sends.push_back(send);
    }
    std::vector<float> host(kPartitions * kChannels * kFrames);

    for (auto _ : state) {
        for (int i = 0; i < kInstruments; ++i) {
            BProgram* program = programs[i];
            for (int b = 0; b < kBusesPerInstrument; ++b) {
                BInsertBus& bus = *program->GetInsertBus(b);
                FeedInsertBus(bus, 0.25f);
                bus.HandleInsertBus(*processData, kFrames, nullptr);
                if (bus.outputDelay.data != nullptr)
                    bus.DelayProcessBuffer(kFrames);
                program->MixInBusProcessBuffer(0, b);
            }
            FeedSend(*sends[i], 0.125f);
            program->ApplySendFX(*processData, kFrames);
            program->mixInSendFX(0, kFrames, false, false);
            BProgramContainer& slot = *bank->slots[i];
            slot.mixBuffers[0].validFrames = 0;
            slot.MixInProgramProcessBuffer(0, program);
            slot.ApplyVolumeAndPan(0, kFrames);
            program->GetMainBus()->mixBuffers[0].validFrames = 0;

            BMultiChannelProcessBuffer& mix = slot.mixBuffers[0];
            const int first = config.GetFirstChannel(slot.outputPartition);
            for (int c = 0; c < kChannels; ++c) {
                BMultiChannelProcessBuffer& dst = bank->channelBuffers[0][first + c];
                const float* src = mix.GetChannel(c);
                if (dst.validFrames == 0)
                    std::memcpy(dst.data, src, sizeof(float) * kFrames);
                else
                    for (int f = 0; f < kFrames; ++f)
                        dst.data[f] += src[f];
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
