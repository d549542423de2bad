/*
 * Checks how AdaptChannels spreads or folds a block of source channels onto a different number of
 * destination channels, with a gain and a choice between replacing and adding. The cases give each
 * source channel its own constant value, so a destination sum tells which sources reached it. Null
 * channels and empty shapes are checked separately, for leaving the other samples as they were.
 */
#include "Engine/BBufferManager.h"

#include <gtest/gtest.h>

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
    // Channel numbers wrap around the smaller side. With 3 sources and 2 destinations, sources 0
    // and 2 both land on destination 0: 10 + 1 + 3 = 14, and source 1 gives 10 + 2 = 12.
    const AdaptCase cases[] = {
        {"one to one", 2, 2, true, {1, 2}},
        {"mono to stereo", 1, 2, true, {1, 1}},
        {"stereo to quad repeats", 2, 4, true, {1, 2, 1, 2}},
        {"quad to stereo folds", 4, 2, true, {1 + 3, 2 + 4}},
        {"stereo to mono", 2, 1, true, {3}},
        {"adds when not replacing", 2, 2, false, {11, 12}},
        {"folding adds onto the destination", 3, 2, false, {10 + 1 + 3, 10 + 2}},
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
    // With no destination channels, no frames or no destination array nothing may be written: at
    // gain 1 a write would turn the 0.5 from the first call into 1.
    BBufferManager::AdaptChannels(dst, src, 0, 2, 2, 1.0f, true);
    BBufferManager::AdaptChannels(dst, src, 2, 2, 0, 1.0f, true);
    BBufferManager::AdaptChannels(nullptr, src, 2, 2, 2, 1.0f, true);
    EXPECT_FLOAT_EQ(out0[0], 0.5f);
}

} // namespace
