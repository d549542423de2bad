// One block through a bus: merging the per-thread buffers, the effect chain, the feeds into
// the send effects and the side-chain input, and the bus's volume and pan. Audio thread or an
// audio worker only: no lock, no allocation.

#include "Engine/Model/BInsertBus.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Voice/BLatencyCompensation.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectSends.h"
#include "Effect/ReadOutDispatch.h"
#include "Engine/Effect/BFXDataCollector.h"
#include "Voice/SendFeed.h"
#include "Voice/VolumePanRamp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

constexpr float kSilentLevel = send_feed::kInaudible;
constexpr float kSendGlide = audio_path::kSlotVolumeGlide;
constexpr float kVolumeGlide = 0.0055555557f;      // 1/180 per frame
// Target index of the send-levels read-out for the feed of the insert chain's side chain.
constexpr int kInsertChainSideChainReadOut = 24;

// std::clamp on values: the library form returns a reference, which keeps the count in memory.
constexpr int clampFrames(int frames, int most) noexcept
{
    return frames < 0 ? 0 : (most < frames ? most : frames);
}

// Scales `frames` frames of src by a level gliding from `level` toward `target` into dst
// (write replaces, otherwise adds); returns the level reached. A missing source writes silence;
// a missing destination only moves the level.
float rampChannel(float* dst, const float* src, int frames, float level, float target, bool write) noexcept
{
    if (audio_path::VolumeIsSteady(level, target)) {
        if (dst != nullptr) {
            for (int i = 0; i < frames; ++i) {
                const float v = src != nullptr ? src[i] * level : 0.0f;
                dst[i] = write ? v : dst[i] + v;
            }
        }
        return level;
    }
    float g = level;
    for (int i = 0; i < frames; ++i) {
        if (dst != nullptr) {
            const float v = src != nullptr ? src[i] * g : 0.0f;
            dst[i] = write ? v : dst[i] + v;
        }
        g += (target - g) * kSendGlide;
    }
    return g;
}

// Ramps `count` destination channels from the bus output; channel c takes source c mod
// inChannels. Without input channels there is no source and the destinations get silence.
float rampChannels(float* const* dst, const BMultiChannelProcessBuffer* out, int inChannels, int count, int frames,
                   float level, float target, bool write) noexcept
{
    float reached = level;
    for (int c = 0; c < count; ++c) {
        const float* src = nullptr;
        if (out != nullptr && inChannels > 0) {
            const int s = c % inChannels;
            if (s < out->numChannels)
                src = out->GetChannel(s);
        }
        reached = rampChannel(dst[c], src, frames, level, target, write);
    }
    return reached;
}

// Asks for the lines of an effect object the chain reads in every block: its first one (table
// pointer, counts, first source buffers), its flags and the first fields of its own class.
inline void prefetchEffect(const BEffectBase* effect) noexcept
{
    const char* base = reinterpret_cast<const char*>(effect);
    __builtin_prefetch(base);
    __builtin_prefetch(&effect->bypass);
    __builtin_prefetch(base + sizeof(BEffectBase));
}

// Adds the other threads' buffers into the first and empties them.
void mergeThreadBuffers(BHeapArray<BMultiChannelProcessBuffer>& buffers, int count) noexcept
{
    const int cpus = std::min(EngineConfig::RenderThreadCount(), count);
    for (int i = 1; i < cpus; ++i) {
        if (buffers[i].validFrames > 0)
            buffers[0].MixIn(buffers[i]);
        buffers[i].validFrames = 0;
    }
}

// The steps before the chain when one is due: the other threads' buffers merged into the first
// (a bus with one buffer has nothing to merge, whatever the thread count), then the pending
// coefficient copies handed over.
[[gnu::noinline]] bool prepareAndApplyFX(BInsertBus& bus, BProcessData& processData, int numFrames,
                                         const BFXDataCollectorList* collectors, bool mayLeaveDelay)
{
    if (const int buffers = bus.mixBuffers.Count(); buffers > 1)
        mergeThreadBuffers(bus.mixBuffers, buffers);
    if (bus.coefficientCopiesPending.load(std::memory_order_acquire))
        bus.HandOverCoefficients();
    return bus.ApplyFX(bus.mixBuffers, processData, numFrames, collectors, mayLeaveDelay);
}

