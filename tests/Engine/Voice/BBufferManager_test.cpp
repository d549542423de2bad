#include "Engine/Voice/BBufferManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct AdaptCase {
    const char* what;
    int numSrc;
    int numDst;
    bool replace;
    std::vector<float> expected; // first frame of each destination channel
};

// Source channel s carries the value s + 1; destinations start at 10.
TEST(BBufferManager, AdaptChannelsMapsUpAndDown) {
    const AdaptCase cases[] = {
        {"one to one", 2, 2, true, {1, 2}},
        {"mono to stereo", 1, 2, true, {1, 1}},
        {"stereo to quad repeats", 2, 4, true, {1, 2, 1, 2}},
        {"quad to stereo folds", 4, 2, true, {1 + 3, 2 + 4}},
        {"stereo to mono", 2, 1, true, {3}},
        {"adds when not replacing", 2, 2, false, {11, 12}},
        {"folding adds onto the destination", 3, 2, false, {10 + 1 + 3, 10 + 2}},
        {"three onto seven repeats", 3, 7, true, {1, 2, 3, 1, 2, 3, 1}},
        {"seven onto three folds", 7, 3, true, {1 + 4 + 7, 2 + 5, 3 + 6}},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<float>> src(c.numSrc, std::vector<float>(4));
        std::vector<std::vector<float>> dst(c.numDst, std::vector<float>(4, 10.0f));
        std::vector<const float*> srcPtr;
        std::vector<float*> dstPtr;
        for (int s = 0; s < c.numSrc; ++s) {
            src[s].assign(4, static_cast<float>(s + 1));
            srcPtr.push_back(src[s].data());
        }
        for (auto& d : dst)
            dstPtr.push_back(d.data());
        BBufferManager::AdaptChannels(dstPtr.data(), srcPtr.data(), c.numDst, c.numSrc, 4, 1.0f, c.replace);
        for (int d = 0; d < c.numDst; ++d) {
            EXPECT_FLOAT_EQ(dst[d][0], c.expected[d]) << c.what << " channel " << d;
            EXPECT_FLOAT_EQ(dst[d][3], c.expected[d]) << c.what << " channel " << d;
        }
    }
}

TEST(BBufferManager, GainNullChannelsAndEmptyShapes) {
    float a[2] = {1, 1};
    float out0[2] = {5, 5};
    const float* src[2] = {a, nullptr};
    float* dst[2] = {out0, nullptr};
    BBufferManager::AdaptChannels(dst, src, 2, 2, 2, 0.5f, true);
    EXPECT_FLOAT_EQ(out0[1], 0.5f);
    BBufferManager::AdaptChannels(dst, src, 0, 2, 2, 1.0f, true);
    BBufferManager::AdaptChannels(dst, src, 2, 2, 0, 1.0f, true);
    BBufferManager::AdaptChannels(nullptr, src, 2, 2, 2, 1.0f, true);
    EXPECT_FLOAT_EQ(out0[0], 0.5f);
}

} // namespace

namespace {

// Source channel s, frame i carries (i + 1) * 2^s, so every destination sample tells which sources
// reached it. Channels start one float past an aligned boundary when `offset` is set and are 37
// frames long, so the vector loops' unaligned paths and scalar tails run too.
struct AdaptMix {
    static constexpr int kFrames = 37;
    static constexpr int kStride = 48;

    AdaptMix(int numSrc, int numDst, int offset, float prior)
        : src(numSrc * kStride), dst(numDst * kStride, prior), offset(offset), numSrc(numSrc), numDst(numDst) {
        for (int s = 0; s < numSrc; ++s) {
            for (int i = 0; i < kFrames; ++i)
                src[s * kStride + offset + i] = static_cast<float>((i + 1) * (1 << s));
            srcPtr.push_back(&src[s * kStride + offset]);
        }
        for (int d = 0; d < numDst; ++d)
            dstPtr.push_back(&dst[d * kStride + offset]);
    }
    void Run(float gain, bool replace) {
        BBufferManager::AdaptChannels(dstPtr.data(), srcPtr.data(), numDst, numSrc, kFrames, gain, replace);
    }
    float At(int d, int i) const { return dst[d * kStride + offset + i]; }
    float Guard(int d) const { return dst[d * kStride + offset + kFrames]; }

