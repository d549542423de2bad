// Pinned output of the interpolation kernels: a hash of every output sample, the position reached
// and the reader's window, for a table of cases (Lagrange and both sinc qualities; ratios below,
// at and above 1; pitch modulation across 1; forward and alternating loops read at their edges;
// a silenced loop end with the cross-fade ramp in the cache; a reversed voice; mono and stereo;
// 16-bit and float samples), plus the copy, the position-only kernels, single Lagrange frames and
// the sinc kernel as BuildWSinc writes it.
// The kernels are tuned for speed; these hashes hold them to the same bits. Each case runs with
// the scalar and the SSE2 conversion of the cache, which must agree.
//
// Regenerate (only for a change of output that is meant): run with TESSORA_PRINT_PINS=1 and
// paste the printed table over kPins.

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BSIMDFeatures.h"
#include "Core/BWindowedSinc.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"
#include "../AudioSide.h"
#include "../SampleWaveFiles.h"
#include "FileNameText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Map = BSample::IdentityInfo;
using tessora::test::pathOf;

// The sample is 3000 frames long and the loop covers 900 up to 1700, so one trip round it is 800
// frames. The scenario starts, the loop map and the wrap in render are all built on these three
// values, so a change to any of them alters the pinned hashes.
constexpr int kSampleFrames = 3000;
constexpr int kLoopStart = 900;
constexpr int kLoopEnd = 1700;

// 64-bit FNV-1a: each byte is XORed in first and the product taken after, modulo 2^64. The result
// depends on order, so the sequence of Value and Bytes calls is as much a part of a pin as the
// values. Reordering two calls, or adding one, invalidates the hashes built from them.
class Hash {
public:
    void Bytes(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) {
            m_h ^= b[i];
            m_h *= 0x100000001B3ull;
        }
    }
    // Hashes the raw bytes of v, so the type counts as well as the number: an int passed as a
    // 64-bit value, or a float as a double, gives another hash. It also separates 0.0f from -0.0f,
    // which compare equal. Pass only types without padding, whose bytes would be undefined.
    template <class T>
    void Value(T v)
    {
        Bytes(&v, sizeof v);
    }
    std::uint64_t Get() const { return m_h; }

private:
    std::uint64_t m_h = 0xCBF29CE484222325ull;
};

// Noise with a sine under it, so every tap's weight shows in the output.
double frameValue(int f, int c)
{
    // The int frame is converted to unsigned for the product, so overflow wraps modulo 2^32 and is
    // well defined. The channel is mixed in here too, which gives each channel its own noise. The
    // xor-shifts and the multiply below then spread the bits, so that the low 16 taken for the
    // noise vary from frame to frame.
    std::uint32_t x = static_cast<std::uint32_t>(f * 2654435761u + static_cast<std::uint32_t>(c) * 40503u);
    x ^= x >> 13;
    x *= 0x5BD1E995u;
    x ^= x >> 15;
    const double noise = static_cast<double>(x & 0xFFFF) / 65536.0 - 0.5;
    // The sum stays within 0.45 + 0.4 * 0.5 = 0.65 either way, well inside full scale, so nothing
    // clips when it is stored as 16 bits. For f = 0, c = 0 the mix is 0, the noise -0.5 and the
    // value -0.2. Adding c shifts the sine by one radian per channel, so swapped channels would
    // change the output.
    return 0.45 * std::sin(0.013 * f + c) + 0.4 * noise;
}

// Everything a kernel call needs, around one wave file written for the purpose. The voice points
// at the sample in the same object, so a Source has to stay where it was built. The voice is
// declared after the sample and is therefore destroyed before it.
struct Source {
    // The file name carries bits and channel count, as in pin16_2.wav, so sources sharing a
    // directory don't overwrite each other. The file is written while the member sample is being
    // initialised, before the body opens it.
    Source(const tessora::test::TempDir& dir, const tessora::test::WaveFormat& format, int channels)
        : sample(pathOf(dir.write("pin" + std::to_string(format.bits) + "_" + std::to_string(channels) + ".wav",
                                  tessora::test::waveFile(format, static_cast<unsigned>(channels), kSampleFrames,
                                                          44100, frameValue))))
    {
        BFile file;
        // EXPECT rather than ASSERT, because ASSERT returns from the function and can't be used in
        // a constructor. A failed open or load is thus recorded, and the test runs on with
        // whatever the sample then holds.
        EXPECT_EQ(file.Open(sample.fileName, false, false, 0), BFile::kOk);
        EXPECT_EQ(sample.DoLoadAudio(file), BSample::kOk);
        // By now the default member initialisers have run, so cache and storage both exist. They
        // live on the heap, so their addresses stay fixed for as long as the Source does.
        storage->AttachTo(*cache);
        voice.sample = &sample;
    }
    BSample sample;
    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    std::unique_ptr<BPCMCache> cache = std::make_unique<BPCMCache>();
    std::unique_ptr<BPCMCacheStorage> storage = std::make_unique<BPCMCacheStorage>();
    BVoice voice;
};

// A null up table marks the Lagrange entry: render tests that pointer alone to choose between
// FillBlock_ResL and FillBlock_ResWS. For a sinc kernel both tables are handed over together, and
// the choice between them is left to the callee.
struct Kernel {
    const char* name;
    const BWindowedSinc* up;
    const BWindowedSinc* down;
};
// The name is the first part of a pin's key, and the position-only test picks its kernels by index
// (0 Lagrange, 1 high, 2 ultra). Add new entries at the end, or adjust those indices as well.
const Kernel kKernels[] = {
    {"lagrange", nullptr, nullptr},
    {"high", &BWindowedSinc::wSincHighUp, &BWindowedSinc::wSincHighDown},
    {"ultra", &BWindowedSinc::wSincUltraUp, &BWindowedSinc::wSincUltraDown},
};

// ForwardEndOnly wraps reads past the loop end but not those before the loop start. SilencedEnd
// does the same and also silences what lies beyond the end. loopMap turns these into flags, and
// render decides from them whether to move the position back.
enum class Loop { None, Forward, ForwardEndOnly, Alternating, SilencedEnd };
enum class Mod { None, Sweep, Wobble };

// One row of the case table. It is run for each kernel, sample format and channel count, so one
// new row needs 3 * 2 * 2 = 12 new pins.
struct Scenario {
    const char* name;
    // Source frames advanced per output frame, before modulation. At 2.0, 600 output frames cover
    // 1200 source frames.
    float ratio;
    Mod mod;
    Loop loop;
    // Position in source frames, a whole frame plus a fraction. It keeps its meaning for reversed
    // cases: render changes neither the start, nor the limit, nor the wrap for them.
    BFractionalPos start;
    int count;
    // The most frames asked for in one call. The position and window are hashed after each call,
    // so the chunk size shapes the pin even where the samples would come out the same.
    int chunk;
    bool reversed;
    // Read only when loop is None; a looped case stops at kLoopEnd whatever is written here.
    std::int32_t limit; // INT32_MAX: none; loops stop at their end
};

