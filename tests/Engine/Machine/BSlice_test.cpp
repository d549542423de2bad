#include "Engine/Machine/BSlice.h"

#include "Core/BFileName.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"
#include "../AudioSide.h"
#include "../MultiTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kBlock = 1024;

// A voice playing a generated mono sample through its own PCM cache, with the slice record the
// engine would attach, and the beat machine under test.
class SliceVoice {
public:
    // `value` gives sample frame f.
    SliceVoice(int frames, const std::function<float(int)>& value)
    {
        tessora::test::EnsureGlobalPool();
        std::vector<float> audio(static_cast<std::size_t>(frames));
        for (int f = 0; f < frames; ++f)
            audio[static_cast<std::size_t>(f)] = value(f);
        EXPECT_TRUE(sample.SetAudioF32(audio.data(), frames, 1, 44100));
        storage->AttachTo(*cache);
        cache->voice = &voice;
        voice.sample = &sample;
        voice.pcmCache = cache.get();
        machine.Initialize(44100.0f);
        machine.grainInfo = &info;
    }

    // Markers at the positions, nominal times equal to them unless given.
    void SetMarkers(const std::vector<int>& positions, std::vector<float> times = {})
    {
        std::vector<BSliceEntry> entries;
        for (std::size_t i = 0; i < positions.size(); ++i)
            entries.push_back({positions[i], times.empty() ? static_cast<float>(positions[i]) : times[i], 0});
        ASSERT_TRUE(info.SetSliceList(sample.numFrames, entries.data(), static_cast<int>(entries.size())));
    }
    void SetRegion(int index, int start, int length, int count, int mode)
    {
        BLoop& loop = info.loops.loops[index];
        loop.loopStart = start;
        loop.loopLength = length;
        loop.loopCount = count;
        loop.SetLoopMode(mode);
    }

    // Renders `frames` output frames in blocks through the chosen fill; stops early when the
    // machine reaches its end. Each block runs as the audio thread runs it.
    std::vector<float> Render(int frames, float ratio = 1.0f, const float* ratioData = nullptr)
    {
        std::vector<float> out;
        while (static_cast<int>(out.size()) < frames && !machine.EndReached()) {
            const int ask = std::min(kBlock, frames - static_cast<int>(out.size()));
            std::vector<float> block(kBlock + 1, -9.0f);
            float* outputs[16] = {block.data()};
            int left = ask;
            audioSide([&] {
                if (ratioData != nullptr)
                    machine.FillBufferResampledMod_fwd(*data, &voice, outputs, ratioData, ratio, left);
                else if (ratio != 1.0f)
                    machine.FillBufferResampled_fwd(*data, &voice, outputs, ratio, left);
                else
                    machine.FillBufferFast_fwd(*data, &voice, outputs, left);
            });
            EXPECT_GE(left, 0);
            EXPECT_LE(left, ask);
            EXPECT_EQ(block[kBlock], -9.0f) << "wrote past the block";
            if (left == ask)
                break; // nothing produced
            out.insert(out.end(), block.begin(), block.begin() + (ask - left));
        }
        return out;
    }

    BSample sample{BFileName("slices.wav", false)};
    BSampleInfo info;
    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    std::unique_ptr<BPCMCache> cache = std::make_unique<BPCMCache>();
    std::unique_ptr<BPCMCacheStorage> storage = std::make_unique<BPCMCacheStorage>();
    BVoice voice;
    BSlice machine;
};

float ramp(int f) { return static_cast<float>(f) / 4096.0f; }

// Slice times follow the effective speed to the frame; the fade-out covers the end of the audio
// when it ends first, else the end of the slice's time; the rest of a slow slice is silent.
TEST(BSlice, SliceLengthsAndFadesFollowTheSpeed)
{
    struct Row {
        const char* name;
        double speed;
        float modulation; // grain-speed modulation value (exponent of 4)
        int sliceFrames;  // output frames of each 1000-sample slice
        int audioFrames;  // frames of audio in it
        int fade;         // its fade-out length
    } rows[] = {
        {"speed 1", 1.0, 0.0f, 1000, 1000, 600},
        {"speed 2: cut, fading over all of it", 2.0, 0.0f, 500, 500, 500},
        {"speed 0.5: padded with silence", 0.5, 0.0f, 2000, 1000, 600},
        {"speed 1.5: rounded to the frame", 1.5, 0.0f, 667, 667, 600},
        {"modulation -3 acts as -1.5 (factor 1/8)", 1.0, -3.0f, 8000, 1000, 600},
        {"modulation 2 acts as 1.5 (factor 8)", 1.0, 2.0f, 125, 125, 125},
    };
    for (const Row& row : rows) {
        SliceVoice v(2000, ramp);
        v.SetMarkers({0, 1000, 2000});
        v.machine.sliceAttack = 0; // no pre-roll: the fade alone shapes the slice
        v.machine.SetSpeed(row.speed);
        std::vector<float> modulation(32, row.modulation);
        v.machine.speedModulationData = modulation.data();
        v.machine.Reset(1234.0); // the position is not used: slice 0 first
        // The end comes with the last frame of the second slice, not a frame before.
        std::vector<float> out = v.Render(2 * row.sliceFrames - 1);
        ASSERT_EQ(static_cast<int>(out.size()), 2 * row.sliceFrames - 1) << row.name;
        EXPECT_FALSE(v.machine.EndReached()) << row.name;
        out.push_back(v.Render(1).at(0));
        EXPECT_TRUE(v.machine.EndReached()) << row.name;
        for (int slice = 0; slice < 2; ++slice) {
            const int at = slice * row.sliceFrames;
            const int source = slice * 1000;
            EXPECT_FLOAT_EQ(out[at], ramp(source)) << row.name << ": slice " << slice << " starts on its marker";
            const int fadeFrom = row.audioFrames - row.fade;
            for (int k = 0; k < row.audioFrames; ++k) {
                const float gain = k < fadeFrom ? 1.0f : 1.0f - static_cast<float>(k - fadeFrom) / row.fade;
                ASSERT_NEAR(out[at + k], gain * ramp(source + k), 1e-4f) << row.name << " slice " << slice << " frame " << k;
            }
            for (int k = row.audioFrames; k < row.sliceFrames; ++k)
                ASSERT_EQ(out[at + k], 0.0f) << row.name << ": silence after the audio, frame " << k;
        }
    }
}