    std::vector<float> src; // heap blocks are 16-byte aligned, and kStride keeps every channel so
    std::vector<float> dst;
    std::vector<const float*> srcPtr;
    std::vector<float*> dstPtr;
    int offset, numSrc, numDst;
};

struct ChannelPair {
    const char* what;
    int numSrc;
    int numDst;
    std::vector<std::vector<int>> sourcesOf; // per destination channel, the source channels summed into it
};

const ChannelPair kPairs[] = {
    {"mono to mono", 1, 1, {{0}}},
    {"stereo to stereo", 2, 2, {{0}, {1}}},
    {"mono to stereo", 1, 2, {{0}, {0}}},
    {"mono to six", 1, 6, {{0}, {0}, {0}, {0}, {0}, {0}}},
    {"stereo to mono", 2, 1, {{0, 1}}},
    {"six to mono", 6, 1, {{0, 1, 2, 3, 4, 5}}},
    {"six to four", 6, 4, {{0, 4}, {1, 5}, {2}, {3}}},
    {"five to two", 5, 2, {{0, 2, 4}, {1, 3}}},
    {"two to five", 2, 5, {{0}, {1}, {0}, {1}, {0}}},
    {"three to eight", 3, 8, {{0}, {1}, {2}, {0}, {1}, {2}, {0}, {1}}},
};

// Every channel pair, every gain form (plain copy, plain add, multiply, multiply-add), aligned and
// not: folded sources sum at full level times the gain, and an overwriting call gives what adding
// into a cleared destination gives, whatever the destination held before.
TEST(BBufferManager, AdaptChannelsOverChannelPairsAndGainForms) {
    struct Form {
        float gain;
        bool replace;
    };
    const Form forms[] = {{1.0f, true}, {1.0f, false}, {0.25f, true}, {0.25f, false}};
    constexpr float kPrior = 1000.0f;
    for (const auto& pair : kPairs)
        for (const Form form : forms)
            for (int offset : {0, 1}) {
                AdaptMix mix(pair.numSrc, pair.numDst, offset, kPrior);
                mix.Run(form.gain, form.replace);
                AdaptMix cleared(pair.numSrc, pair.numDst, offset, 0.0f);
                cleared.Run(form.gain, false);
                for (int d = 0; d < pair.numDst; ++d) {
                    float weight = 0.0f;
                    for (int s : pair.sourcesOf[d])
                        weight += static_cast<float>(1 << s);
                    for (int i = 0; i < AdaptMix::kFrames; ++i) {
                        const float expected = (form.replace ? 0.0f : kPrior) + (i + 1) * weight * form.gain;
                        ASSERT_FLOAT_EQ(mix.At(d, i), expected)
                            << pair.what << " gain " << form.gain << (form.replace ? " write" : " add") << " offset "
                            << offset << " channel " << d << " frame " << i;
                        if (form.replace) {
                            ASSERT_FLOAT_EQ(mix.At(d, i), cleared.At(d, i)) << pair.what << " channel " << d;
                        }
                    }
                    EXPECT_EQ(mix.Guard(d), kPrior) << pair.what << ": wrote past the frame count";
                }
            }
}

// A missing source channel is silence: overwriting from it clears the destination rather than
// leaving the previous block's samples there, and a fold still sums the sources that exist.
TEST(BBufferManager, AdaptChannelsTreatsMissingSourcesAsSilence) {
    float a[4] = {1, 2, 3, 4};
    float stale0[4] = {9, 9, 9, 9};
    float stale1[4] = {9, 9, 9, 9};
    const float* src[3] = {nullptr, a, a};
    float* dst[2] = {stale0, stale1};
    BBufferManager::AdaptChannels(dst, src, 2, 3, 4, 1.0f, true);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(stale0[i], a[i]) << "source 2 folded onto a cleared channel 0";
        EXPECT_FLOAT_EQ(stale1[i], a[i]);
    }
    BBufferManager::AdaptChannels(dst, src, 2, 3, 4, 1.0f, false);
    EXPECT_FLOAT_EQ(stale0[3], 8.0f) << "adding from a missing source adds nothing";
}

// Scaling in place (destination and source the same channel) is what a gain stage on one buffer does.
TEST(BBufferManager, AdaptChannelsScalesInPlace) {
    std::vector<float> x(37);
    for (int i = 0; i < 37; ++i)
        x[i] = static_cast<float>(i);
    float* dst[1] = {x.data()};
    const float* src[1] = {x.data()};
    BBufferManager::AdaptChannels(dst, src, 1, 1, 37, 0.5f, true);
    for (int i = 0; i < 37; ++i)
        EXPECT_FLOAT_EQ(x[i], 0.5f * i);
}

constexpr float kGlide = 1.0f / 1800.0f;

// The gain of frame i of a ramp from g0 towards target: it moves 1/1800 of the way after each frame.
double RampGain(double g0, double target, int i) {
    return target + (g0 - target) * std::pow(1.0 - kGlide, i);
}

