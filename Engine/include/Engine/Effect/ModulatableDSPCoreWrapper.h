#pragma once
// ModulatableDSPCoreWrapper<Traits>: the effect object around a core whose parameters are values
// 0..1 by index: the modulation-effect cores (on ov::mantlefx::dsp::ModulatableDSPCore), the
// transparent limiter and Boostane GT. It turns the effect life cycle into the core's hooks, runs
// the core in chunks that never cross a 32-frame control step (processControlRate at each
// step), feeds an optional side-chain key in as core inputs 2 and up, and keeps the effect
// reporting signal after its input fell silent until the core's output has decayed 100 dB below
// the loudest output seen.
//
// Parameters go through a cache of the last value per wrapper slot: a value equal to the cached
// one is not sent again, and the core takes it limited to 0..1 while the cache keeps it as given.
//
// Traits:
//   Core                   the core class, default-constructible;
//   kNumCoreParameters     the number P of wrapper slots;
//   parameterIDMap[P]      (optional) the core index of each slot; slot i is index i without it;
//   kSideChainSlot         (optional) the slot of the core's side-chain switch: the limiter and
//                          compressor traits; a key is read only with this switch above 0.5;
//   kFreeRate, kSyncOn, kCount, kDenominator, kTriplet
//                          (optional) the core indexes of a tempo-synced LFO rate; such a core
//                          is also handed the tempo (onBPMChanged);
//   kResume                (optional) how a resumed core restarts (ResumeMode), default
//                          ResetAndResume.
//
// Pool-allocated, owned by a BSoundObjContainer. Threads: as BEffectBase: the engine calls one
// object from one thread at a time; setters, Initialize, Reset and CopyCoefficients between
// blocks ([control], or [audio] between blocks for the coefficient copy); Process [audio]
// allocates nothing and takes no lock.

#include "Engine/Effect/BEffectBase.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

class BEngine;

namespace modulatable_core_detail {

// How a core restarts when the wrapper resumes it.
enum class ResumeMode {
    ResetAndResume,          // onReset, then onResume
    ResetThenClearSuspended, // onReset, then only the core's suspended flag (not its onResume)
    ResumeOnly,              // onResume
};

// Read by silent key inputs and the inputs of missing channels.
inline constexpr float kSilence[EngineConfig::kMaxBlockFrames] = {};

// The engine's tempo in BPM (defined beside the instantiations, which see BEngine).
double EngineTempo(const BEngine& engine) noexcept;
// Row {triplet, exponent, multiplier} of a note unit; an unknown unit gives row 0 (free rate).
const std::int32_t* MusicalValueRow(std::int32_t noteUnit) noexcept;

// Limited to 0..1; the comparisons turn a NaN into 0.
inline float Unit(float v) noexcept { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }

} // namespace modulatable_core_detail

template <class Traits>
class ModulatableDSPCoreWrapper : public BEffectBase {
public:
    using Core = typename Traits::Core;
    using ResumeMode = modulatable_core_detail::ResumeMode;
    static constexpr unsigned kNumCoreParameters = Traits::kNumCoreParameters;
    // Pointer entries per direction: 16 effect channels, and key inputs from index 2 on.
    static constexpr int kNumCorePointers = 18;
    static constexpr int kControlPeriod = BEffectBase::kControlStepFrames;
    static constexpr bool kHasSideChainSwitch = requires { Traits::kSideChainSlot; };
    static constexpr bool kHasSyncedRate = requires { Traits::kFreeRate; };

    // Tail states.
    static constexpr int kTailIdle = 0, kTailRunning = 1, kTailEnded = 2;

    // [control] Builds the core and runs its onInit (IsCoreReady tells the outcome).
    ModulatableDSPCoreWrapper() noexcept(std::is_nothrow_default_constructible_v<Core>);
    ~ModulatableDSPCoreWrapper() override;

    // ---- BEffectBase ----
    // [control] Suspends the core (it outputs silence until SetHasSignal(true)), sets the rate,
    // every slot to 0 and the tempo to 120.
    void Initialize(float rate) override;
    // [control] The core takes the rate with a control period of 32 frames; a running core is
    // suspended meanwhile and resumed afterwards (also when the core throws).
    void UpdateSampleRate(float rate) override;
    // Sends the slots whose cached value differs from the template's, and the tempo.
    void CopyCoefficients(BSoundObj* from) override;
    // Clears the tail envelope and reference (not the tail state, not the suspension).
    void Reset() override;
    bool CanHaveExternalKey() const override { return sideChain; }
    bool HasExternalKey() const override { return modeFlag; }
    int GetLatency() const override;
    void SetHasSignal(bool signal) override;
    bool GetHasSignal() const override { return BEffectBase::GetHasSignal() || m_tailState == kTailRunning; }
    void onSuspend() override;
    void Process(BProcessData& data, bool replace) override;
    bool CanDoDryWet() const override { return false; }

