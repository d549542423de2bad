/*
 * Writes compressed files on disk and in memory, checks the stored bytes with zlib's own
 * uncompress and reads them back through the class. Write takes plain data and returns the plain
 * byte count; Close or destruction completes the stream, which must happen before the bytes are
 * inspected. The raw calls go around the compression, which lets a plain header stand before the
 * stream. The remaining tests fix the return codes and results for closed files, refused writes,
 * damaged streams and positions out of range.
 */
#include "Core/BFileCompressed.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using tessora::test::TempDir;

BFileName pathOf(const std::filesystem::path& p)
{
    BFileName name;
    name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
    return name;
}

// Text with line feeds that compresses to more than one 32 KiB raw piece.
std::string sampleText(std::size_t bytes)
{
    // The fixed seed gives the same text on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string text;
    while (text.size() < bytes) {
        // Lengths run from 0 to 89, so empty lines occur too. The characters run from 32 to 121,
        // which leaves the line ends as the only source of line feeds.
        const int length = static_cast<int>(random() % 90);
        for (int i = 0; i < length; ++i)
            text += static_cast<char>(' ' + random() % 90);
        text += '\n';
    }
    // Cuts the text to the exact size, so the last line may lack its line feed.
    text.resize(bytes);
    return text;
}

std::string inflateAll(const std::string& compressed, std::size_t expected)
{
    // The spare 16 bytes let a stream that is slightly too long still inflate, so the comparison
    // shows the surplus text and not just the failure message.
    std::string out(expected + 16, '\0');
    uLongf length = static_cast<uLongf>(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(compressed.data()),
                   static_cast<uLong>(compressed.size())) != Z_OK)
        return "<not a complete zlib stream>";
    // uncompress has replaced length with the number of bytes it produced.
    out.resize(length);
    return out;
}

// Reads until a call delivers less than it was asked for. With 600,000 bytes and pieces of 4093,
// 146 reads are full and the next returns 2422; if the size were an exact multiple, a final read
// of 0 would end the loop.
std::string readInPieces(BFileCompressed& file, std::size_t piece)
{
    std::string out;
    std::vector<char> buffer(piece);
    for (;;) {
        const int got = file.Read(buffer.data(), static_cast<unsigned>(piece));
        // A negative result appends nothing and then ends the loop as a short read.
        out.append(buffer.data(), static_cast<std::size_t>(std::max(got, 0)));
        if (got < static_cast<int>(piece))
            return out;
    }
}

TEST(BFileCompressed, WritesCompleteZlibStreamThatReadsBack)
{
    TempDir dir;
    const BFileName name = pathOf(dir / "abc.z");
    {
        BFileCompressed file;
        ASSERT_EQ(file.Open(name, true, true, 0), 0);
        EXPECT_EQ(file.Write("abc", 3), 3);
        EXPECT_EQ(file.Close(), 0);
    }
    EXPECT_EQ(inflateAll(dir.read("abc.z"), 3), "abc");

    BFileCompressed file;
    ASSERT_EQ(file.Open(name, false, false, 0), 0);
    char buffer[10] = {};
    // Asking for 10 bytes when 3 are left is a short read, not an error; after that each read
    // returns 0.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
}

TEST(BFileCompressed, LargeDataRoundTripsWithRawHeader)
{
    TempDir dir;
    const BFileName name = pathOf(dir / "big.z");
    const std::string text = sampleText(600000);
    const std::string rawHeader(36, '\x7F');
    {
        BFileCompressed file;
        ASSERT_EQ(file.Open(name, true, true, 0), 0);
        EXPECT_EQ(file.Write_raw(rawHeader.data(), 36), 36);
        // 600,000 bytes go out as eight writes of 70,001 and one of 39,992, so the caller's pieces
        // do not line up with the 32 KiB raw pieces.
        for (std::size_t at = 0; at < text.size(); at += 70001) {
            const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(70001, text.size() - at));
            EXPECT_EQ(file.Write(text.data() + at, piece), static_cast<int>(piece));
        }
        // Destruction completes the stream as Close does.
    }
    EXPECT_EQ(inflateAll(dir.read("big.z").substr(36), text.size()), text);

    BFileCompressed file;
    ASSERT_EQ(file.Open(name, false, false, 0), 0);
    char header[36];
    // The header has to be taken first: it moves the raw position to 36, where the zlib stream
    // begins and Read can start to inflate.
    EXPECT_EQ(file.ReadUncompressed(header, 36), 36);
    EXPECT_EQ(std::string(header, 36), rawHeader);
    EXPECT_EQ(readInPieces(file, 4093), text);
}

