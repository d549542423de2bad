#pragma once
// Samples for the writer and cache suites: in-memory samples of a given data type with audio
// that is distinct per frame and channel, and the little-endian byte helpers their files need.

#include "Core/BFileName.h"
#include "Engine/Samples/BSample.h"

#include "FileNameText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tessora::test {

// Channel c's value at frame i: within -1..1, different for neighbouring frames and channels.
inline float sampleValue(int i, int c)
{
    return static_cast<float>(((i * 7 + c * 31) % 255 - 127) / 128.0);
}

// A sample named `path` holding `frames` frames of sampleValue as `type` data at `rate`.
inline std::unique_ptr<BSample> memorySample(const std::string& path, std::int32_t type, int channels, int frames,
                                             int rate = 44100, int rootKey = 60)
{
    auto sample = std::make_unique<BSample>(pathOf(path));
    std::vector<float> planar(static_cast<std::size_t>(channels) * frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            planar[static_cast<std::size_t>(c) * frames + i] = sampleValue(i, c);
    sample->settings.infoValid = true;
    sample->settings.dataType = type;
    sample->settings.numChannels = channels;
    sample->settings.numFrames = frames;
    sample->settings.sampleRate = rate;
    sample->settings.rootKey = rootKey;
    sample->flags |= BSample::kFlagHeaderRead;
    EXPECT_TRUE(sample->SetAudioF32(planar.data(), frames, channels, rate));
    return sample;
}

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::uint32_t le32(const std::string& b, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
inline unsigned le16(const std::string& b, std::size_t at)
{
    return static_cast<unsigned>(static_cast<unsigned char>(b[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

} // namespace tessora::test
