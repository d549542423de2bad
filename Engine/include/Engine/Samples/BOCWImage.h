#pragma once
// BOCWImage: a whole compressed-wave file held in memory (header, block-offset table, block
// groups), checked in full before anything is decoded and decoded group by group, mid/side
// pairs recombined. Used to verify what the writer produced and to take apart images from
// outside; the sample loading path reads files through the sample's own readers instead.
// Refers to the caller's bytes, which must outlive it; one thread at a time ([control]).

#include "Engine/Samples/BOCWFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class BOCWImage {
public:
    // Checks the image of `size` bytes at `data`: 0; 2 when it ends before the header, the table
    // or the block area it announces; 5 for a header the format refuses, a channel count outside
    // 1..16, a negative frame count, a table or block area placed over the header or the table,
    // a table that does not step by its groups' block sizes, a block without the block magic, or
    // a width the file's bit depth never gives (delta 2..B-1, plain -B). Nothing is kept on an
    // error.
    int Open(const void* data, std::size_t size);

    const BOCWFileHeader& GetHeader() const noexcept { return m_header; }
    int GetNumGroups() const noexcept { return m_groups; }
    int GetNumChannels() const noexcept { return m_header.numChannels; }
    int GetNumFrames() const noexcept { return m_header.numFrames; }

    // Group `group` (0 <= group < GetNumGroups()) into out[c][0..511] for every channel, each
    // 16-byte aligned; mid/side when channel 0's block of a two-channel file says so.
    void DecodeGroup(int group, float* const* out) const noexcept;
    // Open, then every frame into planar (channel c at c x frames), the padding dropped.
    int DecodeAll(const void* data, std::size_t size, std::vector<float>& planar);

private:
    const unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    BOCWFileHeader m_header;
    int m_groups = 0;
    std::vector<std::uint32_t> m_table; // group offsets from the block area, entry N its size
};
