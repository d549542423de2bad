/*
 * Drives effect objects the way a host would and compares the result frame by frame with values
 * worked out in the test. The first tests cover the pool-backed containers that own the effects:
 * building by type number, moving, clearing and a pool with nothing to give. The next ones feed
 * blocks through the pass-through effect and the surround panner, where channel count and latency
 * come before the buffers, the block size follows, and Process runs last inside audioSide. The
 * last tests cover the auxiliary buffers and input delay lines, which are written per thread index
 * and read back through the first buffer. The global pool is shared by the whole suite, so byte
 * counts are compared before and after.
 */
#include "Core/BOptions.h"
#include "Engine/Filter/BFilterBase.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BEffectSends.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <iterator>
#include <vector>

#include "../AudioThreadRunner.h"
#include "../MultiTestPool.h"
#include "TestSupport.h"
#include "../AudioSide.h"

namespace {

class BEffectTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, because the tests read BPoolMem::globalPoolMem
    // directly and would otherwise depend on some other suite having set it up.
    static void SetUpTestSuite() {
        tessora::test::EnsureGlobalPool();
    }

    // GoogleTest builds a new fixture for each test, so this object lives for one test. Tests that
    // need a certain CPU count set it through here rather than on the options directly.
    tessora::test::SettingsRestorer settings;
};

// The table mixes type numbers that yield an object with ones that yield null. Type 8 also depends
// on its second argument: filter 3 builds, filter 200 does not, so a valid type alone is not
// enough.
TEST_F(BEffectTest, FactoryBuildsTheTypesThatHaveAClass) {
    struct Case {
        int type, filter;
        bool builds;
    } cases[] = {
        {0, 0, false}, {1, 0, false},  {5, 0, false},  {32, 0, true},  {35, 0, false}, {36, 0, false},
        {47, 0, false}, {-3, 0, false}, {2, 0, true},  {6, 0, true},   {8, 3, true},   {8, 200, false},
        {12, 0, true}, {40, 0, true},   {45, 0, true}, {46, 0, true},
    };
    for (const auto& c : cases) {
        // A new container per case keeps an object built for one type from hiding a failed build
        // of the next.
        BSoundObjContainer container;
        BEffectBase* effect = BEffectFactory::Create(c.type, c.filter, container);
        EXPECT_EQ(effect != nullptr, c.builds) << "type " << c.type;
        // Holds for both outcomes: after a successful build the container owns the returned
        // object, after a refused one both pointers are null.
        EXPECT_EQ(container.object, effect);
        // Building does not switch the effect on; the flag is the caller's to set, as the
        // container test below does.
        EXPECT_FALSE(container.active);
        if (effect != nullptr) {
            EXPECT_EQ(effect->classId, BEffectBase::MakeClassId(c.type, c.filter));
            EXPECT_EQ(effect->GetEffectType(), c.type);
            // A lower bound only, since a derived effect may add members to the base.
            EXPECT_GE(container.objectSize, sizeof(BEffectBase));
        } else {
            EXPECT_EQ(container.objectSize, 0u);
        }
    }
    // The temporary container lives until the end of the full expression, so the cast still sees a
    // live object. Only the comparison with null survives the statement; the pointer must not be
    // kept.
    EXPECT_NE(dynamic_cast<BEffectSends*>(BEffectFactory::Create(12, 0, *std::make_unique<BSoundObjContainer>())),
              nullptr);
    // Building and processing are separate questions: type 45 yields an object in the table above,
    // yet it reports no processing object.
    EXPECT_FALSE(BEffectFactory::HasProcessingObject(45));
    EXPECT_TRUE(BEffectFactory::HasProcessingObject(44));

    BSoundObjContainer filter;
    auto* f = dynamic_cast<BFilterBase*>(BEffectFactory::Create(8, 19, filter));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetFilterType(), 19u);
    // For type 8 and filter 19 the id is 0x40000 + (8 << 8) + 19, that is 0x40000 + 0x800 + 0x13 =
    // 0x40813.
    EXPECT_EQ(f->classId, 0x40813);
}