// The numbers are chosen to reach an edge within count. up_2_past_end needs 1200 frames from
// 2100.1 and so runs over the end at 3000. up_3_7_limit gets from 40.9 to 2100 in about 557 of its
// 700 frames. up_1_1_odd_chunks takes 35 chunks of 37 and a last one of 5. loop_silenced_end
// enters the fade at 1580 after about 243 frames, inside its first chunk.
const Scenario kScenarios[] = {
    {"down_0_75", 0.75f, Mod::None, Loop::None, {3, 0.25f}, 1500, 512, false, INT32_MAX},
    {"unit_fraction", 1.0f, Mod::None, Loop::None, {100, 0.5f}, 1200, 512, false, INT32_MAX},
    {"up_1_5_from_start", 1.5f, Mod::None, Loop::None, {0, 0.0f}, 1200, 512, false, INT32_MAX},
    // Whole-frame positions: every (or every other) kernel has its shortest right side.
    {"down_0_5_whole_frames", 0.5f, Mod::None, Loop::None, {40, 0.0f}, 1500, 512, false, INT32_MAX},
    {"up_2_whole_frames", 2.0f, Mod::None, Loop::None, {30, 0.0f}, 1200, 512, false, INT32_MAX},
    {"up_2_past_end", 2.0f, Mod::None, Loop::None, {kSampleFrames - 900, 0.1f}, 600, 512, false, INT32_MAX},
    {"up_3_7_limit", 3.7f, Mod::None, Loop::None, {40, 0.9f}, 700, 256, false, 2100},
    {"up_1_1_odd_chunks", 1.1f, Mod::None, Loop::None, {517, 0.33f}, 1300, 37, false, INT32_MAX},
    {"tiny_above_1", 1.00003f, Mod::None, Loop::None, {200, 0.75f}, 900, 512, false, INT32_MAX},
    {"mod_sweep", 1.0f, Mod::Sweep, Loop::None, {20, 0.5f}, 1500, 64, false, INT32_MAX},
    {"mod_wobble", 1.2f, Mod::Wobble, Loop::None, {700, 0.0f}, 1500, 512, false, INT32_MAX},
    {"reversed_1_25", 1.25f, Mod::None, Loop::None, {10, 0.5f}, 1500, 512, true, INT32_MAX},
    {"reversed_mod", 0.9f, Mod::Wobble, Loop::None, {1200, 0.2f}, 1200, 100, true, INT32_MAX},
    {"loop_fwd_1_3", 1.3f, Mod::None, Loop::Forward, {kLoopEnd - 300, 0.3f}, 2400, 512, false, INT32_MAX},
    {"loop_fwd_0_6", 0.6f, Mod::None, Loop::Forward, {kLoopStart + 2, 0.8f}, 2000, 128, false, INT32_MAX},
    {"loop_fwd_mod", 1.0f, Mod::Sweep, Loop::Forward, {kLoopEnd - 100, 0.0f}, 2400, 512, false, INT32_MAX},
    {"loop_end_only", 1.7f, Mod::None, Loop::ForwardEndOnly, {kLoopStart - 6, 0.4f}, 2000, 512, false, INT32_MAX},
    {"loop_alternating", 1.4f, Mod::None, Loop::Alternating, {kLoopStart + 1, 0.7f}, 1500, 512, false, INT32_MAX},
    {"loop_silenced_end", 1.15f, Mod::None, Loop::SilencedEnd, {kLoopEnd - 400, 0.6f}, 2000, 512, false,
     INT32_MAX},
    {"loop_reversed", 1.3f, Mod::None, Loop::Forward, {kLoopEnd - 250, 0.5f}, 1500, 512, true, INT32_MAX},
};

// Without a loop the map stays as default-constructed, loop bounds included. The early return
// makes the None case in the switch unreachable; it is listed so that the switch names each
// enumerator.
Map loopMap(Loop loop)
{
    Map m;
    if (loop == Loop::None)
        return m;
    m.loopStart = kLoopStart;
    m.loopEnd = kLoopEnd;
    switch (loop) {
    case Loop::Forward: m.wrapFlags = Map::kWrapBeforeStart | Map::kWrapAtEnd; break;
    case Loop::ForwardEndOnly: m.wrapFlags = Map::kWrapAtEnd; break;
    case Loop::Alternating:
        m.wrapFlags = Map::kWrapBeforeStart | Map::kWrapAtEnd;
        m.alternating = true;
        break;
    case Loop::SilencedEnd:
        m.wrapFlags = Map::kWrapAtEnd;
        m.silenceBeyondEnd = true;
        break;
    case Loop::None: break;
    }
    return m;
}

// One factor per output frame for the whole render, not per chunk, so render must offset into it
// by the frames already done. Sweep passes 1 at k = 600 of 1500 and ends just under 1.6. Wobble
// swings between 0.65 and 1.35 with a period of about 628 frames, crossing 1 several times in
// 1500.
std::vector<float> pitchMod(Mod mod, int count)
{
    std::vector<float> m(static_cast<std::size_t>(count), 1.0f);
    for (int k = 0; k < count; ++k) {
        if (mod == Mod::Sweep)
            m[k] = 0.6f + static_cast<float>(k) / static_cast<float>(count); // crosses 1 at 40 %
        else if (mod == Mod::Wobble)
            m[k] = 1.0f + 0.35f * std::sin(0.01f * static_cast<float>(k));
    }
    return m;
}

// Gives a literal that can be pasted into kPins as it is. The digits are padded to 16, which makes
// 2 + 16 + 3 = 21 characters and the terminator, within the 32 available.
std::string hex(std::uint64_t v)
{
    char s[32];
    std::snprintf(s, sizeof s, "0x%016llxull", static_cast<unsigned long long>(v));
    return s;
}

