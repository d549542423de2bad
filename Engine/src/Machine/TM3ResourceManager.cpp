/*
 * Keeps an array of time-stretch slots, each able to own one kit instance with its output buffers,
 * plus one input block divided among threads. generate() sizes the buffers by probing temporary
 * instances; runVoiceAllocation() then builds or drops instances per strategy, 1 being the Pro
 * wrapper and 0 the Efficient one. Voices take and return slots through claimSlot() and
 * releaseSlot(), which rely on the atomic slot state and not on the mutex that guards rebuilding.
 * A slot goes from kEmpty to kFree to kInUse and back. Until generate() succeeds, claims return
 * null and running-voice counters stand in for slot counts.
 */
#include "Engine/Machine/TM3ResourceManager.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/Machine/BTM3ElastiqueWrapper.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BVoice.h"

#include <algorithm>
#include <cmath>

namespace {

// Fixed figure charged to ownMemory for each wrapper object; the output bytes are added on top.
constexpr std::int64_t kWrapperBytes = 16;

// Returns null if either the object or its block cannot be had, deleting the object first, so
// callers have a single failure to test.
BHeapMemAligned* newPoolMemory(std::int64_t bytes)
{
    auto* mem = BPoolNew<BHeapMemAligned>();
    if (mem == nullptr)
        return nullptr;
    mem->UsePoolAlloc(BPoolMem::globalPoolMem);
    if (mem->Alloc(static_cast<unsigned>(bytes), true) != BHeapMemBase::kOk || !mem->IsAllocated()) {
        BPoolDelete(mem);
        return nullptr;
    }
    return mem;
}

// Takes the pointer by reference and nulls it, so a second call on the same pointer does nothing.
void deletePoolMemory(BHeapMemAligned*& mem)
{
    if (mem == nullptr)
        return;
    mem->Free();
    BPoolDelete(mem);
    mem = nullptr;
}

} // namespace

// ---- TM3VoiceData ----

BTM3ElastiqueBaseWrapper* TM3VoiceData::wrapper() const noexcept
{
    // The strategy selects which pointer is live, so it must not change between generate() and
    // destroy().
    if (strategy == 1)
        return proWrapper;
    return efficientWrapper;
}

// Expects a kEmpty slot whose capacity, channels and sampleRate are already set. On failure it
// undoes what it made and the state stays kEmpty.
bool TM3VoiceData::generate(int newStrategy)
{
    strategy = newStrategy;
    BTM3ElastiqueBaseWrapper* made = nullptr;
    if (strategy == 1)
        made = proWrapper = BPoolNew<BTM3ElastiqueProWrapper>();
    else
        made = efficientWrapper = BPoolNew<BTM3ElastiqueEfficientWrapper>();
    if (made == nullptr)
        return false;
    ownMemory = kWrapperBytes;
    // The kit takes no allocator hooks, so none of its memory is counted.
    kitMemory = 0;
    if (made->CreateInstance(channels, sampleRate) != 0 || !made->IsAllocated()) {
        BPoolDelete(made);
        proWrapper = nullptr;
        efficientWrapper = nullptr;
        ownMemory = 0;
        return false;
    }
    // Four bytes per float: 3000 frames in 2 channels take 24000 bytes, which brings ownMemory to
    // 24016.
    const std::int64_t bytes = static_cast<std::int64_t>(capacity) * channels * 4;
    outputMem = newPoolMemory(bytes);
    if (outputMem == nullptr) {
        // The instance exists by now, so it is destroyed before its wrapper is deleted.
        made->DestroyInstance();
        BPoolDelete(made);
        proWrapper = nullptr;
        efficientWrapper = nullptr;
        ownMemory = 0;
        return false;
    }
    ownMemory += bytes;
    auto* block = static_cast<float*>(outputMem->GetBlock());
    // Channels lie one after another, capacity floats apart; entries beyond the channel count are
    // null.
    for (int c = 0; c < kMaxChannels; ++c)
        outputs[c] = c < channels ? block + static_cast<std::ptrdiff_t>(c) * capacity : nullptr;
    // Publishing kFree comes last: claimSlot() does not take the mutex and must find the instance
    // and buffers complete.
    state.exchange(kFree, std::memory_order_acq_rel);
    return true;
}

