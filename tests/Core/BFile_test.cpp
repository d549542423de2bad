#include "Core/BFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/BFileType.h"
#include "Core/BOptions.h"
#include "Core/Monolith/BMonolith.h"
#include "TestSupport.h"
#include "platform/FinderInfo.h"

namespace {

using tessora::test::TempDir;

BFileName pathOf(const std::filesystem::path& p)
{
    BFileName name;
    name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
    return name;
}

std::string readAll(BFile& file)
{
    std::string out(static_cast<std::size_t>(file.GetLength()), '\0');
    file.Seek(0, false);
    const int got = file.Read(out.data(), static_cast<unsigned>(out.size()));
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out;
}

// Builds a one-table container with 640-byte records, no id map, a part-info header first.
std::string makeContainer(const std::vector<std::pair<std::string, std::string>>& items)
{
    constexpr std::size_t D = 640;
    auto put32 = [](std::string& s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<char>(v >> (8 * i));
    };
    auto put64 = [&](std::string& s, std::size_t at, std::uint64_t v) {
        put32(s, at, static_cast<std::uint32_t>(v));
        put32(s, at + 4, static_cast<std::uint32_t>(v >> 32));
    };
    const std::string tocTag = "/\\ OV FC TOC  /\\";
    std::string meta(256, '\0');
    meta.replace(0, 16, "/\\ OV FC MTD  /\\");
    put32(meta, 132, 2);
    put32(meta, 144, 1);

    std::string data;
    std::vector<std::uint64_t> offsets;
    for (const auto& item : items) {
        offsets.push_back(data.size());
        data += item.second;
    }
    std::string table(D, '\0');
    put32(table, 0, 1);
    put64(table, 8, 0xF0F0F0F0F0F0F0F0ull);
    put32(table, 16, static_cast<std::uint32_t>(items.size()));
    put64(table, 24, data.size());
    table.replace(32, 16, tocTag);
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string entry(D, '\0');
        put64(entry, 0, offsets[i]);
        put32(entry, 8, static_cast<std::uint32_t>(i + 1));
        for (std::size_t c = 0; c < items[i].first.size(); ++c)
            entry[32 + 2 * c] = items[i].first[c];
        table += entry;
    }
    std::string end(D, '\0');
    put64(end, 0, data.size());
    put64(end, 8, 0xF1F1F1F1F1F1F1F1ull);
    end.replace(32, 16, tocTag);
    return meta + table + end + data;
}

// RIFF-style chunk: id, 32-bit size, payload (no pad byte added).
std::string chunk(const std::string& id, const std::string& payload, bool bigEndian = false, bool pad = true)
{
    std::string out = id;
    const auto size = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(bigEndian ? size >> (24 - 8 * i) : size >> (8 * i));
    out += payload;
    if (pad && payload.size() % 2)
        out += '\0';
    return out;
}

std::string sizeBytes(std::uint32_t size)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(size >> (8 * i));
    return out;
}

class FileTest : public ::testing::Test {
protected:
    TempDir dir;
};

// Plain files -----------------------------------------------------------------------------------

TEST_F(FileTest, WritesReadsSeeksAndReportsLength)
{
    const BFileName name = pathOf(dir / "a.bin");
    BFile file;
    EXPECT_FALSE(file.IsOpen());
    std::int64_t length = -1;
    ASSERT_EQ(file.Open(name, true, true, 0, &length), BFile::kOk);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(file.GetName().IsEqual(name));
    EXPECT_EQ(file.Write("hello world", 11), 11);
    EXPECT_EQ(file.Write("x", 0), 0);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_TRUE(file.GetName().IsEmpty());
    EXPECT_EQ(file.Close(), 0);

    int second = 77;
    ASSERT_EQ(file.Open(name, false, false, BFileType::kReadOnly, &length, &second), BFile::kOk);
    EXPECT_EQ(length, 11);
    EXPECT_EQ(second, 77) << "an ordinary file leaves the second value untouched";
    char buffer[16] = {};
    EXPECT_EQ(file.Seek(6, false), 0);
    EXPECT_EQ(file.Read(buffer, 5), 5);
    EXPECT_STREQ(buffer, "world");
    EXPECT_TRUE(file.EoF());
    EXPECT_EQ(file.Seek(-5, true), 0);
    EXPECT_EQ(file.Tell(), 6);
    EXPECT_FALSE(file.EoF());
    EXPECT_EQ(file.GetLength(), 11);
    EXPECT_EQ(file.Tell(), 6) << "GetLength keeps the position";
}

