// The beat machine over slice tables and loop regions as instrument files give them: any marker
// positions and nominal times, any region starts, lengths, counts and modes, any speed, ratio,
// attack and release. A render must stay inside the table and the sample, never spin, produce
// finite frames only inside the block and report a frame count within it.
// Input: speed, ratio and modulation bytes, attack and release (int16 each), the fill variant,
// a key-release frame, eight regions of four int32, then markers of {int32 position, float32 time}.

#include "FuzzSupport.h"

#include "Core/BFileName.h"
#include "Core/BPoolMem.h"
#include "Engine/Machine/BSlice.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kFrames = 3000;
constexpr int kBlock = 1024;
constexpr int kBlocks = 6;
constexpr std::size_t kHeader = 12 + 8 * 16;

// Takes values from the input front to back. A read that does not fit gives a zero value and still
// moves the position on, so callers compare the position with the size themselves. The memcpy
// allows values at unaligned offsets.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    template <class T>
    T next()
    {
        T v{};
        if (at + sizeof(T) <= size)
            std::memcpy(&v, data + at, sizeof(T));
        at += sizeof(T);
        return v;
    }
};

// The sample, cache and voice that the renders read from, built once and shared by all inputs of
// the process. Voice and cache point at each other and the voice at the sample, all members of
// this object, so it must not be copied or moved.
struct Rig {
    Rig()
    {
        if (BPoolMem::globalPoolMem == nullptr) {
            auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
            pool->AddNewArena(32u << 20);
            BPoolMem::globalPoolMem = pool;
        }
        std::vector<float> audio(2 * kFrames);
        // One sine runs on through all 6000 values, so the two channels do not hold the same
        // audio.
        for (int f = 0; f < 2 * kFrames; ++f)
            audio[f] = std::sin(0.01f * static_cast<float>(f));
        sample.SetAudioF32(audio.data(), kFrames, 2, 44100);
        storage->AttachTo(*cache);
        cache->voice = &voice;
        voice.sample = &sample;
        voice.pcmCache = cache.get();
    }
    BSample sample{BFileName("beat.wav", false)};
    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    std::unique_ptr<BPCMCache> cache = std::make_unique<BPCMCache>();
    std::unique_ptr<BPCMCacheStorage> storage = std::make_unique<BPCMCacheStorage>();
    BVoice voice;
};

// Appends the lowest byte first, which is how the reader's memcpy takes it back on a little-endian
// machine.
void put32(fuzz::Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

fuzz::Bytes table(std::uint8_t speed, std::uint8_t variant, const std::vector<std::int32_t>& region,
                  const std::vector<int>& markers)
{
    fuzz::Bytes b = {speed, 128, 128, 0, 32, 0, 88, 2, variant, 0, 200, 0};
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 4; ++k)
            put32(b, r == 0 && !region.empty() ? static_cast<std::uint32_t>(region[k]) : 0u);
    for (int m : markers) {
        put32(b, static_cast<std::uint32_t>(m));
        float t = static_cast<float>(m);
        std::uint32_t bits;
        std::memcpy(&bits, &t, 4);
        put32(b, bits);
    }
    return b;
}

