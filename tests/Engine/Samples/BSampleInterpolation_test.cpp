#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BPoolMem.h"
#include "Core/BWindowedSinc.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleLagrangeHalf.h"
#include "Engine/Voice/BVoice.h"
#include "../AudioSide.h"
#include "FileNameText.h"
#include "../SampleWaveFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <bit>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using tessora::test::pathOf;
using Channels = std::vector<std::vector<float>>;
using Map = BSample::IdentityInfo;

// A RIFF/WAVE file of 32-bit float frames (by default), so the kernels read exactly these values.
std::string waveFile(const Channels& ch, int rate,
                     const tessora::test::WaveFormat& format = tessora::test::kWaveFloat)
{
    return tessora::test::waveFile(format, static_cast<unsigned>(ch.size()),
                                   static_cast<unsigned>(ch[0].size()), static_cast<unsigned>(rate),
                                   [&ch](int f, int c) { return static_cast<double>(ch[c][f]); });
}

// Deterministic noise in -0.5..0.5: no structure a wrong read could hide behind.
Channels noise(int frames, int channels, unsigned seed)
{
    Channels ch(channels, std::vector<float>(frames));
    std::uint32_t x = seed;
    for (auto& c : ch)
        for (float& v : c) {
            x = x * 1664525u + 1013904223u;
            v = static_cast<float>((x >> 8) & 0xFFFF) / 65536.0f - 0.5f;
        }
    return ch;
}

Channels sine(int frames, double cyclesPerFrame, double amplitude = 0.5)
{
    Channels ch(1, std::vector<float>(frames));
    for (int i = 0; i < frames; ++i)
        ch[0][i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * cyclesPerFrame * i));
    return ch;
}

// Which kernel renders: Lagrange (no tables) or the sinc of one quality.
struct Kernel {
    const char* name;
    const BWindowedSinc* up;
    const BWindowedSinc* down;
};
const Kernel kLagrange{"Lagrange", nullptr, nullptr};
const Kernel kHigh{"High", &BWindowedSinc::wSincHighUp, &BWindowedSinc::wSincHighDown};
const Kernel kUltra{"Ultra", &BWindowedSinc::wSincUltraUp, &BWindowedSinc::wSincUltraDown};

// One loaded sample with a voice cache, read as a voice does.
class Player {
public:
    Player(const tessora::test::TempDir& dir, const std::string& name, const Channels& ch, int rate = 48000,
           const tessora::test::WaveFormat& format = tessora::test::kWaveFloat)
        : m_path(dir.write(name, waveFile(ch, rate, format))), sample(pathOf(m_path))
    {
        BFile file;
        EXPECT_EQ(file.Open(sample.fileName, false, false, 0), BFile::kOk);
        EXPECT_EQ(sample.DoLoadAudio(file), BSample::kOk);
        storage->AttachTo(*cache);
        voice.sample = &sample;
        cache->voice = &voice;
    }

    int NumChannels() const { return sample.settings.numChannels; }

    // count outputs per channel from `pos` on, in calls of at most `chunk` frames.
    std::vector<std::vector<float>> Render(const Kernel& k, float ratio, BFractionalPos& pos, int count,
                                           const Map& map = {}, const float* pitchMod = nullptr, int chunk = 512,
                                           std::int32_t limit = INT32_MAX, bool* ok = nullptr)
    {
        std::vector<std::vector<float>> out(NumChannels(), std::vector<float>(count, -7.0f));
        int done = 0;
        while (done < count) {
            const int ask = std::min(chunk, count - done);
            int left = ask;
            std::vector<float*> rows;
            for (auto& r : out)
                rows.push_back(r.data() + done);
            const float* mod = pitchMod != nullptr ? pitchMod + done : nullptr;
            auto call = [&] {
                return k.up == nullptr
                           ? sample.FillBlock_ResL(data.get(), *cache, rows.data(), ratio, mod, left, pos, limit, map)
                           : sample.FillBlock_ResWS<false>(data.get(), k.up, k.down, *cache, rows.data(), ratio, mod,
                                                           left, pos, limit, map);
            };
            // Resident audio is read as the audio thread reads it: no heap, no lock.
            const bool result = realtime ? audioSide(call) : call();
            if (ok != nullptr)
                *ok = result;
            if (!result || left == ask)
                break;
            done += ask - left;
        }
        return out;
    }

    std::filesystem::path m_path;
    BSample sample;
    bool realtime = true;
    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    std::unique_ptr<BPCMCache> cache = std::make_unique<BPCMCache>();
    std::unique_ptr<BPCMCacheStorage> storage = std::make_unique<BPCMCacheStorage>();
    BVoice voice;
};

class SampleInterpolationTest : public ::testing::Test {
protected:
    void TearDown() override { BSample::CloseAuxFile(); }
    tessora::test::TempDir dir;
};

Map loopMap(int start, int end, std::uint8_t flags, bool alternating = false, bool silence = false)
{
    Map m;
    m.loopStart = start;
    m.loopEnd = end;
    m.wrapFlags = flags;
    m.alternating = alternating;
    m.silenceBeyondEnd = silence;
    return m;
}

TEST(LoopReadMap, MapsFramesAsTheLoopModeSays)
{
    constexpr std::uint8_t kBefore = Map::kWrapBeforeStart;
    constexpr std::uint8_t kAfter = Map::kWrapAtEnd;
    struct Case {
        const char* name;
        Map map;
        int frame;
        int expected;
    };
    const Case cases[] = {
        {"no loop", loopMap(100, 100, 3), 250, 250},
        {"forward, no wrap", loopMap(100, 200, 0), 250, 250},
        {"forward, end is exclusive", loopMap(100, 200, kAfter), 199, 199},
        {"forward, at end", loopMap(100, 200, kAfter), 200, 100},
        {"forward, far past end", loopMap(100, 200, kAfter), 450, 150},
        {"forward, before start not wrapped", loopMap(100, 200, kAfter), 50, 50},
        {"forward, just before start", loopMap(100, 200, kBefore), 99, 199},
        {"forward, a loop length before start", loopMap(100, 200, kBefore), 0, 100},
        {"forward, past end not wrapped", loopMap(100, 200, kBefore), 250, 250},
        {"alternating, not reflected at end", loopMap(100, 200, kAfter, true), 200, 200},
        {"alternating, past end", loopMap(100, 200, kAfter, true), 201, 199},
        {"alternating, one reflection only", loopMap(100, 200, kAfter, true), 350, 50},
        {"alternating, before start", loopMap(100, 200, kBefore, true), 99, 101},
        {"alternating, both ends", loopMap(100, 200, kBefore | kAfter, true), 301, 101},
        {"alternating, far past end", loopMap(100, 200, kBefore | kAfter, true), 100 + 200 * 1000 + 30, 130},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.map.Map(c.frame), c.expected) << c.name;
}