// The present output; a name not found fails (and prints its hash) as a mismatch does.
const std::map<std::string, std::uint64_t> kPins = {
    {"kernel/0", 0xfd0cfc427a3e9e8bull},
    {"kernel/1", 0xbb911e09e49a8bceull},
    {"kernel/2", 0xf86be54c5dbeadaeull},
    {"kernel/3", 0xec0510740897250cull},
    {"lagrange/down_0_75/i16/1", 0xe4ee73dea3ba4ff5ull},
    {"lagrange/unit_fraction/i16/1", 0xe9465700e426e40bull},
    {"lagrange/up_1_5_from_start/i16/1", 0x5a53d2d9da893a88ull},
    {"lagrange/down_0_5_whole_frames/i16/1", 0x8023d0d2c037a6cdull},
    {"lagrange/up_2_whole_frames/i16/1", 0xea27b112e39b6e48ull},
    {"lagrange/up_2_past_end/i16/1", 0x97a9660e8f9b3cdbull},
    {"lagrange/up_3_7_limit/i16/1", 0x7bf68571716732f3ull},
    {"lagrange/up_1_1_odd_chunks/i16/1", 0x2cb4f2e6e4008171ull},
    {"lagrange/tiny_above_1/i16/1", 0x64936616c3ec5793ull},
    {"lagrange/mod_sweep/i16/1", 0x8d9dc0ce0282ffe1ull},
    {"lagrange/mod_wobble/i16/1", 0xb726f447aef89737ull},
    {"lagrange/reversed_1_25/i16/1", 0x693191f3a3ce075aull},
    {"lagrange/reversed_mod/i16/1", 0xa0f391ff86c71a03ull},
    {"lagrange/loop_fwd_1_3/i16/1", 0x6c5eabefc69f7199ull},
    {"lagrange/loop_fwd_0_6/i16/1", 0x9e0876d42bc9b8bdull},
    {"lagrange/loop_fwd_mod/i16/1", 0xeca077b11c434600ull},
    {"lagrange/loop_end_only/i16/1", 0x8f3c2c1be1d8ea28ull},
    {"lagrange/loop_alternating/i16/1", 0xeb9aeaa9c905bc8full},
    {"lagrange/loop_silenced_end/i16/1", 0x4ca7551e190b500bull},
    {"lagrange/loop_reversed/i16/1", 0x14ec09cb6c6659cdull},
    {"high/down_0_75/i16/1", 0xfcc6fbb2037d4914ull},
    {"high/unit_fraction/i16/1", 0xb57ed1fa26ed4e85ull},
    {"high/up_1_5_from_start/i16/1", 0x0d431363355fa86cull},
    {"high/down_0_5_whole_frames/i16/1", 0x0fa76de45183f575ull},
    {"high/up_2_whole_frames/i16/1", 0x8c5930b250349db7ull},
    {"high/up_2_past_end/i16/1", 0x8f68dbe50200bb57ull},
    {"high/up_3_7_limit/i16/1", 0xf7c30ed1e23ab385ull},
    {"high/up_1_1_odd_chunks/i16/1", 0x230a5168ddc35e8eull},
    {"high/tiny_above_1/i16/1", 0xe930214a9e6ed1d2ull},
    {"high/mod_sweep/i16/1", 0xa6f084893be62e5cull},
    {"high/mod_wobble/i16/1", 0xeafb33d5d758944cull},
    {"high/reversed_1_25/i16/1", 0xc0140ac51f08bd5full},
    {"high/reversed_mod/i16/1", 0x6f21cb11755a9965ull},
    {"high/loop_fwd_1_3/i16/1", 0x6b22cd8ce79fd5b4ull},
    {"high/loop_fwd_0_6/i16/1", 0x30d15152693c4aceull},
    {"high/loop_fwd_mod/i16/1", 0x22ec076e75e61d4dull},
    {"high/loop_end_only/i16/1", 0x84214f693fff1b30ull},
    {"high/loop_alternating/i16/1", 0xcbb9b5f6ab461fa2ull},
    {"high/loop_silenced_end/i16/1", 0x7c72574f53222052ull},
    {"high/loop_reversed/i16/1", 0xc919c6ec81d4a02eull},
    {"ultra/down_0_75/i16/1", 0x4b638320ee0a9465ull},
    {"ultra/unit_fraction/i16/1", 0xb7508337c23af5e6ull},
    {"ultra/up_1_5_from_start/i16/1", 0xdec88492ac628f1eull},
    {"ultra/down_0_5_whole_frames/i16/1", 0x7c43bae6fe3e8702ull},
    {"ultra/up_2_whole_frames/i16/1", 0x77af90144fe672c7ull},
    {"ultra/up_2_past_end/i16/1", 0xbcf6af979ff43f1bull},
    {"ultra/up_3_7_limit/i16/1", 0x89db5ced7a92167eull},
    {"ultra/up_1_1_odd_chunks/i16/1", 0x6af49dfb3ef9460eull},
    {"ultra/tiny_above_1/i16/1", 0x54b5f565b1f3c0f7ull},
    {"ultra/mod_sweep/i16/1", 0x7284d06e34804644ull},
    {"ultra/mod_wobble/i16/1", 0x0cecdb14a4b9824eull},
    {"ultra/reversed_1_25/i16/1", 0x580e81da682f76e5ull},
    {"ultra/reversed_mod/i16/1", 0x9b05608f239f89ceull},
    {"ultra/loop_fwd_1_3/i16/1", 0x08874926a716e9e7ull},
    {"ultra/loop_fwd_0_6/i16/1", 0x2800ba18cde1552bull},
    {"ultra/loop_fwd_mod/i16/1", 0xa1a07b27be7241bbull},
    {"ultra/loop_end_only/i16/1", 0xf71a99bffd74072full},
    {"ultra/loop_alternating/i16/1", 0xd0492e6ebfb193a2ull},
    {"ultra/loop_silenced_end/i16/1", 0x07475d4e8950d49cull},
    {"ultra/loop_reversed/i16/1", 0x349d0c1602e4c12dull},
    {"lagrange/down_0_75/i16/2", 0x79c1ae593de7baafull},
    {"lagrange/unit_fraction/i16/2", 0x6b0f5f9ee56aea0cull},
    {"lagrange/up_1_5_from_start/i16/2", 0x39913bf661632367ull},
    {"lagrange/down_0_5_whole_frames/i16/2", 0xab4ccb0c8b0c1ef0ull},
    {"lagrange/up_2_whole_frames/i16/2", 0x68ee45c4ccf10aacull},
    {"lagrange/up_2_past_end/i16/2", 0x9bda524441d4e23dull},
    {"lagrange/up_3_7_limit/i16/2", 0x5a0a9ebd1b2b1a0aull},
    {"lagrange/up_1_1_odd_chunks/i16/2", 0x79a5666076477ce4ull},
    {"lagrange/tiny_above_1/i16/2", 0x4d79e1d1eace7961ull},
    {"lagrange/mod_sweep/i16/2", 0x93e52e03d5a8ac9aull},
    {"lagrange/mod_wobble/i16/2", 0xf2e981b64ad9e0daull},
    {"lagrange/reversed_1_25/i16/2", 0x36d04fd3e3b67531ull},
    {"lagrange/reversed_mod/i16/2", 0x15d3f1db3ae1fbf2ull},
    {"lagrange/loop_fwd_1_3/i16/2", 0xf5ede361a41fc9e2ull},
    {"lagrange/loop_fwd_0_6/i16/2", 0x295a1f1d3269222cull},
    {"lagrange/loop_fwd_mod/i16/2", 0x4ff245378e5dd61bull},
    {"lagrange/loop_end_only/i16/2", 0xa083fdc1e1b71c4dull},
    {"lagrange/loop_alternating/i16/2", 0xfdfdb579bdea4782ull},
    {"lagrange/loop_silenced_end/i16/2", 0xbc4910a8e9f35671ull},
    {"lagrange/loop_reversed/i16/2", 0x1a30f110d41f2458ull},
    {"high/down_0_75/i16/2", 0xc0384b304a6f177cull},
    {"high/unit_fraction/i16/2", 0x7b5079c58946d981ull},
    {"high/up_1_5_from_start/i16/2", 0xb1bbb11bc662f231ull},
    {"high/down_0_5_whole_frames/i16/2", 0x6c5ff7a118b6d417ull},
    {"high/up_2_whole_frames/i16/2", 0x4a726b9347feda78ull},
    {"high/up_2_past_end/i16/2", 0x7573ae11f3285176ull},
    {"high/up_3_7_limit/i16/2", 0x05d5758036b9b049ull},
    {"high/up_1_1_odd_chunks/i16/2", 0xfbd17ebc99605bb1ull},
    {"high/tiny_above_1/i16/2", 0x475fc32545629e81ull},
    {"high/mod_sweep/i16/2", 0x5d1ec2353b5f05e5ull},
    {"high/mod_wobble/i16/2", 0x7785cca4dda6ad40ull},
    {"high/reversed_1_25/i16/2", 0x28f28dbc15b52309ull},
    {"high/reversed_mod/i16/2", 0x27ebd2a614043d89ull},
    {"high/loop_fwd_1_3/i16/2", 0xade5549d0afcd2d3ull},
    {"high/loop_fwd_0_6/i16/2", 0x1694660556aa6b82ull},
    {"high/loop_fwd_mod/i16/2", 0x87b9daace64a4a76ull},
    {"high/loop_end_only/i16/2", 0x1ab178de4cfce510ull},
    {"high/loop_alternating/i16/2", 0x9f5c17329b560803ull},
    {"high/loop_silenced_end/i16/2", 0xd287717c6bef2b1aull},
    {"high/loop_reversed/i16/2", 0x30fc7b06d5080acaull},
    {"ultra/down_0_75/i16/2", 0x92d105ec2b2fc3d9ull},
    {"ultra/unit_fraction/i16/2", 0xff841406a5454b0bull},
    {"ultra/up_1_5_from_start/i16/2", 0x83d763a3c97d6556ull},
    {"ultra/down_0_5_whole_frames/i16/2", 0x83d24c6c49b38316ull},
    {"ultra/up_2_whole_frames/i16/2", 0x04723d9856778e2cull},
    {"ultra/up_2_past_end/i16/2", 0xb4ec2c8b3da09a3aull},
    {"ultra/up_3_7_limit/i16/2", 0x36500db08a95c70full},
    {"ultra/up_1_1_odd_chunks/i16/2", 0x7e642421503020a6ull},
    {"ultra/tiny_above_1/i16/2", 0x755add944f50ef7eull},
    {"ultra/mod_sweep/i16/2", 0x5237769f6076300bull},
    {"ultra/mod_wobble/i16/2", 0x924b798432bb1ed7ull},
    {"ultra/reversed_1_25/i16/2", 0xd5b36ca2c4e62328ull},
    {"ultra/reversed_mod/i16/2", 0x09b5fe0f9f262076ull},
    {"ultra/loop_fwd_1_3/i16/2", 0x4f5ddd76fe810ffcull},
    {"ultra/loop_fwd_0_6/i16/2", 0x8b0c0beb8b9e6eaeull},
    {"ultra/loop_fwd_mod/i16/2", 0x19dc4f5b988b2bd5ull},
    {"ultra/loop_end_only/i16/2", 0x79cb91a6c00ed787ull},
    {"ultra/loop_alternating/i16/2", 0x036956a19a701d8eull},
    {"ultra/loop_silenced_end/i16/2", 0xa68b76a8f16d3f76ull},
    {"ultra/loop_reversed/i16/2", 0x415d200c9aa73850ull},
    {"lagrange/down_0_75/f32/1", 0x21f747e4330cfb72ull},
    {"lagrange/unit_fraction/f32/1", 0x230fe680ed9f4a86ull},
    {"lagrange/up_1_5_from_start/f32/1", 0x51e5811b7e7a2fe4ull},
    {"lagrange/down_0_5_whole_frames/f32/1", 0x6783610affa12b23ull},
    {"lagrange/up_2_whole_frames/f32/1", 0x5d878dc56d688ae0ull},
    {"lagrange/up_2_past_end/f32/1", 0x26f5f3487c303055ull},
    {"lagrange/up_3_7_limit/f32/1", 0x2a3c8f97308e1095ull},
    {"lagrange/up_1_1_odd_chunks/f32/1", 0xcb1d8b93313e3850ull},
    {"lagrange/tiny_above_1/f32/1", 0x09001e88f9e1bfdeull},
    {"lagrange/mod_sweep/f32/1", 0xb6888d5eebe79f8cull},
    {"lagrange/mod_wobble/f32/1", 0x8cbb6f63874cbf38ull},
    {"lagrange/reversed_1_25/f32/1", 0x90abedf793bba930ull},
    {"lagrange/reversed_mod/f32/1", 0x911ba6e402110f1full},
    {"lagrange/loop_fwd_1_3/f32/1", 0x8bc13ca840753c54ull},
    {"lagrange/loop_fwd_0_6/f32/1", 0xfdfd505a1710a5ccull},
    {"lagrange/loop_fwd_mod/f32/1", 0xf827f78d68a99f8bull},
    {"lagrange/loop_end_only/f32/1", 0xaa996ecc033b9689ull},
    {"lagrange/loop_alternating/f32/1", 0xc62ba2be31f61c95ull},
    {"lagrange/loop_silenced_end/f32/1", 0x7ddc3c5ba6310654ull},
    {"lagrange/loop_reversed/f32/1", 0x2d72bf709a1627d3ull},
    {"high/down_0_75/f32/1", 0x608400be87588028ull},
    {"high/unit_fraction/f32/1", 0x2cefeaeb233e1548ull},
    {"high/up_1_5_from_start/f32/1", 0xc0244007ea330f7dull},
    {"high/down_0_5_whole_frames/f32/1", 0x7682387a8f1be5dfull},
    {"high/up_2_whole_frames/f32/1", 0xf9bc6e3dc45a50aeull},
    {"high/up_2_past_end/f32/1", 0x6b106de5fb6c3c31ull},
    {"high/up_3_7_limit/f32/1", 0x87ea293898c60475ull},
    {"high/up_1_1_odd_chunks/f32/1", 0xaf7890c7ca500c9eull},
    {"high/tiny_above_1/f32/1", 0x44a8f79473f7e154ull},
    {"high/mod_sweep/f32/1", 0x938faf3280a2d3e3ull},
    {"high/mod_wobble/f32/1", 0xd9e5c2f206cf6f93ull},
    {"high/reversed_1_25/f32/1", 0x167a8ac933a77926ull},
    {"high/reversed_mod/f32/1", 0x6582987a443490f8ull},
    {"high/loop_fwd_1_3/f32/1", 0x7774b732c477ab47ull},
    {"high/loop_fwd_0_6/f32/1", 0x5805de4113fc3e8eull},
    {"high/loop_fwd_mod/f32/1", 0x13cf5f537968738full},
    {"high/loop_end_only/f32/1", 0x237fc1cd3e7d342aull},
    {"high/loop_alternating/f32/1", 0xd0215f6260804e34ull},
    {"high/loop_silenced_end/f32/1", 0xc5488b84cb7c05d1ull},
    {"high/loop_reversed/f32/1", 0xebbf32e17222fd78ull},
    {"ultra/down_0_75/f32/1", 0xa5e50d2cca1e5cbdull},
    {"ultra/unit_fraction/f32/1", 0x5eed096b538b58ffull},
    {"ultra/up_1_5_from_start/f32/1", 0x0a7e72bd0d6ecd85ull},
    {"ultra/down_0_5_whole_frames/f32/1", 0x762c4a4aa9a3342aull},
    {"ultra/up_2_whole_frames/f32/1", 0x0f290397f43ce95cull},
    {"ultra/up_2_past_end/f32/1", 0x9a0214fceba1ab70ull},
    {"ultra/up_3_7_limit/f32/1", 0x3db637af5bc98f66ull},
    {"ultra/up_1_1_odd_chunks/f32/1", 0x312ccd8b2116d491ull},
    {"ultra/tiny_above_1/f32/1", 0xca4d5e2de5ae9501ull},
    {"ultra/mod_sweep/f32/1", 0x5f027f038781d81dull},
    {"ultra/mod_wobble/f32/1", 0x3280be08163ff2fdull},
    {"ultra/reversed_1_25/f32/1", 0x2a6bdc7e208e9d69ull},
    {"ultra/reversed_mod/f32/1", 0xe3e0240f1e6c386cull},
    {"ultra/loop_fwd_1_3/f32/1", 0x5ff4b90db0d5ff4full},
    {"ultra/loop_fwd_0_6/f32/1", 0x2bb346a69cfc9e71ull},
    {"ultra/loop_fwd_mod/f32/1", 0xf84dc71bf3f7fbfeull},
    {"ultra/loop_end_only/f32/1", 0x0ca1fbf27de5d45aull},
    {"ultra/loop_alternating/f32/1", 0x607d7c5a73e044e5ull},
    {"ultra/loop_silenced_end/f32/1", 0x0877f172a87775ebull},
    {"ultra/loop_reversed/f32/1", 0x10ab5d347467d619ull},
    {"lagrange/down_0_75/f32/2", 0x4490806bd1bc2c31ull},
    {"lagrange/unit_fraction/f32/2", 0x7b047ce93c200825ull},
    {"lagrange/up_1_5_from_start/f32/2", 0x664b69639ce2b554ull},
    {"lagrange/down_0_5_whole_frames/f32/2", 0xdeb90c836d2b08e0ull},
    {"lagrange/up_2_whole_frames/f32/2", 0x1f40c80941bdd6acull},
    {"lagrange/up_2_past_end/f32/2", 0x46528dd204943943ull},
    {"lagrange/up_3_7_limit/f32/2", 0x0ba28fed7fed8553ull},
    {"lagrange/up_1_1_odd_chunks/f32/2", 0xfaf2cefaa7d30d61ull},
    {"lagrange/tiny_above_1/f32/2", 0xeb73526f8f390492ull},
    {"lagrange/mod_sweep/f32/2", 0x1ed85d38ea7837e7ull},
    {"lagrange/mod_wobble/f32/2", 0x3adce5e329470765ull},
    {"lagrange/reversed_1_25/f32/2", 0x90b2e9ade9cad5bdull},
    {"lagrange/reversed_mod/f32/2", 0x5d75e95a4755a8e7ull},
    {"lagrange/loop_fwd_1_3/f32/2", 0x36513d1e350fdd9cull},
    {"lagrange/loop_fwd_0_6/f32/2", 0x003426a14b8846f7ull},
    {"lagrange/loop_fwd_mod/f32/2", 0xc72c02fcd6821920ull},
    {"lagrange/loop_end_only/f32/2", 0xb22c76cd71324a52ull},
    {"lagrange/loop_alternating/f32/2", 0x870b36ba3096dd32ull},
    {"lagrange/loop_silenced_end/f32/2", 0x9cfd30cca88c83e5ull},
    {"lagrange/loop_reversed/f32/2", 0x0ba1a16fb9484e17ull},
    {"high/down_0_75/f32/2", 0x40c0597cece069f5ull},
    {"high/unit_fraction/f32/2", 0x98cdac47d5f125a0ull},
    {"high/up_1_5_from_start/f32/2", 0xdbac3ad3e457d966ull},
    {"high/down_0_5_whole_frames/f32/2", 0xf7a1fc76f5358b8bull},
    {"high/up_2_whole_frames/f32/2", 0xf8ed4eaa6b6b10b7ull},
    {"high/up_2_past_end/f32/2", 0xccc7e0c26c7bed0dull},
    {"high/up_3_7_limit/f32/2", 0x72868874bcf37918ull},
    {"high/up_1_1_odd_chunks/f32/2", 0x4f509d56cbc08aaeull},
    {"high/tiny_above_1/f32/2", 0x17077f55f31b1d29ull},
    {"high/mod_sweep/f32/2", 0x8449747dc9ead46eull},
    {"high/mod_wobble/f32/2", 0x3c065b6a08d173eeull},
    {"high/reversed_1_25/f32/2", 0x50127de165f80656ull},
    {"high/reversed_mod/f32/2", 0x5f5ac5f605e14a4cull},
    {"high/loop_fwd_1_3/f32/2", 0x17d5b9501e91bc0bull},
    {"high/loop_fwd_0_6/f32/2", 0xf7d95f98ebe480f8ull},
    {"high/loop_fwd_mod/f32/2", 0xd81a8a2f66d8c863ull},
    {"high/loop_end_only/f32/2", 0x432c96a038d0f59full},
    {"high/loop_alternating/f32/2", 0xde9d62998a92595cull},
    {"high/loop_silenced_end/f32/2", 0x39e3ca699eed2610ull},
    {"high/loop_reversed/f32/2", 0x8ec2f90f620dfc25ull},
    {"ultra/down_0_75/f32/2", 0x6a172d2da709de61ull},
    {"ultra/unit_fraction/f32/2", 0x8ed8869e1ccdb744ull},
    {"ultra/up_1_5_from_start/f32/2", 0xed7fd44a2740501aull},
    {"ultra/down_0_5_whole_frames/f32/2", 0x6a0a518cc567b99eull},
    {"ultra/up_2_whole_frames/f32/2", 0xbb5f4019385fb6b0ull},
    {"ultra/up_2_past_end/f32/2", 0xef1d605082226c4bull},
    {"ultra/up_3_7_limit/f32/2", 0x52bab0713161bd25ull},
    {"ultra/up_1_1_odd_chunks/f32/2", 0xecd224a4b7d599bdull},
    {"ultra/tiny_above_1/f32/2", 0xb956aa9f1b93da32ull},
    {"ultra/mod_sweep/f32/2", 0xa02526a460a79119ull},
    {"ultra/mod_wobble/f32/2", 0x22e33069fa3c5dedull},
    {"ultra/reversed_1_25/f32/2", 0xba70c7a75fc7199full},
    {"ultra/reversed_mod/f32/2", 0xaa1cf5acf4495cc0ull},
    {"ultra/loop_fwd_1_3/f32/2", 0xdd6e69cb66b3dc11ull},
    {"ultra/loop_fwd_0_6/f32/2", 0x4e3fbb319726ebffull},
    {"ultra/loop_fwd_mod/f32/2", 0x3d73b6d4dd38c22dull},
    {"ultra/loop_end_only/f32/2", 0x67065ca9e531d1a3ull},
    {"ultra/loop_alternating/f32/2", 0x688a0ae6a04efd90ull},
    {"ultra/loop_silenced_end/f32/2", 0x31e2766a3cfe683dull},
    {"ultra/loop_reversed/f32/2", 0xb24614957467de90ull},
    {"copy/fwd/1", 0x3e7d22e2d49b6d6full},
    {"sim_unit/fwd/1", 0xa7ab206590807225ull},
    {"sim_lagrange/fwd/1", 0xbfc073105b5c4942ull},
    {"sim_lagrange_nodata/fwd/1", 0x0e33ef7db65574cdull},
    {"sim_high/fwd/1", 0x7fe78d6b37ed238aull},
    {"sim_high_nodata/fwd/1", 0x5754b684af502409ull},
    {"sim_ultra/fwd/1", 0xe508bd5565f3f891ull},
    {"sim_ultra_nodata/fwd/1", 0x3475ec2661956aebull},
    {"frame_lagrange/fwd/1", 0x3ababf43468e2513ull},
    {"copy/rev/1", 0xa55995a0840cd4ccull},
    {"sim_unit/rev/1", 0x2d5f85da3a7bff77ull},
    {"sim_lagrange/rev/1", 0x7ca944cf6e76cfa2ull},
    {"sim_lagrange_nodata/rev/1", 0xe161a60c4c91b325ull},
    {"sim_high/rev/1", 0x5262a2560eab494eull},
    {"sim_high_nodata/rev/1", 0x37de8e4e51b5223eull},
    {"sim_ultra/rev/1", 0x29aa20dd8c101b3dull},
    {"sim_ultra_nodata/rev/1", 0x46948400bf028944ull},
    {"frame_lagrange/rev/1", 0x4d20b4cccdc2bbb4ull},
    {"copy/fwd/2", 0x6cebb8efa5fceab4ull},
    {"sim_unit/fwd/2", 0xa7ab206590807225ull},
    {"sim_lagrange/fwd/2", 0xbfc073105b5c4942ull},
    {"sim_lagrange_nodata/fwd/2", 0x0e33ef7db65574cdull},
    {"sim_high/fwd/2", 0x7fe78d6b37ed238aull},
    {"sim_high_nodata/fwd/2", 0x5754b684af502409ull},
    {"sim_ultra/fwd/2", 0xe508bd5565f3f891ull},
    {"sim_ultra_nodata/fwd/2", 0x3475ec2661956aebull},
    {"frame_lagrange/fwd/2", 0x7ad7606709b5126bull},
    {"copy/rev/2", 0xbfdd0f811c977c94ull},
    {"sim_unit/rev/2", 0x2d5f85da3a7bff77ull},
    {"sim_lagrange/rev/2", 0x7ca944cf6e76cfa2ull},
    {"sim_lagrange_nodata/rev/2", 0xe161a60c4c91b325ull},
    {"sim_high/rev/2", 0x5262a2560eab494eull},
    {"sim_high_nodata/rev/2", 0x37de8e4e51b5223eull},
    {"sim_ultra/rev/2", 0x29aa20dd8c101b3dull},
    {"sim_ultra_nodata/rev/2", 0x46948400bf028944ull},
    {"frame_lagrange/rev/2", 0xb0a98ed7d305775eull},
};

