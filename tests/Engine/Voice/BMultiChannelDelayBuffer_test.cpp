/*
 * Checks the sample storage of a multi-channel process buffer and of a ring-shaped delay buffer.
 * Storage holds the channels one after another, so channel 1 starts at blockSize. In the ring, a
 * write lands at an offset ahead of readPos, a read takes frames at readPos and moves it on, and
 * Pending tells how many frames are still due. DelayInPlace and DelayInto are compared with a
 * plain write and read on a twin ring, down to the samples left in storage.
 */
#include "Engine/Voice/BMultiChannelDelayBuffer.h"
#include "Engine/Voice/BMultiChannelProcessBuffer.h"

#include "../MultiTestPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

class MultiChannelBufferTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
};

TEST_F(MultiChannelBufferTest, StorageIsReplacedOnlyWhenTheProductChanges) {
    BMultiChannelProcessBuffer buffer;
    buffer.SetNumChannels(1);
    buffer.SetBlockSize(1024);
    ASSERT_NE(buffer.data, nullptr);
    // Sample 5 serves as a marker: it keeps its value as long as the storage lives and reads 0
    // once channels x block size changes, here from 1024 to 2048 and later back to 1024.
    buffer.data[5] = 3.0f;

    buffer.SetNumChannels(2);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.data[5], 0.0f) << "new storage is zeroed";
    buffer.data[5] = 7.0f;
    // Address and marker are checked together, since a pool may hand a freed block out again at
    // the same address, and only the sample would then show the replacement.
    const float* before = buffer.data;

    // Setting a dimension to its current value keeps the storage and its samples.
    buffer.SetNumChannels(2);
    buffer.SetBlockSize(1024);
    EXPECT_EQ(buffer.data, before);
    EXPECT_EQ(buffer.data[5], 7.0f);
    EXPECT_NE(buffer.GetChannel(1), nullptr);
    EXPECT_EQ(buffer.GetChannel(2), nullptr);

    buffer.SetBlockSize(512);
    EXPECT_EQ(buffer.data[5], 0.0f) << "a new product gets new, zeroed storage";

    buffer.SetBlockSize(0);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.GetChannel(0), nullptr);
}

TEST_F(MultiChannelBufferTest, StorageGoesBackToThePool) {
    const auto before = BPoolMem::globalPoolMem->GetBytesInUse();
    {
        BMultiChannelProcessBuffer buffer;
        buffer.SetNumChannels(4);
        buffer.SetBlockSize(1024);
        EXPECT_GT(BPoolMem::globalPoolMem->GetBytesInUse(), before);
        // The move empties the source, so the two destructors at the end of the scope give the
        // block back once.
        BMultiChannelProcessBuffer moved(std::move(buffer));
        EXPECT_EQ(buffer.data, nullptr);
    }
    EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), before);
}

TEST_F(MultiChannelBufferTest, MixInZeroesMissingFramesThenAdds) {
    BMultiChannelProcessBuffer a, b;
    for (auto* buf : {&a, &b}) {
        buf->SetNumChannels(2);
        buf->SetBlockSize(512);
    }
    for (int i = 0; i < 512; ++i) {
        a.data[i] = 1.0f;           // channel 0, stale beyond frame 100
        a.data[512 + i] = 1.0f;     // channel 1
        b.data[i] = 2.0f;
        b.data[512 + i] = 3.0f;
    }
    // Both buffers are filled to the end but declare fewer valid frames. Frames 100 to 299 of a
    // are cleared before the sum, so frame 99 gives 1 + 2 = 3, frame 100 gives 0 + 2 = 2, and
    // frame 300 keeps its stale 1.
    a.validFrames = 100;
    b.validFrames = 300;
    a.MixIn(b);
    EXPECT_EQ(a.validFrames, 300);
    EXPECT_EQ(a.data[99], 3.0f);
    EXPECT_EQ(a.data[100], 2.0f) << "stale frame zeroed before adding";
    EXPECT_EQ(a.data[299], 2.0f);
    EXPECT_EQ(a.data[300], 1.0f) << "frames beyond the source's valid count untouched";
    EXPECT_EQ(a.data[512 + 150], 3.0f);

    BMultiChannelProcessBuffer other;
    other.SetNumChannels(1);
    other.SetBlockSize(512);
    other.validFrames = 512;
    a.MixIn(other);
    EXPECT_EQ(a.validFrames, 300) << "a buffer of another shape is ignored";
}

