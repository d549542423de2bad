/*
 * These tests cover one sample's audio access, the pool that shares samples by file name and
 * counts references, and the preload values in the sample settings. A sample is acquired by name,
 * gains references from further users and disappears with its last release. Callers give back
 * their pointer through the pool, which clears it on success.
 */
#include "Engine/BPoolNew.h"
#include "Engine/BSample.h"
#include "Engine/BSamplePool.h"
#include "Engine/BSampleSettings.h"
#include "Engine/BZone.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Channels lie one after the other, and each value names its place: in ramp(10, 2), index 13 is
// channel 1, frame 3, and holds 1003.
std::vector<float> ramp(int frames, int channels) {
    std::vector<float> planar(static_cast<std::size_t>(frames) * channels);
    for (int c = 0; c < channels; ++c)
        for (int f = 0; f < frames; ++f)
            planar[static_cast<std::size_t>(c) * frames + f] = static_cast<float>(c * 1000 + f);
    return planar;
}

TEST(BSample, FrameRegionsInsideAndOutside) {
    BSample sample(BFileName("a.wav", false));
    std::vector<float> out(64, -1.0f);
    EXPECT_FALSE(sample.GetFrameRegionF32(0, 1, 0, 1, out.data())); // no audio yet
    // The ramp is a temporary that ends with this statement, so the reads below depend on the
    // sample having its own copy.
    ASSERT_TRUE(sample.SetAudioF32(ramp(10, 2).data(), 10, 2, 48000));
    EXPECT_TRUE(sample.IsAudioLoaded());
    EXPECT_EQ(sample.numFrames, 10);
    EXPECT_EQ(sample.sampleRate, 48000);

    // Ends are exclusive and the output is interleaved: frames 3 and 4 of channels 0 and 1 come
    // out as 3, 1003, 4, 1004.
    ASSERT_TRUE(sample.GetFrameRegionF32(3, 5, 0, 2, out.data()));
    EXPECT_EQ((std::vector<float>(out.begin(), out.begin() + 4)), (std::vector<float>{3, 1003, 4, 1004}));

    struct Bad {
        // With 10 frames and 2 channels these are, in order: start below 0, end past 10, no
        // frames, a channel past the last, a channel below 0, no channels.
        int start, end, first, last;
    } bad[] = {{-1, 2, 0, 1}, {8, 11, 0, 1}, {5, 5, 0, 1}, {0, 2, 1, 3}, {0, 2, -1, 1}, {0, 2, 1, 1}};
    for (const auto& b : bad) {
        // Refilled each round, so an unchanged first value shows that the refused call wrote
        // nothing there.
        out.assign(64, -1.0f);
        EXPECT_FALSE(sample.GetFrameRegionF32(b.start, b.end, b.first, b.last, out.data()))
            << b.start << ".." << b.end << " ch " << b.first << ".." << b.last;
        EXPECT_FLOAT_EQ(out[0], -1.0f);
    }
    EXPECT_FALSE(sample.SetAudioF32(nullptr, 10, 2, 44100));
    EXPECT_EQ(sample.numFrames, 10); // a refused replacement changes nothing

    sample.SetPitchMarksValid(2, true);
    EXPECT_TRUE((sample.flags >> 16) & 1u);
    EXPECT_FALSE(sample.PitchMarksValid(5));
    sample.FreeAudio();
    EXPECT_EQ(sample.GetChannelData(0), nullptr);
}

TEST(BSamplePool, ReferencesShareOneSampleAndTheLastFreesIt) {
    BSamplePool pool;
    const BFileName name("kick.wav", false);
    BSample* a = pool.AcquireSample(name);
    // A separate name object with the same text must lead to the same sample.
    BSample* b = pool.AcquireSample(BFileName("kick.wav", false));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(pool.GetNumSamples(), 1);
    EXPECT_EQ(pool.FindSample(name), a);
    EXPECT_EQ(pool.AcquireSample(BFileName()), nullptr);

    EXPECT_TRUE(pool.ReleaseSample(b));
    EXPECT_EQ(b, nullptr);
    EXPECT_TRUE(pool.Contains(a));
    // Releasing clears the pointer passed in, so the address is saved first. It serves only for
    // the lookup and must not be dereferenced once the sample is freed.
    BSample* keep = a;
    EXPECT_TRUE(pool.ReleaseSample(a));
    EXPECT_FALSE(pool.Contains(keep));
    EXPECT_EQ(pool.FindSample(name), nullptr);

    // A sample that is not the pool's is refused and left alone.
    BSample foreign(name);
    BSample* f = &foreign;
    EXPECT_FALSE(pool.ReleaseSample(f));
    EXPECT_EQ(f, &foreign);
    EXPECT_FALSE(pool.AddRef(&foreign));
}

TEST(BSamplePool, ClearSampleDetachesTheZone) {
    // Another test in the same program may have set up the global pool already; then it is kept.
    if (BPoolMem::globalPoolMem == nullptr) {
        auto* p = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
        p->AddNewArena(32u << 20);
        BPoolMem::globalPoolMem = p;
    }
    BSamplePool pool;
    BZone zone;
    pool.ClearSample(zone); // no sample: nothing happens
    BSample* s = pool.AcquireSample(BFileName("snare.wav", false));
    pool.AddRef(s);
    zone.SetSampleRef(s);
    pool.ClearSample(zone);
    EXPECT_EQ(zone.GetSample(), nullptr);
    // Acquiring and AddRef made two references, and SetSampleRef added none. Clearing the zone
    // gives one back, which leaves 1.
    EXPECT_EQ(s->GetRefCount(), 1);
    EXPECT_TRUE(pool.Contains(s));
}

TEST(BSampleSettings, DirectFromDiskPreload) {
    // Only a zone whose group plays from disk has a preload: settings without one load whole.
    BSampleSettings settings;
    EXPECT_EQ(settings.rootKey, 60);
    EXPECT_FALSE(settings.infoValid);
    EXPECT_FALSE(settings.dfdInfoValid);
    ASSERT_TRUE(settings.CalculateDFDInfo(24, 2, 1000));
    EXPECT_TRUE(settings.dfdInfoValid);
    EXPECT_EQ(settings.dfdPreloadBytes, 0);
    EXPECT_EQ(settings.dfdStartFrame, 0);
    EXPECT_FALSE(settings.CalculateDFDInfo(0, 2, 100));
    EXPECT_EQ(settings.dfdPreloadBytes, 0);
}

} // namespace
