#pragma once
// OV::DSP::MicroShifter: a stereo detuner of up to one semitone per channel. Each channel reads
// its 50 ms input history with a head that moves at the pitch ratio; when the head comes within
// 20 ms of the write head (shifting up) or of being overwritten (shifting down) the output fades
// linearly to a second tap 20 ms further along and the head jumps there. A slow triangle LFO
// swings the amount of shift; the wet image is narrowed or widened before the dry/wet mix.
// Parameters 0 left shift, 1 right shift, 2 wet width, 3 mix, 4 output gain, 5 LFO depth (0..1).
// Owned by value by the delay's effect units and modulation section, or run on its own. Buffers
// are sized by onSetSampleRate [control]; processAudio, processControlRate and setParameter run on
// the owner's audio thread [audio] and allocate nothing.

#include "dsp/AlignedObject.h"
#include "dsp/AlignedVector.h"
#include "dsp/IDSPCore.h"
#include "dsp/SmoothingToolbox.h"

#include <cstdint>

namespace OV::DSP {

class MicroShifter : public OV::FXPLUGIN::IDSPCore, public ov::memory::aligned_object<64> {
public:
    static constexpr unsigned kNumParameters = 6;
    enum Parameter : unsigned { kShiftLeft = 0, kShiftRight = 1, kWidth = 2, kMix = 3, kGain = 4, kDepth = 5 };
    // Smoother lanes; the order differs from the parameter order.
    enum Lane : int { kLaneShiftLeft = 0, kLaneShiftRight = 1, kLaneMix = 2, kLaneWidth = 3, kLaneDepth = 4, kLaneGain = 5 };

    MicroShifter() = default;

    bool onInit() override;
    void onDeInit() override;
    bool onSetSampleRate(float sampleRate, int controlPeriod) override;
    void onResume() override;
    void onSuspend() override { suspended = true; }
    void onReset() override;
    // in and out may be the same arrays.
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void processControlRate() override { smoother.onControlRate(); }
    // A control step that would change nothing.
    bool controlStepIdle() const noexcept
    {
        return !smoother.startRequested && smoother.state == OV::DSP::SmoothingToolbox<6>::kIdle;
    }
    unsigned getNumInputChannels() const override { return 2; }
    unsigned getNumOutputChannels() const override { return 2; }
    bool wantsMIDI() const override { return false; }
    void setParameter(unsigned index, float value) override;
    // Indices above 5 read 0.
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}

    bool isSuspended() const noexcept { return suspended; }
    std::int32_t getBufferLength() const noexcept { return bufferLength; }
    std::int32_t getCrossfadeLength() const noexcept { return crossfadeLength; }
    float getReadPosition(int channel) const noexcept { return readPosition[channel]; }
    float getLfoSmoothed() const noexcept { return lfoSmoothed; }
    float getSmoothedValue(int lane) const noexcept { return smoother.getValue(lane); }

private:
    // One channel's read and write; returns the delayed sample.
    float processChannel(int ch, AlignedFloatVector& b, float x, float shift, float depth) noexcept;
    void advanceLfo() noexcept;

    OV::DSP::SmoothingToolbox<6> smoother;
    float params[kNumParameters] = {};
    float sampleRate = 0.0f;
    std::int32_t bufferLength = 0;
    std::int32_t crossfadeLength = 0;
    bool suspended = true;
    std::int32_t writeIndex[2] = {};
    float readPosition[2] = {};
    AlignedFloatVector bufferLeft, bufferRight;
    float lfoPhase = 0.0f;
    float lfoRate = 0.0f;
    float lfoDirection = 1.0f;
    float lfoSmoothed = 0.0f;
    float lfoSmoothing = 0.0f;
};

} // namespace OV::DSP