TEST_F(MultiChannelBufferTest, RingLengthForDelay) {
    struct Case {
        int delay, length;
    };
    // The length is 0 without delay, otherwise 1024 plus the delay rounded up to 16: 17 becomes 32
    // and gives 1056, 100 becomes 112 and gives 1136.
    for (const Case c : {Case{0, 0}, Case{1, 1040}, Case{16, 1040}, Case{17, 1056}, Case{100, 1136}}) {
        BMultiChannelDelayBuffer ring;
        ring.SetNumChannels(1);
        ring.Setup(c.delay);
        EXPECT_EQ(ring.blockSize, c.length) << "delay " << c.delay;
        EXPECT_EQ(ring.data == nullptr, c.length == 0) << "delay " << c.delay;
        ring.SetBlockSize(5);
        EXPECT_EQ(ring.blockSize, c.length) << "only Setup sets the length";
    }
    BMultiChannelDelayBuffer ring;
    ring.SetNumChannels(1);
    ring.Setup(100);
    // 110 also rounds up to 112, so the 1136-frame ring still fits; another channel count or a
    // delay of 0 calls for a change.
    EXPECT_FALSE(ring.ReallocNeeded(1, 110));
    EXPECT_TRUE(ring.ReallocNeeded(2, 100));
    EXPECT_TRUE(ring.ReallocNeeded(1, 0));
}

TEST_F(MultiChannelBufferTest, EmptyRingIgnoresWriteAndRead) {
    BMultiChannelDelayBuffer ring;
    ring.SetNumChannels(1);
    ring.Setup(0);
    float in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    float out[8] = {};
    float* inPtr[1] = {in};
    float* outPtr[1] = {out};
    ring.Write(inPtr, 0, 8, true);
    ring.Read(outPtr, 8);
    EXPECT_EQ(ring.Pending(), 0);
    EXPECT_EQ(out[0], 0.0f);
}

TEST_F(MultiChannelBufferTest, WriteWrapsAroundTheRingEnd) {
    BMultiChannelDelayBuffer ring;
    ring.SetNumChannels(1);
    ring.Setup(100); // length 1136
    // The write starts at 1000 + 100 = 1100, which leaves 36 frames up to the end of the ring; the
    // other 988 go to frames 0 to 987. Pending counts from the read position, offset included: 100
    // + 1024 = 1124.
    ring.readPos = 1000;
    std::vector<float> in(1024);
    std::iota(in.begin(), in.end(), 1.0f);
    float* inPtr[1] = {in.data()};
    ring.Write(inPtr, 100, 1024, true);
    EXPECT_EQ(ring.data[1100], 1.0f);
    EXPECT_EQ(ring.data[1135], 36.0f);
    EXPECT_EQ(ring.data[0], 37.0f);
    EXPECT_EQ(ring.data[987], 1024.0f);
    EXPECT_EQ(ring.data[988], 0.0f);
    EXPECT_EQ(ring.Pending(), 1124);
}

TEST_F(MultiChannelBufferTest, ReadReturnsTheSignalDelayedByTheOffset) {
    BMultiChannelDelayBuffer ring;
    ring.SetNumChannels(1);
    ring.Setup(100);
    std::vector<float> in(64);
    std::iota(in.begin(), in.end(), 1.0f);
    float* inPtr[1] = {in.data()};
    ring.Write(inPtr, 100, 64, true);

    // Filled with -1, so the zeros checked below must have been written by the read.
    std::vector<float> out(64, -1.0f);
    float* outPtr[1] = {out.data()};
    ring.Read(outPtr, 64);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(ring.Pending(), 100);

    // The signal begins 100 frames after the first read position and 64 of those are gone, so it
    // appears at 100 - 64 = 36 in this block. Its last 36 samples stay pending.
    ring.Read(outPtr, 64);
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(out[i], 0.0f) << i;
    for (int i = 36; i < 64; ++i)
        EXPECT_EQ(out[i], in[i - 36]) << i;
    EXPECT_EQ(ring.Pending(), 36);
}