// Shared ground for the pin tests. Each test gets its own fixture object and so its own directory,
// which lets two tests write the same file name.
class KernelPins : public ::testing::Test {
protected:
    // The SSE2 flag is global and the tests overwrite it, so it is kept here and put back in
    // TearDown. Otherwise later tests in the same process would run with whichever conversion was
    // forced last.
    void SetUp() override { savedSSE2 = BSIMDFeatures::sse2Present; }
    void TearDown() override
    {
        BSIMDFeatures::sse2Present = savedSSE2;
        // TearDown runs after the test body, when its local Sources are gone, but before the
        // fixture's members are destroyed, so the auxiliary file is closed while dir still exists.
        BSample::CloseAuxFile();
    }

    void Check(const std::string& name, std::uint64_t hash)
    {
        // Only the presence of the variable counts: set to 0 or to nothing, it still prints. The
        // line has the layout of a kPins entry. Printing doesn't replace the check, so a run that
        // regenerates pins also reports those that changed.
        if (std::getenv("TESSORA_PRINT_PINS") != nullptr)
            std::printf("    {\"%s\", %s},\n", name.c_str(), hex(hash).c_str());
        const auto it = kPins.find(name);
        // The end test comes first, so a missing name never dereferences the iterator. EXPECT lets
        // the test carry on, which is what allows one run to print a complete table rather than
        // stop at the first difference.
        EXPECT_TRUE(it != kPins.end() && it->second == hash) << name << " gives " << hex(hash);
    }

