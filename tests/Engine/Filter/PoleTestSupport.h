#pragma once
// Shared checks for filters with four-lane loops: counting designs, and running loud noise block
// by block so the lane and scalar paths can be compared sample for sample.

#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tessora::test {

// Counts the designs the driver asks of F.
template <typename F>
struct Counting : F {
    void SetFilterInt(float c, float q) override {
        ++designs;
        F::SetFilterInt(c, q);
    }
    int designs = 0;
};

inline std::vector<std::vector<float>> loudNoise(int channels, int frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-3.0f, 3.0f);
    std::vector<std::vector<float>> in(channels, std::vector<float>(frames));
    for (auto& channel : in)
        for (float& v : channel)
            v = noise(rng);
    return in;
}

// Loud noise through `blocks` blocks of `frames`; an adding pass starts each block from 0.5.
template <typename F, typename Setup>
std::vector<std::vector<float>> runNoiseBlocks(int channels, int frames, int blocks, bool simd, bool write,
                                               unsigned seed, Setup setup) {
    SimdScope scope(simd);
    FilterRig<F> rig(channels, 44100.0f);
    setup(rig);
    const auto in = loudNoise(channels, frames * blocks, seed);
    std::vector<std::vector<float>> out(channels);
    for (int b = 0; b < blocks; ++b) {
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < frames; ++n) {
                rig.src[c][n] = in[c][b * frames + n];
                rig.dst[c][n] = write ? 0.0f : 0.5f;
            }
        rig.run(frames, write);
        for (int c = 0; c < channels; ++c)
            out[c].insert(out[c].end(), rig.dst[c].begin(), rig.dst[c].begin() + frames);
    }
    return out;
}

// `run(channels, frames, simd, write)` gives the output of 12 blocks; the lane and scalar loops
// must agree exactly. 31 frames stay scalar; 32 on three channels is one group with lane 3 empty;
// six channels are a group of four and one of two.
template <typename Run>
void expectFourLaneEqualsScalar(const char* label, Run run) {
    struct Case {
        int channels, frames;
        bool write;
    };
    for (const Case c : {Case{3, 31, true}, Case{3, 32, true}, Case{6, 100, true}, Case{5, 64, false}}) {
        const auto simd = run(c.channels, c.frames, true, c.write);
        const auto scalar = run(c.channels, c.frames, false, c.write);
        for (int ch = 0; ch < c.channels; ++ch)
            for (size_t n = 0; n < simd[ch].size(); ++n)
                ASSERT_EQ(simd[ch][n], scalar[ch][n])
                    << label << " " << c.channels << " channels x " << c.frames << ", channel " << ch << " frame " << n;
    }
}

} // namespace tessora::test