TEST_F(BEffectTest, ContainersReturnTheirBlocksAndMoveObjects) {
    BPoolMem* pool = BPoolMem::globalPoolMem;
    // Taken before any container exists. The inner scope below ends before the second reading, so
    // the containers' destructors count towards the balance as well as the explicit Clear.
    const auto before = pool->GetBytesInUse();
    {
        BSoundObjContainer slots[3];
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(BEffectFactory::Create(2 + i, 0, slots[i]), nullptr);
            // Only the middle slot is inactive, which makes its flag traceable through the
            // rotation.
            slots[i].active = i != 1;
        }
        BSoundObj* objects[3] = {slots[0].object, slots[1].object, slots[2].object};
        // A rotation as a reorder does it: pointers, sizes and flags move together.
        BSoundObjContainer aside[3];
        for (int i = 0; i < 3; ++i)
            aside[i] = std::move(slots[i]);
        // Slot i receives old slot perm[i]: slot 0 gets old 1 (the inactive one), slot 1 gets old
        // 2 and slot 2 gets old 0.
        const int perm[3] = {1, 2, 0};
        for (int i = 0; i < 3; ++i)
            slots[i] = std::move(aside[perm[i]]);
        EXPECT_EQ(slots[0].object, objects[1]);
        EXPECT_FALSE(slots[0].active);
        EXPECT_EQ(slots[2].object, objects[0]);
        EXPECT_EQ(slots[2].GetActive(), objects[0]);
        // A moved-from container must let go of its object; if both kept the pointer, the block
        // would be returned to the pool twice.
        EXPECT_EQ(aside[0].object, nullptr);

        // Clearing resets pointer, size and flag together, so an emptied slot cannot still look
        // active. This slot was active before, as it holds old slot 2.
        slots[1].Clear();
        EXPECT_EQ(slots[1].object, nullptr);
        EXPECT_EQ(slots[1].objectSize, 0u);
        EXPECT_FALSE(slots[1].active);
    }
    EXPECT_EQ(pool->GetBytesInUse(), before);
}

TEST_F(BEffectTest, ExhaustedPoolLeavesTheContainerEmpty) {
    BPoolMemInstance<PMThreadSync::None> empty;
    empty.SetFixed(true); // no arena, never grows
    BPoolMem* global = BPoolMem::globalPoolMem;
    // The global pointer is swapped just around the one Create call and put back before the
    // checks, so a failing expectation cannot leave later tests on the empty pool.
    BPoolMem::globalPoolMem = &empty;
    BSoundObjContainer container;
    BEffectBase* effect = BEffectFactory::Create(40, 0, container);
    BPoolMem::globalPoolMem = global;
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(container.object, nullptr);
    EXPECT_EQ(container.objectSize, 0u);
}

// Runs `blocks` blocks of 64 frames through fx in place; returns the output.
std::vector<float> runInPlace(BSoundObj& fx, const std::vector<float>& input, int channels) {
    // The input length has to be a multiple of this, because the copy loop reads a whole block
    // from each start without a bounds check. The callers pass 256 frames, which makes four
    // blocks.
    constexpr int kBlock = 64;
    std::vector<float> buffers(static_cast<std::size_t>(channels) * kBlock);
    std::vector<float> out;
    auto pd = std::make_unique<BProcessData>();
    for (std::size_t start = 0; start < input.size(); start += kBlock) {
        for (int c = 0; c < channels; ++c) {
            for (int f = 0; f < kBlock; ++f)
                buffers[static_cast<std::size_t>(c) * kBlock + f] = input[start + f];
            fx.SetSourceBuffer(&buffers[static_cast<std::size_t>(c) * kBlock], c);
        }
        fx.SetBlockSize(kBlock);
        // Has to follow the SetSourceBuffer calls, since the destinations are taken from the
        // sources set by then.
        fx.SetDestBufToSrcBuf();
        audioSide([&] { fx.Process(*pd, true); });
        // Every channel gets the same input, and only the last one is collected; that is enough to
        // show that the channels after the first are processed too.
        for (int f = 0; f < kBlock; ++f)
            out.push_back(buffers[static_cast<std::size_t>(channels - 1) * kBlock + f]);
    }
    return out;
}

