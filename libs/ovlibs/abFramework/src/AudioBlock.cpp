/*
 * Manages the channel buffers of an audio block, either allocated here or lent by the caller, and
 * edits, copies and serialises their samples. The code reaches samples through m_channels, which
 * points at the block's own pointer array or at an external one. Moving the start forward shifts
 * those pointers and records the distance in m_startOffset, which rewinding and freeing subtract
 * again. Beside the samples, each channel has a state that may declare it constant, so code that
 * changes samples must also update or drop that claim.
 */
#include "abFramework/AudioBlock.h"

#include "abFramework/ABTypes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace OV::AB {

namespace {

constexpr std::align_val_t kBufferAlignment{32};

float* allocateChannel(std::uint32_t frames) noexcept
{
    // The nothrow form returns null when memory runs out, so a channel may lack a buffer; the
    // samples are not initialised.
    return static_cast<float*>(::operator new[](std::size_t{frames} * sizeof(float), kBufferAlignment, std::nothrow));
}

void freeChannel(float* buffer) noexcept { ::operator delete[](buffer, kBufferAlignment); }

// Expects a limit of zero or more. A NaN fails both comparisons and passes through unchanged.
float clamp(float v, float limit) noexcept { return v > limit ? limit : (v < -limit ? -limit : v); }

// Clamps in groups of four once the pointer is 16-byte aligned, with scalar head and tail.
void clampSamples(float* samples, std::uint32_t frames, float limit) noexcept
{
    std::uint32_t i = 0;
    // Starting five floats into a 32-byte aligned buffer, the address is 4 bytes past a 16-byte
    // boundary, so three samples are handled singly before the groups begin.
    while (i < frames && (reinterpret_cast<std::uintptr_t>(samples + i) & 15u) != 0) {
        samples[i] = clamp(samples[i], limit);
        ++i;
    }
    for (; i + 4 <= frames; i += 4) {
        float* group = samples + i;
        group[0] = clamp(group[0], limit);
        group[1] = clamp(group[1], limit);
        group[2] = clamp(group[2], limit);
        group[3] = clamp(group[3], limit);
    }
    for (; i < frames; ++i)
        samples[i] = clamp(samples[i], limit);
}

// Bytes left in the stream's storage, or -1 when its size cannot be found.
std::int64_t remainingBytes(OV::GP::Stream& stream)
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr)
        return 0;
    const std::int64_t here = storage->getPos64();
    if (here < 0)
        return -1;
    storage->seek64(0, OV::GP::IStorage::eSeekEnd);
    const std::int64_t end = storage->getPos64();
    // Puts the position back, as the caller goes on reading samples from here. With position 40
    // and end 100 the result is 60.
    storage->seek64(here, OV::GP::IStorage::eSeekBegin);
    return end >= here ? end - here : -1;
}

} // namespace

// Both pointers refer to members of this same object until external channels are set.
ConstAudioBlock::ConstAudioBlock() noexcept : m_ownChannels{}, m_channels(m_ownChannels), m_map(&m_ownMap) {}

ConstAudioBlock::~ConstAudioBlock() { freeBuffers(); }

bool ConstAudioBlock::hasChannelPointers() const noexcept
{
    if (m_channels == nullptr)
        return false;
    for (std::uint32_t c = 0; c < m_numChannels; ++c)
        if (m_channels[c] != nullptr)
            return true;
    return false;
}

void ConstAudioBlock::freeBuffers() noexcept
{
    if (!m_ownsBuffers)
        return;
    for (std::uint32_t c = 0; c < kMaxChannels; ++c) {
        // The allocator must get back the address it handed out, so the distance added by advance
        // is taken off first. Callers reset m_startOffset only after this call.
        if (m_ownChannels[c] != nullptr)
            freeChannel(m_ownChannels[c] - m_startOffset);
        m_ownChannels[c] = nullptr;
    }
}

void ConstAudioBlock::clearChannelStates() noexcept
{
    for (ChannelState& s : m_states)
        s = ChannelState{};
}

AudioBlock::AudioBlock(std::uint32_t channels, std::uint32_t frames) noexcept { allocateBuffers(channels, frames); }

void AudioBlock::allocateBuffers(std::uint32_t channels, std::uint32_t frames) noexcept
{
    // Must come before the offset and ownership flag are overwritten, since freeing depends on
    // both.
    freeBuffers();
    m_channels = m_ownChannels;
    m_numChannels = std::min(channels, kMaxChannels);
    m_capacity = frames;
    m_frames = frames;
    m_startOffset = 0;
    m_ownsBuffers = true;
    for (float*& p : m_ownChannels)
        p = nullptr;
    // With zero frames the pointers stay null, and hasChannelPointers then reports false.
    if (frames > 0) {
        for (std::uint32_t c = 0; c < m_numChannels; ++c)
            m_ownChannels[c] = allocateChannel(frames);
    }
    clearChannelStates();
}

