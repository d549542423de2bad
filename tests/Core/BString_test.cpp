/*
 * Tests BString through its text, buffer address and size class, which together show whether an
 * operation wrote in place or moved to a new buffer. Classes 0 to 3 stand for a known capacity;
 * class 4 marks a buffer of unrecorded size and also a string without text, so HasText is checked
 * separately. The pool cases use the pool's byte count to see that buffers return to it. The
 * stream cases write a record, rewind the storage and read it back, or feed damaged bytes
 * directly.
 */
#include "Core/BString.h"

#include "Core/BPoolMem.h"
#include "gp/MemoryStorage.h"
#include "gp/Stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using OV::GP::IStorage;
using OV::GP::MemoryStorage;
using OV::GP::Stream;

std::string fmtFixed(double x)
{
    std::vector<char> buf(static_cast<size_t>(std::snprintf(nullptr, 0, "%.2f", x)) + 1);
    std::snprintf(buf.data(), buf.size(), "%.2f", x);
    return buf.data();
}

std::string textOf(const BString& s)
{
    return s.c_str() ? std::string(s.c_str()) : std::string("<none>");
}

// A pool-backed string releases and takes its buffers through the pool, so the pool's byte count
// shows every allocation.
struct PooledString : ::testing::Test {
    BPoolMemInstance<PMThreadSync::None> pool;
    void SetUp() override { ASSERT_TRUE(pool.AddNewArena()); }
};

// ---- buffers and size classes ----

TEST(BStringBuffer, SizeClassFollowsNeededSize)
{
    // The terminator counts towards the needed size: 15 characters need 16 bytes and still fit
    // class 0, while 16 need 17 and go to class 1. The limits are 16, 32, 64 and 128 bytes; beyond
    // that the class is 4.
    const struct {
        size_t length;
        int32_t sizeClass;
    } rows[] = {{0, 0}, {15, 0}, {16, 1}, {31, 1}, {32, 2}, {63, 2}, {64, 3}, {127, 3}, {128, 4}, {200, 4}};
    for (const auto& row : rows) {
        const std::string text(row.length, 'x');
        const BString s(text.c_str());
        EXPECT_EQ(s.SizeClass(), row.sizeClass) << row.length;
        EXPECT_EQ(textOf(s), text);
    }
    EXPECT_FALSE(BString().HasText());
    EXPECT_EQ(BString().SizeClass(), 4);
    EXPECT_FALSE(BString(static_cast<const char*>(nullptr)).HasText());
}

TEST(BStringBuffer, AssignmentReusesBufferOnlyWhenTheClassFits)
{
    BString s(std::string(15, 'a').c_str());
    ASSERT_EQ(s.SizeClass(), 0);

    s = std::string(16, 'b').c_str();
    EXPECT_EQ(s.SizeClass(), 1);
    const char* classOneBuffer = s.c_str();

    s = "abc";
    EXPECT_EQ(s.c_str(), classOneBuffer);
    EXPECT_EQ(s.SizeClass(), 1);
    EXPECT_EQ(textOf(s), "abc");

    s = nullptr;
    EXPECT_FALSE(s.HasText());
    EXPECT_EQ(s.SizeClass(), 4);
}

TEST(BStringBuffer, AppendGrowsByClassAndAlwaysReallocatesUnrecordedBuffers)
{
    BString small("abc");
    const char* before = small.c_str();
    // 6 characters and the terminator need 7 of the 16 bytes, so the address stays; adding 20 more
    // needs 27 and moves the text to class 1.
    small += "def";
    EXPECT_EQ(small.c_str(), before);
    EXPECT_EQ(textOf(small), "abcdef");
    small += std::string(20, 'g').c_str();
    EXPECT_EQ(small.SizeClass(), 1);
    EXPECT_EQ(textOf(small), "abcdef" + std::string(20, 'g'));

    BString large(std::string(200, 'x').c_str());
    const char* largeBefore = large.c_str();
    // Class 4 records no capacity, so append cannot tell whether one more character fits and has
    // to move. The old address is only compared afterwards, not read.
    large += "y";
    EXPECT_NE(large.c_str(), largeBefore);
    EXPECT_EQ(large.SizeClass(), 4);
    EXPECT_EQ(textOf(large), std::string(200, 'x') + "y");

    BString none;
    none += static_cast<const char*>(nullptr);
    none += BString();
    EXPECT_FALSE(none.HasText());
    none += "z";
    EXPECT_EQ(textOf(none), "z");

    EXPECT_EQ(textOf(BString("ab") + BString("cd")), "abcd");
}