TEST_F(BEffectTest, PassThroughDelaysByItsLatencyAcrossBlocks) {
    BSoundObjContainer container;
    auto* fx = container.Create<BEffectPassThrough>();
    ASSERT_NE(fx, nullptr);
    fx->SetNumChannels(2);
    // Set after the channel count, because delay memory is made for the channels known at this
    // point.
    fx->SetLatency(100);
    EXPECT_EQ(fx->GetLatency(), 100);

    std::vector<float> input(256, 0.0f);
    // The two impulses cross block borders: frame 5 enters in block 0 and leaves at 105 in block
    // 1, frame 70 enters in block 1 and leaves at 170 in block 2.
    input[5] = 1.0f;
    input[70] = -0.5f;
    const std::vector<float> out = runInPlace(*fx, input, 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float expected = i >= 100 ? input[i - 100] : 0.0f;
        ASSERT_FLOAT_EQ(out[i], expected) << "frame " << i;
    }

    fx->SetLatency(0);
    const std::vector<float> direct = runInPlace(*fx, input, 2);
    // Compared for exact equality: with no latency and unity level the samples must come through
    // unchanged, not merely close.
    EXPECT_EQ(direct, input);
}

// The delay line is copied in runs rather than sample by sample: against a sample-by-sample line,
// blocks shorter than, equal to and longer than the delay, starting anywhere in the line and
// wrapping at its end, in place (insert chains) and into another buffer (send effects),
// replacing and adding, at unity and at another output level.
TEST_F(BEffectTest, PassThroughDelayMatchesASampleBySampleLine) {
    struct Mode {
        const char* what;
        bool inPlace, replace;
        float level;
    };
    const Mode modes[] = {
        {"in place", true, true, 1.0f},
        {"in place at half level", true, true, 0.5f},
        {"in place adding", true, false, 1.0f},
        {"into another buffer", false, true, 1.0f},
        {"into another buffer at half level", false, true, 0.5f},
        {"into another buffer adding", false, false, 1.0f},
        {"into another buffer adding at half level", false, false, 0.5f},
    };
    const int latencies[] = {1, 63, 64, 100, 1024, 3000};
    // The sizes add up to 3064 frames, so even the 3000-frame latency delivers signal: 2936 frames
    // precede the last block, whose first 64 frames are still silence and whose last 64 carry
    // input frames 0 to 63.
    const int blocks[] = {64, 1, 63, 65, 200, 1024, 7, 512, 1000, 128};
    auto pd = std::make_unique<BProcessData>();
    for (const Mode& mode : modes) {
        for (const int latency : latencies) {
            SCOPED_TRACE(testing::Message() << mode.what << ", latency " << latency);
            BSoundObjContainer container;
            auto* fx = container.Create<BEffectPassThrough>();
            ASSERT_NE(fx, nullptr);
            fx->SetNumChannels(1);
            fx->SetLatency(latency);
            ASSERT_EQ(fx->GetLatency(), latency);
            fx->SetOutputLevel(mode.level);
            // The reference ring is exactly as long as the latency. Reading a cell before
            // overwriting it returns the sample stored one full turn earlier, which is the wanted
            // delay; with latency 1 that is the previous frame.
            std::vector<float> line(static_cast<std::size_t>(latency), 0.0f);
            std::size_t pos = 0;
            int t = 0;
            for (const int frames : blocks) {
                // Exact-size buffers: a run past the block is caught by the address sanitizer.
                std::vector<float> in(static_cast<std::size_t>(frames));
                std::vector<float> out(static_cast<std::size_t>(frames));
                for (int f = 0; f < frames; ++f, ++t) {
                    // The value grows with t across blocks, so a shift by a single frame shows.
                    // These values, their halves and the quarter steps below are exact in float,
                    // which allows the exact comparison at the end.
                    in[f] = 1.0f + static_cast<float>(t);
                    out[f] = -0.25f * static_cast<float>(f);
                }
                // Starts from what the destination holds before the call. In place that is the
                // input itself, so adding gives input plus delayed signal.
                std::vector<float> expected = mode.inPlace ? in : out;
                for (int f = 0; f < frames; ++f) {
                    const float delayed = line[pos] * mode.level;
                    line[pos] = in[f];
                    pos = (pos + 1) % line.size();
                    expected[f] = mode.replace ? delayed : expected[f] + delayed;
                }
                float* io = mode.inPlace ? in.data() : out.data();
                fx->SetSourceBuffer(in.data(), 0);
                fx->SetDestBuffer(io, 0);
                fx->SetBlockSize(frames);
                audioSide([&] { fx->Process(*pd, mode.replace); });
                for (int f = 0; f < frames; ++f)
                    ASSERT_EQ(io[f], expected[f]) << "block of " << frames << ", frame " << f;
            }
        }
    }
}

