/*
 * Checks the byte layout that Stream gives to numbers, strings and booleans, and that the same
 * bytes read back to the same values. Sink collects what a stream writes and Source feeds bytes to
 * a reading stream, so round trips pass from one to the other with the same byte order. CallLog
 * replaces real storage where the number and size of the storage calls matter. Short, damaged or
 * absent data is expected to give zeros or shortened strings, with the storage state telling of
 * the failure.
 */
#include "gp/Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"

using OV::GP::Endian;
using OV::GP::IStorage;
using OV::GP::MemoryStorage;
using OV::GP::MemoryStream;
using OV::GP::Stream;

namespace {

using Bytes = std::vector<unsigned char>;

// A growing memory stream; bytes() is what has been written so far.
struct Sink {
    explicit Sink(Endian::eByteOrder order = Endian::eLittleEndian)
    {
        stream.init(IStorage::eAccessReadWrite, 0, std::size_t(64));
        stream.setByteOrder(order);
    }
    // The write position serves as the length, so this holds as long as the test has not moved the
    // position back.
    Bytes bytes()
    {
        const auto& s = stream.getMemoryStorage();
        const auto n = static_cast<std::size_t>(s.getPos64());
        return Bytes(s.getData(), s.getData() + n);
    }
    MemoryStream stream;
};

// A stream reading fixed bytes.
struct Source {
    // The bytes are moved into the member first, and the storage is then given the member's
    // buffer, which lives as long as the storage does.
    explicit Source(Bytes b, Endian::eByteOrder order = Endian::eLittleEndian) : data(std::move(b))
    {
        storage.init(IStorage::eAccessRead, data.data(), data.size());
        stream.setByteOrder(order);
    }
    // The order of these members matters: the stream takes the address of the storage, and the
    // storage is set up on the data, so they are destroyed in the reverse order.
    Bytes data;
    MemoryStorage storage;
    Stream stream{&storage};
};

// Records the size of each call the stream makes.
class CallLog : public IStorage {
public:
    // No init opens this storage, so the good state is set by hand.
    CallLog() { m_state = eStateGood; }
    // Delivering nothing makes each read come up short, so values read as zero and a string's
    // count reads as 0.
    std::size_t read(void*, std::size_t count) override
    {
        reads.push_back(count);
        return 0;
    }
    // Claiming the full count makes each write look complete to the stream.
    std::size_t write(const void*, std::size_t count) override
    {
        writes.push_back(count);
        return count;
    }
    std::int64_t getPos64() const override { return 0; }
    void seek64(std::int64_t, eSeekMode) override {}
    std::vector<std::size_t> reads, writes;
};

// One write, the bytes it must give in either order, and a check that reads them back.
struct TypedCase {
    const char* name;
    std::function<void(Stream&)> write;
    Bytes little, big;
    std::function<bool(Stream&)> readsBack;
};

} // namespace

TEST(Stream, TypedValuesLayOutInEachByteOrderAndReadBack)
{
    // The float cases show the IEEE bit patterns: 1.0f is 0x3F800000 and -2.0 is
    // 0xC000000000000000. Single bytes and raw data carry the same expectation twice because byte
    // order does not apply to them.
    const std::vector<TypedCase> cases = {
        {"u32", [](Stream& s) { s.writeU32(0x11223344u); }, {0x44, 0x33, 0x22, 0x11}, {0x11, 0x22, 0x33, 0x44},
         [](Stream& s) { return s.readU32() == 0x11223344u; }},
        {"s16", [](Stream& s) { s.writeS16(-2); }, {0xFE, 0xFF}, {0xFF, 0xFE},
         [](Stream& s) { return s.readS16() == -2; }},
        {"u64", [](Stream& s) { s.writeU64(0x0102030405060708ull); }, {8, 7, 6, 5, 4, 3, 2, 1}, {1, 2, 3, 4, 5, 6, 7, 8},
         [](Stream& s) { return s.readU64() == 0x0102030405060708ull; }},
        {"f32", [](Stream& s) { s.writeF32(1.0f); }, {0x00, 0x00, 0x80, 0x3F}, {0x3F, 0x80, 0x00, 0x00},
         [](Stream& s) { return s.readF32() == 1.0f; }},
        {"f64", [](Stream& s) { s.writeF64(-2.0); }, {0, 0, 0, 0, 0, 0, 0, 0xC0}, {0xC0, 0, 0, 0, 0, 0, 0, 0},
         [](Stream& s) { return s.readF64() == -2.0; }},
        {"s8 never swapped", [](Stream& s) { s.writeS8(-1); }, {0xFF}, {0xFF},
         [](Stream& s) { return s.readS8() == -1; }},
        {"raw never swapped", [](Stream& s) { s.writeRaw("\x01\x02\x03", 3); }, {1, 2, 3}, {1, 2, 3},
         [](Stream& s) { return s.readU8() == 1 && s.readU8() == 2 && s.readU8() == 3; }},
    };
    for (const auto& c : cases) {
        for (auto order : {Endian::eLittleEndian, Endian::eBigEndian}) {
            SCOPED_TRACE(std::string(c.name) + (order == Endian::eLittleEndian ? " little" : " big"));
            Sink sink(order);
            c.write(sink.stream);
            const Bytes written = sink.bytes();
            EXPECT_EQ(written, order == Endian::eLittleEndian ? c.little : c.big);
            // The bytes just written are the input here, so reading is checked against the same
            // order as writing.
            Source source(written, order);
            EXPECT_TRUE(c.readsBack(source.stream));
        }
    }
}