TEST(BStringBuffer, CloneCopiesInPlaceOnlyFromAStrictlySmallerClass)
{
    BString target(std::string(20, 't').c_str());
    ASSERT_EQ(target.SizeClass(), 1);
    const char* buffer = target.c_str();

    const BString classZero("small");
    target = classZero;
    EXPECT_EQ(target.c_str(), buffer);
    EXPECT_EQ(target.SizeClass(), 1);
    EXPECT_EQ(textOf(target), "small");

    // 17 characters and the terminator need 18 bytes, which the 32-byte buffer could hold, yet
    // equal classes do not copy in place: the target gets a new buffer.
    const BString classOne(std::string(17, 'o').c_str());
    target = classOne;
    EXPECT_NE(target.c_str(), buffer);
    EXPECT_EQ(target.SizeClass(), 1);
    EXPECT_EQ(textOf(target), std::string(17, 'o'));

    target = BString();
    EXPECT_FALSE(target.HasText());

    // Self-assignment keeps the text; through references so that the compiler sees none.
    const BString& sameTarget = target;
    target = sameTarget;
    BString copy(classOne);
    const BString& sameCopy = copy;
    copy = sameCopy;
    EXPECT_EQ(textOf(copy), std::string(17, 'o'));
}

// Assigning or appending a string's own text used to read the buffer after it was released.
// Pool blocks are zero-filled when taken again, so reading a released block shows as lost text.
TEST_F(PooledString, OwnTextAsSourceSurvivesReallocation)
{
    const std::string long200(200, 'q');
    BString s;
    s.SetPool(&pool);
    s = long200.c_str();
    // 200 characters are class 4, so this takes a new buffer while the source pointer still lies
    // in the old one; the text has to be copied before the old block is released.
    s = s.c_str();
    EXPECT_EQ(textOf(s), long200);
    s = s.c_str() + 190;
    EXPECT_EQ(textOf(s), std::string(10, 'q'));

    BString t;
    t.SetPool(&pool);
    t = long200.c_str();
    t += t.c_str();
    EXPECT_EQ(textOf(t), long200 + long200);

    BString u;
    u.SetPool(&pool);
    u = "abc";
    // 6 characters fit class 0, so this append stays in place and overwrites the source's own
    // terminator with its first character. The length must be fixed before copying, or the copy
    // would find no end.
    u += u;
    EXPECT_EQ(textOf(u), "abcabc");
}

TEST(BStringBuffer, CharConstructorInjectAndExtract)
{
    const BString a('a');
    EXPECT_EQ(textOf(a), "a");
    EXPECT_EQ(a.SizeClass(), 0);
    const BString zero('\0');
    ASSERT_TRUE(zero.HasText());
    EXPECT_EQ(textOf(zero), "");

    BString s("handed over");
    char* p = s.Extract();
    EXPECT_FALSE(s.HasText());
    EXPECT_EQ(s.SizeClass(), 4);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "handed over");

    // Inject adopts the pointer without copying. It knows no capacity, so the class is 4 although
    // this 11-character text started in class 0.
    s.Inject(p);
    EXPECT_EQ(s.c_str(), p);
    EXPECT_EQ(s.SizeClass(), 4);
    s += "!"; // class 4 always reallocates, releasing the injected block to the heap
    EXPECT_EQ(textOf(s), "handed over!");

    // Inject makes the string the owner, so the block must come from the allocator the string
    // releases to, and the test must not free q itself.
    char* q = StringAllocator{}.Allocate(3); // the general heap, as a string without pool uses
    std::memcpy(q, "hi", 3);
    BString fresh;
    fresh.Inject(q);
    EXPECT_EQ(textOf(fresh), "hi");
}

