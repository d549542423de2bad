// Audio block processing: one engine block from the pending edits to the host's channels, and
// the close of a host block. Everything here runs on the audio thread and takes no lock; the
// workers join only for the voice phase and the slot phase, and the audio thread waits for them
// by spinning on the voices' done marks and the slots' handling states.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BGlueInfo.h"
#include "Core/BLevelInformation.h"
#include "Core/BOptions.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BSample.h"
#include "Effect/ReadOutDispatch.h"
#include "Engine/Effect/BFXDataCollector.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/Support/EightSlots.h"
#include "gp/FloatEnv.h"
#include "platform/Clock.h"
#include "platform/RealtimeScope.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr int kHostChannels = BEngine::kMaxOutputChannels;
constexpr int kSpinPauses = 256;
// Per-frame step of the partition and master gain glides towards their targets.
constexpr float kGainGlide = 1.0f / 1800.0f;

double nowMS() noexcept
{
    return static_cast<double>(platform::Clock::nowNanoseconds()) * 1e-6;
}

// Asked at load, so that no block opens a file.
const bool kCounterClock = platform::Clock::counterTracksClock();

// The audio thread's clock for the phase times of its blocks: the monotonic clock extrapolated by
// the time-stamp counter, whose read costs a third of a clock read (about 15 ns against 40 here,
// four reads a block). The counter's rate is measured against the clock over a second at a time,
// and the conversion is taken anew only where a block starts, so that the times of a block differ
// by counter ticks alone. Before the first measurement, and where the kernel's clock is not the
// counter, the clock itself is read. One per thread: an engine's blocks run on one thread at a
// time, and a thread that starts rendering measures the rate anew.
class BlockClock {
public:
    // [audio] A block starts: its first phase time, in ms of the monotonic clock.
    double StartBlock() noexcept
    {
        if (!kCounterClock)
            return nowMS();
        const std::uint64_t ticks = platform::Clock::readCounterUnordered();
        if (m_msPerTick > 0.0 && ticks - m_sinceTicks < m_secondTicks)
            return toMs(ticks);
        const double ms = nowMS();
        // A pair read across a preemption would shift every extrapolated time by its length:
        // such a pair keeps the last conversion and is taken again at the next block.
        if (platform::Clock::readCounter() - ticks > kPairTicks)
            return m_msPerTick > 0.0 ? toMs(ticks) : ms;
        if (m_sinceTicks == 0 || ticks <= m_sinceTicks) {
            // The first block, or a counter that went back: the measurement starts again.
            m_msPerTick = 0.0;
            m_sinceTicks = ticks;
            m_sinceMs = ms;
            return ms;
        }
        // A rate only from a tenth of a second on: the few tens of ns between the two reads of a
        // pair are then below a millionth of it.
        if (ms - m_sinceMs < 100.0)
            return m_msPerTick > 0.0 ? toMs(ticks) : ms;
        m_msPerTick = (ms - m_sinceMs) / static_cast<double>(ticks - m_sinceTicks);
        m_secondTicks = static_cast<std::uint64_t>(1000.0 / m_msPerTick);
        m_sinceTicks = ticks;
        m_sinceMs = ms;
        return ms;
    }

    // [audio] Now, in ms of the monotonic clock; after StartBlock in the same block. Read after
    // the instructions before it have finished: where a span ends, its work is all counted.
    double NowMs() const noexcept { return m_msPerTick > 0.0 ? toMs(platform::Clock::readCounter()) : nowMS(); }
    // [audio] As NowMs, where a span starts: the read does not wait for the work before it (that
    // of the span before), which would only shift a few hundred cycles of it into this span.
    double SpanStartMs() const noexcept
    {
        return m_msPerTick > 0.0 ? toMs(platform::Clock::readCounterUnordered()) : nowMS();
    }

private:
    // Counter ticks a clock read may take within a pair: a few µs at any counter rate in use.
    static constexpr std::uint64_t kPairTicks = 10000;

    double toMs(std::uint64_t ticks) const noexcept
    {
        return m_sinceMs + static_cast<double>(ticks - m_sinceTicks) * m_msPerTick;
    }

    double m_msPerTick = 0.0; // 0 until measured
    std::uint64_t m_secondTicks = 0;
    // The pair of counter and clock that the rate was measured up to, and the times are
    // extrapolated from.
    std::uint64_t m_sinceTicks = 0;
    double m_sinceMs = 0.0;
};

thread_local BlockClock t_blockClock;

// The phase times of a render thread: a worker writes its own after the audio thread has stopped
// waiting for it (the workers are never joined), so both sides go through atomic accesses.
void storeTime(double& field, double value) noexcept
{
    std::atomic_ref<double>(field).store(value, std::memory_order_relaxed);
}

double loadTime(double& field) noexcept
{
    return std::atomic_ref<double>(field).load(std::memory_order_relaxed);
}

void spinPause() noexcept
{
    for (int i = 0; i < kSpinPauses; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }
}

// Whether one of the voice's modulators is shared by its group and not yet generated for the
// sub-block at blockStamp (BContMod::SharedBlockPending). The slot mask taken here serves the
// voice's render in this sub-block. A voice none of whose modulators is shared is passed over
// without visiting them (each visit a miss in the cache).
bool needsSharedModulator(BVoice& voice, std::uint32_t blockStamp) noexcept
{
    const std::uint64_t mask = voice.TakeRenderModMask(blockStamp);
    if (!voice.hasSharedModulator)
        return false;
    for (std::uint64_t left = mask; left != 0; left &= left - 1) {
        const BContMod* modulator = voice.objects[std::countr_zero(left)]->AsContMod();
        if (modulator != nullptr && modulator->SharedBlockPending(blockStamp))
            return true;
    }
    return false;
}

// A faded stop at the start of the block: the renderer fades the voice over 10 ms.
void fadedStop(BVoice& voice) noexcept
{
    voice.state = BVoice::kFadingOut;
    voice.fadeStartOffset = 0;
    voice.fadeMs = 10.0f;
    voice.endAfterFade = true;
    voice.stopPosition = -1;
    voice.fadeStopRequested = true;
}

