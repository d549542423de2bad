#pragma once
// BSoundObj: base of every processing object (effects, filters, modulators, playback machines):
// sample rate, block size, channel counts and the source and destination channel pointers of
// the current block. Objects live in blocks of the global real-time pool, owned by the slot
// container or voice template that built them. Configured on the control thread while the
// audio thread cannot use them, or on the audio thread right before Process ([audio]).

#include "Engine/EngineConfig.h"

#include <cstdint>

struct BProcessData;
class SyncedThreadingJobManager;

class BSoundObj {
public:
    static constexpr int kMaxChannels = 64;

    BSoundObj() noexcept = default;
    BSoundObj(const BSoundObj&) = delete;
    BSoundObj& operator=(const BSoundObj&) = delete;
    virtual ~BSoundObj() = default;

    // [control] Sets the sample rate and the rate-dependent state.
    virtual void Initialize(float rate);
    // [control] Clears the running state (delay lines, envelopes); parameters stay.
    virtual void Reset();
    // Recomputes the rate-dependent state.
    virtual void UpdateSampleRate(float rate);
    // [audio] Frames of the next Process call; clamped to 0..EngineConfig::kMaxBlockFrames.
    virtual void SetBlockSize(int frames);
    // [control] Makes the object ready for up to `channels` input and output channels, so that
    // the audio path's SetNumChannels* with a count up to it allocate nothing, and sets both
    // counts to it. Storage the running object uses is swapped in through a job of `manager`
    // (null: the audio path cannot reach the object). The default only sets the counts.
    virtual void PrepareChannels(int channels, SyncedThreadingJobManager* manager);
    // [audio] Input and output channel counts, clamped to 0..kMaxChannels. Never allocate.
    virtual void SetNumChannels(int channels);
    virtual void SetNumChannelsIn(int channels);
    virtual void SetNumChannelsOut(int channels);
    // [audio] Channel pointers of the block; a channel outside 0..kMaxChannels-1 is ignored.
    virtual void SetSourceBuffer(float* buffer, int channel);
    virtual void SetDestBuffer(float* buffer, int channel);
    // [audio] The object writes in place.
    virtual void SetDestBufToSrcBuf();
    // [audio] Takes the coefficients of a template object of the same class; others are ignored.
    virtual void CopyCoefficients(BSoundObj* from);
    // Frames of delay the object adds to its signal.
    virtual int GetLatency() const;
    // [audio] Processes blockSize frames from the source into the destination channels.
    virtual void Process(BProcessData& data, bool replace) = 0;

    float GetSampleRate() const noexcept { return sampleRate; }
    int GetBlockSize() const noexcept { return blockSize; }
    int GetNumChannelsIn() const noexcept { return numChannelsIn; }
    int GetNumChannelsOut() const noexcept { return numChannelsOut; }
    float* GetSourceBuffer(int channel) const noexcept;
    float* GetDestBuffer(int channel) const noexcept;

    std::int32_t classId = -1;

protected:
    float sampleRate = 44100.0f;
    std::int32_t blockSize = 0;
    std::int32_t numChannelsIn = 0;
    std::int32_t numChannelsOut = 0;
    float* srcBuf[kMaxChannels] = {};
    float* dstBuf[kMaxChannels] = {};
};