// Resampled, the slice's audio ends after (length / ratio) output frames and the fade-out is
// measured in output frames; the slice's time still follows the speed alone.
TEST(BSlice, ResampledAudioEndsEarlierWithinTheSlicesTime)
{
    SliceVoice v(2100, [](int) { return 1.0f; });
    v.SetMarkers({0, 1000, 2000});
    v.machine.sliceAttack = 0;
    v.machine.Reset(0.0);
    const std::vector<float> out = v.Render(1999, 2.0f);
    ASSERT_EQ(out.size(), 1999u);
    EXPECT_FALSE(v.machine.EndReached());
    v.Render(1, 2.0f);
    EXPECT_TRUE(v.machine.EndReached()) << "two slices of 1000 frames";
    // G = 600 / 2 output frames ending where the audio does, at 1000 / 2.
    EXPECT_NEAR(out[100], 1.0f, 1e-6f);
    EXPECT_NEAR(out[200], 1.0f, 1e-6f);
    EXPECT_NEAR(out[350], 0.5f, 0.01f);
    for (int f = 500; f < 1000; ++f)
        ASSERT_EQ(out[f], 0.0f) << f;
    EXPECT_NEAR(out[1000], 1.0f, 1e-6f) << "the next slice starts on its marker";
}

// The next slice's start fades in over the last frames of the current one, no longer than the
// slice that plays before it; the next slice then reads on from where its pre-roll got to.
TEST(BSlice, PreRollIsLimitedByThePrecedingSlice)
{
    auto value = [](int f) { return static_cast<float>(f); };
    SliceVoice v(2000, value);
    v.SetMarkers({0, 1000, 1010, 2000});
    v.machine.sliceRelease = 0; // no fade-out: the pre-roll alone adds
    v.machine.Reset(0.0);
    const std::vector<float> out = v.Render(2000);
    ASSERT_EQ(out.size(), 2000u);
    EXPECT_FLOAT_EQ(out[967], value(967)) << "before the 32-frame pre-roll";
    for (int t = 0; t < 32; ++t) // the pre-roll reads the 32 frames before marker 1 at gain t/32
        ASSERT_NEAR(out[968 + t], value(968 + t) * (1.0f + t / 32.0f), 1e-3f) << t;
    for (int t = 0; t < 10; ++t) // slice 1 is 10 frames: the pre-roll of slice 2 is 10 frames
        ASSERT_NEAR(out[1000 + t], value(1000 + t) * (1.0f + t / 10.0f), 1e-3f) << t;
    EXPECT_FLOAT_EQ(out[1010], value(1010)) << "slice 2 reads on after its pre-roll";
    EXPECT_FLOAT_EQ(out[1500], value(1500));
}

