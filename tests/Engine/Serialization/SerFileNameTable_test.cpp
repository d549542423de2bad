/*
 * Checks how paths leave a data chunk as indexes and come back from a table written behind it.
 * Writing a path appends it to the general, special or sample list of a WriteContext and puts its
 * index into the stream; StoreFNTable then writes the lists, so it has to come after the
 * references. Reading loads the table first, then enters the data chunk and resolves the indexes
 * in the order they were written. Several tests build the bytes by hand to reach another layout,
 * damaged counts and out-of-range time stamps, and one fixture replaces the static library lookup
 * to test paths relative to a content folder.
 */
#include "Core/BFile.h"
#include "Core/BLibrary.h"
#include "Core/BTimeConversion.h"
#include "Core/TConvert/TConvertWrapper.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/FileNameRefs.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../SerTestSupport.h"
#include "TestSupport.h"

namespace {

using boost::posix_time::not_a_date_time;
using boost::posix_time::ptime;
using tessora::test::SerBytes;
using tessora::test::SerReader;
using tessora::test::SerWriter;

// Paths are parsed in POSIX style on whatever platform the tests run. Folders are written with a
// trailing slash, as in "/lib/pics/".
BFileName Path(const std::string& os)
{
    BFileName name;
    name.FromOSPathUnicode(os.c_str(), BFileName::kStylePosix);
    return name;
}

std::string Os(const BFileName& name)
{
    return name.getOSPath();
}

// Puts four bytes together with the lowest first: 0e 00 00 00 gives 14. The top byte is cast
// before the shift because a promoted signed int could not hold a value such as 0x80 moved up by
// 24 bits. The caller makes sure that four bytes exist at the offset.
std::uint32_t LE32(const SerBytes& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A data chunk written by `body`, then the file-name table.
SerBytes WriteWithTable(SerWriter& w, const std::function<void(OV::GP::Stream&, SER::WriteContext&)>& body)
{
    // A chunk starts with a two-byte id and a four-byte size, so the body's first index lies at
    // offset 6 of the result and the second at offset 10. The table is stored after the body has
    // run, since the body is what fills the lists.
    w.context.createChunk(w.stream, 0x28);
    body(w.stream, w.context);
    w.context.completeChunk(w.stream, 0x28);
    w.context.StoreFNTable(w.stream);
    return w.bytes();
}

// Loads the table from the first chunk and leaves the reader at the data chunk's body.
void OpenData(SerReader& r)
{
    // The table lies behind the data chunk, yet loading it must put the stream back at the start;
    // otherwise the next call would not meet chunk 0x28.
    r.context.findAndLoadFNTable(r.stream);
    EXPECT_EQ(r.position(), 0);
    r.context.enterChunk(r.stream, 0x28);
}

// The body is 14 bytes: two for the layout number and four for each of the three counts. With the
// six-byte chunk header that makes 20.
TEST(SerFileNameTable, EmptyTableIsLayoutTwoAndThreeZeroCounts)
{
    SerWriter w;
    w.context.StoreFNTable(w.stream);
    const SerBytes b = w.bytes();
    ASSERT_EQ(b.size(), 6u + 14u);
    EXPECT_EQ(b[0] | b[1] << 8, 0x4b);
    EXPECT_EQ(LE32(b, 2), 14u);
    EXPECT_EQ(b[6] | b[7] << 8, 2);
    for (std::size_t i = 8; i < b.size(); ++i)
        EXPECT_EQ(b[i], 0) << i;
}

// Sends paths through the writing functions and reads them back in the same order. The order
// matters because the data chunk holds bare indexes that do not say which list they belong to.
TEST(SerFileNameTable, EveryReferenceFormRoundTrips)
{
    const ptime stamp = BTimeConv::sec1970_to_dateTime(1700000000ull);
    SerWriter w;
    const SerBytes b = WriteWithTable(w, [&](OV::GP::Stream& s, SER::WriteContext& c) {
        // The list depends on the function: the two plain forms fill the general list with three
        // entries, the special-type forms fill the special list with two, and the samples fill
        // their own with two.
        SER::WriteBFNOrig(s, Path("/lib/a.oti"), c);
        SER::WriteBFNOrig(s, Path("/lib/a.oti"), c); // equal paths still get their own entries
        SER::WriteBFNTrns(s, Path("/lib/pics/"), c);
        SER::WriteBFNOrigSpecialType(s, Path("/res/wall.png"), BFileName::eFNLoadResource, c);
        SER::WriteBFNTrnsSpecialType(s, Path("/res/ir.wav"), BFileName::eFNLoadNormal, c);
        SER::WriteFNSample(s, Path("/samples/c3.wav"), stamp, 17, c);
        SER::WriteFNSample(s, Path("/samples/d3.wav"), ptime(not_a_date_time), -4, c);
    });
    EXPECT_EQ(w.context.generalList.size(), 3u);
    EXPECT_EQ(w.context.specialList.size(), 2u);
    EXPECT_EQ(w.context.sampleList.size(), 2u);
    EXPECT_EQ(LE32(b, 6), 0u);
    EXPECT_EQ(LE32(b, 10), 1u) << "consecutive indices";

    SerReader r(b);
    OpenData(r);
    BFileName path;
    SER::ReadBFNOrig(r.stream, path, r.context);
    EXPECT_EQ(Os(path), "/lib/a.oti");
    EXPECT_TRUE(path.IsHashValid());
    SER::ReadBFNOrig(r.stream, path, r.context);
    EXPECT_EQ(Os(path), "/lib/a.oti");
    SER::ReadBFNTrns(r.stream, path, r.context);
    EXPECT_TRUE(path.IsEqual(Path("/lib/pics/")));
    BFileName::eFNLoadTypes type = BFileName::eFNLoadNormal;
    SER::ReadBFNTrnsSpecialType(r.stream, path, type, r.context);
    EXPECT_EQ(Os(path), "/res/wall.png");
    EXPECT_EQ(type, BFileName::eFNLoadResource);
    // Starts at a value that is not expected back, so the 0 read for the normal load type must
    // have been assigned by the call.
    int plainType = 5;
    SER::ReadBFNTrnsSpecialType(r.stream, path, plainType, r.context);
    EXPECT_EQ(Os(path), "/res/ir.wav");
    EXPECT_EQ(plainType, 0);

    ptime when;
    int value = 0;
    // Starts at another value for the same reason: the table carries no requirement for this
    // sample, and the read has to set it to none.
    SER::eLoadRequirement requirement = SER::eLoadRequirementThree;
    SER::ReadFNSample(r.stream, path, when, value, requirement, r.context);
    EXPECT_EQ(Os(path), "/samples/c3.wav");
    EXPECT_EQ(when, stamp);
    EXPECT_EQ(value, 17);
    EXPECT_EQ(requirement, SER::eLoadRequirementNone);
    // This overload does not hand out the stored number, so the -4 is checked in the context's
    // list instead.
    SER::ReadFNSample(r.stream, path, when, requirement, r.context);
    EXPECT_EQ(Os(path), "/samples/d3.wav");
    EXPECT_TRUE(when.is_not_a_date_time()) << "stored as 0";
    EXPECT_EQ(r.context.sampleValues.at(1), -4);
}

// An empty path is written as index -1 and adds no list entry. An index equal to a list's size is
// the first invalid one, which for an empty list is 0.
TEST(SerFileNameTable, EmptyPathsAndIndexesAtTheLimit)
{
    SerWriter w;
    const SerBytes b = WriteWithTable(w, [](OV::GP::Stream& s, SER::WriteContext& c) {
        SER::WriteBFNOrig(s, BFileName(), c);
        SER::WriteFNSample(s, BFileName(), ptime(not_a_date_time), 3, c);
        SER::WriteBFNTrnsSpecialType(s, BFileName(), BFileName::eFNLoadResource, c);
        s.writeS32(0); // one past the empty lists
    });
    EXPECT_TRUE(w.context.generalList.empty());
    EXPECT_TRUE(w.context.sampleList.empty());
    EXPECT_TRUE(w.context.specialList.empty());
    EXPECT_EQ(static_cast<std::int32_t>(LE32(b, 6)), -1);

    SerReader r(b);
    OpenData(r);
    // A stale path shows that reading index -1 clears the output instead of leaving it untouched.
    BFileName path = Path("/stale.wav");
    SER::ReadBFNOrig(r.stream, path, r.context);
    EXPECT_TRUE(path.IsEmpty());
    path = Path("/stale.wav");
    const ptime stamp = BTimeConv::sec1970_to_dateTime(5);
    ptime when = stamp;
    int value = 9;
    SER::eLoadRequirement requirement = SER::eLoadRequirementTwo;
    SER::ReadFNSample(r.stream, path, when, value, requirement, r.context);
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_EQ(when, stamp) << "outputs other than the path are left alone";
    EXPECT_EQ(value, 9);
    EXPECT_EQ(requirement, SER::eLoadRequirementTwo);
    BFileName::eFNLoadTypes type = BFileName::eFNLoadResource;
    SER::ReadBFNTrnsSpecialType(r.stream, path, type, r.context);
    EXPECT_EQ(type, BFileName::eFNLoadResource);

    // Remembers where the last index lies so that four reading functions can be tried on the same
    // four bytes.
    const std::int64_t at = r.position();
    struct Case {
        const char* name;
        std::function<void()> read;
    } cases[] = {
        {"general", [&] { SER::ReadBFNOrig(r.stream, path, r.context); }},
        {"transformed", [&] { SER::ReadBFNTrns(r.stream, path, r.context); }},
        {"special", [&] { SER::ReadBFNTrnsSpecialType(r.stream, path, type, r.context); }},
        {"sample", [&] { SER::ReadFNSample(r.stream, path, when, requirement, r.context); }},
    };
    for (const Case& c : cases) {
        // A read moves the stream on, so the position is set back before each attempt.
        r.stream.getStorage()->seek64(at, OV::GP::IStorage::eSeekBegin);
        EXPECT_THROW(c.read(), SER::BWrongValue) << c.name;
    }
}

TEST(SerFileNameTable, LayoutsOtherThanTwoAndDamagedCounts)
{
    // Builds a table chunk by hand with a chosen layout number and general count, followed by two
    // zero counts and nothing else.
    auto table = [](std::uint16_t layout, std::uint32_t generalCount) {
        return tessora::test::SerBytes([&] {
            SerWriter w;
            w.context.createChunk(w.stream, 0x4b);
            w.stream.writeU16(layout);
            w.stream.writeU32(generalCount);
            w.stream.writeU32(0);
            w.stream.writeU32(0);
            w.context.completeChunk(w.stream, 0x4b);
            return w.bytes();
        }());
    };
    struct Case {
        const char* name;
        SerBytes bytes;
        int code;
    } cases[] = {
        {"layout 1", table(1, 0), SER::eSerFileCorrupt},
        {"layout 3", table(3, 0), SER::eSerNewerApplicationNeeded},
        {"a count no data backs", table(2, 0x40000000), SER::eSerReadFailure},
    };
    for (const Case& c : cases) {
        SerReader r(c.bytes);
        // Caught by hand because the error code matters as well as the type; reaching ADD_FAILURE
        // means that nothing was thrown.
        try {
            r.context.findAndLoadFNTable(r.stream);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const SER::BSerError& e) {
            EXPECT_EQ(e.code(), c.code) << c.name;
        }
    }
}

// The older table has its own chunk id, 0x3d, and starts with the first count, without a layout
// number. It stores no sample values, and its load types are four bytes wide.
TEST(SerFileNameTable, OlderLayoutHasWideLoadTypesAndNoSampleValues)
{
    SerWriter w;
    w.context.createChunk(w.stream, 0x28);
    w.stream.writeS32(0); // sample reference
    w.stream.writeS32(0); // the same, read with a value
    w.stream.writeS32(0); // special reference
    w.context.completeChunk(w.stream, 0x28);
    w.context.createChunk(w.stream, 0x3d);
    // The order is: no general paths; one sample with its path and its time in seconds; then one
    // special path with its load type, where 1 means a resource.
    w.stream.writeU32(0);
    w.stream.writeU32(1);
    Path("/old/s.wav").Store(w.stream);
    w.stream.writeU64(1000);
    w.stream.writeU32(1);
    Path("/old/wall.png").Store(w.stream);
    w.stream.writeS32(1);
    w.context.completeChunk(w.stream, 0x3d);

    SerReader r(w.bytes());
    OpenData(r);
    EXPECT_TRUE(r.context.sampleValues.empty());
    ASSERT_EQ(r.context.loadRequirements.size(), 1u);
    BFileName path;
    ptime when;
    SER::eLoadRequirement requirement = SER::eLoadRequirementThree;
    SER::ReadFNSample(r.stream, path, when, requirement, r.context);
    EXPECT_EQ(Os(path), "/old/s.wav");
    EXPECT_EQ(BTimeConv::dateTime_to_sec1970(when), 1000);
    int value = 0;
    // The sample's path exists at index 0 but the list of values is empty, so the form that asks
    // for a value has to refuse the same index the other form accepted.
    EXPECT_THROW(SER::ReadFNSample(r.stream, path, when, value, requirement, r.context), SER::BWrongValue);
    BFileName::eFNLoadTypes type = BFileName::eFNLoadNormal;
    SER::ReadBFNTrnsSpecialType(r.stream, path, type, r.context);
    EXPECT_EQ(type, BFileName::eFNLoadResource);
}

// A damaged time stamp beyond the last date the date type holds used to overflow the conversion;
// it reads as no date, as a zero does.
TEST(SerFileNameTable, SampleTimeStampsBeyondTheDateRangeReadAsNoDate)
{
    struct Row {
        std::uint64_t stored;
        bool dated;
    };
    // The second and third rows are neighbours on both sides of the limit: 253402300799 is still a
    // date, and one second more is not. The last row is the largest value the field can hold.
    const Row rows[] = {
        {1000, true},
        {253402300799ull, true}, // 9999-12-31 23:59:59
        {253402300800ull, false},
        {9168249142384ull, false},
        {~0ull, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        SerWriter w;
        w.context.createChunk(w.stream, 0x28);
        w.stream.writeS32(0);
        w.context.completeChunk(w.stream, 0x28);
        w.context.createChunk(w.stream, 0x3d);
        w.stream.writeU32(0);
        w.stream.writeU32(1);
        Path("/old/s.wav").Store(w.stream);
        w.stream.writeU64(row.stored);
        w.stream.writeU32(0);
        w.context.completeChunk(w.stream, 0x3d);

        SerReader r(w.bytes());
        OpenData(r);
        // An unusable time stamp must not drop the sample: its entry stays in the list, merely
        // without a date.
        ASSERT_EQ(r.context.sampleTimeStamps.size(), 1u);
        const ptime when = r.context.sampleTimeStamps[0];
        EXPECT_EQ(!when.is_not_a_date_time(), row.dated);
        // Converted back for dated rows only, as the largest stored value does not fit the signed
        // type used in the comparison.
        if (row.dated) {
            EXPECT_EQ(BTimeConv::dateTime_to_sec1970(when), static_cast<std::int64_t>(row.stored));
        }
    }
}

// The relative mode stores every sample path as BFileName::MakeRelative makes it, also for
// samples outside the reference folder, the folder itself and paths it cannot relate.
TEST(SerFileNameTable, SamplePathsRelateAsMakeRelativeDoes)
{
    const BFileName reference = Path("/home/u/instruments/kit/");
    const char* const samples[] = {
        "/home/u/instruments/kit/a.wav", "/home/u/instruments/kit/x/y/b.wav", "/home/u/other/c.wav",
        "/d.wav",                        "/home/u/instruments/kit/",          "/home/u/",
        "relative/e.wav",
    };
    // Mode 1 is the relative mode, and the context takes its reference folder from here.
    SerWriter w(1, reference);
    for (const char* text : samples)
        SER::WriteFNSample(w.stream, Path(text), ptime(not_a_date_time), 0, w.context);
    ASSERT_EQ(w.context.sampleList.size(), std::size(samples));
    // The expected table is put together by hand in the order it is stored: layout, general count,
    // sample count with the paths, times, values, and finally the special count.
    SerWriter tableExpected;
    tableExpected.stream.writeU16(2);
    tableExpected.stream.writeU32(0);
    tableExpected.stream.writeU32(static_cast<std::uint32_t>(std::size(samples)));
    for (std::size_t i = 0; i < std::size(samples); ++i) {
        BFileName expected = Path(samples[i]);
        expected.MakeRelative(reference);
        SerWriter stored;
        // The paths are compared by the bytes they store and not by their text, so a difference in
        // how a path is divided up shows as well. The same bytes go into the expected table.
        SerWriter storedExpected;
        ASSERT_TRUE(w.context.sampleList[i].Store(stored.stream));
        ASSERT_TRUE(expected.Store(storedExpected.stream));
        ASSERT_TRUE(expected.Store(tableExpected.stream));
        EXPECT_EQ(stored.bytes(), storedExpected.bytes()) << samples[i] << " as " << Os(w.context.sampleList[i]);
    }
    // From the kit folder two steps up lead to /home/u/, and other/c.wav follows from there.
    EXPECT_EQ(Os(w.context.sampleList[2]), "../../other/c.wav");
    // The table stores each entry as its path stores itself.
    for (std::size_t i = 0; i < std::size(samples); ++i)
        tableExpected.stream.writeU64(0);
    // Times and values are zero because the samples were written without a date and with the
    // number 0.
    for (std::size_t i = 0; i < std::size(samples); ++i)
        tableExpected.stream.writeS32(0);
    tableExpected.stream.writeU32(0);
    SerWriter table;
    // This call writes the table's body without the chunk header, so the result can be compared
    // with the hand-made bytes directly.
    w.context.StoreFNTableImpl(table.stream);
    EXPECT_EQ(table.bytes(), tableExpected.bytes());
}

// The mode changes what the sample and transformed forms store, and reading resolves the stored
// path against the reference folder. The unchanged form ignores the mode.
TEST(SerFileNameTable, PathModesAndTheirResolution)
{
    const BFileName reference = Path("/home/u/instruments/");
    const BFileName sample = Path("/home/u/instruments/samples/a.wav");
    const BFileName folder = Path("/home/u/pictures/");
    struct Case {
        int mode;
        const char* storedSample;
        const char* readSample;
        const char* storedFolder;
    } cases[] = {
        {0, "/home/u/instruments/samples/a.wav", "/home/u/instruments/samples/a.wav", "/home/u/pictures/"},
        {1, "samples/a.wav", "/home/u/instruments/samples/a.wav", "../pictures/"},
        {2, "a.wav", "/home/u/instruments/a.wav", "/home/u/pictures/"},
        {3, "/home/u/instruments/samples/a.wav", "/home/u/instruments/samples/a.wav", "/home/u/pictures/"},
    };
    for (const Case& c : cases) {
        SerWriter w(c.mode, reference);
        const SerBytes b = WriteWithTable(w, [&](OV::GP::Stream& s, SER::WriteContext& ctx) {
            SER::WriteFNSample(s, sample, ptime(not_a_date_time), 0, ctx);
            SER::WriteBFNTrns(s, sample, ctx);
            SER::WriteBFNTrns(s, folder, ctx);
            SER::WriteBFNOrig(s, sample, ctx);
        });
        EXPECT_EQ(Os(w.context.sampleList.at(0)), c.storedSample) << "mode " << c.mode;
        EXPECT_EQ(Os(w.context.generalList.at(0)), c.storedSample) << "mode " << c.mode;
        EXPECT_TRUE(w.context.generalList.at(1).IsEqual(Path(c.storedFolder)))
            << "mode " << c.mode << ": " << Os(w.context.generalList.at(1));
        EXPECT_EQ(Os(w.context.generalList.at(2)), Os(sample)) << "the unchanged form";

        // The reader gets the same reference folder as the writer; a relative path such as
        // samples/a.wav could not return to its old place without it.
        SerReader r(b, false, reference);
        OpenData(r);
        BFileName path;
        ptime when;
        SER::eLoadRequirement requirement;
        SER::ReadFNSample(r.stream, path, when, requirement, r.context);
        EXPECT_EQ(Os(path), c.readSample) << "mode " << c.mode;
        SER::ReadBFNTrns(r.stream, path, r.context);
        EXPECT_EQ(Os(path), c.readSample) << "mode " << c.mode;
        SER::ReadBFNTrns(r.stream, path, r.context);
        // Unlike the sample in mode 2, the folder comes back unchanged in every mode, since no
        // mode shortens it beyond recovery.
        EXPECT_TRUE(path.IsEqual(folder)) << "mode " << c.mode << ": " << Os(path);
    }
}

// A parent step in a stored path is worked out against the reference: from /lib/inst/ the path
// ../shared/x.wav leads to /lib/shared/x.wav, with no step left in the result.
TEST(SerFileNameTable, StoredPathsAreFlattenedAgainstTheReference)
{
    SerWriter w;
    w.context.createChunk(w.stream, 0x28);
    w.stream.writeS32(0);
    w.context.completeChunk(w.stream, 0x28);
    // Put into the list directly, past the writing functions, so the table holds exactly this
    // relative path. The index 0 written above refers to it.
    w.context.generalList.push_back(Path("../shared/x.wav"));
    w.context.StoreFNTable(w.stream);
    SerReader r(w.bytes(), false, Path("/lib/inst/"));
    OpenData(r);
    BFileName path;
    SER::ReadBFNOrig(r.stream, path, r.context);
    EXPECT_EQ(Os(path), "/lib/shared/x.wav");
}

// A library known under one id pair whose content folder is a real temporary folder.
class TestLibrary : public BLibrary {
public:
    // The base path is fixed at construction, and getBasePath returns it unchanged as the folder
    // that content-relative paths start from.
    explicit TestLibrary(BFileName base) : m_base(std::move(base)) {}
    std::string getName() const override { return "Test Library"; }
    BFileName getBasePath() const override { return m_base; }

private:
    BFileName m_base;
};

// Points the static library lookup at a library of its own, known under id 77 and key 0, for the
// length of one test. Other pairs find nothing.
class ContentFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "Samples");
        // The added slash makes the base path a folder; without it the last part would be taken
        // for a file name.
        library = std::make_unique<TestLibrary>(Path(dir.str() + "/"));
        s_library = library.get();
        // Saved before the lookup is replaced, so that TearDown restores the earlier one and later
        // tests do not see the test library.
        m_saved = BLibrary::s_pLookupExact;
        BLibrary::s_pLookupExact = [](std::uint32_t id, std::uint32_t key) -> BLibrary* {
            return id == 77 && key == 0 ? s_library : nullptr;
        };
    }
    void TearDown() override
    {
        // The lookup is restored before the fixture's members are destroyed, so it cannot hand out
        // a library that no longer exists.
        BLibrary::s_pLookupExact = m_saved;
        s_library = nullptr;
    }