    // Brings a Source back to a starting state, so that many cases can share one loaded sample.
    // Call it before each render: otherwise the cache would carry over the window and contents of
    // the case before, and the hash would depend on the order of cases.
    void Reset(Source& s, bool reversed, Loop loop)
    {
        // The direction is set before the cache is reset, since the reset is handed this voice.
        s.voice.playDirection = reversed ? -1 : 1;
        s.cache->Reset(nullptr, &s.voice);
        if (loop == Loop::SilencedEnd) {
            // As the fetch sets it for a cross-fade of 120 frames.
            s.cache->fadeStart = kLoopEnd - 120;
            // With kLoopEnd at 1700 the ramp covers 1580 to 1700. Both bounds are written after
            // the cache's Reset, so they hold whatever that call does to these fields.
            s.cache->fadeEnd = kLoopEnd;
        }
    }

    tessora::test::TempDir dir;
    bool savedSSE2 = false;
};

// Renders a scenario as the sampler fetch drives a kernel: in chunks, a forward loop's position
// moved back by the loop length each time the kernel stops at the loop end.
std::uint64_t render(Source& s, const Kernel& k, const Scenario& sc, const Map& map)
{
    const int channels = s.sample.settings.numChannels;
    // The fill of -7 lies far outside the source's range of about 0.65 either way. The rows are
    // hashed in full, so a frame left unwritten, or written when it should not be, changes the
    // result.
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels),
                                        std::vector<float>(static_cast<std::size_t>(sc.count), -7.0f));
    const std::vector<float> mod = pitchMod(sc.mod, sc.count);
    // Alternating is left out on purpose: its position is not simply moved back by the loop
    // length, so that case ends the first time the kernel stops. From 901.7 at ratio 1.4 that is
    // after about 570 of its 1500 frames, and the rest of the rows keep the fill value.
    const bool wraps = sc.loop == Loop::Forward || sc.loop == Loop::ForwardEndOnly || sc.loop == Loop::SilencedEnd;
    const std::int32_t limit = sc.loop != Loop::None ? kLoopEnd : sc.limit;
    BFractionalPos pos = sc.start;
    Hash h;
    int done = 0;
    bool ok = true;
    // The guard ends the loop if a kernel keeps returning true without writing anything. The frame
    // count hashed at the end then shows the shortfall. The largest number of chunks in the table
    // is 36, so 1000 leaves ample room for the extra calls at loop wraps.
    for (int guard = 0; done < sc.count && guard < 1000; ++guard) {
        const int ask = std::min(sc.chunk, sc.count - done);
        // Passed by reference: it goes in as the frames wanted and comes back as the frames not
        // written, so ask - left is the progress made. The same convention holds for the copy and
        // the position-only calls.
        int left = ask;
        std::vector<float*> rows;
        // The row pointers are rebuilt for each call, shifted by the frames already written, so
        // consecutive chunks join up without a gap.
        for (auto& r : out)
            rows.push_back(r.data() + done);
        // Null stands for no modulation. An array of ones is not passed instead, so the
        // unmodulated cases exercise the call with no modulation pointer.
        const float* m = sc.mod != Mod::None ? mod.data() + done : nullptr;
        ok = audioSide([&] {
            return k.up == nullptr
                       ? s.sample.FillBlock_ResL(s.data.get(), *s.cache, rows.data(), sc.ratio, m, left, pos, limit, map)
                       : s.sample.FillBlock_ResWS<false>(s.data.get(), k.up, k.down, *s.cache, rows.data(), sc.ratio,
                                                         m, left, pos, limit, map);
        });
        done += ask - left;
        // Hashed before the wrap below and before the test of ok, so the pin holds the position
        // exactly as the kernel left it, even for a call that returned false.
        h.Value(pos.frame);
        h.Value(pos.fraction);
        h.Value(s.cache->readWindow0.first);
        h.Value(s.cache->readWindow0.Last());
        // A false result ends the render but is not a test failure in itself. It goes into the
        // hash further down, so the outcome is pinned along with the samples.
        if (!ok)
            break;
        // Frames left over mean the kernel stopped at its limit or at the end of the data. Without
        // a wrapping loop that is the end of the case.
        if (left > 0) {
            if (!wraps)
                break;
            // Only the whole frame moves back, by 800; the fraction is kept, so the phase runs on
            // unbroken. A stop at 1701.2 resumes at 901.2. For loop_fwd_1_3, which starts at
            // 1400.3, the first stop comes after about 231 frames, and the next call asks for the
            // remainder.
            pos.frame -= kLoopEnd - kLoopStart;
        }
    }
    h.Value(ok);
    h.Value(done);
    // Channel after channel, not interleaved, and over the full requested length rather than only
    // the frames done.
    for (const auto& r : out)
        h.Bytes(r.data(), r.size() * sizeof(float));
    return h.Get();
}