#if defined(__x86_64__)
// Read at load, so that the audio thread never runs a guarded static initialiser. The baseline
// build is SSE2: the per-block passes over the host's pointers, the key counters and the host
// channels take eight lanes where the processor has them.
const bool kBlockAVX2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
// Sixteen lanes halve those passes again.
const bool kBlockAVX512 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
}();
#endif

// Whether every sample is finite. |x| + 2^23 (as integers) reaches the sign bit only for an
// infinity or NaN; integer operations, so that the loop vectorises without reassociating
// floats. The host channels were just written, so the pass reads them from the cache.
bool allFiniteScalar(const float* x, int n) noexcept
{
    std::uint32_t any = 0;
    for (int i = 0; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, x + i, sizeof bits);
        any |= (bits & 0x7FFFFFFFu) + 0x00800000u;
    }
    return (any & 0x80000000u) == 0;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool allFiniteAVX2(const float* x, int n) noexcept
{
    const __m256i magnitude = _mm256_set1_epi32(0x7FFFFFFF);
    const __m256i lift = _mm256_set1_epi32(0x00800000);
    __m256i any = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        any = _mm256_or_si256(any, _mm256_add_epi32(_mm256_and_si256(bits, magnitude), lift));
    }
    return _mm256_movemask_ps(_mm256_castsi256_ps(any)) == 0 && allFiniteScalar(x + i, n - i);
}

__attribute__((target("avx512f,avx512bw"))) bool allFiniteAVX512(const float* x, int n) noexcept
{
    const __m512i magnitude = _mm512_set1_epi32(0x7FFFFFFF);
    const __m512i lift = _mm512_set1_epi32(0x00800000);
    __m512i any = _mm512_setzero_si512();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512i bits = _mm512_loadu_si512(x + i);
        any = _mm512_or_si512(any, _mm512_add_epi32(_mm512_and_si512(bits, magnitude), lift));
    }
    return _mm512_test_epi32_mask(any, _mm512_set1_epi32(INT32_MIN)) == 0 && allFiniteScalar(x + i, n - i);
}

// Adds one block to every key's counters (element by element, as the scalar loop).
__attribute__((target("avx512f"))) void advanceKeyCountersAVX512(float* ms, std::int32_t* frames, float blockMs,
                                                                int blockFrames) noexcept
{
    const __m512 addMs = _mm512_set1_ps(blockMs);
    const __m512i addFrames = _mm512_set1_epi32(blockFrames);
    for (int k = 0; k < 128; k += 16) {
        _mm512_storeu_ps(ms + k, _mm512_add_ps(_mm512_loadu_ps(ms + k), addMs));
        _mm512_storeu_si512(frames + k, _mm512_add_epi32(_mm512_loadu_si512(frames + k), addFrames));
    }
}

__attribute__((target("avx2"))) void advanceKeyCountersAVX2(float* ms, std::int32_t* frames, float blockMs,
                                                            int blockFrames) noexcept
{
    const __m256 addMs = _mm256_set1_ps(blockMs);
    const __m256i addFrames = _mm256_set1_epi32(blockFrames);
    for (int k = 0; k < 128; k += 8) {
        _mm256_storeu_ps(ms + k, _mm256_add_ps(_mm256_loadu_ps(ms + k), addMs));
        auto* f = reinterpret_cast<__m256i*>(frames + k);
        _mm256_storeu_si256(f, _mm256_add_epi32(_mm256_loadu_si256(f), addFrames));
    }
}

// Sets in `given` the host channels whose pointer is not null, four per compare.
template <class Mask>
__attribute__((target("avx2"))) void givenChannelsAVX2(float* const* host, Mask& given) noexcept
{
    const __m256i zero = _mm256_setzero_si256();
    for (int w = 0; w < Mask::kWords; ++w) {
        std::uint64_t empty = 0;
#pragma GCC unroll 16
        for (int m = 0; m < 64; m += 4) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(host + w * 64 + m));
            const auto bits = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(p, zero))));
            empty |= std::uint64_t{bits} << m;
        }
        given.words[w] = ~empty;
    }
}

// As givenChannelsAVX2, eight pointers per test.
template <class Mask>
__attribute__((target("avx512f,avx512bw"))) void givenChannelsAVX512(float* const* host, Mask& given) noexcept
{
    const __m512i ones = _mm512_set1_epi64(-1);
    for (int w = 0; w < Mask::kWords; ++w) {
        __mmask8 set[8];
#pragma GCC unroll 8
        for (int m = 0; m < 8; ++m)
            set[m] = _mm512_test_epi64_mask(_mm512_loadu_si512(host + w * 64 + m * 8), ones);
        const __mmask16 a = _mm512_kunpackb(set[1], set[0]);
        const __mmask16 b = _mm512_kunpackb(set[3], set[2]);
        const __mmask16 c = _mm512_kunpackb(set[5], set[4]);
        const __mmask16 d = _mm512_kunpackb(set[7], set[6]);
        const __mmask64 low = _mm512_kunpackw(b, a);
        const __mmask64 high = _mm512_kunpackw(d, c);
        given.words[w] = static_cast<std::uint64_t>(_mm512_kunpackd(high, low));
    }
}
#endif

bool allFinite(const float* x, int n) noexcept
{
#if defined(__x86_64__)
    if (kBlockAVX512)
        return allFiniteAVX512(x, n);
    if (kBlockAVX2)
        return allFiniteAVX2(x, n);
#endif
    return allFiniteScalar(x, n);
}

// Scales n frames from `gain`, moving it 1/1800 of the way to target after every frame; returns
// the gain reached.
float glide(float* x, int n, float gain, float target) noexcept
{
    for (int i = 0; i < n; ++i) {
        x[i] *= gain;
        gain += (target - gain) * kGainGlide;
    }
    return gain;
}

void scale(float* x, int n, float gain) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] *= gain;
}

// An effect read-out list starts its block; most lists are empty.
inline void startCollectors(BFXDataCollectorSList& list) noexcept
{
    for (BFXDataCollector& collector : list)
        fx_readout::Start(collector);
}

