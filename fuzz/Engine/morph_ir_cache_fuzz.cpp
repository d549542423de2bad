// Morph-filter companion files ("odx") from outside: a damaged, short, foreign-order or
// mismatching file must only be refused (a recomputation follows), never read past its end or
// into buffers it does not fit. The first input byte gives the sample's channel count (1 or 2);
// the rest is the companion file. Seeds are files our own writer made.

#include "EngineFuzzSupport.h"

#include "Engine/Samples/BSample.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>

namespace {

// The sample whose companion file the harness writes: its audio file needs not exist.
BSample& sampleWith(int channels)
{
    static fuzz::ScratchFile audio("-odx.wav");
    static BSample sample(audio.name());
    sample.numChannels = channels;
    return sample;
}

void fillBuffers(BSample& sample)
{
    sample.FreeMorphIRBuffers();
    const std::size_t values = static_cast<std::size_t>(sample.numChannels) * BSample::kMorphIRValues;
    for (int k = 0; k < 2; ++k) {
        auto* rows = static_cast<BComplex*>(::operator new(values * sizeof(BComplex), std::nothrow));
        for (std::size_t i = 0; rows != nullptr && i < values; ++i)
            rows[i] = {std::sin(0.01f * static_cast<float>(i + k)), static_cast<float>(i % 17)};
        sample.morphIRBuffers[k] = rows;
    }
}

fuzz::Bytes swapped(fuzz::Bytes file)
{
    auto swap = [&](std::size_t at, int width) { std::reverse(file.begin() + at, file.begin() + at + width); };
    for (std::size_t at : {0, 4, 8, 12, 20, 24, 28, 32})
        swap(at, 4);
    swap(16, 2);
    swap(18, 2);
    for (std::size_t at = 60; at + 4 <= file.size(); at += 4)
        swap(at, 4);
    return file;
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    for (int channels : {1, 2}) {
        BSample& sample = sampleWith(channels);
        fillBuffers(sample);
        if (sample.WriteDYX_IR(5, 1.5f, 0.1f, 0.9f) != 0)
            continue;
        fuzz::Bytes file = fuzz::slurp(sample.GetDYX_IRFileName().getOSPath());
        fuzz::Bytes seed{static_cast<std::uint8_t>(channels - 1)};
        seed.insert(seed.end(), file.begin(), file.end());
        out.emplace_back("odx-" + std::to_string(channels), seed);
        fuzz::Bytes other{static_cast<std::uint8_t>(channels - 1)};
        const fuzz::Bytes foreign = swapped(file);
        other.insert(other.end(), foreign.begin(), foreign.end());
        out.emplace_back("odx-swapped-" + std::to_string(channels), other);
        sample.FreeMorphIRBuffers();
    }
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    BSample& sample = sampleWith(1 + (data[0] & 1));
    const std::string path = sample.GetDYX_IRFileName().getOSPath();
    static const bool folderMade = [&] {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        return true;
    }();
    (void)folderMade;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    const bool recalc = sample.NeedsRecalcDYX_IR(5, 1.5f, 0.1f, 0.9f);
    const int read = sample.ReadDYX_IR();
    // A file valid enough to be read is one of exactly this sample's length.
    const std::size_t expected = 60 + static_cast<std::size_t>(sample.numChannels) * BSample::kMorphIRChannelBytes;
    if (read == 0 && size - 1 != expected)
        __builtin_trap();
    if (!recalc && read != 0)
        __builtin_trap();
    if (read == 0) {
        // Every value of both arrays is reachable.
        float sum = 0.0f;
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < sample.numChannels * BSample::kMorphIRValues; ++i)
                sum += sample.morphIRBuffers[k][i].re;
        (void)sum;
    }
    sample.FreeMorphIRBuffers();
    return 0;
}
