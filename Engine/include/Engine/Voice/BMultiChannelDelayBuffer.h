#pragma once
// BMultiChannelDelayBuffer: a multichannel ring delay line on a process buffer. blockSize is the
// ring length; the inherited validFrames is `pending`, the frames from the read position that
// hold signal not yet read. Owned by whoever delays audio (the multi's output channels, buses,
// effect inputs). Sized by Setup on the control side while the audio thread cannot touch it
// ([stopped]); Write/Read/MixIn run on the one audio thread using it ([audio]).

#include "Engine/Voice/BMultiChannelProcessBuffer.h"
#include "Engine/EngineCore/EngineConfig.h"

#include <cstdint>

class BMultiChannelDelayBuffer : public BMultiChannelProcessBuffer {
public:
    BMultiChannelDelayBuffer() noexcept = default;
    ~BMultiChannelDelayBuffer() override = default;
    BMultiChannelDelayBuffer(BMultiChannelDelayBuffer&& other) noexcept;
    BMultiChannelDelayBuffer& operator=(BMultiChannelDelayBuffer&& other) noexcept;

    // The ring length for a delay: 0 for delay <= 0, else delay + EngineConfig::kMaxBlockFrames
    // (the frames a block may add without overtaking unread signal) rounded up to 16.
    static int LengthForDelay(int delay) noexcept;

    // The length is fixed by Setup only.
    void SetBlockSize(int n) override;

    // [stopped] Sizes the ring for `delay` frames; readPos = 0, pending unchanged.
    void Setup(int delay);
    // Whether Setup(delay) with `channels` channels would replace the storage.
    bool ReallocNeeded(int channels, int delay) const noexcept;

    // [audio] Writes (replace) or adds `frames` frames of each channel `offset` frames after the
    // read position. `in` holds numChannels pointers; a null pointer skips its channel.
    void Write(float* const* in, int offset, int frames, bool replace) noexcept;
    // [audio] Moves `frames` frames from the read position into `out` (numChannels pointers, null
    // skips; replace writes, otherwise adds) and clears them in the ring.
    void Read(float* const* out, int frames, bool replace = true) noexcept;
    // [audio] Delays `io` (numChannels pointers, null skips) in place by `offset` frames: what
    // Write(io, offset, frames, true) and then Read(io, frames) leave in io and in the ring, with
    // a block longer than the delay moved up inside io instead of through the ring.
    void DelayInPlace(float* const* io, int offset, int frames) noexcept;
    // [audio] Delays `in` into `out` (numChannels pointers each, distinct channels; a null input
    // skips its channel, a null output drops its frames): what Write(in, offset, frames, true)
    // and then Read(out, frames, replace) leave in out and in the ring, with a block longer than
    // the delay passing straight from in to out.
    void DelayInto(float* const* out, float* const* in, int offset, int frames, bool replace) noexcept;
    // [audio] Moves `frames` frames of other, at other's read position, into this ring at the
    // same positions, for the channels both have. Rings of different lengths are left alone.
    void MixIn(BMultiChannelDelayBuffer& other, int frames) noexcept;

    std::int32_t Pending() const noexcept { return validFrames; }

    std::int32_t readPos = 0;

private:
    using BMultiChannelProcessBuffer::MixIn;
};