void AudioBlock::freeOwnedBuffers() noexcept
{
    freeBuffers();
    m_ownsBuffers = false;
    m_capacity = 0;
    m_frames = 0;
    m_numChannels = 0;
    m_startOffset = 0;
    m_channels = m_ownChannels;
}

void AudioBlock::setExternalChannels(float** channels, std::uint32_t numChannels, std::uint32_t frames) noexcept
{
    // Releases the block's own buffers and clears the ownership flag, so the destructor never
    // frees the caller's memory.
    freeOwnedBuffers();
    // The pointer array is kept, not copied: it must stay valid while the block uses it, and
    // advance and rewind change its entries in place.
    m_channels = channels;
    m_numChannels = std::min(numChannels, kMaxChannels);
    m_capacity = frames;
    m_frames = frames;
    clearChannelStates();
}

void AudioBlock::setChannelOff(std::uint32_t c, bool off) noexcept
{
    // Channel 70, for example, is bit 6 of word 1.
    const std::uint64_t bit = std::uint64_t{1} << (c & 63);
    if (off)
        m_offMask[c >> 6] |= bit;
    else
        m_offMask[c >> 6] &= ~bit;
}

void AudioBlock::setConstant(std::uint32_t c, float value) noexcept
{
    // Only records the claim; no samples are written, so the buffer has to hold this value
    // already.
    m_states[c].constant = true;
    m_states[c].constantValue = value;
}

void AudioBlock::applyMask(std::uint32_t mask) noexcept
{
    // All ones switches the whole block inactive and leaves the per-channel bits as they were. Any
    // other mask activates it: 0x5 turns channels 0 and 2 off and all others on.
    if (mask == 0xFFFFFFFFu) {
        m_inactive = true;
        return;
    }
    m_inactive = false;
    m_offMask[0] = mask;
    for (std::uint32_t w = 1; w < kOffWords; ++w)
        m_offMask[w] = 0;
}

void AudioBlock::advance(std::uint32_t frames) noexcept
{
    // With capacity and frames at 512, advancing by 128 leaves 384 of each and an offset of 128.
    // The limit keeps the capacity from wrapping below zero.
    frames = std::min(frames, m_capacity);
    for (std::uint32_t c = 0; c < m_numChannels; ++c)
        if (m_channels[c] != nullptr)
            m_channels[c] += frames;
    m_startOffset += static_cast<std::int32_t>(frames);
    m_capacity -= frames;
    m_frames = m_frames > frames ? m_frames - frames : 0;
}

void AudioBlock::rewind() noexcept
{
    if (m_startOffset == 0)
        return;
    for (std::uint32_t c = 0; c < m_numChannels; ++c)
        if (m_channels[c] != nullptr)
            m_channels[c] -= m_startOffset;
    // Capacity returns to its full size, but m_frames keeps the value advance left.
    m_capacity += static_cast<std::uint32_t>(m_startOffset);
    m_startOffset = 0;
    for (ChannelState& s : m_states)
        s.constant = false;
}

void AudioBlock::clip(std::uint32_t offset, std::uint32_t frames, float limit) noexcept
{
    if (m_channels == nullptr || offset >= m_capacity)
        return;
    const std::uint32_t count = std::min(frames, m_capacity - offset);
    for (std::uint32_t c = 0; c < m_numChannels; ++c) {
        float* samples = m_channels[c];
        if (isChannelOff(c) || samples == nullptr)
            continue;
        ChannelState& state = m_states[c];
        // Read before the writer count is raised, because a count above zero means the samples are
        // being changed and the constant cannot be relied on.
        const bool keepConstant = state.constant && state.writers == 0 && frames == m_frames;
        ++state.writers;
        clampSamples(samples + offset, count, limit);
        --state.writers;
        state.constant = false;
        if (keepConstant) {
            state.constant = true;
            // A constant 1.5 clipped at 1.0 stays constant, now with the value 1.0.
            state.constantValue = clamp(state.constantValue, limit);
        }
    }
}

