// Grain machines over marker tables and loop regions from outside: the table as instrument files
// store a slice list, then every grain machine (time machine on the grid and on markers, time
// machine 2, tone machine) rendered over it with the loop region and speed given. Every render
// ends, writes only finite values within the sample's range and leaves a finite target.
// Input: one byte of options (bit 0: exact positions; bits 1-3: speed step), 8 bytes of loop
// start and end (int32 each, -1 for none), 2 bytes of tone period, then the stored list.

#include "EngineFuzzSupport.h"

#include "Engine/Machine/BTimeMachine.h"
#include "Engine/Machine/BTimeMachine2.h"
#include "Engine/Machine/BToneMachine.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kFrames = 3000;

// Low byte first, whatever the host's order. The harness reads the loop fields back with memcpy,
// so they match only on a little-endian host.
void put32(fuzz::Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Builds the 11 fixed bytes, then the stored list: marker count, end position, and a position and
// float for each marker. With no markers that gives 19 bytes, with 31 markers 267.
fuzz::Bytes input(std::uint8_t options, std::int32_t loopStart, std::int32_t loopEnd, std::uint16_t period,
                  std::uint32_t end, const std::vector<std::int32_t>& at, float value)
{
    fuzz::Bytes b{options};
    put32(b, static_cast<std::uint32_t>(loopStart));
    put32(b, static_cast<std::uint32_t>(loopEnd));
    b.push_back(static_cast<std::uint8_t>(period));
    b.push_back(static_cast<std::uint8_t>(period >> 8));
    put32(b, static_cast<std::uint32_t>(at.size()));
    put32(b, end);
    // The float travels as its bit pattern, and every marker of a seed shares the same one.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    for (std::int32_t p : at) {
        put32(b, static_cast<std::uint32_t>(p));
        put32(b, bits);
    }
    return b;
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    std::vector<std::int32_t> periods;
    // Both ends are included, which makes 31 markers, the last exactly on the sample's end.
    for (int p = 0; p <= kFrames; p += 100)
        periods.push_back(p);
    out.emplace_back("periods", input(2, -1, -1, 100, kFrames, periods, 0.0f));
    out.emplace_back("looped", input(4, 500, 900, 64, kFrames, periods, 0.9f));
    out.emplace_back("duplicates", input(0, -1, -1, 16, kFrames, {0, 0, 0, 700, 700}, 1.0f));
    // Options 14 select step 7, speed 3.5. The loop start lies behind its end, and two markers lie
    // beyond the 3000 frames of audio.
    out.emplace_back("past-the-end", input(14, 2900, 100, 300, 1u << 30, {0, 5000, 1 << 30}, 0.7f));
    out.emplace_back("empty", input(2, -1, -1, 100, kFrames, {}, 0.0f));
    return out;
}

// out points into the object's own buffers, so a copied Rig would write into the original's
// memory.
struct Rig {
    Rig()
    {
        std::vector<float> planar(2 * kFrames);
        for (int f = 0; f < kFrames; ++f) {
            // 0.0628 radians a frame is a cycle of about 100 frames, the marker spacing of the
            // "periods" seed.
            planar[f] = static_cast<float>(std::sin(f * 0.0628));
            planar[kFrames + f] = 0.5f * planar[f];
        }
        if (!sample.SetAudioF32(planar.data(), kFrames, 2, 44100))
            std::abort();
        for (int c = 0; c < BPCMCache::kMaxChannels; ++c)
            out[c] = buffers[c];
    }
    void Start()
    {
        voice.Reset();
        voice.sample = &sample;
        voice.pcmCache = &cache;
        storage.AttachTo(cache);
        cache.Reset(nullptr, &voice);
    }

    BSample sample{BFileName("fuzz.wav", false)};
    BPCMCacheStorage storage;
    BPCMCache cache;
    BVoice voice;
    BProcessData data;
    float buffers[BPCMCache::kMaxChannels][1024] = {};
    float* out[BPCMCache::kMaxChannels] = {};
};