TEST_F(KernelPins, InterpolatedOutputStaysAsItWas)
{
    const tessora::test::WaveFormat formats[] = {tessora::test::kWave16, tessora::test::kWaveFloat};
    for (const auto& format : formats)
        for (int channels = 1; channels <= 2; ++channels) {
            // One Source serves all kernels and scenarios of this format and channel count, so the
            // file is written and loaded once. Reset before each render keeps the cases
            // independent.
            Source s(dir, format, channels);
            for (const Kernel& k : kKernels)
                for (const Scenario& sc : kScenarios) {
                    // This has to match the keys in kPins to the letter, for example
                    // lagrange/mod_sweep/i16/2. Renaming a kernel or scenario makes the lookup
                    // fail even if the output is unchanged.
                    const std::string name = std::string(k.name) + "/" + sc.name + "/" +
                                             (format.bits == 16 ? "i16" : "f32") + "/" + std::to_string(channels);
                    // Carries the scalar pass's hash to the SSE2 pass, so it must be declared
                    // outside the inner loop.
                    std::uint64_t first = 0;
                    // Scalar comes first. Its hash is the one compared with the pin, and the SSE2
                    // pass is compared with the scalar pass only. If both differ from the pin but
                    // agree with each other, the change is in the shared kernel code rather than
                    // in the conversion.
                    for (bool vectorised : {false, true}) {
                        BSIMDFeatures::sse2Present = vectorised;
                        Reset(s, sc.reversed, sc.loop);
                        const std::uint64_t hash = render(s, k, sc, loopMap(sc.loop));
                        if (!vectorised)
                            Check(name, hash);
                        else
                            EXPECT_EQ(hash, first) << name << ": the SSE2 conversion differs";
                        first = hash;
                    }
                }
        }
}

