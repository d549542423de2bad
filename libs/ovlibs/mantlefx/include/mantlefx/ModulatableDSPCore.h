#pragma once
// ov::mantlefx::dsp::ModulatableDSPCore<In, Out, N>: the base of the modulation-effect cores.
// It gives a core the IDSPCore hooks with defaults, runs the core's own processing
// (processAudioInternal) at the host rate scaled by a power of two toward 44.1 kHz x 2^E, with a
// converter pair around it when the two rates differ, and keeps N parameters (0..1) whose
// changes ramp over the 20 ms control period through an OV::DSP::SmoothingToolbox; per
// parameter a handler recomputes what depends on it.
//
// Ownership: embedded by value in its effect wrapper; owns its converters, buffers and smoother.
// Threads: one thread at a time (the wrapper's). onInit, onSetSampleRate, onDeInit and onReset
// while the owner does not process ([control]); processAudio, processControlRate,
// processParameterValueSmoother and setParameter on the owner's processing thread ([audio]),
// allocating nothing and taking no lock.

#include "abFramework/SampleRateConverter.h"
#include "dsp/IDSPCore.h"
#include "dsp/SmoothingToolbox.h"
#include "mantlefx/LfoShaper.h"
#include "mantlefx/ValueToStringConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace ov::mantlefx::dsp {

// Display text of a core parameter value.
class ParameterStringProvider {
public:
    virtual ~ParameterStringProvider() = default;
    // value x 100 with one decimal and a percent sign ("50.0 %"); the index is not used.
    virtual std::string getParameterString(unsigned int index, float value) const;
};

// Which per-sample modulation inputs a core offers and which of them are connected.
class ModulatableComponent {
public:
    explicit ModulatableComponent(unsigned int numModulationChannels) noexcept
        : numModulationChannels(numModulationChannels)
    {
    }

    // Bit j: input In + j carries modulation channel j. The engine's wrappers never connect one.
    std::uint32_t modulationChannelMask = 0;
    std::uint32_t numModulationChannels;
};

class ModulatableDSPCoreBase : public OV::FXPLUGIN::IDSPCore,
                               public ParameterStringProvider,
                               public ModulatableComponent {
public:
    // E: the internal rate aims at 44100 x 2^E Hz.
    enum TargetSampleRate : int { kTarget44100 = 0, kTarget88200 = 1, kTarget176400 = 2 };

    using ModulatableComponent::ModulatableComponent;
};

template <unsigned int In, unsigned int Out, unsigned int N>
class ModulatableDSPCore : public ModulatableDSPCoreBase {
    static_assert(In >= 1 && In <= 2 && Out >= 1 && Out <= 2, "the internal buffers hold two channels");

public:
    static constexpr unsigned int kNumInputs = In;
    static constexpr unsigned int kNumOutputs = Out;
    static constexpr unsigned int kNumSmoothedParameters = N;
    using Smoother = OV::DSP::SmoothingToolbox<static_cast<int>(N)>;
    // Recomputes what depends on one parameter; the core is passed in so that a handler stays
    // right for a core that was moved or copied byte for byte.
    using ParameterHandler = void (*)(ModulatableDSPCore& core);
    static constexpr int kControlPeriodMs = 20;

    ModulatableDSPCore(unsigned int numModulationChannels, TargetSampleRate target)
        : ModulatableDSPCoreBase(numModulationChannels), m_targetSampleRate(target)
    {
    }
    ~ModulatableDSPCore() override = default;
    ModulatableDSPCore(const ModulatableDSPCore&) = delete;
    ModulatableDSPCore& operator=(const ModulatableDSPCore&) = delete;