// The chains' read-outs of an instrument start their block: from the start array those not at
// rest (the others are not read at all), else the lists.
inline void startChainCollectors(BFXDataCollectorList& lists) noexcept
{
    if (lists.numChainStarts < 0) {
        startCollectors(lists.busFX);
        startCollectors(lists.insertFX);
        return;
    }
    const std::uint32_t restless = lists.chainRestless.load(std::memory_order_relaxed);
    std::uint32_t resting = 0;
    for (std::uint32_t bits = restless; bits != 0; bits &= bits - 1) {
        const int i = std::countr_zero(bits);
        BFXDataCollector& c = *lists.chainStarts[i];
        fx_readout::Start(c);
        if (fx_readout::AtRest(c))
            resting |= std::uint32_t{1} << i;
    }
    if (resting != 0)
        lists.chainRestless.fetch_and(~resting, std::memory_order_relaxed);
}

// A slot the block leaves out: done and skipped. Stored only where they change (a slot stays
// empty or idle over many blocks), so that the slots' cache lines are only read: stores to
// lines still on their way from memory would queue up and hold the loop back.
inline void markSkipped(BProgramContainer& slot) noexcept
{
    if (slot.handlingState.load(std::memory_order_relaxed) != BProgramContainer::kDone)
        slot.handlingState.store(BProgramContainer::kDone, std::memory_order_release);
    if (!slot.skipped)
        slot.skipped = true;
}

// Calls f(c) for each channel c of a BEngine::OutputChannelMask, in increasing order.
template <class Mask, class F>
inline void forEachChannel(const Mask& mask, F&& f)
{
    for (int w = 0; w < Mask::kWords; ++w)
        for (std::uint64_t left = mask.words[w]; left != 0; left &= left - 1)
            f(w * 64 + std::countr_zero(left));
}

// The first partition from p on whose count is above 0, kMaxPartitions when none.
inline int nextPartitionInUse(const BOutputConfiguration& config, int p) noexcept
{
    for (; p < BOutputConfiguration::kMaxPartitions; p = (p / 64 + 1) * 64)
        if (const std::uint64_t left = config.partitionsInUse[p / 64] >> (p % 64); left != 0)
            return p + std::countr_zero(left);
    return BOutputConfiguration::kMaxPartitions;
}

// The slot's instruments that are allowed to jump to their smoothed values' targets.
void allowInitializeSmoothedValues(BProgramContainer& slot) noexcept
{
    for (std::int16_t position : slot.programList)
        if (BProgram* program = slot.GetProgram(position))
            program->AllowInitializeSmoothedValues();
}

} // namespace

void BEngine::silenceRoutedHostChannels(float** hostChannels, int frames) noexcept
{
    if (hostChannels == nullptr || bank == nullptr)
        return;
    for (int e = 0; e < BOutputConfiguration::kMaxChannels; ++e) {
        const std::int32_t h = bank->outputConfiguration.physOutMapping[e];
        if (h < 0 || h >= kHostChannels || hostChannels[h] == nullptr)
            continue;
        std::memset(hostChannels[h] + outputFrameOffset, 0, static_cast<std::size_t>(frames) * sizeof(float));
    }
}

