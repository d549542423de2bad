#include "Engine/Effect/ModulatableDSPCoreWrapper.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BNoteValue.h"
#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Effect/BEffectEnsora.h"
#include "Engine/Effect/BEffectHilbertLimiter.h"
#include "Engine/Effect/BEffectShimra.h"
#include "Engine/Effect/BEffectSwirlo.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>

namespace {

// The comparisons also turn a NaN into the low end.
float unit(float v) noexcept { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }

constexpr int kMaxDenominatorExponent = 6;
constexpr double kMaxNotes = 64.0;

template <class Traits>
constexpr bool kHasSyncedRate = requires { Traits::kFreeRate; };

} // namespace

template <class Traits>
ModulatableDSPCoreWrapper<Traits>::ModulatableDSPCoreWrapper() noexcept : m_sentTempo(std::numeric_limits<double>::quiet_NaN()) {
    // Nothing sent yet: the first call sends every quantity.
    for (float& v : m_sent)
        v = std::numeric_limits<float>::quiet_NaN();
    if constexpr (requires(Core& c) { c.onInit(); })
        m_coreReady = m_core.onInit();
    else
        m_coreReady = true;
}

template <class Traits>
bool ModulatableDSPCoreWrapper<Traits>::setCachedParameter(unsigned index, float value) noexcept {
    if (index >= kNumCoreParameters || m_cache[index] == value)
        return false;
    m_core.setParameter(index, unit(value));
    m_cache[index] = value;
    return true;
}

template <class Traits>
void ModulatableDSPCoreWrapper<Traits>::send(Quantity quantity, unsigned id, float value) noexcept {
    const float v = unit(value);
    // A cache that holds no number never equals.
    if (m_sent[quantity] == v)
        return;
    m_sent[quantity] = v;
    m_core.setParameter(id, v);
}

template <class Traits>
void ModulatableDSPCoreWrapper<Traits>::setSyncableLFORate(BEngine* engine, float rate, std::int32_t noteUnit) noexcept {
    if constexpr (kHasSyncedRate<Traits>) {
        const std::int32_t* row = BNoteValue::musicalValueTable[noteUnit >= 0 && noteUnit < BNoteValue::kNumMusicalValues ? noteUnit : 0];
        const std::int32_t triplet = row[0], exponent = row[1], multiplier = row[2];
        if (multiplier == 0) {
            send(kSyncOn, Traits::kSyncOn, 0.0f);
            send(kFreeRate, Traits::kFreeRate, rate);
        } else {
            send(kSyncOn, Traits::kSyncOn, 1.0f);
            const int d = exponent < 0 ? 0 : (exponent > kMaxDenominatorExponent ? kMaxDenominatorExponent : exponent);
            send(kDenominator, Traits::kDenominator, static_cast<float>(d) / kMaxDenominatorExponent);
            // Halves round to even; a count that is no number counts as one note.
            const double n = std::nearbyint(static_cast<double>(rate)) * multiplier;
            const double notes = n >= 1.0 ? (n <= kMaxNotes ? n : kMaxNotes) : 1.0;
            send(kCount, Traits::kCount, static_cast<float>((notes - 1.0) / (kMaxNotes - 1.0)));
            send(kTriplet, Traits::kTriplet, triplet == 1 ? 0.5f : 0.0f);
        }
        if (engine == nullptr)
            return;
        const double tempo = engine->IO_GetMasterTempo();
        if (tempo != m_sentTempo) {
            m_core.onBPMChanged(tempo);
            m_sentTempo = tempo;
        }
    } else {
        (void)engine;
        (void)rate;
        (void)noteUnit;
    }
}

template <class Traits>
void ModulatableDSPCoreWrapper<Traits>::CopyCoefficients(BSoundObj* from) {
    BEffectPassThrough::CopyCoefficients(from);
    auto* other = dynamic_cast<ModulatableDSPCoreWrapper*>(from);
    if (other == nullptr || other == this)
        return;
    if constexpr (std::is_copy_assignable_v<Core>)
        m_core = other->m_core;
    std::copy(std::begin(other->m_cache), std::end(other->m_cache), std::begin(m_cache));
    modeFlag = other->modeFlag;
}

template <class Traits>
void ModulatableDSPCoreWrapper<Traits>::Process(BProcessData& data, bool replace) {
    if constexpr (requires(Core& c) { c.applyPendingParameters(); })
        m_core.applyPendingParameters();
    BEffectPassThrough::Process(data, replace);
}

template class ModulatableDSPCoreWrapper<BEffectSwirloTraits>;
template class ModulatableDSPCoreWrapper<BEffectShimraTraits>;
template class ModulatableDSPCoreWrapper<BEffectEnsoraTraits>;
template class ModulatableDSPCoreWrapper<BEffectHilbertLimiterTraits>;
template class ModulatableDSPCoreWrapper<BEffectBoostaneTraits>;