Rig& rig()
{
    // Built once and never deleted; Start() prepares the voice and cache again before each render.
    static auto* r = new Rig();
    return *r;
}

// kind picks the fill routine: 0 fast, 1 resampled at a fixed 1.7, 2 resampled with a ratio per
// frame. The machine keeps a pointer to info, so info must outlive the render.
template <class M>
void render(M& machine, const BSampleInfo& info, std::int32_t loopStart, std::int32_t loopEnd, double speed, int kind)
{
    Rig& r = rig();
    r.Start();
    machine.Initialize(44100.0f);
    machine.SetSpeed(speed);
    machine.grainInfo = &info;
    machine.SetAddSpeedRatio(1.0);
    machine.Reset(0.0);
    float ratioData[1024];
    // Cycles through seven ratios from 0.5 to 2.0.
    for (int i = 0; i < 1024; ++i)
        ratioData[i] = 0.5f + static_cast<float>(i % 7) * 0.25f;
    // Three blocks of 1024 make 3072 frames, just over the sample's length, so the loop is bounded
    // even if the end is never reached.
    for (int block = 0; block < 3 && !machine.endReached; ++block) {
        // The loop points go in exactly as the input gave them, unordered and unclamped.
        machine.loopStart = loopStart;
        machine.loopEnd = loopEnd;
        machine.endPos = kFrames;
        machine.wrapped = false;
        int frames = 1024;
        if (kind == 0)
            machine.FillBufferFast_fwd(r.data, r.voice, r.out, frames);
        else if (kind == 1)
            machine.FillBufferResampled_fwd(r.data, r.voice, r.out, 1.7f, frames);
        else
            machine.FillBufferResampledMod_fwd(r.data, r.voice, r.out, ratioData, 0.8f, frames);
        // On return frames holds the count left unwritten. It is checked first because the scan
        // below uses 1024 - frames as its bound.
        if (frames < 0 || frames > 1024)
            __builtin_trap();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 1024 - frames; ++i)
                if (!(std::fabs(r.out[c][i]) <= 4.0f))
                    __builtin_trap();
        if (!std::isfinite(machine.GetCurTargetPos()))
            __builtin_trap();
    }
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // 1 option byte, 8 of loop points and 2 of period; exactly 11 leaves an empty list to parse.
    if (size < 11)
        return 0;
    const bool exact = (data[0] & 1) != 0;
    const double speed = ((data[0] >> 1) & 7) * 0.5; // 0 to 3.5
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    std::memcpy(&loopStart, data + 1, 4);
    std::memcpy(&loopEnd, data + 5, 4);
    // Ranges from 0 to 65535, and zero is passed on as it is.
    const int period = data[9] | (data[10] << 8);
    fuzz::Bytes copy(data + 11, data + size); // the stream reads from writable memory

    BSampleInfo info;
    OV::GP::MemoryStream in;
    if (!in.init(OV::GP::IStorage::eAccessRead, copy.data(), copy.size()))
        std::abort();
    try {
        info.RetrieveSlices(in, exact);
    } catch (const SER::BSerError&) {
        // Only this exception counts as a proper refusal; any other escapes and ends the run as a
        // finding.
        return 0;
    }
    if (!info.HasSliceList())
        return 0;

    // Each kind gets new machines, so no machine state carries over between the twelve renders;
    // only info and the rig are shared.
    for (int kind = 0; kind < 3; ++kind) {
        BTimeMachine grid;
        render(grid, info, loopStart, loopEnd, speed, kind);
        BTimeMachine markers;
        markers.hiQuality = true;
        render(markers, info, loopStart, loopEnd, speed, kind);
        BTimeMachine2 second;
        render(second, info, loopStart, loopEnd, speed, kind);
        BToneMachine tone;
        tone.period = period;
        render(tone, info, loopStart, loopEnd, speed, kind);
    }
    return 0;
}