TEST_F(SampleInterpolationTest, FillBlockCopiesFramesAndStopsAtTheLimit)
{
    const Channels ch = noise(1500, 2, 7);
    Player p(dir, "copy.wav", ch);
    struct Case {
        const char* name;
        int start;
        int count;
        int limit;
        bool reversed;
        int expectCopied;
    };
    const Case cases[] = {
        {"first block", 0, 300, INT32_MAX, false, 300},
        {"across blocks", 400, 700, INT32_MAX, false, 700},
        {"limit stops early", 500, 200, 620, false, 120},
        {"short last block, then past the end", 1400, 200, INT32_MAX, false, 200},
        {"reversed voice", 10, 600, INT32_MAX, true, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.voice.playDirection = c.reversed ? -1 : 1;
        p.cache->Reset(nullptr, &p.voice);
        std::vector<std::vector<float>> out(2, std::vector<float>(c.count, -7.0f));
        float* rows[2] = {out[0].data(), out[1].data()};
        int count = c.count;
        std::int32_t pos = c.start;
        ASSERT_TRUE(audioSide([&] { return p.sample.FillBlock(p.data.get(), *p.cache, rows, count, pos, c.limit); }));
        EXPECT_EQ(c.count - count, c.expectCopied);
        EXPECT_EQ(pos, c.start + c.expectCopied);
        for (int chn = 0; chn < 2; ++chn)
            for (int i = 0; i < c.expectCopied; ++i) {
                const int f = c.reversed ? 1500 - 1 - (c.start + i) : c.start + i;
                const float expected = f >= 0 && f < 1500 ? ch[chn][f] : 0.0f;
                ASSERT_EQ(out[chn][i], expected) << "output " << i;
            }
        // The reader's window is where the copy ended, in sample frames.
        const int last = std::clamp(pos, 0, 1499);
        EXPECT_EQ(p.cache->readWindow0.Last(), c.reversed ? 1499 - last : last);
    }
    p.voice.playDirection = 1;
}

// Audio held only as float channels is read in place of the cache's blocks where they would hold
// the same values, and through them where they would not (a baked fade, a detached buffer, a
// reversed voice): either way a read gives what the same frames stored in a file give.
TEST_F(SampleInterpolationTest, FillBlockOfFloatChannelsReadsAsTheStoredFrames)
{
    constexpr int kFrames = 1500;
    const Channels ch = noise(kFrames, 2, 11);
    Player stored(dir, "stored.wav", ch);
    std::vector<float> planar(ch[0]);
    planar.insert(planar.end(), ch[1].begin(), ch[1].end());
    Player floats(dir, "floats.wav", ch);
    ASSERT_TRUE(floats.sample.SetAudioF32(planar.data(), kFrames, 2, 48000));
    struct Case {
        const char* name;
        int start;
        int count;
        int limit;
        bool reversed = false;
        bool fade = false;
        bool detached = false;
    };
    const Case cases[] = {
        {"across three blocks", 100, 1300, INT32_MAX},
        {"from before the start", -100, 700, INT32_MAX},
        {"limit inside a block", 500, 400, 620},
        {"past the end", 1400, 300, INT32_MAX},
        {"reversed voice", 10, 900, INT32_MAX, true},
        {"fade window", 300, 800, INT32_MAX, false, true},
        {"detached buffer", 0, 1200, INT32_MAX, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Read {
            std::vector<std::vector<float>> out;
            int count;
            std::int32_t pos;
            std::int32_t first;
            std::int32_t last;
        };
        auto read = [&](Player& p) {
            p.voice.playDirection = c.reversed ? -1 : 1;
            p.storage->AttachTo(*p.cache);
            p.cache->Reset(nullptr, &p.voice);
            if (c.fade) {
                p.cache->fadeStart = 600;
                p.cache->fadeEnd = 700;
            }
            if (c.detached)
                p.cache->channelData[1][1] = nullptr;
            Read r{std::vector<std::vector<float>>(2, std::vector<float>(c.count, -7.0f)), c.count, c.start, 0, 0};
            float* rows[2] = {r.out[0].data(), r.out[1].data()};
            EXPECT_TRUE(audioSide([&] { return p.sample.FillBlock(p.data.get(), *p.cache, rows, r.count, r.pos, c.limit); }));
            r.first = p.cache->readWindow0.first;
            r.last = p.cache->readWindow0.Last();
            p.voice.playDirection = 1;
            return r;
        };
        const Read want = read(stored);
        const Read got = read(floats);
        EXPECT_EQ(got.count, want.count);
        EXPECT_EQ(got.pos, want.pos);
        EXPECT_EQ(got.first, want.first);
        EXPECT_EQ(got.last, want.last);
        for (int chn = 0; chn < 2; ++chn)
            EXPECT_EQ(got.out[chn], want.out[chn]) << "channel " << chn;
    }
}

// Lagrange is exact on cubics; at the sample's ends the missing taps count as 0, so the value
// differs from the cubic by exactly the missing taps' share.
TEST_F(SampleInterpolationTest, LagrangeIsExactOnCubicsAndReadsZeroOutsideTheSample)
{
    constexpr int kFrames = 600;
    auto cubic = [](double t) { return 0.2 + 0.3 * (t / 600) - 0.5 * std::pow(t / 600, 2) + 0.4 * std::pow(t / 600, 3); };
    Channels ch(1, std::vector<float>(kFrames));
    for (int i = 0; i < kFrames; ++i)
        ch[0][i] = static_cast<float>(cubic(i));
    Player p(dir, "cubic.wav", ch);
    // Lagrange basis weights of the taps n-1 and n+2.
    auto weightFirst = [](double x) { return -x * (x - 1) * (x - 2) / 6; };
    auto weightThird = [](double x) { return -(x + 1) * x * (x - 2) / 2; };
    auto weightLast = [](double x) { return (x + 1) * x * (x - 1) / 6; };
    struct Case {
        int frame;
        float fraction;
        double expected;
    };
    const Case cases[] = {
        {0, 0.0f, cubic(0)},
        {300, 0.0f, cubic(300)},
        {599, 0.0f, cubic(599)},
        {300, 0.25f, cubic(300.25)},
        {510, 0.7f, cubic(510.7)}, // window across the block boundary
        {0, 0.5f, cubic(0.5) - weightFirst(0.5) * cubic(-1)},
        {598, 0.5f, cubic(598.5) - weightLast(0.5) * cubic(600)},
        {599, 0.5f, cubic(599.5) - weightThird(0.5) * cubic(600) - weightLast(0.5) * cubic(601)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame << " + " << c.fraction);
        p.cache->Reset(nullptr, &p.voice);
        const BFractionalPos at{c.frame, c.fraction};
        bool ok = false;
        const float single = p.sample.GetFrameResL(p.data.get(), *p.cache, at, 0, ok);
        EXPECT_TRUE(ok);
        BFractionalPos pos = at;
        const auto block = p.Render(kLagrange, 0.0f, pos, 1);
        if (c.fraction == 0.0f) {
            EXPECT_EQ(single, ch[0][c.frame]);
            EXPECT_EQ(block[0][0], ch[0][c.frame]);
        } else {
            EXPECT_NEAR(single, c.expected, 2e-7);
            EXPECT_NEAR(block[0][0], c.expected, 2e-7);
        }
    }
}

// The four-at-a-time paths read cache memory directly; with the cache emptied before every
// output the same frames come through the gather path one window at a time.
TEST_F(SampleInterpolationTest, DirectPathsEqualTheGatherPath)
{
    const Channels ch = noise(3000, 2, 11);
    Player p(dir, "paths.wav", ch);
    std::vector<float> mod(1500);
    for (std::size_t i = 0; i < mod.size(); ++i)
        mod[i] = 0.6f + 0.9f * static_cast<float>(i % 97) / 97.0f; // crosses 1 again and again
    struct Case {
        const char* name;
        const Kernel* kernel;
        float ratio;
        bool modulated;
        int chunk; // odd chunks leave the destination unaligned for the next call
    };
    const Case cases[] = {
        {"Lagrange 0.75", &kLagrange, 0.75f, false, 512}, {"Lagrange 1.5", &kLagrange, 1.5f, false, 37},
        {"Lagrange 1.0001", &kLagrange, 1.0001f, false, 129}, {"Lagrange modulated", &kLagrange, 1.0f, true, 61},
        {"High 1.5", &kHigh, 1.5f, false, 100},           {"Ultra 0.75", &kUltra, 0.75f, false, 512},
        {"Ultra modulated", &kUltra, 1.0f, true, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = 1200;
        const float* pm = c.modulated ? mod.data() : nullptr;
        p.cache->Reset(nullptr, &p.voice);
        BFractionalPos direct{40, 0.3f};
        const auto fast = p.Render(*c.kernel, c.ratio, direct, count, {}, pm, c.chunk);

        BFractionalPos gathered{40, 0.3f};
        std::vector<std::vector<float>> slow(2, std::vector<float>(count));
        for (int i = 0; i < count; ++i) {
            p.cache->Invalidate();
            const auto one = p.Render(*c.kernel, c.ratio, gathered, 1, {}, pm != nullptr ? pm + i : nullptr);
            slow[0][i] = one[0][0];
            slow[1][i] = one[1][0];
        }
        // The direct Lagrange path carries the position as one float per buffer, so positions
        // differ in the last bits of the fraction.
        for (int chn = 0; chn < 2; ++chn)
            for (int i = 0; i < count; ++i)
                ASSERT_NEAR(fast[chn][i], slow[chn][i], 2e-4) << "channel " << chn << " output " << i;
        EXPECT_NEAR(direct.AsDouble(), gathered.AsDouble(), 1e-3);
    }
}

// Across a buffer join the outputs, the position and the reader's window do not depend on what
// the other buffer held before, also when the join's fill replaces the buffer being read: with
// blocks 0 and 2 cached, block 2's filled last, block 1 goes where block 0 was.
TEST_F(SampleInterpolationTest, LagrangeJoinReadsAlikeWhateverTheCacheHeld)
{
    std::vector<float> sweep(400);
    for (std::size_t i = 0; i < sweep.size(); ++i)
        sweep[i] = 0.4f + 2.6f * static_cast<float>(i) / 400.0f;
    struct Case {
        const char* name;
        int channels;
        float ratio;
        bool modulated;
        BFractionalPos start;
    };
    const Case cases[] = {
        {"mono 0.5", 1, 0.5f, false, {470, 0.3f}},  {"stereo 1.3", 2, 1.3f, false, {450, 0.7f}},
        {"stereo 2.7", 2, 2.7f, false, {301, 0.0f}}, {"stereo modulated", 2, 1.0f, true, {480, 0.9f}},
        {"mono 3.0, whole frames", 1, 3.0f, false, {501, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p(dir, std::string("join") + std::to_string(c.channels) + ".wav", noise(1600, c.channels, 29));
        const float* mod = c.modulated ? sweep.data() : nullptr;
        struct Result {
            std::vector<std::vector<float>> out;
            BFractionalPos pos;
            std::int32_t windowFirst, windowLast;
        };
        auto render = [&](bool withBlock2) {
            p.cache->Reset(nullptr, &p.voice);
            for (const std::int32_t frame : {100, 1100}) {
                BFractionalPos at{frame, 0.0f};
                if (frame < 512 || withBlock2)
                    p.Render(kLagrange, 1.0f, at, 1);
            }
            Result r;
            r.pos = c.start;
            bool ok = false;
            r.out = p.Render(kLagrange, c.ratio, r.pos, 300, {}, mod, 512, INT32_MAX, &ok);
            EXPECT_TRUE(ok);
            r.windowFirst = p.cache->readWindow0.first;
            r.windowLast = p.cache->readWindow0.Last();
            return r;
        };
        const Result fresh = render(false);
        const Result primed = render(true);
        EXPECT_GT(fresh.pos.frame, 513); // the calls crossed the join
        for (int chn = 0; chn < c.channels; ++chn)
            for (int i = 0; i < 300; ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(primed.out[chn][i]),
                          std::bit_cast<std::uint32_t>(fresh.out[chn][i]))
                    << "channel " << chn << " output " << i;
        EXPECT_EQ(primed.pos.frame, fresh.pos.frame);
        EXPECT_EQ(primed.pos.fraction, fresh.pos.fraction);
        EXPECT_EQ(primed.windowFirst, fresh.windowFirst);
        EXPECT_EQ(primed.windowLast, fresh.windowLast);
    }
}

TEST(LagrangeResampler, FourWidePathEqualsSingleOutputsAtEveryAlignment)
{
    std::vector<float> src(520);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = std::sin(0.37f * static_cast<float>(i)) + 0.1f * static_cast<float>(i % 5);
    std::vector<float> mod(64);
    for (std::size_t i = 0; i < mod.size(); ++i)
        mod[i] = i < 30 ? 0.5f : 2.5f;
    for (const bool modulated : {false, true})
        for (int offset = 0; offset < 4; ++offset) {
            SCOPED_TRACE(testing::Message() << "modulated " << modulated << " offset " << offset);
            alignas(16) float dst[80] = {};
            float pos = 3.25f;
            int count = 60;
            if (modulated)
                BSample::ResampleChannelQuad_L_mod_SSE2(src.data(), dst + offset, 1.3f, mod.data(), pos, 510, count);
            else
                BSample::ResampleChannelQuad_L_SSE2(src.data(), dst + offset, 1.3f, pos, 510, count);
            EXPECT_EQ(count, 0);
            double p = 3.25;
            for (int k = 0; k < 60; ++k) {
                const int n = static_cast<int>(p);
                const double x = p - n;
                const double a = src[n - 1], b = src[n], c = src[n + 1], d = src[n + 2];
                const double ref = -a * x * (x - 1) * (x - 2) / 6 + b * (x + 1) * (x - 1) * (x - 2) / 2 -
                                   c * (x + 1) * x * (x - 2) / 2 + d * (x + 1) * x * (x - 1) / 6;
                ASSERT_NEAR(dst[offset + k], ref, 5e-6) << "output " << k;
                if (!modulated) {
                    // Bit for bit the one-output form at the run's own float position.
                    float one = 0.0f;
                    float at = 3.25f + static_cast<float>(k) * 1.3f;
                    int single = 1;
                    BSample::ResampleChannelQuad_L_SSE2(src.data(), &one, 1.3f, at, 510, single);
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(dst[offset + k]), std::bit_cast<std::uint32_t>(one))
                        << "output " << k;
                }
                p = modulated ? p + static_cast<double>(1.3f * mod[k]) : 3.25 + (k + 1) * static_cast<double>(1.3f);
            }
            EXPECT_NEAR(pos, p, 1e-4);
        }
    // The limit: the run stops before the first position whose whole part reaches it.
    alignas(16) float dst[64] = {};
    float pos = 1.0f;
    int count = 64;
    BSample::ResampleChannelQuad_L_SSE2(src.data(), dst, 2.0f, pos, 21, count);
    EXPECT_EQ(64 - count, 10);
    EXPECT_EQ(pos, 21.0f);
    // Wherever the limit falls in a long call (in any group of eight, at a group's edge, before
    // the first), the run makes exactly the outputs below it, with the bits of single outputs.
    for (const float ratio : {0.5f, std::nextafter(1.0f, 0.0f), 1.3f, 2.0f, 2.75f})
        for (int limit = 2; limit < 200; ++limit) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << " limit " << limit);
            alignas(16) float out[72] = {};
            const float start = 1.625f;
            float at = start;
            int left = 72;
            BSample::ResampleChannelQuad_L_SSE2(src.data(), out, ratio, at, limit, left);
            int below = 0;
            while (below < 72 && start + static_cast<float>(below) * ratio < static_cast<float>(limit))
                ++below;
            ASSERT_EQ(72 - left, below);
            EXPECT_EQ(at, start + static_cast<float>(below) * ratio);
            for (int k = 0; k < below; ++k) {
                float one = 0.0f;
                float p = start + static_cast<float>(k) * ratio;
                int single = 1;
                BSample::ResampleChannelQuad_L_SSE2(src.data(), &one, ratio, p, limit, single);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out[k]), std::bit_cast<std::uint32_t>(one)) << "output " << k;
            }
        }
}