// Whether a read-out in the instrument's list is running and addressed to the effect at slot of
// chain `bus` (outside groups). The list holds only the instrument's own read-outs, so its
// program index is not asked: reading it from the instrument would cost a cache line per bus.
inline bool addressedTo(const BFXDataCollector& c, std::int32_t bus, std::int32_t slot, int type) noexcept
{
    return c.bus == bus && c.slot == slot && c.useCount > 0 && c.effectType == type && c.group == -1;
}

// An audio read-out of the effect that just ran: its output channels. Out of the chain's loop,
// which would otherwise keep the channel array on its stack.
[[gnu::noinline]] void feedAudioReadOut(BFXDataCollector& c, int numChannels, int numFrames, float* storage,
                                        std::ptrdiff_t stride) noexcept
{
    float* channels[BFXDataCollector::kMaxChannels]; // the first `count` are set and read
    const int count = storage != nullptr ? std::clamp(numChannels, 0, BFXDataCollector::kMaxChannels) : 0;
    for (int k = 0; k < count; ++k)
        channels[k] = storage + k * stride;
    fx_readout::CollectAudio(c, 0, count, numFrames, 1.0f, channels);
}

// Hands an effect that just ran to a read-out addressed to it: a from-effect one reads the
// object, the others its output channels.
inline void feedReadOut(BFXDataCollector& c, BEffectBase* effect, int numChannels, int numFrames, float* storage,
                        std::ptrdiff_t stride) noexcept
{
    if (fx_readout::TypeOf(c) != BFXDataCollector::kCollectsAudio)
        fx_readout::CollectFrom(c, effect);
    else
        feedAudioReadOut(c, numChannels, numFrames, storage, stride);
}

// The read-outs of chain slot `slot` (row `row` of the index): the one the index names, or every
// one in the list where several share the slot.
template <class F>
inline void forReadOutsAt(const BFXDataCollectorList& lists, BFXDataCollectorSList& list, int row, std::int32_t bus,
                          std::int32_t slot, int type, F&& f) noexcept
{
    if (slot < 0 || slot >= BFXDataCollectorList::kChainSlots)
        return;
    const std::uintptr_t entry = lists.chainIndex[row][slot];
    if (entry == 0)
        return;
    if ((entry & BFXDataCollectorList::kSeveral) == 0) {
        // The index holds only collectors addressed to this chain slot: their type and count
        // are left to ask, the type without reading the collector.
        if (lists.chainIndexTypes[row][slot] != type)
            return;
        BFXDataCollector& one = *BFXDataCollectorList::CollectorOf(entry);
        if (one.useCount > 0)
            f(one);
        return;
    }
    for (BFXDataCollector& c : list)
        if (addressedTo(c, bus, slot, type))
            f(c);
}

// The running send-levels read-out at the address, or null.
BFXDataCollector* sendLevelsReadOut(const BFXDataCollectorList& lists, BFXDataCollectorSList& list, int row,
                                    std::int32_t bus, std::int32_t slot) noexcept
{
    BFXDataCollector* found = nullptr;
    forReadOutsAt(lists, list, row, bus, slot, BParFX::typeSendLevels, [&found](BFXDataCollector& c) {
        if (found == nullptr && fx_readout::TypeOf(c) == BFXDataCollector::kCollectsAudio)
            found = &c;
    });
    return found;
}

} // namespace

// Defined beside the block code, which asks it for every bus of every block: here it inlines.
BEngine* BInsertBus::owningEngine() const noexcept
{
    if (engine != nullptr)
        return engine;
    return program != nullptr ? program->engine : nullptr;
}

bool BInsertBus::HandleInsertBus(BProcessData& processData, int numFrames, const BFXDataCollectorList* collectors,
                                 bool mayLeaveDelay)
{
    // Most blocks have one buffer and no copy to hand over: they go straight on to the chain,
    // and only the others pass through the steps before it.
    if (mixBuffers.Count() > 1 || coefficientCopiesPending.load(std::memory_order_acquire))
        return prepareAndApplyFX(*this, processData, numFrames, collectors, mayLeaveDelay);
    return ApplyFX(mixBuffers, processData, numFrames, collectors, mayLeaveDelay);
}

