/*
 * Manages the per-channel sample lines of modulation effects: one zeroed block from the global
 * pool, cut into stretches of kLineLength floats and locked in memory where the platform allows.
 * allocLines swaps the block directly during Initialize, whereas PrepareChannels prepares it first
 * and swaps it inside a synced job. SetHasSignal marks where the last input sits in the lines.
 */
#include "Engine/Effect/BEffectMod.h"

#include "Core/BPoolMem.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"
#include "platform/MemoryLock.h"

#include <algorithm>
#include <cstring>
#include <iterator>

BEffectMod::~BEffectMod() { releaseLines(); }

void BEffectMod::releaseLines() noexcept {
    if (m_memory != nullptr) {
        // Unlocking comes first, while the block still belongs to this object.
        if (m_locked)
            platform::unlockMemory(m_memory, m_memoryBytes);
        if (BPoolMem::globalPoolMem != nullptr)
            BPoolMem::globalPoolMem->Free(m_memory);
    }
    m_memory = nullptr;
    m_memoryBytes = 0;
    m_locked = false;
    m_lineChannels = 0;
    std::fill(std::begin(m_lines), std::end(m_lines), nullptr);
}

bool BEffectMod::allocLines(int channels) noexcept {
    channels = std::clamp(channels, 0, kMaxModChannels);
    // True also means that nothing had to be done. Lines grow but do not shrink: a request for 1
    // channel keeps a block made for 2.
    if (m_template || !usesLines() || channels <= m_lineChannels)
        return true;
    if (BPoolMem::globalPoolMem == nullptr)
        return false;
    const std::size_t bytes = sizeof(float) * kLineLength * static_cast<std::size_t>(channels);
    auto* memory = static_cast<float*>(BPoolMem::globalPoolMem->Alloc(bytes));
    if (memory == nullptr)
        return false;
    std::memset(memory, 0, bytes);
    // The old block goes only once the new one exists, so a failed allocation leaves the lines
    // intact. The call also zeroes the bookkeeping, so it must precede the assignments below.
    releaseLines();
    m_memory = memory;
    m_memoryBytes = bytes;
    // A refused lock leaves the lines pageable.
    m_locked = platform::lockMemory(memory, bytes);
    m_lineChannels = channels;
    for (int c = 0; c < channels; ++c)
        m_lines[c] = memory + static_cast<std::size_t>(c) * kLineLength;
    return true;
}

void BEffectMod::clearLines() noexcept {
    if (m_memory != nullptr)
        std::memset(m_memory, 0, m_memoryBytes);
    m_pending = 0;
    // -1 cannot match a line position, as SetHasSignal stores masked values from 0 up.
    std::fill(std::begin(m_marker), std::end(m_marker), -1);
}

void BEffectMod::Initialize(float rate) {
    BEffectPassThrough::Initialize(rate);
    allocLines(numChannelsIn);
    Reset();
}

// Initialize reaches here too (BSoundObj::Initialize runs UpdateSampleRate).
void BEffectMod::UpdateSampleRate(float rate) {
    BEffectPassThrough::UpdateSampleRate(rate);
    // Reads sampleRate, so the base has to take the new rate first.
    std::fill(std::begin(m_lfoUpdateRate), std::end(m_lfoUpdateRate), sampleRate);
}

void BEffectMod::Reset() {
    BEffectBase::Reset();
    clearLines();
}

void BEffectMod::PrepareChannels(int channels, SyncedThreadingJobManager* manager) {
    channels = std::clamp(channels, 0, kMaxModChannels);
    if (channels <= m_lineChannels || m_template || !usesLines()) {
        RunSyncedJob(manager, [&] { SetNumChannels(channels); });
        return;
    }
    // The new lines reach the audio path only through the job; the old ones are freed after it.
    const std::size_t bytes = sizeof(float) * kLineLength * static_cast<std::size_t>(channels);
    auto* memory = BPoolMem::globalPoolMem != nullptr ? static_cast<float*>(BPoolMem::globalPoolMem->Alloc(bytes)) : nullptr;
    if (memory != nullptr)
        std::memset(memory, 0, bytes);
    const bool locked = memory != nullptr && platform::lockMemory(memory, bytes);
    float* old = nullptr;
    std::size_t oldBytes = 0;
    bool oldLocked = false;
    RunSyncedJob(manager, [&] {
        SetNumChannels(channels);
        // Without memory the channel count still changes, but the old lines and their smaller
        // m_lineChannels stay.
        if (memory == nullptr)
            return;
        old = m_memory;
        oldBytes = m_memoryBytes;
        oldLocked = m_locked;
        m_memory = memory;
        m_memoryBytes = bytes;
        m_locked = locked;
        m_lineChannels = channels;
        // Runs over the whole pointer array so that no entry keeps pointing into the old block,
        // which is freed after the job.
        for (int c = 0; c < kMaxModChannels; ++c)
            m_lines[c] = c < channels ? memory + static_cast<std::size_t>(c) * kLineLength : nullptr;
        m_pending = 0;
        std::fill(std::begin(m_marker), std::end(m_marker), -1);
    });
    if (old != nullptr) {
        if (oldLocked)
            platform::unlockMemory(old, oldBytes);
        BPoolMem::globalPoolMem->Free(old);
    }
}

void BEffectMod::CopyCoefficients(BSoundObj* from) {
    BEffectPassThrough::CopyCoefficients(from);
    // BEffectPassThrough's copy covers just output level and bypass, so the effect base is called
    // separately.
    BEffectBase::CopyCoefficients(from);
}

void BEffectMod::SetHasSignal(bool signal) {
    hasSignal = signal;
    if (!signal)
        return;
    const int channels = std::min(static_cast<int>(numChannelsIn), kMaxModChannels);
    m_pending = channels;
    // The position before m_tailPos, wrapped: 0 gives kLineMask, the last slot. A call with false
    // leaves the markers alone, so they keep the place of the last signal.
    const int t = (m_tailPos - 1) & kLineMask;
    for (int c = 0; c < channels; ++c)
        m_marker[c] = t;
}