void TM3VoiceData::destroy()
{
    // Set first, so that claimSlot(), which accepts kFree alone, cannot take the slot during
    // teardown.
    state.exchange(kEmpty, std::memory_order_acq_rel);
    owner = nullptr;
    BTM3ElastiqueBaseWrapper* made = wrapper();
    if (made != nullptr) {
        if (made->IsAllocated())
            made->DestroyInstance();
        BPoolDelete(made);
    }
    proWrapper = nullptr;
    efficientWrapper = nullptr;
    deletePoolMemory(outputMem);
    for (float*& out : outputs)
        out = nullptr;
    ownMemory = 0;
    kitMemory = 0;
}

// ---- TM3ResourceManager ----

TM3ResourceManager::TM3ResourceManager(float sampleRate) noexcept : m_sampleRate(sampleRate)
{
    for (auto& count : m_running)
        count.store(0, std::memory_order_relaxed);
}

TM3ResourceManager::~TM3ResourceManager()
{
    destroy();
    deletePoolMemory(m_sharedMem);
    m_slots.Resize(0);
}

// Widens to 64 bits before multiplying and counts negative frames or threads as 0. Two channels,
// 1024 frames and 4 threads give 32768 bytes.
std::int64_t TM3ResourceManager::SharedInputBytes(unsigned channels, std::int32_t maxFrames, int threads) noexcept
{
    return static_cast<std::int64_t>(channels) * std::max(maxFrames, 0) * std::max(threads, 0) * 4;
}

// Each thread has a stripe of channels, each m_maxFrames long: with 2 channels, thread 1 channel 1
// starts at 3 * m_maxFrames. The thread index must stay below the count the block was sized for.
float* TM3ResourceManager::sharedInput(int thread, int channel) const noexcept
{
    if (!m_generated || m_sharedBlock == nullptr)
        return nullptr;
    const std::int64_t stripe = std::max(m_channels0, m_channels1);
    return m_sharedBlock + (thread * stripe + channel) * static_cast<std::int64_t>(m_maxFrames);
}

// Asks a temporary instance of each strategy for its frame bound and keeps the larger result, so
// one buffer size serves both. m_maxFrames is left alone if no positive figure comes out.
bool TM3ResourceManager::calculateMaxFramesNeeded()
{
    std::int32_t frames = -1;
    auto probe = [&](BTM3ElastiqueBaseWrapper& temp, int channels) {
        temp.CreateInstance(channels, m_sampleRate);
        if (!temp.IsAllocated())
            return false;
        const int bound = temp.GetMaxFramesNeeded(kMaxFramesMinStretch, kMaxFramesMaxPitch);
        // Three times the reported bound, so 1000 becomes 3000; a negative bound falls back to
        // 65536.
        frames = std::max(frames, bound < 0 ? 65536 : 3 * bound);
        temp.DestroyInstance();
        return true;
    };
    if (m_channels1 > 0) {
        BTM3ElastiqueProWrapper pro;
        if (!probe(pro, m_channels1))
            return false;
    }
    if (m_channels0 > 0) {
        BTM3ElastiqueEfficientWrapper efficient;
        if (!probe(efficient, m_channels0))
            return false;
    }
    if (frames > 0)
        m_maxFrames = frames;
    return true;
}

bool TM3ResourceManager::generate(unsigned channels)
{
    std::lock_guard lock(m_mutex);
    return generateLocked(channels);
}

