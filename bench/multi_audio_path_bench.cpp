// The multi's audio path, one BEngine::Process block at a time: 16 instruments, each with 4
// insert buses that run an effect chain (one pass-through effect with latency) and mix (volume
// and pan) into its main bus, and one send effect that returns into the main bus; the slots mix
// the instruments (volume and pan) into 8 stereo output partitions, 7 of them with a master
// effect of their own latency, whose channels the engine delivers latency-aligned to 16 device
// outputs. Beside it, a plain copy/add mix of the same channels, for block sizes 64 to 1024.
//
// No voices are rendered yet: every bus holds one counted voice, so its chain runs each block,
// and its samples are written once; each block only marks them filled, as the voices would. The
// cost does not depend on the values, which in-place gains may fade (denormals are flushed).

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Voice/BMultiChannelProcessBuffer.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Parameters/BParFX.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"

#include "BenchPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kInstruments = 16;
constexpr int kBusesPerInstrument = 4;
constexpr int kPartitions = 8;
constexpr int kChannels = 2;
constexpr int kOutputs = kPartitions * kChannels;
constexpr int kEffectLatency = 64;
constexpr int kMaxFrames = 1024;

// Render threads in use (the audio thread and threads - 1 workers) for the engines made next.
void ensurePool(int threads)
{
    tessora::bench::EnsureGlobalPool();
    BOptions::numCPUsUsed = threads;
}

// One pass-through effect with latency in slot 0 of the bus, both of its objects built.
void addBusEffect(BInsertBus& bus)
{
    bus.InsertFX(0, BParFX::typeCompressor, 0);
    bus.UpdateTemplatesFX(true, false, true, -1, false);
    for (BSoundObjContainer* container : {&bus.templateObjects[0], &bus.processingObjects[0]})
        if (auto* effect = dynamic_cast<BEffectPassThrough*>(container->object))
            effect->SetLatency(kEffectLatency);
    bus.UpdateTemplatesFX(true, false, true, -1, false);
}

// A send effect in slot 0 that returns into the instrument: its input is its first auxiliary
// buffer (what the buses' send levels would feed), its output the buffer the send mix reads.
BEffectPassThrough* addSendEffect(BProgram& program)
{
    auto* effect = BPoolNew<BEffectPassThrough>();
    if (effect == nullptr)
        return nullptr;
    effect->classId = BEffectBase::MakeClassId(BParFX::typeDelay, 0);
    effect->SetNumChannels(kChannels);
    effect->SetLatency(kEffectLatency);
    if (!effect->CreateAuxProcessBuffer(0, kChannels))
        return nullptr;
    BMultiChannelProcessBuffer* in = effect->GetAuxProcessBuffer(0);
    for (int c = 0; c < kChannels; ++c)
        std::fill_n(in->GetChannel(c), kMaxFrames, 0.125f);
    effect->outputBuffer.SetNumChannels(kChannels);
    effect->outputBuffer.SetBlockSize(EngineConfig::kMaxBlockFrames);
    for (int c = 0; c < kChannels; ++c)
        effect->SetDestBuffer(effect->outputBuffer.GetChannel(c), c);
    program.sendFX[0] = BProgram::SendFXEntry{effect, sizeof(BEffectPassThrough), true};
    return effect;
}

// The engine with its multi built as described above.
class Multi {
public:
    ~Multi()
    {
        if (engine != nullptr)
            engine->GetJobManager()->AudioProcessingWasStopped();
    }