// Without latency the block passes at the output level: in place at unity (where nothing needs
// to move), adding, at another level, into another buffer, and with the second input missing
// (that channel gets silence).
TEST_F(BEffectTest, PassThroughWithoutDelayPassesTheBlockAtItsLevel) {
    struct Case {
        const char* what;
        bool inPlace, replace, secondSource;
        float level;
    };
    const Case cases[] = {
        {"in place", true, true, true, 1.0f},
        {"in place adding", true, false, true, 1.0f},
        {"in place at half level", true, true, true, 0.5f},
        {"into another buffer", false, true, true, 1.0f},
        {"in place without a second input", true, true, false, 1.0f},
    };
    constexpr int kFrames = 48;
    auto pd = std::make_unique<BProcessData>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BSoundObjContainer container;
        auto* fx = container.Create<BEffectPassThrough>();
        ASSERT_NE(fx, nullptr);
        fx->SetNumChannels(2);
        // The expectation applies this level from frame 0 on, so it must take effect at once,
        // without a ramp.
        fx->SetOutputLevel(c.level);
        std::vector<float> in[2], out[2];
        for (int ch = 0; ch < 2; ++ch) {
            in[ch].resize(kFrames);
            // A non-zero filler tells the modes apart: replacing must remove the 3, and a channel
            // without input must end at 0 rather than keep it.
            out[ch].assign(kFrames, 3.0f);
            for (int f = 0; f < kFrames; ++f)
                in[ch][f] = 1.0f + static_cast<float>(f) * (ch == 0 ? 1.0f : -0.5f);
        }
        // Copied before processing, because in-place cases overwrite the input the expectation is
        // computed from.
        const std::vector<float> original[2] = {in[0], in[1]};
        for (int ch = 0; ch < 2; ++ch) {
            const bool source = ch == 0 || c.secondSource;
            fx->SetSourceBuffer(source ? in[ch].data() : nullptr, ch);
            // A channel without a source has no input buffer to write into, so it goes to the
            // separate output even in the in-place cases.
            fx->SetDestBuffer(c.inPlace && source ? in[ch].data() : out[ch].data(), ch);
        }
        fx->SetBlockSize(kFrames);
        audioSide([&] { fx->Process(*pd, c.replace); });
        for (int ch = 0; ch < 2; ++ch) {
            const bool source = ch == 0 || c.secondSource;
            const std::vector<float>& io = c.inPlace && source ? in[ch] : out[ch];
            for (int f = 0; f < kFrames; ++f) {
                // A missing input passes silence.
                const float passed = source ? original[ch][f] * c.level : 0.0f;
                const float before = c.inPlace && source ? original[ch][f] : 3.0f;
                const float expected = passed + (c.replace ? 0.0f : before);
                ASSERT_EQ(io[f], expected) << "channel " << ch << ", frame " << f;
            }
        }
    }
}

