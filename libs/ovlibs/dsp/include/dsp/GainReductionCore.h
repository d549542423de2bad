#pragma once
// OV::DSP::GainReductionCore<N, R>: the common part of the compressor cores that report their
// gain reduction as read-only parameter R of N normalised parameters. Until the compressors'
// processing lands, a core passes its first output-count inputs through (inputs past them, such
// as a side-chain key, are read by nobody) and reduces nothing, so the read-out stays 0.
// Embedded in its effect and driven by it (threads as IDSPCore4Tessora); nothing here locks or
// allocates.

#include "dsp/IDSPCore.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace OV::DSP {

template <unsigned N, unsigned R>
class GainReductionCore : public FXPLUGIN::IDSPCore4Tessora {
public:
    static_assert(R < N);
    static constexpr unsigned kNumParameters = N;
    static constexpr unsigned kGainReduction = R;

    bool onInit() override
    {
        m_initialised = true;
        return true;
    }
    void onDeInit() override { m_initialised = false; }
    bool onSetSampleRate(float, int) override { return true; }
    void onReset() override { m_gainReduction = 0.0f; }
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned) override
    {
        if (in == nullptr || out == nullptr)
            return;
        const unsigned channels = std::min(m_numInputChannels, m_numOutputChannels);
        for (unsigned c = 0; c < channels; ++c)
            if (in[c] != nullptr && out[c] != nullptr && in[c] != out[c])
                std::memmove(out[c], in[c], sizeof(float) * frames);
    }
    void processControlRate() override {}
    bool wantsMIDI() const override { return false; }
    // The read-out and indexes from N on are not settable.
    void setParameter(unsigned index, float value) override
    {
        if (index < N && index != R)
            m_values[index] = value;
    }
    // Index R: the current gain reduction; others the last value set (0 past N).
    float getParameter(unsigned index) const override
    {
        if (index == R)
            return m_gainReduction;
        return index < N ? m_values[index] : 0.0f;
    }
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}
    // The parameter values of another core of the same class; the reduction stays this core's
    // (it follows this core's own signal).
    void clone(const IDSPCore4Tessora* other) override
    {
        if (const auto* same = dynamic_cast<const GainReductionCore*>(other); same != nullptr && same != this)
            m_values = same->m_values;
    }

    bool isInitialised() const noexcept { return m_initialised; }

protected:
    float m_gainReduction = 0.0f;

private:
    std::array<float, N> m_values{};
    bool m_initialised = false;
};

} // namespace OV::DSP