    // ---- parameters ----
    // [control] Sends value to the core index of slot unless the cache holds exactly that value
    // (a NaN never does): the core takes it limited to 0..1, the cache as given. True when it
    // was sent. Slots past the cache are ignored. After the side-chain switch slot the side-chain
    // flag follows what the core made of it.
    bool setParameter(unsigned slot, float value) noexcept;
    bool setCachedParameter(unsigned slot, float value) noexcept { return setParameter(slot, value); }
    // The cached value; 0 for a slot past the cache.
    float getCachedParameter(unsigned slot) const noexcept { return slot < kNumCoreParameters ? m_cache[slot] : 0.0f; }

    // [control] A free rate (unit 0, 22 or outside 0..22) reaches the core as its position; a
    // note unit as sync on, denominator, count and triplet, each through the slot cache, and
    // then the engine's tempo (when engine is not null) by onBPMChanged when it changed. Nothing
    // for a core without a synced rate.
    void setSyncableLFORate(BEngine* engine, float rate, std::int32_t noteUnit) noexcept;

    Core& GetCore() noexcept { return m_core; }
    const Core& GetCore() const noexcept { return m_core; }
    bool IsCoreReady() const noexcept { return m_coreReady; }

    // ---- read-outs ----
    int GetTailState() const noexcept { return m_tailState; }
    double GetTailEnvelope() const noexcept { return m_tailEnvelope; }
    double GetTailReleaseFactor() const noexcept { return m_tailReleaseFactor; }
    float GetTailReference() const noexcept { return m_tailReference; }
    // The wrapper's record that it suspended the core.
    bool IsCoreSuspended() const noexcept { return m_coreSuspended; }
    double GetTempo() const noexcept { return m_tempo; }

protected:
    // The core, right after the effect base.
    Core m_core;
    double m_tailEnvelope = 0.0;
    double m_tailReleaseFactor = 0.0;
    float m_tailReference = 0.0f;
    std::int32_t m_tailState = kTailIdle;
    bool m_coreSuspended = false;

public:
    // Can have a side-chain: set by the side-chain variants.
    bool sideChain = false;
    // Side-chain on: the core's side-chain switch reads above 0.5.
    bool modeFlag = false;

protected:
    float m_cache[kNumCoreParameters] = {};
    double m_tempo = 0.0;
    const float* m_inputs[kNumCorePointers] = {};
    float* m_outputs[kNumCorePointers] = {};
    bool m_coreReady = false;

private:
    static constexpr unsigned coreIndex(unsigned slot) noexcept
    {
        if constexpr (requires { Traits::parameterIDMap[0]; })
            return static_cast<unsigned>(Traits::parameterIDMap[slot]);
        else
            return slot;
    }
    static constexpr ResumeMode resumeMode() noexcept
    {
        if constexpr (requires { Traits::kResume; })
            return Traits::kResume;
        else
            return ResumeMode::ResetAndResume;
    }
    void suspendCore() noexcept;
    void resumeCore() noexcept;
    void readSideChainSwitch() noexcept;
    void sendTempo(double bpm) noexcept;
    int blockFrames() const noexcept
    {
        return std::clamp(static_cast<int>(blockSize), 0, EngineConfig::kMaxBlockFrames);
    }
    int effectChannels() const noexcept { return std::min(EffectChannelsIn(), BProcessData::kNumScratchChannels); }
};

