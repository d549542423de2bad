#include "abFramework/AudioBlockArray.h"

namespace OV::AB {

void AudioBlockArray::deleteAll() noexcept
{
    for (AudioBlock* block : m_blocks)
        delete block;
    m_blocks.clear();
    m_capacity = 0;
    m_frames = 0;
    m_advanced = 0;
}

std::uint32_t AudioBlockArray::getTotalChannels() const noexcept
{
    std::uint32_t channels = 0;
    for (const AudioBlock* block : m_blocks)
        channels += block->getNumChannels();
    return channels;
}

} // namespace OV::AB
