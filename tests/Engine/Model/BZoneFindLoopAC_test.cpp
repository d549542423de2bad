/*
 * Tests the search for a loop end that joins well with the loop start. The fixture binds one
 * sample to one zone, each test shapes the audio and sets loop 0, and find() returns the proposed
 * end as an absolute frame. The cases go from refusals (-1) and unsearchable input (the current
 * end comes back) to the choice among candidates. A candidate has to cross the level found at the
 * loop start, and in stereo it must be better on both channels to replace an earlier one.
 */
#include "Engine/Model/BZone.h"

#include "Core/BFileName.h"
#include "Engine/Samples/BSample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../MultiTestPool.h"

namespace {

class ZoneFindLoopACTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    // Planar channels, all of the same length.
    void useAudio(const std::vector<std::vector<float>>& channels) {
        // Channels are laid end to end, not interleaved: two channels of three frames become L0 L1
        // L2 R0 R1 R2. The frame count passed on is that of the first channel, hence the need for
        // equal lengths.
        std::vector<float> planar;
        for (const auto& c : channels)
            planar.insert(planar.end(), c.begin(), c.end());
        ASSERT_TRUE(sample.SetAudioF32(planar.data(), static_cast<int>(channels[0].size()),
                                       static_cast<int>(channels.size()), 44100));
        zone.SetSampleRef(&sample);
    }
    void setLoop(int start, int length) {
        zone.GetLoop(0)->loopStart = start;
        zone.GetLoop(0)->loopLength = length;
    }
    int find(int range = 3200) const { return zone.FindLoopAC(true, true, 0, range); }

    // Declared before the zone, so it is destroyed after the zone that refers to it.
    BSample sample{BFileName("loop.wav", false)};
    BZone zone;
};

// One period repeated exactly, so every multiple of the period sees the same audio.
std::vector<float> periodic(int period, int frames) {
    // One period is computed and then copied, because calling sin for each frame could round
    // differently from period to period and the repeats would no longer be identical.
    std::vector<float> one(static_cast<std::size_t>(period));
    for (int i = 0; i < period; ++i)
        one[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2.0 * M_PI * i / period));
    one[0] = 0.0f;
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[static_cast<std::size_t>(i)] = one[static_cast<std::size_t>(i % period)];
    return out;
}

TEST_F(ZoneFindLoopACTest, RefusesWithoutBothFlagsOrASample) {
    EXPECT_EQ(find(), -1) << "no sample";
    useAudio({periodic(100, 48000)});
    setLoop(0, 150);
    EXPECT_EQ(zone.FindLoopAC(false, true, 0, 3200), -1);
    EXPECT_EQ(zone.FindLoopAC(true, false, 0, 3200), -1);
    EXPECT_EQ(zone.FindLoopAC(true, true, 8, 3200), -1) << "loop index outside 0..7";
    EXPECT_EQ(zone.FindLoopAC(true, true, -1, 3200), -1);
}

TEST_F(ZoneFindLoopACTest, KeepsTheEndWhenTheSampleLeavesNoRoom) {
    useAudio({periodic(100, 2000)});
    // 2000 - 1200 - 512 = 288 frames of room: searched. One frame less room than 256: not.
    setLoop(0, 1200);
    EXPECT_NE(find(), 1200);
    // 2000 - 1233 - 512 leaves 255 frames, one too few, so the current end is returned unchanged.
    setLoop(0, 1233);
    EXPECT_EQ(find(), 1233);
    setLoop(0, 150);
    EXPECT_EQ(find(255), 150) << "a search range below 256 frames is not searched";
    setLoop(5000, 10);
    EXPECT_EQ(find(), 5010) << "a start past the sample's end";
}

TEST_F(ZoneFindLoopACTest, PeriodicSignalEndsOnTheFirstWholePeriodAfterTheCurrentEnd) {
    useAudio({periodic(100, 48000)});
    // Length 150 gives (1 + 1) * 100 = 200, 250 gives 300, and 1999 gives 2000, one frame after
    // the current end.
    for (int length : {150, 250, 1999}) {
        setLoop(0, length);
        EXPECT_EQ(find(), (length / 100 + 1) * 100) << "length " << length;
    }
    // The loop ends at 450. The next end a whole number of periods from the start is 500, which is
    // 200 frames after frame 300.
    setLoop(300, 150);
    EXPECT_EQ(find(), 300 + 200) << "the result is absolute";
}

TEST_F(ZoneFindLoopACTest, OnlyCandidatesCrossingTheStartLevelQualify) {
    struct Case {
        const char* name;
        float before, at;
        bool qualifies;
    };
    const Case cases[] = {
        {"rising through", -1.0f, 1.0f, true},
        {"rising onto", -1.0f, 0.0f, true},
        {"falling through", 1.0f, -1.0f, true},
        {"falling onto", 1.0f, 0.0f, true},
        {"leaving the level upwards", 0.0f, 1.0f, false},
        {"no crossing", 1.0f, 1.0f, false},
    };
    // The first candidate of a loop of length 10 ends at frame 11; frame 10 itself is never a
    // candidate, so only the step from frame 10 to 11 is under test. Level 0 at the loop start.
    constexpr int kLength = 10, kCandidate = kLength + 1;
    for (const Case& c : cases) {
        // From frame 11 on the signal stays at c.at, so no later step can cross the level. If
        // frame 11 does not qualify, no candidate is left and the result is 0.
        std::vector<float> x(2000, c.at);
        x[0] = 0.0f;
        for (int i = 1; i < kLength; ++i)
            x[i] = 1.0f;
        x[kLength] = c.before;
        BSample s(BFileName("x.wav", false));
        ASSERT_TRUE(s.SetAudioF32(x.data(), 2000, 1, 44100));
        zone.SetSampleRef(&s);
        setLoop(0, kLength);
        EXPECT_EQ(find(), c.qualifies ? kCandidate : 0) << c.name;
        // The sample s lives for one pass of the loop, so the zone has to let go of it before it
        // is destroyed.
        zone.SetSampleRef(nullptr);
    }
}

TEST_F(ZoneFindLoopACTest, StereoCandidateMustImproveBothChannels) {
    constexpr int kFirst = 500, kSecond = 1100, kFrames = 3000;
    // Two rising crossings of channel 0; the second is followed by louder audio on channel 0.
    std::vector<float> left(kFrames, 1.0f), right(kFrames, 1.0f);
    left[0] = 0.0f;
    for (int p : {kFirst, kSecond})
        left[p - 1] = -1.0f, left[p] = 0.0f;
    // At the start both channels are followed by ones. Louder audio scores higher here, so channel
    // 0 prefers frame 1100 with its 2.0 values, while channel 1 prefers frame 500.
    for (int j = 1; j < 6; ++j) {
        left[kSecond + j] = 2.0f;
        right[kFirst + j] = 2.0f; // channel 1 prefers the first candidate
    }
    setLoop(0, 10);

    useAudio({left});
    EXPECT_EQ(find(), kSecond) << "mono: channel 0 alone decides";

    useAudio({left, right});
    EXPECT_EQ(find(), kFirst) << "the second candidate improves only channel 0";

    // 3.0 after the second crossing beats the 2.0 after the first, so channel 1 now agrees with
    // channel 0.
    for (int j = 1; j < 6; ++j)
        right[kSecond + j] = 3.0f;
    useAudio({left, right});
    EXPECT_EQ(find(), kSecond) << "now both channels improve";
}

} // namespace
