// Streaming from disk with the real "Disk" thread against a real audio thread: voices that walk
// their samples block by block under the real-time guard are served in time, a file deleted while
// it streams turns into a counted error instead of a crash, and a segment taken again while it is
// being released is never unmapped under its reader.
#include "../AudioSide.h"
#include "../StreamingTestSupport.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

using namespace tessora::test;

namespace {

using StreamingDiskTest = StreamingEngineTest;

// Runs `tick` on an audio thread of its own every `periodNs`, `ticks` times; each tick under the
// real-time guard, the pacing outside it.
template <class Tick>
void runPaced(int ticks, std::uint64_t periodNs, Tick tick)
{
    std::thread audio([&] {
        const std::uint64_t start = platform::Clock::nowNanoseconds();
        for (int t = 0; t < ticks; ++t) {
            while (platform::Clock::nowNanoseconds() < start + t * periodNs)
                std::this_thread::yield();
            audioSide([&] { tick(t); });
        }
    });
    audio.join();
}

TEST_F(StreamingDiskTest, MoreVoicesThanFitInMemoryStreamWithoutUnderrun)
{
    // 16 voices over samples of 48 blocks, preloading 8: 768 blocks in all, of which a voice holds
    // at most its resident 8 and two segments of 8 at a time.
    constexpr int kVoices = 16;
    constexpr int kBlocks = 48;
    constexpr int kPreload = 8;
    engine->sampleRate = 48000.0f;
    std::vector<StreamingVoice> voices;
    voices.reserve(kVoices);
    for (int v = 0; v < kVoices; ++v)
        voices.emplace_back(*engine, streamed("voice" + std::to_string(v) + ".wav", kBlocks, kPreload), kPreload);
    BStreamingEngine::GetDFDPeakNumBytesMapped(true);
    BStreamingEngine::curDFDUsage.store(0.0);

    // A voice starts every other block, so that requests come both together and apart.
    constexpr int kStagger = 2;
    std::atomic<int> underruns{0};
    std::atomic<int> wrongData{0};
    const std::uint64_t blockNs = 512ull * 1000000000ull / 48000ull;
    runPaced(kBlocks + kStagger * kVoices, blockNs, [&](int t) {
        for (int v = 0; v < kVoices; ++v) {
            const int block = t - kStagger * v;
            if (block < 0 || block >= kBlocks)
                continue;
            const void* data = voices[v].Enter(block);
            if (data == nullptr)
                underruns.fetch_add(1, std::memory_order_relaxed);
            else if (!voices[v].Holds(data, block))
                wrongData.fetch_add(1, std::memory_order_relaxed);
            if (block == kBlocks - 1)
                engine->FreePendingDFDSegments(&voices[v].voice);
        }
    });
    EXPECT_EQ(underruns.load(), 0) << "every block was there when the voice reached it";
    EXPECT_EQ(wrongData.load(), 0);
    EXPECT_LT(engine->IO_GetDiskLoad(), 1.0f) << "no mapping came after its deadline";
    const double total = double(kVoices) * (kBlocks - kPreload) * kBlockBytes;
    EXPECT_LT(BStreamingEngine::GetDFDPeakNumBytesMapped(false), total / 2) << "streamed, not loaded whole";
    EXPECT_FALSE(engine->dfdRefCountError.load());
    settle();
    EXPECT_DOUBLE_EQ(mappedBytes(), 0.0) << "the stopped voices gave every segment back";
}

TEST_F(StreamingDiskTest, DeletedFileStopsTheVoiceWithAnError)
{
    engine->sampleRate = 48000.0f;
    BSample& sample = streamed("gone.wav", 40, 4);
    StreamingVoice reader(*engine, sample, 4);
    auto enter = [&](int block) {
        const void* data = audioSide([&] {
            const void* got = reader.Enter(block);
            if (got == nullptr)
                engine->DFDError(reader.voice); // as the voice rendering reacts to a failed fetch
            return got;
        });
        settle();
        return data;
    };
    for (int block = 0; block < 10; ++block)
        ASSERT_NE(enter(block), nullptr) << block;
    EXPECT_FALSE(BEngine::s_bGetSampleFrameError.load());

    std::filesystem::remove(textOf(sample.fileName));
    const int errors = engine->statDFDErrors.load();
    int failedAt = -1;
    for (int block = 10; block < 40 && failedAt < 0; ++block) {
        const void* data = enter(block);
        if (data == nullptr) {
            failedAt = block;
        } else {
            EXPECT_TRUE(reader.Holds(data, block)) << "what was mapped before stays readable";
        }
    }
    ASSERT_GE(failedAt, 12) << "the segment mapped before the deletion still plays";
    EXPECT_LE(failedAt, 16) << "the first segment mapped after it fails";
    EXPECT_TRUE(BEngine::s_bGetSampleFrameError.load());
    EXPECT_TRUE(engine->dfdErrorFlag.load());
    EXPECT_EQ(engine->statDFDErrors.load() - errors, 1);
    EXPECT_TRUE(reader.voice.dfdStreamingOff);

    const int requests = reader.voice.dfdNumRequests;
    for (int block = failedAt + 1; block < 40; ++block)
        EXPECT_EQ(enter(block), nullptr) << block;
    EXPECT_EQ(reader.voice.dfdNumRequests, requests) << "a voice in error requests nothing more";
    engine->FreePendingDFDSegments(&reader.voice);
    settle();
    EXPECT_DOUBLE_EQ(mappedBytes(), 0.0);
    BEngine::s_bGetSampleFrameError.store(false);
}

// The "Disk" thread used to decide on the count it read before it cleared the blocks, so a voice
// that took the segment again in between could read a block unmapped under it. (The kernel tends to
// map the segment again at the same address, which hides that; this load keeps the path busy for
// the sanitizer builds.)
TEST_F(StreamingDiskTest, SegmentTakenAgainWhileItIsReleasedStaysReadable)
{
    BSample& sample = streamed("race.wav", 12, 4);
    StreamingVoice reader(*engine, sample, 0);
    const BSample::DFDSegment& segment = sample.dfdSegments[1];
    std::atomic<long> checksum{0};
    std::atomic<int> wrongData{0};
    std::thread audio([&] {
        audioSide([&] {
            for (int i = 0; i < 4000; ++i) {
                engine->HandleDFDSegmentRequest(reader.voice, 1, 0);
                for (int b = segment.firstBlock; b < segment.firstBlock + segment.numBlocks; ++b)
                    if (const void* data = sample.GetDFDBlockPtr(b)) {
                        // Every byte, several times over as a renderer may while it holds the
                        // segment, so that a page unmapped meanwhile faults.
                        long sum = 0;
                        for (int pass = 0; pass < 8; ++pass)
                            for (int k = 0; k < kBlockBytes; ++k)
                                sum += static_cast<const volatile unsigned char*>(data)[k];
                        checksum.fetch_add(sum, std::memory_order_relaxed);
                        if (!reader.Holds(data, b))
                            wrongData.fetch_add(1, std::memory_order_relaxed);
                    }
                engine->FreePendingDFDSegments(&reader.voice);
                // Released for a varying while, so that the next request lands at every point
                // of the thread's unmapping.
                const std::uint64_t until = platform::Clock::nowNanoseconds() + 500 * (i % 16);
                while (platform::Clock::nowNanoseconds() < until) {
                }
            }
        });
    });
    audio.join();
    EXPECT_EQ(wrongData.load(), 0);
    settle();
    EXPECT_EQ(segment.refCount.load(), 0);
    EXPECT_EQ(segment.mappedAddress, nullptr);
    EXPECT_DOUBLE_EQ(mappedBytes(), 0.0);
}

} // namespace