// A file past 4 GiB used to report its length cut to 32 bits (a small positive number).
TEST_F(FileTest, LengthBeyondThirtyTwoBitsReadsInFull)
{
    const auto path = dir / "huge.bin";
    dir.write("huge.bin", "");
    ASSERT_EQ(::truncate(path.c_str(), (off_t{1} << 32) + 10), 0); // sparse: takes no disk space
    BFile file;
    ASSERT_EQ(file.Open(pathOf(path), false, false, BFileType::kReadOnly), BFile::kOk);
    EXPECT_EQ(file.GetLength(), (std::int64_t{1} << 32) + 10);
}

TEST_F(FileTest, WritesAlwaysAppendAndSetEndOfFileTruncates)
{
    const BFileName name = pathOf(dir / "a.bin");
    BFile file;
    ASSERT_EQ(file.Open(name, true, true, 0), BFile::kOk);
    file.Write("abcdef", 6);
    file.Seek(0, false);
    file.Write("XY", 2);
    EXPECT_EQ(readAll(file), "abcdefXY");
    file.Seek(3, false);
    EXPECT_EQ(file.SetEndOfFile(), 0);
    EXPECT_EQ(file.GetLength(), 3);
}

TEST_F(FileTest, EndOfFileTestKeepsThePosition)
{
    dir.write("empty.bin", "");
    dir.write("abc.bin", "abc");
    BFile empty;
    ASSERT_EQ(empty.Open(pathOf(dir / "empty.bin"), false, false, 0), BFile::kOk);
    EXPECT_TRUE(empty.EoF());

    BFile file;
    ASSERT_EQ(file.Open(pathOf(dir / "abc.bin"), false, false, 0), BFile::kOk);
    EXPECT_FALSE(file.EoF());
    char buffer[3];
    ASSERT_EQ(file.Read(buffer, 3), 3);
    EXPECT_TRUE(file.EoF());
    EXPECT_EQ(file.Tell(), 3);
    file.Seek(1, false);
    EXPECT_FALSE(file.EoF());
    EXPECT_EQ(file.Tell(), 1);
    // Relative seeks count from the position, also past the end.
    file.Seek(10, true);
    EXPECT_EQ(file.Tell(), 11);
    EXPECT_TRUE(file.EoF());
}

TEST(FileTypeCodes, MapToTheirExtensionsAndLeaveOthersAlone)
{
    using BFileType::Code;
    const struct {
        std::uint32_t code;
        const char* extension;
    } cases[] = {
        {Code("OvTI"), "OTI"}, {Code("AIFC"), "AIF"}, {Code("KtPt"), "KIT"}, {Code("KePt"), "KIT"},
        {Code("OvTS"), "OQS"}, {Code("OvQS"), "OQS"}, {Code("Ok4P"), "OKFX"}, {Code("OvTt"), "TQV2"},
    };
    for (const auto& c : cases) {
        std::string extension = "KEEP";
        BFile::MapTypeIDToVirtExtension(c.code, extension);
        EXPECT_EQ(extension, c.extension) << std::hex << c.code;
    }
    std::string extension = "KEEP";
    BFile::MapTypeIDToVirtExtension(BFileType::Code("nope"), extension);
    EXPECT_EQ(extension, "KEEP");
}

TEST_F(FileTest, CreateWithoutWriteNeverTruncatesAnExistingFile)
{
    dir.write("keep.txt", "precious");
    BFile file;
    std::int64_t length = 0;
    ASSERT_EQ(file.Open(pathOf(dir / "keep.txt"), false, true, 0, &length), BFile::kOk);
    EXPECT_EQ(length, 8);
    file.Close();
    EXPECT_EQ(dir.read("keep.txt"), "precious");

    // It still creates a missing file, and create with write still empties one.
    ASSERT_EQ(file.Open(pathOf(dir / "new.txt"), false, true, 0), BFile::kOk);
    file.Close();
    EXPECT_TRUE(std::filesystem::exists(dir / "new.txt"));
    ASSERT_EQ(file.Open(pathOf(dir / "keep.txt"), true, true, 0), BFile::kOk);
    file.Close();
    EXPECT_EQ(dir.read("keep.txt"), "");
}