// The layouts of a stereo block, each channel on its own, against a sample-by-sample line: both
// in place, the second into another buffer, the second without a source in every other block
// (the line takes silence), the second beyond the delay memory (it passes undelayed at the output level).
TEST_F(BEffectTest, PassThroughStereoLayoutsMatchASampleBySampleLine) {
    enum Second { kInPlace, kOtherBuffer, kNoSource, kNoDelayMemory };
    const Second layouts[] = {kInPlace, kOtherBuffer, kNoSource, kNoDelayMemory};
    const int blocks[] = {64, 30, 64, 100, 7, 64};
    const int latency = 64;
    const float level = 0.5f;
    auto pd = std::make_unique<BProcessData>();
    for (const Second second : layouts) {
        SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(second));
        BSoundObjContainer container;
        auto* fx = container.Create<BEffectPassThrough>();
        ASSERT_NE(fx, nullptr);
        // For the last layout the latency is set while the effect has one channel, so only that
        // channel gets delay memory. Widening to two afterwards leaves the second without any.
        // Swapping these calls would turn this layout into the plain in-place one.
        fx->SetNumChannels(second == kNoDelayMemory ? 1 : 2);
        fx->SetLatency(latency);
        fx->SetNumChannels(2);
        fx->SetOutputLevel(level);
        std::vector<float> line[2] = {std::vector<float>(latency, 0.0f), std::vector<float>(latency, 0.0f)};
        std::size_t pos = 0;
        int t = 0;
        for (std::size_t b = 0; b < std::size(blocks); ++b) {
            const int frames = blocks[b];
            const bool noSource = second == kNoSource && b % 2 == 1;
            std::vector<float> in[2], out[2], expected[2];
            for (int c = 0; c < 2; ++c) {
                in[c].resize(static_cast<std::size_t>(frames));
                out[c].assign(static_cast<std::size_t>(frames), -7.0f);
                for (int f = 0; f < frames; ++f)
                    in[c][f] = static_cast<float>(t + f) * (c == 0 ? 1.0f : -2.0f) + 1.0f;
                expected[c].resize(static_cast<std::size_t>(frames));
            }
            for (int f = 0; f < frames; ++f) {
                for (int c = 0; c < 2; ++c) {
                    if (c == 1 && second == kNoDelayMemory) {
                        expected[c][f] = in[c][f] * level;
                        continue;
                    }
                    expected[c][f] = line[c][pos] * level;
                    // The line keeps moving through a block without a source and stores silence.
                    // Block 1 covers frames 64 to 93, so its gap is heard at 128 to 157, which are
                    // frames 34 to 63 of block 2.
                    line[c][pos] = c == 1 && noSource ? 0.0f : in[c][f];
                }
                // Both channels share one position, so it advances once per frame, after both have
                // read and written.
                pos = (pos + 1) % static_cast<std::size_t>(latency);
            }
            t += frames;
            const bool apart = second == kOtherBuffer || second == kNoSource;
            float* io[2] = {in[0].data(), apart ? out[1].data() : in[1].data()};
            for (int c = 0; c < 2; ++c) {
                fx->SetSourceBuffer(c == 1 && noSource ? nullptr : in[c].data(), c);
                fx->SetDestBuffer(io[c], c);
            }
            fx->SetBlockSize(frames);
            audioSide([&] { fx->Process(*pd, true); });
            for (int c = 0; c < 2; ++c)
                for (int f = 0; f < frames; ++f)
                    ASSERT_EQ(io[c][f], expected[c][f]) << "block of " << frames << ", channel " << c << ", frame " << f;
        }
    }
}

// The chain sets an effect's channel count in every block; the delay memory for a wider layout
// is made on the control side beforehand, so the block itself never reaches the pool (which
// used to happen when a block widened the layout).
TEST_F(BEffectTest, WiderChannelCountIsPreparedBeforeTheBlockThatUsesIt) {
    BSoundObjContainer container;
    auto* fx = container.Create<BEffectPassThrough>();
    ASSERT_NE(fx, nullptr);
    fx->SetLatency(100); // no channels yet: no delay memory
    std::vector<float> input(256, 0.0f);
    input[3] = 1.0f;
    auto pd = std::make_unique<BProcessData>();

    for (int channels : {2, 4, 6}) {
        SCOPED_TRACE(channels);
        // The rounds with 2 and 4 channels are prepared; the one with 6 is not, so it meets the
        // block with memory for four channels only.
        if (channels <= 4)
            fx->PrepareChannels(channels, nullptr);
        // Read after PrepareChannels, so memory made on the control side is not counted; only what
        // the block itself takes would show as a difference.
        const std::uint64_t before = BPoolMem::globalPoolMem->GetBytesInUse();
        std::vector<float> buffers(static_cast<std::size_t>(channels) * input.size());
        for (int c = 0; c < channels; ++c) {
            std::copy(input.begin(), input.end(), buffers.begin() + c * static_cast<std::ptrdiff_t>(input.size()));
            fx->SetSourceBuffer(&buffers[static_cast<std::size_t>(c) * input.size()], c);
        }
        fx->SetDestBufToSrcBuf();
        audioSide([&] {
            fx->SetNumChannels(channels);
            fx->SetBlockSize(static_cast<int>(input.size()));
            fx->Process(*pd, true);
        });
        EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), before) << "the block allocated";
        for (int c = 0; c < channels; ++c) {
            const float* out = &buffers[static_cast<std::size_t>(c) * input.size()];
            // Channels beyond the prepared four pass undelayed rather than wait for memory.
            const int delay = c < 4 ? 100 : 0;
            EXPECT_EQ(out[3 + delay], 1.0f) << "channel " << c;
        }
        fx->Reset();
    }
}

