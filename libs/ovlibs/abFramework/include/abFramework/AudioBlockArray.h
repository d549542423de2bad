#pragma once
// OV::AB::AudioBlockArray: the blocks of all buses of one side (inputs or outputs) of one block,
// owned and deleted by the array. The advanced flag says that the blocks' channel pointers carry
// a start offset that must be rewound before the next block. Used by the thread that processes
// the blocks; rebuilt while it does not.

#include "abFramework/AudioBlock.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace OV::AB {

class AudioBlockArray {
public:
    using WireTime = std::chrono::steady_clock::time_point;

    AudioBlockArray() = default;
    ~AudioBlockArray() { deleteAll(); }
    AudioBlockArray(const AudioBlockArray&) = delete;
    AudioBlockArray& operator=(const AudioBlockArray&) = delete;

    std::size_t size() const noexcept { return m_blocks.size(); }
    AudioBlock* operator[](std::size_t i) const noexcept { return m_blocks[i]; }
    AudioBlock* getBlock(std::size_t i) const noexcept { return m_blocks[i]; }
    // Takes ownership of block.
    void append(AudioBlock* block) { m_blocks.push_back(block); }
    // Deletes every block; capacity, frame count and the advanced flag become 0.
    void deleteAll() noexcept;
    // Channels over all blocks.
    std::uint32_t getTotalChannels() const noexcept;

    std::uint32_t getCapacity() const noexcept { return m_capacity; }
    void setCapacity(std::uint32_t capacity) noexcept { m_capacity = capacity; }
    std::uint32_t getFrames() const noexcept { return m_frames; }
    void setFrames(std::uint32_t frames) noexcept { m_frames = frames; }
    std::uint32_t getAdvanced() const noexcept { return m_advanced; }
    void setAdvanced(std::uint32_t advanced) noexcept { m_advanced = advanced; }
    WireTime getWireTime() const noexcept { return m_wireTime; }
    void setWireTime(WireTime time) noexcept { m_wireTime = time; }

private:
    std::vector<AudioBlock*> m_blocks;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_frames = 0;
    std::uint32_t m_advanced = 0;
    WireTime m_wireTime{};
};

} // namespace OV::AB