TEST_F(FileTest, OpenResultCodes)
{
    dir.write("exists.txt", "x");
    BFileName empty;
    BFileName contentRelative;
    contentRelative.AppendSegment(BFileNameSegment(BFileNameSegment::kContent, BFileNameSegment::emptyName()));
    contentRelative.AppendSegment(BFileNameSegment(BFileNameSegment::kFile, BFileNameSegment::Intern("a.wav")));
    BFileName monolith, inMonolith, inContainer;
    ASSERT_TRUE(monolith.MakeMonolithPath(pathOf(dir / "lib.otx"), BFileName("a.wav", false)));
    ASSERT_TRUE(inContainer.MakeGPMonolithPath(pathOf(dir / "lib.otx"), BFileName("a", false)));

    struct Case {
        const char* what;
        BFileName name;
        bool write;
        int expected;
        bool opens;
    };
    const Case cases[] = {
        {"empty path", empty, false, BFile::kOk, false},
        {"content-relative path", contentRelative, false, BFile::kOk, false},
        {"write into a monolith", monolith, true, BFile::kNotSupported, false},
        {"write into a container", inContainer, true, BFile::kNotSupported, false},
        {"missing file", pathOf(dir / "missing.txt"), false, BFile::kNotFound, false},
        {"missing container", inContainer, false, BFile::kNotFound, false},
        {"missing monolith", monolith, false, BFile::kNotFound, false},
        {"existing file", pathOf(dir / "exists.txt"), false, BFile::kOk, true},
    };
    for (const Case& c : cases) {
        BFile file;
        EXPECT_EQ(file.Open(c.name, c.write, false, 0), c.expected) << c.what;
        EXPECT_EQ(file.IsOpen(), c.opens) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "lib.otx"));

    BFile file;
    EXPECT_EQ(file.Open_OS(contentRelative, false, false, 0), BFile::kNotOSPath);
    EXPECT_EQ(file.Open_OS(monolith, false, false, 0), BFile::kNotOSPath);
    ASSERT_EQ(file.Open_OS(pathOf(dir / "exists.txt"), false, false, 0), BFile::kOk);
    EXPECT_EQ(file.Open_OS(pathOf(dir / "exists.txt"), false, false, 0), BFile::kAlreadyOpen);
}

TEST_F(FileTest, CreatedFilesGetTheTypeCodeAndTheCreator)
{
    const BFileName name = pathOf(dir / "Piano");
    BFile file;
    ASSERT_EQ(file.Open(name, true, true, BFileType::Code("OvTI")), BFile::kOk);
    file.Close();
    platform::FinderCodes codes;
    ASSERT_TRUE(platform::readFinderCodes((dir / "Piano").string(), codes));
    if (codes.fileType == 0)
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    EXPECT_EQ(codes.fileType, BFileType::Code("OvTI"));
    EXPECT_EQ(codes.creator, BFileType::kCreator);
    EXPECT_EQ(BFile::GetVirtExtension(name, 0), "OTI");
}

TEST_F(FileTest, WriteCStringCutsLongTextAndCountsTheZero)
{
    const BFileName name = pathOf(dir / "t.txt");
    BFile file;
    ASSERT_EQ(file.Open(name, true, true, 0), BFile::kOk);
    const std::string text(2000, 'q');
    EXPECT_EQ(file.WriteCString(text.c_str()), 1024);
    EXPECT_EQ(file.WriteCString("ab"), 3);
    const std::string all = readAll(file);
    ASSERT_EQ(all.size(), 1027u);
    EXPECT_EQ(all[1022], 'q');
    EXPECT_EQ(all[1023], '\0');
    EXPECT_EQ(all.substr(1024), std::string("ab\0", 3));
}

TEST_F(FileTest, CountNewLinesFromAStartKeepsThePosition)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line\n";
    dir.write("lines.txt", text);
    BFile file;
    ASSERT_EQ(file.Open(pathOf(dir / "lines.txt"), false, false, 0), BFile::kOk);
    file.Seek(7, false);
    EXPECT_EQ(file.CountNewLines(0, 0), 3000);
    EXPECT_EQ(file.CountNewLines(5 * 2990, 0), 10);
    EXPECT_EQ(file.Tell(), 7);
    BFile closed;
    EXPECT_EQ(closed.CountNewLines(0, 0), 0);
}

