#pragma once
// OV::IDSPCoreWrapper<Core, Base>: turns a core of the effect-core interface
// (OV::FXPLUGIN::IDSPCore4Tessora) into an engine effect or filter. It embeds one core by value,
// forwards life cycle, sample rate, channel counts and signal state to it, keeps the last value
// given to each core parameter, and drives the core in 32-frame control steps that continue
// across blocks, between the effect base's dry and out level stages.
//
// Two bases: BEffectBase for the effect cores, BFilterBase_IDSPCore for the filter cores. A
// filter base announces itself with `static constexpr bool kCoreFilterBase`; the filters then
// flip the core's suspended flag directly where the effects go through the core's virtuals, and
// keep the filter base's cutoff state (rate factor, last design, template cutoff) in step.
//
// A Core provides `static constexpr unsigned kNumParameters` and derives from IDSPCore4Tessora.
// Pool-allocated, owned by a voice, bus or slot; Process on the thread that renders the owner,
// everything else between blocks. Nothing here locks or allocates.

#include "Engine/Voice/BProcessData.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Voice/BMultiChannelProcessBuffer.h"
#include "dsp/IDSPCore.h"

#include <algorithm>
#include <concepts>
#include <type_traits>
#include <typeinfo>

namespace OV {

namespace detail {
// What a core reads for a channel without a source buffer.
inline constexpr float kSilentBlock[EngineConfig::kMaxBlockFrames] = {};

// The filter base declares the two parameter slots itself; over the effect base the wrapper
// appends them.
template <class Base>
class CoreParameterSlots : public Base {
public:
    virtual void setParameter(unsigned index, float value) = 0;
    virtual float getParameter(unsigned index) const = 0;
};
template <class Base>
using CoreWrapperBase =
    std::conditional_t<requires(Base& b) { b.setParameter(0u, 0.0f); }, Base, CoreParameterSlots<Base>>;
} // namespace detail

template <class Core, class Base>
    requires std::derived_from<Core, FXPLUGIN::IDSPCore4Tessora> && std::derived_from<Base, BEffectBase>
class IDSPCoreWrapper : public detail::CoreWrapperBase<Base> {
public:
    static constexpr unsigned kNumParameters = Core::kNumParameters;
    static constexpr int kControlPeriod = 32;
    // Ceiling of the channel pointer arrays; no owner gives more.
    static constexpr int kMaxCoreChannels = 16;
    static constexpr bool kFilterBase = requires { Base::kCoreFilterBase; };

    static_assert(kNumParameters > 0, "a core has at least one parameter");

    IDSPCoreWrapper() noexcept
    {
        this->hasSignal = false;
        m_core.onInit(); // always succeeds for the cores of this system
    }

    ~IDSPCoreWrapper() override
    {
        suspendCore();
        m_core.onDeInit();
    }

    // [control] Re-initialises the core (de-initialising it first when it ran before); the core
    // stays suspended until SetHasSignal(true) or a sample-rate change resumes it.
    void Initialize(float rate) override
    {
        if (m_initialised) {
            suspendCore();
            m_core.onDeInit();
        }
        // Stores the rate (and the filter's rate factor) without reaching the core, then resets
        // through the table.
        Base::UpdateSampleRate(rate);
        this->Reset();
        this->SetNumChannels(this->numChannelsIn);
        m_core.onInit();
        m_core.onSetSampleRate(this->sampleRate, kControlPeriod);
        m_core.onReset();
        m_initialised = true;
    }

    // [control] Re-rates the core without de-initialising it; the core runs afterwards.
    void UpdateSampleRate(float rate) override
    {
        Base::UpdateSampleRate(rate);
        suspendCore();
        m_core.onSetSampleRate(this->sampleRate, kControlPeriod);
        m_core.onReset();
        m_core.onResume();
    }

    // [audio] From an object of the same class: the base's coefficients, the core's parameter
    // state (clone) and the stored parameter values. Modulation and channel pointers stay.
    void CopyCoefficients(BSoundObj* from) override
    {
        if constexpr (kFilterBase)
            BEffectBase::CopyCoefficients(from); // the filter chain above does not copy the levels
        Base::CopyCoefficients(from);
        if (from == nullptr || from == this || typeid(*from) != typeid(*this))
            return;
        const auto* other = static_cast<const IDSPCoreWrapper*>(from);
        m_core.clone(&other->m_core);
        std::copy(std::begin(other->m_paramValues), std::end(other->m_paramValues), std::begin(m_paramValues));
    }