TEST_F(BEffectTest, SurroundPannerFillsItsWiderOutputInPlace) {
    BEffectSurroundPanner panner;
    // Four speakers, none of them "LF", every path at gain 1: each speaker sums both sources.
    BSurroundField speakers, sources;
    speakers.SetPreset(10);
    sources.numSpeakers = 2;
    panner.SetSurroundPanner(speakers, sources, 1.0f, 0.75f, 250.0f, 0.0f, false, false, false, 0.5f, 0.5f, 0.5f,
                             static_cast<BEffectSurroundPanner::eVolumeAlgorithm>(3),
                             BEffectSurroundPanner::kMouseModeDefault, 0.0f, 0.0f, 0.0f, 0.0f, false);
    // Channels 0 and 1 are inputs and outputs at once. Both sources must be read before a speaker
    // is written: with speaker 0 already at 3, the next sum would be 3 + 2 = 5 instead of 1 + 2 =
    // 3.
    float ch[4][8] = {};
    for (int f = 0; f < 8; ++f) {
        ch[0][f] = 1.0f;
        ch[1][f] = 2.0f;
    }
    panner.SetNumChannelsIn(2);
    panner.SetNumChannelsOut(4);
    // All four channels get a buffer although only two are inputs, because the destinations are
    // copied from the sources and the output is four wide.
    for (int c = 0; c < 4; ++c)
        panner.SetSourceBuffer(ch[c], c);
    panner.SetDestBufToSrcBuf();
    panner.SetBlockSize(8);
    auto data = std::make_unique<BProcessData>();
    audioSide([&] { panner.Process(*data, true); });
    for (int c = 0; c < 4; ++c)
        for (int f = 0; f < 8; ++f)
            EXPECT_FLOAT_EQ(ch[c][f], 3.0f) << c << " " << f;
}

TEST_F(BEffectTest, AuxBuffersCombineIntoTheFirst) {
    // Buffers 0 and 1 stand for two threads. Index 16 must be refused and index -1 must give null.
    settings.Set(BOptions::numCPUsUsed, 2);
    BEffectPassThrough fx;
    ASSERT_TRUE(fx.CreateAuxProcessBuffer(0, 2));
    ASSERT_TRUE(fx.CreateAuxProcessBuffer(1, 2));
    EXPECT_FALSE(fx.CreateAuxProcessBuffer(16, 2));
    EXPECT_EQ(fx.GetAuxProcessBuffer(-1), nullptr);
    BMultiChannelProcessBuffer* second = fx.GetAuxProcessBuffer(1);
    second->GetChannel(1)[10] = 0.5f;
    // The buffer's own count says how many frames hold signal; 16 covers the sample written at
    // index 10.
    second->validFrames = 16;
    audioSide([&] { fx.CombineAuxProcessBuffers(); });
    BMultiChannelProcessBuffer* first = fx.GetAuxProcessBuffer(0);
    EXPECT_EQ(first->validFrames, 16);
    EXPECT_FLOAT_EQ(first->GetChannel(1)[10], 0.5f);
    // Emptied by the combine, so the same frames are not mixed in again in the next one.
    EXPECT_EQ(second->validFrames, 0);
}

