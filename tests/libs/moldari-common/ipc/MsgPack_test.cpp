// The msgpack subset of the creation-tool link: the writer's shortest forms byte for byte, values
// read back, and damaged or hostile input refused instead of misread.

#include "moldari/ipc/MsgPack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace std::string_literals;
using ov::moldari::ipc::MsgPackReader;
using ov::moldari::ipc::MsgPackTypeError;
using ov::moldari::ipc::MsgPackWriter;

// The loop variable must be unsigned: with a signed char, a byte from 0x80 up would give a
// negative index into digits.
std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(MsgPack, WriterTakesTheShortestForms)
{
    struct Case {
        std::int64_t value;
        const char* bytes;
    };
    // The values sit at the edges between forms: 127 and -32 still fit in one byte, while 128 and
    // -33 need a type byte in front. -40000 is below the 16-bit minimum of -32768 and so takes
    // four bytes.
    const Case ints[] = {
        {0, "00"},          {127, "7f"},        {128, "cc80"},         {255, "ccff"},
        {256, "cd0100"},    {65536, "ce00010000"}, {1ll << 32, "cf0000000100000000"},
        {-1, "ff"},         {-32, "e0"},        {-33, "d0df"},         {-129, "d1ff7f"},
        {-40000, "d2ffff63c0"},
    };
    for (const Case& c : ints) {
        SCOPED_TRACE(c.value);
        MsgPackWriter w;
        w.sint(c.value);
        EXPECT_EQ(hex(w.bytes()), c.bytes);
        // Reading the same bytes back proves the value survives, and atEnd that the reader
        // consumed neither less nor more than was written.
        MsgPackReader r(w.bytes().data(), w.bytes().size());
        EXPECT_EQ(r.readInt(), c.value);
        EXPECT_TRUE(r.atEnd());
    }
    MsgPackWriter w;
    w.array(2);
    w.str("ab");
    // A text of 32 bytes is one too long for the single-byte header, which holds lengths up to 31.
    w.str(std::string(32, 'x'));
    w.boolean(true);
    w.nil();
    w.array(16);
    EXPECT_EQ(hex(w.bytes()).substr(0, 18), "92a26162d920787878");
    // Six bytes, or 12 hex digits, come before the 32 letters, which take another 64; the rest is
    // true, nil and the header for 16 elements.
    EXPECT_EQ(hex(w.bytes()).substr(12 + 64), "c3c0dc0010");
}

TEST(MsgPack, ReaderTakesBinAsTextAndRefusesOtherShapes)
{
    const std::string bin = "\xc4\x02hi";
    MsgPackReader r(bin.data(), bin.size());
    EXPECT_EQ(r.readString(), "hi");

    struct Case {
        const char* name;
        std::string bytes;
        int read; // 0 array, 1 text, 2 integer, 3 boolean, 4 skip
    };
    // The literal "\xa5" "abc" is split because a, b and c would otherwise be read as further hex
    // digits of the escape.
    const Case refused[] = {
        {"text cut short", "\xa5" "abc", 1},
        {"array longer than the data", "\xdd\xff\xff\xff\xff\x01", 0},
        {"integer where a text is", "\x05", 1},
        {"text where an integer is", "\xa1x", 2},
        {"integer where a boolean is", "\x01", 3},
        {"unsigned beyond the signed range", "\xcf\xff\xff\xff\xff\xff\xff\xff\xff", 2},
        {"the unused byte", "\xc1", 4},
        {"nothing at all", "", 0},
        {"nesting beyond the limit", std::string(200, '\x91').append(1, '\x01'), 4},
        {"map cut short", "\x81\x01", 4},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        MsgPackReader in(c.bytes.data(), c.bytes.size());
        auto read = [&] {
            switch (c.read) {
            case 0: in.readArray(); break;
            case 1: in.readString(); break;
            case 2: in.readInt(); break;
            case 3: in.readBool(); break;
            default: in.skip(); break;
            }
        };
        // All refusals share one exception type, so a caller needs a single handler for wrong
        // types and damaged data alike.
        EXPECT_THROW(read(), MsgPackTypeError);
    }

    // Skipping passes over every kind of value, nested ones whole.
    const std::string mixed = "\x92\x82\xa1k\xcb\x01\x02\x03\x04\x05\x06\x07\x08\x01\x90\xd6\x01\x00\x00\x00\x00\x2a"s;
    MsgPackReader in(mixed.data(), mixed.size());
    // One call must pass the whole outer array, with the map and empty array inside it; a skip
    // that stopped early would not leave 42 as the next value.
    in.skip();
    EXPECT_EQ(in.readInt(), 42);
    EXPECT_TRUE(in.atEnd());
}

} // namespace