// The unit-ratio copy, the position-only kernels of voices that are not heard, and single
// Lagrange frames.
TEST_F(KernelPins, CopyPositionOnlyAndSingleFramesStayAsTheyWere)
{
    // Unlike the test above, this one doesn't run each case twice; it makes a single pass with the
    // flags as this call leaves them.
    BSIMDFeatures::Check();
    for (int channels = 1; channels <= 2; ++channels) {
        Source s(dir, tessora::test::kWave16, channels);
        const std::string suffix = "/" + std::to_string(channels);
        for (bool reversed : {false, true}) {
            const std::string dirName = reversed ? "/rev" : "/fwd";
            {
                // The blocks below share one Source, so each starts with its own Reset.
                Reset(s, reversed, Loop::None);
                std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), std::vector<float>(1400, -7.0f));
                Hash h;
                // A plain frame number is enough here, since a copy at unit ratio has no fraction.
                // From 1900 the 1400 frames wanted would end at 3300, beyond both the sample's
                // 3000 frames and the limit of 3100 passed below. Four full chunks of 300 reach
                // that limit, so the run covers the end of the data as well.
                std::int32_t frame = 1900;
                int done = 0;
                bool ok = true;
                // No guard is needed: a pass either fills its whole request, which raises done, or
                // leaves frames over and breaks out.
                while (ok && done < 1400) {
                    std::vector<float*> rows;
                    for (auto& r : out)
                        rows.push_back(r.data() + done);
                    int left = std::min(300, 1400 - done);
                    const int ask = left;
                    ok = audioSide([&] { return s.sample.FillBlock(s.data.get(), *s.cache, rows.data(), left, frame, 3100); });
                    done += ask - left;
                    h.Value(frame);
                    h.Value(s.cache->readWindow0.first);
                    h.Value(s.cache->readWindow0.Last());
                    if (left > 0)
                        break;
                }
                h.Value(ok);
                for (const auto& r : out)
                    h.Bytes(r.data(), r.size() * sizeof(float));
                Check("copy" + dirName + suffix, h.Get());
            }
            // A case for the position-only calls. noData is copied into the cache's flag of that
            // name before the passes begin.
            struct Simulated {
                const char* name;
                const Kernel* kernel;
                float ratio;
                bool noData;
            };
            // Each ratio is high enough to reach the loop end within the 12 passes. The slowest,
            // 0.7, needs about 1571 frames for the 1100 from 600.25 to 1700 and gets there in the
            // seventh pass. At 1.00005 the position drifts from unit speed by only about 0.013
            // frame per pass of 256.
            const Simulated sims[] = {
                {"sim_unit", &kKernels[0], 1.00005f, false},  {"sim_lagrange", &kKernels[0], 1.3f, false},
                {"sim_lagrange_nodata", &kKernels[0], 0.7f, true}, {"sim_high", &kKernels[1], 1.3f, false},
                {"sim_high_nodata", &kKernels[1], 2.2f, true}, {"sim_ultra", &kKernels[2], 0.8f, false},
                {"sim_ultra_nodata", &kKernels[2], 1.6f, true},
            };
            for (const Simulated& sim : sims) {
                Reset(s, reversed, Loop::Forward);
                // Set after Reset, so the case's own value is the one in force for all its passes.
                s.cache->noData = sim.noData;
                const Map map = loopMap(Loop::Forward);
                BFractionalPos pos{kLoopStart - 300, 0.25f};
                Hash h;
                // The number of passes is fixed: a pass cut short at the loop end is not made up
                // for, and a false result is hashed without ending the loop. This differs from
                // render, which goes on until count is reached or the kernel fails.
                for (int pass = 0; pass < 12; ++pass) {
                    int count = 256;
                    const bool ok = audioSide([&] {
                        // No output rows are passed, so only the position and the cache's state
                        // can be pinned. The pins for one and two channels are equal for each of
                        // these cases, which shows that neither depends on the channel count; a
                        // change that parts them deserves a look.
                        return s.sample.FillBlockSimulated(s.data.get(), sim.kernel->up, sim.kernel->down, *s.cache,
                                                           count, sim.ratio, pos, kLoopEnd, map);
                    });
                    h.Value(ok);
                    h.Value(count);
                    h.Value(pos.frame);
                    h.Value(pos.fraction);
                    h.Value(s.cache->readWindow0.first);
                    h.Value(s.cache->readWindow0.Last());
                    // Where the cache's two buffers start is pinned too, so a position-only call
                    // that fetched different stretches of the sample would be noticed even if the
                    // position came out the same.
                    h.Value(s.cache->bufferStart[0]);
                    h.Value(s.cache->bufferStart[1]);
                    // The same wrap as in render: frames left over mean the loop end was reached,
                    // and the next pass resumes 800 frames earlier with the fraction kept.
                    if (count > 0)
                        pos.frame -= kLoopEnd - kLoopStart;
                }
                Check(std::string(sim.name) + dirName + suffix, h.Get());
            }
            {
                Reset(s, reversed, Loop::None);
                Hash h;
                for (int i = 0; i < 400; ++i) {
                    // Steps of 37 frames that fall back near the start when they run out, so the
                    // cache sees jumps both ways: i = 81 gives frame 2993 and i = 82 gives 22. The
                    // first position is -4, before the sample begins, and the highest is 2997 at i
                    // = 325, close enough to the end for the taps to reach it. The fraction runs
                    // from 0 to 12/13 and never reaches 1.
                    const BFractionalPos pos{(i * 37) % (kSampleFrames + 8) - 4, static_cast<float>(i % 13) / 13.0f};
                    // Both channels are read at the same position one after the other, so the
                    // second read finds the cache as the first left it.
                    for (int c = 0; c < channels; ++c) {
                        // Set before each call, so the hash never takes in an indeterminate value
                        // or the previous call's result.
                        bool ok = false;
                        const float v = audioSide([&] { return s.sample.GetFrameResL(s.data.get(), *s.cache, pos, c, ok); });
                        h.Value(v);
                        h.Value(ok);
                    }
                }
                Check("frame_lagrange" + dirName + suffix, h.Get());
            }
        }
    }
}