TEST_F(PooledString, PoolSuppliesAndTakesBackEveryBuffer)
{
    {
        BString s;
        s.SetPool(&pool);
        s = "pooled";
        EXPECT_GT(pool.GetBytesInUse(), 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s.c_str()) % 64, 0u);
        s += std::string(300, 'p').c_str();
        s.RemoveDots();
        s.Sprintf("%d", 42);
        EXPECT_EQ(textOf(s), "42");

        const BString copy(s);
        EXPECT_EQ(copy.GetPool(), nullptr);
        EXPECT_EQ(s.Left(1).GetPool(), nullptr);
        EXPECT_EQ(textOf(copy), "42");

        // The pool setting outlasts Extract, so the injected block still goes back to the pool
        // when s is destroyed at the end of this scope, before the final count.
        char* p = s.Extract();
        s.Inject(p);
    }
    EXPECT_EQ(pool.GetBytesInUse(), 0u);
}

// ---- queries and edits ----

TEST(BStringQuery, GetChar)
{
    // \xE9 is -23 as a signed char, and the cast below fixes that value where plain char is
    // unsigned. Index -1 means the last character; an index at the end gives 0.
    const BString s("ab\xE9");
    EXPECT_EQ(s.GetChar(0), 'a');
    EXPECT_EQ(s.GetChar(1), 'b');
    EXPECT_EQ(s.GetChar(-1), static_cast<signed char>('\xE9'));
    EXPECT_LT(s.GetChar(2), 0);
    EXPECT_EQ(s.GetChar(3), 0);
    EXPECT_EQ(BString().GetChar(0), 0);
    EXPECT_EQ(BString("").GetChar(-1), 0);
}

TEST(BStringQuery, FindResumesAfterAPreviousHit)
{
    // The second argument is the previous hit, not an inclusive start: 0 searches from the first
    // character, a positive value begins one past it. In "aXa" a search from 2 therefore skips the
    // "a" at index 2 and returns -1.
    EXPECT_EQ(BString("abca").Find("a", 0), 0);
    EXPECT_EQ(BString("abca").Find("a", 1), 3);
    const BString s("aXa");
    EXPECT_EQ(s.Find("a", 0), 0);
    EXPECT_EQ(s.Find("a", 1), 2);
    EXPECT_EQ(s.Find("a", 2), -1);
    EXPECT_EQ(s.Find("X", 0), 1);
    EXPECT_EQ(s.Find("z", 0), -1);
    EXPECT_EQ(s.Find("a", 50), -1);
    EXPECT_EQ(BString().Find("a", 0), -1);
}

TEST(BStringQuery, LeftAndRight)
{
    const BString s("abcdef");
    EXPECT_EQ(textOf(s.Left(2)), "ab");
    EXPECT_EQ(textOf(s.Right(2)), "ef");
    EXPECT_EQ(textOf(s.Left(6)), "abcdef");
    EXPECT_EQ(textOf(s.Left(0)), "");
    EXPECT_EQ(textOf(s.Right(99)), "abcdef");
    EXPECT_EQ(textOf(s.Left(99)), "abcdef");

    // Extracted pieces own an exact-size buffer outside the size classes, even when short.
    EXPECT_EQ(s.Left(2).SizeClass(), 4);
    EXPECT_EQ(s.Right(2).SizeClass(), 4);
    EXPECT_EQ(BString("").Right(0).SizeClass(), 4);

    // The two differ on an empty text: Left(0) gives a string without text, Right(0) an empty one.
    EXPECT_FALSE(BString("").Left(0).HasText());
    EXPECT_FALSE(BString().Left(1).HasText());
    EXPECT_EQ(textOf(BString("").Right(0)), "");
    EXPECT_FALSE(BString().Right(0).HasText());
}

