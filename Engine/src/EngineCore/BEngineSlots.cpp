// Slot handling: each slot's instruments through their insert buses, main bus, send effects and
// output chain, then the slot's volume, pan and meters into its output partition and auxiliary
// sends. Runs on the audio thread alone or on the audio thread and the workers together, each
// thread claiming whole slots and writing only its own copy of every shared destination. A slot's
// hasSignal is its activity flag and currentLoad its raw CPU figure: render threads set both in
// the voice phase, so they are written through std::atomic_ref.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BLevelInformation.h"
#include "Core/BOptions.h"
#include "Engine/Model/BBank.h"
#include "Engine/Voice/BBufferManager.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "platform/Clock.h"
#include "Voice/SendFeed.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>

#include <immintrin.h>

namespace {

// Auxiliary sends at or below this level (2^-16) send nothing.
constexpr float kAuxSendThreshold = 1.5258789e-05f;
constexpr int kMaxSlotChannels = 16;

inline double nowMs() noexcept
{
    return static_cast<double>(platform::Clock::nowNanoseconds()) * 1e-6;
}

inline bool holdsData(const BMultiChannelProcessBuffer& buffer) noexcept
{
    return buffer.validFrames > 0;
}

// Merges render-thread copies 1.. into copy 0; the merged copies are empty afterwards.
void mergeCopies(BHeapArray<BMultiChannelProcessBuffer>& copies) noexcept
{
    for (int c = 1; c < copies.Count(); ++c) {
        if (holdsData(copies[c]))
            copies[0].MixIn(copies[c]);
        copies[c].validFrames = 0;
    }
}

void markActive(bool& flag) noexcept
{
    std::atomic_ref<bool>(flag).store(true, std::memory_order_relaxed);
}

// Whether a slot sends to an auxiliary: most send to none, found by one compare of all four
// levels (a NaN level sends nothing).
inline bool sendsToAux(const float* levels) noexcept
{
    return _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(levels), _mm_set1_ps(kAuxSendThreshold))) != 0;
}

// BOutputConfiguration::GetFirstChannel of each partition the slots ask for, found once per slot
// phase rather than by a walk over the partitions for every mix into a partition.
class PartitionStarts {
public:
    explicit PartitionStarts(const BOutputConfiguration& config) noexcept : m_config(config) {}

    // 0 <= p < kMaxPartitions.
    int operator()(int p) noexcept
    {
        const std::uint64_t bit = std::uint64_t{1} << (p % 64);
        std::uint64_t& known = m_known[p / 64];
        if ((known & bit) == 0) {
            m_first[p] = m_config.GetFirstChannel(p);
            known |= bit;
        }
        return m_first[p];
    }

private:
    static constexpr int kWords = (BOutputConfiguration::kMaxPartitions + 63) / 64;
    const BOutputConfiguration& m_config;
    std::uint64_t m_known[kWords] = {};
    int m_first[BOutputConfiguration::kMaxPartitions]; // set where m_known has its bit
};

// Adapts `numSrc` source channels onto partition p's channels of render-thread copy t, scaled by
// gain; the copy's first writer of the block overwrites. False when the partition has no channels.
bool mixIntoPartition(BBank& multi, PartitionStarts& starts, int p, int t, const float* const* src, int numSrc,
                      int frames, float gain) noexcept
{
    if (p < 0 || p >= BOutputConfiguration::kMaxPartitions || numSrc <= 0 || frames <= 0)
        return false;
    BOutputConfiguration& config = multi.outputConfiguration;
    const int first = starts(p);
    if (first < 0)
        return false;
    const int count = std::min<int>({config.partitions[p].numChannels, kMaxSlotChannels, BBank::kNumOutputChannels - first});
    if (count <= 0)
        return false;
    BMultiChannelProcessBuffer* copies = multi.channelBuffers[t] + first;
    const bool overwrite = copies[0].validFrames <= 0;
    const int n = std::min(frames, copies[0].blockSize);
    // The channels are marked filled as they are listed: the mix below reads only samples.
    float* dst[kMaxSlotChannels]; // the first `count` are set and read
    for (int c = 0; c < count; ++c) {
        dst[c] = copies[c].GetChannel(0);
        copies[c].validFrames = frames;
    }
    BBufferManager::AdaptChannels(dst, src, count, numSrc, n, gain, overwrite);
    markActive(multi.partitionActive[p]);
    return true;
}