void BEngine::Process(float** hostChannels, std::int64_t numFrames, bool lockStack)
{
    // Nothing below may allocate or wait; the test build aborts if it does.
    platform::RealtimeScope realtime;
    const int frames = static_cast<int>(std::clamp<std::int64_t>(numFrames, 0, EngineConfig::kMaxBlockFrames));
    if (frames == 0)
        return;
    if (outputFrameOffset < 0)
        outputFrameOffset = 0;

    // 1. A job edits the engine on another thread (begun before this stream started, or run by a
    //    caller that timed out): nothing it touches may be read. The host block entry holds the
    //    whole block off then (EnterProcess); this covers a Process called on its own.
    if (jobManager->SyncActionPending()) {
        silenceRoutedHostChannels(hostChannels, frames);
        return;
    }

    // 2. Stack locking, once per thread.
    if (lockStack)
        LockRenderThreadStack();

    // 3. Block bookkeeping.
    blockCounter.fetch_add(1, std::memory_order_relaxed);
    maxBlockLength = std::min<std::int64_t>(std::max<std::int64_t>(maxBlockLength, frames), EngineConfig::kMaxBlockFrames);
    if (blockCount < 16)
        ++blockCount;
    if (!m_schedPropertiesKnown.load(std::memory_order_acquire)) {
        audioThreadId = platform::currentThreadId();
        audioThreadSchedProperties.GetFromCurrentThread();
        m_schedPropertiesKnown.store(true, std::memory_order_release);
    }
    // The flags below are read before they are swapped or counted: a locked instruction per flag
    // and block would wait for every store before it, and almost always finds nothing to do.
    // The block tick counter never climbs above 1: a suspension only asks whether a block began.
    if (processCalled.load(std::memory_order_acquire) == 0)
        processCalled.store(1, std::memory_order_release);
    if (!processingStarted.load(std::memory_order_acquire))
        processingStarted.store(true, std::memory_order_release);
    if (oneShotEvent.load(std::memory_order_acquire) != nullptr)
        if (OV::GP::HEvent* event = oneShotEvent.exchange(nullptr, std::memory_order_acq_rel))
            event->signal();
    blockLength = frames;
    // The render threads' records sit far apart: they are rewritten only when the block length
    // changed. Every writer stores the current block's length into all of them (here) or into its
    // own (the slot phase), so record 0 stands for all.
    if (m_processData[0].numFrames != frames)
        for (int t = 0; t < EngineConfig::kMaxRenderThreads; ++t)
            m_processData[t].numFrames = frames;
    // The control register is written only when the flags are not set yet (a write waits for
    // the instructions before it): the render thread keeps them from block to block.
#if defined(__x86_64__) || defined(__i386__)
    constexpr unsigned kFlushFlags = 0x8040u; // flush-to-zero, denormals-are-zero
    if ((_mm_getcsr() & kFlushFlags) != kFlushFlags)
        OV::GP::FloatEnvFlushDenormals();
#else
    OV::GP::FloatEnvFlushDenormals();
#endif

    BBank* multi = bank;
    // Suspended: silence. Asked before the slots are looked at: a suspended engine is being
    // edited by muted jobs on another thread (slots filled or emptied, voices counted off).
    if (multi == nullptr || processingState.load(std::memory_order_acquire) == kSuspended) {
        silenceRoutedHostChannels(hostChannels, frames);
        // Without a multi there is nothing to fade: the suspension waiting for its fade block
        // is told at once.
        int fading = kFading;
        if (processingState.compare_exchange_strong(fading, kSuspended, std::memory_order_acq_rel))
            suspendFadeDone.signal();
        return;
    }
    // 4. Slot CPU smoothing. An unset raw figure (nothing measured this block) counts as 0, so
    //    that an idle slot shows no load rather than drifting below zero.
    if (multi != nullptr && CPUProfilingEnabled(true)) {
        for (std::uint64_t left = multi->occupiedSlots; left != 0; left &= left - 1) {
            BProgramContainer* slot = multi->slots[std::countr_zero(left)];
            if (slot->kind == BProgramContainer::kEmpty)
                continue;
            const float raw = std::max(slot->currentLoad, 0.0f);
            slot->smoothedLoad = raw * 0.05f + slot->smoothedLoad * 0.95f;
            slot->shownLoad = slot->smoothedLoad;
            slot->currentLoad = -1.0f;
        }
    }

    // 5. Effect meters start their block. The slots' kinds are read here once for the block: a
    //    slot changes kind only in a synchronised job, between blocks. Only the slots of the
    //    multi's occupancy mask are looked at: the others are empty, done and skipped since they
    //    were emptied. A slot emptied without the mask's knowledge gets its marks here, and the
    //    slot phase passes by every slot found empty.
    static_assert(kNumSlots == BBank::kNumSlots && kNumSlots <= 64);
    std::uint64_t occupiedSlots = 0;
    for (std::uint64_t left = multi->occupiedSlots; left != 0; left &= left - 1) {
        const int s = std::countr_zero(left);
        BProgramContainer* slot = multi->slots[s];
        if (slot->kind == BProgramContainer::kEmpty) {
            markSkipped(*slot);
            continue;
        }
        occupiedSlots |= std::uint64_t{1} << s;
        if (slot->suspendCount.load(std::memory_order_acquire) > 0 && slot->activeVoices == 0)
            continue;
        // A single slot's external-note instrument is its first one.
        BProgram* program = slot->kind == BProgramContainer::kSingle ? slot->programs[0]
                                                                     : GetProgram(ExternalNoteProgram(s));
        if (program == nullptr)
            continue;
        BFXDataCollectorList& lists = program->fxReadOuts;
        startCollectors(lists.groupFX);
        startCollectors(lists.sendFX);
        startChainCollectors(lists);
    }

    // 7. Timing. Only the threads the load below reads start from zero; the count is taken once
    //    for both, so that no record left from an earlier block is read.
    const int timedThreads = std::clamp(BOptions::numCPUsUsed, 1, EngineConfig::kMaxRenderThreads);
    for (int c = 0; c < timedThreads; ++c) {
        RenderThreadTiming& timing = threadTiming[c];
        storeTime(timing.voiceStart, 0.0);
        storeTime(timing.voiceEnd, 0.0);
        storeTime(timing.slotStart, 0.0);
        storeTime(timing.slotEnd, 0.0);
    }
    BlockClock& clock = t_blockClock;
    storeTime(threadTiming[0].voiceStart, clock.StartBlock());

    // 8. Offline for the whole block.
    offlineThisBlock = offlineProcessing;

    // 9. Voices of slots that fell silent through mute or solo fade out.
    if (muteSoloChanged.load(std::memory_order_acquire) && muteSoloChanged.exchange(false, std::memory_order_acq_rel)) {
        for (BVoice* voice = voices.First(); voice != nullptr; voice = BDoubleChainedArray<BVoice>::Next(voice)) {
            if (voice->state == BVoice::kEnding || voice->programIdx < 0)
                continue;
            const int s = voice->programIdx / kProgramsPerSlot;
            if (s < kNumSlots && multi->IsSlotInUse(s) && multi->slotFlags[s].effectiveMute != 0)
                fadedStop(*voice);
        }
    }

    // 10. Preview voice, then the on-screen keyboard's events.
    HandlePreviewVoice();
    HandleSoftEvents();

    // 11. Job time-out and rate.
    jobTimeoutBlockLength = frames;
    jobManager->SetBlockSize(frames, sampleRate);
    if (sampleRate != inverseSampleRateFor) {
        const double rate = sampleRate < 10.0f ? 44100.0 : static_cast<double>(sampleRate);
        inverseSampleRate = 1.0 / rate;
        msPerFrame = 1000.0 / rate;
        inverseSampleRateFor = sampleRate;
    }
    const double blockMs = static_cast<double>(frames) * msPerFrame;

    // 12. Terminations that fall inside this block. The walk also notes whether a voice asks to
    //     be stopped, so that the stop walk below is left out when none does: only a
    //     termination or the overload check could ask after this walk.
    using VoiceList = BDoubleChainedArray<BVoice>;
    static_assert(offsetof(BVoice, stopRequest) / VoiceList::kUnit ==
                      (VoiceList::kTrailerOffset + sizeof(VoiceList::Trailer) - 1) / VoiceList::kUnit,
                  "the walk's flags share the cache line of the list links");
    bool stopWalk = false;
    for (BVoice* voice = voices.First(); voice != nullptr;) {
        BVoice* next = BDoubleChainedArray<BVoice>::Next(voice);
        stopWalk |= voice->stopRequest;
        if (voice->terminationPending) {
            if (voice->terminationCountdown < frames) {
                voice->terminationPending = false;
                // The release is placed from the voice's start in this block, which its render
                // sets only later: left as it is, it would be the last block's (a voice started
                // mid-block, released in a later block, faded that many frames early) or 0 (one
                // released in its first block, faded late).
                const bool startsHere = voice->startFrame < static_cast<std::uint32_t>(frames);
                voice->inBlockStartOffset = startsHere ? static_cast<std::int32_t>(voice->startFrame) : 0;
                DoTerminateVoice(voice);
                stopWalk = true;
            } else {
                voice->terminationCountdown -= frames;
            }
        }
        voice = next;
    }

    // 13. CPU-overload protection.
    const bool overloadArmed = overloadWarmupCounter >= kOverloadWarmupFrames &&
                               std::clamp(BOptions::overloadVoiceKillMode, 0, 3) != 0;
    if (checkCPUOverload(frames))
        stopWalk = true;
    const double renderStart = overloadArmed ? clock.SpanStartMs() : 0.0;

    // 14. The preview play position is set again by the renderer; voices that finished in the
    //     last block leave.
    previewPlayPosition = -1;
    if (stopWalk) {
        for (BVoice* voice = voices.First(); voice != nullptr;) {
            BVoice* next = BDoubleChainedArray<BVoice>::Next(voice);
            if (voice->stopRequest)
                StopVoice(voice);
            voice = next;
        }
    }

    // 15. Voices follow templates whose values a rebuild changed (the voice-refresh flag), unless
    //     a template builder holds the lock: tried once, never waited for.
    //     Without a refresh pending the lock is not tried: there would be nothing to do under it.
    if (voiceRefresh.load(std::memory_order_acquire)) {
        if (templateLock.fetch_add(1, std::memory_order_acq_rel) == 0 && voiceRefresh.load(std::memory_order_acquire)) {
            for (BVoice* voice = voices.First(); voice != nullptr; voice = BDoubleChainedArray<BVoice>::Next(voice))
                if (voice->group != nullptr)
                    voice->group->UpdateVoiceFromTemplates(voice);
            voiceRefresh.store(false, std::memory_order_release);
        }
        templateLock.fetch_sub(1, std::memory_order_acq_rel);
    }

    // 16, 17. Voice phase.
    prepareAndRenderVoices(frames, blockMs);

    // 18. Voice render cost. The time stamp is read only by the overload figures.
    const double renderEnd = overloadArmed ? clock.NowMs() : 0.0;
    if (overloadArmed)
        voiceRenderCost = (renderEnd - renderStart) / frames;

    // 19. Every thread has rendered its voices: the group reminders of this block are done.
    ClearGroupReminders();

    // 20. Level ring.
    AdvanceLevelRingBuf();

    // 21. Release-trigger counters.
    const float blockMsF = static_cast<float>(blockMs);
#if defined(__x86_64__)
    if (kBlockAVX512) {
        advanceKeyCountersAVX512(releaseTriggerCounters, releaseTriggerFrames, blockMsF, frames);
    } else if (kBlockAVX2) {
        advanceKeyCountersAVX2(releaseTriggerCounters, releaseTriggerFrames, blockMsF, frames);
    } else
#endif
    {
        for (int k = 0; k < 128; ++k) {
            releaseTriggerCounters[k] += blockMsF;
            releaseTriggerFrames[k] += frames;
        }
    }

    // 22. Slot phase.
    handleSlotPhase(blockMs, occupiedSlots);

    // 23. Output partitions.
    OutputChannelMask engineWritten;
    processOutputPartitions(frames, engineWritten);

    // 25. To the host.
    OutputChannelMask hostWritten;
    const int numWritten = copyToHost(hostChannels, frames, engineWritten, hostWritten);

    // 26. Master volume.
    applyMasterVolume(hostChannels, frames, hostWritten, numWritten);

    // 27. The last block before a suspension ramps linearly from 1 to 0 over its frames, on
    //     every output channel (the unwritten ones are silent already).
    bool fadedOut = false;
    if (processingState.load(std::memory_order_acquire) == kFading) {
        const float step = 1.0f / static_cast<float>(frames);
        forEachChannel(hostWritten, [&](int h) {
            float* x = hostChannels[h] + outputFrameOffset;
            for (int i = 0; i < frames; ++i)
                x[i] *= 1.0f - static_cast<float>(i) * step;
        });
        fadedOut = true;
    }

    // The host never receives an infinity or NaN, whatever produced it (one would poison every
    // recursive filter downstream of the host): such samples go out as silence, and the block
    // is counted.
    if (numWritten > 0 && !cleanHostChannels(hostChannels, frames, hostWritten))
        statNonFiniteOutputBlocks.fetch_add(1, std::memory_order_relaxed);

    // 28. Cost of everything but the voices.
    if (overloadArmed) {
        const double other = (clock.NowMs() - renderEnd) / frames;
        otherProcessingCost = otherProcessingCost == 0.0 ? other : otherProcessingCost + (other - otherProcessingCost) * 0.15;
    }

    // 29. Modulated values for display; running time.
    if (multi->uiInfo.editedProgramIdx >= 0) {
        for (int i = 0; i < kNumModulatedValues; ++i) {
            ModulatedValue& fresh = modulatedValues[0][i];
            const std::uint16_t updates = fresh.updates.load(std::memory_order_relaxed);
            if (updates == 0)
                continue;
            modulatedValues[1][i].value.store(fresh.value.load(std::memory_order_relaxed), std::memory_order_relaxed);
            modulatedValues[1][i].updates.store(updates, std::memory_order_release);
            fresh.updates.store(0, std::memory_order_relaxed);
        }
    }
    runningFrames += static_cast<std::uint32_t>(frames);
    runningSeconds += static_cast<double>(frames) * inverseSampleRate;

    // 30. Sample clocks: the ones the voices see in their time stamps.
    for (int t = 0; t < EngineConfig::kMaxRenderThreads; ++t) {
        renderTimeStamps[t].sampleClock += static_cast<std::uint32_t>(frames);
    }

    // 31. Load (after an engine reset, from zero).
    if (clearLoadFigures.load(std::memory_order_acquire) && clearLoadFigures.exchange(false, std::memory_order_acq_rel))
        for (RenderThreadTiming& timing : threadTiming) {
            timing.load = 0.0f;
            timing.peakLoad = 0.0f;
        }
    storeTime(threadTiming[0].voiceEnd, clock.NowMs());
    float usage = 0.0f;
    for (int c = 0; c < timedThreads; ++c) {
        RenderThreadTiming& timing = threadTiming[c];
        const double busy = (loadTime(timing.voiceEnd) - loadTime(timing.voiceStart)) +
                            (loadTime(timing.slotEnd) - loadTime(timing.slotStart));
        const float load = static_cast<float>(busy / blockMs);
        timing.peakLoad = std::max(timing.peakLoad, load);
        timing.load += (std::min(1.0f, load) - timing.load) * 0.1f;
        // The instance statistics show the busiest render thread.
        usage = std::max(usage, timing.load);
    }
    // The peak load of the statistics is the host interface's (in percent), raised by the
    // instrument's block entry.
    statCPUUsage.store(usage, std::memory_order_relaxed);

    // The suspension is reported only once this block reads nothing more: from then on the
    // suspending thread edits the engine.
    if (fadedOut) {
        processingState.store(kSuspended, std::memory_order_release);
        suspendFadeDone.signal();
    }
}