// The kernel itself as BuildWSinc leaves it: every slot it writes (the taps and the six zero slots
// beyond each end) and the counts, for each table at fractions and steps up to the bounds.
TEST_F(KernelPins, SincKernelStaysAsItWas)
{
    // The order fixes the keys: kernel/0 is ultra up, 1 ultra down, 2 high up and 3 high down.
    // This is not the order of kKernels, where high comes before ultra.
    const BWindowedSinc* tables[] = {&BWindowedSinc::wSincUltraUp, &BWindowedSinc::wSincUltraDown,
                                     &BWindowedSinc::wSincHighUp, &BWindowedSinc::wSincHighDown};
    // From exactly 0 to the largest float below 1, with 1e-7 just off zero, where rounding is most
    // likely to tip a tap in or out of the kernel.
    const float fractions[] = {0.0f, 1e-7f, 0.25f, 0.5f, 0.70710677f, 0.99999994f};
    // 85.333336, 64 and 51.2 are 128 divided by 1.5, 2 and 2.5, and 127.99 sits just under 128.
    // The very small step and the two above 128 pin what happens at the extremes.
    const float steps[] = {128.0f, 127.99f, 85.333336f, 64.0f, 51.2f, 17.0f, 1e-4f, 600.0f, 5000.0f};
    auto data = std::make_unique<BProcessData>();
    int index = 0;
    for (const BWindowedSinc* t : tables) {
        // One hash covers all 6 * 9 = 54 kernels of a table, so a mismatch names the table but not
        // the fraction or step. To find that, compare the kernels one by one.
        Hash h;
        for (float f : fractions)
            for (float step : steps) {
                // Refilled before each build, so that no tap of the previous kernel can pass for
                // one of this. A slot in the hashed range that BuildWSinc fails to write shows up
                // as -3.
                std::fill(std::begin(data->sincKernel), std::end(data->sincKernel), -3.0f);
                int left = -1;
                int right = -1;
                BSample::BuildWSinc(data.get(), *t, f, step, left, right);
                h.Value(left);
                h.Value(right);
                const float* centre = data->SincCentre();
                // The taps lie at -left to right - 1 around the centre, so six more slots on each
                // side run from -(left + 6) to right + 5, which is left + right + 12 in all. With
                // 8 and 8 that would be slots -14 to 13, 28 of them. Slots further out still hold
                // the fill value and are left out of the hash.
                for (int slot = -(left + 6); slot <= right + 5; ++slot)
                    h.Value(centre[slot]);
            }
        Check("kernel/" + std::to_string(index++), h.Get());
    }
}

} // namespace
