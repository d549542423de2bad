/*
 * Makes constant and sine signals, runs signals through an effect in blocks, and measures the peak
 * of a result. The working buffers belong to runBlocks and the effect is only handed pointers to
 * them, so they are refilled and passed again before each Process call.
 */
#pragma once
// Drives a dynamics effect block by block in place, under the real-time guard, and collects its
// output per channel.

#include "Engine/Voice/BProcessData.h"
#include "Engine/Model/BSoundObj.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "../AudioSide.h"

namespace dynamics_test {

using Signal = std::vector<std::vector<float>>; // [channel][frame]

// The length is taken from channel 0, so the other channels must be at least as long, and block
// must be above 0 or the loop would not advance. The last block may be short: 1000 frames in
// blocks of 256 end with one of 232.
inline Signal runBlocks(BSoundObj& fx, const Signal& input, int block)
{
    const int channels = static_cast<int>(input.size());
    const std::size_t frames = channels > 0 ? input[0].size() : 0;
    Signal out(input.size());
    std::vector<std::vector<float>> buffers(input.size(), std::vector<float>(static_cast<std::size_t>(block)));
    auto pd = std::make_unique<BProcessData>();
    fx.SetNumChannels(channels);
    for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), frames - start));
        for (int c = 0; c < channels; ++c) {
            std::copy_n(input[static_cast<std::size_t>(c)].begin() + static_cast<std::ptrdiff_t>(start), n,
                        buffers[static_cast<std::size_t>(c)].begin());
            fx.SetSourceBuffer(buffers[static_cast<std::size_t>(c)].data(), c);
        }
        fx.SetBlockSize(n);
        // The output overwrites the copied input in buffers, which is where it is collected from
        // below; the caller's input stays unchanged.
        fx.SetDestBufToSrcBuf(channels);
        audioSide([&] { fx.Process(*pd, true); });
        for (int c = 0; c < channels; ++c)
            out[static_cast<std::size_t>(c)].insert(out[static_cast<std::size_t>(c)].end(),
                                                    buffers[static_cast<std::size_t>(c)].begin(),
                                                    buffers[static_cast<std::size_t>(c)].begin() + n);
    }
    return out;
}

inline std::vector<float> constant(std::size_t frames, float value) { return std::vector<float>(frames, value); }

inline std::vector<float> sine(std::size_t frames, float amplitude, float hz, float rate = 44100.0f)
{
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(6.283185307179586 * hz * static_cast<double>(i) / rate));
    return v;
}

// Frames before from are skipped, for instance while an effect settles. With none left the result
// is 0.
inline float peakOf(const std::vector<float>& v, std::size_t from = 0)
{
    float p = 0.0f;
    for (std::size_t i = from; i < v.size(); ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

} // namespace dynamics_test
