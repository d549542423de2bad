#pragma once
// OV::DSP::DETAIL::StandInCore<N> and TailStandInCore<N>: the shared frame of the delay, reverb
// and transient cores whose signal paths are not built yet. They speak the whole core interface:
// N normalised parameters, the input copied to the output, and (TailStandInCore) a tail: once the
// input stops the core keeps reporting output for the tail length its class computes from its
// parameters, counted down by the frames it processes. Embedded in an effect wrapper and driven
// by it (threads as IDSPCore4Tessora); nothing here locks or allocates.

#include "dsp/IDSPCore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace OV::DSP::DETAIL {

template <unsigned N>
class StandInCore : public FXPLUGIN::IDSPCore4Tessora {
public:
    static constexpr unsigned kNumParameters = N;

    bool onInit() override
    {
        m_initialised = true;
        return true;
    }
    void onDeInit() override { m_initialised = false; }
    // A rate that is not a positive number is refused; the last good one stays.
    bool onSetSampleRate(float sampleRate, int) override
    {
        if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate))
            return false;
        m_sampleRate = sampleRate;
        return true;
    }
    void onReset() override {}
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
    // An index at or past N is ignored (reads back as 0).
    void setParameter(unsigned index, float value) override
    {
        if (index < N)
            m_values[index] = value;
    }
    float getParameter(unsigned index) const override { return index < N ? m_values[index] : 0.0f; }
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}

    bool isInitialised() const noexcept { return m_initialised; }
    float sampleRate() const noexcept { return m_sampleRate; }

protected:
    void copyValuesFrom(const StandInCore& other) noexcept
    {
        std::copy(std::begin(other.m_values), std::end(other.m_values), std::begin(m_values));
    }

    float m_values[N] = {};
    float m_sampleRate = 44100.0f;
    bool m_initialised = false;
};

template <unsigned N>
class TailStandInCore : public StandInCore<N> {
public:
    // Signal arriving: the core runs and reports output; a running tail is dropped.
    void onResume() override
    {
        this->m_suspended = false;
        m_outputSignal = true;
        m_tailLeft = 0;
    }
    void onSuspend() override
    {
        this->m_suspended = true;
        m_outputSignal = false;
        m_tailLeft = 0;
    }
    // The signal state is cleared: a tail in progress has nothing left to give.
    void onReset() override
    {
        if (m_tailLeft > 0)
            m_outputSignal = false;
        m_tailLeft = 0;
    }
    void processAudio(const float* const* in, float* const* out, unsigned frames, const FXPLUGIN::IDSPCore::MidiEvent* events,
                      unsigned numEvents) override
    {
        StandInCore<N>::processAudio(in, out, frames, events, numEvents);
        if (m_tailLeft > 0) {
            m_tailLeft -= std::min<std::int64_t>(m_tailLeft, frames);
            if (m_tailLeft == 0)
                m_outputSignal = false;
        }
    }
    // The input stopped: output goes on for the tail length at the current values and rate (at
    // least one frame, so the ending is always seen by a processed chunk).
    void switchToAudioTailProcessingMode() override
    {
        m_outputSignal = true;
        const double frames = std::ceil(std::max(0.0, tailSeconds()) * static_cast<double>(this->m_sampleRate));
        m_tailLeft = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(frames, 1.0e12)));
    }
    bool hasOutputSignal() const override { return m_outputSignal; }

    // Frames of tail still to give (0 while the input carries signal or the core rests).
    std::int64_t tailFramesLeft() const noexcept { return m_tailLeft; }

protected:
    // The tail of the current values, in seconds.
    virtual double tailSeconds() const = 0;

private:
    bool m_outputSignal = false;
    std::int64_t m_tailLeft = 0;
};

} // namespace OV::DSP::DETAIL
