// Files beyond what 32-bit positions address, and mappings whose page lock the system refuses.
// The long files are sparse: a header, a marker far out, holes between (nothing of the length is
// written), in a temporary folder removed afterwards.
#include "Core/BFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "FileNameText.h"
#include "FileResidency.h"
#include "TestSupport.h"
#include "platform/MemoryLock.h"

namespace {

using tessora::test::pathOf;
using tessora::test::TempDir;

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

std::string le32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

TEST(LongFile, PositionsLengthsAndMappingsReachBeyond4GiB)
{
    TempDir dir;
    const std::string path = (dir / "long.bin").string();
    const std::int64_t length = 5 * kGiB + 100;
    const std::int64_t markerAt = 4 * kGiB + kGiB / 2 + 5000; // not page-aligned
    const std::string marker = "far out, past every 32-bit position";
    std::string reason;
    if (!tessora::test::WriteSparseFile(path, length, {{0, "head"}, {markerAt, marker}}, reason))
        GTEST_SKIP() << reason;

    BFile file;
    std::int64_t reported = 0;
    ASSERT_EQ(file.Open(pathOf(path), false, false, 0, &reported), BFile::kOk);
    EXPECT_EQ(reported, length);
    EXPECT_EQ(file.GetLength(), length);

    EXPECT_EQ(file.Seek(markerAt, false), 0);
    EXPECT_EQ(file.Tell(), markerAt);
    EXPECT_FALSE(file.EoF());
    std::string got(marker.size(), '\0');
    ASSERT_EQ(file.Read(got.data(), static_cast<unsigned>(got.size())), static_cast<int>(got.size()));
    EXPECT_EQ(got, marker);
    file.Seek(-static_cast<std::int64_t>(marker.size()) - 3 * kGiB, true);
    EXPECT_EQ(file.Tell(), markerAt - 3 * kGiB) << "relative seeks move by 64-bit amounts";
    file.Seek(length, false);
    EXPECT_TRUE(file.EoF());

    std::int64_t mappedOffset = 0, mappedLength = 0;
    auto* bytes = static_cast<const char*>(
        file.MapToMemory(markerAt, static_cast<std::int64_t>(marker.size()), mappedOffset, mappedLength, false));
    ASSERT_NE(bytes, nullptr);
    const auto page = static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(mappedOffset, markerAt / page * page);
    EXPECT_EQ(mappedLength, markerAt % page + static_cast<std::int64_t>(marker.size()));
    EXPECT_EQ(std::string(bytes + (markerAt - mappedOffset), marker.size()), marker);
    EXPECT_EQ(file.UnmapFromMemory(const_cast<char*>(bytes), mappedLength, false), BFile::kOk);

    // A range asked for up to the largest offset is cut at the end of the file.
    bytes = static_cast<const char*>(file.MapToMemory(length - 10, INT64_MAX - length, mappedOffset, mappedLength, false));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(mappedOffset + mappedLength, length);
    EXPECT_EQ(file.UnmapFromMemory(const_cast<char*>(bytes), mappedLength, false), BFile::kOk);
}

TEST(LongFile, ChunkSizesAreUnsigned32BitAndPositionsPass2GiB)
{
    // A RIFF file whose data chunk holds 3,000,000,000 bytes (more than a signed 32-bit size) and
    // a chunk after it, beyond 3 GB.
    TempDir dir;
    const std::string path = (dir / "long.wav").string();
    const std::uint32_t dataBytes = 3000000000u;
    const std::string tail = "smpl" + le32(4) + "tail";
    const std::int64_t tailAt = 12 + 8 + std::int64_t{dataBytes};
    const std::string head = "RIFF" + le32(static_cast<std::uint32_t>(4 + 8 + dataBytes + tail.size())) + "WAVE" +
                             "data" + le32(dataBytes);
    std::string reason;
    if (!tessora::test::WriteSparseFile(path, tailAt + static_cast<std::int64_t>(tail.size()), {{0, head}, {tailAt, tail}},
                                        reason))
        GTEST_SKIP() << reason;

    BFile file;
    ASSERT_EQ(file.Open(pathOf(path), false, false, 0), BFile::kOk);
    BChunkInfo riff;
    riff.id = 0x52494646;      // "RIFF"
    riff.formType = 0x57415645; // "WAVE"
    ASSERT_TRUE(file.FindChunk(&riff, false, 2));
    EXPECT_EQ(riff.size, 4 + 8 + std::int64_t{dataBytes} + 12);

    BChunkInfo data;
    data.id = 0x64617461; // "data"
    ASSERT_TRUE(file.FindSubChunk(&data, &riff, false, false, 2));
    EXPECT_EQ(data.size, std::int64_t{dataBytes}) << "not a negative size";
    EXPECT_EQ(data.dataPosition, 20);

    BChunkInfo smpl;
    smpl.id = 0x736D706C; // "smpl"
    ASSERT_TRUE(file.FindSubChunk(&smpl, &riff, false, false, 2));
    EXPECT_EQ(smpl.dataPosition, tailAt + 8);
    EXPECT_EQ(smpl.size, 4);
    char got[4] = {};
    ASSERT_EQ(file.Read(got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "tail");
}

// ---- a refused page lock ----------------------------------------------------------------------

void readEveryPage(const unsigned char* bytes, std::size_t length)
{
    const volatile unsigned char* at = bytes;
    for (std::size_t i = 0; i < length; i += 4096)
        static_cast<void>(at[i]);
}

// In a child process of its own: the limit and the privilege are gone for good once dropped.
// Exit codes: 0 as expected; 10 + n for the nth check that failed (reported on stderr).
// The child leaves without destructors: it removes its temporary folder itself.
void mapWithRefusedLock(const std::string& folder)
{
    int step = 10;
    auto leave = [&](int code) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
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
    check(tessora::test::BecomeUserWithoutMemoryLock(), "giving up the privilege to lock memory");
    void* anonymous = ::mmap(nullptr, 1 << 16, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    check(anonymous != MAP_FAILED && !platform::lockMemory(anonymous, 1 << 16), "a lock is refused now");

    constexpr std::size_t kBytes = 4 << 20;
    const std::string path = folder + "/cold.bin";
    std::string pattern(kBytes, '\0');
    for (std::size_t i = 0; i < kBytes; ++i)
        pattern[i] = static_cast<char>(i * 7 + i / 4096);
    if (!tessora::test::WriteColdFile(path, pattern)) {
        // Without a cold start the residency proves nothing; the faults below still do.
        std::fprintf(stderr, "note: the page cache kept the file\n");
    }
    BFile file;
    check(file.Open(pathOf(path), false, false, 0) == BFile::kOk, "open");
    std::int64_t offset = 0, length = 0;
    bool refused = false;
    auto* bytes = static_cast<const unsigned char*>(file.MapToMemory(0, kBytes, offset, length, true, &refused));
    check(bytes != nullptr && length == static_cast<std::int64_t>(kBytes), "the mapping itself succeeds");
    check(refused, "the refusal is reported");
    check(platform::pagesResident(bytes, kBytes), "every page is resident after the mapping");
    // The reader (a voice) takes no page fault: the mapping thread brought the pages in.
    const long before = tessora::test::ThreadPageFaults();
    readEveryPage(bytes, kBytes);
    const long faults = tessora::test::ThreadPageFaults() - before;
    std::fprintf(stderr, "faults while reading: %ld\n", faults);
    check(faults == 0, "reading the mapped pages faults nothing");
    check(file.UnmapFromMemory(const_cast<unsigned char*>(bytes), length, true) == BFile::kOk, "unmap");

    // The measure itself: without the lock asked for, the first reads fault.
    if (tessora::test::DropFromPageCache(path)) {
        bytes = static_cast<const unsigned char*>(file.MapToMemory(0, kBytes, offset, length, false, &refused));
        check(bytes != nullptr && !refused, "an unlocked mapping");
        const long start = tessora::test::ThreadPageFaults();
        readEveryPage(bytes, kBytes);
        check(tessora::test::ThreadPageFaults() > start, "a cold mapping faults when read");
        file.UnmapFromMemory(const_cast<unsigned char*>(bytes), length, false);
    }
    leave(0);
}

TEST(LongFileDeathTest, ARefusedLockReadsThePagesInOnTheMappingThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const std::string folder = dir.str();
    EXPECT_EXIT(mapWithRefusedLock(folder), testing::ExitedWithCode(0), "");
}

} // namespace