// Ramping and settled gains, with and without a per-frame gain, written and added.
TEST(BBufferManager, CopyBufferWithScaleBufRampsTowardsTheTarget) {
    struct Case {
        const char* what;
        float gain;
        float target;
        bool scaled;
        bool replace;
        bool ramps;
    };
    const Case cases[] = {
        {"ramp up from silence", 0.0f, 1.0f, false, true, true},
        {"ramp down, added", 1.0f, 0.2f, false, false, true},
        {"ramp with a per-frame gain", 0.5f, 2.0f, true, true, true},
        {"towards a negative target", 0.5f, -0.25f, false, true, true},
        {"settled above the target is kept", 1.0005f, 1.0f, false, true, false},
        {"settled below the target is kept", 0.9995f, 1.0f, true, false, false},
        {"unity with a per-frame gain", 1.0f, 1.0f, true, true, false},
        {"silence settled", 0.0f, 0.0f, false, true, false},
    };
    constexpr int kFrames = 1024;
    constexpr float kPrior = 3.0f;
    std::vector<float> src(kFrames), scale(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        src[i] = 0.5f + 0.001f * static_cast<float>(i % 97);
        scale[i] = 0.25f + 0.5f * static_cast<float>(i % 13) / 13.0f;
    }
    for (const auto& c : cases) {
        std::vector<float> dst(kFrames + 1, kPrior);
        float gain = c.gain;
        BBufferManager::CopyBufferWithScaleBuf(dst.data(), src.data(), gain, c.target, c.scaled ? scale.data() : nullptr,
                                               kFrames, c.replace);
        for (int i = 0; i < kFrames; ++i) {
            const double g = c.ramps ? RampGain(c.gain, c.target, i) : c.gain;
            const double expected = (c.replace ? 0.0 : kPrior) + src[i] * (c.scaled ? scale[i] : 1.0f) * g;
            ASSERT_NEAR(dst[i], expected, 1e-4) << c.what << " frame " << i;
        }
        EXPECT_EQ(dst[kFrames], kPrior) << c.what << ": wrote past the frame count";
        if (c.ramps)
            EXPECT_NEAR(gain, RampGain(c.gain, c.target, kFrames), 1e-4) << c.what;
        else
            EXPECT_EQ(gain, c.gain) << c.what << ": a settled gain is stored unchanged";
    }
}

// The first frame of a ramp uses the gain as it was; the gain moves on only afterwards.
TEST(BBufferManager, CopyBufferWithScaleBufUsesEachGainBeforeMovingOn) {
    const float src[2] = {1.0f, 1.0f};
    float dst[2] = {};
    float gain = 0.0f;
    BBufferManager::CopyBufferWithScaleBuf(dst, src, gain, 1.0f, nullptr, 2, true);
    EXPECT_EQ(dst[0], 0.0f);
    EXPECT_FLOAT_EQ(dst[1], kGlide);
    EXPECT_FLOAT_EQ(gain, kGlide + (1.0f - kGlide) * kGlide);

    gain = 0.0f;
    float ramped[1024];
    std::vector<float> ones(1024, 1.0f);
    BBufferManager::CopyBufferWithScaleBuf(ramped, ones.data(), gain, 1.0f, nullptr, 1024, true);
    EXPECT_NEAR(gain, 0.434, 1e-3);
}

TEST(BBufferManager, CopyBufferWithScaleBufWithoutFramesLeavesEverything) {
    float src[1] = {1.0f};
    float dst[1] = {7.0f};
    for (int frames : {0, -3}) {
        float gain = 0.0f;
        BBufferManager::CopyBufferWithScaleBuf(dst, src, gain, 1.0f, nullptr, frames, true);
        EXPECT_EQ(gain, 0.0f);
        EXPECT_EQ(dst[0], 7.0f);
    }
}

// Short and long ranges at every start offset within a 16-byte line clear exactly their bytes.
TEST(BBufferManager, SetMemZeroClearsExactlyTheRange) {
    for (int start = 0; start < 16; ++start)
        for (int bytes : {-1, 0, 1, 15, 63, 64, 65, 100, 257}) {
            alignas(16) unsigned char block[16 + 300];
            std::memset(block, 0xAB, sizeof block);
            BBufferManager::SetMemZero(block + start, bytes);
            for (int i = 0; i < static_cast<int>(sizeof block); ++i) {
                const bool inside = i >= start && i < start + bytes;
                ASSERT_EQ(block[i], inside ? 0 : 0xAB) << "start " << start << " bytes " << bytes << " at " << i;
            }
        }
}

} // namespace
