// The multi's share of every audio block: send effects into aux partitions, the partitions'
// master effects, and the latency-aligned delivery of engine output channels to the host.

#include "Engine/BBank.h"

#include "Engine/BBufferManager.h"
#include "Engine/BProcessData.h"
#include "Engine/BProgram.h"
#include "Engine/Effect/BEffectBase.h"

#include "MixKernels.h"
#include "MultiProgramAccess.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Length of the pointer arrays on the stack below; channel counts are cut to it before they index
// those arrays.
constexpr int kMaxPartitionChannels = 16;

} // namespace

// Mixes the program's send effects into the aux partitions, using the channel buffers of the
// calling render thread. A slot that is empty, bypassed, silent or without a usable destination is
// passed over and does not stop the others.
void BBank::MixInSendFX(int thread, BProgram* program, int frames) {
    if (program == nullptr || thread < 0 || thread >= EngineConfig::kMaxRenderThreads || frames <= 0)
        return;
    frames = std::min(frames, EngineConfig::kMaxBlockFrames);
    const int programChannels = std::clamp(program_access::ProgramNumChannels(program), 0, kMaxPartitionChannels);
    const float gain = program_access::ProgramVolume(program);
    for (int slot = 0; slot < BProgram::kNumSendSlots; ++slot) {
        // Read in place (every slot, every block): the running object, else the template.
        const BProgram::SendFXEntry& running = program->sendFX[BProgram::kNumSendSlots + slot];
        const BProgram::SendFXEntry& templ = program->sendFX[slot];
        // The running effect counts only when it is both active and present. An active template
        // with no effect yields null, which the next test catches.
        BEffectBase* effect = running.active && running.effect != nullptr ? running.effect
                              : templ.active                             ? templ.effect
                                                                         : nullptr;
        if (effect == nullptr || effect->bypass)
            continue;
        // A silent effect is suspended here instead of being mixed.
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
        // Example: if first lies two below kNumOutputChannels, a partition of 6 channels is cut to
        // 2. A partition starting at or past the end gives zero or less and is skipped.
        if (partitionChannels <= 0)
            continue;
        // Entries left null, as when the effect's buffer is shorter than the block, are skipped by
        // AdaptChannels.
        const float* sources[kMaxPartitionChannels] = {};
        for (int j = 0; j < programChannels; ++j)
            sources[j] = effect->outputBuffer.blockSize >= frames ? effect->outputBuffer.GetChannel(j) : nullptr;
        float* destinations[kMaxPartitionChannels] = {};
        for (int c = 0; c < partitionChannels; ++c)
            destinations[c] = channelBuffers[thread][first + c].GetChannel(0);
        // Must be read before validFrames is set below. It tells whether an earlier send has
        // already filled these channels in this block: the first one replaces the old content,
        // later ones add to it.
        const bool hasSignal = channelBuffers[thread][first].validFrames > 0;
        // Slots on other render threads may send into the same partition in this phase.
        std::atomic_ref<bool>(partitionActive[p]).store(true, std::memory_order_relaxed);
        for (int c = 0; c < partitionChannels; ++c)
            channelBuffers[thread][first + c].validFrames = frames;
        BBufferManager::AdaptChannels(destinations, sources, partitionChannels, programChannels, frames, gain,
                                      !hasSignal);
        // Cleared once the output has been used, so the effect has to report a signal again before
        // it is mixed another time.
        effect->SetHasSignal(false);
    }
}

void BBank::ApplyInsertFX(BProcessData& processData, int p, int frames) {
    BFXDataCollectorSList none;
    ApplyInsertFX(processData, p, frames, none);
}

// Runs the master effects of partition p in slot order on the channel buffers of render thread 0.
// All slots are given the same buffers, so each effect works on what the one before it left there.
void BBank::ApplyInsertFX(BProcessData& processData, int p, int frames, BFXDataCollectorSList& collectors) {
    if (p < 0 || p >= BOutputConfiguration::kMaxPartitions)
        return;
    const std::int32_t address = BFXDataCollector::kMasterFXProgramBase + p;
    // Done ahead of the activity test, so collectors for an idle partition are started too.
    for (BFXDataCollector& c : collectors)
        if (c.IsAt(address, -1, -1))
            c.DoStart();
    if (!partitionActive[p])
        return;
    BOutputConfiguration::OutputPartition& partition = outputConfiguration.partitions[p];
    const int first = outputConfiguration.GetFirstChannel(p);
    // Cleared first and set again in the loop by an effect that still sounds or has keepRunning
    // set. That gives a decaying tail another pass in the next block even when no new signal
    // arrives.
    partitionActive[p] = false;
    if (first < 0)
        return;
    frames = std::clamp(frames, 0, EngineConfig::kMaxBlockFrames);
    const int channels = std::min<int>({partition.numChannels, kMaxPartitionChannels, kNumOutputChannels - first});
    float* buffers[kMaxPartitionChannels] = {};
    for (int c = 0; c < channels; ++c)
        buffers[c] = channelBuffers[0][first + c].GetChannel(0);
    const BMultiChannelProcessBuffer& lead = channelBuffers[0][first];
    // The first channel's validFrames stands for the whole partition. With nothing new in it, the
    // buffers still hold an older block, which is zeroed so that effects running out their tails
    // are not fed it again.
    if (lead.validFrames <= 0)
        for (int c = 0; c < channels; ++c)
            if (buffers[c] != nullptr)
                std::memset(buffers[c], 0, static_cast<std::size_t>(frames) * sizeof(float));
    for (int i = 0; i < BOutputConfiguration::kNumFXSlots; ++i) {
        // The running object comes first and the template is the fallback. If neither exists, the
        // cast below yields null and the slot is skipped.
        BSoundObj* object = partition.processingObjects[i].GetActive();
        if (object == nullptr)
            object = partition.templateObjects[i].GetActive();
        auto* effect = dynamic_cast<BEffectBase*>(object);
        if (effect == nullptr || effect->bypass)
            continue;
        effect->SetNumChannels(channels);
        for (int c = 0; c < channels; ++c)
            effect->SetSourceBuffer(buffers[c], c);
        effect->SetBlockSize(frames);
        effect->SetDestBufToSrcBuf(channels);
        // The flag works in both directions: here it tells the effect whether its input carries
        // signal, and after Process it is read back as whether the effect still sounds.
        effect->SetHasSignal(lead.validFrames > 0);
        effect->Process(processData, true);
        // Collected after Process, so the collector sees the state this block produced, and before
        // a silent effect is suspended.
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

// Hands one engine channel to the host, replacing the content of dst or adding to it. The early
// returns leave dst untouched; they do not write silence.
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
    // A request longer than the channel's own block is shortened, and the rest of dst keeps its
    // content.
    frames = std::min(frames, buffer.blockSize);
    const int latency = outputConfiguration.partitions[p].latency;
    BMultiChannelDelayBuffer& delay = channelDelays[channel];
    // While the template update resizes the delay lines the channel goes out undelayed.
    if (!delaysResizing && partitionLatency != 0 && latency != partitionLatency && delay.data != nullptr) {
        // The delayed samples go straight into the device buffer; the channel itself keeps the
        // undelayed block (the next block overwrites it).
        float* in[1] = {src};
        float* out[1] = {dst};
        // Delays a channel by what its partition lacks against partitionLatency: with 512 overall
        // and 128 in this partition, it goes out 384 samples late and lines up with the slowest
        // one.
        delay.DelayInto(out, in, partitionLatency - latency, frames, replace);
        return;
    }
    audio_path::MixChannel(dst, src, frames, 1.0f, replace);
}