// ---------------------------------------------------------------------------------------------
// Core calls: the stand-in cores of the limiter and Boostane GT have only part of the interface;
// a hook a core lacks does nothing.
namespace modulatable_core_detail {

template <class C>
bool CoreInit(C& c)
{
    if constexpr (requires { c.onInit(); })
        return c.onInit();
    else
        return true;
}
template <class C>
void CoreDeInit(C& c)
{
    if constexpr (requires { c.onDeInit(); })
        c.onDeInit();
}
template <class C>
void CoreSetSampleRate(C& c, float rate, int period)
{
    if constexpr (requires { c.onSetSampleRate(rate, period); })
        c.onSetSampleRate(rate, period);
}
template <class C>
void CoreSuspend(C& c)
{
    if constexpr (requires { c.onSuspend(); })
        c.onSuspend();
}
template <class C>
void CoreResume(C& c)
{
    if constexpr (requires { c.onResume(); })
        c.onResume();
}
template <class C>
void CoreClearSuspended(C& c)
{
    if constexpr (requires { c.clearSuspended(); })
        c.clearSuspended();
    else
        CoreResume(c);
}
template <class C>
void CoreReset(C& c)
{
    if constexpr (requires { c.onReset(); })
        c.onReset();
}
template <class C>
void CoreControlRate(C& c)
{
    if constexpr (requires { c.processControlRate(); })
        c.processControlRate();
}
template <class C>
void CoreProcess(C& c, const float* const* in, float* const* out, unsigned frames)
{
    if constexpr (requires { c.processAudio(in, out, frames, nullptr, 0u); })
        c.processAudio(in, out, frames, nullptr, 0u);
    else if constexpr (requires { c.process(in, out, 2, 0); })
        c.process(in, out, 2, static_cast<int>(frames));
    else if constexpr (requires { c.core().process(in, out, 2, 0); })
        c.core().process(in, out, 2, static_cast<int>(frames));
    else
        for (int ch = 0; ch < 2; ++ch)
            if (in[ch] != out[ch])
                std::copy(in[ch], in[ch] + frames, out[ch]);
}
template <class C>
void CoreBPM(C& c, double bpm)
{
    if constexpr (requires { c.onBPMChanged(bpm); })
        c.onBPMChanged(bpm);
}
template <class C>
int CoreLatency(const C& c)
{
    if constexpr (requires { c.isOversamplingActive(); c.getInternalLatency(); }) {
        const float internal = static_cast<float>(c.getInternalLatency());
        if (!c.isOversamplingActive())
            return static_cast<int>(internal);
        const float ratio = c.getOversamplingRatio();
        return static_cast<int>(static_cast<float>(c.getUpConverter().getLatency()) +
                                static_cast<float>(c.getDownConverter().getLatency()) / ratio + internal / ratio);
    } else if constexpr (requires { c.getLimiterLatency(); }) {
        return static_cast<int>(c.getLimiterLatency());
    } else if constexpr (requires { c.getCompressorLatency(); }) {
        return static_cast<int>(c.getCompressorLatency());
    } else {
        return 0;
    }
}

} // namespace modulatable_core_detail

template <class Traits>
ModulatableDSPCoreWrapper<Traits>::ModulatableDSPCoreWrapper() noexcept(std::is_nothrow_default_constructible_v<Core>)
{
    m_coreReady = modulatable_core_detail::CoreInit(m_core);
}

template <class Traits>
ModulatableDSPCoreWrapper<Traits>::~ModulatableDSPCoreWrapper()
{
    modulatable_core_detail::CoreDeInit(m_core);
}

template <class Traits>
void ModulatableDSPCoreWrapper<Traits>::suspendCore() noexcept
{
    m_coreSuspended = true;
    modulatable_core_detail::CoreSuspend(m_core);
}

template <class Traits>
void ModulatableDSPCoreWrapper<Traits>::resumeCore() noexcept
{
    m_coreSuspended = false;
    switch (resumeMode()) {
    case ResumeMode::ResetAndResume:
        modulatable_core_detail::CoreReset(m_core);
        modulatable_core_detail::CoreResume(m_core);
        break;
    case ResumeMode::ResetThenClearSuspended:
        modulatable_core_detail::CoreReset(m_core);
        modulatable_core_detail::CoreClearSuspended(m_core);
        break;
    case ResumeMode::ResumeOnly:
        modulatable_core_detail::CoreResume(m_core);
        break;
    }
}

template <class Traits>
void ModulatableDSPCoreWrapper<Traits>::readSideChainSwitch() noexcept
{
    if constexpr (kHasSideChainSwitch)
        modeFlag = m_core.getParameter(coreIndex(Traits::kSideChainSlot)) > 0.5f;
}

template <class Traits>
void ModulatableDSPCoreWrapper<Traits>::sendTempo(double bpm) noexcept
{
    if constexpr (kHasSyncedRate)
        modulatable_core_detail::CoreBPM(m_core, bpm);
    m_tempo = bpm;
}