// Many blocks through a ring: a channel written at offset d comes out exactly d frames after an
// undelayed copy of the same signal, across wraps.
TEST_F(MultiChannelBufferTest, DelayLineAlignsSampleExactlyOverManyBlocks) {
    constexpr int kDelay = 300;
    constexpr int kBlock = 512;
    BMultiChannelDelayBuffer ring;
    ring.SetNumChannels(1);
    // The ring is 1024 + 304 = 1328 frames long, but the delay comes from the write offset and
    // stays exactly 300. The 20 x 512 = 10240 frames go round the ring more than seven times.
    ring.Setup(kDelay);
    std::vector<float> input, output;
    for (int block = 0; block < 20; ++block) {
        std::vector<float> buf(kBlock);
        for (int i = 0; i < kBlock; ++i)
            buf[i] = static_cast<float>(block * kBlock + i + 1);
        input.insert(input.end(), buf.begin(), buf.end());
        float* ptr[1] = {buf.data()};
        ring.Write(ptr, kDelay, kBlock, true);
        ring.Read(ptr, kBlock);
        output.insert(output.end(), buf.begin(), buf.end());
    }
    for (int i = 0; i < kDelay; ++i)
        ASSERT_EQ(output[i], 0.0f) << i;
    for (std::size_t i = kDelay; i < output.size(); ++i)
        ASSERT_EQ(output[i], input[i - kDelay]) << i;
}

// The in-place delay must leave block, ring, read position and pending exactly as a write
// followed by a read does: blocks shorter and longer than the delay, rings that wrap inside the
// delayed head, the tail or the gap between them, signal in that gap, and a channel without a
// buffer.
TEST_F(MultiChannelBufferTest, DelayInPlaceMatchesWriteThenRead) {
    struct Case {
        const char* name;
        int delay;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        {"longer blocks, a turn in every part", 64, {512, 1024, 300, 1000, 777, 1024, 64, 65, 1023}},
        {"shorter blocks", 300, {64, 256, 300, 16, 1024, 128}},
        {"odd delay", 37, {1024, 38, 1000, 513, 1024, 36, 999}},
    };
    for (const Case& test : cases) {
        BMultiChannelDelayBuffer plain, inPlace;
        for (BMultiChannelDelayBuffer* line : {&plain, &inPlace}) {
            line->SetNumChannels(3);
            line->Setup(test.delay);
        }
        float next = 1.0f;
        // Repeating the list meets the same block sizes at other ring positions: the first list
        // has 5789 frames, 349 more than five turns of its 1088-frame ring, so the second round
        // begins 349 frames further on.
        for (int round = 0; round < 3; ++round) {
            for (int frames : test.blocks) {
                std::vector<float> a(2 * 1024), b(2 * 1024);
                for (int i = 0; i < frames; ++i, next += 1.0f) {
                    a[i] = b[i] = next;
                    // The ramp does not restart between blocks and the third channel gets it
                    // negated, so a sample taken from the wrong block, position or channel shows
                    // up as a difference.
                    a[1024 + i] = b[1024 + i] = -next;
                }
                float* pa[3] = {a.data(), nullptr, a.data() + 1024};
                float* pb[3] = {b.data(), nullptr, b.data() + 1024};
                // A stray write beyond the delay puts signal where a longer block's head and
                // tail leave a gap.
                std::vector<float> stray(8, 0.5f);
                float* ps[3] = {stray.data(), stray.data(), stray.data()};
                plain.Write(ps, test.delay + 100, 8, false);
                inPlace.Write(ps, test.delay + 100, 8, false);
                plain.Write(pa, test.delay, frames, true);
                plain.Read(pa, frames);
                inPlace.DelayInPlace(pb, test.delay, frames);
                ASSERT_EQ(a, b) << test.name << ", block of " << frames;
                ASSERT_EQ(inPlace.readPos, plain.readPos) << test.name;
                ASSERT_EQ(inPlace.Pending(), plain.Pending()) << test.name;
                // The whole storage is compared, the middle channel included, because leftovers in
                // the ring would come out only in later blocks.
                const int samples = plain.numChannels * plain.blockSize;
                ASSERT_TRUE(std::equal(plain.data, plain.data + samples, inPlace.data))
                    << test.name << ", ring after a block of " << frames;
            }
        }
    }
}

