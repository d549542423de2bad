// Audio blocks: buffers, clipping, copying with the position map, and the saved record.

#include "abFramework/AudioBlock.h"

#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using OV::AB::AudioBlock;
using OV::AB::SourceTargetMap;
using OV::GP::IStorage;

namespace {

// Writes from the channel's current start and checks no bounds, so the block must have room for
// all the samples.
void fill(AudioBlock& b, std::uint32_t c, std::vector<float> samples)
{
    for (std::size_t i = 0; i < samples.size(); ++i)
        b.getChannel(c)[i] = samples[i];
}

// Copies the range [from, from + count), so later changes to the block do not alter the result.
std::vector<float> samples(const AudioBlock& b, std::uint32_t c, std::uint32_t from, std::uint32_t count)
{
    return std::vector<float>(b.getChannel(c) + from, b.getChannel(c) + from + count);
}

TEST(AudioBlock, BuffersAreAlignedAndStatesCleared)
{
    // 37 samples do not fill a whole number of 32-byte units, so channels laid end to end without
    // padding would miss the alignment.
    AudioBlock block(3, 37);
    EXPECT_EQ(block.getNumChannels(), 3u);
    EXPECT_EQ(block.getCapacity(), 37u);
    EXPECT_TRUE(block.ownsBuffers());
    for (std::uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.getChannel(c)) % 32, 0u) << c;
    block.setConstant(1, 0.5f);
    // Moves the channel pointers on by 5 samples and shrinks the capacity to 37 - 5 = 32. Index 31
    // is then the sample that index 36 reaches after the rewind.
    block.advance(5);
    EXPECT_EQ(block.getStartOffset(), 5);
    EXPECT_EQ(block.getCapacity(), 32u);
    block.getChannel(0)[31] = 1.0f; // the last sample of the buffer
    block.rewind();
    EXPECT_EQ(block.getCapacity(), 37u);
    EXPECT_EQ(block.getChannel(0)[36], 1.0f);
    // The constant mark set before the advance does not survive to this point.
    EXPECT_FALSE(block.isConstant(1));

    block.advance(3);
    block.allocateBuffers(2, 0); // frees at the rewound address (ASan checks it)
    // A capacity of zero leaves the channels without memory, so their pointers are null.
    EXPECT_EQ(block.getChannel(0), nullptr);
    EXPECT_FALSE(block.hasChannelPointers());
    block.freeOwnedBuffers();
    EXPECT_EQ(block.getNumChannels(), 0u);
    EXPECT_FALSE(block.ownsBuffers());
}

TEST(AudioBlock, ClipClampsProcessedChannelsOverTheRange)
{
    AudioBlock block(2, 9);
    const std::vector<float> in = {1.7f, -3.0f, 0.5f, -1.0f, 1.0f, 2.0f, -0.2f, 9.0f, -9.0f};
    fill(block, 0, in);
    fill(block, 1, in);
    block.setChannelOff(1, true);
    // Covers samples 1 to 7. The 1.7 before the range and the -9 after it keep their values, while
    // -3, 2 and 9 inside it are clamped.
    block.clip(1, 7, 1.0f);
    EXPECT_EQ(samples(block, 0, 0, 9), (std::vector<float>{1.7f, -1.0f, 0.5f, -1.0f, 1.0f, 1.0f, -0.2f, 1.0f, -9.0f}));
    EXPECT_EQ(samples(block, 1, 0, 9), in) << "an off channel is not touched";

    // Past the buffer nothing is written, whatever the caller asks.
    block.clip(5, 1000, 0.5f);
    // Only four samples remain from offset 5 in a block of 9, so the 1000 asked for become 4.
    EXPECT_EQ(samples(block, 0, 5, 4), (std::vector<float>{0.5f, -0.2f, 0.5f, -0.5f}));
}

TEST(AudioBlock, ClipKeepsAConstantChannelConstantOnlyOverTheWholeBlock)
{
    struct Row {
        const char* name;
        std::uint32_t offset, frames;
        bool constant;
    };
    // Clipping all 8 samples of 2.5 leaves 1.0 throughout, so the channel stays constant with a
    // new value. Clipping samples 2 to 5 leaves a mix of 2.5 and 1.0, so the mark has to go.
    for (const Row& row : {Row{"whole block", 0, 8, true}, Row{"part of it", 2, 4, false}}) {
        AudioBlock block(1, 8);
        fill(block, 0, std::vector<float>(8, 2.5f));
        block.setConstant(0, 2.5f);
        block.clip(row.offset, row.frames, 1.0f);
        EXPECT_EQ(block.isConstant(0), row.constant) << row.name;
        if (row.constant) {
            EXPECT_EQ(block.getChannelState(0).constantValue, 1.0f) << row.name;
        }
        // The writer count must be back at zero whichever way the clip went.
        EXPECT_EQ(block.getChannelState(0).writers, 0) << row.name;
    }
}