    // ---- IDSPCore ----
    // Defaults applied, smoother cleared (only its lanes that exist).
    bool onInit() override
    {
        setDefaultParameterValues();
        m_smoother.init();
        // One tick, not 0, until the rate is known: a ramp of length 0 would never end.
        m_smoother.rampTicks = 1;
        for (unsigned int i = 0; i < N; ++i)
            setParameter(i, m_defaultValues[i]);
        return true;
    }
    void onDeInit() override
    {
        m_upConverter.deInit();
        m_downConverter.deInit();
    }
    // [control] Chooses the internal rate and block (maxBlockSize host frames per call at
    // most), sets up the converters and the ramp length; then the core's own
    // onSetSampleRateInternal. False for a rate or block that is not positive. The converters
    // may throw std::bad_alloc.
    bool onSetSampleRate(float sampleRate, int maxBlockSize) override;
    void onResume() override { m_suspended = false; }
    // Running again without the core's own onResume (the wrapper's restart of some cores).
    void clearSuspended() noexcept { m_suspended = false; }
    // Parameter changes take effect at once from here on; running ramps jump to their targets.
    void onSuspend() override
    {
        m_suspended = true;
        if constexpr (N == 0) {
            m_smoother.ramping = false;
            m_smoother.state = Smoother::kEnded;
        } else {
            for (unsigned int i = 0; i < N; ++i)
                m_smoother.targets[i] = m_smoother.pendingTargets[i];
            m_smoother.endSmooth();
            updateAllParameterDependentValues();
        }
    }
    void onReset() override
    {
        m_upConverter.resetAllChannels();
        m_downConverter.resetAllChannels();
    }
    // [audio] Events are ignored.
    void processAudio(const float* const* in, float* const* out, unsigned int frames, const MidiEvent* events,
                      unsigned int eventCount) override;
    // [audio] One control step of the smoother.
    void processControlRate() override { m_smoother.onControlRate(); }
    unsigned int getNumInputChannels() const override { return static_cast<unsigned int>(m_numInputChannels); }
    unsigned int getNumOutputChannels() const override { return static_cast<unsigned int>(m_numOutputChannels); }
    bool wantsMIDI() const override { return false; }
    // While suspended the value takes effect at once and its handler runs; while running it
    // becomes the target of a ramp that starts at the next control step. Indexes from N on are
    // ignored.
    void setParameter(unsigned int index, float value) override
    {
        if (index >= N)
            return;
        m_parameterValues[index] = value;
        if (m_suspended) {
            m_smoother.setImmediately(static_cast<int>(index), value);
            m_currentValues[index] = value;
            if (m_handlers[index] != nullptr)
                m_handlers[index](*this);
        } else {
            m_smoother.setTarget(static_cast<int>(index), value);
        }
    }
    // The value last set, not the smoothed one; 0 from N on.
    float getParameter(unsigned int index) const override { return index < N ? m_parameterValues[index] : 0.0f; }
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double bpm) override { (void)bpm; }
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double position, bool playing) override { (void)position, (void)playing; }

    // ---- the core's own part ----
    virtual void setDefaultParameterValues() {}
    // [audio] Renders frames frames at the internal rate; in and out may be the same arrays.
    virtual void processAudioInternal(const float* const* in, float* const* out, unsigned int frames)
    {
        (void)in, (void)out, (void)frames;
    }
    virtual bool onSetSampleRateInternal(float internalRate, float ratio, int internalBlockSize)
    {
        (void)internalRate, (void)ratio, (void)internalBlockSize;
        return true;
    }
    // Frames of the core's own latency at the internal rate.
    virtual std::int64_t getInternalLatency() const = 0;

    // [audio] Once per internal sample, before the core renders it: advances a running ramp and
    // runs the handler of every parameter that moves.
    void processParameterValueSmoother() noexcept
    {
        if constexpr (N > 0) {
            if (!m_smoother.ramping)
                return;
            m_smoother.onProcessSample();
            for (unsigned int i = 0; i < N; ++i) {
                if (m_smoother.deltas[i] != 0.0f) {
                    m_currentValues[i] = m_smoother.values[i];
                    if (m_handlers[i] != nullptr)
                        m_handlers[i](*this);
                }
            }
        }
    }
    // Every parameter at the smoother's current value, each handler run.
    void updateAllParameterDependentValues()
    {
        for (unsigned int i = 0; i < N; ++i) {
            m_currentValues[i] = m_smoother.values[i];
            if (m_handlers[i] != nullptr)
                m_handlers[i](*this);
        }
    }

    // ---- read-outs (the wrapper's latency, tests) ----
    bool isSuspended() const noexcept { return m_suspended; }
    bool isOversamplingActive() const noexcept { return m_oversamplingActive; }
    float getOversamplingRatio() const noexcept { return m_oversamplingRatio; }
    float getInternalSampleRate() const noexcept { return m_internalSampleRate; }
    int getInternalBlockSize() const noexcept { return m_internalBlockSize; }
    TargetSampleRate getTargetSampleRate() const noexcept { return m_targetSampleRate; }
    int getControlPeriodMs() const noexcept { return m_controlPeriodMs; }
    const OV::AB::SampleRateConverter& getUpConverter() const noexcept { return m_upConverter; }
    const OV::AB::SampleRateConverter& getDownConverter() const noexcept { return m_downConverter; }
    // The smoothed value the signal path uses.
    float getCurrentValue(unsigned int index) const noexcept { return index < N ? m_currentValues[index] : 0.0f; }
    float getDefaultValue(unsigned int index) const noexcept { return index < N ? m_defaultValues[index] : 0.0f; }
    const Smoother& getSmoother() const noexcept { return m_smoother; }
    // Frames each internal buffer holds.
    std::size_t getInternalBufferFrames() const noexcept { return m_internalBuffer0.size(); }