    // Null on success, else what could not be built; the slots are handled on `threads` render
    // threads.
    const char* Build(int threads = 1)
    {
        ensurePool(threads);
        engine = std::make_unique<BEngine>();
        BBank* bank = engine->GetBank();
        if (bank == nullptr)
            return "no multi";
        bank->masterVolume = bank->appliedMasterVolume = 1.0f;
        BOutputConfiguration& config = bank->outputConfiguration;
        config.numStereoOutputs = kPartitions;
        config.numMonoOutputs = 0;
        config.initializeSimpleConfOut();
        for (int ch = 0; ch < kOutputs; ++ch)
            config.physOutMapping[ch] = ch;
        // A master effect with latency in every partition but the first, so that every partition
        // but the slowest is delayed on its way out.
        for (int p = 1; p < kPartitions; ++p)
            config.partitions[p].fx[0].effectType = BParFX::typeCompressor;
        bank->UpdateTemplates(false, false, true, -1, -1, true);
        for (int p = 1; p < kPartitions; ++p)
            for (BSoundObjContainer* container :
                 {&config.partitions[p].templateObjects[0], &config.partitions[p].processingObjects[0]})
                if (auto* effect = dynamic_cast<BEffectPassThrough*>(container->object))
                    effect->SetLatency(p * 64);
        bank->UpdateTemplates(false, false, true, -1, -1, true);

        for (int i = 0; i < kInstruments; ++i) {
            const int programIdx = i * BBank::kProgramsPerSlot;
            if (bank->NewProgram(programIdx) != BBank::Result::ok)
                return "no instrument could be created";
            bank->slots[i]->ChangeOutputPartition(config, i % kPartitions, true);
            BProgram* program = bank->GetProgram(programIdx);
            program->SetNumChannels(kChannels);
            // A group for every bus.
            while (program->GetNumGroups() < kBusesPerInstrument)
                if (program->AddGroup(-1, nullptr, false) < 0)
                    return "no group could be created";
            for (int b = 0; b < kBusesPerInstrument; ++b)
                program->GetGroup(b)->output = BProgram::kGroupOutputInsertBus + b;
            program->UpdateGroupRouting();
            for (int b = 0; b < kBusesPerInstrument; ++b) {
                BInsertBus* bus = program->GetInsertBus(b);
                if (bus == nullptr || bus->mixBuffers.IsEmpty() || bus->mixBuffers[0].blockSize < kMaxFrames)
                    return "insert bus without an output block";
                addBusEffect(*bus);
                // Two buses at unity, one turned down, one panned: each gain path of the mix.
                bus->volume = b == 2 ? 0.7f : 1.0f;
                bus->pan = b == 3 ? -0.3f : 0.0f;
                BMultiChannelProcessBuffer& out = bus->mixBuffers[0];
                for (int c = 0; c < out.numChannels; ++c)
                    std::fill_n(out.GetChannel(c), kMaxFrames, 0.25f);
                if (!engine->StartVoice(programIdx, BProgram::kGroupOutputInsertBus + b))
                    return "no voice could be counted";
                m_buses.push_back(&out);
            }
            BEffectPassThrough* send = addSendEffect(*program);
            if (send == nullptr)
                return "no send effect could be created";
            m_sends.push_back(send);
        }
        m_host.assign(static_cast<std::size_t>(kOutputs) * kMaxFrames, 0.0f);
        for (int ch = 0; ch < kOutputs; ++ch)
            m_outputs[ch] = m_host.data() + static_cast<std::size_t>(ch) * kMaxFrames;
        return nullptr;
    }

    void Block(int frames)
    {
        for (BMultiChannelProcessBuffer* bus : m_buses)
            bus->validFrames = frames;
        for (BEffectPassThrough* send : m_sends) {
            send->GetAuxProcessBuffer(0)->validFrames = frames;
            send->SetHasSignal(true);
        }
        // The slots keep themselves active as their voices would; one sub-block per host block.
        BBank* bank = engine->GetBank();
        for (BProgramContainer* slot : bank->slots)
            if (slot != nullptr && slot->kind != BProgramContainer::kEmpty)
                slot->hasSignal = true;
        engine->GetJobManager()->EnterProcess();
        engine->outputFrameOffset = 0;
        engine->Process(m_outputs, frames, true);
        engine->FinishThreadSyncing();
    }

    const float* Host() const { return m_host.data(); }

    std::unique_ptr<BEngine> engine;

private:
    std::vector<BMultiChannelProcessBuffer*> m_buses;
    std::vector<BEffectPassThrough*> m_sends;
    std::vector<float> m_host;
    float* m_outputs[BEngine::kMaxOutputChannels] = {};
};