TEST(Stream, AnyByteOrderOtherThanOneSwaps)
{
    // The value 7 acts like big-endian: 0x1234 is stored as 12 34.
    Sink sink(static_cast<Endian::eByteOrder>(7));
    sink.stream.writeU16(0x1234);
    EXPECT_EQ(sink.bytes(), (Bytes{0x12, 0x34}));
}

TEST(Stream, StringsUseTheirStoredForms)
{
    struct Case {
        const char* name;
        Endian::eByteOrder order;
        std::function<void(Stream&)> write;
        Bytes expected;
    };
    // A stored string is a 32-bit count in the stream's byte order and then the contents, with no
    // terminator. Wide strings take UTF-8 and store UTF-16, and their count is in 16-bit units:
    // the one character F0 9D 84 9E becomes D834 DD1E and counts as 2. The literal "a\xFF" "b" is
    // split because the b would otherwise be read as part of the hex escape.
    const std::vector<Case> cases = {
        {"text", Endian::eLittleEndian, [](Stream& s) { s.writeString("abc"); }, {3, 0, 0, 0, 'a', 'b', 'c'}},
        {"text big", Endian::eBigEndian, [](Stream& s) { s.writeString("abc"); }, {0, 0, 0, 3, 'a', 'b', 'c'}},
        {"bytes keep zeros", Endian::eLittleEndian, [](Stream& s) { s.writeString(std::string("a\0b", 3)); },
         {3, 0, 0, 0, 'a', 0, 'b'}},
        {"empty text", Endian::eLittleEndian, [](Stream& s) { s.writeString(""); }, {0, 0, 0, 0}},
        {"empty wide", Endian::eLittleEndian, [](Stream& s) { s.writeWString(""); }, {0, 0, 0, 0}},
        {"wide", Endian::eLittleEndian, [](Stream& s) { s.writeWString("a\xC3\xA9"); },
         {2, 0, 0, 0, 'a', 0, 0xE9, 0}},
        {"wide big", Endian::eBigEndian, [](Stream& s) { s.writeWString("a\xC3\xA9"); },
         {0, 0, 0, 2, 0, 'a', 0, 0xE9}},
        {"wide ascii", Endian::eLittleEndian, [](Stream& s) { s.writeWString("ab"); }, {2, 0, 0, 0, 'a', 0, 'b', 0}},
        {"wide ascii big", Endian::eBigEndian, [](Stream& s) { s.writeWString("ab"); }, {0, 0, 0, 2, 0, 'a', 0, 'b'}},
        {"wide keeps zeros", Endian::eLittleEndian, [](Stream& s) { s.writeWString(std::string("a\0", 2)); },
         {2, 0, 0, 0, 'a', 0, 0, 0}},
        {"wide surrogate pair", Endian::eLittleEndian, [](Stream& s) { s.writeWString("\xF0\x9D\x84\x9E"); },
         {2, 0, 0, 0, 0x34, 0xD8, 0x1E, 0xDD}},
        {"wide drops ill-formed bytes", Endian::eLittleEndian, [](Stream& s) { s.writeWString("a\xFF" "b"); },
         {2, 0, 0, 0, 'a', 0, 'b', 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sink sink(c.order);
        c.write(sink.stream);
        EXPECT_EQ(sink.bytes(), c.expected);
    }
}

TEST(Stream, StringsReadBack)
{
    for (auto order : {Endian::eLittleEndian, Endian::eBigEndian}) {
        Sink sink(order);
        // The explicit length keeps the zero in the middle; a plain literal would end at it.
        const std::string bytes("x\0y", 3);
        sink.stream.writeString(bytes);
        sink.stream.writeWString("Gr\xC3\xBC\xC3\x9F \xF0\x9D\x84\x9E");
        sink.stream.writeString("");
        Source source(sink.bytes(), order);
        EXPECT_EQ(source.stream.readString(), bytes);
        EXPECT_EQ(source.stream.readWString(), "Gr\xC3\xBC\xC3\x9F \xF0\x9D\x84\x9E");
        EXPECT_EQ(source.stream.readString(), "");
        // The empty string's count is the last thing in the data, so reading it must land exactly
        // on the end without an error.
        EXPECT_EQ(source.storage.getState(), IStorage::eStateEnd);
    }
}

TEST(Stream, LongWideStringsTakeTheHeapPathWithTheSameResult)
{
    // The neighbouring lengths 1023 and 1024 would show an error of one unit at that size, and
    // 5000 goes well beyond it.
    for (std::size_t units : {1023u, 1024u, 5000u}) {
        SCOPED_TRACE(units);
        std::string text;
        // Mixing one-byte and two-byte characters makes the UTF-8 length differ from the unit
        // count: 1024 units come from 1536 bytes. It also keeps the text from being plain ASCII,
        // which is written by another route.
        for (std::size_t i = 0; i < units; ++i)
            text += (i % 2) ? "\xC3\xA9" : "q";
        Sink sink(Endian::eBigEndian);
        sink.stream.writeWString(text);
        // The count takes four bytes and each unit two, so 1024 units make 2052 bytes.
        EXPECT_EQ(sink.bytes().size(), 4 + 2 * units);
        Source source(sink.bytes(), Endian::eBigEndian);
        EXPECT_EQ(source.stream.readWString(), text);
    }
}

TEST(Stream, ShortCStringsAndBooleans)
{
    // The bytes are a zero length, a length of 3 with its text, and two booleans. The length here
    // is a single byte, unlike the four-byte count of readString.
    Source source({0x00, 0x03, 'a', 'b', 'c', 0x02, 0x00});
    // The caller owns the returned array and frees it with delete[], which this pointer type does.
    // A zero length still gives a terminated string, not null.
    std::unique_ptr<char[]> empty(source.stream.readShortCString());
    EXPECT_STREQ(empty.get(), "");
    std::unique_ptr<char[]> abc(source.stream.readShortCString());
    EXPECT_STREQ(abc.get(), "abc");
    // The byte read here is 2, so true is not limited to the 1 that writeBoolean stores.
    EXPECT_TRUE(source.stream.readBoolean());
    EXPECT_FALSE(source.stream.readBoolean());

    Sink sink;
    sink.stream.writeBoolean(true);
    sink.stream.writeBoolean(false);
    EXPECT_EQ(sink.bytes(), (Bytes{1, 0}));
}

TEST(Stream, ShortReadsYieldZerosAndTheStorageTells)
{
    Source value({0x11, 0x22});
    // The two bytes present fill the low half and the missing ones count as zero, giving
    // 0x00002211.
    EXPECT_EQ(value.stream.readU32(), 0x2211u);
    EXPECT_EQ(value.storage.getState(), IStorage::eStateError);

    // A string whose body is cut keeps its announced size, zeros where data was missing.
    Source text({5, 0, 0, 0, 'a', 'b'});
    // The count says 5 but two bytes follow, so three zeros fill the rest.
    EXPECT_EQ(text.stream.readString(), std::string("ab\0\0\0", 5));
    EXPECT_EQ(text.storage.getState(), IStorage::eStateError);

    // A damaged count far beyond the data allocates no more than one piece.
    Source huge({0xF0, 0xFF, 0xFF, 0xFF, 'x', 'y', 'z'});
    const std::string cut = huge.stream.readString();
    // The count reads as 0xFFFFFFF0, close to 4 GiB, while the bound here is 1 MiB. Just the upper
    // bound is checked, along with the bytes that were really there.
    EXPECT_LE(cut.size(), std::size_t(1) << 20);
    EXPECT_EQ(cut.substr(0, 3), "xyz");
    EXPECT_EQ(huge.storage.getState(), IStorage::eStateError);
    // The count is in units this time, and the four bytes present make the two characters.
    Source hugeWide({0xF0, 0xFF, 0xFF, 0xFF, 'x', 0, 'y', 0});
    EXPECT_EQ(hugeWide.stream.readWString().substr(0, 2), "xy");
    EXPECT_EQ(hugeWide.storage.getState(), IStorage::eStateError);

    // A stream without storage reads zeros and empty strings and drops what is written.
    Stream detached(nullptr);
    EXPECT_EQ(detached.readU64(), 0u);
    EXPECT_EQ(detached.readString(), "");
    detached.writeString("ignored");
}

TEST(Stream, EachOperationIsOneStorageCallAndStringsTwo)
{
    CallLog log;
    Stream s(&log);
    // In the expected sizes, 1, 2, 4, 8, 8 are the numbers. The text "ab" gives 4 and 2, and the
    // empty string just its count of 4. The wide "ab" gives a single 8, which is 4 for the count
    // and two units of 2, and the accented letter gives 4 and then 2.
    s.writeU8(1);
    s.writeU16(1);
    s.writeU32(1);
    s.writeU64(1);
    s.writeF64(1);
    s.writeString("ab");
    s.writeString("");
    s.writeWString("ab");
    s.writeWString("\xc3\xa9");
    // Plain ASCII wide text goes out with its count in one write; other text in two.
    EXPECT_EQ(log.writes, (std::vector<std::size_t>{1, 2, 4, 8, 8, 4, 2, 4, 8, 4, 2}));
    s.readU32();
    s.readF32();
    s.readString(); // length 0 as delivered zeros: no body read
    EXPECT_EQ(log.reads, (std::vector<std::size_t>{4, 4, 4}));
}