TEST_F(FileTest, CopyContentCopiesInPiecesAndFailsOnShortSource)
{
    std::string payload(600000, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 7);
    dir.write("src.bin", payload);
    BFile source, target;
    ASSERT_EQ(source.Open(pathOf(dir / "src.bin"), false, false, 0), BFile::kOk);
    ASSERT_EQ(target.Open(pathOf(dir / "dst.bin"), true, true, 0), BFile::kOk);
    EXPECT_TRUE(target.CopyContent(source, 0));
    source.Seek(10, false);
    EXPECT_TRUE(target.CopyContent(source, 100));                       // small buffer
    EXPECT_TRUE(target.CopyContent(source, 550000));                    // two large pieces
    EXPECT_FALSE(target.CopyContent(source, 100000)) << "the source holds fewer bytes";
    target.Close();
    EXPECT_EQ(dir.read("dst.bin").substr(0, 550100), payload.substr(10, 550100));

    BFile closed;
    EXPECT_FALSE(closed.CopyContent(source, 1));
}

// Memory mapping --------------------------------------------------------------------------------

TEST_F(FileTest, MapsPageAlignedRangesCutAtTheEnd)
{
    if (::sysconf(_SC_PAGESIZE) != 4096)
        GTEST_SKIP() << "the figures assume 4096-byte pages";
    std::string payload(5050, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i % 251);
    dir.write("m.bin", payload);

    for (const bool disableMemMap : {false, true}) {
        SCOPED_TRACE(disableMemMap ? "read into memory" : "mapped");
        tessora::test::SettingsRestorer settings;
        settings.Set(BOptions::disableMemMap, disableMemMap);
        BFile file;
        ASSERT_EQ(file.Open(pathOf(dir / "m.bin"), false, false, 0), BFile::kOk);
        std::int64_t mappedOffset = 0, mappedLength = 0;
        auto* bytes = static_cast<const char*>(file.MapToMemory(5000, 100, mappedOffset, mappedLength, true));
        settings.Restore();
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(mappedOffset, 4096);
        EXPECT_EQ(mappedLength, 954) << "1004 bytes asked, cut at the end of the file";
        EXPECT_EQ(std::string(bytes, 954), payload.substr(4096));
        EXPECT_EQ(file.GetMappingCount(), 1);
        EXPECT_EQ(file.UnmapFromMemory(const_cast<char*>(bytes), mappedLength, true), BFile::kOk);
        EXPECT_EQ(file.GetMappingCount(), 0);
        EXPECT_EQ(file.UnmapFromMemory(nullptr, 10, false), BFile::kSystemError);
        EXPECT_EQ(file.MapToMemory(9000, 10, mappedOffset, mappedLength, false), nullptr) << "past the end";
    }
    BFile closed;
    std::int64_t o = 0, l = 0;
    EXPECT_EQ(closed.MapToMemory(0, 10, o, l, false), nullptr);
}

// Chunk search ----------------------------------------------------------------------------------

TEST_F(FileTest, FindChunkSkipsToTheMatchingTopLevelChunk)
{
    // A JUNK chunk of odd size (padded), then RIFF/WAVE.
    const std::string junk = chunk("JUNK", "abc");
    const std::string riff = "RIFF" + sizeBytes(4 + 8 + 2) + "WAVE" + chunk("data", "xy");
    dir.write("w.wav", junk + riff);
    BFile file;
    ASSERT_EQ(file.Open(pathOf(dir / "w.wav"), false, false, 0), BFile::kOk);
    BChunkInfo info;
    info.id = BFileType::Code("RIFF");
    info.formType = BFileType::Code("WAVE");
    // "JUNK" size 3 + 4 bytes of its "form type" field: aligned to 2 the next chunk is at 12.
    ASSERT_TRUE(file.FindChunk(&info, false, 2));
    EXPECT_EQ(info.dataPosition, 12 + 12);
    EXPECT_EQ(info.size, 14);

    BChunkInfo data;
    data.id = BFileType::Code("data");
    ASSERT_TRUE(file.FindSubChunk(&data, &info, false, false, 0));
    EXPECT_EQ(data.size, 2);
    EXPECT_EQ(data.dataPosition, 24 + 8);

    file.Seek(0, false);
    BChunkInfo missing;
    missing.id = BFileType::Code("FORM");
    missing.formType = BFileType::Code("AIFF");
    EXPECT_FALSE(file.FindChunk(&missing, false, 2));
}