bool BEngine::checkCPUOverload(int frames) noexcept
{
    if (overloadWarmupCounter < kOverloadWarmupFrames && voices.Count() > 0)
        overloadWarmupCounter = std::min(overloadWarmupCounter + frames, kOverloadWarmupFrames);
    const int mode = std::clamp(BOptions::overloadVoiceKillMode, 0, 3);
    if (overloadWarmupCounter < kOverloadWarmupFrames || mode == 0 || offlineThisBlock || !(msPerFrame > 0.0))
        return false;
    const double n = frames;
    const double budget = 0.82 * msPerFrame * n;
    const double available = budget - otherProcessingCost * n;
    const double cost = voiceRenderCost * n;
    const double r = std::max(0.1 * budget, available) / budget;
    static constexpr double kBase[4] = {0.0, 0.1, 0.25, 0.4};
    const double limit = available * (1.0 - std::pow(kBase[mode], std::sqrt(r)));
    const int playing = voices.Count();
    // Without a measured render cost there is nothing to gain; and when the other processing
    // alone exceeds the budget the limit is negative: more victims than voices cannot help.
    if (!(cost > limit) || !(cost > 0.0) || playing <= 0)
        return false;
    overloadDetected.store(true, std::memory_order_release);
    const int victims = static_cast<int>(std::min<double>((cost - limit) / (cost / playing) + 0.5, playing));
    BVoiceLimit oldest;
    oldest.maxNumVoices = 0;
    oldest.killMode = BVoiceLimit::kKillOldest;
    oldest.preferReleased = true;
    oldest.msFadeTime = 10;
    oldest.exclusionGroup = -1;
    for (int i = 0; i < victims; ++i)
        FindAndKillVoice(nullptr, oldest, false, true, false);
    statOverloadKills.fetch_add(victims, std::memory_order_relaxed);
    return victims > 0;
}

