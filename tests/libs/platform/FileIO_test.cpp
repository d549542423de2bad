/*
 * Runs the platform layer's descriptor, mapping, stream and stat calls against real files, with a
 * new TempDir for each test or table row. An opened descriptor or stream passes through a chain of
 * calls, and many expected values depend on the position or length left by the call before, so the
 * order of the steps matters. Failures show as -1, false or nullptr, except that streamFileSize
 * gives 0 for a null stream.
 */
#include "platform/FileIO.h"

#include "platform/FileOps.h"
#include "platform/MemoryLock.h"
#include "platform/PageMemory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "TestSupport.h"

using platform::FileOpenMode;
using platform::SeekFrom;
using tessora::test::TempDir;

namespace {

// The flags come in the order write, append, create, truncate, so mode(true, false, true, true)
// writes, creates and truncates.
FileOpenMode mode(bool write, bool append, bool create, bool truncate)
{
    FileOpenMode m;
    m.write = write;
    m.append = append;
    m.create = create;
    m.truncate = truncate;
    return m;
}

} // namespace

TEST(FileIO, OpenModesCreateEmptyOrKeepWhatIsThere)
{
    struct Case {
        const char* label;
        FileOpenMode mode;
        bool existing;
        bool opens;
        const char* afterWritingXY; // file contents after writing "XY" (reading modes: after the open)
    };
    // Truncation needs write access: the row that reads with create and truncate set still expects
    // "abcdef". A plain write starts at offset 0 and keeps the tail, so "XY" over "abcdef" gives
    // "XYcdef".
    const Case cases[] = {
        {"read existing", mode(false, false, false, false), true, true, "abcdef"},
        {"read missing", mode(false, false, false, false), false, false, nullptr},
        {"read, create missing", mode(false, false, true, false), false, true, ""},
        {"read, create keeps existing", mode(false, false, true, true), true, true, "abcdef"},
        {"write overwrites from the start", mode(true, false, false, false), true, true, "XYcdef"},
        {"append writes at the end", mode(true, true, false, false), true, true, "abcdefXY"},
        {"truncate empties", mode(true, false, true, true), true, true, "XY"},
        {"write missing", mode(true, false, false, false), false, false, nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = (dir / "f.bin").string();
        if (c.existing)
            dir.write("f.bin", "abcdef");
        const int fd = platform::openFile(path, c.mode);
        ASSERT_EQ(fd >= 0, c.opens) << c.label;
        // Both refused rows start without a file, so a failed open must not have created one. The
        // continue also keeps their null afterWritingXY away from the string comparison below.
        if (fd < 0) {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.label;
            continue;
        }
        if (c.mode.write)
            EXPECT_EQ(platform::writeFile(fd, "XY", 2), 2) << c.label;
        else
            EXPECT_EQ(platform::writeFile(fd, "XY", 2), -1) << c.label << ": opened for reading only";
        EXPECT_TRUE(platform::closeFile(fd)) << c.label;
        EXPECT_EQ(dir.read("f.bin"), c.afterWritingXY) << c.label;
    }
    EXPECT_FALSE(platform::closeFile(-1));
}

TEST(FileIO, ReadsSeeksAndTruncates)
{
    TempDir dir;
    dir.write("f.bin", "0123456789");
    const int fd = platform::openFile((dir / "f.bin").string(), mode(true, false, false, false));
    ASSERT_GE(fd, 0);
    char buffer[16] = {};
    EXPECT_EQ(platform::readFile(fd, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(platform::seekFile(fd, 0, SeekFrom::Current), 4);
    EXPECT_EQ(platform::seekFile(fd, 2, SeekFrom::Current), 6);
    // One before the end of ten bytes is 9. The next read asks for 16 bytes and gets the single
    // one left; the read after it returns 0, which means the end and not a failure.
    EXPECT_EQ(platform::seekFile(fd, -1, SeekFrom::End), 9);
    EXPECT_EQ(platform::readFile(fd, buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer[0], '9');
    EXPECT_EQ(platform::readFile(fd, buffer, sizeof buffer), 0) << "end of the file";
    EXPECT_EQ(platform::seekFile(fd, -20, SeekFrom::Start), -1);
    EXPECT_EQ(platform::seekFile(fd, 0, SeekFrom::Current), 10) << "a refused seek leaves the position";

    // A read at an offset leaves the position where it was.
    EXPECT_EQ(platform::readFileAt(fd, buffer, 3, 2), 3);
    EXPECT_EQ(std::string(buffer, 3), "234");
    EXPECT_EQ(platform::seekFile(fd, 0, SeekFrom::Current), 10);

    // Cutting the file to 5 bytes leaves the position at 10, beyond the end, until the seek to the
    // end moves it to 5.
    EXPECT_TRUE(platform::truncateFile(fd, 5));
    EXPECT_EQ(platform::regularFileLength(fd), 5);
    EXPECT_EQ(platform::seekFile(fd, 0, SeekFrom::Current), 10) << "the length leaves the position";
    EXPECT_EQ(platform::seekFile(fd, 0, SeekFrom::End), 5);
    // Growing from 5 to 8 must fill bytes 5 to 7 with zeros and not bring back the digits cut off
    // before. The expected string needs its explicit length of 8, as a plain literal would stop at
    // the first zero.
    EXPECT_TRUE(platform::truncateFile(fd, 8));
    EXPECT_EQ(platform::regularFileLength(fd), 8);
    EXPECT_EQ(platform::readFileAt(fd, buffer, sizeof buffer, 0), 8);
    EXPECT_EQ(std::string(buffer, 8), std::string("01234\0\0\0", 8)) << "extended with zeros";
    EXPECT_TRUE(platform::closeFile(fd));
    // The closed number is tried before anything else is opened, because the system may hand the
    // same number to the next open.
    EXPECT_EQ(platform::readFile(fd, buffer, 1), -1) << "closed";
    EXPECT_EQ(platform::regularFileLength(fd), -1);
    // A device has no stored length: its callers seek to its end instead.
    const int null = platform::openFile("/dev/null", mode(false, false, false, false));
    ASSERT_GE(null, 0);
    EXPECT_EQ(platform::regularFileLength(null), -1);
    EXPECT_TRUE(platform::closeFile(null));
}

TEST(FileIO, MapsAFileForReadingFromAPageOffset)
{
    TempDir dir;
    const std::size_t page = platform::pageSize();
    // The file is one page of 'a' followed by 100 bytes that begin with "hello". A mapping that
    // ignored the offset would therefore start with 'a' and fail the comparison.
    std::string bytes(page + 100, 'a');
    bytes.replace(page, 5, "hello");
    dir.write("f.bin", bytes);
    const int fd = platform::openFile((dir / "f.bin").string(), mode(false, false, false, false));
    ASSERT_GE(fd, 0);
    const void* mapped = platform::mapFileForReading(fd, static_cast<std::int64_t>(page), 100);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::memcmp(mapped, "hello", 5), 0);
    // The offset must be a multiple of the page size, the length must not be zero and the
    // descriptor must be valid; breaking one of these gives nullptr.
    EXPECT_EQ(platform::mapFileForReading(fd, 1, 100), nullptr) << "not on a page boundary";
    EXPECT_EQ(platform::mapFileForReading(fd, 0, 0), nullptr);
    EXPECT_EQ(platform::mapFileForReading(-1, 0, 100), nullptr);
    // The mapping outlives the descriptor.
    EXPECT_TRUE(platform::closeFile(fd));
    EXPECT_EQ(std::memcmp(mapped, "hello", 5), 0);
    EXPECT_TRUE(platform::unmapMemory(mapped, 100));
    EXPECT_FALSE(platform::unmapMemory(nullptr, 100));

    void* pages = platform::allocatePages(page);
    ASSERT_NE(pages, nullptr);
    EXPECT_TRUE(platform::unmapMemory(pages, page)) << "pages of allocatePages end the same way";
}

TEST(FileIO, StreamFileSizeCountsWhatReachedTheFile)
{
    TempDir dir;
    dir.write("f.bin", "12345");
    // Append mode keeps the five bytes already there and puts new ones after them, so three more
    // make 8.
    std::FILE* stream = std::fopen((dir / "f.bin").string().c_str(), "ab");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(platform::streamFileSize(stream), 5);
    std::fputs("678", stream);
    // The three characters may sit in the stream's buffer until this flush, and the size is that
    // of the file itself.
    std::fflush(stream);
    EXPECT_EQ(platform::streamFileSize(stream), 8);
    EXPECT_GE(platform::streamDescriptor(stream), 0);
    std::fclose(stream);
    EXPECT_EQ(platform::streamFileSize(nullptr), 0);
    EXPECT_EQ(platform::streamDescriptor(nullptr), -1);
}

TEST(FileIO, StreamPositionsGoPastFourGigabytes)
{
    TempDir dir;
    std::FILE* stream = std::fopen((dir / "sparse.bin").string().c_str(), "w+b");
    ASSERT_NE(stream, nullptr);
    // This is 4294967299, which an offset cut to 32 bits would turn into 3. One byte written there
    // makes the file 4294967300 bytes long.
    const std::int64_t far = (std::int64_t{1} << 32) + 3;
    ASSERT_TRUE(platform::seekStream(stream, far, SeekFrom::Start));
    EXPECT_EQ(platform::streamPosition(stream), far);
    std::fputc('x', stream);
    std::fflush(stream);
    EXPECT_EQ(platform::streamFileSize(stream), far + 1) << "a sparse file, no data written before";
    // One before the end is the offset of the 'x'. A stream open for update also needs a flush or
    // a seek between writing and reading.
    ASSERT_TRUE(platform::seekStream(stream, -1, SeekFrom::End));
    EXPECT_EQ(std::fgetc(stream), 'x');
    // The position is far + 1 after the read, so going back by 2 * far would land at 1 - far,
    // before the start of the file.
    EXPECT_FALSE(platform::seekStream(stream, -far * 2, SeekFrom::Current));
    std::fclose(stream);
    EXPECT_EQ(platform::streamPosition(nullptr), -1);
}

TEST(FileOps, DeviceAndInodeTellTheSameFileThroughAnotherPath)
{
    TempDir dir;
    dir.write("a.bin", "a");
    dir.write("b.bin", "b");
    std::filesystem::create_hard_link(dir / "a.bin", dir / "hard");
    std::filesystem::create_symlink(dir / "a.bin", dir / "soft");
    // The last argument of statItem tells whether a symbolic link is followed. An inode number is
    // unique only within its device, so two items are the same file only when both fields match.
    platform::ItemStat a, b, hard, soft, softItself;
    ASSERT_TRUE(platform::statItem((dir / "a.bin").string(), a, true));
    ASSERT_TRUE(platform::statItem((dir / "b.bin").string(), b, true));
    ASSERT_TRUE(platform::statItem((dir / "hard").string(), hard, true));
    ASSERT_TRUE(platform::statItem((dir / "soft").string(), soft, true));
    ASSERT_TRUE(platform::statItem((dir / "soft").string(), softItself, false));
    EXPECT_NE(a.inode, 0u);
    EXPECT_TRUE(a.device == hard.device && a.inode == hard.inode);
    EXPECT_TRUE(a.device == soft.device && a.inode == soft.inode);
    EXPECT_FALSE(a.device == b.device && a.inode == b.inode);
    EXPECT_FALSE(a.inode == softItself.inode) << "the link itself is an item of its own";
}