    tessora::test::TempDir dir;
    std::unique_ptr<TestLibrary> library;
    // Static because the lookup lambda captures nothing and so cannot reach a member of the
    // fixture. The unique_ptr beside it is the owner.
    static inline BLibrary* s_library = nullptr;

private:
    BLibrary::LookupExact m_saved = nullptr;
};

TEST_F(ContentFolderTest, ContentRelativeModeStoresAndResolvesThroughTheLibrary)
{
    const BFileName sample = Path(dir.str() + "/Samples/b.wav");
    SerWriter w;
    // Id 77 with key 0 finds the test library, so mode 3 stays in force. With id 78 there is no
    // content folder, and the context falls back to mode 0.
    SER::WriteContext lib(nullptr, BFileName(), 77, 0, 3);
    ASSERT_FALSE(lib.contentFolder.IsEmpty());
    EXPECT_EQ(lib.pathMode, 3);
    SER::WriteContext unknown(nullptr, BFileName(), 78, 0, 3);
    EXPECT_EQ(unknown.pathMode, 0) << "no folder for an unknown library";

    // The writer supplies just the stream here. Chunk, references and table go through the
    // separate context, because that one knows the library and holds the lists.
    lib.createChunk(w.stream, 0x28);
    SER::WriteFNSample(w.stream, sample, ptime(not_a_date_time), 0, lib);
    // Writes the path that the first call had already converted; a second conversion must leave it
    // as it is.
    SER::WriteFNSample(w.stream, lib.sampleList.at(0), ptime(not_a_date_time), 0, lib);
    lib.completeChunk(w.stream, 0x28);
    EXPECT_EQ(lib.sampleList.at(0).GetPathType(), BFileName::kPathContentRelative);
    EXPECT_TRUE(lib.sampleList.at(1).IsEqual(lib.sampleList.at(0))) << "already content-relative";
    lib.StoreFNTable(w.stream);

    SerReader r(w.bytes());
    // The reading context needs the same id and key, since the stored path does not contain the
    // folder, only its place below it.
    SER::ReadContext readContext(nullptr, BFileName(), 77, 0, 0);
    readContext.findAndLoadFNTable(r.stream);
    readContext.enterChunk(r.stream, 0x28);
    BFileName path;
    ptime when;
    SER::eLoadRequirement requirement;
    SER::ReadFNSample(r.stream, path, when, requirement, readContext);
    EXPECT_EQ(Os(path), Os(sample));
}

