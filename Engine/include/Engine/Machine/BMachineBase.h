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
    // [audio] The voice's key was released; machines with a release behaviour enter it. The
    // plain playback has none.
    virtual void KeyReleased() {}
    // [audio] Whether the machine has run past the end of its sample.
    bool IsFinished() const noexcept { return m_sample == nullptr; }
    double GetPosition() const noexcept { return m_position; }
    // [audio] Writes blockSize frames into the destination channels: linear interpolation at the
    // playback rate, silence after the end; with replace false it adds.
    void Process(BProcessData& data, bool replace) override;

    // [control] Where the running machine reports its processing load: the fraction of the block
    // time its Process takes, smoothed over blocks (the group's source-mode block, which the
    // parameter dispatchers read). Null, the default: nothing is measured.
    void SetLoadReading(float* reading) noexcept { m_loadReading = reading; }

    std::int32_t sourceMode = 0;

protected:
    // [audio] Timestamp for ReportLoad; 0 when nothing is measured.
    std::uint64_t LoadClockStart() const noexcept;
    // [audio] Folds the time since `start` into the load reading; every Process ends with it.
    void ReportLoad(std::uint64_t start) noexcept;

    const BSample* m_sample = nullptr;
    double m_position = 0.0;
    double m_rate = 1.0;

private:
    float* m_loadReading = nullptr;
};
