// PCM cache fills over sample files from outside: whatever a loaded file's data holds (plain PCM
// of either byte order, or compressed-wave groups whose channel headers give any width), filling
// every block forwards and reversed, with a cross-fade window, writes only the cache's buffers
// and reads only the data held. The first input byte picks the format and the direction, the
// second and third the fade window; the rest is the file.

#include "EngineFuzzSupport.h"

#include "Engine/Samples/BPCMCache.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"

#include <cmath>
#include <memory>

namespace {

void put16le(fuzz::Bytes& b, unsigned v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); }
void put32le(fuzz::Bytes& b, unsigned v) { put16le(b, v & 0xFFFF); put16le(b, v >> 16); }

fuzz::Bytes withPrefix(std::uint8_t selector, const fuzz::Bytes& file)
{
    fuzz::Bytes out{selector, 40, 90};
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

// A stereo compressed-wave file of plain 16-bit blocks, the first group flagged mid/side.
fuzz::Bytes ocwStereo(int frames)
{
    const int groups = (frames + 511) / 512;
    const unsigned blockSize = 16 + 64 * 16;
    fuzz::Bytes f;
    put32le(f, 0xD69EA801u); put32le(f, 305); put16le(f, 2); put16le(f, 16); put32le(f, 44100);
    put32le(f, frames); put32le(f, 120); put32le(f, 120 + 4 * (groups + 1)); put32le(f, 2 * groups * blockSize);
    f.resize(120, 0);
    for (int g = 0; g <= groups; ++g)
        put32le(f, 2 * g * blockSize);
    for (int g = 0; g < groups; ++g)
        for (int c = 0; c < 2; ++c) {
            put32le(f, 0x3E9A0C16u); put32le(f, 0); put16le(f, 0xFFF0); put16le(f, g == 0 && c == 0 ? 1 : 0);
            put32le(f, 0);
            for (int i = 0; i < 512; ++i)
                put16le(f, static_cast<unsigned>((g * 512 + i) * (c + 3)));
        }
    return f;
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    out.emplace_back("wav", withPrefix(0, fuzz::monoWave16(1300)));
    out.emplace_back("wav-reversed", withPrefix(4, fuzz::monoWave16(700)));
    out.emplace_back("ocw", withPrefix(2, ocwStereo(1100)));
    out.emplace_back("ocw-reversed", withPrefix(6, ocwStereo(600)));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::ScratchFile files[4] = {fuzz::ScratchFile(".WAV"), fuzz::ScratchFile(".AIF"),
                                         fuzz::ScratchFile(".OCW"), fuzz::ScratchFile(".AIF")};
    static auto storage = std::make_unique<BPCMCacheStorage>();
    static auto process = std::make_unique<BProcessData>();
    (void)fuzz::engine(); // the sample-object pool holds block tables
    if (size < 3)
        return 0;
    const std::uint8_t selector = data[0];
    BSample sample(files[selector & 3].write(data + 3, size - 3));
    if (sample.LoadSample(false, nullptr, nullptr) != BSampleEnums::kOk)
        return 0;
    const int frames = sample.settings.numFrames;
    if (frames <= 0 || frames > 64 * BPCMCache::kFrames)
        return 0;

    BVoice voice;
    voice.sample = &sample;
    voice.playDirection = (selector & 4) ? -1 : 1;
    BPCMCache cache;
    storage->AttachTo(cache);
    cache.Reset(nullptr, &voice);
    cache.fadeStart = data[1] * 8;
    cache.fadeEnd = data[2] * 8;
    cache.readerSlot = (selector >> 3) & 1;
    for (int position = -1; position < frames + BPCMCache::kFrames; position += BPCMCache::kFrames / 2) {
        cache.fillIndex = 1 - cache.fillIndex;
        if (!sample.CachePCM(process.get(), position, cache))
            continue;
        const int b = cache.fillIndex;
        if (cache.bufferStart[b] != -1 && cache.bufferStart[b] % BPCMCache::kFrames != 0)
            __builtin_trap();
        bool ok = false;
        const int channels = sample.settings.numChannels;
        for (int c = 0; c < channels && c < BPCMCache::kMaxChannels; ++c)
            (void)sample.GetFrame(process.get(), cache, std::max(position, 0), c, ok);
    }
    return 0;
}