bool BInsertBus::HandOverCoefficients() noexcept
{
    // Only while no template update holds the counter. A copy recorded while the lock is held
    // here waits for the next block: the flag is cleared under the lock.
    if (!coefficientCopiesPending.load(std::memory_order_acquire))
        return false;
    bool copied = false;
    if (coefficientLock.fetch_add(1, std::memory_order_acq_rel) == 0) {
        coefficientCopiesPending.store(false, std::memory_order_relaxed);
        for (std::int8_t& entry : pendingCoefficientCopies) {
            if (entry >= 0 && entry < kNumSlots) {
                BSoundObj* templ = templateObjects[entry].GetActive();
                BSoundObj* running = processingObjects[entry].GetActive();
                if (templ != nullptr && running != nullptr) {
                    running->CopyCoefficients(templ);
                    hasSignal = true;
                    copied = true;
                }
            }
            entry = -1;
        }
    }
    coefficientLock.fetch_sub(1, std::memory_order_acq_rel);
    return copied;
}

void BInsertBus::findChain() noexcept
{
    // The input layout differs from the bus's only with a surround panner, and a slot's objects
    // are built from one block, so a slot without a running object runs its template object.
    int length = 0;
    bool panner = false;
    int lastSends = -1;
    for (int j = 0; j < kNumSlots; ++j) {
        BSoundObj* object = processingObjects[j].GetActive();
        if (object == nullptr)
            object = templateObjects[j].GetActive();
        if (object == nullptr)
            continue;
        auto* effect = static_cast<BEffectBase*>(object);
        const int type = effect->GetEffectType();
        panner = panner || type == BParFX::typeSurroundPanner;
        // The latency summed for its feed is asked of the effects before it only.
        if (type == BParFX::typeSendLevels)
            lastSends = length;
        m_chain[length] = effect;
        m_chainTypes[length] = static_cast<std::uint8_t>(type);
        m_chainSlots[length++] = static_cast<std::int8_t>(j);
    }
    m_chainLength = static_cast<std::int8_t>(length);
    m_chainPanner = panner;
    m_chainLastSends = static_cast<std::int8_t>(lastSends);
    m_chainKnown = true;
}

void BInsertBus::PrefetchForBlock() const noexcept
{
    // The bus's fields up to its running chain; ApplyFX asks for the chain's effects itself, as
    // their pointers are among these fields (reading them here would wait for the lines).
    const char* base = reinterpret_cast<const char*>(this);
    for (const char* line = base; line <= reinterpret_cast<const char*>(&m_chain[0]); line += 64)
        __builtin_prefetch(line);
}