// The caller holds m_mutex. This sizes buffers and slots but creates no lasting kit instances;
// runVoiceAllocationLocked() does that.
bool TM3ResourceManager::generateLocked(unsigned channels)
{
    // Cleared first and set again at the very end, so a failure on the way leaves claims refused.
    m_generated = false;
    channels = std::clamp(channels, 1u, static_cast<unsigned>(TM3VoiceData::kMaxChannels));
    m_channels0 = m_channels1 = static_cast<std::int32_t>(channels);
    if (!calculateMaxFramesNeeded())
        return false;
    const std::int64_t bytes = SharedInputBytes(channels, m_maxFrames, std::max(BOptions::numCPUsUsed, 1));
    // An unchanged size keeps the existing block and skips the reallocation.
    if (bytes != m_sharedBytes || m_sharedMem == nullptr) {
        deletePoolMemory(m_sharedMem);
        m_sharedBlock = nullptr;
        m_sharedBytes = 0;
        m_sharedMem = newPoolMemory(bytes);
        if (m_sharedMem == nullptr)
            return false;
        m_sharedBytes = bytes;
    }
    m_sharedBlock = static_cast<float*>(m_sharedMem->GetBlock());
    if (m_slots.Count() != kNumSlots) {
        m_slots.Resize(0);
        if (!m_slots.Resize(kNumSlots))
            return false;
    }
    // Slots copy these values because TM3VoiceData::generate() reads them from the slot itself.
    for (TM3VoiceData& slot : m_slots) {
        slot.capacity = m_maxFrames;
        slot.channels = static_cast<std::int32_t>(channels);
        slot.sampleRate = m_sampleRate;
    }
    m_generated = true;
    return true;
}

bool TM3ResourceManager::destroy()
{
    std::lock_guard lock(m_mutex);
    return destroyLocked();
}

// The caller holds m_mutex. Returns false, with the slots untouched, when there is no shared
// block.
bool TM3ResourceManager::destroyLocked()
{
    m_generated = false;
    if (m_sharedMem == nullptr)
        return false;
    for (TM3VoiceData& slot : m_slots)
        if (slot.state.load(std::memory_order_acquire) != TM3VoiceData::kEmpty)
            slot.destroy();
    m_slots.Resize(0);
    deletePoolMemory(m_sharedMem);
    m_sharedBlock = nullptr;
    m_sharedBytes = 0;
    m_instanceBytes = 0;
    return true;
}

// An emptied slot keeps its last strategy, so the state has to be tested as well.
int TM3ResourceManager::countNonEmpty(int strategy) const noexcept
{
    int have = 0;
    for (const TM3VoiceData& slot : m_slots)
        if (slot.strategy == strategy && slot.state.load(std::memory_order_acquire) != TM3VoiceData::kEmpty)
            ++have;
    return have;
}

unsigned TM3ResourceManager::runVoiceAllocation(int strategy, unsigned voices)
{
    std::lock_guard lock(m_mutex);
    return runVoiceAllocationLocked(strategy, voices);
}

// Moves the number of built slots for one strategy towards the request plus the reserve, and
// returns the count reached. Zero voices means no reserve either. Both strategies draw on the same
// array, so growth also ends when no empty slot is left.
unsigned TM3ResourceManager::runVoiceAllocationLocked(int strategy, unsigned voices)
{
    if (!m_generated)
        return 0;
    int have = countNonEmpty(strategy);
    const int target = voices > 0 ? static_cast<int>(std::min<unsigned>(voices, kNumSlots - kNumReservedSlots)) +
                                         kNumReservedSlots
                                   : 0;
    if (have < target) {
        for (TM3VoiceData& slot : m_slots) {
            if (have >= target)
                break;
            if (slot.state.load(std::memory_order_acquire) != TM3VoiceData::kEmpty)
                continue;
            // A kit instance that cannot be made leaves the slot empty; it still counts.
            if (slot.generate(strategy))
                m_instanceBytes += slot.ownMemory + slot.kitMemory;
            ++have;
        }
    } else if (have > target) {
        for (TM3VoiceData& slot : m_slots) {
            if (have <= target)
                break;
            if (slot.strategy != strategy)
                continue;
            // Only free slots can be dropped; sounding ones stay. With 10 built, 7 in use and a
            // target of 6, three go and 7 is returned. The exchange stops claimSlot() from taking
            // the slot at the same moment.
            std::int32_t expected = TM3VoiceData::kFree;
            if (!slot.state.compare_exchange_strong(expected, TM3VoiceData::kEmpty, std::memory_order_acq_rel))
                continue;
            // Must precede destroy(), which zeroes both figures.
            m_instanceBytes -= slot.ownMemory + slot.kitMemory;
            slot.destroy();
            --have;
        }
    }
    return static_cast<unsigned>(have);
}