template <class Traits>
void ModulatableDSPCoreWrapper<Traits>::Initialize(float rate)
{
    // BEffectBase::Initialize only stores the rate through UpdateSampleRate, which runs below
    // once the core is suspended.
    m_tailReference = 0.0f;
    m_tailState = kTailIdle;
    m_tailEnvelope = 0.0;
    suspendCore();
    UpdateSampleRate(rate);
    for (unsigned slot = 0; slot < kNumCoreParameters; ++slot) {
        m_cache[slot] = 0.0f;
        m_core.setParameter(coreIndex(slot), 0.0f);
    }
    readSideChainSwitch();
    sendTempo(120.0);
}

template <class Traits>
void ModulatableDSPCoreWrapper<Traits>::UpdateSampleRate(float rate)
{
    BEffectBase::UpdateSampleRate(rate);
    const bool suspendedHere = !m_coreSuspended;
    if (suspendedHere)
        suspendCore();
    try {
        modulatable_core_detail::CoreSetSampleRate(m_core, sampleRate, kControlPeriod);
    } catch (...) {
        if (suspendedHere && m_coreSuspended)
            resumeCore();
        throw;
    }
    if (suspendedHere && m_coreSuspended)
        resumeCore();
    m_tailState = kTailIdle;
    m_tailReleaseFactor = std::pow(0.00001, 1.0 / (0.5 * static_cast<double>(sampleRate)));
}

template <class Traits>
bool ModulatableDSPCoreWrapper<Traits>::setParameter(unsigned slot, float value) noexcept
{
    if (slot >= kNumCoreParameters || m_cache[slot] == value)
        return false;
    m_core.setParameter(coreIndex(slot), modulatable_core_detail::Unit(value));
    m_cache[slot] = value;
    if constexpr (kHasSideChainSwitch)
        if (slot == Traits::kSideChainSlot)
            readSideChainSwitch();
    return true;
}

template <class Traits>
void ModulatableDSPCoreWrapper<Traits>::setSyncableLFORate(BEngine* engine, float rate, std::int32_t noteUnit) noexcept
{
    if constexpr (kHasSyncedRate) {
        constexpr int kMaxDenominatorExponent = 6;
        constexpr double kMaxNotes = 64.0;
        const std::int32_t* row = modulatable_core_detail::MusicalValueRow(noteUnit);
        const std::int32_t triplet = row[0], exponent = row[1], multiplier = row[2];
        if (multiplier == 0) {
            setParameter(Traits::kSyncOn, 0.0f);
            setParameter(Traits::kFreeRate, rate);
        } else {
            setParameter(Traits::kSyncOn, 1.0f);
            const int d = std::clamp(exponent, 0, kMaxDenominatorExponent);
            setParameter(Traits::kDenominator, static_cast<float>(d) / kMaxDenominatorExponent);
            // Halves round to even; a count that is no number counts as one note.
            const double n = std::nearbyint(static_cast<double>(rate)) * multiplier;
            const double notes = n >= 1.0 ? (n <= kMaxNotes ? n : kMaxNotes) : 1.0;
            setParameter(Traits::kCount, static_cast<float>((notes - 1.0) / (kMaxNotes - 1.0)));
            setParameter(Traits::kTriplet, triplet == 1 ? 0.5f : 0.0f);
            // Only a synced rate depends on the tempo.
            if (engine == nullptr)
                return;
            const double tempo = modulatable_core_detail::EngineTempo(*engine);
            if (tempo != m_tempo)
                sendTempo(tempo);
        }
    } else {
        (void)engine, (void)rate, (void)noteUnit;
    }
}

template <class Traits>
void ModulatableDSPCoreWrapper<Traits>::CopyCoefficients(BSoundObj* from)
{
    BEffectBase::CopyCoefficients(from);
    auto* other = dynamic_cast<ModulatableDSPCoreWrapper*>(from);
    if (other == nullptr || other == this)
        return;
    for (unsigned slot = 0; slot < kNumCoreParameters; ++slot) {
        const float value = other->m_cache[slot];
        if (value == m_cache[slot])
            continue;
        m_core.setParameter(coreIndex(slot), modulatable_core_detail::Unit(value));
        m_cache[slot] = value;
        if constexpr (kHasSideChainSwitch)
            if (slot == Traits::kSideChainSlot)
                readSideChainSwitch();
    }
    if (other->m_tempo != m_tempo)
        sendTempo(other->m_tempo);
}

template <class Traits>
void ModulatableDSPCoreWrapper<Traits>::Reset()
{
    BEffectBase::Reset();
    m_tailEnvelope = 0.0;
    m_tailReference = 0.0f;
    coefficientsChanged = true;
}