// The fill at ratio 0.5 gives the general fill's outputs, positions and read windows bit for bit:
// from whole frames, halfway and off the half-frame grid, across buffer joins, at limits that cut
// a run anywhere, at the sample's ends and through a loop map, also on signed zeros, denormal,
// non-finite and extreme frames and with denormals flushed (where a sum taken short would differ).
TEST_F(SampleInterpolationTest, HalfRatioFillEqualsTheGeneralFill)
{
    Channels ch = noise(3000, 2, 41);
    const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 3.0e38f, -2.9e38f, 1.0e-40f, -3.0e-39f};
    for (int i = 0; i < 48; ++i)
        for (auto& c : ch)
            c[900 + 7 * i + (&c - ch.data())] = specials[(i + (i / 8)) % 8];
    for (int i = 0; i < 40; ++i)
        ch[0][1300 + i] = (i % 3 == 0) ? -0.0f : 0.0f;
    Player stereo(dir, "half2.wav", ch);
    Player mono(dir, "half1.wav", Channels{ch[0]});
    struct Result {
        std::vector<std::vector<float>> out;
        BFractionalPos pos;
        std::int32_t windowFirst, windowLast;
        bool ok;
    };
    // Renders count outputs in calls of `chunk` with the general fill or the one at 0.5.
    auto render = [](Player& p, bool half, BFractionalPos start, int count, int chunk, std::int32_t limit,
                     const Map& map) {
        p.cache->Reset(nullptr, &p.voice);
        Result r{std::vector<std::vector<float>>(p.NumChannels(), std::vector<float>(count, -7.0f)), start, 0, 0,
                 true};
        for (int done = 0; done < count && r.ok;) {
            int left = std::min(chunk, count - done);
            const int ask = left;
            std::vector<float*> rows;
            for (auto& o : r.out)
                rows.push_back(o.data() + done);
            r.ok = audioSide([&] {
                return half ? sample_lagrange::FillBlockHalf(p.sample, p.data.get(), *p.cache, rows.data(), left,
                                                             r.pos, limit, map)
                            : p.sample.FillBlock_ResL(p.data.get(), *p.cache, rows.data(), 0.5f, nullptr, left, r.pos,
                                                      limit, map);
            });
            if (left == ask)
                break;
            done += ask - left;
        }
        r.windowFirst = p.cache->readWindow0.first;
        r.windowLast = p.cache->readWindow0.Last();
        return r;
    };
    auto expectSame = [](const Result& general, const Result& half) {
        EXPECT_EQ(half.ok, general.ok);
        for (std::size_t c = 0; c < general.out.size(); ++c)
            for (std::size_t i = 0; i < general.out[c].size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(half.out[c][i]), std::bit_cast<std::uint32_t>(general.out[c][i]))
                    << "channel " << c << " output " << i;
        EXPECT_EQ(half.pos.frame, general.pos.frame);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(half.pos.fraction), std::bit_cast<std::uint32_t>(general.pos.fraction));
        EXPECT_EQ(half.windowFirst, general.windowFirst);
        EXPECT_EQ(half.windowLast, general.windowLast);
    };
    struct Case {
        const char* name;
        bool stereo;
        BFractionalPos start;
        int count;
        int chunk; // odd chunks alternate the calls' starts between whole frames and halves
        std::int32_t limit;
        Map map;
    };
    const Case cases[] = {
        {"mono from a frame, joins and special frames", false, {40, 0.0f}, 5000, 512, INT32_MAX, {}},
        {"mono from halves, odd calls", false, {41, 0.5f}, 4000, 67, INT32_MAX, {}},
        {"stereo from halves at a join", true, {500, 0.5f}, 3000, 33, INT32_MAX, {}},
        {"stereo off the half-frame grid", true, {40, 0.3f}, 2000, 100, INT32_MAX, {}},
        {"mono from the first frame", false, {0, 0.5f}, 600, 19, INT32_MAX, {}},
        {"mono into the sample's end", false, {2700, 0.0f}, 1000, 129, INT32_MAX, {}},
        {"stereo stopped by the limit", true, {600, 0.0f}, 1000, 512, 1333, {}},
        {"mono through a loop", false, {900, 0.5f}, 3000, 77, INT32_MAX, loopMap(1000, 1460, Map::kWrapAtEnd)},
    };
    // In the environment the tests start with, in the audio blocks' (flush-to-zero and
    // denormals-are-zero) and with flush-to-zero alone, where a denormal frame's sum is flushed.
    struct Environment {
        const char* name;
        unsigned bits; // of the SSE control register
    };
    for (const Environment e : {Environment{"", 0u}, Environment{", flushed", 0x8040u}, Environment{", FTZ", 0x8000u}})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << e.name);
            const unsigned saved = _mm_getcsr();
            _mm_setcsr((saved & ~0x8040u) | e.bits);
            Player& p = c.stereo ? stereo : mono;
            const Result general = render(p, false, c.start, c.count, c.chunk, c.limit, c.map);
            const Result half = render(p, true, c.start, c.count, c.chunk, c.limit, c.map);
            _mm_setcsr(saved);
            expectSame(general, half);
        }
    // A limit and a count that cut a run after any output of its groups of sixteen.
    for (const float fraction : {0.0f, 0.5f})
        for (int limit = 101; limit < 126; ++limit)
            for (int count = 1; count < 40; count += 3) {
                SCOPED_TRACE(testing::Message() << "fraction " << fraction << " limit " << limit << " count " << count);
                const BFractionalPos start{100, fraction};
                expectSame(render(stereo, false, start, count, count, limit, {}),
                           render(stereo, true, start, count, count, limit, {}));
            }
}