TEST(BStringQuery, IsSubString)
{
    const BString s("Grand Piano");
    EXPECT_TRUE(s.IsSubString(BString("Piano"), true));
    EXPECT_FALSE(s.IsSubString(BString("piano"), true));
    EXPECT_TRUE(s.IsSubString(BString("PIANO"), false));
    EXPECT_FALSE(s.IsSubString(BString("Organ"), false));
    EXPECT_FALSE(s.IsSubString(BString(), false));
    EXPECT_FALSE(BString().IsSubString(s, true));
}

TEST(BStringQuery, WhiteSpaceAndDots)
{
    BString s("a b\tc\nd");
    s.ConvertWS2Underscores();
    EXPECT_EQ(textOf(s), "a_b_c_d");

    BString v("1.2.3.");
    v.RemoveDots();
    EXPECT_EQ(textOf(v), "123");
    // RemoveDots leaves its result in a buffer of unrecorded size, so even 3 characters report
    // class 4.
    EXPECT_EQ(v.SizeClass(), 4);

    BString none;
    none.RemoveDots();
    none.ConvertWS2Underscores();
    EXPECT_FALSE(none.HasText());
}

// ---- formatting ----

TEST(BStringFormat, FileSizesInBothForms)
{
    // A size moves to MB or GB once it passes half of that unit: 524288 is still 512.00 kB, one
    // byte more is 0.50 MB. The kB form begins only above 1024 bytes.
    const struct {
        unsigned long size;
        bool noGigabytes;
        const char* text;
    } rows[] = {
        {0, false, "0"},
        {1024, false, "1024"},
        {1025, false, "1.00 kB"},
        {524288, false, "512.00 kB"},
        {524289, false, "0.50 MB"},
        {536870912, false, "512.00 MB"},
        {536870913, false, "0.50 GB"},
        {536870913, true, "512.00 MB"},
        {3221225472UL, false, "3.00 GB"},
    };
    for (const auto& row : rows) {
        BString s;
        s.FormatFileSize(static_cast<double>(row.size), row.noGigabytes);
        EXPECT_EQ(textOf(s), row.text) << row.size;
        EXPECT_EQ(BString::formatFileSize(row.size, row.noGigabytes), row.text) << row.size;
    }
}

TEST(BStringFormat, HugeFileSizesKeepEveryDigit)
{
    // With noGigabytes a huge size prints hundreds of digits; none may be cut off or overrun.
    BString s;
    s.FormatFileSize(1e300, true);
    // 1048576 is a power of two, so the division is exact and adds no rounding of its own. The
    // text has 294 digits before the point and 300 characters in all.
    const std::string expected = fmtFixed(1e300 / 1048576.0) + " MB";
    EXPECT_EQ(textOf(s), expected);
    EXPECT_GT(expected.size(), 290u);
}

TEST(BStringFormat, TimesAndFloats)
{
    // The unit is chosen before rounding: 59.999 is below 60, so it prints as 60.00s and not as
    // 1m0.0s. There is no hour form, so 3600 gives 60m0.0s.
    const struct {
        float seconds;
        const char* text;
    } times[] = {{0.25f, "250.0ms"}, {0.5f, "0.50s"}, {59.5f, "59.50s"}, {59.999f, "60.00s"}, {75.0f, "1m15.0s"},
        {3600.0f, "60m0.0s"}, {-0.004f, "-4.0ms"}};
    for (const auto& row : times) {
        BString s;
        s.FormatTime(row.seconds);
        EXPECT_EQ(textOf(s), row.text) << row.seconds;
    }

    // Here too the form is chosen first: 999.96 is below 1000, gets no k and rounds to 1000.0, one
    // character wider than the other plain numbers.
    const struct {
        float x;
        const char* text;
    } floats[] = {{1500.0f, "  1.5k"}, {12.25f, " 12.2"}, {0.5f, " 0.50"}, {999.96f, "1000.0"}, {-3.0f, "-3.00"}};
    for (const auto& row : floats) {
        BString s;
        s.FormatFloat(row.x);
        EXPECT_EQ(textOf(s), row.text) << row.x;
    }
}

