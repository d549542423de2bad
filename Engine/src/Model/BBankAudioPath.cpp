// The multi's share of every audio block: send effects into aux partitions, the partitions'
// master effects, and the latency-aligned delivery of engine output channels to the host.

#include "Engine/Model/BBank.h"

#include "Engine/Voice/BBufferManager.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectBase.h"

#include "Voice/MixKernels.h"
#include "Model/MultiProgramAccess.h"
#include "Voice/SendFeed.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <typeinfo>

namespace {

constexpr int kMaxPartitionChannels = 16;

// The dynamic types of master-effect objects that are effects, as their first dynamic_cast
// found them: the cast walks the type's bases and compares their names, for every effect in
// every block. Shared by every multi; a type is entered once and an entry only ever names an
// effect type, so threads that race on the slots at worst cast again.
constexpr int kKnownEffectTypes = 8;
std::atomic<const std::type_info*> g_knownEffectTypes[kKnownEffectTypes] = {};
std::atomic<unsigned> g_nextKnownEffectType{0};

BEffectBase* asEffect(BSoundObj* object) noexcept {
    if (object == nullptr)
        return nullptr;
    const std::type_info* type = &typeid(*object);
    for (const auto& known : g_knownEffectTypes)
        if (known.load(std::memory_order_relaxed) == type)
            return static_cast<BEffectBase*>(object);
    auto* effect = dynamic_cast<BEffectBase*>(object);
    // Only a type whose object is its effect at the same address takes the plain cast above.
    if (effect != nullptr && static_cast<BSoundObj*>(effect) == object) {
        const unsigned entry = g_nextKnownEffectType.fetch_add(1, std::memory_order_relaxed) % kKnownEffectTypes;
        g_knownEffectTypes[entry].store(type, std::memory_order_relaxed);
    }
    return effect;
}

// A send into an aux partition: out of line, as most sends return into their instrument.
[[gnu::noinline]] void sendIntoPartition(BBank& multi, int thread, BEffectBase& effect, int p, int first,
                                         int partitionChannels, int programChannels, int frames, float gain) noexcept {
    const float* sources[kMaxPartitionChannels] = {};
    for (int j = 0; j < programChannels; ++j)
        sources[j] = effect.outputBuffer.blockSize >= frames ? effect.outputBuffer.GetChannel(j) : nullptr;
    float* destinations[kMaxPartitionChannels] = {};
    for (int c = 0; c < partitionChannels; ++c)
        destinations[c] = multi.channelBuffers[thread][first + c].GetChannel(0);
    const bool hasSignal = multi.channelBuffers[thread][first].validFrames > 0;
    // Slots on other render threads may send into the same partition in this phase.
    std::atomic_ref<bool>(multi.partitionActive[p]).store(true, std::memory_order_relaxed);
    for (int c = 0; c < partitionChannels; ++c)
        multi.channelBuffers[thread][first + c].validFrames = frames;
    BBufferManager::AdaptChannels(destinations, sources, partitionChannels, programChannels, frames, gain,
                                  !hasSignal);
    effect.SetHasSignal(false);
}

} // namespace

void BBank::MixInSendFX(int thread, BProgram* program, int frames) {
    if (program == nullptr || thread < 0 || thread >= EngineConfig::kMaxRenderThreads || frames <= 0)
        return;
    // The running object, else the template; slots without either are not visited.
    const send_feed::SendSlots slots(*program);
    unsigned inUse = slots.InUse();
    if (inUse == 0)
        return;
    frames = std::min(frames, EngineConfig::kMaxBlockFrames);
    int programChannels = -1; // read at the first send into a partition
    float gain = 1.0f;
    for (; inUse != 0; inUse &= inUse - 1) {
        BEffectBase* effect = slots.Effect(*program, std::countr_zero(inUse));
        if (effect->bypass)
            continue;
        if (!effect->GetHasSignal()) {
            effect->onSuspend();
            continue;
        }
        const int destination = effect->outputDestination;
        if (destination == -1)
            continue;
        const int p = outputConfiguration.FindAuxPartition(destination);
        const int first = p >= 0 ? outputConfiguration.GetFirstChannel(p) : -1;
        if (first < 0)
            continue;
        // Channels past the engine's channel buffers have nowhere to go.
        const int partitionChannels = std::min<int>(
            {outputConfiguration.partitions[p].numChannels, kMaxPartitionChannels, kNumOutputChannels - first});
        if (partitionChannels <= 0)
            continue;
        if (programChannels < 0) {
            programChannels = std::clamp(program_access::ProgramNumChannels(program), 0, kMaxPartitionChannels);
            gain = program_access::ProgramVolume(program);
        }
        sendIntoPartition(*this, thread, *effect, p, first, partitionChannels, programChannels, frames, gain);
    }
}