// Delaying from one channel into another must leave output, ring, read position and pending as
// a write followed by a read does, in both modes of the read: a skipped input passes the ring's
// frames on, a skipped output drops them.
TEST_F(MultiChannelBufferTest, DelayIntoMatchesWriteThenRead) {
    struct Case {
        const char* name;
        int delay;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        {"longer blocks, a turn in every part", 64, {512, 1024, 300, 1000, 777, 1024, 64, 65, 1023}},
        {"shorter blocks", 300, {64, 256, 300, 16, 1024, 128}},
        {"odd delay", 37, {1024, 38, 1000, 513, 1024, 36, 999}},
        // Blocks no longer than the delay read and write apart; both runs cross the ring's end.
        {"long delay, short blocks", 1000, {1000, 999, 64, 1000, 500, 7, 333}},
    };
    for (const Case& test : cases) {
        BMultiChannelDelayBuffer plain, into;
        for (BMultiChannelDelayBuffer* line : {&plain, &into}) {
            line->SetNumChannels(3);
            line->Setup(test.delay);
        }
        float next = 1.0f;
        int block = 0;
        for (int round = 0; round < 3; ++round) {
            for (int frames : test.blocks) {
                // The block count runs on through the rounds, so in a list of nine blocks a size
                // that was read with replacement is read with adding in the next round.
                const bool replace = block++ % 2 == 0;
                std::vector<float> in(3 * 1024);
                for (int i = 0; i < frames; ++i, next += 1.0f) {
                    in[i] = next;
                    in[1024 + i] = 1000.0f + next;
                    in[2048 + i] = -next;
                }
                // The 0.25 already in the outputs separates the modes: replacing overwrites it,
                // adding puts the delayed sample on top.
                std::vector<float> a(3 * 1024, 0.25f), b(3 * 1024, 0.25f);
                // The middle channel has no input, so only the stray signal enters its ring; the
                // third has no output, so its input goes into the ring and is dropped when the
                // read passes.
                float* pin[3] = {in.data(), nullptr, in.data() + 2048};
                float* pa[3] = {a.data(), a.data() + 1024, nullptr};
                float* pb[3] = {b.data(), b.data() + 1024, nullptr};
                std::vector<float> stray(8, 0.5f);
                float* ps[3] = {stray.data(), stray.data(), stray.data()};
                plain.Write(ps, test.delay + 100, 8, false);
                into.Write(ps, test.delay + 100, 8, false);
                plain.Write(pin, test.delay, frames, true);
                plain.Read(pa, frames, replace);
                into.DelayInto(pb, pin, test.delay, frames, replace);
                ASSERT_EQ(a, b) << test.name << ", block of " << frames;
                ASSERT_EQ(into.readPos, plain.readPos) << test.name;
                ASSERT_EQ(into.Pending(), plain.Pending()) << test.name;
                const int samples = plain.numChannels * plain.blockSize;
                ASSERT_TRUE(std::equal(plain.data, plain.data + samples, into.data))
                    << test.name << ", ring after a block of " << frames;
            }
        }
    }
}

TEST_F(MultiChannelBufferTest, ReadCanAddIntoItsDestination) {
    BMultiChannelDelayBuffer ring;
    ring.SetNumChannels(1);
    ring.Setup(16);
    std::vector<float> in(32, 2.0f);
    float* inPtr[1] = {in.data()};
    ring.Write(inPtr, 0, 32, true);
    std::vector<float> out(32, 1.0f);
    float* outPtr[1] = {out.data()};
    // The false adds to the destination: 2 from the ring plus the 1 already there gives 3. The
    // second read finds no more signal and leaves the 3.
    ring.Read(outPtr, 32, false);
    for (float v : out)
        ASSERT_EQ(v, 3.0f);
    ring.Read(outPtr, 32, false);
    for (float v : out)
        ASSERT_EQ(v, 3.0f) << "the read frames were cleared";
}