// A loop map must read exactly the frames it maps: the looped sample renders as a second
// sample that holds the unfolded frames does without a map.
TEST_F(SampleInterpolationTest, LoopMapsReadTheMappedFrames)
{
    constexpr int kFrames = 1600; // frames 1500.. hold different material a wrong read would show
    const Channels ch = noise(kFrames, 2, 5);
    Player looped(dir, "looped.wav", ch);
    constexpr std::uint8_t kBoth = Map::kWrapBeforeStart | Map::kWrapAtEnd;
    struct Case {
        const char* name;
        Map map;
        double start;
        float ratio;
    };
    const Case cases[] = {
        {"forward loop across its end", loopMap(1000, 1500, Map::kWrapAtEnd), 1430.2, 1.5f},
        {"forward loop read before its start", loopMap(1000, 1500, Map::kWrapBeforeStart), 1000.6, 0.75f},
        {"alternating, both ends", loopMap(1000, 1500, kBoth, true), 1440.4, 1.7f},
        {"alternating, end only", loopMap(1000, 1500, Map::kWrapAtEnd, true), 1450.1, 0.9f},
        {"silence beyond the end", loopMap(1000, 1500, 0, false, true), 1420.5, 1.25f},
        {"short loop", loopMap(1200, 1203, Map::kWrapAtEnd), 1190.5, 0.5f},
        // Windows across the end read three cache buffers: the end's, the start's and the next.
        {"forward loop starting just before a buffer join", loopMap(1020, 1590, Map::kWrapAtEnd), 1540.3, 1.9f},
    };
    for (const Kernel* k : {&kLagrange, &kHigh, &kUltra})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << k->name << ", " << c.name);
            constexpr int kUnfolded = 2400;
            Channels unfolded(2, std::vector<float>(kUnfolded));
            for (int j = 0; j < kUnfolded; ++j) {
                const int m = c.map.Map(j);
                const bool silent = m < 0 || m >= kFrames || c.map.Silenced(j);
                for (int chn = 0; chn < 2; ++chn)
                    unfolded[chn][j] = silent ? 0.0f : ch[chn][m];
            }
            Player plain(dir, "unfolded.wav", unfolded);
            BFractionalPos a;
            a.SetFromDouble(c.start);
            BFractionalPos b = a;
            looped.cache->Reset(nullptr, &looped.voice);
            const auto got = looped.Render(*k, c.ratio, a, 400, c.map, nullptr, 128);
            const auto expected = plain.Render(*k, c.ratio, b, 400, {}, nullptr, 128);
            for (int chn = 0; chn < 2; ++chn)
                for (int i = 0; i < 400; ++i)
                    ASSERT_NEAR(got[chn][i], expected[chn][i], 2e-4) << "channel " << chn << " output " << i;
        }
}

// A voice that plays backwards reads the sample's frames from its end.
TEST_F(SampleInterpolationTest, ReversedVoiceReadsTheMirroredSample)
{
    const Channels ch = noise(1300, 2, 3);
    Channels mirrored = ch;
    for (auto& c : mirrored)
        std::reverse(c.begin(), c.end());
    Player reversed(dir, "forward.wav", ch);
    reversed.voice.playDirection = -1;
    reversed.cache->Reset(nullptr, &reversed.voice);
    Player plain(dir, "mirrored.wav", mirrored);
    for (const Kernel* k : {&kLagrange, &kUltra}) {
        SCOPED_TRACE(k->name);
        BFractionalPos a{0, 0.25f};
        BFractionalPos b = a;
        const auto got = reversed.Render(*k, 1.37f, a, 900);
        const auto expected = plain.Render(*k, 1.37f, b, 900);
        for (int chn = 0; chn < 2; ++chn)
            for (int i = 0; i < 900; ++i)
                ASSERT_NEAR(got[chn][i], expected[chn][i], 2e-4) << "channel " << chn << " output " << i;
        // The window is kept in sample frames: near the sample's start after a backward read.
        EXPECT_LT(reversed.cache->readWindow0.Last(), 1300 - 1 - a.frame + 30);
    }
}

double rms(const std::vector<float>& v, std::size_t from = 0)
{
    double s = 0;
    for (std::size_t i = from; i < v.size(); ++i)
        s += double(v[i]) * v[i];
    return std::sqrt(s / static_cast<double>(v.size() - from));
}

// The sinc tables: faster than recorded the "up" table, stretched to the output's Nyquist
// frequency and scaled by 1 / ratio; otherwise the "down" table at unit scale.
TEST_F(SampleInterpolationTest, SincTableFollowsTheRatio)
{
    const Channels dc(1, std::vector<float>(6000, 0.5f));
    const Channels tone = sine(6000, 0.35); // above the output's Nyquist frequency at ratio 2
    Player flat(dir, "dc.wav", dc);
    Player high(dir, "tone.wav", tone);
    const Kernel otherDown{"other down", &BWindowedSinc::wSincUltraUp, &BWindowedSinc::wSincHighDown};
    const Kernel otherUp{"other up", &BWindowedSinc::wSincHighUp, &BWindowedSinc::wSincUltraDown};
    struct Case {
        float ratio;
        const Kernel* sameUp;   // differs from Ultra only in the table the ratio does not use
        double toneLevel;       // RMS of the 0.5 tone: kept, or removed as an alias
    };
    const Case cases[] = {{2.0f, &otherDown, 0.0}, {0.5f, &otherUp, 0.5 / std::sqrt(2.0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio);
        BFractionalPos a{100, 0.5f};
        BFractionalPos b = a;
        const auto ultra = flat.Render(kUltra, c.ratio, a, 1000);
        const auto same = flat.Render(*c.sameUp, c.ratio, b, 1000);
        EXPECT_EQ(ultra, same);
        for (float v : ultra[0])
            ASSERT_NEAR(v, 0.5f, 5e-3); // gain times table step keeps unit gain at DC
        BFractionalPos t{100, 0.25f};
        const auto filtered = high.Render(kUltra, c.ratio, t, 1000);
        EXPECT_NEAR(rms(filtered[0]), c.toneLevel, 0.02);
    }

    // With pitch modulation the table changes inside a block when the step crosses 1.
    std::vector<float> mod(256, 0.5f);
    std::fill(mod.begin() + 128, mod.end(), 2.0f);
    BFractionalPos m{200, 0.1f};
    const auto modulated = high.Render(kUltra, 1.0f, m, 256, {}, mod.data());
    BFractionalPos s{200, 0.1f};
    auto slow = high.Render(kUltra, 0.5f, s, 128);
    const auto fast = high.Render(kUltra, 2.0f, s, 128);
    slow[0].insert(slow[0].end(), fast[0].begin(), fast[0].end());
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR(modulated[0][i], slow[0][i], 1e-6) << "output " << i;
    EXPECT_EQ(m.frame, s.frame);
}

// Error of a rendered sine against the ideal one, relative to its amplitude, in dB.
double errorDb(Player& p, const Kernel& k, float ratio, double cyclesPerFrame, double amplitude)
{
    BFractionalPos pos{200, 0.0f};
    const int count = 4000;
    const auto out = p.Render(k, ratio, pos, count);
    double err = 0;
    for (int i = 0; i < count; ++i) {
        const double t = 200.0 + static_cast<double>(i) * ratio;
        const double ideal = amplitude * std::sin(2.0 * std::numbers::pi * cyclesPerFrame * t);
        err += (out[0][i] - ideal) * (out[0][i] - ideal);
    }
    return 20.0 * std::log10(std::sqrt(err / count) / (amplitude / std::sqrt(2.0)));
}

TEST_F(SampleInterpolationTest, QualityAgainstAnIdealSine)
{
    Player low(dir, "1k.wav", sine(8000, 1000.0 / 48000.0));
    for (const float ratio : {0.75f, 1.5f}) {
        const double db = errorDb(low, kLagrange, ratio, 1000.0 / 48000.0, 0.5);
        EXPECT_LE(db, -100.0) << "ratio " << ratio;
        RecordProperty(ratio < 1 ? "lagrange_1k_0_75_dB" : "lagrange_1k_1_5_dB", std::to_string(db));
    }

    Player high(dir, "10k.wav", sine(8000, 10000.0 / 48000.0));
    const double lagrange = errorDb(high, kLagrange, 0.75f, 10000.0 / 48000.0, 0.5);
    const double ultra = errorDb(high, kUltra, 0.75f, 10000.0 / 48000.0, 0.5);
    EXPECT_LE(ultra, lagrange - 40.0) << "Lagrange " << lagrange << " dB, sinc " << ultra << " dB";
    RecordProperty("lagrange_10k_0_75_dB", std::to_string(lagrange));
    RecordProperty("sinc25_10k_0_75_dB", std::to_string(ultra));
}

// Ratios beyond any pitch a zone plays, or broken modulation values, stay inside the scratch
// and the sample (the address sanitizer watches), give finite output and a bounded step.
TEST_F(SampleInterpolationTest, ExtremeStepsAreBounded)
{
    Player p(dir, "wide.wav", noise(200000, 2, 9));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float ratio;
        float mod; // 0: unmodulated
        double maxTravel;
    };
    const Case cases[] = {
        {"ratio 1000", 1000.0f, 0.0f, 256.0 * 64},
        {"modulated to 1e6", 1.0f, 1e6f, 256.0 * 64},
        {"NaN modulation", 1.0f, nan, 0.0},
        {"negative ratio", -3.0f, 0.0f, 0.0},
    };
    for (const Kernel* k : {&kLagrange, &kHigh, &kUltra})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << k->name << ", " << c.name);
            std::vector<float> mod(64, c.mod);
            BFractionalPos pos{5000, 0.5f};
            bool ok = false;
            const auto out = p.Render(*k, c.ratio, pos, 64, {}, c.mod != 0.0f ? mod.data() : nullptr, 64,
                                      INT32_MAX, &ok);
            EXPECT_TRUE(ok);
            for (const auto& chn : out)
                for (float v : chn)
                    ASSERT_TRUE(std::isfinite(v));
            EXPECT_LE(pos.AsDouble() - 5000.5, c.maxTravel + 1e-3);
            EXPECT_GE(pos.AsDouble(), 5000.5 - 1e-6);
        }

    // The kernel itself: a table step far too small is widened to fit the scratch.
    for (const BWindowedSinc* t : {&BWindowedSinc::wSincUltraUp, &BWindowedSinc::wSincHighUp}) {
        int left = 0;
        int right = 0;
        BSample::BuildWSinc(p.data.get(), *t, 0.5f, 1e-4f, left, right);
        EXPECT_GT(left, 0);
        EXPECT_LE(left + 3 + 6, BProcessData::kSincLeftSlots);
        EXPECT_LE(right + 3 + 6, BProcessData::kSincRightSlots);
        EXPECT_LE((left + 3) / 4 * 4 + (right + 3) / 4 * 4, BProcessData::kSincGatherFrames);
    }
}

