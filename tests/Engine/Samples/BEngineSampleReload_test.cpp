// Reloading an instrument's streamed samples, as a switch of the reverse setting of a group that
// plays from disk does: each sample is read again with its zone's settings, so it stays streamed
// and only its preload moves, and what was mapped for the old copy is unmapped with it.
#include "../StreamingTestSupport.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace tessora::test;

namespace {

// Mappings of `path` in this process.
int mappingsOf(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find(path) != std::string::npos)
            ++n;
    return n;
}

using SampleReloadTest = StreamingEngineTest;

// Issue: the reload read each sample whole (the zone's settings were not used), and its exchange
// left the segments mapped through the old file handle mapped and locked for good.
TEST_F(SampleReloadTest, AStreamedSampleStaysStreamedAndItsMappingsGoWithTheOldCopy)
{
    constexpr int kBlocks = 24;
    constexpr int kPreloadBlocks = 6; // 6144 bytes: the preload unit, so the zone computes the same
    struct Case {
        const char* name;
        bool reverse;
        bool voiceHoldsOn; // a voice of another slot still holds its segments, else they wait to be unmapped
        int firstResident;
    };
    const Case cases[] = {
        {"same.wav", false, true, 0},
        {"released.wav", false, false, 0},
        {"reversed.wav", true, true, kBlocks - kPreloadBlocks},
    };
    BGroup* group = program->GetGroup(0);
    ASSERT_NE(group, nullptr);
    group->srcMode.mode = BParSrcMode::srcDFD;
    program->dfdChannelPreloadSize = kPreloadBlocks * kBlockBytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSample& sample = streamed(c.name, kBlocks, kPreloadBlocks);
        const std::string path = textOf(sample.fileName);
        StreamingVoice reader(*engine, sample, 4);
        for (int block = 0; block < 12; ++block) {
            ASSERT_NE(reader.Enter(block), nullptr) << block;
            settle();
        }
        ASSERT_GT(mappedBytes(), 0.0);
        ASSERT_GT(mappingsOf(path), 0);
        if (!c.voiceHoldsOn)
            engine->FreePendingDFDSegments(&reader.voice); // the unmaps are requested, perhaps not served

        group->reverse = c.reverse;
        const int z = program->AddZone(0, nullptr);
        program->GetZone(z)->SetSampleRef(&sample);
        EXPECT_EQ(engine->IO_ReloadStreamingSamples(BFileName(), 0), 0);

        EXPECT_TRUE(sample.IsStreamedFromDisk());
        EXPECT_EQ(sample.numBytesLoaded, kPreloadBlocks * kBlockBytes) << "the preload is held, not the file";
        EXPECT_EQ(sample.firstPreloadBlock, c.firstResident);
        EXPECT_EQ(mappingsOf(path), 0) << "the old copy's segments were unmapped with it";
        EXPECT_DOUBLE_EQ(mappedBytes(), 0.0);
        if (c.voiceHoldsOn) {
            EXPECT_EQ(sample.GetDFDBlockPtr(10), nullptr) << "the held segment is not reached through the new table";
        }

        // The preload holds the file's blocks, and the rest streams through the sample's own file
        // again (read forwards; a reversed group's voice would read from the end).
        StreamingVoice next(*engine, sample, 4);
        for (int block = c.firstResident; block < c.firstResident + kPreloadBlocks; ++block) {
            const void* data = sample.GetDFDBlockPtr(block);
            ASSERT_NE(data, nullptr) << block;
            EXPECT_TRUE(next.Holds(data, block)) << block;
        }
        for (int block = 0; block < kBlocks && !c.reverse; ++block) {
            next.Enter(block);
            settle();
            const void* data = sample.GetDFDBlockPtr(block);
            ASSERT_NE(data, nullptr) << block;
            EXPECT_TRUE(next.Holds(data, block)) << block;
        }
        engine->FreePendingDFDSegments(&next.voice);
        settle();
        EXPECT_EQ(mappingsOf(path), 0);
        EXPECT_DOUBLE_EQ(mappedBytes(), 0.0);
        program->GetZone(z)->SetSampleRef(nullptr);
    }
}

} // namespace