// Regions counted in slices: a count c plays c + 1 passes, 0 plays forever, and an "until
// release" region plays its current pass and one more once the key is released.
TEST(BSlice, LoopRegionsRepeatSlices)
{
    struct Row {
        const char* name;
        int count;
        int mode;
        int releaseAfter; // frames before KeyReleased, -1 for never
        int frames;       // rendered at most
        std::vector<int> slices;
    } rows[] = {
        {"count 2: three passes", 2, BLoop::eLoopUntilEnd, -1, 5000, {0, 1, 2, 1, 2, 1, 2, 3}},
        {"count 0: endless", 0, BLoop::eLoopUntilEnd, -1, 1100, {0, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2}},
        {"until release", 0, BLoop::eLoopUntilRelease, 650, 5000, {0, 1, 2, 1, 2, 1, 2, 1, 2, 3}},
        {"inactive region", 2, BLoop::eLoopOneShot, -1, 5000, {0, 1, 2, 3}},
    };
    for (const Row& row : rows) {
        // Each slice's audio is its index + 1.
        SliceVoice v(400, [](int f) { return static_cast<float>(f / 100 + 1); });
        v.SetMarkers({0, 100, 200, 300, 400});
        v.SetRegion(0, 1, 2, row.count, row.mode);
        v.machine.sliceAttack = 0;
        v.machine.sliceRelease = 0;
        v.machine.Reset(0.0);
        std::vector<float> out;
        if (row.releaseAfter >= 0) {
            out = v.Render(row.releaseAfter);
            v.machine.KeyReleased();
        }
        const std::vector<float> rest = v.Render(row.frames - static_cast<int>(out.size()));
        out.insert(out.end(), rest.begin(), rest.end());
        std::vector<int> played;
        for (std::size_t f = 50; f < out.size() && out[f] != 0.0f; f += 100) // zeros after the end
            played.push_back(static_cast<int>(out[f]) - 1);
        EXPECT_EQ(played, row.slices) << row.name;
        EXPECT_EQ(v.machine.EndReached(), row.count != 0 || row.mode == BLoop::eLoopUntilRelease ||
                                              row.mode == BLoop::eLoopOneShot)
            << row.name;
    }
}

// Marker tables and regions come from instrument files: none of these may index outside the
// table, divide by zero or spin; each renders bounded audio or ends.
TEST(BSlice, BrokenTablesStaySafe)
{
    struct Row {
        const char* name;
        std::vector<int> positions;
        std::vector<float> times;
        double speed;
        int regionStart;
        int regionLength;
        bool ends; // within 8 blocks
    } rows[] = {
        {"no markers", {}, {}, 1.0, 0, 0, true},
        {"one marker", {0}, {}, 1.0, 0, 0, true},
        {"zero-length slices in an endless region", {0, 0, 0, 0}, {}, 1.0, 0, 3, false},
        {"equal times", {0, 100, 200}, {5.0f, 5.0f, 5.0f}, 1.0, -1, 0, true},
        {"speed 0: time stands still", {0, 100, 200}, {}, 0.0, -1, 0, false},
        {"negative speed: held like 0", {0, 100, 200}, {}, -2.0, -1, 0, false},
        {"region before the table", {0, 100, 200}, {}, 1.0, -5, 2, true},
        {"region past the table", {0, 100, 200}, {}, 1.0, 7, 100, true},
        {"descending markers", {300, 100, -50, 9000}, {0.0f, -100.0f, 1e9f, -1e9f}, 1.0, -1, 0, false},
        {"markers at the int limits", {INT32_MIN, INT32_MAX, INT32_MIN}, {-3e38f, 3e38f, NAN}, 1.0, -1, 0, false},
    };
    for (const Row& row : rows) {
        SliceVoice v(300, ramp);
        if (!row.positions.empty())
            v.SetMarkers(row.positions, row.times);
        else
            ASSERT_TRUE(v.info.SetSliceList(300, nullptr, 0)); // count 0
        if (row.regionStart >= 0 || row.regionLength > 0)
            v.SetRegion(0, row.regionStart, row.regionLength, 0, BLoop::eLoopUntilEnd);
        v.machine.SetSpeed(row.speed);
        v.machine.Reset(0.0);
        const std::vector<float> out = v.Render(8 * kBlock);
        for (float x : out)
            ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 2.0f) << row.name;
        if (row.ends)
            EXPECT_TRUE(v.machine.EndReached() || out.size() < 8u * kBlock) << row.name;
        else
            EXPECT_EQ(out.size(), 8u * kBlock) << row.name;
    }

    // No record attached at all.
    SliceVoice bare(300, ramp);
    bare.machine.grainInfo = nullptr;
    EXPECT_FALSE(bare.machine.IsUseable());
    bare.machine.Reset(0.0);
    bare.machine.KeyReleased();
    EXPECT_TRUE(bare.Render(kBlock).empty());
}

// A voice's machine takes the template's speed, attack and release; the fill position is the
// read position, rounded.
TEST(BSlice, CopiesTheTemplateAndReportsItsReadPosition)
{
    BSlice templ;
    templ.SetSpeed(0.5);
    templ.sliceAttack = 7;
    templ.sliceRelease = 9;
    SliceVoice v(2000, ramp);
    v.machine.CopyCoefficients(&templ);
    EXPECT_FLOAT_EQ(v.machine.speed, 0.5f);
    EXPECT_EQ(v.machine.sliceAttack, 7);
    EXPECT_EQ(v.machine.sliceRelease, 9);
    v.SetMarkers({0, 1000, 2000});
    v.machine.Reset(0.0);
    v.Render(300);
    EXPECT_EQ(v.machine.GetReadPosition(), 300);
    EXPECT_EQ(v.machine.GetCurTargetPos(), 0.0);
}

} // namespace
