#pragma once
// BMultiChannelProcessBuffer: one block of float samples for N channels, channel-major, with the
// number of frames that hold signal in the current block (0 = empty). Storage comes from the
// global real-time pool (BPoolMem::globalPoolMem) and goes back to it when the buffer dies.
// Owned by the mixing stage that uses it (slot, bus, effect, multi). Sized on the control side
// while the audio thread cannot touch it ([stopped]); read and written by the one audio thread
// that owns it during a block ([audio]).

#include <cstddef>
#include <cstdint>

class BMultiChannelProcessBuffer {
public:
    BMultiChannelProcessBuffer() noexcept = default;
    virtual ~BMultiChannelProcessBuffer();

    BMultiChannelProcessBuffer(const BMultiChannelProcessBuffer&) = delete;
    BMultiChannelProcessBuffer& operator=(const BMultiChannelProcessBuffer&) = delete;
    // Moving hands the storage over; the source is left empty.
    BMultiChannelProcessBuffer(BMultiChannelProcessBuffer&& other) noexcept;
    BMultiChannelProcessBuffer& operator=(BMultiChannelProcessBuffer&& other) noexcept;

    // [stopped] Storage is replaced (zeroed) only when channels x frames changes; a failed pool
    // allocation leaves the buffer without storage.
    void SetNumChannels(int n);
    virtual void SetBlockSize(int n);

    // [audio] Adds other's valid frames into this buffer, first zeroing the frames this buffer
    // lacks; buffers of another shape are ignored.
    void MixIn(const BMultiChannelProcessBuffer& other) noexcept;

    // Channel c, or null when it does not exist (no storage, c out of range). Inline: the audio
    // path asks for channels of hundreds of buffers every block.
    float* GetChannel(int c) noexcept
    {
        if (data == nullptr || c < 0 || c >= numChannels || blockSize <= 0)
            return nullptr;
        return data + static_cast<std::ptrdiff_t>(c) * blockSize;
    }
    const float* GetChannel(int c) const noexcept { return const_cast<BMultiChannelProcessBuffer*>(this)->GetChannel(c); }

    float* data = nullptr;
    std::int32_t blockSize = 0;
    std::int32_t numChannels = 0;
    std::int32_t validFrames = 0;

protected:
    // Replaces the storage when the product changed from oldProduct.
    void resizeStorage(std::int64_t oldProduct);
    void releaseStorage() noexcept;
};
