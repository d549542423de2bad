#pragma once
// BMachineBase: base of the playback machines, the objects that produce a voice's source block
// themselves (time stretching, pitch-synchronous, slice, vintage and wavetable playback). Holds
// the speed, the link to the sample's analysis data and the speed modulation with its 4^x memo.
// A group builds one template per source mode (pool-allocated, configured on the control thread
// or inside synchronised jobs); each voice plays a copy of it on the thread that renders the
// voice, which is the only thread touching the copy within a block. Nothing here allocates or
// locks.
//
// Fill contract (every machine): `out` holds the voice's source channel buffers (at most 16);
// `frames` is the frame count wanted on entry (at most one block) and the count not produced on
// return, the produced frames being contiguous from index 0. The machine reads the voice's sample
// through the voice's PCM cache and advances its target position by frames x effective speed.

#include "Engine/Model/BSoundObj.h"

#include <cstdint>

class BSample;
class BSampleInfo;
class BWavetableInfo;

class BMachineBase : public BSoundObj {
public:
    BMachineBase() noexcept = default;
    // Copies as an object: settings, analysis links and running state; the BSoundObj fields
    // (rate, block size, channel counts and pointers, kind code, serial) come along.
    BMachineBase(const BMachineBase& other) noexcept;
    BMachineBase& operator=(const BMachineBase&) = delete;
    ~BMachineBase() override = default;
    BMachineBase* AsMachine() noexcept final { return this; }
    const BMachineBase* AsMachine() const noexcept final { return this; }

    // [control] The engine rate; addSpeedRatio back to 1.
    void Initialize(float rate) override;
    // [control, audio] Speed factor, 1 = the recorded tempo.
    virtual void SetSpeed(double value) noexcept { speed = static_cast<float>(value); }
    virtual bool IsToneMachine() const noexcept { return false; }
    virtual bool IsWavetableMachine() const noexcept { return false; }
    virtual bool IsTimeMachine3() const noexcept { return false; }
    // [audio] Whether the machine has the analysis data it plays from: a marker table in
    // grainInfo, or wavetable data in wavetableInfo. The voice renderer asks this before it takes
    // the machine's path.
    virtual bool IsUseable() const;
    // [audio] Extra speed factor (the sample's rate over the engine's, times its rate
    // correction), set at voice start before Reset.
    virtual void SetAddSpeedRatio(double ratio) noexcept { addSpeedRatio = ratio; }
    // [audio] Puts the machine at a start position in source frames. The base form is the
    // plain playback's (see Start).
    using BSoundObj::Reset;
    virtual void Reset(double position) noexcept;
    // [audio] The voice's key was released.
    virtual void KeyReleased() {}
    // [audio] The machine's current position in the source, in frames.
    virtual double GetCurTargetPos() const noexcept { return m_position; }

    // [audio] 4^speedModulation x speed x addSpeedRatio. The power is recomputed only when the
    // exponent changed since the last call (a NaN always counts as changed).
    float EffectiveSpeed() noexcept;
    // [audio] Takes the block's modulation value for the rendering step that starts after
    // framesDone frames of this call (one value per 32 frames), held in [-1.5, 1.5]; a NaN is
    // taken as 0. Nothing without modulation data.
    void UpdateSpeedModulation(int framesDone) noexcept;

    // [audio] A per-voice random generator (never the C library's shared one): the engine seeds
    // each voice's machine at voice start, so copies of one template do not repeat each other.
    void SeedRandom(std::uint32_t seed) noexcept { randomState = seed != 0 ? seed : 0x9e3779b9u; }
    // Uniform in [0, 1).
    float NextRandom() noexcept;

    // Values per modulation buffer (one per 32 frames of a block).
    static constexpr int kModulationValues = 32;
    static constexpr float kSpeedModulationLimit = 1.5f;

    // ---- the contract's fields ----
    // The analysis record whose marker table the machine follows; not owned, null until the
    // engine attaches one at voice start.
    const BSampleInfo* grainInfo = nullptr;
    // The sample's wavetable data (the wavetable machine); not owned.
    const BWavetableInfo* wavetableInfo = nullptr;
    double addSpeedRatio = 1.0;
    float speed = 1.0f;
    // Current exponent of the speed modulation, in [-1.5, 1.5]; 0 at the start of every fill.
    float speedModulation = 0.0f;
    // The block's grain-speed values (one per 32 frames), or null; set by the caller per block.
    const float* speedModulationData = nullptr;
    float cachedSpeedModulation = 0.0f;
    float cachedSpeedFactor = 1.0f;
    // Source mode of the machine (the second byte of its kind code).
    std::int32_t sourceMode = 0;

    // ---- plain playback ----
    // The least form of a machine: linear interpolation through the sample's channel data at a
    // ratio, used by the machines whose own playback has not taken over yet.
    // [audio] Starts playing `sample` at frame `start` with the playback rate (1 = original
    // pitch). A null sample or a start outside it leaves the machine finished.
    virtual void Start(const BSample* sample, int start, double rate);
    // [audio] Whether the plain playback has run past the end of its sample.
    bool IsFinished() const noexcept { return m_sample == nullptr; }
    double GetPosition() const noexcept { return m_position; }
    // [audio] Writes blockSize frames into the destination channels: linear interpolation at the
    // playback rate, silence after the end; with replace false it adds.
    void Process(BProcessData& data, bool replace) override;
    // [control] Where the running machine reports its processing load: the fraction of the block
    // time its Process takes, smoothed over blocks. Null, the default: nothing is measured.
    void SetLoadReading(float* reading) noexcept { m_loadReading = reading; }
    // The slice tempo over the reference tempo, 1 without slice data: a preview voice plays at it.
    double TempoRatio() const noexcept
    {
        return sliceTempo > 0.0f && referenceTempo > 0.0f ? static_cast<double>(sliceTempo) / referenceTempo : 1.0;
    }
    float sliceTempo = 0.0f;
    float referenceTempo = 0.0f;
    // The frame the plain playback stops at.
    std::int32_t endLimit = 0x7fffffff;

protected:
    // Source channels a fill writes: the sample's, at most 16 (the render thread's source buffers).
    static constexpr int kMaxFillChannels = 16;
    int FillChannels() const noexcept;
    // [audio] Plays up to `frames` frames into outputs[c] + offset for c < channels (null
    // outputs are skipped): linear interpolation at ratio, times perFrame[i] when given; a frame
    // asked past the end limit or the sample's end finishes the machine. Returns the frames
    // produced.
    int PlayFrames(float* const* outputs, int channels, double ratio, const float* perFrame, int frames,
                   int offset) noexcept;
    // [audio] Frame `frame` of `channel` moved `frac` of the way to the next one (0 past `last`):
    // from the float channels when they are built, else decoded from the stored data (the same
    // values: the channels are built on first use by readers off the audio thread); 0 when the
    // sample holds neither.
    static float heldFrame(const BSample& sample, int channel, int frame, int last, float frac) noexcept;

    // [audio] Timestamp for ReportLoad; 0 when nothing is measured.
    std::uint64_t LoadClockStart() const noexcept;
    // [audio] Folds the time since `start` into the load reading; every Process ends with it.
    void ReportLoad(std::uint64_t start) noexcept;

    const BSample* m_sample = nullptr;
    double m_position = 0.0;
    double m_rate = 1.0;

private:
    float* m_loadReading = nullptr;
    std::uint32_t randomState = 0x9e3779b9u;
};