void TM3ResourceManager::updateSampleRate(float rate)
{
    // Differences up to 0.01 count as the same rate and avoid a full rebuild.
    if (std::fabs(m_sampleRate - rate) <= 0.01f)
        return;
    std::lock_guard lock(m_mutex);
    m_sampleRate = rate;
    if (!m_generated)
        return;
    // Counted before teardown empties the slots. The reserve is subtracted because
    // runVoiceAllocationLocked() adds it again.
    const unsigned voices0 = static_cast<unsigned>(std::max(0, countNonEmpty(0) - kNumReservedSlots));
    const unsigned voices1 = static_cast<unsigned>(std::max(0, countNonEmpty(1) - kNumReservedSlots));
    destroyLocked();
    generateLocked(static_cast<unsigned>(std::max(m_channels0, m_channels1)));
    runVoiceAllocationLocked(0, voices0);
    runVoiceAllocationLocked(1, voices1);
}

// Records the number without allocating; other strategies are ignored, and the getter reports 0
// for them.
void TM3ResourceManager::setNumActiveVoices(int strategy, unsigned n) noexcept
{
    if (strategy == 0)
        m_voices0 = static_cast<std::int32_t>(n);
    else if (strategy == 1)
        m_voices1 = static_cast<std::int32_t>(n);
}

int TM3ResourceManager::getNumActiveVoices(int strategy) const noexcept
{
    return strategy == 0 ? m_voices0 : strategy == 1 ? m_voices1 : 0;
}

int TM3ResourceManager::getNumActiveVoiceResources(int strategy) const noexcept
{
    if (!m_generated)
        return 0;
    return std::max(0, countNonEmpty(strategy) - kNumReservedSlots);
}

// Before generation the figure is an estimate: all slots minus the running voices of every
// strategy. Unless raw is set the reserve is deducted, so the result can be negative while
// reserved slots are in use.
int TM3ResourceManager::getNumFreeSlots(int strategy, bool raw) const noexcept
{
    if (!m_generated) {
        int used = 0;
        for (const auto& count : m_running)
            used += count.load(std::memory_order_relaxed);
        return kNumSlots - (raw ? 0 : kNumReservedSlots) - used;
    }
    int free = 0;
    for (const TM3VoiceData& slot : m_slots)
        if (slot.strategy == strategy && slot.state.load(std::memory_order_acquire) == TM3VoiceData::kFree)
            ++free;
    return raw ? free : free - kNumReservedSlots;
}

// Takes the first free slot of the strategy, reserved ones included, or returns null. The
// compare-exchange lets just one of several competing callers win a slot.
TM3VoiceData* TM3ResourceManager::claimSlot(int strategy, BVoice* voice) noexcept
{
    if (!m_generated)
        return nullptr;
    for (TM3VoiceData& slot : m_slots) {
        if (slot.strategy != strategy)
            continue;
        std::int32_t expected = TM3VoiceData::kFree;
        if (slot.state.compare_exchange_strong(expected, TM3VoiceData::kInUse, std::memory_order_acq_rel)) {
            slot.owner = voice;
            return &slot;
        }
    }
    return nullptr;
}

void TM3ResourceManager::releaseSlot(TM3VoiceData* slot) noexcept
{
    if (slot == nullptr)
        return;
    // Cleared before the slot turns free; afterwards the next claimer may already have written its
    // own owner. The instance stays built for reuse.
    slot->owner = nullptr;
    slot->state.store(TM3VoiceData::kFree, std::memory_order_release);
}