TEST(BStringFormat, MakeNumInputSafe)
{
    // Spaces are dropped, the comma becomes a point and E becomes e. Null gives an empty text, and
    // input longer than 511 characters is cut there.
    EXPECT_STREQ(BString::MakeNumInputSafe(" 1,5 E3 "), "1.5e3");
    EXPECT_STREQ(BString::MakeNumInputSafe(""), "");
    EXPECT_STREQ(BString::MakeNumInputSafe(nullptr), "");
    const std::string longInput(600, '7');
    EXPECT_EQ(std::string(BString::MakeNumInputSafe(longInput.c_str())), std::string(511, '7'));
}

// Regression: one static buffer served every thread, so parallel callers read each other's text.
TEST(BStringFormat, MakeNumInputSafeKeepsEachThreadsText)
{
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            const std::string input = " " + std::to_string(t) + ",25 E" + std::to_string(t);
            const std::string expected = std::to_string(t) + ".25e" + std::to_string(t);
            for (int i = 0; i < 20000; ++i) {
                const char* out = BString::MakeNumInputSafe(input.c_str());
                // Yielding between the call and the comparison gives other threads time to write
                // their text, so a shared buffer would show up as a mismatch.
                std::this_thread::yield();
                if (expected != out)
                    ++wrong[t];
            }
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(BStringFormat, SprintfKeepsAtMost131070Characters)
{
    const std::string big(200000, 'w');
    BString s;
    s.Sprintf("%s", big.c_str());
    ASSERT_TRUE(s.HasText());
    EXPECT_EQ(s.Length(), 131070);
    EXPECT_EQ(s.SizeClass(), 4);

    BString small(std::string(40, 'x').c_str());
    const char* buffer = small.c_str();
    small.Sprintf("%d-%s", 7, "seven");
    EXPECT_EQ(small.c_str(), buffer);
    EXPECT_EQ(textOf(small), "7-seven");
}

TEST(BStringFormat, SprintfFromManyThreadsNeverMixesResults)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            BString s;
            for (int i = 0; i < kRounds; ++i) {
                // Padding of t * 10 characters gives each thread its own text length, so a mixed
                // result differs in more than digits. The temporary std::string lives until the
                // call returns.
                s.Sprintf("thread %d round %d %s", t, i, std::string(static_cast<size_t>(t * 10), 'z').c_str());
                const std::string expected = "thread " + std::to_string(t) + " round " + std::to_string(i) + " "
                    + std::string(static_cast<size_t>(t * 10), 'z');
                if (textOf(s) != expected)
                    ++failures[static_cast<size_t>(t)];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << "thread " << t;
}

// ---- stream form ----

struct StreamFixture {
    MemoryStorage storage;
    Stream stream{&storage};
    StreamFixture() { storage.init(IStorage::eAccessReadWrite, 64, static_cast<size_t>(64)); }
    std::string written()
    {
        // The current position marks the end of the written bytes, so call this before the storage
        // is rewound; after a seek to 0 it would return an empty string.
        return std::string(reinterpret_cast<const char*>(storage.getData()), static_cast<size_t>(storage.getPos64()));
    }
};

TEST(BStringStream, StoredBytesAreExact)
{
    // A record is a 4-byte length in the stream's byte order, then the text without terminator.
    // Length FFFFFFFF means no text and 0 an empty one. The expected bytes carry an explicit
    // count, since a std::string built from the literal alone would stop at the first zero byte.
    const struct {
        BString value;
        OV::GP::Endian::eByteOrder order;
        std::string bytes;
    } rows[] = {
        {BString(), OV::GP::Endian::eLittleEndian, std::string("\xFF\xFF\xFF\xFF", 4)},
        {BString(""), OV::GP::Endian::eLittleEndian, std::string("\0\0\0\0", 4)},
        {BString("abc"), OV::GP::Endian::eLittleEndian, std::string("\x03\0\0\0abc", 7)},
        {BString("abc"), OV::GP::Endian::eBigEndian, std::string("\0\0\0\x03" "abc", 7)},
    };
    for (const auto& row : rows) {
        StreamFixture f;
        f.stream.setByteOrder(row.order);
        row.value.Store(f.stream);
        EXPECT_EQ(f.written(), row.bytes) << textOf(row.value);

        f.storage.seek64(0, IStorage::eSeekBegin);
        BString back("previous text");
        EXPECT_TRUE(back.Retrieve(f.stream));
        EXPECT_EQ(back.HasText(), row.value.HasText());
        EXPECT_EQ(textOf(back), textOf(row.value));
    }
}

TEST(BStringStream, LongTextRoundTrips)
{
    const std::string text(3 * 1024 * 1024 + 17, 'L');
    StreamFixture f;
    BString(text.c_str()).Store(f.stream);
    f.storage.seek64(0, IStorage::eSeekBegin);
    BString back;
    ASSERT_TRUE(back.Retrieve(f.stream));
    EXPECT_EQ(back.SizeClass(), 4);
    EXPECT_EQ(textOf(back), text);
}

// A stored length beyond the data used to be trusted: the read ran short and the string kept an
// allocation the size of whatever the length claimed.
TEST(BStringStream, TruncatedOrCorruptRecordFailsCleanly)
{
    // Read low byte first, "body short" claims 10 bytes with 3 present, "huge length" claims
    // 2147483647, and the last row 2097153 with 1000 present.
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"no bytes", std::string()},
        {"half a length", std::string("\x05\0", 2)},
        {"body short", std::string("\x0A\0\0\0abc", 7)},
        {"huge length", std::string("\xFF\xFF\xFF\x7F" "abc", 7)},
        {"large length just past the data", std::string("\x01\x00\x20\x00", 4) + std::string(1000, 'd')},
    };
    for (const auto& row : rows) {
        BPoolMemInstance<PMThreadSync::None> pool;
        ASSERT_TRUE(pool.AddNewArena());
        std::string data = row.bytes;
        MemoryStorage storage;
        storage.init(IStorage::eAccessRead, data.data(), data.size());
        Stream stream(&storage);

        BString s;
        s.SetPool(&pool);
        // The old text puts a buffer in the pool first, so a count of 0 afterwards shows that the
        // failed Retrieve released it too. An arena count still at 1 shows that the claimed length
        // did not make the pool grow.
        s = "old";
        EXPECT_FALSE(s.Retrieve(stream)) << row.name;
        EXPECT_FALSE(s.HasText()) << row.name;
        EXPECT_EQ(pool.GetBytesInUse(), 0u) << row.name;
        EXPECT_EQ(pool.GetArenaCount(), 1u) << row.name;
    }
}

TEST(BStringStream, RetrieveFromAFailedStorageFails)
{
    StreamFixture f;
    BString("abc").Store(f.stream);
    // The record is intact and the position is back at its start, so the failure below can come
    // only from the storage's error state.
    f.storage.seek64(0, IStorage::eSeekBegin);
    f.storage.seek64(-1, IStorage::eSeekBegin); // refused: the storage is now in error
    ASSERT_TRUE(f.storage.hasError());
    BString s("old");
    EXPECT_FALSE(s.Retrieve(f.stream));
    EXPECT_FALSE(s.HasText());

    Stream detached(nullptr);
    EXPECT_FALSE(s.Retrieve(detached));
}

} // namespace