// A send effect's feeds, written by two render threads into their own input delay lines, reach
// the effect's source buffers: the first thread's input buffer, whichever thread's buffer was made
// last. Its delayed signal used to go nowhere, and its source pointed at the last thread's buffer.
TEST_F(BEffectTest, SendInputComesFromEveryThreadsDelayLineIntoTheFirstBuffer) {
    settings.Set(BOptions::numCPUsUsed, 2);
    BEffectPassThrough fx;
    fx.SetNumChannels(2);
    ASSERT_TRUE(fx.CreateAuxProcessBuffer(0, 2));
    ASSERT_TRUE(fx.CreateAuxProcessBuffer(1, 2));
    EXPECT_EQ(fx.GetSourceBuffer(1), fx.GetAuxProcessBuffer(0)->GetChannel(1));
    // Without a job manager the delay is set up directly on this thread, which suits a test with
    // no audio thread running.
    fx.SetupInputDelay(32, nullptr);
    ASSERT_TRUE(fx.HasInputDelay());

    auto pd = std::make_unique<BProcessData>();
    for (const int thread : {0, 1}) {
        // The thread index selects the delay line the signal is written to, so one thread can play
        // both writers in turn.
        pd->threadIndex = thread;
        for (int c = 0; c < 2; ++c)
            std::fill_n(pd->scratch[c], 64, 0.0f);
        pd->scratch[1][5] = thread == 0 ? 0.25f : 0.5f;
        audioSide([&] { fx.AddSignalDelayed(*pd, 32, 64); });
    }
    std::vector<float> heard;
    // The 64 frames fed at offset 32 occupy frames 32 to 95, so two reads of 64 drain both lines.
    // The impulses meet at 5 + 32 = 37 and sum to 0.25 + 0.5 = 0.75.
    for (int block = 0; block < 2; ++block) {
        audioSide([&] { fx.UseDelayedSignal(64); });
        heard.insert(heard.end(), fx.GetSourceBuffer(1), fx.GetSourceBuffer(1) + 64);
    }
    for (std::size_t i = 0; i < heard.size(); ++i)
        ASSERT_FLOAT_EQ(heard[i], i == 37 ? 0.75f : 0.0f) << "frame " << i;
    EXPECT_FALSE(fx.GetHasSignal()) << "both lines were read out";
}

// The input delay is resized through jobs that a running "audio" thread executes between its
// blocks; afterwards a signal fed `offset` frames ahead comes out exactly that much later.
TEST_F(BEffectTest, InputDelayResizedByJobsAlignsTheSideChain) {
    settings.Set(BOptions::numCPUsUsed, 1);
    SyncedThreadingJobManager manager; // the default 8 s time-out: a loaded machine stalls no job
    tessora::test::AudioThreadRunner audio(manager);

    BEffectPassThrough fx;
    fx.SetNumChannels(1);
    ASSERT_TRUE(fx.CreateAuxProcessBuffer(0, 1));
    fx.SetupInputDelay(100, &manager);
    // The runner stops before the checks, and from here on this thread plays the audio side
    // itself; the two must not process at the same time.
    audio.Stop();
    EXPECT_EQ(manager.TimedOutJobs(), 0u);
    // The input is muted while its delay is being resized, so the flag has to be down again before
    // any signal is fed.
    EXPECT_FALSE(fx.inputDelayMuted.load());
    ASSERT_NE(fx.GetInputDelay(0)->data, nullptr);

    auto pd = std::make_unique<BProcessData>();
    std::vector<float> out;
    // Each round writes 100 frames ahead and then reads 64, so the read position follows the
    // writes. The impulse at frame 3 comes out at 103, which is frame 39 of the second block.
    for (int block = 0; block < 3; ++block) {
        for (int f = 0; f < 64; ++f)
            pd->scratch[0][f] = (block == 0 && f == 3) ? 1.0f : 0.0f;
        audioSide([&] { fx.AddSCSignalDelayed(*pd, 100, 64); });
        EXPECT_TRUE(fx.GetHasSignal());
        audioSide([&] { fx.UseDelayedSCSignal(64); });
        EXPECT_EQ(fx.GetAuxProcessBuffer(0)->validFrames, 64);
        for (int f = 0; f < 64; ++f)
            out.push_back(fx.GetAuxProcessBuffer(0)->GetChannel(0)[f]);
    }
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_FLOAT_EQ(out[i], i == 103 ? 1.0f : 0.0f) << "frame " << i;

    // An offset beyond the ring's spare room is dropped instead of wrapping onto unread signal.
    pd->scratch[0][0] = 1.0f;
    audioSide([&] { fx.AddSCSignalDelayed(*pd, 100000, 64); });
    // This offset starts inside the ring, but its 64 frames would run 54 past the end, so the
    // check has to include the block length and not just the offset.
    audioSide([&] { fx.AddSCSignalDelayed(*pd, fx.GetInputDelay(0)->blockSize - 10, 64); });
    for (int block = 0; block < 40; ++block) {
        audioSide([&] { fx.UseDelayedSCSignal(64); });
        for (int f = 0; f < 64; ++f)
            ASSERT_FLOAT_EQ(fx.GetAuxProcessBuffer(0)->GetChannel(0)[f], 0.0f) << "block " << block;
    }
}

} // namespace
