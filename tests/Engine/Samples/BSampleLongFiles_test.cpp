// Sample files beyond 2 GiB: headers of long files read, files too long for their format (or for
// the sample's 32-bit frame positions) are refused for their length, a streamed zone sounds from
// data beyond 2 GiB, and streamed pages whose lock the system refuses are read in by the disk
// thread before a voice reads them. The long files are sparse (a header and a signal where the
// test reads, holes elsewhere) in temporary folders.
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BStreamingEngine.h"

#include "Core/BFile.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"
#include "platform/Alert.h"
#include "platform/MemoryLock.h"

#include "../AudioSide.h"
#include "../EngineTestFixture.h"
#include "FileNameText.h"
#include "../StreamingTestSupport.h"
#include "FileResidency.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace tessora::test;

namespace {

void putLE(std::string& s, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putBE(std::string& s, std::uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A 44-byte PCM RIFF/WAVE header whose data chunk announces `dataBytes` (audio at byte 44).
std::string waveHeader(int channels, int bits, std::uint32_t dataBytes, unsigned rate = 44100)
{
    std::string s = "RIFF";
    putLE(s, 36 + std::uint64_t{dataBytes}, 4); // wraps at the limit, as writers do
    s += "WAVEfmt ";
    putLE(s, 16, 4);
    putLE(s, 1, 2);
    putLE(s, static_cast<unsigned>(channels), 2);
    putLE(s, rate, 4);
    putLE(s, std::uint64_t{rate} * channels * bits / 8, 4);
    putLE(s, static_cast<unsigned>(channels * bits / 8), 2);
    putLE(s, static_cast<unsigned>(bits), 2);
    s += "data";
    putLE(s, dataBytes, 4);
    return s;
}

// An AIFF header (FORM, COMM, SSND) for `frames` frames at 44100 Hz.
std::string aiffHeader(int channels, int bits, std::uint32_t frames)
{
    const std::uint64_t dataBytes = std::uint64_t{frames} * channels * bits / 8;
    std::string comm = "COMM";
    putBE(comm, 18, 4);
    putBE(comm, static_cast<unsigned>(channels), 2);
    putBE(comm, frames, 4);
    putBE(comm, static_cast<unsigned>(bits), 2);
    comm += std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10); // 44100 as an 80-bit float
    std::string ssnd = "SSND";
    putBE(ssnd, (8 + dataBytes) & 0xFFFFFFFF, 4);
    putBE(ssnd, 0, 8); // offset, block size
    std::string s = "FORM";
    putBE(s, (4 + comm.size() + ssnd.size() + dataBytes) & 0xFFFFFFFF, 4);
    return s + "AIFF" + comm + ssnd;
}

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

TEST(LongSampleFiles, HeadersOfLongFilesReadOrAreRefusedForTheirLength)
{
    PoolScope pool;
    TempDir dir;
    struct Case {
        const char* name;
        std::string header;
        std::int64_t fileBytes;
        int result;
        std::int32_t frames;
        std::int64_t dataSize;
    };
    const Case cases[] = {
        // 16-bit stereo: 2.5 GB of data, 625 M frames.
        {"stereo16.wav", waveHeader(2, 16, 2500000000u), 44 + 2500000000ll, BSample::kOk, 625000000, 2500000000ll},
        // 8-bit mono: 2.5 G frames, more than a sample's frame positions address.
        {"mono8.wav", waveHeader(1, 8, 2500000000u), 44 + 2500000000ll, BSample::kErrTooLong, 0, 0},
        // A data size at the 32-bit limit with more audio behind it: the file outgrew RIFF.
        {"outgrown.wav", waveHeader(2, 16, 0xFFFFFFFFu), 44 + 4 * kGiB + kGiB / 2, BSample::kErrTooLong, 0, 0},
        {"stereo16.aif", aiffHeader(2, 16, 625000000u), 54 + 2500000000ll, BSample::kOk, 625000000, 2500000000ll},
        {"mono8.aif", aiffHeader(1, 8, 3000000000u), 54 + 3000000000ll, BSample::kErrTooLong, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        std::string reason;
        if (!WriteSparseFile(path, c.fileBytes, {{0, c.header}}, reason))
            GTEST_SKIP() << reason;
        BSample sample(pathOf(path));
        EXPECT_EQ(sample.LoadSample(true, nullptr, nullptr), c.result);
        if (c.result == BSample::kOk) {
            EXPECT_EQ(sample.settings.numFrames, c.frames);
            EXPECT_EQ(sample.settings.dataSize, c.dataSize);
            EXPECT_EQ(sample.settings.dataOffset, static_cast<std::int64_t>(c.header.size()));
            // Held whole, the data would need byte counts beyond 32 bits: refused as such,
            // never as a lack of memory.
            EXPECT_EQ(sample.ReloadAudio(), BSample::kErrTooLongToHold);
            EXPECT_FALSE(sample.IsAudioLoaded());
        }
        std::filesystem::remove(path);
    }
}

// ---- streaming beyond 2 GiB ---------------------------------------------------------------------

// A 16-bit mono file of 1.25 G frames (2.5 GB of data); frames from kStart on lie beyond 2 GiB.
constexpr std::uint32_t kDataBytes = 2500000000u;
constexpr std::int32_t kStart = 1100000000;
constexpr std::int64_t kStartByte = 44 + std::int64_t{kStart} * 2;
static_assert(kStartByte > (std::int64_t{1} << 31));
// The signal written around kStart; holes read as silence.
constexpr int kSignalBefore = 2048;
constexpr int kSignalFrames = 1 << 19;

std::int16_t signalAt(std::int64_t frame)
{
    return static_cast<std::int16_t>(((frame - kStart + kSignalBefore) * 37) % 30000 + 1);
}

std::string signal()
{
    std::string s;
    for (std::int64_t f = kStart - kSignalBefore; f < kStart + kSignalFrames; ++f)
        putLE(s, static_cast<std::uint16_t>(signalAt(f)), 2);
    return s;
}

// An engine (with the "Disk" thread) and the long file. The sample-object pool grows to hold the
// file's block table (2.4 M blocks).
class LongStreamingTest : public OneInstrumentEngineTest {
protected:
    void SetUp() override
    {
        OneInstrumentEngineTest::SetUp();
        BEngine::s_bGetSampleFrameError.store(false);
    }
    void TearDown() override
    {
        sample.reset();
        BStreamingEngine::CompleteDFDPreload(nullptr);
        OneInstrumentEngineTest::TearDown();
    }

    // The long file, streamed from kStart with a preload of `preloadBytes`; false (with the
    // reason) when the file system cannot hold it.
    bool loadLongFile(int preloadBytes, std::string& reason)
    {
        const std::string path = (dir / "long.wav").string();
        if (!WriteSparseFile(path, 44 + std::int64_t{kDataBytes},
                             {{0, waveHeader(1, 16, kDataBytes)}, {kStartByte - 2 * kSignalBefore, signal()}}, reason))
            return false;
        sample = std::make_unique<BSample>(pathOf(path));
        BSampleSettings settings(preloadBytes, kStart);
        EXPECT_EQ(sample->LoadSample(false, &settings, nullptr), BSample::kOk);
        EXPECT_TRUE(sample->IsStreamedFromDisk());
        return true;
    }

    // Before the sample, which gives its tables back to it.
    PoolScope samplePool;
    TempDir dir;
    std::unique_ptr<BSample> sample;
};

TEST_F(LongStreamingTest, AStreamedZoneSoundsFromBeyond2GiB)
{
    std::string reason;
    if (!loadLongFile(4 * 1024, reason))
        GTEST_SKIP() << reason;
    ASSERT_TRUE(sample->IsAudioLoaded());
    ASSERT_EQ(sample->numFrames, static_cast<std::int32_t>(kDataBytes / 2));
    // The preload lies beyond 2 GiB too; the blocks after it come from mapped segments.
    ASSERT_GE(sample->firstPreloadBlock, kStart / 512 - 1);
    const int resident = sample->firstPreloadBlock + sample->numPreloadBlocks;

    engine->sampleRate = 44100.0f;
    BPCMCacheStorage storage;
    BPCMCache cache;
    storage.AttachTo(cache);
    BVoice voice;
    voice.Reset();
    voice.sample = sample.get();
    voice.pcmCache = &cache;
    cache.Reset(engine.get(), &voice);
    voice.playbackPosition.Store(kStart, 0.0f);
    auto data = std::make_unique<BProcessData>();
    ASSERT_TRUE(engine->HasRenderMemory(0));

    int streamedBlocks = 0;
    for (int block = 0; block < 24; ++block) {
        SCOPED_TRACE(block);
        const std::int64_t first = std::int64_t{kStart} + block * 512;
        if (first / 512 >= resident)
            ++streamedBlocks;
        const bool ok = audioSide([&] { return engine->GetBlockSampler(*data, &voice, nullptr, nullptr, 512); });
        BStreamingEngine::CompleteDFDPreload(nullptr);
        ASSERT_TRUE(ok);
        const float* out = engine->voiceBuffers[0][0];
        for (int i = 0; i < 512; i += 73)
            ASSERT_FLOAT_EQ(out[i], signalAt(first + i) / 32768.0f) << "frame " << first + i;
        ASSERT_FLOAT_EQ(out[511], signalAt(first + 511) / 32768.0f);
    }
    EXPECT_GT(streamedBlocks, 8) << "the voice played on into streamed segments";
    EXPECT_GT(voice.dfdNumRequests, 0);
    EXPECT_FALSE(BEngine::s_bGetSampleFrameError.load()) << "no segment beyond 2 GiB was refused";
    engine->FreePendingDFDSegments(&voice);
    BStreamingEngine::CompleteDFDPreload(nullptr);
}

// ---- a refused page lock --------------------------------------------------------------------------

// In a child process of its own, whose limit of locked memory is gone for good once dropped: a
// segment the "Disk" thread maps without a lock is resident before the voice reads it, the voice
// takes no page fault reading it, and the user is told once. Leaves through _Exit: 0 when every
// check held, 10 + n for the nth check that failed (named on stderr). The privilege is given up
// before the engine starts its threads: capabilities belong to each thread.
void streamWithRefusedLock(TempDir& dir)
{
    int step = 10;
    auto leave = [&](int code) {
        std::error_code ignored;
        std::filesystem::remove_all(dir.path(), ignored);
        std::fflush(stderr);
        std::_Exit(code);
    };
    auto check = [&](bool ok, const char* what) {
        ++step;
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            leave(step);
        }
    };
    check(BecomeUserWithoutMemoryLock(), "giving up the privilege to lock memory");
    EnsureGlobalPool();
    BOptions::numCPUsUsed = 1;
    auto owned = std::make_unique<BEngine>();
    BEngine& engine = *owned;
    std::vector<std::string> shown;
    auto previous = platform::setAlertPresenter([&](const platform::Alert& alert) {
        shown.push_back(alert.messageText + " " + alert.informativeText);
        return 0;
    });

    // 64 blocks of 16-bit mono, 4 resident.
    constexpr int kBlocks = 64;
    const std::string path = (dir / "cold.wav").string();
    WriteColdFile(path, monoWave16(kBlocks * 512)); // a cache that keeps it is dropped again below
    BSample sample(pathOf(path));
    BSampleSettings settings(4 * 1024, 0);
    check(sample.LoadSample(false, &settings, nullptr) == BSample::kOk && sample.IsStreamedFromDisk(), "load");
    check(sample.numDFDSegments > 2, "segments after the preload");
    // Reading the header and the preload read ahead: out of the cache again, so that only the
    // mapping brings the segment's pages in.
    const bool cold = DropFromPageCache(path);

    StreamingVoice voice(engine, sample, 4);
    // The voice's look-ahead asks for the segment after the preload; the "Disk" thread maps it.
    voice.Enter(0);
    const BSample::DFDSegment& segment = sample.dfdSegments[1];
    check(!segment.resident, "the first segment after the preload streams");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sample.GetDFDBlockPtr(segment.firstBlock) == nullptr && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // The "Disk" thread is done with the segment once the request lock is free.
    BStreamingEngine::CompleteDFDPreload(nullptr);
    const void* first = sample.GetDFDBlockPtr(segment.firstBlock);
    check(first != nullptr, "the disk thread mapped the segment");
    check(platform::pagesResident(segment.mappedAddress, static_cast<std::size_t>(sample.GetDFDBlockBytes(
                                                             segment.firstBlock, segment.numBlocks))),
          "the segment's pages are resident before the voice reads");
    const long before = ThreadPageFaults();
    bool right = true;
    for (int b = segment.firstBlock; b < segment.firstBlock + segment.numBlocks; ++b)
        right = right && voice.Holds(sample.GetDFDBlockPtr(b), b);
    const long faults = ThreadPageFaults() - before;
    std::fprintf(stderr, "page cache cold at the start: %d; faults while the voice read: %ld\n", cold, faults);
    check(right, "the segment holds the file's data");
    check(faults == 0, "the voice took no page fault");
    check(BStreamingEngine::dfdNumLockRefusals.load() > 0, "the refusals are counted");

    check(BStreamingEngine::ReportLockRefused(), "the notice shows");
    check(!BStreamingEngine::ReportLockRefused(), "once");
    BStreamingEngine::NoteLockRefused();
    check(!BStreamingEngine::ReportLockRefused(), "once per run");
    check(shown.size() == 1 && shown[0].find("could not be locked") != std::string::npos, "the notice's text");
    platform::setAlertPresenter(std::move(previous));

    engine.FreePendingDFDSegments(&voice.voice);
    BStreamingEngine::CompleteDFDPreload(nullptr);
    leave(0);
}

TEST(LockRefusedStreamingDeathTest, PagesAreReadInByTheDiskThreadAndTheUserIsToldOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PoolScope samplePool;
    TempDir dir;
    EXPECT_EXIT(streamWithRefusedLock(dir), testing::ExitedWithCode(0), "");
}

} // namespace