TEST_F(SampleInterpolationTest, SincKernelCoversItsTapsWithZeroSlotsBeyond)
{
    auto data = std::make_unique<BProcessData>();
    std::fill(std::begin(data->sincKernel), std::end(data->sincKernel), 9.0f);
    struct Case {
        const BWindowedSinc* table;
        float fraction;
        float step;
        int left;
        int right;
    };
    // 25 taps at unit ratio: frames n-11 .. n+12 (at fraction 0 the tap 12 frames away falls on
    // the table's end and is left out); 9 taps stretched twice: twice as many frames.
    const Case cases[] = {
        {&BWindowedSinc::wSincUltraDown, 0.25f, 128.0f, 11, 13},
        {&BWindowedSinc::wSincUltraDown, 0.0f, 128.0f, 11, 12},
        {&BWindowedSinc::wSincHighUp, 0.5f, 64.0f, 7, 9},
    };
    for (const Case& c : cases) {
        int left = 0;
        int right = 0;
        BSample::BuildWSinc(data.get(), *c.table, c.fraction, c.step, left, right);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        const float* centre = data->SincCentre();
        for (int z = 1; z <= 6; ++z) {
            EXPECT_EQ(centre[-left - z], 0.0f);
            EXPECT_EQ(centre[right - 1 + z], 0.0f);
        }
        // The coefficient of frame n is the table at fraction x step.
        const float d = c.fraction * c.step;
        const int i = static_cast<int>(d);
        EXPECT_FLOAT_EQ(centre[0], c.table->table[i].value + (d - i) * c.table->table[i].slope);
    }
}

// The kernel has every tap whose table coordinate lies inside the table, counted here one tap at
// a time with the builder's float operations, for steps around each whole number of taps per
// side (the step one float either side of length / m) and fractions at 0, next to 0, next to 1
// and in between.
TEST_F(SampleInterpolationTest, SincKernelHoldsEveryTapInsideTheTable)
{
    auto data = std::make_unique<BProcessData>();
    auto inside = [](const BWindowedSinc& t, float x, float step) {
        int taps = 0;
        while (static_cast<int>((x + static_cast<float>(taps)) * step) < t.tableLength)
            ++taps;
        return taps;
    };
    const float fractions[] = {0.0f, 1e-7f, 0.3f, 0.5f - 1.0f / 16777216.0f, 0.9999999f};
    for (const BWindowedSinc* t : {&BWindowedSinc::wSincHighUp, &BWindowedSinc::wSincUltraUp}) {
        for (int m = t->tableLength / t->oversampling; m <= 2 * t->tableLength / t->oversampling; ++m) {
            const float exact = static_cast<float>(t->tableLength) / static_cast<float>(m);
            for (float step : {std::nextafter(exact, 0.0f), exact, std::nextafter(exact, 1e9f)})
                for (float f : fractions) {
                    SCOPED_TRACE(testing::Message() << t->taps << " taps, step " << step << ", fraction " << f);
                    int left = 0;
                    int right = 0;
                    BSample::BuildWSinc(data.get(), *t, f, step, left, right);
                    EXPECT_EQ(left + 1, inside(*t, f, step));
                    EXPECT_EQ(right - 1, inside(*t, 1.0f - f, step));
                }
        }
    }
}

// Outputs rendered many at a time have the bits of outputs rendered one call each, for start
// fractions that fall just below a table phase (where f + q rounds up into the next one) as well
// as plain ones, and a held position (step 0) that stays on such a fraction.
// Runs read straight from the cache buffers, two frames at a time, across the join of two
// buffers and across a loop end; the reference reads every output alone from an emptied cache,
// so it always gathers. Both must give the same bits and leave the same read window, forwards
// and backwards.
TEST_F(SampleInterpolationTest, SincRunsEqualSingleFrames)
{
    const Channels ch = noise(2000, 2, 23);
    Player forward(dir, "single.wav", ch);
    Player backward(dir, "single_backward.wav", ch);
    backward.voice.playDirection = -1;
    // Just below a phase boundary (a multiple of 1/128), f + q rounds up into the next phase for
    // every tap, or only for the taps far enough out that f + q has a coarse enough grid.
    const float belowPhase = 0.5f - 1.0f / 16777216.0f;
    const float outerTapsOnly = 0.25f - 3.0f / 8388608.0f;
    const float fractions[] = {0.0f, belowPhase, outerTapsOnly, 0.3f};
    // Above 1 the slot range of a run grows with the ratio: these take every range of the 9-tap
    // table up to 2 and most of the 25-tap one's.
    const float ratios[] = {0.0f, 0.5f, 0.75f, 1.1f, 1.25f, 1.5f, 1.7f, 1.75f, 2.0f};
    const Map maps[] = {{}, loopMap(700, 1300, Map::kWrapAtEnd), loopMap(700, 1300, Map::kWrapAtEnd, true)};
    for (Player* p : {&forward, &backward})
        for (const Kernel* k : {&kHigh, &kUltra})
            for (const Map& map : maps)
                for (float ratio : ratios)
                    for (float fraction : fractions) {
                        SCOPED_TRACE(testing::Message() << (p == &forward ? "forward " : "backward ") << k->name
                                                        << " loop end " << map.loopEnd << " ratio " << ratio
                                                        << " fraction " << fraction);
                        const int count = 900; // past a buffer join at every ratio but 0, past the loop end at 1.5
                        p->cache->Reset(nullptr, &p->voice);
                        BFractionalPos run{400, fraction};
                        // Calls of 61 frames: each starts afresh and leaves one frame over.
                        const auto many = p->Render(*k, ratio, run, count, map, nullptr, 61);
                        const std::int32_t runFirst = p->cache->readWindow0.first;
                        const std::int32_t runLast = p->cache->readWindow0.Last();
                        BFractionalPos single{400, fraction};
                        for (int i = 0; i < count; ++i) {
                            p->cache->Invalidate();
                            const auto one = p->Render(*k, ratio, single, 1, map);
                            for (int c = 0; c < 2; ++c)
                                ASSERT_EQ(std::bit_cast<std::uint32_t>(many[c][i]),
                                          std::bit_cast<std::uint32_t>(one[c][0]))
                                    << "output " << i << " channel " << c;
                        }
                        EXPECT_EQ(run.frame, single.frame);
                        EXPECT_EQ(run.fraction, single.fraction);
                        EXPECT_EQ(runFirst, p->cache->readWindow0.first);
                        EXPECT_EQ(runLast, p->cache->readWindow0.Last());
                    }
}

