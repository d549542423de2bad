#pragma once
// Counts the bytes of an instrument's samples with each sample counted once, for the patch
// saver and the zone-list writer. Loading or saving thread only.

#include "Engine/Samples/BSample.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace BProgramChunk {

// The bytes of the samples of an instrument's zones, each sample counted once. The samples seen
// are kept in a table of their addresses, filled at most two thirds, rather than marked in the
// samples: a mark is an atomic write to a line of every sample, twice. A sample's slot can be
// fetched ahead with the sample.
class SampleBytesCounter {
public:
    explicit SampleBytesCounter(std::size_t mostSamples)
    {
        if (mostSamples == 0)
            return;
        std::size_t slots = 16;
        while (2 * slots < 3 * mostSamples)
            slots *= 2;
        m_seen.assign(slots, nullptr);
        m_mask = slots - 1;
    }

    bool active() const noexcept { return !m_seen.empty(); }

    [[gnu::always_inline]] void prefetch(const BSample* sample) const noexcept
    {
        __builtin_prefetch(&m_seen[home(sample)]);
    }

    void add(const BSample& sample) noexcept
    {
        std::size_t slot = home(&sample);
        while (m_seen[slot] != nullptr && m_seen[slot] != &sample)
            slot = (slot + 1) & m_mask;
        if (m_seen[slot] == &sample)
            return;
        m_seen[slot] = &sample;
        if (sample.fullSize > 0)
            m_total += static_cast<std::uint64_t>(sample.fullSize);
    }

    std::uint64_t total() const noexcept { return m_total; }

private:
    std::size_t home(const BSample* sample) const noexcept
    {
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(sample));
        return static_cast<std::size_t>((address >> 4) * 0x9E3779B97F4A7C15ull >> 32) & m_mask;
    }

    std::vector<const BSample*> m_seen;
    std::size_t m_mask = 0;
    std::uint64_t m_total = 0;
};

} // namespace BProgramChunk