void AudioBlock::copy(const ConstAudioBlock& source, std::uint32_t destOffset, std::uint32_t sourceOffset,
                      std::uint32_t frames) noexcept
{
    // Never past either buffer, whatever the caller asks for.
    std::uint32_t count = destOffset < m_capacity ? std::min(frames, m_capacity - destOffset) : 0;
    const std::uint32_t sourceCapacity = source.getCapacity();
    // The smaller room wins: with 128 frames left here and 64 in the source, 64 are copied.
    count = sourceOffset < sourceCapacity ? std::min(count, sourceCapacity - sourceOffset) : 0;

    if (source.isActive() && source.hasChannelPointers()) {
        m_inactive = false;
        // The source's off bits replace this block's, and channels that are off keep their old
        // samples.
        for (std::uint32_t w = 0; w < kOffWords; ++w)
            m_offMask[w] = source.getOffMaskWord(w);
        // A constant describes the entire channel, so it is carried over only by a copy of all the
        // source's frames from start to start.
        const bool whole = destOffset == 0 && sourceOffset == 0 && frames == source.getFrames();
        const std::uint32_t channels = std::min(m_numChannels, source.getNumChannels());
        for (std::uint32_t c = 0; c < channels; ++c) {
            const float* from = source.getChannel(c);
            float* to = m_channels[c];
            if (isChannelOff(c) || from == nullptr || to == nullptr)
                continue;
            ChannelState& state = m_states[c];
            ++state.writers;
            std::memcpy(to + destOffset, from + sourceOffset, std::size_t{count} * sizeof(float));
            --state.writers;
            state.constant = false;
            const ChannelState& sourceState = source.getChannelState(c);
            if (whole && sourceState.constant && sourceState.writers == 0) {
                state.constant = true;
                state.constantValue = sourceState.constantValue;
            }
        }
    } else {
        // Without usable source audio the samples stay untouched and the block is marked inactive
        // instead.
        m_inactive = true;
    }
    // Writing into the middle of a longer block does not shorten it.
    m_frames = std::max(m_frames, destOffset + count);

    SourceTargetMap& map = *m_map;
    const SourceTargetMap& from = source.getSourceTargetMap();
    map.reset();
    const std::int64_t low = destOffset;
    const std::int64_t high = std::int64_t{destOffset} + frames;
    for (int i = 0; i < SourceTargetMap::kEntries; ++i) {
        const SourceTargetMap::Entry& e = from.entry(i);
        // Occupied entries come first, so the first free one ends the list.
        if (e.position == SourceTargetMap::kFree)
            break;
        if (e.position >= low && e.position <= high)
            map.add(e.position, e.value);
    }
    map.setHeader(from.header());
    map.move(static_cast<std::int32_t>(sourceOffset));
}

void AudioBlock::save(OV::GP::Stream& stream) const
{
    // Marks the record format; load reads samples only after finding this 1.
    stream.writeU32(1);
    stream.writeU32(m_frames);
    stream.writeU32(m_numChannels);
    for (std::uint32_t c = 0; c < m_numChannels; ++c) {
        const float* samples = m_channels[c];
        // A channel without a buffer is written as zeros, so the sample count always matches the
        // header.
        for (std::uint32_t i = 0; i < m_frames; ++i)
            stream.writeF32(samples != nullptr ? samples[i] : 0.0f);
    }
}

void AudioBlock::load(OV::GP::Stream& stream)
{
    if (stream.readU32() == 1) {
        const std::uint32_t frames = stream.readU32();
        const std::uint32_t channels = stream.readU32();
        // A record claiming more samples than the stream holds is refused before anything is
        // allocated for it.
        const std::int64_t remaining = remainingBytes(stream);
        // Computed in 64 bits: two channels of 0x80000000 frames would wrap to 0 in 32 bits and
        // pass the size test.
        const std::uint64_t needed = std::uint64_t{frames} * channels * sizeof(float);
        if (channels <= kMaxChannels && remaining >= 0 && needed <= static_cast<std::uint64_t>(remaining)) {
            if (m_numChannels < channels || m_capacity < frames) {
                const std::uint32_t before = m_numChannels;
                // Loading never lowers the channel count; channels beyond the record's stay in the
                // block.
                const std::uint32_t keep = std::max(m_numChannels, channels);
                allocateBuffers(keep, frames);
                if (keep != before)
                    m_layout = layoutOfChannelCount(keep);
            }
            m_frames = frames;
            for (std::uint32_t c = 0; c < channels; ++c) {
                float* samples = m_channels[c];
                for (std::uint32_t i = 0; i < frames; ++i) {
                    // Read even when the channel has no buffer, so that the following channels
                    // start at the right place in the stream.
                    const float v = stream.readF32();
                    if (samples != nullptr)
                        samples[i] = v;
                }
            }
        }
    }
    // Runs for a refused record too, so earlier constant claims are dropped in every case.
    clearChannelStates();
}

} // namespace OV::AB