// Above unit ratio, at steps one float either side of length / m (where the last tap of a side
// just enters or leaves the table) and fractions at the extremes, runs keep the bits of single
// frames: the runs skip the length test for slots they know to be inside.
TEST_F(SampleInterpolationTest, SincRunsEqualSingleFramesWhereATapMeetsTheTableEnd)
{
    const Channels ch = noise(1200, 2, 31);
    Player p(dir, "tap_edge.wav", ch);
    for (const Kernel* k : {&kHigh, &kUltra}) {
        const BWindowedSinc& t = *k->up;
        for (int m = t.tableLength / t.oversampling + 1; m <= 2 * t.tableLength / t.oversampling; ++m) {
            const float exact = static_cast<float>(t.oversampling) * static_cast<float>(m) /
                                static_cast<float>(t.tableLength);
            for (float ratio : {std::nextafter(exact, 0.0f), exact, std::nextafter(exact, 1e9f)})
                for (float fraction : {0.0f, 0.9999999f}) {
                    SCOPED_TRACE(testing::Message() << k->name << " ratio " << ratio << " fraction " << fraction);
                    constexpr int kCount = 120;
                    p.cache->Reset(nullptr, &p.voice);
                    BFractionalPos run{300, fraction};
                    const auto many = p.Render(*k, ratio, run, kCount, Map{}, nullptr, kCount);
                    BFractionalPos single{300, fraction};
                    for (int i = 0; i < kCount; ++i) {
                        p.cache->Invalidate();
                        const auto one = p.Render(*k, ratio, single, 1, Map{});
                        for (int c = 0; c < 2; ++c)
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(many[c][i]),
                                      std::bit_cast<std::uint32_t>(one[c][0]))
                                << "output " << i << " channel " << c;
                    }
                }
        }
    }
}

// A frame that is not finite turns every output whose kernel extent covers it non-finite, in a run
// as in single frames, also where the run leaves out slots that hold 0 for every fraction: below
// unit ratio (one table step per frame) and at these ratios above it the outermost tap of a side
// lies inside for some fractions only. Mono and stereo: runs write several outputs at once, per
// channel, and must stop at the first pair that is not finite.
TEST_F(SampleInterpolationTest, SincRunsEqualSingleFramesAroundANonFiniteFrame)
{
    constexpr int kBad = 420;
    Channels ch = noise(1200, 2, 17);
    ch[0][kBad] = std::numeric_limits<float>::infinity();
    ch[1][kBad + 9] = std::numeric_limits<float>::quiet_NaN();
    Player stereo(dir, "nonfinite_runs.wav", ch);
    Player mono(dir, "nonfinite_runs_mono.wav", Channels{ch[1]});
    for (Player* p : {&stereo, &mono})
        for (const Kernel* k : {&kHigh, &kUltra})
            for (float ratio : {0.6f, 0.85f, 1.15f, 1.25f, 1.4f, 1.65f, 1.7f, 1.9f})
                for (float fraction : {0.0f, 0.6f}) {
                    SCOPED_TRACE(testing::Message() << p->NumChannels() << " channels " << k->name << " ratio "
                                                    << ratio << " fraction " << fraction);
                    constexpr int kCount = 160;
                    p->cache->Reset(nullptr, &p->voice);
                    BFractionalPos run{330, fraction};
                    const auto many = p->Render(*k, ratio, run, kCount, Map{}, nullptr, kCount);
                    BFractionalPos single{330, fraction};
                    int nonFinite = 0;
                    for (int i = 0; i < kCount; ++i) {
                        p->cache->Invalidate();
                        const auto one = p->Render(*k, ratio, single, 1, Map{});
                        nonFinite += std::isfinite(one[0][0]) ? 0 : 1;
                        for (int c = 0; c < p->NumChannels(); ++c)
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(many[c][i]),
                                      std::bit_cast<std::uint32_t>(one[c][0]))
                                << "output " << i << " channel " << c;
                    }
                    EXPECT_GT(nonFinite, 0);
                    EXPECT_EQ(run.frame, single.frame);
                    EXPECT_EQ(run.fraction, single.fraction);
                }
}

// A run works out the positions of its next frames ahead of them; an end limit inside those
// frames must stop the run where single frames stop, with the same outputs and position.
TEST_F(SampleInterpolationTest, SincRunsStopAtTheEndLimitAsSingleFramesDo)
{
    const Channels ch = noise(1200, 2, 41);
    Player p(dir, "end_limit.wav", ch);
    for (const Kernel* k : {&kHigh, &kUltra})
        for (float ratio : {0.75f, 1.5f})
            for (int produced = 15; produced <= 52; ++produced) {
                // The limit lies just past the position of output `produced`.
                const std::int32_t limit = 300 + static_cast<std::int32_t>(std::floor(0.3f + ratio * produced)) + 1;
                SCOPED_TRACE(testing::Message() << k->name << " ratio " << ratio << " limit " << limit);
                constexpr int kCount = 64;
                p.cache->Reset(nullptr, &p.voice);
                BFractionalPos run{300, 0.3f};
                const auto many = p.Render(*k, ratio, run, kCount, Map{}, nullptr, kCount, limit);
                BFractionalPos single{300, 0.3f};
                int singles = 0;
                for (; singles < kCount && single.frame < limit; ++singles) {
                    p.cache->Invalidate();
                    const auto one = p.Render(*k, ratio, single, 1, Map{}, nullptr, 1, limit);
                    for (int c = 0; c < 2; ++c)
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(many[c][singles]),
                                  std::bit_cast<std::uint32_t>(one[c][0]))
                            << "output " << singles << " channel " << c;
                }
                EXPECT_GE(singles, 15);
                EXPECT_LT(singles, kCount);
                EXPECT_EQ(many[0][singles], -7.0f) << "an output past the limit";
                EXPECT_EQ(run.frame, single.frame);
                EXPECT_EQ(run.fraction, single.fraction);
            }
}

// A reader that plays forwards fills each block once, when its windows reach it, into the buffer
// that held the block before last: the buffers then hold the newest block and the one before it,
// and the fill before the newest one's was no fill of the newest (a fill that took the buffer a
// window still read would have the block filled again). Calls of 61 frames end anywhere about
// the joins.
TEST_F(SampleInterpolationTest, SincJoinsFillEachBlockOnce)
{
    Player p(dir, "joins.wav", noise(4000, 1, 29));
    for (const Kernel* k : {&kHigh, &kUltra})
        for (float ratio : {0.5f, 1.1f, 1.75f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << k->name << " ratio " << ratio);
            p.cache->Reset(nullptr, &p.voice);
            BFractionalPos pos{600, 0.3f};
            while (pos.frame < 3300) {
                p.Render(*k, ratio, pos, 61);
                const BPCMCache& c = *p.cache;
                const int newest = std::max(c.blockIndex[0], c.blockIndex[1]);
                // Until the first join the other buffer is still empty.
                const int other = std::min(c.blockIndex[0], c.blockIndex[1]);
                ASSERT_EQ(other, other < 0 ? -1 : newest - 1) << "at frame " << pos.frame;
                EXPECT_LE(newest * 512, c.readWindow0.Last()) << "at frame " << pos.frame;
                EXPECT_TRUE(c.previousBlock[0] != newest && c.previousBlock[1] != newest) << "at frame " << pos.frame;
            }
        }
}

// The kernel of the "up" tables by their formula in double precision: a Kaiser-windowed sinc
// (cutoff and beta as the tables take them) at table coordinate d, 0 from the half span on.
double upKernelByFormula(const BWindowedSinc& t, double d)
{
    const bool high = &t == &BWindowedSinc::wSincHighUp;
    const double cutoff = high ? 0.82f : 0.9f;
    const double beta = high ? 6.6f : 5.6f;
    auto i0 = [](double x) {
        double sum = 1.0;
        double term = 1.0;
        for (int j = 1; term > 1e-30 * sum; ++j) {
            const double half = x / (2.0 * j);
            term *= half * half;
            sum += term;
        }
        return sum;
    };
    const double x = d / t.oversampling * std::numbers::pi;
    const double sinc = d == 0.0 ? cutoff : std::sin(x * cutoff) / x;
    const double u = d / t.tableLength;
    return sinc * i0(beta * std::sqrt(std::max(0.0, 1.0 - u * u))) / i0(beta);
}

