#pragma once
// The pitch shifters' shared random table: 576000 floats uniform in [0, 1), filled once at library
// start-up (a fixed-seed taus88 sequence, so every run reads the same table) and only read
// afterwards, from any thread. PitchShifter names it as its nested RandomTable.

#include <boost/align/aligned_allocator.hpp>

#include <cstddef>
#include <vector>

namespace OV::DSP {

struct PitchShifterRandomTable {
    static constexpr std::size_t kSize = 576000;
    using Storage = std::vector<float, boost::alignment::aligned_allocator<float, 64>>;

    // Fills the table; later calls do nothing. The start-up initialiser calls it; code that may
    // run during static initialisation of another unit calls it first.
    static void init();

    static Storage s_aData;
};

} // namespace OV::DSP