TEST_F(FileTest, FindSubChunkFindsAChunkAfterAnOddChunkWithoutPadByte)
{
    const std::string body = chunk("odd ", "abc", false, false) + chunk("strc", "zz");
    dir.write("a.wav", "RIFF" + sizeBytes(static_cast<std::uint32_t>(4 + body.size())) + "WAVE" + body);
    BFile file;
    ASSERT_EQ(file.Open(pathOf(dir / "a.wav"), false, false, 0), BFile::kOk);
    BChunkInfo riff;
    riff.id = BFileType::Code("RIFF");
    riff.formType = BFileType::Code("WAVE");
    ASSERT_TRUE(file.FindChunk(&riff, false, 0));
    BChunkInfo strc;
    strc.id = BFileType::Code("strc");
    ASSERT_TRUE(file.FindSubChunk(&strc, &riff, false, false, 0));
    EXPECT_EQ(strc.dataPosition, 12 + 11 + 8);
    EXPECT_EQ(strc.size, 2);
}

TEST_F(FileTest, ChunkSearchSurvivesSizesThatOverflowPositions)
{
    // A first chunk claiming almost 2 GiB: skipping it would overflow a 32-bit position, and
    // its payload must not be taken for the next chunk.
    dir.write("huge.wav", "JUNK" + sizeBytes(0x7FFFFFF9) + "WAVE" + "RIFF" + sizeBytes(4) + "WAVE");
    BFile file;
    ASSERT_EQ(file.Open(pathOf(dir / "huge.wav"), false, false, 0), BFile::kOk);
    BChunkInfo riff;
    riff.id = BFileType::Code("RIFF");
    riff.formType = BFileType::Code("WAVE");
    EXPECT_FALSE(file.FindChunk(&riff, false, 2));

    // A parent whose stored size runs past what positions can address still has its chunks
    // searched, and a child claiming the largest size ends the pass instead of wrapping.
    const std::string body = "LIST" + sizeBytes(0x7FFFFFFF) + chunk("strc", "zz");
    dir.write("big.wav", "RIFF" + sizeBytes(0x7FFFFFFF) + "WAVE" + chunk("fmt ", "1234") + chunk("strc", "zz"));
    BFile big;
    ASSERT_EQ(big.Open(pathOf(dir / "big.wav"), false, false, 0), BFile::kOk);
    ASSERT_TRUE(big.FindChunk(&riff, false, 0));
    EXPECT_EQ(riff.size, 0x7FFFFFFF);
    BChunkInfo strc;
    strc.id = BFileType::Code("strc");
    EXPECT_TRUE(big.FindSubChunk(&strc, &riff, false, false, 0));

    dir.write("wrap.wav", "RIFF" + sizeBytes(0x7FFFFFFF) + "WAVE" + body);
    BFile wrap;
    ASSERT_EQ(wrap.Open(pathOf(dir / "wrap.wav"), false, false, 0), BFile::kOk);
    ASSERT_TRUE(wrap.FindChunk(&riff, false, 0));
    BChunkInfo none;
    none.id = BFileType::Code("none");
    EXPECT_FALSE(wrap.FindSubChunk(&none, &riff, false, false, 2));
}

// Items inside platform containers --------------------------------------------------------------

TEST_F(FileTest, OpensItemsInsideAPlatformContainer)
{
    const std::string bytes = makeContainer({{"a", "abc"}, {"b", "hello"}});
    dir.write("lib.otx", bytes);
    const BFileName container = pathOf(dir / "lib.otx");
    BFileName itemA, itemB, missing;
    ASSERT_TRUE(itemA.MakeGPMonolithPath(container, BFileName("a", false)));
    ASSERT_TRUE(itemB.MakeGPMonolithPath(container, BFileName("b", false)));
    ASSERT_TRUE(missing.MakeGPMonolithPath(container, BFileName("zz", false)));
    ASSERT_EQ(itemA.GetPathType(), BFileName::kPathInContainer);

    BFile file;
    std::int64_t length = -1;
    int second = -1;
    ASSERT_EQ(file.Open(itemA, false, false, BFileType::kReadOnly, &length, &second), BFile::kOk);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(file.GetName().IsEqual(container)) << "the object is open on the container";
    const int first = 256 + 640 * 4;
    EXPECT_EQ(file.Tell(), first);
    char buffer[8] = {};
    ASSERT_EQ(file.Read(buffer, 3), 3);
    EXPECT_STREQ(buffer, "abc");

    // The next item on the same object only moves the position.
    const int descriptor = file.GetDescriptor();
    ASSERT_EQ(file.Open(itemB, false, false, BFileType::kReadOnly, &length), BFile::kOk);
    EXPECT_EQ(file.GetDescriptor(), descriptor);
    EXPECT_EQ(length, 5);
    std::memset(buffer, 0, sizeof buffer);
    ASSERT_EQ(file.Read(buffer, 5), 5);
    EXPECT_STREQ(buffer, "hello");

    BFile other;
    EXPECT_EQ(other.Open(missing, false, false, BFileType::kReadOnly, &length), BFile::kNotFound);
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(other.Open(itemA, true, false, 0), BFile::kNotSupported);
}

