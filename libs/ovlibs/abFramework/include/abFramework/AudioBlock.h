#pragma once
// OV::AB::ConstAudioBlock / OV::AB::AudioBlock: one bus worth of audio channels of one block.
// A block either owns its channel buffers (allocateBuffers: 32-byte aligned, one per channel) or
// points at buffers supplied from outside (setExternalChannels). Per channel it keeps a constant
// state (the channel holds one value in every frame) and a writer count raised while an operation
// writes it; per block an "off" mask of channels that are not processed and an inactive flag (no
// channel is processed). Blocks belong to an AudioBlockArray; the thread that processes the array
// uses them, set-up happens while it does not.

#include "abFramework/SourceTargetMap.h"

#include <cstdint>

namespace OV::GP {
class Stream;
}

namespace OV::AB {

class ConstAudioBlock {
public:
    static constexpr std::uint32_t kMaxChannels = 512;
    static constexpr std::uint32_t kOffWords = kMaxChannels / 64;

    struct ChannelState {
        float constantValue = 0.0f;
        bool constant = false;
        std::int32_t writers = 0;
    };

    ConstAudioBlock() noexcept;
    virtual ~ConstAudioBlock();
    ConstAudioBlock(const ConstAudioBlock&) = delete;
    ConstAudioBlock& operator=(const ConstAudioBlock&) = delete;

    std::uint32_t getNumChannels() const noexcept { return m_numChannels; }
    const float* getChannel(std::uint32_t c) const noexcept { return m_channels[c]; }
    const float* const* getChannels() const noexcept { return m_channels; }
    bool hasChannelPointers() const noexcept;
    std::uint32_t getFrames() const noexcept { return m_frames; }
    std::uint32_t getCapacity() const noexcept { return m_capacity; }
    std::int32_t getStartOffset() const noexcept { return m_startOffset; }
    std::uint32_t getLayout() const noexcept { return m_layout; }
    bool ownsBuffers() const noexcept { return m_ownsBuffers; }
    bool isInactive() const noexcept { return m_inactive; }
    bool isActive() const noexcept { return !m_inactive; }
    bool isChannelOff(std::uint32_t c) const noexcept { return (m_offMask[c >> 6] >> (c & 63)) & 1u; }
    std::uint64_t getOffMaskWord(std::uint32_t word) const noexcept { return m_offMask[word]; }
    const ChannelState& getChannelState(std::uint32_t c) const noexcept { return m_states[c]; }
    bool isConstant(std::uint32_t c) const noexcept { return m_states[c].constant; }
    const SourceTargetMap& getSourceTargetMap() const noexcept { return *m_map; }

protected:
    void freeBuffers() noexcept;
    void clearChannelStates() noexcept;

    std::uint32_t m_numChannels = 0;
    float* m_ownChannels[kMaxChannels];
    ChannelState m_states[kMaxChannels];
    float** m_channels;
    std::uint64_t m_offMask[kOffWords] = {};
    std::uint32_t m_layout = 0;
    bool m_ownsBuffers = false;
    bool m_secondFlag = false;
    bool m_inactive = false;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_frames = 0;
    std::int32_t m_startOffset = 0;
    SourceTargetMap m_ownMap;
    SourceTargetMap* m_map;
};

class AudioBlock : public ConstAudioBlock {
public:
    AudioBlock() noexcept = default;
    // A block of channels owned buffers of frames each.
    AudioBlock(std::uint32_t channels, std::uint32_t frames) noexcept;
    ~AudioBlock() override = default;

    using ConstAudioBlock::getChannel;
    using ConstAudioBlock::getChannels;
    using ConstAudioBlock::getSourceTargetMap;
    float* getChannel(std::uint32_t c) noexcept { return m_channels[c]; }
    float* const* getChannels() noexcept { return m_channels; }

    // [stopped] Frees the owned buffers, then gives every channel a 32-byte aligned buffer of
    // frames samples (null when that allocation fails; every pointer null for 0 frames). The
    // channel states are cleared. At most kMaxChannels channels.
    void allocateBuffers(std::uint32_t channels, std::uint32_t frames) noexcept;
    // [stopped] Frees the owned buffers; channel count, capacity, frames and offset become 0.
    void freeOwnedBuffers() noexcept;
    // [stopped] Uses the caller's channel pointers (not owned, the array must outlive the block).
    void setExternalChannels(float** channels, std::uint32_t numChannels, std::uint32_t frames) noexcept;

    void setFrames(std::uint32_t frames) noexcept { m_frames = frames; }
    void setCapacity(std::uint32_t capacity) noexcept { m_capacity = capacity; }
    void setLayout(std::uint32_t layout) noexcept { m_layout = layout; }
    void setInactive(bool inactive) noexcept { m_inactive = inactive; }
    void setOffMaskWord(std::uint32_t word, std::uint64_t bits) noexcept { m_offMask[word] = bits; }
    void setChannelOff(std::uint32_t c, bool off) noexcept;
    // Marks channel c as holding value in every frame (the samples are not written).
    void setConstant(std::uint32_t c, float value) noexcept;
    void clearConstant(std::uint32_t c) noexcept { m_states[c].constant = false; }
    // Applies a bus mask: bit c set = channel c not processed; all ones makes the block inactive.
    void applyMask(std::uint32_t mask) noexcept;

    // Moves every channel pointer frames further into its buffer (the capacity shrinks by as much).
    void advance(std::uint32_t frames) noexcept;
    // Undoes every advance and restores the capacity; constant flags are cleared.
    void rewind() noexcept;

    SourceTargetMap& getSourceTargetMap() noexcept { return *m_map; }

    // [audio] Clamps samples offset .. offset + frames - 1 of every processed channel to
    // [-limit, limit]. A channel that was constant keeps that state (its value clamped) when the
    // whole block is clipped and nobody else writes it.
    void clip(std::uint32_t offset, std::uint32_t frames, float limit) noexcept;
    // [audio] Copies frames samples of every processed channel of source from sourceOffset to
    // destOffset; takes over the source's activity, off mask and position map entries.
    void copy(const ConstAudioBlock& source, std::uint32_t destOffset, std::uint32_t sourceOffset,
              std::uint32_t frames) noexcept;

    // Writes u32 1, frame count, channel count, then each channel's samples.
    void save(OV::GP::Stream& stream) const;
    // Reads what save wrote; a record not starting with 1 is ignored. Grows the buffers when
    // needed. The channel states are cleared in every case.
    void load(OV::GP::Stream& stream);
};

} // namespace OV::AB