void BEngine::prepareAndRenderVoices(int frames, double blockMs) noexcept
{
    (void)frames;
    // 16. Voices whose sample cannot be played this block are done before they start; the others
    //     go onto the render stack.
    int queued = 0;
    bool firstVoice = true;
    for (BVoice* voice = voices.First(); voice != nullptr; voice = BDoubleChainedArray<BVoice>::Next(voice)) {
        if (voice->sample == nullptr || !voice->sample->PrepareProcessing()) {
            SetVoiceRendered(*voice, true);
            voice->inBlockStartOffset = 0;
            continue;
        }
        SetVoiceRendered(*voice, false);
        // A modulator shared by the voices of a group is computed once, here, before the
        // parallel phase, so that the workers only read it: the first voice of the group
        // generates its shared block on this thread, and the block is then current for the
        // group's other voices (every thread's block stamp is the same within a sub-block).
        if (needsSharedModulator(*voice, renderTimeStamps[0].sampleClock)) {
            RenderVoice(voice, 0, firstVoice);
            if (IsVoiceRendered(*voice))
                continue;
        }
        PushRenderVoice(voice);
        ++queued;
    }

    // 17. One render thread per four voices, up to the CPUs in use.
    const int cpus = std::clamp(BOptions::numCPUsUsed, 1, EngineConfig::kMaxRenderThreads);
    const int threads = RenderThreadsFor(cpus, queued);
    lastVoicePhaseThreads = std::max(threads, 1);
    if (threads >= 2) {
        cpuLoadDenominator = 2.0 * blockMs;
        SetWorkerMode(kWorkerModeRenderVoices);
        WakeAuxProcessThreads(threads);
        RenderVoices(0);
        for (BVoice* voice = voices.First(); voice != nullptr; voice = BDoubleChainedArray<BVoice>::Next(voice))
            while (!IsVoiceRendered(*voice))
                spinPause();
    } else {
        cpuLoadDenominator = blockMs;
        RenderVoices(-1);
    }
}

void BEngine::handleSlotPhase(double blockMs, std::uint64_t occupiedSlots) noexcept
{
    BBank& multi = *bank;
    int toDo = 0;
    std::uint64_t toDoSlots = 0;
    // Empty slots are done and skipped. An empty slot's list belongs to the thread that emptied
    // it: it is not read (nor its suspend count).
    for (std::uint64_t left = occupiedSlots; left != 0; left &= left - 1) {
        const int s = std::countr_zero(left);
        BProgramContainer* slot = multi.slots[s];
        const std::int32_t reject = slot->suspendCount.load(std::memory_order_acquire);
        // A stopped slot is still handled while the voices its stop faded out sound (they end
        // before the stop returns to its caller): the fade is heard, and what they render is
        // mixed rather than left in the slot's buses for when it plays again.
        const bool leftOut = reject > 0 && slot->activeVoices == 0;
        if (slot->programList.empty() || leftOut || !slot->hasSignal) {
            markSkipped(*slot);
            if (reject == 0)
                allowInitializeSmoothedValues(*slot);
            continue;
        }
        slot->handlingState.store(BProgramContainer::kToDo, std::memory_order_release);
        toDoSlots |= std::uint64_t{1} << s;
        ++toDo;
    }
    const int cpus = std::clamp(BOptions::numCPUsUsed, 1, EngineConfig::kMaxRenderThreads);
    const int threads = std::min(cpus, toDo);
    storeTime(threadTiming[0].slotStart, t_blockClock.SpanStartMs());
    if (threads >= 2) {
        cpuLoadDenominator = 2.0 * blockMs;
        SetWorkerMode(kWorkerModeHandleSlots);
        WakeAuxProcessThreads(threads);
        handleSlots(0, toDoSlots);
        for (std::uint64_t left = toDoSlots; left != 0; left &= left - 1)
            while (multi.slots[std::countr_zero(left)]->handlingState.load(std::memory_order_acquire) !=
                   BProgramContainer::kDone)
                spinPause();
    } else {
        cpuLoadDenominator = blockMs;
        handleSlots(-1, toDoSlots);
    }
    storeTime(threadTiming[0].slotEnd, t_blockClock.NowMs());
}