// Where the slot's stereo block can go straight into stereo partition p's channels of render-
// thread copy t as its mix into the slot writes it: the pair and whether it is the copy's first
// writer of the block, as mixIntoPartition would find them for a block of `frames`. False where
// that mix would not be a plain copy or add of the pair.
bool partitionPair(BBank& multi, PartitionStarts& starts, int p, int t, int frames,
                   BProgramContainer::AlsoInto& pair) noexcept
{
    if (p < 0 || p >= BOutputConfiguration::kMaxPartitions || frames <= 0)
        return false;
    const BOutputConfiguration& config = multi.outputConfiguration;
    if (config.partitions[p].numChannels != 2)
        return false;
    const int first = starts(p);
    if (first < 0 || BBank::kNumOutputChannels - first < 2)
        return false;
    BMultiChannelProcessBuffer* copies = multi.channelBuffers[t] + first;
    if (copies[0].blockSize < frames)
        return false;
    pair.channel[0] = copies[0].GetChannel(0);
    pair.channel[1] = copies[1].GetChannel(0);
    pair.replace = copies[0].validFrames <= 0;
    return pair.channel[0] != nullptr && pair.channel[1] != nullptr && pair.channel[0] != pair.channel[1];
}

// What mixIntoPartition leaves besides the samples, for partition p's stereo pair that a slot's
// block of `frames` went into already.
void markPartitionPair(BBank& multi, PartitionStarts& starts, int p, int t, int frames) noexcept
{
    BMultiChannelProcessBuffer* copies = multi.channelBuffers[t] + starts(p);
    copies[0].validFrames = frames;
    copies[1].validFrames = frames;
    markActive(multi.partitionActive[p]);
}

// The main bus's level meters take its channels of copy 0; the meters of channels it lacks are
// fed nothing, which leaves a meter at rest untouched. `restingFrom` carries, from one metering to
// the next (within the block and, through the slot, into later blocks), the bus's channel count
// when every meter past it was left at rest (else -1): nothing else feeds them, so the next
// metering need not look at them again. The first `numKnown` channels take the peaks `known` of
// their first `frames` samples, noted by a pass that read them, instead of a scan.
[[gnu::always_inline]] inline void meterMainBus(BProgram& program, const BInsertBus& main, int frames,
                                             int& restingFrom, const float* known = nullptr,
                                             int numKnown = 0) noexcept
{
    if (main.mixBuffers.IsEmpty())
        return;
    const BMultiChannelProcessBuffer& out = main.mixBuffers[0];
    const int fed = std::clamp(out.numChannels, 0, BProgram::kNumMeterChannels);
    BLevelInformation* meters = program.outputLevels;
    const int fromKnown = std::min(numKnown, fed);
    for (int c = 0; c < fromKnown; ++c)
        meters[c].CollectPeak(known[c], frames, true);
    for (int c = fromKnown; c < fed; ++c)
        meters[c].Collect(out.GetChannel(c), frames, frames, 1.0f, true);
    if (restingFrom == fed)
        return;
    bool resting = true;
    for (int c = fed; c < BProgram::kNumMeterChannels; ++c) {
        BLevelInformation& meter = meters[c];
        if (meter.AtRest())
            continue;
        meter.Collect(nullptr, frames, frames, 1.0f, true);
        resting = resting && meter.AtRest();
    }
    restingFrom = resting ? fed : -1;
}

// The fields the slot phase reads first of a slot and of its instrument are asked for while the
// slot before finishes, so that they arrive together instead of stalling the next visit on each
// in turn. Only addresses are formed from the program, nothing of it is read.
inline void prefetchSlot(const BProgramContainer* slot) noexcept
{
    const char* at = reinterpret_cast<const char*>(slot);
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
    __builtin_prefetch(at + 128);
}

inline void prefetchProgram(const BProgram* program) noexcept
{
    __builtin_prefetch(&program->insertBuses[0]);
    __builtin_prefetch(&program->insertBuses[BProgram::kNumInsertBuses - 1]);
    __builtin_prefetch(&program->mainBus);
    __builtin_prefetch(&program->masterFXBus);
}

// The instrument's active insert buses as a bit set (bus b at bit b).
inline unsigned activeBusBits(const BProgram& program) noexcept
{
    return program.activeBuses & ((1u << BProgram::kNumInsertBuses) - 1u);
}

// Latency delay, then the bus joins the main bus's input of copy `into`.
bool joinMainBus(BProgram& program, BInsertBus& bus, int b, int into, int frames) noexcept
{
    if (bus.outputDelay.data != nullptr)
        bus.DelayProcessBuffer(frames);
    return program.MixInBusProcessBuffer(into, b);
}

} // namespace