// Chooses a voice but does not stop it. Modes 0 to 4 prefer the highest eventId, earliest start,
// latest start, highest note and lowest note. Without generated slots the mode is ignored.
BVoice* TM3ResourceManager::getVoiceToBeKilledNext(BVoice* newVoice, int strategy, int mode) const noexcept
{
    if (!m_generated)
        return oldestRunning(newVoice, strategy);
    if (mode < 0 || mode > 4)
        return nullptr;
    BVoice* best = nullptr;
    for (const TM3VoiceData& slot : m_slots) {
        if (slot.strategy != strategy || slot.state.load(std::memory_order_acquire) != TM3VoiceData::kInUse)
            continue;
        BVoice* v = slot.owner;
        // The owner is null briefly between a claim and its assignment, and a voice fading out is
        // already on its way to ending.
        if (v == nullptr || v == newVoice || v->state == BVoice::kFadingOut)
            continue;
        // Strictly better only: ties keep the lower slot.
        switch (mode) {
        // Each case also skips a limit value, here any eventId below 0, so such voices are never
        // chosen.
        case 0:
            if (v->eventId > -1 && (best == nullptr || v->eventId > best->eventId))
                best = v;
            break;
        case 1:
            if (v->startFrame < 4294967295u && (best == nullptr || v->startFrame < best->startFrame))
                best = v;
            break;
        case 2:
            if (v->startFrame > 0 && (best == nullptr || v->startFrame > best->startFrame))
                best = v;
            break;
        case 3:
            if (v->note > -1 && (best == nullptr || v->note > best->note))
                best = v;
            break;
        default:
            if (v->note < 1000 && (best == nullptr || v->note < best->note))
                best = v;
            break;
        }
    }
    return best;
}

// ---- voice budget ----

void TM3ResourceManager::voiceStarted(int strategy) noexcept
{
    if (strategy >= 0 && strategy < kNumStrategies)
        m_running[strategy].fetch_add(1, std::memory_order_relaxed);
}

void TM3ResourceManager::voiceStopped(int strategy) noexcept
{
    if (strategy < 0 || strategy >= kNumStrategies)
        return;
    std::int32_t current = m_running[strategy].load(std::memory_order_relaxed);
    // Stops at zero, so an unmatched stop cannot drive the counter negative as a plain decrement
    // would. A failed exchange reloads current.
    while (current > 0 && !m_running[strategy].compare_exchange_weak(current, current - 1, std::memory_order_relaxed)) {
    }
}

int TM3ResourceManager::getNumRunningVoices(int strategy) const noexcept
{
    if (strategy < 0 || strategy >= kNumStrategies)
        return 0;
    return m_running[strategy].load(std::memory_order_relaxed);
}

// Stores the group counts, with negatives as 0, and bumps a counter; no slot is touched.
void TM3ResourceManager::adapt(int numStandardGroups, int numHQGroups) noexcept
{
    m_groups[0] = numStandardGroups > 0 ? numStandardGroups : 0;
    m_groups[1] = numHQGroups > 0 ? numHQGroups : 0;
    ++m_adaptations;
}

// Yields -1 for voices outside this mode, which matches neither strategy and is ignored by the
// running counters.
int TM3ResourceManager::StrategyOf(const BVoice& voice) noexcept
{
    if (voice.group == nullptr || voice.group->srcMode.mode != BParSrcMode::srcTimeMachinePro)
        return -1;
    return voice.group->srcMode.flag537 ? 1 : 0;
}

// Searches just the new voice's program, and returns null if there is none. Voices in other
// states, such as fading out, are passed over.
BVoice* TM3ResourceManager::oldestRunning(const BVoice* newVoice, int strategy) noexcept
{
    if (newVoice == nullptr || newVoice->program == nullptr)
        return nullptr;
    // The instrument's list runs newest first: the last match is the oldest.
    BVoice* victim = nullptr;
    for (BVoice* v = newVoice->program->firstVoice; v != nullptr; v = v->programNext)
        if (v != newVoice && (v->state == BVoice::kPlaying || v->state == BVoice::kFadingIn) &&
            StrategyOf(*v) == strategy)
            victim = v;
    return victim;
}