// Above unit ratio the sinc kernels read their coefficients from the step's kernel rows, a second
// linear interpolation of the table's kernel. Against the tables' formula in double precision
// (each tap inside or outside as the kernel's own coordinate has it, and the position as the
// kernel steps it), the outputs must stay about as close as the table's own kernel (its pairs
// read at each tap's coordinate, summed in double) does, over a long run too: the rows hold no
// state, so the error must not grow. Stereo, the two channels apart.
TEST_F(SampleInterpolationTest, SincStepRowsStayAsCloseToTheFormulaAsTheTable)
{
    constexpr int kFrames = 60000;
    const Channels ch = noise(kFrames, 2, 57);
    Player p(dir, "rows_bound.wav", ch);
    struct Case {
        const Kernel* k;
        float ratio;
        int count;
    };
    const Case cases[] = {{&kHigh, 1.0595f, 4000},  {&kHigh, 1.5f, 4000},  {&kHigh, 1.8877f, 4000},
                          {&kHigh, 2.5f, 4000},     {&kUltra, 1.1225f, 4000}, {&kUltra, 1.5f, 4000},
                          {&kUltra, 2.0f, 4000},    {&kUltra, 1.0595f, 52000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.k->name << " ratio " << c.ratio);
        const BWindowedSinc& t = *c.k->up;
        const float s = static_cast<float>(t.oversampling) / c.ratio;
        const float gain = s / static_cast<float>(t.oversampling);
        const BFractionalPos start{300, 0.37f};
        p.cache->Reset(nullptr, &p.voice);
        BFractionalPos pos = start;
        const auto out = p.Render(*c.k, c.ratio, pos, c.count);
        auto byTable = [&t](float d) {
            const auto whole = static_cast<std::int32_t>(d);
            return static_cast<double>(t.table[whole].value + (d - static_cast<float>(whole)) * t.table[whole].slope);
        };
        // Per window of 4000 outputs, the largest error of the table's kernel and of the output.
        constexpr int kWindow = 4000;
        std::vector<double> err[2];
        std::int32_t n = start.frame;
        float f = start.fraction;
        for (int i = 0; i < c.count; ++i) {
            double ref[2] = {0.0, 0.0};
            double table[2] = {0.0, 0.0};
            for (int q = 0;; ++q) {
                const float dl = (f + static_cast<float>(q)) * s;
                const float dr = (1.0f - f + static_cast<float>(q)) * s;
                const bool left = static_cast<std::int32_t>(dl) < t.tableLength;
                const bool right = static_cast<std::int32_t>(dr) < t.tableLength;
                if (!left && !right)
                    break;
                const double kl = left ? upKernelByFormula(t, (static_cast<double>(f) + q) * s) : 0.0;
                const double kr = right ? upKernelByFormula(t, (1.0 - f + q) * s) : 0.0;
                const double tl = left ? byTable(dl) : 0.0;
                const double tr = right ? byTable(dr) : 0.0;
                for (int k = 0; k < 2; ++k) {
                    ref[k] += kl * ch[k][n - q] + kr * ch[k][n + 1 + q];
                    table[k] += tl * ch[k][n - q] + tr * ch[k][n + 1 + q];
                }
            }
            if (i % kWindow == 0)
                for (auto& e : err)
                    e.push_back(0.0);
            for (int k = 0; k < 2; ++k) {
                err[0].back() = std::max(err[0].back(), std::abs(gain * (table[k] - ref[k])));
                err[1].back() = std::max(err[1].back(), std::abs(out[k][i] - gain * ref[k]));
            }
            const float advanced = f + c.ratio;
            const float whole = std::trunc(advanced);
            n += static_cast<std::int32_t>(whole);
            f = advanced - whole;
        }
        const double table = *std::max_element(err[0].begin(), err[0].end());
        const double rows = *std::max_element(err[1].begin(), err[1].end());
        RecordProperty(std::string("rows_error_") + c.k->name + "_" + std::to_string(c.ratio),
                       std::to_string(table) + " table, " + std::to_string(rows) + " rows");
        EXPECT_GT(table, 0.0);
        EXPECT_LE(rows, 1.5 * table) << "table " << table << ", rows " << rows;
        for (std::size_t w = 0; w < err[1].size(); ++w)
            EXPECT_LE(err[1][w], 1.5 * table) << "window " << w;
    }
}

// A cache keeps the sinc table and slot range of its last block for the next one: blocks that
// change the ratio or the quality in between must read as a freshly reset cache reads them.
TEST_F(SampleInterpolationTest, SincBlocksThatChangeRatioOrQualityReadAsAFreshCache)
{
    const Channels ch = noise(6000, 2, 45);
    Player kept(dir, "kept.wav", ch);
    Player fresh(dir, "fresh.wav", ch);
    struct Block {
        const Kernel* k;
        float ratio;
    };
    const Block blocks[] = {{&kHigh, 1.5f},  {&kHigh, 1.5f},   {&kHigh, 2.25f}, {&kUltra, 2.25f},
                            {&kHigh, 0.75f}, {&kUltra, 0.75f}, {&kUltra, 1.5f}, {&kHigh, 1.5f}};
    BFractionalPos pos{300, 0.3f};
    int i = 0;
    for (const Block& b : blocks) {
        SCOPED_TRACE(testing::Message() << "block " << i++ << " " << b.k->name << " ratio " << b.ratio);
        BFractionalPos alone = pos;
        fresh.cache->Reset(nullptr, &fresh.voice);
        const auto expected = fresh.Render(*b.k, b.ratio, alone, 64, Map{}, nullptr, 64);
        const auto got = kept.Render(*b.k, b.ratio, pos, 64, Map{}, nullptr, 64);
        for (int c = 0; c < 2; ++c)
            for (int f = 0; f < 64; ++f)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got[c][f]), std::bit_cast<std::uint32_t>(expected[c][f]))
                    << "output " << f << " channel " << c;
        EXPECT_EQ(pos.frame, alone.frame);
        EXPECT_EQ(pos.fraction, alone.fraction);
    }
}

// An output sums only the frames its own kernel covers: a non-finite frame just beyond a short
// kernel (whole-frame positions leave the right side a tap short) must not reach it.
TEST_F(SampleInterpolationTest, SincOutputReadsOnlyTheFramesOfItsKernel)
{
    constexpr int kBad = 300;
    Channels ch = noise(1200, 2, 5);
    ch[0][kBad] = std::numeric_limits<float>::infinity();
    ch[1][kBad] = std::numeric_limits<float>::quiet_NaN();
    Player p(dir, "nonfinite.wav", ch);
    auto data = std::make_unique<BProcessData>();
    struct Case {
        const Kernel* kernel;
        const BWindowedSinc* table;
        float ratio;
        float tableStep;
    };
    const Case cases[] = {
        {&kHigh, &BWindowedSinc::wSincHighUp, 2.0f, 64.0f},
        {&kHigh, &BWindowedSinc::wSincHighDown, 0.5f, 128.0f},
        {&kUltra, &BWindowedSinc::wSincUltraUp, 2.0f, 64.0f},
        {&kUltra, &BWindowedSinc::wSincUltraDown, 0.5f, 128.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kernel->name) + " at " + std::to_string(c.ratio));
        p.cache->Reset(nullptr, &p.voice);
        const int start = 200;
        BFractionalPos pos{start, 0.0f};
        const int count = static_cast<int>(200 / c.ratio);
        const auto out = p.Render(*c.kernel, c.ratio, pos, count);
        int reached = 0;
        for (int k = 0; k < count; ++k) {
            // Both ratios keep positions exact in float.
            const double at = start + k * static_cast<double>(c.ratio);
            const int n = static_cast<int>(at);
            int left = 0;
            int right = 0;
            BSample::BuildWSinc(data.get(), *c.table, static_cast<float>(at - n), c.tableStep, left, right);
            const int first = n - ((left + 3) & ~3);
            const int end = n + ((right + 3) & ~3);
            const bool covers = kBad >= first && kBad < end;
            reached += covers ? 1 : 0;
            for (int chn = 0; chn < 2 && !covers; ++chn)
                ASSERT_TRUE(std::isfinite(out[chn][k])) << "output " << k << " channel " << chn;
        }
        EXPECT_GT(reached, 0);
    }
}

// A voice that is not heard moves as a heard one would; a ratio within 0.0001 of 1 moves it
// by whole frames.
TEST_F(SampleInterpolationTest, SimulatedVoiceMovesLikeAnAudibleOne)
{
    Player p(dir, "sim.wav", noise(5000, 2, 13));
    struct Case {
        const Kernel* kernel;
        float ratio;
        bool noData;
    };
    const Case cases[] = {
        {&kLagrange, 1.5f, true},  {&kLagrange, 0.75f, false}, {&kUltra, 1.5f, true},
        {&kUltra, 0.6f, false},    {&kHigh, 2.5f, true},
    };
    const Map map = loopMap(2000, 2600, Map::kWrapAtEnd);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kernel->name << " " << c.ratio << " noData " << c.noData);
        BFractionalPos heard{1700, 0.3f};
        p.cache->Reset(nullptr, &p.voice);
        p.Render(*c.kernel, c.ratio, heard, 700, map, nullptr, 700, 2600);
        BFractionalPos quiet{1700, 0.3f};
        p.cache->Reset(nullptr, &p.voice);
        p.cache->noData = c.noData;
        int count = 700;
        ASSERT_TRUE(audioSide([&] {
            return p.sample.FillBlockSimulated(p.data.get(), c.kernel->up, c.kernel->down, *p.cache, count, c.ratio,
                                               quiet, 2600, map);
        }));
        EXPECT_NEAR(quiet.AsDouble(), heard.AsDouble(), 2e-3);
        EXPECT_NEAR(p.cache->readWindow0.Last(), std::min(quiet.frame, 4999), 32);
        if (c.kernel->up != nullptr) {
            // The cache followed the voice: a buffer holds the block its kernel last reached.
            const int block = (quiet.frame - 20) / 512;
            EXPECT_TRUE(p.cache->blockIndex[0] == block || p.cache->blockIndex[1] == block) << "block " << block;
        }
    }
    p.cache->Reset(nullptr, &p.voice);
    for (const float ratio : {1.00005f, 0.99995f}) {
        BFractionalPos pos{100, 0.25f};
        int count = 300;
        ASSERT_TRUE(p.sample.FillBlockSimulated(p.data.get(), nullptr, nullptr, *p.cache, count, ratio, pos, INT32_MAX,
                                                {}));
        EXPECT_EQ(count, 0);
        EXPECT_EQ(pos.frame, 400);
        EXPECT_EQ(pos.fraction, 0.25f);
    }
}

