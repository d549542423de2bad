#pragma once
// RIFF/WAVE files of given values for tests of sample analysis and editing: every PCM width and
// 32-bit float, written to a temporary folder and loaded through the sample reader.

#include "Core/BFileName.h"
#include "Engine/Samples/BSample.h"

#include "FileNameText.h"
#include "TestSupport.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace tessora::test {

// Stored layouts of the test files: tag 1 PCM of 8 (unsigned), 16, 24, 32 bits; tag 3 float.
struct WaveFormat {
    unsigned tag;
    unsigned bits;
    BSampleEnums::SampleDataType type; // what the reader makes of it
};
inline constexpr WaveFormat kWave8{1, 8, BSampleEnums::kUInt8};
inline constexpr WaveFormat kWave16{1, 16, BSampleEnums::kInt16};
inline constexpr WaveFormat kWave24{1, 24, BSampleEnums::kInt24};
inline constexpr WaveFormat kWave32{1, 32, BSampleEnums::kInt32};
inline constexpr WaveFormat kWaveFloat{3, 32, BSampleEnums::kFloat32};

// value(frame, channel) in -1..1, stored as the reader scales it back (x 128, 32768, ...).
inline std::string waveFile(const WaveFormat& format, unsigned channels, unsigned frames, unsigned rate,
                            const std::function<double(int, int)>& value)
{
    auto put = [](std::string& s, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s += char((v >> (8 * i)) & 0xFF);
    };
    const int bytes = static_cast<int>(format.bits / 8);
    std::string data;
    for (unsigned f = 0; f < frames; ++f)
        for (unsigned c = 0; c < channels; ++c) {
            const double v = value(static_cast<int>(f), static_cast<int>(c));
            if (format.tag == 3) {
                const float x = static_cast<float>(v);
                std::uint32_t u;
                std::memcpy(&u, &x, 4);
                put(data, u, 4);
            } else if (format.bits == 8) {
                put(data, static_cast<std::uint64_t>(std::lround(std::fmin(std::fmax(v * 128.0 + 128.0, 0.0), 255.0))), 1);
            } else {
                const double scale = std::ldexp(1.0, static_cast<int>(format.bits) - 1);
                const double q = std::fmin(std::fmax(std::round(v * scale), -scale), scale - 1.0);
                put(data, static_cast<std::uint64_t>(static_cast<std::int64_t>(q)), bytes);
            }
        }
    std::string fmt;
    put(fmt, format.tag, 2);
    put(fmt, channels, 2);
    put(fmt, rate, 4);
    put(fmt, std::uint64_t{rate} * channels * bytes, 4);
    put(fmt, channels * bytes, 2);
    put(fmt, format.bits, 2);
    std::string body = "WAVEfmt ";
    put(body, fmt.size(), 4);
    body += fmt + "data";
    put(body, data.size(), 4);
    body += data;
    if (data.size() & 1)
        body += '\0';
    std::string file = "RIFF";
    put(file, body.size(), 4);
    return file + body;
}

// Writes the file into `dir` and loads it whole into `sample` (constructed on the file's name).
struct LoadedWave {
    explicit LoadedWave(const TempDir& dir, const std::string& name, const WaveFormat& format, unsigned channels,
                        unsigned frames, unsigned rate, const std::function<double(int, int)>& value)
        : sample(pathOf(dir.write(name, waveFile(format, channels, frames, rate, value))))
    {
        loadResult = sample.LoadSample(false, nullptr, nullptr);
    }
    BSample sample;
    int loadResult = -1;
};

// A mono float file of `frames` frames of a 441 Hz sine at half scale: 100 frames a period at
// 44.1 kHz, so that where a voice's signal goes quiet shows to the frame.
inline std::string sineWave441(unsigned frames, unsigned rate)
{
    return waveFile(kWaveFloat, 1, frames, rate, [rate](int f, int) {
        return 0.5 * std::sin(2.0 * 3.14159265358979323846 * 441.0 * f / rate);
    });
}

// The stored bytes of a sample held whole in memory.
inline std::string storedBytes(const BSample& sample)
{
    const auto* p = static_cast<const char*>(sample.GetBlock(0, BSample::kBlockResident));
    const int bytes = BSampleEnums::GetBytesPerSample(sample.settings.dataType);
    return p == nullptr ? std::string()
                        : std::string(p, static_cast<std::size_t>(sample.settings.numFrames) * sample.settings.numChannels * bytes);
}

// Frame f, channel c as the analyses read it.
inline float frameValue(BSample& sample, int f, int c)
{
    float v = 0.0f;
    float* out = &v;
    return sample.GetFrameRegionF32(f, f + 1, c, c + 1, &out) ? v : NAN;
}

} // namespace tessora::test