void BEngine::applyPartitionGain(int p, int first, int channels, int frames) noexcept
{
    OutputPartition& partition = bank->outputConfiguration.partitions[p];
    const float target = partition.volume;
    const float current = partition.appliedVolume;
    // A gain at its target (the steady state) gives a ratio of 1, or NaN for a sum of 0: neither
    // glides, so the division is left out.
    const float ratio = current != target ? (current + 1e-12f) / (target + 1e-12f) : 1.0f;
    if (ratio > 1.001f || ratio < 0.999f) {
        float reached = current;
        for (int c = 0; c < channels; ++c)
            if (float* x = bank->channelBuffers[0][first + c].GetChannel(0))
                reached = glide(x, std::min(frames, bank->channelBuffers[0][first + c].blockSize), current, target);
        partition.appliedVolume = reached;
    } else if (std::fabs(target - 1.0f) > 1e-5f) {
        for (int c = 0; c < channels; ++c)
            if (float* x = bank->channelBuffers[0][first + c].GetChannel(0))
                scale(x, std::min(frames, bank->channelBuffers[0][first + c].blockSize), target);
    }
}

void BEngine::processOutputPartitions(int frames, OutputChannelMask& engineWritten) noexcept
{
    static_assert(BOutputConfiguration::kMaxChannels == kMaxOutputChannels);
    BBank& multi = *bank;
    BOutputConfiguration& config = multi.outputConfiguration;
    const int cpus = std::clamp(BOptions::numCPUsUsed, 1, EngineConfig::kMaxRenderThreads);
    // The partition meters' stamp (what CollectLevel reads), found once for all of them.
    const std::uint32_t blockStamp = blockCounter.load(std::memory_order_relaxed);
    int first = 0;
    // Only the partitions of the mask are read (each sits on pages of its own); the channel
    // bound is checked where channels are added.
    for (int p = nextPartitionInUse(config, 0); p < BOutputConfiguration::kMaxPartitions;
         p = nextPartitionInUse(config, p + 1)) {
        OutputPartition& partition = config.partitions[p];
        const int numChannels = partition.numChannels;
        if (first >= BOutputConfiguration::kMaxChannels)
            break;
        const int base = first;
        first += numChannels;
        const int channels = std::min<int>(numChannels, BOutputConfiguration::kMaxChannels - base);
        // 23.1 A partition that nothing reached and whose effects are quiet only settles its gain.
        const bool active = multi.partitionActive[p] || multi.channelBuffers[0][base].validFrames > 0 ||
                            multi.channelBuffers[1][base].validFrames > 0;
        if (!active) {
            partition.appliedVolume = partition.volume;
            continue;
        }
        // 23.2 The render threads' copies join copy 0.
        for (int c = 0; c < channels; ++c) {
            engineWritten.Set(base + c);
            if (cpus <= 1)
                continue;
            for (int t = 1; t < cpus; ++t) {
                BMultiChannelProcessBuffer& copy = multi.channelBuffers[t][base + c];
                if (copy.validFrames <= 0)
                    continue;
                multi.channelBuffers[0][base + c].MixIn(copy);
                copy.validFrames = 0;
            }
        }
        // 23.3 Deferred coefficients; 23.4 the master effects (which zero a partition that
        //      carries no samples but whose effects still sound).
        partition.HandOverPendingCoefficients();
        multi.partitionActive[p] = true;
        multi.ApplyInsertFX(m_processData[0], p, frames, multi.masterFXReadOuts);
        // 23.5 Gain; 23.6 meters; 23.7 the block is consumed.
        applyPartitionGain(p, base, channels, frames);
        const int span = frames + (multi.partitionLatency - partition.latency);
        for (int c = 0; c < channels; ++c) {
            BMultiChannelProcessBuffer& buffer = multi.channelBuffers[0][base + c];
            if (const float* x = buffer.GetChannel(0))
                config.levelMeters[base + c].collectAt(blockStamp, x, std::min(frames, buffer.blockSize), span, 1.0f);
            buffer.validFrames = 0;
        }
    }

    // 24. Reference tone and metronome into partition 0.
    if ((referenceToneOn || (metronomeOn && transport.playing) || metronomeTail > 0) &&
        config.partitions[0].numChannels > 0) {
        PlayMasterTones(!engineWritten.Test(0), frames);
        for (int c = 0; c < config.partitions[0].numChannels && c < BOutputConfiguration::kMaxChannels; ++c)
            engineWritten.Set(c);
    }
}