    // [control] Levels to targets, countdown 0 (the next Process starts with a control step),
    // core suspended and reset. Sets the level-changed mark.
    void Reset() override
    {
        BEffectBase::Reset();
        if constexpr (kFilterBase) {
            this->AnticipateValueSmoothing();
            this->lastCutoffUnity = -1.0f;
            this->lastQUnity = -1.0f;
        }
        this->coefficientsChanged = true;
        suspendCore();
        m_core.onReset();
    }

    void SetNumChannels(int channels) override
    {
        Base::SetNumChannels(channels);
        setCoreChannelsIn();
        setCoreChannelsOut();
    }
    void SetNumChannelsIn(int channels) override
    {
        Base::SetNumChannelsIn(channels);
        setCoreChannelsIn();
    }
    void SetNumChannelsOut(int channels) override
    {
        Base::SetNumChannelsOut(channels);
        setCoreChannelsOut();
    }

    int GetLatency() const override { return 0; }

    // [audio] Signal arriving resumes a core at rest; signal stopping suspends a filter core at
    // once and sends an effect core into its tail.
    void SetHasSignal(bool signal) override
    {
        if (signal != this->hasSignal) {
            if (!signal) {
                if constexpr (kFilterBase)
                    m_core.onSuspend();
                else
                    m_core.switchToAudioTailProcessingMode();
            } else if (!this->GetHasSignal()) {
                m_core.onResume();
            }
        }
        Base::SetHasSignal(signal);
    }

    bool GetHasSignal() const override
    {
        if (Base::GetHasSignal())
            return true;
        if constexpr (kFilterBase)
            return !m_core.m_suspended;
        else
            return m_core.hasOutputSignal();
    }

    void onSuspend() override { suspendCore(); }

    // [audio] The block driver: dry stage, the core in control steps (runControlSteps), out stage.
    void Process(BProcessData& data, bool write) override
    {
        const int frames = blockFrames();
        this->SmoothVolumeDry(data, frames, write, false);
        const int channels = coreChannels();
        runControlSteps(frames, [&](int pos) {
            for (int c = 0; c < channels; ++c) {
                m_in[c] = sourceAt(c, pos);
                m_out[c] = data.scratch[c] + pos;
            }
            return m_in;
        });
        this->SmoothVolumeAndOut(data, frames, write, false);
        this->parametersChanged = false;
    }

    // [control] Index i below kNumParameters (others are ignored): the core takes the value and
    // the wrapper remembers it for getParameter.
    void setParameter(unsigned index, float value) override
    {
        if (index >= kNumParameters)
            return;
        m_core.setParameter(index, value);
        m_paramValues[index] = value;
    }
    // The last value given through the wrapper, not a modulated one; 0 for an index out of range.
    float getParameter(unsigned index) const override { return index < kNumParameters ? m_paramValues[index] : 0.0f; }

    Core& GetCore() noexcept { return m_core; }
    const Core& GetCore() const noexcept { return m_core; }
    bool IsParameterModulated(unsigned index) const noexcept { return index < kNumParameters && m_modulated[index]; }

protected:
    // [audio] Attaches (or with null detaches) the modulation buffer of one parameter, borrowed
    // for the current block. The constant flag is kept for the owner; the driver does not read it.
    void attachModulation(unsigned index, const float* buffer, bool constant) noexcept
    {
        if (index >= kNumParameters)
            return;
        m_modulated[index] = buffer != nullptr;
        m_modData[index] = buffer;
        m_modConstant[index] = constant;
    }