bool BInsertBus::ApplyFX(BHeapArray<BMultiChannelProcessBuffer>& buffers, BProcessData& processData, int numFrames,
                         const BFXDataCollectorList* collectors, bool mayLeaveDelay)
{
    if (!hasSignal) {
        for (int j = 0; j < kNumSlots; ++j)
            if (BParFX* par = fxParams.Get(j); par != nullptr && par->effectType != BParFX::typeNone)
                par->RecordIdleBlock();
        return false;
    }
    // Each effect object is touched once per block and is rarely still in the first-level cache:
    // its lines are asked for before the buffer's are read, so that the waits overlap.
    if (m_chainKnown)
        for (int k = 0; k < m_chainLength; ++k)
            prefetchEffect(m_chain[k]);
    // So are the read-outs of its effects, one line each.
    if (collectors != nullptr && m_chainKnown) {
        const int row = index >= 0 ? index : BFXDataCollectorList::kChainRows - 1;
        if (row < BFXDataCollectorList::kChainRows)
            for (int k = 0; k < m_chainLength; ++k)
                if (const int slot = m_chainSlots[k]; slot >= 0 && slot < BFXDataCollectorList::kChainSlots)
                    if (const std::uintptr_t entry = collectors->chainIndex[row][slot];
                        entry != 0 && ((entry & BFXDataCollectorList::kSeveral) != 0 ||
                                       collectors->chainIndexTypes[row][slot] == m_chainTypes[k])) {
                        const char* c = reinterpret_cast<const char*>(BFXDataCollectorList::CollectorOf(entry));
                        __builtin_prefetch(c), __builtin_prefetch(c + 63);
                    }
    }
    if (buffers.IsEmpty())
        return false;
    BMultiChannelProcessBuffer& out = buffers[0];
    numFrames = clampFrames(numFrames, std::min(out.blockSize, EngineConfig::kMaxBlockFrames));

    if (!m_chainKnown)
        findChain();
    const int chainLength = m_chainLength;
    const bool panner = m_chainPanner;
    const int lastSends = m_chainLastSends;
    const int inChannels = panner ? GetNumChannelsFXIn() : numChannels;
    // Nested rather than an initializer list: the list form is a loop over a stack array.
    const int channels =
        std::min(std::min(std::max(inChannels, numChannels), kMaxFXChannels), std::max(out.numChannels, 0));
    // `channels` is within the buffer's count, so the checks of GetChannel reduce to the storage
    // being there, asked once; channel c lies c strides past it.
    float* const storage = out.blockSize > 0 ? out.data : nullptr;
    const std::ptrdiff_t stride = out.blockSize;
    if (out.validFrames < numFrames && storage != nullptr) {
        const int from = std::max(out.validFrames, 0);
        for (int c = 0; c < channels; ++c)
            std::memset(storage + c * stride + from, 0, static_cast<std::size_t>(numFrames - from) * sizeof(float));
    }

    hasSignal = false;
    // An empty chain leaves the buffer as it is: the engine and its metering are not asked.
    if (chainLength == 0)
        return true;
    BEngine* owner = owningEngine();
    const bool metering = owner != nullptr && owner->CPUProfilingEnabled(false);
    const double blockMS = metering && owner->blockDurationMS > 0.0 ? owner->blockDurationMS : 1.0;
    bool signalIn = activeVoices > 0;
    int latencyBefore = 0;
    m_chainOutput = &out;
    // The instrument's read-outs of this chain: an insert bus's by its index, the insert and
    // output chains' as bus -1. The lists do not change during a block; the collectors in them
    // are written.
    BFXDataCollectorSList* readOuts = nullptr;
    const int readOutRow = index >= 0 ? index : BFXDataCollectorList::kChainRows - 1;
    if (collectors != nullptr && readOutRow < BFXDataCollectorList::kChainRows) {
        auto& lists = const_cast<BFXDataCollectorList&>(*collectors);
        BFXDataCollectorSList& list = index >= 0 ? lists.busFX : lists.insertFX;
        if (!list.empty())
            readOuts = &list;
    }

    // One loop with metering and one without, so that the usual one carries none of its steps.
    auto runChain = [&](auto meteredTag) {
        constexpr bool kMetered = decltype(meteredTag)::value;
        for (int k = 0; k < chainLength; ++k) {
            BEffectBase* effect = m_chain[k];
            // The slot's parameter block only when metering reads it: a block lies kilobytes
            // away from the effect, one more cache miss for every effect of every bus.
            BParFX* stats = nullptr;
            double start = 0.0;
            if constexpr (kMetered) {
                stats = fxParams.Get(m_chainSlots[k]);
                if (stats != nullptr && stats->effectType == BParFX::typeNone)
                    stats = nullptr;
            }
            if (effect->bypass) {
                if constexpr (kMetered) {
                    if (stats != nullptr)
                        stats->RecordIdleBlock();
                }
                continue;
            }
            if constexpr (kMetered)
                start = audio_path::NowMilliseconds();
            const int type = m_chainTypes[k];
            const int outChannels = type == BParFX::typeSurroundPanner ? numChannels : inChannels;
            effect->SetHasSignal(signalIn);

            if (type == BParFX::typeSendLevels) {
                PutSignalToSendFX(processData, static_cast<BEffectSends*>(effect), inChannels, numFrames,
                                  latencyBefore,
                                  readOuts != nullptr ? sendLevelsReadOut(*collectors, *readOuts, readOutRow, index,
                                                                          m_chainSlots[k])
                                                      : nullptr);
            } else {
                const int lat = k < lastSends ? effect->GetLatency() : 0;
                if (inChannels == outChannels) {
                    effect->SetNumChannels(inChannels);
                } else {
                    effect->SetNumChannelsIn(inChannels);
                    effect->SetNumChannelsOut(outChannels);
                }
                if (storage != nullptr) {
                    for (int c = 0; c < channels; ++c)
                        effect->SetSourceBuffer(storage + c * stride, c);
                } else {
                    for (int c = 0; c < channels; ++c)
                        effect->SetSourceBuffer(nullptr, c);
                }
                effect->SetBlockSize(numFrames);
                effect->SetDestBufToSrcBuf(channels);
                if (effect->HasExternalKey()) {
                    if (send_feed::HasInputDelay(*effect, processData.threadIndex))
                        effect->UseDelayedSCSignal(numFrames);
                    effect->CombineAuxProcessBuffers();
                }
                latencyBefore += lat;
                // The last effect's delay may go to the reader, which copies the block anyway.
                if (mayLeaveDelay && k == chainLength - 1)
                    effect->ProcessLeavingDelay(processData, m_leftDelay);
                else
                    effect->Process(processData, true);
                if (readOuts != nullptr)
                    forReadOutsAt(*collectors, *readOuts, readOutRow, index, m_chainSlots[k], type,
                                  [&](BFXDataCollector& c) {
                                      feedReadOut(c, effect, std::min(outChannels, channels), numFrames, storage,
                                                  stride);
                                      if (!fx_readout::AtRest(c))
                                          const_cast<BFXDataCollectorList*>(collectors)->MarkRestless(c);
                                  });
            }

            if (effect->keepRunning)
                hasSignal = true;
            if (effect->GetHasSignal())
                hasSignal = true;
            else
                effect->onSuspend();

            if constexpr (kMetered) {
                if (stats != nullptr) {
                    const float load =
                        hasSignal ? static_cast<float>((audio_path::NowMilliseconds() - start) / blockMS) : -1.0f;
                    stats->RecordLoad(load);
                }
            }
            signalIn = hasSignal;
        }
    };
    if (metering)
        runChain(std::true_type{});
    else
        runChain(std::false_type{});

    m_chainOutput = nullptr;
    if (hasSignal)
        out.validFrames = numFrames;
    return true;
}