TEST_F(FileTest, ChunkTestsSeeTheItemOfAContainer)
{
    const std::string wav = "RIFF" + sizeBytes(4 + 10) + "WAVE" + chunk("strc", "zz");
    dir.write("lib.otx", makeContainer({{"pad", "0123456"}, {"loop.wav", wav}}));
    BFileName item;
    ASSERT_TRUE(item.MakeGPMonolithPath(pathOf(dir / "lib.otx"), BFileName("loop.wav", false)));
    EXPECT_TRUE(BFile::FileIsAcidizedWAV(item));
    EXPECT_FALSE(BFile::FileIsSample(item, true, 0, true));
    EXPECT_TRUE(BFile::FileLooksLikeGPContainer(pathOf(dir / "lib.otx")));
}

// Items inside monoliths ------------------------------------------------------------------------

class FixedLocator : public BMonolith::MonolithBase {
public:
    static inline int itemOffset = 0;
    static inline bool found = true;
    static MonolithBase* factory() { return new FixedLocator(); }

    bool LocateSample(BFile&, const BFileName& inner, int& offset) override
    {
        if (!found || inner.IsEmpty())
            return false;
        offset += itemOffset;
        store(m_sample + 19, 4);
        store(m_sample + 23, 0x1234);
        return true;
    }
    bool LocateGeneric(BFile&, const BFileName&, int& offset) override
    {
        if (!found)
            return false;
        offset += itemOffset;
        store(m_generic + 14, 2);
        return true;
    }

private:
    static void store(unsigned char* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
};

class MonolithFileTest : public FileTest {
protected:
    void SetUp() override
    {
        saved = BMonolith::MonolithLocator::s_pLocatorFactory;
        BMonolith::MonolithLocator::s_pLocatorFactory = &FixedLocator::factory;
        FixedLocator::found = true;
        FixedLocator::itemOffset = 6;
        dir.write("lib.otx", "headerWAVEdataTXT!");
        ASSERT_TRUE(sample.MakeMonolithPath(pathOf(dir / "lib.otx"), pathOf("Samples/C3.wav")));
        ASSERT_TRUE(text.MakeMonolithPath(pathOf(dir / "lib.otx"), BFileName("notes", false)));
    }
    void TearDown() override { BMonolith::MonolithLocator::s_pLocatorFactory = saved; }