    // [audio] The side-chain frame (the classes that take an external key). No dry stage: the
    // first auxiliary buffer carries the key, not dry signal. The core's inputs are the source
    // channels (a mono source twice when a key is connected), then `keyChannels` key entries
    // from index 2 (or the input count when larger), each reading key channel c modulo the key
    // buffer's channel count. A key buffer without storage, channels or valid frames reads as
    // silence; key entries that would pass 16 inputs are dropped. A connected key is consumed
    // (valid frames 0) after the block.
    void ProcessSideChain(BProcessData& data, bool write, int keyChannels) noexcept
    {
        const int frames = blockFrames();
        const int channels = coreChannels();
        const int keyStart = channels == 1 ? 2 : std::max(2, channels);
        const int keys = std::clamp(keyChannels, 0, std::max(0, kMaxCoreChannels - keyStart));
        BMultiChannelProcessBuffer* key = keys > 0 ? this->GetAuxProcessBuffer(0) : nullptr;
        // Readable only when it holds this whole block; the modulo below needs channels > 0.
        const bool keyLive = key != nullptr && key->data != nullptr && key->numChannels > 0 && key->blockSize >= frames &&
                             key->validFrames > 0;
        const float* in[kMaxCoreChannels] = {};
        runControlSteps(frames, [&](int pos) {
            for (int c = 0; c < channels; ++c) {
                in[c] = sourceAt(c, pos);
                m_out[c] = data.scratch[c] + pos;
            }
            if (channels == 1 && keys > 0)
                in[1] = in[0];
            for (int c = 0; c < keys; ++c)
                in[keyStart + c] = keyLive ? key->GetChannel(c % key->numChannels) + pos : detail::kSilentBlock + pos;
            return in;
        });
        if (key != nullptr)
            key->validFrames = 0;
        this->SmoothVolumeAndOut(data, frames, write, false);
        this->parametersChanged = false;
    }

    Core m_core;
    bool m_modulated[kNumParameters] = {};
    bool m_modConstant[kNumParameters] = {};
    const float* m_modData[kNumParameters] = {};
    float m_paramValues[kNumParameters] = {};
    const float* m_in[kMaxCoreChannels] = {};
    float* m_out[kMaxCoreChannels] = {};

private:
    int blockFrames() const noexcept
    {
        return std::clamp(static_cast<int>(this->blockSize), 0, EngineConfig::kMaxBlockFrames);
    }
    // More channels than the pointer arrays hold are clamped, never indexed.
    int coreChannels() const noexcept
    {
        return std::clamp(static_cast<int>(this->numChannelsIn), 0,
                          std::min(kMaxCoreChannels, BProcessData::kNumScratchChannels));
    }
    const float* sourceAt(int c, int pos) const noexcept
    {
        const float* src = this->srcBuf[c];
        return (src != nullptr ? src : detail::kSilentBlock) + pos;
    }

    // The control-step loop of both frames. Modulated parameters are applied once per control
    // step, clamped to 0..1 (not-a-number reads as 0), from entry s of their buffer for the s-th
    // step that begins in this block; the stored parameter values do not change. inputsAt(pos)
    // points the output array at the chunk and returns the input array.
    template <class InputsAt>
    void runControlSteps(int frames, InputsAt&& inputsAt) noexcept
    {
        int pos = 0;
        int step = 0;
        int left = frames;
        while (left > 0) {
            if (this->updateCountdown <= 0) {
                this->updateCountdown = kControlPeriod;
                for (unsigned i = 0; i < kNumParameters; ++i)
                    if (m_modulated[i] && m_modData[i] != nullptr)
                        m_core.setParameter(i, clampUnity(m_modData[i][step]));
                ++step;
                m_core.processControlRate();
            }
            const int m = std::min(left, static_cast<int>(this->updateCountdown));
            if (m > 0) {
                const float* const* in = inputsAt(pos);
                m_core.processAudio(in, m_out, static_cast<unsigned>(m), nullptr, 0);
            }
            pos += m;
            this->updateCountdown -= m;
            left -= m;
        }
    }

    static float clampUnity(float v) noexcept { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }

    void suspendCore() noexcept
    {
        if constexpr (kFilterBase)
            m_core.m_suspended = true;
        else
            m_core.onSuspend();
    }
    // The core reads as many pointer entries as its counts say: never more than the arrays hold.
    void setCoreChannelsIn() noexcept
    {
        const auto n = static_cast<unsigned>(std::clamp(static_cast<int>(this->numChannelsIn), 0, kMaxCoreChannels));
        if constexpr (kFilterBase)
            m_core.m_numInputChannels = n;
        else
            m_core.setNumInputChannels(n);
    }
    void setCoreChannelsOut() noexcept
    {
        const auto n = static_cast<unsigned>(std::clamp(static_cast<int>(this->numChannelsOut), 0, kMaxCoreChannels));
        if constexpr (kFilterBase)
            m_core.m_numOutputChannels = n;
        else
            m_core.setNumOutputChannels(n);
    }

    // BSoundObj's sample rate starts at 44100, so it cannot tell whether the core was
    // initialised before.
    bool m_initialised = false;
};

} // namespace OV
