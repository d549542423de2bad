#pragma once
// BMachineBase: base of the sample-playback machines (sampler, time-stretching, tone, beat,
// grain and vintage modes) that read a zone's sample for a voice. Pool-allocated, owned by the
// voice template of a group; configured on the control thread, run on the audio thread.

#include "Engine/Model/BSoundObj.h"

#include <cstdint>

class BSample;

class BMachineBase : public BSoundObj {
public:
    BMachineBase() noexcept = default;
    ~BMachineBase() override = default;
    BMachineBase* AsMachine() noexcept final { return this; }
    const BMachineBase* AsMachine() const noexcept final { return this; }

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

    // ---- source fetch services (BMachineBase.cpp) ----
    // What the voice's source fetch hands a machine and reads back. Written by the render thread
    // of the voice right before a fill, like the block's channel pointers.
    // [control, audio] Whether the machine has what it needs for its sample (its analysis data or
    // wavetable information). The plain playback needs nothing beyond the sample.
    virtual bool IsUseable() const { return true; }
    // Class queries: which of the machines with modulatable settings of their own this is.
    virtual bool IsToneMachine() const noexcept { return false; }
    virtual bool IsWavetableMachine() const noexcept { return false; }
    // [audio] The machine's own playback speed (1 = as recorded).
    virtual void SetSpeed(float speed) noexcept { currentSpeed = speed; }
    // The slice tempo over the reference tempo, 1 without slice data: a preview voice plays at it.
    double TempoRatio() const noexcept
    {
        return sliceTempo > 0.0f && referenceTempo > 0.0f ? static_cast<double>(sliceTempo) / referenceTempo : 1.0;
    }
    // Where the machine reads next, in frames of its sample.
    double GetCurTargetPos() const noexcept { return m_position; }

    float currentSpeed = 1.0f;
    // One value per 32 frames, or null: the speed modulation of the block.
    const float* speedModBuffer = nullptr;
    float sliceTempo = 0.0f;
    float referenceTempo = 0.0f;
    // The loop the machine plays ([loopStart, loopEnd), -1 = none) and the frame it stops at.
    std::int32_t loopStart = -1;
    std::int32_t loopEnd = -1;
    std::int32_t endLimit = 0x7fffffff;
    // Set by a fill that wrapped from the loop end to its start; the fetch clears it first.
    bool loopWrapped = false;
    // ---- end of source fetch services ----

protected:
    // Source channels a fill writes: the sample's, at most 16 (the render thread's source buffers).
    static constexpr int kMaxFillChannels = 16;
    int FillChannels() const noexcept;
    // [audio] Plays up to `frames` frames into outputs[c] + offset for c < channels (null
    // outputs are skipped): linear interpolation at ratio, times perFrame[i] when given; the
    // loop wraps (setting loopWrapped); a frame asked past the end limit or the sample's end
    // finishes the machine. Reaching the end alone does not, so that the fetch can still move a
    // machine from a loop that ends with the sample back to its start. Returns the frames produced.
    int PlayFrames(float* const* outputs, int channels, double ratio, const float* perFrame, int frames,
                   int offset) noexcept;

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
