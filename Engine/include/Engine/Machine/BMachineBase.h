#pragma once
// BMachineBase: base of the sample-playback machines (sampler, time-stretching, tone, beat,
// grain and vintage modes) that read a zone's sample for a voice. Pool-allocated, owned by the
// voice template of a group; configured on the control thread, run on the audio thread.

#include "Engine/BSoundObj.h"

#include <cstdint>

class BSample;

class BMachineBase : public BSoundObj {
public:
    BMachineBase() noexcept = default;
    ~BMachineBase() override = default;

    // [audio] Starts playing `sample` at frame `start` with the playback rate (1 = original
    // pitch). A null sample or a start outside it leaves the machine finished.
    virtual void Start(const BSample* sample, int start, double rate);
    // [audio] Whether the machine has run past the end of its sample.
    bool IsFinished() const noexcept { return m_sample == nullptr; }
    double GetPosition() const noexcept { return m_position; }
    // [audio] Writes blockSize frames into the destination channels: linear interpolation at the
    // playback rate, silence after the end; with replace false it adds.
    void Process(BProcessData& data, bool replace) override;

    std::int32_t sourceMode = 0;

protected:
    const BSample* m_sample = nullptr;
    double m_position = 0.0;
    double m_rate = 1.0;
};