// Inside the resident range a simulated voice jumps to the range's end in one step; the rest of
// its frames go through the kernels.
TEST_F(SampleInterpolationTest, SimulatedVoiceSkipsTheResidentRange)
{
    std::unique_ptr<BPoolMemInstance<PMThreadSync::LikelyConcurrent>> pool;
    if (BPoolMem::globalSampleObjPoolMem == nullptr) {
        pool = std::make_unique<BPoolMemInstance<PMThreadSync::LikelyConcurrent>>();
        pool->AddNewArena(1 << 20);
        BPoolMem::globalSampleObjPoolMem = pool.get();
    }
    Player p(dir, "resident.wav", noise(8192, 1, 21));
    p.sample.firstPreloadBlock = 0;
    p.sample.numPreloadBlocks = 4; // frames 0 .. 2047
    ASSERT_TRUE(p.sample.CalculateDFDSegments(4096));
    ASSERT_GT(p.sample.numDFDSegments, 1);
    ASSERT_TRUE(p.sample.dfdSegments[0].resident);
    struct Case {
        float ratio;
        int count;
        std::int32_t limit;
        double end;
    };
    const Case cases[] = {
        {1.5f, 1000, INT32_MAX, 100.25 + 1500.0}, // wholly inside: one jump
        {1.5f, 1400, INT32_MAX, 100.25 + 2100.0}, // 1299 frames jumped, 101 rendered
        {1.0f, 2500, INT32_MAX, 100.25 + 2500.0}, // unit ratio jumps whole frames
        {1.5f, 1400, 2060, 2060.0},               // the range ends within 32 frames of the limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << " x " << c.count << " to " << c.limit);
        p.cache->Reset(nullptr, &p.voice);
        p.cache->noData = true;
        BFractionalPos pos{100, 0.25f};
        int count = c.count;
        ASSERT_TRUE(audioSide([&] {
            return p.sample.FillBlockSimulated(p.data.get(), nullptr, nullptr, *p.cache, count, c.ratio, pos, c.limit,
                                               {});
        }));
        if (c.limit == INT32_MAX) {
            EXPECT_EQ(count, 0);
            EXPECT_NEAR(pos.AsDouble(), c.end, 1e-3);
        } else {
            EXPECT_GE(pos.AsDouble(), c.end);
            EXPECT_LT(pos.AsDouble(), c.end + 1.5);
        }
    }
    p.sample.FreeDFDSegments();
    if (pool)
        BPoolMem::globalSampleObjPoolMem = nullptr;
}

// A block that cannot be read ends the kernel with false; the position keeps the value reached.
TEST_F(SampleInterpolationTest, FailedReadsAreReported)
{
    Player p(dir, "gone.wav", noise(3000, 1, 17));
    p.sample.DoUnloadAudio();
    std::filesystem::remove(p.m_path);
    p.realtime = false; // data that is not resident is looked for in the file
    for (const Kernel* k : {&kLagrange, &kUltra}) {
        SCOPED_TRACE(k->name);
        p.cache->Reset(nullptr, &p.voice);
        BFractionalPos pos{700, 0.5f};
        bool ok = true;
        p.Render(*k, 1.2f, pos, 64, {}, nullptr, 64, INT32_MAX, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(pos.frame, 700);
    }
    p.cache->Reset(nullptr, &p.voice);
    float row[16];
    float* rows[1] = {row};
    int count = 16;
    std::int32_t frame = 100;
    EXPECT_FALSE(p.sample.FillBlock(p.data.get(), *p.cache, rows, count, frame, INT32_MAX));
    EXPECT_EQ(frame, 100);
    EXPECT_EQ(count, 16);
}

// A read that fails partway through a call: the frames before it are counted as produced and the
// position stands where they left it.
TEST_F(SampleInterpolationTest, AFailedReadMidCallKeepsTheCountAndPositionReached)
{
    for (const Kernel* k : {&kLagrange, &kHigh, &kUltra}) {
        SCOPED_TRACE(k->name);
        Player p(dir, std::string("partly_") + k->name + ".wav", noise(3000, 1, 23));
        BFractionalPos warm{300, 0.0f};
        p.Render(*k, 0.75f, warm, 8); // caches the first block
        p.sample.DoUnloadAudio();
        std::filesystem::remove(p.m_path);
        p.realtime = false;
        float row[200];
        std::fill(std::begin(row), std::end(row), -7.0f);
        float* rows[1] = {row};
        int count = 200;
        BFractionalPos pos{400, 0.0f};
        const bool ok = k->up == nullptr
                            ? p.sample.FillBlock_ResL(p.data.get(), *p.cache, rows, 0.75f, nullptr, count, pos,
                                                      INT32_MAX, Map{})
                            : p.sample.FillBlock_ResWS<false>(p.data.get(), k->up, k->down, *p.cache, rows, 0.75f,
                                                              nullptr, count, pos, INT32_MAX, Map{});
        EXPECT_FALSE(ok);
        const int produced = 200 - count;
        EXPECT_GT(produced, 0);
        EXPECT_LT(produced, 200);
        // Steps of 0.75 from a whole frame are exact in float.
        const double reached = 400.0 + 0.75 * produced;
        EXPECT_EQ(pos.frame, static_cast<int>(reached));
        EXPECT_EQ(pos.fraction, static_cast<float>(reached - std::floor(reached)));
        for (int i = 0; i < produced; ++i)
            ASSERT_NE(row[i], -7.0f) << i;
        EXPECT_EQ(row[produced], -7.0f);
    }
}

// Voices of one render thread read the blocks that one of them converted. Whatever the others
// convert between two calls of a voice (more blocks than the thread keeps), a voice's move to
// another thread's record and audio edited in place must leave each voice reading bit for bit
// what a reader converting its own blocks reads.
TEST_F(SampleInterpolationTest, VoicesSharingConvertedBlocksReadAsTheirOwnConversions)
{
    struct Reader {
        BPCMCache cache;
        BPCMCacheStorage storage;
        BVoice voice;
        BFractionalPos pos;
    };
    constexpr int kVoices = 20;
    constexpr int kChunk = 64;
    for (const Kernel* k : {&kLagrange, &kHigh})
        for (int channels = 1; channels <= 2; ++channels) {
            SCOPED_TRACE(testing::Message() << k->name << ", " << channels << " channels");
            Channels ch = noise(kVoices * 600 + 2000, channels, 29);
            for (auto& c : ch)
                for (float& v : c)
                    v = 0.3f + 0.5f * v; // an offset for the edit to take away
            Player p(dir, "shared_" + std::string(k->name) + std::to_string(channels) + ".wav", ch, 48000,
                     tessora::test::kWave16);
            auto threads = std::make_unique<BProcessData[]>(2);
            auto ownData = std::make_unique<BProcessData>();
            // Each voice beside a reader of the same positions that has no voice, so converts its
            // own blocks.
            std::vector<std::unique_ptr<Reader>> voices, alone;
            auto start = [&](int v) {
                for (auto* list : {&voices, &alone}) {
                    Reader& r = *(*list)[v];
                    r.storage.AttachTo(r.cache);
                    r.voice.sample = &p.sample;
                    r.cache.Reset(nullptr, list == &voices ? &r.voice : nullptr);
                    r.pos = BFractionalPos{5 + 600 * v, 0.3f};
                }
            };
            for (int v = 0; v < kVoices; ++v) {
                voices.push_back(std::make_unique<Reader>());
                alone.push_back(std::make_unique<Reader>());
                start(v);
            }
            auto render = [&](Reader& r, BProcessData* data, float ratio) {
                std::vector<std::vector<float>> out(channels, std::vector<float>(kChunk, -7.0f));
                std::vector<float*> rows;
                for (auto& row : out)
                    rows.push_back(row.data());
                int count = kChunk;
                const bool ok = audioSide([&] {
                    return k->up == nullptr ? p.sample.FillBlock_ResL(data, r.cache, rows.data(), ratio, nullptr,
                                                                      count, r.pos, INT32_MAX, Map{})
                                            : p.sample.FillBlock_ResWS<false>(data, k->up, k->down, r.cache,
                                                                              rows.data(), ratio, nullptr, count,
                                                                              r.pos, INT32_MAX, Map{});
                });
                EXPECT_TRUE(ok);
                EXPECT_EQ(count, 0);
                return out;
            };
            for (int round = 0; round < 40; ++round) {
                if (round == 20) {
                    // The engine starts its voices afresh on new audio.
                    ASSERT_EQ(p.sample.RemoveDC(0, 0), BSampleEnums::kOk);
                    for (int v = 0; v < kVoices; ++v)
                        start(v);
                }
                for (int v = 0; v < kVoices; ++v) {
                    SCOPED_TRACE(testing::Message() << "round " << round << ", voice " << v);
                    const float ratio = 0.9f + 0.031f * static_cast<float>(v);
                    BProcessData* thread = &threads[(v + round / 3) % 2];
                    const auto got = render(*voices[v], thread, ratio);
                    const auto want = render(*alone[v], ownData.get(), ratio);
                    for (int c = 0; c < channels; ++c)
                        for (int f = 0; f < kChunk; ++f)
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[c][f]),
                                      std::bit_cast<std::uint32_t>(want[c][f]))
                                << "output " << f << " channel " << c;
                    ASSERT_EQ(voices[v]->pos.frame, alone[v]->pos.frame);
                    ASSERT_EQ(voices[v]->pos.fraction, alone[v]->pos.fraction);
                }
            }
        }
}

} // namespace