    BMonolith::MonolithLocator::Factory saved = nullptr;
    BFileName sample, text;
};

TEST_F(MonolithFileTest, SampleReportsLengthAndSecondValue)
{
    BFile file;
    std::int64_t length = 0;
    int second = 0;
    ASSERT_EQ(file.Open(sample, false, false, BFileType::kReadOnly, &length, &second), BFile::kOk);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(second, 0x1234);
    EXPECT_EQ(file.Tell(), 6) << "an .otx monolith starts at offset 0";
    EXPECT_TRUE(file.GetName().IsEqual(pathOf(dir / "lib.otx"))) << "the open file is the container";
    char buffer[5] = {};
    file.Read(buffer, 4);
    EXPECT_STREQ(buffer, "WAVE");

    // Another item on the already open object only moves the position.
    const int descriptor = file.GetDescriptor();
    FixedLocator::itemOffset = 14;
    ASSERT_EQ(file.Open(text, false, false, BFileType::kReadOnly, &length), BFile::kOk);
    EXPECT_EQ(file.GetDescriptor(), descriptor);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(file.Tell(), 14);
}

TEST_F(MonolithFileTest, FailedLocateClosesAndReportsNotFound)
{
    BFile file;
    ASSERT_EQ(file.Open(sample, false, false, BFileType::kReadOnly), BFile::kOk);
    FixedLocator::found = false;
    EXPECT_EQ(file.Open(sample, false, false, BFileType::kReadOnly), BFile::kNotFound);
    EXPECT_FALSE(file.IsOpen());
}

// Memory files ----------------------------------------------------------------------------------

TEST(FileMem, ReadsACopyAndClampsSeeks)
{
    char source[] = "0123456789";
    BFileMem file;
    EXPECT_FALSE(file.IsOpen());
    ASSERT_EQ(file.OpenMem(source, 10, false), BFile::kOk);
    source[0] = 'X';
    EXPECT_EQ(file.GetLength(), 10);

    struct Case {
        int offset;
        bool relative;
        int result;
        int position;
    };
    const Case cases[] = {
        {-5, false, BFile::kClamped, 0}, {4, false, BFile::kOk, 4},   {3, true, BFile::kOk, 7},
        {5, true, BFile::kClamped, 10},  {-2, true, BFile::kOk, 8},   {11, false, BFile::kClamped, 10},
        {10, false, BFile::kOk, 10},     {INT32_MIN, true, BFile::kClamped, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file.Seek(c.offset, c.relative), c.result) << c.offset;
        EXPECT_EQ(file.Tell(), c.position) << c.offset;
    }
    file.Seek(0, false);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4);
    EXPECT_STREQ(buffer, "0123");
    EXPECT_EQ(file.Read(buffer, 16), 6);
    EXPECT_TRUE(file.EoF());
    EXPECT_EQ(file.Write("x", 1), 0) << "opened for reading";
    EXPECT_EQ(file.CountNewLines(0, 0), 0);

    EXPECT_EQ(file.Close(), 1);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.Read(buffer, 1), 0);
    EXPECT_EQ(file.Close(), 0);
}

TEST(FileMem, AppendsOnlyAndGrowsByDoubling)
{
    BFileMem file;
    ASSERT_EQ(file.OpenMem(nullptr, 0, true), BFile::kOk);
    EXPECT_EQ(file.GetCapacity(), 8192u);
    std::string payload(10000, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>('a' + i % 13);
    EXPECT_EQ(file.Write(payload.data(), 6000), 6000);
    EXPECT_EQ(file.Write(payload.data() + 6000, 4000), 4000);
    EXPECT_EQ(file.GetCapacity(), 16384u);
    EXPECT_EQ(file.GetLenBytes(), 10000);
    EXPECT_EQ(std::memcmp(file.GetInternalBuffer(), payload.data(), payload.size()), 0);

    file.Seek(10, false);
    EXPECT_EQ(file.Write("zz", 2), 0) << "not at the end";
    EXPECT_EQ(file.GetLenBytes(), 10000);
    file.Seek(0, true);
    file.Seek(10000, false);
    EXPECT_EQ(file.Write("\n\n", 2), 2);
    EXPECT_EQ(file.CountNewLines(0, 0), 2);
    EXPECT_EQ(file.Tell(), 10002);
    EXPECT_EQ(file.WriteCString("ab"), 3);
    EXPECT_EQ(file.GetLenBytes(), 10005);
}

TEST(FileMem, RefusesWhatAMemoryFileCannotDo)
{
    BFileMem file;
    EXPECT_EQ(file.Open(BFileName("a.txt", false), false, false, 0), BFile::kNotSupported);
    BFile& asFile = file;
    std::int64_t length = 0;
    EXPECT_EQ(asFile.Open(BFileName("a.txt", false), false, false, 0, &length, nullptr), BFile::kNotSupported);
    EXPECT_EQ(file.OpenMem(nullptr, 10, false), BFile::kNotFound) << "no data to copy";
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.OpenMem(nullptr, -1, false), BFile::kNotFound);
    ASSERT_EQ(file.OpenMem(nullptr, 0, true), BFile::kOk);
    EXPECT_EQ(file.SetEndOfFile(), BFile::kSystemError);
}

TEST_F(FileTest, CopiesBetweenMemoryAndDisk)
{
    BFileMem memory;
    ASSERT_EQ(memory.OpenMem(nullptr, 0, true), BFile::kOk);
    BFile disk;
    dir.write("src.txt", "copied bytes");
    ASSERT_EQ(disk.Open(pathOf(dir / "src.txt"), false, false, 0), BFile::kOk);
    EXPECT_TRUE(memory.CopyContent(disk, 12));
    EXPECT_EQ(std::string(static_cast<const char*>(memory.GetInternalBuffer()), 12), "copied bytes");
}

} // namespace