TEST(BFileCompressed, NothingWrittenWithoutWritableOpenOrData)
{
    TempDir dir;
    const BFileName name = pathOf(dir / "empty.z");
    {
        BFileCompressed file;
        ASSERT_EQ(file.Open(name, true, true, 0), 0);
        // A write of no bytes must not start a stream, because even an empty zlib stream has a
        // header and a checksum and the file is expected to stay at length 0.
        EXPECT_EQ(file.Write("x", 0), 0);
        EXPECT_EQ(file.SetEndOfFile(), 11);
        EXPECT_EQ(file.Close(), 0);
    }
    EXPECT_EQ(dir.read("empty.z"), "");

    BFileCompressed reader;
    ASSERT_EQ(reader.Open(name, false, false, 0), 0);
    EXPECT_EQ(reader.Write("abc", 3), 0);

    BFileCompressed closed;
    char c;
    // On an object that was never opened, transfers move 0 bytes and Close still reports success.
    EXPECT_EQ(closed.Write("abc", 3), 0);
    EXPECT_EQ(closed.Read(&c, 1), 0);
    EXPECT_EQ(closed.ReadUncompressed(&c, 1), 0);
    EXPECT_EQ(closed.Close(), 0);
    EXPECT_EQ(closed.Open(pathOf(dir / "missing.z"), false, false, 0), 2);
}

TEST(BFileCompressed, FailedRawWriteIsReportedNotSwallowed)
{
    // The device accepts the open and refuses every byte, as a full disk does.
    for (const std::string& data : {std::string("abc"), sampleText(200000)}) {
        SCOPED_TRACE(data.size());
        BFileCompressed file;
        ASSERT_EQ(file.Open(pathOf("/dev/full"), true, false, 0), 0);
        // The short text fits in one raw piece and the long one needs several; in both cases the
        // refusal shows in the Write itself and not first at Close.
        EXPECT_EQ(file.Write(data.data(), static_cast<unsigned>(data.size())), 0);
        // The failure sticks: later writes are refused too, and Close returns -1, so a caller who
        // ignored the Write results still learns of it.
        EXPECT_EQ(file.Write("more", 4), 0);
        EXPECT_EQ(file.Close(), -1);
    }
}