void BEngine::HandleSlots(int thread)
{
    handleSlots(thread, ~std::uint64_t{0});
}

void BEngine::handleSlots(int thread, std::uint64_t candidates)
{
    if (bank == nullptr)
        return;
    const bool parallel = thread >= 0;
    const int t = std::clamp(thread, 0, EngineConfig::kMaxRenderThreads - 1);
    const int frames = static_cast<int>(std::clamp<std::int64_t>(blockLength, 0, EngineConfig::kMaxBlockFrames));
    BProcessData& data = m_processData[t];
    data.numFrames = frames;
    const bool profiling = CPUProfilingEnabled(true);
    const bool severalCPUs = BOptions::numCPUsUsed > 1;
    BOutputConfiguration& config = bank->outputConfiguration;
    PartitionStarts starts(config);
    // The slot meters' stamp (what CollectLevel reads), found once: only Process advances it.
    const std::uint32_t blockStamp = blockCounter.load(std::memory_order_relaxed);

    // The multi's slots, listed once: its table is pushed out of the cache by each slot's buses,
    // and most of its entries are null. Only the candidates are listed: within the slot phase
    // the others would each cost a visit to a line of their own to find them done.
    static_assert(kNumSlots <= 64);
    BProgramContainer* slots[kNumSlots + 1]; // the first `numSlots` are set, then a null
    std::uint8_t slotIndex[kNumSlots];
    int numSlots = 0;
    for (std::uint64_t left = candidates; left != 0; left &= left - 1) {
        const int s = std::countr_zero(left);
        if (s >= kNumSlots)
            break;
        if (BProgramContainer* slot = bank->slots[s]) {
            slots[numSlots] = slot;
            slotIndex[numSlots++] = static_cast<std::uint8_t>(s);
        }
    }
    slots[numSlots] = nullptr;

    for (int k = 0; k < numSlots; ++k) {
        BProgramContainer* slot = slots[k];
        const int s = slotIndex[k];
        // 1. Claim.
        std::int32_t state = slot->handlingState.load(std::memory_order_acquire);
        if (state != BProgramContainer::kToDo)
            continue;
        if (parallel && !slot->handlingState.compare_exchange_strong(state, BProgramContainer::kClaimed,
                                                                     std::memory_order_acq_rel))
            continue;
        // A slot that rejects playback is being edited once the voices its stop faded out have
        // ended: nothing of it is touched (Process marks such slots done before the phase; this
        // guards a caller that did not).
        if (slot->kind == BProgramContainer::kEmpty ||
            (slot->suspendCount.load(std::memory_order_acquire) > 0 && slot->activeVoices == 0) ||
            slot->mixBuffers.IsEmpty()) {
            if (parallel)
                slot->handlingState.store(BProgramContainer::kDone, std::memory_order_release);
            continue;
        }
        const double start = profiling ? nowMs() : 0.0;

        // 3., 4.
        if (severalCPUs)
            mergeCopies(slot->mixBuffers);
        std::atomic_ref<bool>(slot->hasSignal).store(false, std::memory_order_relaxed);

        // 5. The instruments in list order. With one instrument in a single slot its gains are
        // applied on its way into the slot (same samples, one pass fewer).
        const bool only = slot->kind == BProgramContainer::kSingle && slot->programList.size() == 1;
        // What that mix noted of the slot's output, for its meters.
        BProgramContainer::WrittenPeaks written;
        // The partition pair that mix went into, if it did.
        BProgramContainer::AlsoInto into;
        for (std::int16_t position : slot->programList) {
            BProgram* program = slot->GetProgram(position);
            if (program == nullptr)
                continue;
            BInsertBus* main = program->mainBus;

            // 5.1 Insert buses, in bus order; only the active ones are visited. The ones that
            // join after the main bus's effects are noted for 5.5 on the way.
            const unsigned active = activeBusBits(*program);
            unsigned joinAfterFX = 0;
            for (unsigned bits = active; bits != 0; bits &= bits - 1) {
                const int b = std::countr_zero(bits);
                BInsertBus* bus = program->insertBuses[b];
                if (bus == nullptr)
                    continue;
                const std::int32_t target = bus->outputTarget;
                // A bus that joins the main bus's input right away, undelayed, is read by that mix
                // next: its last effect may leave its delay to it.
                const bool joinsNow = target == BInsertBus::kOutputMainBusIn && bus->outputDelay.data == nullptr;
                bus->HandleInsertBus(data, frames, &program->fxReadOuts, joinsNow);
                const bool busData = !bus->mixBuffers.IsEmpty() && holdsData(bus->mixBuffers[0]);
                if (!busData)
                    bus->resetSmoothing = true; // the silent mark: its next block starts at its targets
                if (target == BInsertBus::kOutputMainBusOut)
                    joinAfterFX |= 1u << b;
                if (target == BInsertBus::kOutputMainBusIn) {
                    if (joinMainBus(*program, *bus, b, t, frames) && main != nullptr)
                        main->hasSignal = true;
                } else if (target >= 0 && target <= BInsertBus::kMaxOutputPartition && busData) {
                    // Straight to a partition, past the main bus and its effects.
                    if (config.partitions[target].numChannels <= 0)
                        continue;
                    bus->ApplyVolumeAndPan(t, frames);
                    BMultiChannelProcessBuffer& out = bus->mixBuffers[0];
                    const float* src[kMaxSlotChannels]; // the first numSrc are set and read
                    const int numSrc = std::min(out.numChannels, kMaxSlotChannels);
                    for (int c = 0; c < numSrc; ++c)
                        src[c] = out.GetChannel(c);
                    mixIntoPartition(*bank, starts, target, t, src, numSrc, std::min(frames, out.validFrames), 1.0f);
                    out.validFrames = 0;
                    markActive(slot->hasSignal);
                }
            }
            if (main == nullptr || main->mixBuffers.IsEmpty())
                continue;

            // 5.2 The voices' copies of the main bus.
            if (severalCPUs)
                mergeCopies(main->mixBuffers);

            // 5.3 Coefficient hand-overs of the main-bus and send chains.
            main->HandOverCoefficients();
            program->HandOverSendCoefficients();

            // 5.4 Main bus effects and meters.
            if (main->ApplyFX(main->mixBuffers, data, frames, &program->fxReadOuts))
                markActive(slot->hasSignal);
            int metersRestingFrom = slot->meterRestProgram == program ? slot->meterRestFrom : -1;
            // Without send effects, later buses, a delay or an output-chain effect, nothing writes
            // the bus's copy 0 before its join to the slot (which only reads it): a slot's only
            // instrument then takes these readings there too, from the peaks that mix notes
            // instead of a scan of its own.
            BInsertBus* const chain = program->masterFXBus;
            const bool sends = send_feed::SendSlots(*program).InUse() != 0 || program->sendLeftPending != 0;
            const bool meterAtJoin = only && chain != nullptr && joinAfterFX == 0 && !sends &&
                                     main->outputDelay.data == nullptr &&
                                     chain->LeavesSamplesAlone(main->mixBuffers[0], frames);
            if (!meterAtJoin)
                meterMainBus(*program, *main, frames, metersRestingFrom);

            // 5.5 Buses that join after the main bus's effects: into copy 0, which the effects
            // ran over and which goes on (a later copy would not be merged again this block).
            for (unsigned bits = joinAfterFX; bits != 0; bits &= bits - 1) {
                const int b = std::countr_zero(bits);
                BInsertBus* bus = program->insertBuses[b];
                if (joinMainBus(*program, *bus, b, 0, frames))
                    markActive(slot->hasSignal);
            }

            // 5.6 Send effects. Without any, only the send gains' start values are set.
            if (severalCPUs)
                program->CombineProcessBuffersSend();
            if (sends) {
                // The returns are mixed below, right after: an effect may leave its delay to that mix.
                if (program->ApplySendFX(data, frames, true))
                    markActive(slot->hasSignal);
                if (main->outputDelay.data != nullptr)
                    main->DelayProcessBuffer(frames);
                bank->MixInSendFX(t, program, frames);
                program->mixInSendFX(t, frames, slot->kind == BProgramContainer::kBank, slot->skipped);
            } else {
                if (main->outputDelay.data != nullptr)
                    main->DelayProcessBuffer(frames);
                program->InitialiseSendSmoothing(slot->kind == BProgramContainer::kBank, slot->skipped);
            }

            // 5.7 The output chain (bus 20) over the main bus's buffers, and the meters again. A
            // slot's only instrument is metered once it has joined the slot, from the peaks of
            // what that mix read: it reads the main bus's copy 0, and nothing between touches the
            // bus or its meters.
            bool meterAfterJoin = false;
            if (chain != nullptr) {
                chain->HandOverCoefficients();
                if (holdsData(main->mixBuffers[0]))
                    chain->hasSignal = true;
                if (chain->ApplyFX(main->mixBuffers, data, frames, &program->fxReadOuts))
                    markActive(slot->hasSignal);
                meterAfterJoin = only;
                if (!meterAfterJoin)
                    meterMainBus(*program, *main, frames, metersRestingFrom);
            }

            // 5.8 The instrument joins the slot. A stereo slot that sends to no auxiliary goes into
            // its stereo partition on the way, a pass fewer over its block.
            if (only) {
                const bool direct = !sendsToAux(bank->auxSendLevels[s]) &&
                                    partitionPair(*bank, starts, slot->outputPartition, t, frames, into);
                slot->MixInOnlyProgramProcessBuffer(t, program, frames, &written, direct ? &into : nullptr);
            } else
                slot->MixInProgramProcessBuffer(t, program);
            if (meterAfterJoin) {
                // The mix's peaks are of the channels the meters take where it read the whole
                // block; else the meters scan the bus (its samples are as the chain left them).
                const int known = written.frames == frames ? written.channels : 0;
                if (meterAtJoin) // the readings of 5.4: the bus still holds what they would have read
                    meterMainBus(*program, *main, frames, metersRestingFrom, written.sourcePeak, known);
                meterMainBus(*program, *main, frames, metersRestingFrom, written.sourcePeak, known);
            }
            slot->meterRestProgram = program;
            slot->meterRestFrom = metersRestingFrom;
        }

        // The next slot's header is asked for here, late enough not to be pushed out again by
        // this slot's buses, early enough to be there when the output below is done.
        BProgramContainer* next = slots[k + 1];
        if (next != nullptr)
            prefetchSlot(next);

        // 6. The slot's output.
        BMultiChannelProcessBuffer& out = slot->mixBuffers[0];
        const int p = slot->outputPartition;
        if (holdsData(out) && p >= 0 && p < BOutputConfiguration::kMaxPartitions) {
            const int channels = std::min<int>(config.partitions[p].numChannels, kMaxSlotChannels);
            const float* src[kMaxSlotChannels]; // the first `channels` are set and read
            for (int c = 0; c < channels; ++c)
                src[c] = c < out.numChannels ? out.GetChannel(c) : nullptr;
            if (!only)
                slot->ApplyVolumeAndPan(t, frames);
            const int n = std::min(frames, out.validFrames);
            // Nothing wrote the slot's buffer since the mix noted its peaks.
            const int noted = written.frames == n ? written.channels : 0;
            for (int c = 0; c < channels; ++c) {
                if (src[c] == nullptr)
                    continue;
                if (c < noted)
                    slot->outputMeters[c].collectPeakAt(blockStamp, written.peak[c], n, n);
                else
                    slot->outputMeters[c].collectAt(blockStamp, src[c], n, n, 1.0f);
            }
            // The mix went into the partition over the whole block (the n frames, the pair).
            if (into.done)
                markPartitionPair(*bank, starts, p, t, n);
            else
                mixIntoPartition(*bank, starts, p, t, src, channels, n, 1.0f);
            out.validFrames = 0;
            const float* levels = bank->auxSendLevels[s];
            if (sendsToAux(levels)) {
                for (int send = 0; send < 4; ++send) {
                    const float level = levels[send];
                    if (!(level > kAuxSendThreshold))
                        continue;
                    mixIntoPartition(*bank, starts, config.FindAuxPartition(send), t, src, channels, n, level);
                }
            }
            slot->skipped = false;
        } else {
            out.validFrames = 0;
            slot->skipped = true;
            if (slot->suspendCount.load(std::memory_order_acquire) == 0)
                for (BProgram* program : slot->programs)
                    if (program != nullptr)
                        program->AllowInitializeSmoothedValues();
        }

        // The next slot's header has arrived: its single instrument is asked for. A slot
        // of another kind is left to find its own, a suspended one (being edited) is not read.
        if (next != nullptr && next->kind == BProgramContainer::kSingle &&
            next->suspendCount.load(std::memory_order_acquire) == 0) {
            __builtin_prefetch(next->programList.data());
            if (!next->mixBuffers.IsEmpty())
                __builtin_prefetch(&next->mixBuffers[0]);
            if (const BProgram* coming = next->programs[0])
                prefetchProgram(coming);
        }

        // 7., 8.
        if (profiling)
            addRawCPU(slot->currentLoad, (nowMs() - start) / loadDenominator());
        if (parallel)
            slot->handlingState.store(BProgramContainer::kDone, std::memory_order_release);
    }
    if (thread == 0)
        WaitForAuxProcessThreads();
}
