#pragma once
// The pro time machine's two stretching engines behind one interface. Each wrapper owns at most
// one instance of our time-stretch kit (efficient or pro quality); every operation without an
// instance returns its neutral value. Wrappers are made from the global real-time pool when a
// slot of the instrument's TM3ResourceManager is generated; CreateInstance and DestroyInstance
// run there, off the audio thread, and every other operation is [audio] and allocates nothing.

#include <cstdint>

namespace timestretch {
class Stretcher;
}

class BTM3ElastiqueBaseWrapper {
public:
    virtual int CreateInstance(int channels, float sampleRate) = 0;
    virtual int DestroyInstance() noexcept;
    virtual int PreFillData(float** in, int frames, float** out) noexcept;
    virtual int GetNumOfInitialUnusedFrames() noexcept;
    virtual int PreProcessData(float** in, int frames, float** out, int mode) noexcept;
    virtual int ProcessData(float** in, int frames) noexcept;
    virtual int ProcessData() noexcept;
    virtual int GetProcessedData(float** out) noexcept;
    virtual int GetNumOfProcessCalls() noexcept;
    virtual int GetFramesProcessed() noexcept;
    virtual int GetPreFramesNeeded() noexcept;
    virtual int GetFramesNeeded() noexcept;
    virtual int GetMaxFramesNeeded(float minStretch, float maxPitch) noexcept;
    virtual int SetStretchQPitchFactor(float& stretch, float pitch, bool useFormants) noexcept;
    virtual int SetStretchPitchQFactor(float stretch, float& pitch, bool useFormants) noexcept;
    virtual void Reset() noexcept;
    virtual double GetCurrentTimePos() noexcept;
    virtual int FlushBuffer(float** out) noexcept;
    virtual int SetCutOffFreq(float hz) noexcept;
    virtual int SetEnvelopeFactor(float factor) noexcept;
    virtual int SetEnvelopeOrder(int order) noexcept;
    bool IsAllocated() const noexcept { return m_instance != nullptr; }
    virtual ~BTM3ElastiqueBaseWrapper();

protected:
    timestretch::Stretcher* m_instance = nullptr;
};

// Efficient engine: quick seek, fastest resampling; no formant envelope.
class BTM3ElastiqueEfficientWrapper final : public BTM3ElastiqueBaseWrapper {
public:
    int CreateInstance(int channels, float sampleRate) override;
    int SetEnvelopeFactor(float) noexcept override { return 0; }
    int SetEnvelopeOrder(int) noexcept override { return 0; }
};

// Pro engine: full seek, medium resampling; takes the envelope settings; no cut-off.
class BTM3ElastiqueProWrapper final : public BTM3ElastiqueBaseWrapper {
public:
    int CreateInstance(int channels, float sampleRate) override;
    int SetCutOffFreq(float) noexcept override { return 0; }
};

static_assert(sizeof(BTM3ElastiqueProWrapper) == 16);