TEST(BFileCompressed, ReadsNeverPastTheCallersBufferOrDamagedData)
{
    const std::string text = sampleText(5000);
    BFileCompressedMem writer;
    ASSERT_EQ(writer.OpenMem(nullptr, 0, true), 0);
    ASSERT_EQ(writer.Write(text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    // Close completes the stream but leaves the internal buffer readable, so the bytes are copied
    // out only afterwards.
    writer.Close();
    std::string compressed(static_cast<const char*>(writer.GetInternalBuffer()),
                           static_cast<std::size_t>(writer.GetLenBytes()));

    BFileCompressedMem reader;
    ASSERT_EQ(reader.OpenMem(compressed.data(), static_cast<int>(compressed.size()), false), 0);
    // The last 64 bytes are a guard: Read is told of 1000 bytes only, and the '#' characters
    // behind them must survive.
    std::vector<char> buffer(1000 + 64, '#');
    EXPECT_EQ(reader.Read(buffer.data(), 1000), 1000);
    EXPECT_EQ(std::string(buffer.data(), 1000), text.substr(0, 1000));
    EXPECT_EQ(std::string(buffer.data() + 1000, 64), std::string(64, '#'));

    // A stream cut in half delivers what it holds and stops.
    const std::string cut = compressed.substr(0, compressed.size() / 2);
    // The same reader is given new memory without a Close in between, so OpenMem has to discard
    // the previous inflate state.
    ASSERT_EQ(reader.OpenMem(const_cast<char*>(cut.data()), static_cast<int>(cut.size()), false), 0);
    std::vector<char> all(text.size() + 64, '#');
    const int got = reader.Read(all.data(), static_cast<unsigned>(text.size()));
    EXPECT_GT(got, 0);
    EXPECT_LT(got, static_cast<int>(text.size()));
    EXPECT_EQ(std::string(all.data(), static_cast<std::size_t>(got)), text.substr(0, static_cast<std::size_t>(got)));

    // Damaged bytes end the read with an error rather than invented data.
    std::string damaged = compressed;
    // The first ten bytes stay intact, so the zlib header is accepted and the failure arises
    // inside the compressed data.
    for (std::size_t i = 10; i < damaged.size(); i += 3)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    ASSERT_EQ(reader.OpenMem(damaged.data(), static_cast<int>(damaged.size()), false), 0);
    EXPECT_LT(reader.Read(all.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
}

TEST(BFileCompressed, CountNewLinesCountsFromStartAndKeepsReading)
{
    TempDir dir;
    const BFileName name = pathOf(dir / "lines.z");
    const std::string text = sampleText(120000);
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    {
        BFileCompressed file;
        ASSERT_EQ(file.Open(name, true, true, 0), 0);
        ASSERT_EQ(file.Write(text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    }
    BFileCompressed file;
    ASSERT_EQ(file.Open(name, false, false, 0), 0);
    EXPECT_EQ(file.CountNewLines(0, 0), lines);
    // Counting has to inflate the whole file, yet it must leave both the position and the inflate
    // state at the start, or the read below would not deliver the full text.
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(readInPieces(file, 8192), text);

    // Counting after part of the file was read still counts from the start.
    BFileCompressed partly;
    ASSERT_EQ(partly.Open(name, false, false, 0), 0);
    char some[100];
    ASSERT_EQ(partly.Read(some, sizeof some), 100);
    EXPECT_EQ(partly.CountNewLines(0, 0), lines);
}

TEST(BFileCompressedMem, MemoryFileRoundTripAndRawWindow)
{
    BFileCompressedMem file;
    EXPECT_FALSE(file.IsOpen());
    // A memory file refuses to be opened by name with 9, and a negative length is refused with 2;
    // both leave it closed.
    EXPECT_EQ(file.Open(BFileName(), false, false, 0), 9);
    EXPECT_EQ(file.OpenMem(nullptr, -1, false), 2);
    EXPECT_FALSE(file.IsOpen());

    const std::string text = sampleText(300000);
    ASSERT_EQ(file.OpenMem(nullptr, 0, true), 0);
    EXPECT_EQ(file.Write_raw("HEAD", 4), 4);
    EXPECT_EQ(file.Write(text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    EXPECT_EQ(file.Close(), 0);
    const std::string stored(static_cast<const char*>(file.GetInternalBuffer()),
                             static_cast<std::size_t>(file.GetLenBytes()));
    EXPECT_EQ(stored.substr(0, 4), "HEAD");
    EXPECT_EQ(inflateAll(stored.substr(4), text.size()), text);

    ASSERT_EQ(file.OpenMem(const_cast<char*>(stored.data()), static_cast<int>(stored.size()), false), 0);
    EXPECT_EQ(file.Write_raw("x", 1), 0);
    // An out-of-range seek returns 4 but still moves: -3 stops at 0, and ten bytes past the end
    // leaves the file at its end.
    EXPECT_EQ(file.Seek(-3, false), 4);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.Seek(static_cast<int>(stored.size()) + 10, false), 4);
    EXPECT_TRUE(file.EoF());
    // Skips "HEAD", so that inflating begins at the first byte of the zlib stream.
    EXPECT_EQ(file.Seek(4, false), 0);
    EXPECT_EQ(readInPieces(file, 65536), text);
}

} // namespace
