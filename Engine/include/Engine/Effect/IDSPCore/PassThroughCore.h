#pragma once
// OV::TESSORAFX::PassThroughCore<N>: an effect core of the engine's core interface whose
// processing is not built yet: it keeps its N parameter values and copies its input to its
// output. OV::TESSORAFX::DspCoreAdaptor<Dsp> puts a core of the dynamics form (OV::DSP::DspCore)
// behind the same interface. Both are embedded in their IDSPCoreWrapper and driven by it (threads
// as IDSPCore4Tessora); nothing here locks or allocates.

#include "dsp/IDSPCore.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace OV::TESSORAFX {

namespace detail {
// Each output channel takes its input channel; channels without a buffer are skipped.
inline void copyChannels(const float* const* in, float* const* out, unsigned channels, unsigned frames) noexcept
{
    if (in == nullptr || out == nullptr)
        return;
    for (unsigned c = 0; c < channels; ++c)
        if (in[c] != nullptr && out[c] != nullptr && in[c] != out[c])
            std::memmove(out[c], in[c], sizeof(float) * frames);
}
} // namespace detail

// Base of the pass-through cores: everything but the parameter store.
class PassThroughCoreBase : public FXPLUGIN::IDSPCore4Tessora {
public:
    bool onInit() override
    {
        m_initialised = true;
        return true;
    }
    void onDeInit() override { m_initialised = false; }
    bool onSetSampleRate(float, int) override { return true; }
    void onReset() override {}
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned) override
    {
        detail::copyChannels(in, out, std::min(m_numInputChannels, m_numOutputChannels), frames);
    }
    void processControlRate() override {}
    bool wantsMIDI() const override { return false; }
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}

    bool isInitialised() const noexcept { return m_initialised; }

private:
    bool m_initialised = false;
};

template <unsigned N>
class PassThroughCore : public PassThroughCoreBase {
public:
    static constexpr unsigned kNumParameters = N;

    // Indexes past N are ignored (read back as 0).
    void setParameter(unsigned index, float value) override
    {
        if (index < N)
            m_values[index] = value;
    }
    float getParameter(unsigned index) const override { return index < N ? m_values[index] : 0.0f; }
    void clone(const IDSPCore4Tessora* other) override
    {
        if (const auto* same = dynamic_cast<const PassThroughCore*>(other); same != nullptr && same != this)
            std::copy(std::begin(same->m_values), std::end(same->m_values), std::begin(m_values));
    }

private:
    float m_values[N] = {};
};

template <class Dsp>
class DspCoreAdaptor : public PassThroughCoreBase {
public:
    static constexpr unsigned kNumParameters = static_cast<unsigned>(Dsp::kNumParameters);

    // True when the embedded core came up.
    bool onInit() override
    {
        PassThroughCoreBase::onInit();
        return m_dsp.onInit();
    }
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned) override
    {
        m_dsp.process(in, out, static_cast<int>(std::min(m_numInputChannels, m_numOutputChannels)),
                      static_cast<int>(frames));
    }
    void setParameter(unsigned index, float value) override { m_dsp.setParameter(static_cast<int>(index), value); }
    float getParameter(unsigned index) const override { return m_dsp.getParameter(static_cast<int>(index)); }
    void clone(const IDSPCore4Tessora* other) override
    {
        if (const auto* same = dynamic_cast<const DspCoreAdaptor*>(other); same != nullptr && same != this)
            m_dsp = same->m_dsp;
    }

    Dsp& dsp() noexcept { return m_dsp; }
    const Dsp& dsp() const noexcept { return m_dsp; }

private:
    Dsp m_dsp;
};

} // namespace OV::TESSORAFX