void BInsertBus::PutSignalToSendFX(BProcessData& processData, BEffectSends* sends, int numChannelsIn, int numFrames,
                                   int latencyBefore, BFXDataCollector* collector)
{
    if (sends == nullptr || program == nullptr)
        return;
    numFrames = std::clamp(numFrames, 0, EngineConfig::kMaxBlockFrames);
    const BMultiChannelProcessBuffer* out = m_chainOutput;
    if (out == nullptr && !mixBuffers.IsEmpty())
        out = &mixBuffers[0];
    const int thread = processData.threadIndex;
    const int maxInsert = BLatencyCompensation::MaxInsertLatency(*program);
    const int mainLatency = BLatencyCompensation::MainBusLatency(*program);

    // A running read-out meters the bus's signal at the level each target is fed with.
    float* sent[BFXDataCollector::kMaxChannels] = {};
    int sentChannels = 0;
    if (collector != nullptr && out != nullptr) {
        sentChannels = std::clamp(std::min(numChannelsIn, static_cast<int>(out->numChannels)), 0,
                                  BFXDataCollector::kMaxChannels);
        for (int c = 0; c < sentChannels; ++c)
            sent[c] = const_cast<float*>(out->GetChannel(c));
    }

    // Side-chain feed of the main bus's external-key effects.
    bool sideChainFed = false;
    BInsertBus* main = program->GetMainBus();
    float& sideChainTarget = sends->sideChainTarget[BEffectSends::kMainBusSideChain];
    float& sideChainCurrent = sends->sideChainCurrent[BEffectSends::kMainBusSideChain];
    if (index >= 0 && main != nullptr && main->HasSideChainInput() &&
        !(sideChainTarget < kSilentLevel && sideChainCurrent < kSilentLevel)) {
        sideChainFed = true;
        int offset = maxInsert;
        for (int j = 0; j < kNumSlots; ++j) {
            BEffectBase* effect = main->GetRunningEffect(j);
            if (effect == nullptr)
                continue;
            if (effect->HasExternalKey()) {
                BMultiChannelProcessBuffer* aux = effect->GetAuxProcessBuffer(thread);
                const bool first = aux == nullptr || aux->validFrames <= 0;
                const bool delayed = send_feed::HasInputDelay(*effect, thread);
                if (!delayed && aux != nullptr)
                    aux->validFrames = numFrames;
                const int count = std::min(main->numChannels, static_cast<int>(BProcessData::kNumScratchChannels));
                if (count < 1) {
                    sideChainCurrent = 0.0f;
                } else {
                    float* dst[BProcessData::kNumScratchChannels] = {};
                    for (int c = 0; c < count; ++c)
                        dst[c] = delayed ? processData.ScratchChannel(c) : (aux != nullptr ? aux->GetChannel(c) : nullptr);
                    sideChainCurrent = rampChannels(dst, out, numChannelsIn, count, numFrames, sideChainCurrent,
                                                    sideChainTarget, first || delayed);
                    if (delayed)
                        effect->AddSCSignalDelayed(processData, offset, numFrames);
                }
            }
            offset += effect->GetLatency();
        }
    }

    if (sideChainFed && collector != nullptr)
        fx_readout::CollectAudio(*collector, kInsertChainSideChainReadOut, sentChannels, numFrames, sideChainCurrent,
                                 sent);

    // The instrument's send effects.
    for (int j = 0; j < BEffectSends::kNumSends && j < BProgram::kNumSendSlots; ++j) {
        BEffectBase* effect = send_feed::SendEffect(*program, j);
        if (effect == nullptr)
            continue;
        if (sends->targetLevel[j] < kSilentLevel && sends->currentLevel[j] < kSilentLevel)
            continue;

        const bool delayed = send_feed::HasInputDelay(*effect, thread);
        BMultiChannelProcessBuffer* aux = effect->GetAuxProcessBuffer(thread);
        const bool first = aux == nullptr || aux->validFrames <= 0;
        const int count = std::min(program->numChannels, static_cast<int>(BProcessData::kNumScratchChannels));
        if (count < 1) {
            sends->currentLevel[j] = 0.0f;
        } else {
            float* dst[BProcessData::kNumScratchChannels] = {};
            for (int c = 0; c < count; ++c)
                dst[c] = delayed ? processData.ScratchChannel(c) : (aux != nullptr ? aux->GetChannel(c) : nullptr);
            if (!delayed && aux != nullptr)
                aux->validFrames = numFrames;
            sends->currentLevel[j] = rampChannels(dst, out, numChannelsIn, count, numFrames, sends->currentLevel[j],
                                                  sends->targetLevel[j], first || delayed);
        }
        if (collector != nullptr)
            fx_readout::CollectAudio(*collector, j, sentChannels, numFrames, sends->currentLevel[j], sent);
        if (delayed) {
            const int reference = index >= 0 ? maxInsert + mainLatency : mainLatency;
            effect->AddSignalDelayed(processData, std::max(reference - latencyBefore, 0), numFrames);
        }
        effect->SetHasSignal(true);
    }
    if (collector != nullptr && !fx_readout::AtRest(*collector))
        program->fxReadOuts.MarkRestless(*collector);
}