void BBank::ApplyInsertFX(BProcessData& processData, int p, int frames) {
    BFXDataCollectorSList none;
    ApplyInsertFX(processData, p, frames, none);
}

void BBank::ApplyInsertFX(BProcessData& processData, int p, int frames, BFXDataCollectorSList& collectors) {
    if (p < 0 || p >= BOutputConfiguration::kMaxPartitions)
        return;
    const std::int32_t address = BFXDataCollector::kMasterFXProgramBase + p;
    for (BFXDataCollector& c : collectors)
        if (c.IsAt(address, -1, -1))
            c.DoStart();
    if (!partitionActive[p])
        return;
    BOutputConfiguration::OutputPartition& partition = outputConfiguration.partitions[p];
    const int first = outputConfiguration.GetFirstChannel(p);
    partitionActive[p] = false;
    if (first < 0)
        return;
    frames = std::clamp(frames, 0, EngineConfig::kMaxBlockFrames);
    const int channels = std::min<int>({partition.numChannels, kMaxPartitionChannels, kNumOutputChannels - first});
    float* buffers[kMaxPartitionChannels]; // channels 0..channels-1 are read
    for (int c = 0; c < channels; ++c)
        buffers[c] = channelBuffers[0][first + c].GetChannel(0);
    const BMultiChannelProcessBuffer& lead = channelBuffers[0][first];
    if (lead.validFrames <= 0)
        for (int c = 0; c < channels; ++c)
            if (buffers[c] != nullptr)
                std::memset(buffers[c], 0, static_cast<std::size_t>(frames) * sizeof(float));
    for (int i = 0; i < BOutputConfiguration::kNumFXSlots; ++i) {
        BSoundObj* object = partition.processingObjects[i].GetActive();
        if (object == nullptr)
            object = partition.templateObjects[i].GetActive();
        BEffectBase* effect = asEffect(object);
        if (effect == nullptr || effect->bypass)
            continue;
        effect->SetNumChannels(channels);
        for (int c = 0; c < channels; ++c)
            effect->SetSourceBuffer(buffers[c], c);
        effect->SetBlockSize(frames);
        effect->SetDestBufToSrcBuf(channels);
        effect->SetHasSignal(lead.validFrames > 0);
        effect->Process(processData, true);
        for (BFXDataCollector& c : collectors)
            if (c.GetType() == BFXDataCollector::kCollectsFromEffect &&
                c.Matches(address, -1, -1, i, effect->GetEffectType()))
                c.DoCollect(effect);
        const bool sounding = effect->GetHasSignal();
        if (effect->keepRunning || sounding)
            partitionActive[p] = true;
        if (!sounding)
            effect->onSuspend();
    }
}

void BBank::CopyToOutput(int channel, float* dst, int frames, bool replace) {
    if (dst == nullptr || channel < 0 || channel >= kNumOutputChannels || frames <= 0)
        return;
    const int p = outputConfiguration.GetPartitionOfChannel(channel);
    if (p < 0)
        return;
    BMultiChannelProcessBuffer& buffer = channelBuffers[0][channel];
    float* src = buffer.GetChannel(0);
    if (src == nullptr)
        return;
    frames = std::min(frames, buffer.blockSize);
    const int latency = outputConfiguration.partitions[p].latency;
    BMultiChannelDelayBuffer& delay = channelDelays[channel];
    // While the template update resizes the delay lines the channel goes out undelayed.
    if (!delaysResizing && partitionLatency != 0 && latency != partitionLatency && delay.data != nullptr) {
        // The delayed samples go straight into the device buffer; the channel itself keeps the
        // undelayed block (the next block overwrites it).
        float* in[1] = {src};
        float* out[1] = {dst};
        delay.DelayInto(out, in, partitionLatency - latency, frames, replace);
        return;
    }
    audio_path::MixChannel(dst, src, frames, 1.0f, replace);
}
