#include "Engine/Samples/BSampleRMSCache.h"

#include "Core/BFileName.h"
#include "Engine/Samples/BSample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kWindow = 240;

// Planar audio of `frames` frames: channel c holds f(i) * gains[c].
std::vector<float> planar(int frames, const std::vector<float>& gains, float (*f)(int))
{
    std::vector<float> out;
    for (float g : gains)
        for (int i = 0; i < frames; ++i)
            out.push_back(g * f(i));
    return out;
}

float constant(int) { return 0.5f; }
float nyquist(int i) { return i % 2 == 0 ? 0.5f : -0.5f; }
float lowTone(int i) { return 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 100.0 * i / kRate)); }

class RMSCacheTest : public ::testing::Test {
protected:
    void load(BSample& s, int frames, const std::vector<float>& gains, float (*f)(int))
    {
        const std::vector<float> audio = planar(frames, gains, f);
        ASSERT_TRUE(s.SetAudioF32(audio.data(), frames, static_cast<int>(gains.size()), kRate));
    }
    BSample sample{BFileName()};
    BSampleRMSCache cache;
};

TEST_F(RMSCacheTest, UnfilteredEnvelopeIsTheRMSOfTheLastWindow)
{
    load(sample, 2000, {1.0f}, constant);
    cache.Update(&sample, kWindow, 0.0f);
    ASSERT_TRUE(cache.HasValues());
    EXPECT_EQ(cache.GetNumFrames(), 2000);
    EXPECT_EQ(cache.GetNumValues(), 2000 - kWindow);
    const float* q = cache.GetValues();
    // The window fills over its first W frames: value(i) = 0.5 * sqrt((i + 1) / W).
    EXPECT_NEAR(q[0], 0.5 * std::sqrt(1.0 / kWindow), 1e-6);
    EXPECT_NEAR(q[59], 0.5 * std::sqrt(60.0 / kWindow), 1e-6);
    for (int i = kWindow - 1; i < cache.GetNumValues(); ++i)
        ASSERT_NEAR(q[i], 0.5f, 1e-6) << i;
}

TEST_F(RMSCacheTest, HighPassBlocksLowTonesAndPassesNyquistAtUnity)
{
    struct Row {
        const char* name;
        float (*signal)(int);
        double expected;
        double tolerance;
    };
    const Row rows[] = {
        {"DC is blocked", constant, 0.0, 1e-3},
        {"100 Hz is far below 2 kHz", lowTone, 0.0, 0.01},
        {"Nyquist passes with gain 1", nyquist, 0.5, 1e-5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BSample s{BFileName()};
        load(s, 20000, {1.0f}, row.signal);
        cache.Update(&s, kWindow, 2000.0f);
        ASSERT_TRUE(cache.HasValues());
        // Past the filter's settling.
        for (int i = 10000; i < cache.GetNumValues(); i += 97)
            ASSERT_NEAR(cache.GetValues()[i], row.expected, row.tolerance) << i;
    }
}

// A tone at the design's cut-off (the 2 kHz corner, pre-warped by 0.99713317384107) comes out
// 3 dB down: this pins the prototype, the high-pass substitution and the Nyquist scaling together.
static float cornerTone(int i)
{
    return 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 2000.0 * 0.99713317384107 * i / kRate));
}

TEST_F(RMSCacheTest, ToneAtTheCutOffIsThreeDecibelsDown)
{
    constexpr int kLongWindow = 4410; // about 200 periods, so the window's ripple stays small
    load(sample, 30000, {1.0f}, cornerTone);
    cache.Update(&sample, kLongWindow, 2000.0f);
    ASSERT_TRUE(cache.HasValues());
    // RMS of a 0.5 sine is 0.5 / sqrt 2; the corner gain 1 / sqrt 2 halves it to 0.25.
    for (int i = 10000; i < cache.GetNumValues(); i += 89)
        ASSERT_NEAR(cache.GetValues()[i], 0.25, 2e-4) << i;
}

TEST_F(RMSCacheTest, ChannelsAreAveragedBeforeTheEnvelope)
{
    load(sample, 1000, {1.0f, -1.0f}, constant);
    cache.Update(&sample, kWindow, 0.0f);
    ASSERT_TRUE(cache.HasValues());
    for (int i = 0; i < cache.GetNumValues(); ++i)
        ASSERT_EQ(cache.GetValues()[i], 0.0f);

    load(sample, 1000, {1.0f, 0.0f}, constant);
    cache.Update(&sample, kWindow, 0.0f);
    EXPECT_NEAR(cache.GetValues()[500], 0.25f, 1e-6);
}

TEST_F(RMSCacheTest, ShortOrMissingAudioGivesNoValues)
{
    load(sample, kWindow, {1.0f}, constant);
    cache.Update(&sample, kWindow, 0.0f);
    EXPECT_FALSE(cache.HasValues()) << "a sample of W frames or fewer";
    cache.Update(nullptr, kWindow, 0.0f);
    EXPECT_FALSE(cache.HasValues());
    BSample empty{BFileName()};
    empty.numFrames = 5000; // a format without audio
    empty.numChannels = 1;
    cache.Update(&empty, kWindow, 0.0f);
    EXPECT_FALSE(cache.HasValues());
}

TEST_F(RMSCacheTest, SameKeyKeepsTheValues)
{
    load(sample, 3000, {1.0f}, nyquist);
    cache.Update(&sample, kWindow, 2000.0f);
    const float* first = cache.GetValues();
    cache.Update(&sample, kWindow, 2000.0f);
    EXPECT_EQ(cache.GetValues(), first) << "nothing recomputed";
    cache.Update(&sample, kWindow, 0.0f);
    cache.Update(&sample, 100, 0.0f);
    EXPECT_EQ(cache.GetNumValues(), 3000 - 100);
}

TEST_F(RMSCacheTest, EditedOrFreedAudioIsNeverServed)
{
    load(sample, 3000, {1.0f}, constant);
    cache.Update(&sample, kWindow, 0.0f);
    ASSERT_NEAR(cache.GetValues()[1000], 0.5f, 1e-6);

    // The same object with new audio of the same shape: recomputed, not served from the cache.
    const std::vector<float> louder(3000, 0.8f);
    ASSERT_TRUE(sample.SetAudioF32(louder.data(), 3000, 1, kRate));
    cache.Update(&sample, kWindow, 0.0f);
    ASSERT_TRUE(cache.HasValues());
    EXPECT_NEAR(cache.GetValues()[1000], 0.8f, 1e-6);

    // Freed audio: nothing to serve.
    sample.FreeAudio();
    cache.Update(&sample, kWindow, 0.0f);
    EXPECT_FALSE(cache.HasValues());

    // A sample that takes the place of a freed one has audio serials of its own.
    auto first = std::make_unique<BSample>(BFileName());
    load(*first, 3000, {1.0f}, constant);
    const auto serial = first->GetAudioSerial();
    first.reset();
    auto second = std::make_unique<BSample>(BFileName());
    load(*second, 3000, {1.0f}, constant);
    EXPECT_NE(second->GetAudioSerial(), serial);
}

} // namespace
