// Streaming from disk, one request at a time: the segments a sample is cut into, the table a voice
// keeps of the segments it holds, and the way requests and releases map and unmap segments.
#include "Engine/Support/BRefCountMap.h"

#include "Core/BPoolMem.h"
#include "../AudioSide.h"
#include "OCWTestSupport.h"
#include "../StreamingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace tessora::test;

namespace {

// A key takes one entry however high its count goes, so the limit is on different keys, not on
// references. Inc reports false when a new key finds no entry, and the caller must then not treat
// the reference as taken.
TEST(RefCountMap, CountsKeysInSixteenEntries)
{
    BRefCountMap<short, 16> map;
    EXPECT_TRUE(map.Inc(7));
    EXPECT_TRUE(map.Inc(7));
    EXPECT_EQ(map.Count(7), 2);
    // Keys 100 to 114 take 15 entries; with key 7, counted twice in one entry, that makes 16.
    for (short k = 100; k < 115; ++k)
        ASSERT_TRUE(map.Inc(k)) << k;
    EXPECT_FALSE(map.Inc(200)) << "all 16 entries hold other keys";
    EXPECT_EQ(map.Count(200), 0);
    EXPECT_TRUE(map.Inc(7)) << "a held key still counts up in a full map";

    // Dec on a key that was refused reports false, so a reference that was never recorded can be
    // told from one that has to be given back.
    EXPECT_FALSE(map.Dec(200));
    EXPECT_TRUE(map.Dec(100));
    EXPECT_FALSE(map.Dec(100)) << "the count reached 0: the entry is free";
    EXPECT_TRUE(map.Inc(200)) << "and taken by the next key";
    EXPECT_EQ(map.Count(200), 1);
}

using StreamingSegmentsTest = StreamingEngineTest;

// Every block in exactly one segment, in block order, the resident one over the preload range.
void expectTiling(const BSample& sample, int residentFirst, int residentBlocks)
{
    // Rounds up, so a partly filled last block counts: 513 frames give (513 + 511) / 512 = 2
    // blocks.
    const int blocks = (sample.numFrames + 511) / 512;
    // The block the following segment has to start at. A gap or an overlap between two segments
    // shows up as a firstBlock that differs from it.
    int next = 0;
    int resident = 0;
    int longest = 0;
    for (int i = 0; i < sample.numDFDSegments; ++i) {
        const BSample::DFDSegment& s = sample.dfdSegments[i];
        EXPECT_EQ(s.sample, &sample);
        EXPECT_EQ(s.firstBlock, next) << i;
        if (i > 0) {
            // The array has to be sorted under the comparison function too, in strict order, so
            // that no two neighbours compare as equal.
            EXPECT_LT(BSample::CompareDFDSegments(&sample.dfdSegments[i - 1], &s), 0) << i;
        }
        if (s.resident) {
            ++resident;
            EXPECT_EQ(s.firstBlock, residentFirst);
            EXPECT_EQ(s.numBlocks, residentBlocks);
        }
        EXPECT_GT(s.numBlocks, 0) << i;
        next += s.numBlocks;
        longest = std::max(longest, s.numBlocks);
    }
    // Together with the start check in the loop, this proves that the last segment ends exactly at
    // the end of the sample.
    EXPECT_EQ(next, blocks);
    EXPECT_EQ(resident, 1);
    EXPECT_EQ(sample.maxDFDSegmentBlocks, longest);
}

TEST_F(StreamingSegmentsTest, SegmentsCoverTheBlocksOutsideThePreload)
{
    struct Case {
        const char* name;
        int blocks, preloadBlocks, startFrame;
        int residentFirst, residentBlocks;
        int segmentsBefore, segmentsAfter; // besides the resident one
    };
    // Traced for 30 blocks and a preload of 4. From the start, 26 blocks remain: six segments of 4
    // and one of 2, so 7. From the middle, the resident segment covers blocks 9 to 14; the 9
    // blocks before it split into 4 + 4 + 1, so 3 segments, and the 15 after it into 4 + 4 + 4 +
    // 3, so 4.
    const Case cases[] = {
        // From block 0: forward segments only, of as many blocks as the preload, the last shorter.
        {"from-start", 30, 4, 0, 0, 4, 0, 7},
        // Preloaded from the middle (128 frames before a start 64 frames into block 10 lie in block 9):
        // backward segments down to block 0 as well, the one reaching block 0 shorter.
        {"from-middle", 30, 4, 10 * 512 + 64, 9, 6, 3, 4},
        // The whole file fits the preload: one resident segment.
        {"whole", 6, 8, 0, 0, 6, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSample& sample = streamed(std::string(c.name) + ".wav", c.blocks, c.preloadBlocks, c.startFrame);
        ASSERT_EQ(sample.firstPreloadBlock, c.residentFirst);
        ASSERT_EQ(sample.numPreloadBlocks, c.residentBlocks);
        EXPECT_EQ(sample.numDFDSegments, c.segmentsBefore + 1 + c.segmentsAfter);
        expectTiling(sample, c.residentFirst, c.residentBlocks);
        // The resident segment may be longer than the preload asked for, as in the middle case
        // with 6 blocks against 4, so the bound takes the larger of the two.
        for (int i = 0; i < sample.numDFDSegments; ++i)
            EXPECT_LE(sample.dfdSegments[i].numBlocks, std::max(c.preloadBlocks, c.residentBlocks)) << i;
    }
}

// Going forward, the given block itself counts: from block 6 of 10 there are 6, 7, 8 and 9, so 4.
// Going backward it does not: from block 3 there are 2, 1 and 0, so 3. A budget below one block
// gives 0, not a minimum of 1.
TEST_F(StreamingSegmentsTest, BlocksFittingABudget)
{
    BSample& plain = streamed("plain.wav", 10, 2);
    struct Case {
        int bytes, block;
        bool forward;
        int fitting;
    };
    const Case cases[] = {
        {3 * kBlockBytes, 2, true, 3},       // an exact multiple holds that many
        {3 * kBlockBytes - 1, 2, true, 2},   // one byte short: one fewer
        {20 * kBlockBytes, 6, true, 4},      // no further than the last block
        {20 * kBlockBytes, 3, false, 3},     // no further back than block 0
        {kBlockBytes / 2, 5, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plain.GetNumBlocksFitting(c.bytes, c.block, c.forward), c.fitting)
            << c.bytes << " from " << c.block << (c.forward ? " forward" : " backward");
}

TEST_F(StreamingSegmentsTest, CompressedWaveSegmentsFollowTheBlockSizes)
{
    // Noise codes into large blocks, silence into small ones, so segments of one byte budget hold
    // different numbers of blocks: each as many as stay below the budget.
    constexpr int kFrames = 40 * 512;
    // Starts out as silence; the loop below overwrites just the first 20 of the 40 blocks with
    // noise between -1 and 1. The fixed seed keeps the coded sizes the same from run to run with
    // the same library.
    std::vector<float> planar(kFrames, 0.0f);
    std::srand(5);
    for (int f = 0; f < 20 * 512; ++f)
        planar[f] = static_cast<float>(std::rand() % 20001 - 10000) / 10000.0f;
    auto source = ocwSample(BSampleEnums::kCodedInt16, 1, kFrames, planar);
    const Bytes image = ocwImage(*source);
    const BFileName file = pathOf(dir.write("coded.ocw", std::string(image.begin(), image.end())));
    samples.push_back(std::make_unique<BSample>(file));
    BSample* sample = samples.back().get();
    constexpr int kBudget = 4096;
    BSampleSettings settings(kBudget, 0);
    ASSERT_EQ(sample->LoadSample(false, &settings, nullptr), BSample::kOk);
    const int* offsets = sample->settings.blockOffsets.load();
    ASSERT_NE(offsets, nullptr);
    expectTiling(*sample, sample->firstPreloadBlock, sample->numPreloadBlocks);
    std::vector<int> lengths;
    for (int i = 0; i < sample->numDFDSegments; ++i) {
        const BSample::DFDSegment& s = sample->dfdSegments[i];
        if (s.resident)
            continue;
        // One past the segment's last block. The offset table has an entry beyond the final block,
        // so the difference of two entries gives a byte count even for a segment that ends the
        // sample.
        const int end = s.firstBlock + s.numBlocks;
        const int bytes = offsets[end] - offsets[s.firstBlock];
        // A segment of one block is exempt: a block that reaches the budget by itself still has to
        // belong to some segment.
        if (s.numBlocks > 1) {
            EXPECT_LT(bytes, kBudget) << i;
        }
        // Segments have to be as long as the budget allows: with 3900 bytes taken and a next block
        // of 300, the sum of 4200 reaches 4096 and the cut is right. The segment ending at block
        // 40 has no next block to weigh, and offsets[end + 1] would lie past the table.
        if (end < 40) {
            EXPECT_GE(bytes + offsets[end + 1] - offsets[end], kBudget) << i << ": one more block would reach the budget";
        }
        lengths.push_back(s.numBlocks);
    }
    ASSERT_GE(lengths.size(), 2u);
    // Equal lengths throughout would mean that the test data never made the byte budget matter,
    // and the checks above would prove little.
    EXPECT_NE(*std::min_element(lengths.begin(), lengths.end()), *std::max_element(lengths.begin(), lengths.end()));

    // A segment of coded blocks maps to the bytes of its blocks.
    StreamingVoice reader(*engine, *sample, 0);
    const int last = sample->numDFDSegments - 1;
    engine->HandleDFDSegmentRequest(reader.voice, static_cast<short>(last), -1);
    settle();
    const BSample::DFDSegment& s = sample->dfdSegments[last];
    for (int b = s.firstBlock; b < s.firstBlock + s.numBlocks; ++b) {
        const void* block = sample->GetDFDBlockPtr(b);
        ASSERT_NE(block, nullptr) << b;
        // Position of the block in the file image. Subtracting offsets[0] makes the table entries
        // relative to the first block, so the sum holds whatever value the table starts with.
        const std::size_t at = static_cast<std::size_t>(sample->settings.dataOffset) + sample->settings.blockDataOffset +
                               static_cast<std::size_t>(offsets[b] - offsets[0]);
        EXPECT_EQ(std::memcmp(block, image.data() + at, static_cast<std::size_t>(offsets[b + 1] - offsets[b])), 0) << b;
    }
    engine->FreePendingDFDSegments(&reader.voice);
    settle();
}

TEST_F(StreamingSegmentsTest, SharedSegmentIsMappedOnceAndUnmappedWithItsLastReference)
{
    BSample& sample = streamed("shared.wav", 20, 4);
    StreamingVoice a(*engine, sample, 0);
    StreamingVoice b(*engine, sample, 0);
    // The counter is static and may already hold requests from earlier tests, so the test compares
    // the difference.
    const int before = BStreamingEngine::dfdNumRequestsProcessed.load();
    engine->HandleDFDSegmentRequest(a.voice, 2, 1);
    engine->HandleDFDSegmentRequest(b.voice, 2, 1);
    // Outside offline mode the mapping is done by the "Disk" thread, not by the request itself, so
    // results are looked at after settle().
    settle();
    // With a preload of 4, segment 0 is the resident one over blocks 0 to 3 and segment 2 covers
    // blocks 8 to 11, which makes block 12 the first that must still be missing.
    const BSample::DFDSegment& s = sample.dfdSegments[2];
    EXPECT_EQ(s.refCount.load(), 2);
    EXPECT_EQ(BStreamingEngine::dfdNumRequestsProcessed.load() - before, 1) << "mapped once";
    for (int block = s.firstBlock; block < s.firstBlock + s.numBlocks; ++block) {
        const void* data = sample.GetDFDBlockPtr(block);
        ASSERT_NE(data, nullptr) << block;
        EXPECT_TRUE(a.Holds(data, block)) << block;
    }
    EXPECT_EQ(sample.GetDFDBlockPtr(s.firstBlock + s.numBlocks), nullptr) << "the next segment is not mapped";
    // A lower bound, since a mapping may cover more bytes than the segment's own blocks.
    EXPECT_GE(mappedBytes(), 4 * kBlockBytes);

    engine->FreePendingDFDSegments(&a.voice);
    settle();
    EXPECT_NE(sample.GetDFDBlockPtr(s.firstBlock), nullptr) << "still held by the other voice";
    engine->FreePendingDFDSegments(&b.voice);
    settle();
    EXPECT_EQ(s.refCount.load(), 0);
    EXPECT_EQ(s.mappedAddress, nullptr);
    EXPECT_EQ(sample.GetDFDBlockPtr(s.firstBlock), nullptr);
    EXPECT_DOUBLE_EQ(mappedBytes(), 0.0);
    EXPECT_FALSE(engine->dfdRefCountError.load());
}

// A voice whose map is full used to raise the segment's count without recording the reference:
// nothing ever gave it back, so the segment stayed mapped after the voice had stopped.
TEST_F(StreamingSegmentsTest, FullVoiceMapLeavesNoReferenceBehind)
{
    BSample& sample = streamed("many.wav", 40, 1);
    // One resident block and 39 segments of one block each. The test needs indices up to 18: 16 to
    // fill the voice's map, one to be refused, and one to move on to.
    ASSERT_GE(sample.numDFDSegments, 19);
    StreamingVoice reader(*engine, sample, 0);
    const int dropped = engine->dfdDroppedReferences.load();
    for (short s = 1; s <= 17; ++s)
        engine->HandleDFDSegmentRequest(reader.voice, s, 0);
    settle();
    // Segments 1 to 16 fill the map, so the request for 17 is the one that is dropped and counted.
    EXPECT_EQ(engine->dfdDroppedReferences.load() - dropped, 1);
    EXPECT_EQ(sample.dfdSegments[17].refCount.load(), 0) << "the unrecorded reference raised nothing";
    EXPECT_EQ(sample.GetDFDBlockPtr(sample.dfdSegments[17].firstBlock), nullptr);
    EXPECT_NE(sample.GetDFDBlockPtr(sample.dfdSegments[16].firstBlock), nullptr);

    // The sounding reading leaving segment 17 gives nothing back that was not taken.
    reader.Enter(sample.dfdSegments[17].firstBlock);
    // Moving on to segment 18 makes the voice leave 17, whose count is still 0. Giving back a
    // reference here would take it to -1, which the error flag checked next is there to show.
    reader.Enter(sample.dfdSegments[18].firstBlock);
    EXPECT_FALSE(engine->dfdRefCountError.load());

    engine->FreePendingDFDSegments(&reader.voice);
    settle();
    for (int i = 0; i < sample.numDFDSegments; ++i) {
        EXPECT_EQ(sample.dfdSegments[i].refCount.load(), 0) << i;
        EXPECT_EQ(sample.dfdSegments[i].mappedAddress, nullptr) << i;
    }
    EXPECT_DOUBLE_EQ(mappedBytes(), 0.0);
}

TEST_F(StreamingSegmentsTest, VoiceRequestsAheadAndReleasesBehind)
{
    // The deadline checked at the end is worked out from this rate, so it has to be set before the
    // first request.
    engine->sampleRate = 48000.0f;
    BSample& sample = streamed("walk.wav", 24, 4);
    // The look-ahead is one full segment of 4 blocks: at block 0 the voice already asks for the
    // segment starting at block 4, and settle() in the loop gives the thread time to map it before
    // the voice arrives.
    StreamingVoice reader(*engine, sample, sample.maxDFDSegmentBlocks);
    for (int block = 0; block < 24; ++block) {
        const void* data = audioSide([&] { return reader.Enter(block); });
        settle();
        ASSERT_NE(data, nullptr) << "block " << block << " was requested a segment ahead";
        EXPECT_TRUE(reader.Holds(data, block)) << block;
        // The voice holds at most the segment it plays and the one in front.
        int held = 0;
        for (int i = 0; i < sample.numDFDSegments; ++i)
            held += sample.dfdSegments[i].refCount.load();
        EXPECT_LE(held, 2) << block;
        // From block 12 on, block - 8 is at least 4 and so lies outside the resident blocks 0 to
        // 3, which stay in memory. It is also two segments behind, past the one the voice has just
        // left.
        if (block >= 12) {
            EXPECT_EQ(sample.GetDFDBlockPtr(block - 8), nullptr) << "segments behind are released";
        }
    }
    EXPECT_EQ(reader.voice.dfdNumRequests, 5) << "one request per segment after the resident one";
    // The deadline of a request is the play time of the segment the look-ahead left: 4 blocks.
    const BSample::DFDSegment& first = sample.dfdSegments[1];
    // At 48000 Hz a millisecond is 48 frames, so 4 blocks of 512 frames last about 42.67 ms.
    EXPECT_NEAR(first.budgetMs, 4 * 512 / 48.0, 1e-6);
    engine->FreePendingDFDSegments(&reader.voice);
    settle();
}

TEST_F(StreamingSegmentsTest, DiskLoadAndPeakOfMappedBytes)
{
    BSample& sample = streamed("load.wav", 20, 4);
    StreamingVoice reader(*engine, sample, 0);
    // Passing true clears the recorded peak, which is static and would otherwise carry over from
    // earlier tests.
    BStreamingEngine::GetDFDPeakNumBytesMapped(true);
    // No current segment: no time to wait, so the request counts as full load.
    engine->HandleDFDSegmentRequest(reader.voice, 2, -1);
    settle();
    EXPECT_EQ(sample.dfdSegments[2].budgetMs, 0.0);
    // The threshold leaves room for the decay: from a load of 1, 34 wake-ups still leave about
    // 0.503, so the check does not depend on the exact number of them.
    EXPECT_GT(engine->IO_GetDiskLoad(), 0.5f) << "decays by 2% per wake-up of the thread";
    const double one = BStreamingEngine::GetDFDPeakNumBytesMapped(false);
    EXPECT_GE(one, 4 * kBlockBytes);
    engine->HandleDFDSegmentRequest(reader.voice, 3, 2);
    settle();
    // Reads the peak and clears it while both segments are still mapped. The final check expects
    // 0, so the reset must not start again from the bytes mapped at that moment.
    const double two = BStreamingEngine::GetDFDPeakNumBytesMapped(true);
    EXPECT_GT(two, one);
    engine->FreePendingDFDSegments(&reader.voice);
    settle();
    EXPECT_EQ(BStreamingEngine::GetDFDPeakNumBytesMapped(false), 0.0) << "reset, and nothing mapped since";
}

TEST_F(StreamingSegmentsTest, RequestsAreServedEarliestDeadlineFirst)
{
    BSample& sample = streamed("edf.wav", 20, 4);
    StreamingVoice reader(*engine, sample, 0);
    // With one common request time of 1000 ms the deadlines are 1030, 1010 and 1020 for segments
    // 1, 2 and 3, so the expected order is 2, 3, 1. It differs from the order of scheduling and
    // from its reverse, so neither could pass by chance.
    const double budgets[] = {30.0, 10.0, 20.0};
    {
        // Held, so that the "Disk" thread cannot take the stack meanwhile.
        std::lock_guard<std::mutex> lock(BStreamingEngine::dfdRequestLock);
        for (int i = 0; i < 3; ++i) {
            BSample::DFDSegment& s = sample.dfdSegments[1 + i];
            // Stands in for a voice's reference: the segments are scheduled by hand, past
            // HandleDFDSegmentRequest, and a segment with no references would not be mapped.
            s.refCount.store(1);
            s.requestTimeMs = 1000.0;
            s.budgetMs = budgets[i];
            BStreamingEngine::ScheduleDFDSegment(s);
        }
        BStreamingEngine::ScheduleDFDSegment(sample.dfdSegments[2]); // already scheduled: not twice
        BStreamingEngine::CollectDFDRequests();
        ASSERT_EQ(BStreamingEngine::dfdRequestList.size(), 3u);
        EXPECT_EQ(BStreamingEngine::dfdRequestList[0], &sample.dfdSegments[2]);
        EXPECT_EQ(BStreamingEngine::dfdRequestList[1], &sample.dfdSegments[3]);
        EXPECT_EQ(BStreamingEngine::dfdRequestList[2], &sample.dfdSegments[1]);
        for (BSample::DFDSegment* s : BStreamingEngine::dfdRequestList)
            EXPECT_EQ(s->scheduled.load(), 0) << "off the stack: the next release may push it again";
    }
    // The lock is free again, so the "Disk" thread can go on with the requests this test collected
    // but did not serve.
    settle();
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NE(sample.dfdSegments[i].mappedAddress, nullptr) << i;
        // The count has to drop before the segment is scheduled: the thread could otherwise still
        // see a reference and leave it mapped. No voice recorded these references, so
        // FreePendingDFDSegments would not give them back.
        sample.dfdSegments[i].refCount.store(0);
        BStreamingEngine::ScheduleDFDSegment(sample.dfdSegments[i]);
    }
    settle();
    EXPECT_DOUBLE_EQ(mappedBytes(), 0.0);
}

// Neither the request nor the release is followed by settle(): in offline mode both must have
// taken effect by the time the call returns.
TEST_F(StreamingSegmentsTest, OfflineRequestIsServedAtOnce)
{
    BSample& sample = streamed("offline.wav", 20, 4);
    StreamingVoice reader(*engine, sample, 0);
    engine->IO_SetOfflineProcessingMode(true);
    engine->HandleDFDSegmentRequest(reader.voice, 3, 2);
    EXPECT_NE(sample.GetDFDBlockPtr(sample.dfdSegments[3].firstBlock), nullptr) << "no wait for the disk thread";
    engine->FreePendingDFDSegments(&reader.voice);
    EXPECT_EQ(sample.GetDFDBlockPtr(sample.dfdSegments[3].firstBlock), nullptr);
    engine->IO_SetOfflineProcessingMode(false);
}

TEST_F(StreamingSegmentsTest, UnloadingTheAudioLetsGoOfItsMappings)
{
    BSample& sample = streamed("unload.wav", 20, 4);
    StreamingVoice reader(*engine, sample, 0);
    engine->HandleDFDSegmentRequest(reader.voice, 2, 1);
    engine->HandleDFDSegmentRequest(reader.voice, 3, 2); // still queued, perhaps
    // The voice still holds both references here, so unloading cannot count on voices having
    // released their segments first.
    sample.DoUnloadAudio();
    EXPECT_EQ(sample.dfdSegments, nullptr);
    EXPECT_DOUBLE_EQ(mappedBytes(), 0.0) << "queued and mapped segments settled before the array went";
    {
        // Collecting is done under the request lock, as the "Disk" thread shares the stack and the
        // list. An entry found now would point into the segment array that has just gone.
        std::lock_guard<std::mutex> lock(BStreamingEngine::dfdRequestLock);
        BStreamingEngine::CollectDFDRequests();
        EXPECT_TRUE(BStreamingEngine::dfdRequestList.empty());
    }
}

TEST(VoiceObjects, RemapRebasesPointersIntoTheBlock)
{
    EnsureGlobalPool();
    BPoolMemInstance<PMThreadSync::None> oldPool;
    BPoolMemInstance<PMThreadSync::None> newPool;
    ASSERT_TRUE(oldPool.AddNewArena(1 << 18));
    ASSERT_TRUE(newPool.AddNewArena(1 << 18));
    BVoice voice;
    voice.objectBlockSize = 1 << 17;
    voice.objectBlock = oldPool.AllocAligned(voice.objectBlockSize, BPoolMem::kAllocAlignment);
    voice.objectPool = &oldPool;
    auto* bytes = static_cast<unsigned char*>(voice.objectBlock);
    // The factor 7 is odd, so the pattern runs through 256 different values before it repeats, and
    // a copy shifted by a few bytes would not compare equal.
    for (int i = 0; i < (1 << 17); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    alignas(16) static unsigned char outside[64];
    // No sound objects are built; the slots hold bare addresses, which is enough to check how they
    // are rebased.
    voice.objects[0] = reinterpret_cast<BSoundObj*>(bytes + 64);
    voice.objects[BVoice::kSourceSlot] = reinterpret_cast<BSoundObj*>(bytes + 512);
    voice.objects[BVoice::kFirstFXSlot + 7] = reinterpret_cast<BSoundObj*>(outside); // not in the block: stays

    BVoice empty;
    BPoolMemInstance<PMThreadSync::None> tiny;
    // 64 KiB against a block of 128 KiB, in a pool that is fixed, so the allocation has to fail.
    ASSERT_TRUE(tiny.AddNewArena(1 << 16));
    tiny.SetFixed(true);
    auto remap = [](BVoice& v, BPoolMem& pool) { return BEngine::RemapVoiceObjectsToNewMem(v, pool); };
    EXPECT_FALSE(remap(empty, newPool)) << "no block";
    EXPECT_FALSE(remap(voice, tiny)) << "no room";
    // A failed move must leave the voice on its old pool, where its block still lives.
    EXPECT_EQ(voice.objectPool, &oldPool);

    ASSERT_TRUE(remap(voice, newPool));
    auto* moved = static_cast<unsigned char*>(voice.objectBlock);
    EXPECT_NE(moved, bytes);
    EXPECT_EQ(voice.objectPool, &newPool);
    EXPECT_EQ(std::memcmp(moved, bytes, 1 << 17), 0);
    // A pointer into the block keeps its offset: 64 bytes from the old start becomes 64 bytes from
    // the new one.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(voice.objects[0]), moved + 64);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(voice.objects[BVoice::kSourceSlot]), moved + 512);
    EXPECT_EQ(voice.objects[BVoice::kFirstFXSlot + 7], reinterpret_cast<BSoundObj*>(outside));
    // An unused slot stays null; shifting it by the distance between the blocks would turn it into
    // a pointer that looks valid.
    EXPECT_EQ(voice.objects[1], nullptr);
}

} // namespace