template <class Traits>
int ModulatableDSPCoreWrapper<Traits>::GetLatency() const
{
    return modulatable_core_detail::CoreLatency(m_core);
}

template <class Traits>
void ModulatableDSPCoreWrapper<Traits>::SetHasSignal(bool signal)
{
    BEffectBase::SetHasSignal(signal);
    if (signal) {
        if (m_coreSuspended)
            resumeCore();
        m_tailState = kTailIdle;
    } else if (m_tailState == kTailIdle) {
        m_tailReference = std::max(1.0f, static_cast<float>(m_tailEnvelope));
        m_tailState = kTailRunning;
    }
}

template <class Traits>
void ModulatableDSPCoreWrapper<Traits>::onSuspend()
{
    if (!m_coreSuspended)
        suspendCore();
}

template <class Traits>
void ModulatableDSPCoreWrapper<Traits>::Process(BProcessData& data, bool replace)
{
    using modulatable_core_detail::kSilence;
    const int frames = blockFrames();
    const int channels = effectChannels();
    // Where a core output without an effect channel goes.
    float discard[kControlPeriod];

    // The key sits in the first auxiliary buffer; it is read only by a class that can have a
    // side-chain with its switch on, and only when it holds this block.
    BMultiChannelProcessBuffer* key = nullptr;
    bool keyLive = false;
    if constexpr (kHasSideChainSwitch) {
        if (modeFlag && sideChain) {
            key = GetAuxProcessBuffer(0);
            keyLive = key != nullptr && key->data != nullptr && key->numChannels > 0 && key->blockSize >= frames &&
                      key->validFrames > 0;
        }
    }
    const int keyChannels = keyLive ? std::min(static_cast<int>(key->numChannels), kNumCorePointers - 2) : 0;

    int pos = 0;
    for (int remaining = frames; remaining > 0;) {
        if (updateCountdown <= 0) {
            updateCountdown = kControlPeriod;
            modulatable_core_detail::CoreControlRate(m_core);
        }
        const int n = std::min(remaining, static_cast<int>(updateCountdown));

        for (int ch = 0; ch < channels; ++ch) {
            const float* src = srcBuf[ch];
            m_inputs[ch] = (src != nullptr ? src : kSilence) + pos;
            m_outputs[ch] = data.scratch[ch] + pos;
        }
        for (int ch = channels; ch < 2; ++ch) {
            m_inputs[ch] = channels > 0 ? m_inputs[0] : kSilence + pos;
            m_outputs[ch] = discard;
        }
        if constexpr (kHasSideChainSwitch) {
            // Silent unless a live key feeds them; a mono key feeds both.
            m_inputs[2] = m_inputs[3] = kSilence + pos;
            for (int j = 0; j < keyChannels; ++j)
                m_inputs[2 + j] = key->GetChannel(j) + pos;
            if (keyChannels == 1)
                m_inputs[3] = m_inputs[2];
        }

        if (m_coreSuspended) {
            for (int ch = 0; ch < channels; ++ch)
                std::fill(m_outputs[ch], m_outputs[ch] + n, 0.0f);
        } else {
            modulatable_core_detail::CoreProcess(m_core, m_inputs, m_outputs, static_cast<unsigned>(n));
            // The core handles two channels; the others pass their own input.
            for (int ch = 2; ch < channels; ++ch)
                std::copy(m_inputs[ch], m_inputs[ch] + n, m_outputs[ch]);
            double envelope = m_tailEnvelope;
            float peak = 0.0f;
            for (int f = 0; f < n; ++f) {
                const float a = std::fabs(m_outputs[0][f]);
                const float b = std::fabs(m_outputs[1][f]);
                envelope = std::max(envelope, static_cast<double>(a));
                envelope = std::max(envelope, static_cast<double>(b)) * m_tailReleaseFactor;
                peak = std::max(peak, std::max(a, b));
            }
            m_tailEnvelope = envelope;
            m_tailReference = std::max(m_tailReference, peak);
        }

        updateCountdown -= n;
        pos += n;
        remaining -= n;
    }

    if (key != nullptr)
        key->validFrames = 0;
    SmoothVolumeAndOut(data, frames, replace, false);
    parametersChanged = false;
    if (m_tailState == kTailRunning && static_cast<float>(m_tailReference * 0.00001) >= static_cast<float>(m_tailEnvelope))
        m_tailState = kTailEnded;
}