// The table holds each path in the bytes BFileName::Store gives it, then the samples' times and
// values in order: in either byte order, for plain ASCII paths as for the others (a name
// beyond ASCII, a long one, a bare folder, a path with a parent step, a virtual path), and for
// more samples than are handed to the stream at once.
TEST(SerFileNameTable, TableBytesAreThoseOfEachPathAndNumber)
{
    std::vector<std::string> samples = {"/samples/kick.wav", "/samples/caf\xc3\xa9.wav",
                                        "/samples/" + std::string(300, 'n') + ".wav", "/samples/"};
    // These bring the list to far more entries than the four above, so the writing has to go on
    // correctly past its first batch.
    for (int i = 0; i < 300; ++i)
        samples.push_back("/s/" + std::to_string(i) + ".wav");
    // Names around the four-, eight- and sixteen-character steps of the plain-path writer, some
    // not plain ASCII at the start, inside or at the end of a step.
    for (const std::size_t length : {2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 31u, 32u, 33u, 48u})
        samples.push_back("/w/" + std::string(length, static_cast<char>('a' + length % 26)));
    // The literals are split because a hexadecimal escape swallows all hex digits that follow:
    // "\xa9abc" would be read as one oversized escape, as a, b and c are hex digits too.
    for (const char* name : {"\xc3\xa9" "abcdefgh", "abcdefg\xc3\xa9", "abcdefghijklmn\xc3\xa9", "abc\x7f" "defgh",
                             "ab\xc3\xa9", "\xc3\xa9" "abc", "abcd\xc3", "abcdefghijklmnopqrstu\xc3\xa9",
                             "abcdefghijklmnopq\xc3\xa9" "abcdefghijklm", "\xc3\xa9" "abcdefghijklmnopqrst"})
        samples.push_back(std::string("/w/") + name);
    // Odd positions get a date and even ones none, so a time written at the wrong place shows:
    // position 3 must hold 1700000003 and position 4 must hold 0.
    auto stampOf = [](std::size_t i) {
        return i % 2 != 0 ? BTimeConv::sec1970_to_dateTime(1700000000ull + i) : ptime(not_a_date_time);
    };
    // Gives a different number for each position and both signs: position 0 gives -100 and
    // position 15 gives 5.
    auto valueOf = [](std::size_t i) { return static_cast<std::int32_t>(i) * 7 - 100; };
    // Built from segments and not from text: one parent step, then the file up.wav.
    BFileName parent;
    parent.AppendSegment(BFileNameSegment(BFileNameSegment::kParent, BFileNameSegment::emptyName()));
    parent.AppendSegment(BFileNameSegment(BFileNameSegment::kFile, BFileNameSegment::Intern("up.wav")));
    for (const auto order : {OV::GP::Endian::eLittleEndian, OV::GP::Endian::eBigEndian}) {
        SerWriter w(0, BFileName(), order);
        // The indexes go to a stream of their own while the lists gather in the other writer's
        // context, so that writer's stream holds nothing but the table.
        SerWriter indexes(0, BFileName(), order);
        SER::WriteBFNOrig(indexes.stream, Path("/lib/a.oti"), w.context);
        std::vector<BFileName> paths;
        for (const std::string& text : samples)
            paths.push_back(Path(text));
        paths.push_back(parent);
        // Kept whole by the list, between entries it keeps as segments.
        SamplerObject object;
        object.path = "/x/y.gig";
        object.name = "Piano";
        object.type = 5;
        BFileName virtualPath;
        virtualPath.SetConverter(new TConvertWrapperImpl(object));
        // Inserted before the samples are written, because times and values are computed from the
        // final positions. Position 1 puts the virtual path between two ordinary ones.
        paths.insert(paths.begin() + 1, virtualPath);
        for (std::size_t i = 0; i < paths.size(); ++i)
            SER::WriteFNSample(indexes.stream, paths[i], stampOf(i), valueOf(i), w.context);
        w.context.StoreFNTable(w.stream);

        // The reference bytes use the plain stream calls and BFileName::Store in the same byte
        // order, so a faster way of writing the table must give the same result.
        SerWriter expected(0, BFileName(), order);
        expected.stream.writeU16(2);
        expected.stream.writeU32(1);
        ASSERT_TRUE(Path("/lib/a.oti").Store(expected.stream));
        expected.stream.writeU32(static_cast<std::uint32_t>(paths.size()));
        for (const BFileName& path : paths)
            ASSERT_TRUE(path.Store(expected.stream));
        for (std::size_t i = 0; i < paths.size(); ++i)
            expected.stream.writeU64(i % 2 != 0 ? 1700000000ull + i : 0);
        for (std::size_t i = 0; i < paths.size(); ++i)
            expected.stream.writeS32(valueOf(i));
        expected.stream.writeU32(0);

        const SerBytes table = w.bytes();
        // Makes sure that the six bytes of the chunk header exist before they are skipped below.
        ASSERT_GT(table.size(), 6u);
        EXPECT_EQ(SerBytes(table.begin() + 6, table.end()), expected.bytes())
            << (order == OV::GP::Endian::eBigEndian ? "big-endian" : "little-endian");
    }
}