int BInsertBus::PrepareVolumeAndPan(audio_path::BlockGains& gains, int& numFrames) noexcept
{
    if (mixBuffers.IsEmpty()) {
        numFrames = 0;
        return 0;
    }
    BMultiChannelProcessBuffer& out = mixBuffers[0];
    numFrames = clampFrames(numFrames, std::min(out.blockSize, EngineConfig::kMaxBlockFrames));

    if (resetSmoothing) {
        smoothedVolume = volume;
        smoothedPan = pan;
        resetSmoothing = false;
    }

    const int channels = std::min(std::min(numChannels, out.numChannels), static_cast<int>(BSoundObj::kMaxChannels));
    BEngine* owner = owningEngine();
    const float rate = owner != nullptr ? owner->sampleRate : 0.0f;
    const bool balance = numChannels == 2 && out.numChannels >= 2 && out.GetChannel(0) != nullptr;
    audio_path::PrepareVolumeAndPan(gains, channels, numFrames, volume, pan, smoothedVolume, smoothedPan, rate,
                                    kVolumeGlide, balance);
    return std::max(channels, 0);
}

void BInsertBus::ApplyVolumeAndPan(int /*thread*/, int numFrames) noexcept
{
    audio_path::BlockGains gains;
    const int channels = PrepareVolumeAndPan(gains, numFrames);
    for (int c = 0; c < channels; ++c)
        audio_path::ScaleChannel(mixBuffers[0].GetChannel(c), numFrames, gains.volume, gains.Balance(c));
}
