#pragma once
// Samples held in memory for the compressed-wave suites, and their coded images: a sample of a
// given data type whose planar floats are set directly, coded by the writer into a memory file.

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BOCWWrite.h"
#include "gp/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tessora::test {

using Bytes = std::vector<std::uint8_t>;

// A resident sample of `type` with channel c's frames at planar[c * frames]; no audio for 0 frames.
inline std::unique_ptr<BSample> ocwSample(std::int32_t type, int channels, int frames, const std::vector<float>& planar,
                                          int rate = 48000)
{
    auto sample = std::make_unique<BSample>(BFileName("/x/source.wav", false));
    sample->settings.infoValid = true;
    sample->settings.dataType = type;
    sample->settings.numChannels = channels;
    sample->settings.numFrames = frames;
    sample->settings.sampleRate = rate;
    if (frames > 0) {
        EXPECT_TRUE(sample->SetAudioF32(planar.data(), frames, channels, rate));
    }
    return sample;
}

// The file the writer makes of `sample`, as bytes.
inline Bytes ocwImage(BSample& sample)
{
    BOCWWrite writer;
    EXPECT_EQ(writer.SetData(&sample), 0);
    BFileMem file;
    EXPECT_EQ(file.OpenMem(nullptr, 0, true), 0);
    EXPECT_EQ(writer.Write(file), 0);
    const auto* data = static_cast<const std::uint8_t*>(file.GetInternalBuffer());
    return Bytes(data, data + file.GetLenBytes());
}

inline std::uint32_t u32At(const Bytes& b, std::size_t at) { return OV::GP::ByteOrder::loadLE32(b.data() + at); }
inline std::int16_t i16At(const Bytes& b, std::size_t at)
{
    return static_cast<std::int16_t>(OV::GP::ByteOrder::loadLE16(b.data() + at));
}
inline void putU32(Bytes& b, std::size_t at, std::uint32_t v) { OV::GP::ByteOrder::storeLE32(b.data() + at, v); }

} // namespace tessora::test