// Both sides are told the byte order, as the stream does not reveal it by itself. The first two
// bytes show the effect: the id 0x28 is stored as 00 28.
TEST(SerFileNameTable, BigEndianTableReadsTheSame)
{
    const ptime stamp = BTimeConv::sec1970_to_dateTime(86400ull * 365 * 30);
    SerWriter w(0, BFileName(), OV::GP::Endian::eBigEndian);
    const SerBytes b = WriteWithTable(w, [&](OV::GP::Stream& s, SER::WriteContext& c) {
        // The four bytes of this number differ, so a read in the wrong order would give 0x04030201
        // and be noticed.
        SER::WriteFNSample(s, Path("/s/x.wav"), stamp, 0x01020304, c);
        SER::WriteBFNOrigSpecialType(s, Path("/s/w.png"), BFileName::eFNLoadResource, c);
    });
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0x28);
    SerReader r(b, false, BFileName(), OV::GP::Endian::eBigEndian);
    OpenData(r);
    BFileName path;
    ptime when;
    int value = 0;
    SER::eLoadRequirement requirement;
    SER::ReadFNSample(r.stream, path, when, value, requirement, r.context);
    EXPECT_EQ(Os(path), "/s/x.wav");
    EXPECT_EQ(when, stamp);
    EXPECT_EQ(value, 0x01020304);
    BFileName::eFNLoadTypes type = BFileName::eFNLoadNormal;
    SER::ReadBFNTrnsSpecialType(r.stream, path, type, r.context);
    EXPECT_EQ(type, BFileName::eFNLoadResource);
}

} // namespace