protected:
    void setHandler(unsigned int index, ParameterHandler handler) noexcept
    {
        if (index < N)
            m_handlers[index] = handler;
    }
    void setDefaultValue(unsigned int index, float value) noexcept
    {
        if (index < N)
            m_defaultValues[index] = value;
    }

    // Arrays of N elements; one element stands in for none so that N = 0 stays well-formed.
    static constexpr unsigned int kArraySize = N > 0 ? N : 1;

    std::int32_t m_numInputChannels = static_cast<std::int32_t>(In);
    float m_defaultValues[kArraySize] = {};
    float m_currentValues[kArraySize] = {};
    ParameterHandler m_handlers[kArraySize] = {};
    bool m_suspended = true;
    std::int32_t m_numOutputChannels = static_cast<std::int32_t>(Out);
    float m_parameterValues[kArraySize] = {};
    Smoother m_smoother;
    OV::AB::SampleRateConverter m_upConverter;
    OV::AB::SampleRateConverter m_downConverter;
    std::vector<float> m_internalBuffer0;
    std::vector<float> m_internalBuffer1;
    TargetSampleRate m_targetSampleRate;
    float m_internalSampleRate = 1.0f;
    float m_oversamplingRatio = 1.0f;
    std::int32_t m_internalBlockSize = 1;
    bool m_oversamplingActive = false;
    std::int32_t m_controlPeriodMs = kControlPeriodMs;
    // Host frames per processAudio call the buffers are sized for; longer calls run in pieces.
    std::int32_t m_maxBlockSize = 0;
};

template <unsigned int In, unsigned int Out, unsigned int N>
bool ModulatableDSPCore<In, Out, N>::onSetSampleRate(float sampleRate, int maxBlockSize)
{
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate) || maxBlockSize <= 0)
        return false;
    m_upConverter.resetAllChannels();
    m_downConverter.resetAllChannels();

    const double exponent = std::round(
        std::log2(std::ldexp(44100.0, static_cast<int>(m_targetSampleRate)) / static_cast<double>(sampleRate)));
    m_oversamplingRatio = static_cast<float>(std::exp2(exponent));
    m_internalSampleRate = std::round(m_oversamplingRatio * sampleRate);
    m_internalBlockSize = static_cast<std::int32_t>(std::round(static_cast<float>(maxBlockSize) * m_oversamplingRatio));
    if (m_internalBlockSize < 1)
        m_internalBlockSize = 1;
    m_maxBlockSize = maxBlockSize;

    if (m_oversamplingRatio != 1.0f) {
        m_oversamplingActive = true;
        m_upConverter.init(sampleRate, m_internalSampleRate, In, OV::AB::SampleRateConverter::eQualityHigh);
        m_downConverter.init(m_internalSampleRate, sampleRate, Out, OV::AB::SampleRateConverter::eQualityHigh);
        // The up-converter may deliver a frame more than the ratio gives, depending on its phase.
        const std::size_t frames = static_cast<std::size_t>(
                                       std::ceil(static_cast<double>(maxBlockSize + 1) * m_oversamplingRatio)) +
                                   1;
        m_internalBuffer0.assign(std::max<std::size_t>(frames, static_cast<std::size_t>(m_internalBlockSize)), 0.0f);
        m_internalBuffer1.assign(m_internalBuffer0.size(), 0.0f);
    } else {
        m_oversamplingActive = false;
        m_internalBuffer0.clear();
        m_internalBuffer1.clear();
        m_internalSampleRate = sampleRate;
    }

    const int steps = static_cast<int>(static_cast<float>(m_controlPeriodMs) / 1000.0f * m_internalSampleRate /
                                           static_cast<float>(m_internalBlockSize) +
                                       0.5f);
    m_smoother.rampTicks = steps < 1 ? 1 : steps;
    const float factor = 1.0f / static_cast<float>(m_internalBlockSize * m_smoother.rampTicks);
    std::fill(std::begin(m_smoother.positionIncrement), std::end(m_smoother.positionIncrement), factor);

    return onSetSampleRateInternal(m_internalSampleRate, m_oversamplingRatio, m_internalBlockSize);
}

template <unsigned int In, unsigned int Out, unsigned int N>
void ModulatableDSPCore<In, Out, N>::processAudio(const float* const* in, float* const* out, unsigned int frames,
                                                  const MidiEvent* events, unsigned int eventCount)
{
    (void)events, (void)eventCount;
    if (!m_oversamplingActive) {
        processAudioInternal(in, out, frames);
        return;
    }
    float* buffers[2] = {m_internalBuffer0.data(), m_internalBuffer1.data()};
    const unsigned int capacity = static_cast<unsigned int>(m_internalBuffer0.size());
    const unsigned int piece = m_maxBlockSize > 0 ? static_cast<unsigned int>(m_maxBlockSize) : frames;
    for (unsigned int done = 0; done < frames;) {
        const unsigned int n = std::min(piece, frames - done);
        const float* pieceIn[In];
        float* pieceOut[Out];
        for (unsigned int c = 0; c < In; ++c)
            pieceIn[c] = in[c] + done;
        for (unsigned int c = 0; c < Out; ++c)
            pieceOut[c] = out[c] + done;
        const unsigned int m = std::min(m_upConverter.getOutputFramesFor(n), capacity);
        m_upConverter.convert(pieceIn, n, buffers, m, In);
        processAudioInternal(buffers, buffers, m);
        m_downConverter.convert(buffers, m, pieceOut, n, Out);
        done += n;
    }
}

} // namespace ov::mantlefx::dsp