void BM_MultiAudioPath(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    Multi multi;
    if (const char* error = multi.Build(static_cast<int>(state.range(1)))) {
        state.SkipWithError(error);
        return;
    }
    for (auto _ : state) {
        multi.Block(frames);
        benchmark::DoNotOptimize(multi.Host());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
// Arguments: frames, render threads.
BENCHMARK(BM_MultiAudioPath)->ArgsProduct({{64, 128, 256, 512, 1024}, {1, 2, 4}})->UseRealTime();

// The same path with the editor's read-outs running, side by side with none, in one multi: 64
// read-outs, one per insert-bus effect. The bus effects pose as limiters, so that only the
// read-outs differ. Variant 1: a limiter read-out at each effect (matched and handed the effect
// every block); 2: a surround panner read-out on each bus (a slot without that effect: looked
// up, passed by and started every block). Every round renders a run of blocks without the
// read-outs (taken out of the instruments' lists) and one with them, so both share the multi,
// its memory and the machine's state; the figures are medians of the rounds' per-block times.
// Target: x_readouts (with over without) at most 1.02.
void BM_MultiAudioPathReadOuts(benchmark::State& state)
{
    constexpr int kBlocksPerRun = 64;
    const int frames = static_cast<int>(state.range(0));
    const int variant = static_cast<int>(state.range(1));
    Multi multi;
    if (const char* error = multi.Build(1)) {
        state.SkipWithError(error);
        return;
    }
    BEngine& engine = *multi.engine;
    for (int i = 0; i < kInstruments; ++i) {
        const int programIdx = i * BBank::kProgramsPerSlot;
        BProgram* program = engine.GetProgram(programIdx);
        for (int b = 0; b < kBusesPerInstrument; ++b) {
            BInsertBus* bus = program->GetInsertBus(b);
            for (BSoundObjContainer* container : {&bus->templateObjects[0], &bus->processingObjects[0]})
                if (auto* effect = dynamic_cast<BEffectBase*>(container->object))
                    effect->classId = BEffectBase::MakeClassId(BParFX::typeLimiter, 0);
            bus->ChainChanged();
            if (variant == 1)
                engine.IO_ShowLimiter(programIdx, -1, b, 0);
            else
                engine.IO_ShowSurroundPanner(programIdx, -1, b, 1);
        }
    }
    // The blocks run on this thread, so the lists may change between them.
    std::vector<BFXDataCollectorSList> parked(kInstruments);
    auto park = [&](bool out) {
        for (int i = 0; i < kInstruments; ++i) {
            BFXDataCollectorList& lists = engine.GetProgram(i * BBank::kProgramsPerSlot)->fxReadOuts;
            BFXDataCollectorSList& from = out ? lists.busFX : parked[static_cast<std::size_t>(i)];
            BFXDataCollectorSList& to = out ? parked[static_cast<std::size_t>(i)] : lists.busFX;
            to.splice_after(to.before_begin(), from);
            lists.RebuildChainIndex();
        }
    };
    auto run = [&] {
        for (int k = 0; k < 4; ++k)
            multi.Block(frames);
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < kBlocksPerRun; ++k) {
            multi.Block(frames);
            benchmark::DoNotOptimize(multi.Host());
            benchmark::ClobberMemory();
        }
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
               kBlocksPerRun;
    };
    std::vector<double> without, with;
    for (auto _ : state) {
        park(true);
        without.push_back(run());
        park(false);
        with.push_back(run());
        state.SetIterationTime(with.back() * 1e-9);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double a = median(without), b = median(with);
    state.counters["without_ns"] = a;
    state.counters["with_ns"] = b;
    state.counters["x_readouts"] = a > 0 ? b / a : 0.0;
    state.SetLabel("target x_readouts <= 1.02");
}
// Arguments: frames, variant.
BENCHMARK(BM_MultiAudioPathReadOuts)->ArgsProduct({{64, 256, 1024}, {1, 2}})->UseManualTime()->Iterations(60);

// The same channels mixed by plain copies and adds: every bus of an instrument into the
// instrument, the instruments into their partitions.
void BM_PlainCopyAddMix(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const int block = kChannels * frames;
    std::vector<float> buses(static_cast<std::size_t>(kInstruments) * kBusesPerInstrument * block, 0.25f);
    std::vector<float> instrument(block);
    std::vector<float> host(static_cast<std::size_t>(kPartitions) * block);
    for (auto _ : state) {
        std::memset(host.data(), 0, host.size() * sizeof(float));
        for (int i = 0; i < kInstruments; ++i) {
            const float* base = buses.data() + static_cast<std::size_t>(i) * kBusesPerInstrument * block;
            std::memcpy(instrument.data(), base, instrument.size() * sizeof(float));
            for (int b = 1; b < kBusesPerInstrument; ++b)
                for (int f = 0; f < block; ++f)
                    instrument[f] += base[b * block + f];
            float* dst = host.data() + (i % kPartitions) * block;
            for (int f = 0; f < block; ++f)
                dst[f] += instrument[f];
        }
        benchmark::DoNotOptimize(host.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_PlainCopyAddMix)->RangeMultiplier(2)->Range(64, 1024);

} // namespace
