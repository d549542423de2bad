#include "Engine/Machine/TM3ResourceManager.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Voice/BVoice.h"

#include <cmath>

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
    while (current > 0 &&
           !m_active[strategy].compare_exchange_weak(current, current - 1, std::memory_order_relaxed)) {
    }
}

int TM3ResourceManager::getNumActiveVoices(int strategy) const noexcept {
    if (strategy < 0 || strategy >= kNumStrategies)
        return 0;
    return m_active[strategy].load(std::memory_order_relaxed);
}

void TM3ResourceManager::updateSampleRate(float rate) noexcept {
    if (std::fabs(rate - m_sampleRate) > 0.01f)
        m_sampleRate = rate;
}

void TM3ResourceManager::adapt(int numStandardGroups, int numHQGroups) noexcept {
    m_groups[0] = numStandardGroups > 0 ? numStandardGroups : 0;
    m_groups[1] = numHQGroups > 0 ? numHQGroups : 0;
    ++m_adaptations;
}

int TM3ResourceManager::getNumFreeSlots(int strategy, bool countReserved) const noexcept {
    (void)strategy;
    int used = 0;
    for (const auto& count : m_active)
        used += count.load(std::memory_order_relaxed);
    return kNumSlots - (countReserved ? 0 : kNumReservedSlots) - used;
}

int TM3ResourceManager::StrategyOf(const BVoice& voice) noexcept {
    if (voice.group == nullptr || voice.group->srcMode.mode != BParSrcMode::srcTimeMachinePro)
        return -1;
    return voice.group->srcMode.flag537 ? 1 : 0;
}

BVoice* TM3ResourceManager::getVoiceToBeKilledNext(const BVoice* newVoice, int strategy, int killMode) noexcept {
    (void)killMode;
    if (newVoice == nullptr || newVoice->program == nullptr)
        return nullptr;
    // The instrument's list runs newest first: the last match is the oldest.
    BVoice* victim = nullptr;
    for (BVoice* v = newVoice->program->firstVoice; v != nullptr; v = v->programNext)
        if (v != newVoice && (v->state == BVoice::kPlaying || v->state == BVoice::kFadingIn) && StrategyOf(*v) == strategy)
            victim = v;
    return victim;
}