fuzz::Seeds seeds()
{
    return {
        {"plain", table(64, 0, {}, {0, 1000, 2000, 3000})},
        {"region", table(64, 1, {1, 2, 2, 3}, {0, 500, 1000, 1500, 2000})},
        {"until_release", table(100, 2, {0, 3, 0, 4}, {0, 10, 20, 2900})},
        {"zero_length", table(0, 0, {0, 2, 0, 3}, {5, 5, 5})},
    };
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static Rig rig;
    if (size < kHeader)
        return 0;
    Reader in{bytes, size};
    const double speed = in.next<std::uint8_t>() / 64.0;            // 0 .. 4
    // The offset keeps the ratio above zero: byte 0 gives 0.05 and byte 32 gives 1.05.
    const float ratio = 0.05f + in.next<std::uint8_t>() / 32.0f;     // 0.05 .. 8
    const float modulation = (in.next<std::uint8_t>() - 128) / 32.0f; // beyond the +-1.5 hold
    const auto attack = static_cast<std::int32_t>(in.next<std::int16_t>());
    const auto release = static_cast<std::int32_t>(in.next<std::int16_t>());
    const int variant = in.next<std::uint8_t>() % 3;
    const int releaseAt = in.next<std::uint16_t>();
    in.next<std::uint8_t>();

    BSampleInfo info;
    for (int r = 0; r < 8; ++r) {
        BLoop& loop = info.loops.loops[r];
        loop.loopStart = in.next<std::int32_t>();
        loop.loopLength = in.next<std::int32_t>();
        loop.loopCount = in.next<std::int32_t>();
        loop.SetLoopMode(in.next<std::int32_t>());
    }
    std::vector<BSliceEntry> markers;
    // Each marker takes eight bytes and a shorter tail is ignored. The cap of 4096 bounds the work
    // that one input can cause.
    while (in.at + 8 <= size && markers.size() < 4096) {
        BSliceEntry e;
        e.position = in.next<std::int32_t>();
        // Any bit pattern is possible here, so the time may be NaN or infinite.
        e.positionF = in.next<float>();
        markers.push_back(e);
    }
    // A refused table is a valid outcome and ends the input; only accepted ones are rendered.
    if (!info.SetSliceList(kFrames, markers.data(), static_cast<int>(markers.size())))
        return 0;

    BSlice machine;
    machine.Initialize(44100.0f);
    // The machine is given the address of this local, as it is with speedValues below, so both
    // have to stay alive and in place until the last block is rendered.
    machine.grainInfo = &info;
    machine.SetSpeed(speed);
    machine.sliceAttack = attack;
    machine.sliceRelease = release;
    float speedValues[32];
    for (float& v : speedValues)
        v = modulation;
    machine.speedModulationData = speedValues;
    machine.Reset(0.0);

    // Each channel has one float more than a block, which holds the guard value checked after
    // every fill.
    static float outputs[2][kBlock + 1];
    static float ratios[kBlock];
    for (int i = 0; i < kBlock; ++i)
        ratios[i] = 0.5f + static_cast<float>(i % 7) * 0.25f;
    float* out[16] = {outputs[0], outputs[1]};
    int rendered = 0;
    // Looped regions may never reach an end, so the render stops after six blocks, 6144 frames, at
    // the latest.
    for (int b = 0; b < kBlocks && !machine.EndReached(); ++b) {
        outputs[0][kBlock] = outputs[1][kBlock] = 12345.0f;
        // Goes in as the block size and comes back as the number of frames not rendered: 24 left
        // over means the first 1000 frames are checked below.
        int frames = kBlock;
        if (variant == 0)
            machine.FillBufferFast_fwd(*rig.data, &rig.voice, out, frames);
        else if (variant == 1)
            machine.FillBufferResampled_fwd(*rig.data, &rig.voice, out, ratio, frames);
        else
            machine.FillBufferResampledMod_fwd(*rig.data, &rig.voice, out, ratios, ratio, frames);
        // The guard is stored and compared as the same exact float, so a plain inequality shows
        // whether a fill wrote past the block.
        if (frames < 0 || frames > kBlock || outputs[0][kBlock] != 12345.0f || outputs[1][kBlock] != 12345.0f)
            __builtin_trap();
        for (int c = 0; c < 2; ++c)
            for (int f = 0; f < kBlock - frames; ++f)
                if (!std::isfinite(outputs[c][f]))
                    __builtin_trap();
        rendered += kBlock;
        // True for at most one block, the one in which the release frame is reached: 1500 releases
        // the key after the second block, when rendered goes from 1024 to 2048. A value of 0 or
        // one above 6144 never releases it.
        if (rendered >= releaseAt && rendered - kBlock < releaseAt)
            machine.KeyReleased();
    }
    return 0;
}
