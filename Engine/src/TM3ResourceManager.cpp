/*
 * Keeps a count of active voices per strategy in relaxed atomics, which order no other memory, and
 * the group counts last given to adapt.
 */
#include "Engine/TM3ResourceManager.h"

TM3ResourceManager::TM3ResourceManager(float sampleRate) noexcept : m_sampleRate(sampleRate) {
    for (auto& count : m_active)
        count.store(0, std::memory_order_relaxed);
}

void TM3ResourceManager::voiceStarted(int strategy) noexcept {
    if (strategy >= 0 && strategy < kNumStrategies)
        m_active[strategy].fetch_add(1, std::memory_order_relaxed);
}

void TM3ResourceManager::voiceStopped(int strategy) noexcept {
    if (strategy < 0 || strategy >= kNumStrategies)
        return;
    std::int32_t current = m_active[strategy].load(std::memory_order_relaxed);
    // A failed exchange reloads current, so zero is tested again: when two stops race on a count
    // of 1, one stores 0 and the other leaves it, never reaching -1.
    while (current > 0 &&
           !m_active[strategy].compare_exchange_weak(current, current - 1, std::memory_order_relaxed)) {
    }
}

int TM3ResourceManager::getNumActiveVoices(int strategy) const noexcept {
    if (strategy < 0 || strategy >= kNumStrategies)
        return 0;
    return m_active[strategy].load(std::memory_order_relaxed);
}

void TM3ResourceManager::adapt(int numStandardGroups, int numHQGroups) noexcept {
    // Negative counts are stored as 0.
    m_groups[0] = numStandardGroups > 0 ? numStandardGroups : 0;
    m_groups[1] = numHQGroups > 0 ? numHQGroups : 0;
    ++m_adaptations;
}