TEST(AudioBlock, CopyTakesActivityOffsetsAndThePositionMap)
{
    AudioBlock source(2, 8);
    fill(source, 0, {0, 1, 2, 3, 4, 5, 6, 7});
    fill(source, 1, {10, 11, 12, 13, 14, 15, 16, 17});
    source.setChannelOff(1, true);
    // Three positions, one before, one inside and one after the range that the copy keeps.
    source.getSourceTargetMap().add(1, 100);
    source.getSourceTargetMap().add(3, 300);
    source.getSourceTargetMap().add(9, 900);
    source.getSourceTargetMap().setHeader(42);

    AudioBlock dest(2, 8);
    // The -1 values make it visible if the copy writes to the channel that is off in the source.
    fill(dest, 1, std::vector<float>(8, -1.0f));
    dest.setFrames(0);
    dest.setInactive(true);
    // The arguments are target offset, source offset and frame count: source samples 1 to 4 land
    // at 2 to 5.
    dest.copy(source, 2, 1, 4);
    EXPECT_FALSE(dest.isInactive());
    EXPECT_TRUE(dest.isChannelOff(1));
    EXPECT_EQ(samples(dest, 0, 2, 4), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(samples(dest, 1, 0, 8), std::vector<float>(8, -1.0f)) << "an off channel is not copied";
    // The frame count was set to 0 above and grows to the end of the copied range, 2 + 4.
    EXPECT_EQ(dest.getFrames(), 6u);
    const SourceTargetMap& map = dest.getSourceTargetMap();
    ASSERT_EQ(map.count(), 1) << "entries inside [2, 6] only";
    EXPECT_EQ(map.entry(0).position, 4) << "3 moved by the source offset";
    EXPECT_EQ(map.entry(0).value, 300);
    // The header comes across with the map, although only one of its entries does.
    EXPECT_EQ(map.header(), 42u);

    // Whole-block copies carry a constant channel; a too long copy stays inside both buffers.
    AudioBlock constant(1, 8);
    fill(constant, 0, std::vector<float>(8, 0.25f));
    constant.setConstant(0, 0.25f);
    AudioBlock whole(1, 8);
    whole.copy(constant, 0, 0, 8);
    EXPECT_TRUE(whole.isConstant(0));
    AudioBlock small(1, 4);
    // From offset 1 only three of the 8 frames fit into a block of 4, so the frame count ends at 4
    // and not at 9.
    small.copy(constant, 1, 0, 8);
    EXPECT_EQ(small.getFrames(), 4u);

    AudioBlock silent(1, 8);
    silent.setInactive(true);
    // An inactive source makes the target inactive too, even though it held a constant signal
    // before.
    whole.copy(silent, 0, 0, 8);
    EXPECT_TRUE(whole.isInactive());
}

TEST(AudioBlock, SavedRecordLoadsBackAndBadRecordsChangeNothing)
{
    AudioBlock block(2, 3);
    fill(block, 0, {0.1f, 0.2f, 0.3f});
    fill(block, 1, {-0.1f, -0.2f, -0.3f});
    OV::GP::MemoryStream out;
    out.init(IStorage::eAccessReadWrite, 64, 1.5f);
    block.save(out);
    auto& storage = out.getMemoryStorage();
    // Only the bytes up to the write position belong to the record; the storage may be larger.
    std::vector<std::uint8_t> bytes(storage.getData(), storage.getData() + storage.getPos64());
    // A 12-byte header, then 2 channels of 3 samples at 4 bytes each, 36 bytes in all.
    ASSERT_EQ(bytes.size(), 12u + 2 * 3 * 4);

    // The data is taken by value, so it outlives the storage and stream that read from it and each
    // load works on its own copy.
    auto load = [](AudioBlock& into, std::vector<std::uint8_t> data) {
        OV::GP::MemoryStorage in;
        in.init(IStorage::eAccessRead, data.data(), data.size());
        OV::GP::Stream stream(&in);
        into.load(stream);
    };
    // Starts with another channel count, another size and a constant mark, all of which the load
    // must replace.
    AudioBlock mono(1, 1);
    mono.setConstant(0, 1.0f);
    load(mono, bytes);
    EXPECT_EQ(mono.getNumChannels(), 2u);
    EXPECT_EQ(mono.getLayout(), 2u);
    EXPECT_EQ(mono.getFrames(), 3u);
    EXPECT_EQ(samples(mono, 1, 0, 3), (std::vector<float>{-0.1f, -0.2f, -0.3f}));
    EXPECT_FALSE(mono.isConstant(0));

    struct Row {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    std::vector<std::uint8_t> wrongVersion = bytes;
    wrongVersion[0] = 2;
    // Drops the last sample, so the header promises 24 bytes of audio and 20 are there.
    std::vector<std::uint8_t> truncated(bytes.begin(), bytes.end() - 4);
    // Claims 2^30 frames of 2 channels in a few bytes.
    std::vector<std::uint8_t> huge = {1, 0, 0, 0, 0, 0, 0, 0x40, 2, 0, 0, 0, 1, 2, 3, 4};
    // No channels, but a frame count this block's own channel would be sized for.
    std::vector<std::uint8_t> noChannels = {1, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0};
    // The huge record would need 2^30 x 2 x 4 = 2^33 bytes, which wraps to 0 in 32 bits, so a size
    // check has to be done in wider arithmetic.
    for (const Row& row : {Row{"not version 1", wrongVersion}, Row{"shorter than it claims", truncated},
                           Row{"huge frame count", huge}, Row{"huge frame count without channels", noChannels}}) {
        // A new target for each row, so that one refused record cannot hide what another changed.
        AudioBlock target(1, 2);
        fill(target, 0, {5.0f, 6.0f});
        target.setConstant(0, 5.0f);
        load(target, row.data);
        EXPECT_EQ(target.getNumChannels(), 1u) << row.name;
        // Capacity and samples together show that the old buffer was neither resized nor written
        // over.
        EXPECT_EQ(target.getCapacity(), 2u) << row.name;
        EXPECT_EQ(samples(target, 0, 0, 2), (std::vector<float>{5.0f, 6.0f})) << row.name;
        EXPECT_FALSE(target.isConstant(0)) << row.name << ": states are cleared in every case";
    }
}

} // namespace