TEST_F(MultiChannelBufferTest, MixInMovesOtherRingsSignalAndKeepsPositionsInStep) {
    BMultiChannelDelayBuffer first, second;
    for (auto* ring : {&first, &second}) {
        ring->SetNumChannels(1);
        ring->Setup(10);
    }
    float a[4] = {1, 2, 3, 4};
    float b[4] = {10, 20, 30, 40};
    float* pa[1] = {a};
    float* pb[1] = {b};
    first.Write(pa, 2, 4, true);
    second.Write(pb, 2, 4, true);
    // Both rings hold 4 samples at frames 2 to 5. The call takes 8 frames out of the second ring
    // and advances that ring; the first catches up with its own read of 8, which is why the
    // positions agree further down. Frame 2 then gives 1 + 10 = 11.
    first.MixIn(second, 8);
    EXPECT_EQ(second.readPos, 8);
    EXPECT_EQ(second.Pending(), 0);
    EXPECT_EQ(second.data[2], 0.0f) << "moved out of the other ring";

    float out[8] = {};
    float* po[1] = {out};
    first.Read(po, 8);
    EXPECT_EQ(first.readPos, second.readPos);
    EXPECT_EQ(out[2], 11.0f);
    EXPECT_EQ(out[5], 44.0f);

    // An empty other ring only advances.
    first.MixIn(second, 8);
    EXPECT_EQ(second.readPos, 16);
}

// The rings are filled and positioned directly, so the run's frames are known.
TEST_F(MultiChannelBufferTest, MixInAcrossTheRingEndAndWithUnevenRings) {
    BMultiChannelDelayBuffer dest, src;
    dest.SetNumChannels(2);
    src.SetNumChannels(1);
    dest.Setup(4);
    src.Setup(4);
    const int length = dest.blockSize;
    ASSERT_EQ(src.blockSize, length);
    for (int i = 0; i < length; ++i)
        src.data[i] = static_cast<float>(i + 1);
    // The ring has 1040 frames, so a run of 5 from 1037 covers 1037 to 1039 and then 0 and 1, and
    // the source's read position ends at 1037 + 5 - 1040 = 2.
    src.readPos = length - 3;
    dest.readPos = length - 3;
    // Pending below the frame count: the destination keeps at least that much pending.
    src.validFrames = 2;
    dest.MixIn(src, 5);
    for (int i = length - 3; i < length; ++i)
        EXPECT_EQ(dest.data[i], static_cast<float>(i + 1)) << "end of the ring first, frame " << i;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(dest.data[i], static_cast<float>(i + 1)) << "then its start, frame " << i;
    EXPECT_EQ(dest.data[2], 0.0f) << "past the run";
    EXPECT_EQ(src.data[0], 0.0f);
    EXPECT_EQ(src.data[length - 1], 0.0f) << "moved frames are cleared";
    EXPECT_EQ(src.data[2], 3.0f) << "frames outside the run stay";
    EXPECT_EQ(src.readPos, 2);
    EXPECT_EQ(dest.Pending(), 2);
    EXPECT_EQ(src.Pending(), 0);
    for (int i = 0; i < length; ++i)
        ASSERT_EQ(dest.data[length + i], 0.0f) << "the destination's second channel has no source";

    // Another length: nothing moves.
    BMultiChannelDelayBuffer longer;
    longer.SetNumChannels(1);
    // A delay of 40 gives 1024 + 48 = 1072 frames against 1040; with unequal lengths even the
    // source's read position stays.
    longer.Setup(40);
    ASSERT_NE(longer.blockSize, length);
    longer.validFrames = 4;
    longer.data[0] = 7.0f;
    dest.MixIn(longer, 4);
    EXPECT_EQ(longer.data[0], 7.0f);
    EXPECT_EQ(longer.readPos, 0);
}

TEST_F(MultiChannelBufferTest, OversizedBlocksStayInsideTheRing) {
    BMultiChannelDelayBuffer ring;
    ring.SetNumChannels(1);
    ring.Setup(1); // length 1040
    // The source holds all 4096 samples, so an access out of bounds could only come from the ring,
    // whose 1040 frames are fewer than both the offset and the frame count.
    std::vector<float> big(4096, 1.0f);
    float* ptr[1] = {big.data()};
    ring.Write(ptr, 5000, 4096, true);
    ring.Read(ptr, 4096);
    EXPECT_LE(ring.readPos, ring.blockSize);
    SUCCEED() << "no write outside the ring (checked by the sanitizer build)";
}

} // namespace