int BEngine::copyToHost(float** hostChannels, int frames, const OutputChannelMask& engineWritten,
                        OutputChannelMask& hostWritten) noexcept
{
    if (hostChannels == nullptr)
        return 0;
    int numWritten = 0;
    forEachChannel(engineWritten, [&](int e) {
        const std::int32_t h = bank->outputConfiguration.physOutMapping[e];
        if (h < 0 || h >= kHostChannels || hostChannels[h] == nullptr)
            return;
        const bool first = !hostWritten.Test(h);
        bank->CopyToOutput(e, hostChannels[h] + outputFrameOffset, frames, first);
        if (first)
            ++numWritten;
        hostWritten.Set(h);
    });
    // No stale data reaches the host: what received nothing is silence. The channels the host
    // gave are found as a mask where the processor has AVX2; else eight channels at a time are
    // passed when all were written or the host gave none of them.
    static_assert(kHostChannels % 8 == 0 && kHostChannels == OutputChannelMask::kWords * 64);
#if defined(__x86_64__)
    if (kBlockAVX2) {
        OutputChannelMask silent;
        if (kBlockAVX512)
            givenChannelsAVX512(hostChannels, silent);
        else
            givenChannelsAVX2(hostChannels, silent);
        for (int w = 0; w < OutputChannelMask::kWords; ++w)
            silent.words[w] &= ~hostWritten.words[w];
        forEachChannel(silent, [&](int h) {
            std::memset(hostChannels[h] + outputFrameOffset, 0, static_cast<std::size_t>(frames) * sizeof(float));
        });
        return numWritten;
    }
#endif
    for (int h0 = 0; h0 < kHostChannels; h0 += 8) {
        const unsigned written = static_cast<unsigned>(hostWritten.words[h0 / 64] >> (h0 % 64)) & 0xFFu;
        if (written == 0xFFu)
            continue;
        if (!eight_slots::AnySet(hostChannels + h0))
            continue;
        for (int h = h0; h < h0 + 8; ++h)
            if ((written >> (h - h0) & 1u) == 0 && hostChannels[h] != nullptr)
                std::memset(hostChannels[h] + outputFrameOffset, 0, static_cast<std::size_t>(frames) * sizeof(float));
    }
    return numWritten;
}

bool BEngine::cleanHostChannels(float** hostChannels, int frames, const OutputChannelMask& hostWritten) noexcept
{
    bool clean = true;
    forEachChannel(hostWritten, [&](int h) {
        float* x = hostChannels[h] + outputFrameOffset;
        if (allFinite(x, frames)) [[likely]]
            return;
        clean = false;
        for (int i = 0; i < frames; ++i)
            if (!std::isfinite(x[i]))
                x[i] = 0.0f;
    });
    return clean;
}

void BEngine::applyMasterVolume(float** hostChannels, int frames, const OutputChannelMask& hostWritten,
                                int numWritten) noexcept
{
    const float target = bank->masterVolume;
    const float current = bank->appliedMasterVolume;
    if (std::fabs(target - 1.0f) < 0.001f)
        return;
    if (numWritten == 0) {
        bank->appliedMasterVolume = target;
        return;
    }
    const bool steady = std::fabs(target - current) < 0.001f;
    float reached = current;
    forEachChannel(hostWritten, [&](int h) {
        float* x = hostChannels[h] + outputFrameOffset;
        if (steady)
            scale(x, frames, target);
        else
            reached = glide(x, frames, current, target);
    });
    if (!steady)
        bank->appliedMasterVolume = reached;
}

void BEngine::FinishThreadSyncing()
{
    // 1. The queued jobs run now, between host blocks.
    jobManager->LeaveProcess();

    // 2. Script UI-callback requests that no job took become UI-control events.
    for (ScriptUIRequest& request : scriptUIRequests) {
        // Nothing to claim (almost always): the counter is left alone rather than taken down and
        // given back. Asked first, so that an idle request costs one read.
        if (request.claim.load(std::memory_order_acquire) <= 0)
            continue;
        if (request.handledByJob.load(std::memory_order_acquire))
            continue;
        if (request.claim.fetch_sub(1, std::memory_order_acq_rel) <= 0) {
            request.claim.fetch_add(1, std::memory_order_acq_rel);
            continue;
        }
        BUIControlEvent* event = uiControlEvents.Insert(nullptr);
        if (event == nullptr)
            continue;
        static_cast<BEvent&>(*event) = BEvent{};
        event->isNew = true;
        event->program = request.program;
        event->controlRef = request.controlRef;
        event->index = request.index;
        event->value1 = request.value1;
        event->value2 = request.value2;
        event->flag = request.flag;
        event->eventId = NextEventId();
    }

    // 3. The script UI-update request.
    ScriptUIUpdateRequest& update = scriptUIUpdateRequest;
    if (update.claim.load(std::memory_order_acquire) <= 0)
        return;
    if (update.claim.fetch_sub(1, std::memory_order_acq_rel) > 0 && glueInfo.uiUpdateEvents) {
        if (BUIUpdateEvent* event = uiUpdateEvents.Insert(nullptr)) {
            static_cast<BEvent&>(*event) = BEvent{};
            event->isNew = true;
            event->program = update.program;
            event->eventId = NextEventId();
        }
    } else {
        update.claim.fetch_add(1, std::memory_order_acq_rel);
    }
}

void BEngine::IO_MuteSlot(int slot, bool mute)
{
    if (bank == nullptr)
        return;
    bank->SetMute(slot, mute);
    muteSoloChanged.store(true, std::memory_order_release);
}

void BEngine::IO_SoloSlot(int slot, bool solo)
{
    if (bank == nullptr)
        return;
    bank->SetSolo(slot, solo);
    muteSoloChanged.store(true, std::memory_order_release);
}

bool BEngine::IO_CPUOverloadDetected() noexcept
{
    return overloadDetected.exchange(false, std::memory_order_acq_rel);
}

bool BEngine::IO_GetModulatedValueFromTarget(int target, int objectIndex, float& value) noexcept
{
    if (target < 0 || target >= kNumModulationTargets || objectIndex < 0 || objectIndex >= kModulatedValuesPerTarget)
        return false;
    ModulatedValue& entry = modulatedValues[1][target * kModulatedValuesPerTarget + objectIndex];
    std::uint16_t updates = entry.updates.load(std::memory_order_acquire);
    value = entry.value.load(std::memory_order_relaxed);
    while (updates > 0 && !entry.updates.compare_exchange_weak(updates, static_cast<std::uint16_t>(updates - 1),
                                                              std::memory_order_acq_rel))
        ;
    return updates > 0;
}
