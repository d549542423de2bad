#pragma once
// Compressed-wave files written by the project's own writer, as seeds of the harnesses that
// read such files.

#include "FuzzSupport.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BOCWWrite.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace fuzz {

// A file of `frames` frames of `channels` channels in `type`, the audio shaped by `seed`.
inline Bytes encodeOCW(std::int32_t type, int channels, int frames, int seed)
{
    std::vector<float> planar(static_cast<std::size_t>(channels) * frames);
    for (std::size_t i = 0; i < planar.size(); ++i) {
        const double t = static_cast<double>(i % static_cast<std::size_t>(frames));
        // A tone, a quiet stretch and a burst of noise, so that the groups hold several widths.
        double x = 0.5 * std::sin(t * 0.003 * (seed + 1));
        if ((i / 300) % 3 == 1)
            x *= 1e-4;
        if ((i / 300) % 3 == 2)
            x = static_cast<double>(static_cast<int>((i * 2654435761u) >> 16) % 65536 - 32768) / 32768.0;
        planar[i] = type == BSampleEnums::kInt16 ? static_cast<float>(std::floor(x * 32767.0) / 32768.0)
                    : type == BSampleEnums::kInt24 ? static_cast<float>(std::floor(x * 8388607.0) / 8388608.0)
                                                   : static_cast<float>(x);
    }
    BSample sample(BFileName("/seed.wav", false));
    sample.settings.infoValid = true;
    sample.settings.dataType = type;
    sample.settings.numChannels = channels;
    sample.settings.numFrames = frames;
    sample.settings.sampleRate = 44100;
    if (frames > 0)
        sample.SetAudioF32(planar.data(), frames, channels, 44100);
    BOCWWrite writer;
    BFileMem file;
    if (writer.SetData(&sample) != 0 || file.OpenMem(nullptr, 0, true) != 0 || writer.Write(file) != 0)
        return {};
    const auto* data = static_cast<const std::uint8_t*>(file.GetInternalBuffer());
    return Bytes(data, data + file.GetLenBytes());
}

} // namespace fuzz
