/*
 * Exercises the SER chunk format against in-memory streams: two small classes are written and read
 * back, and raw bytes are checked at fixed offsets or altered to provoke errors. The helpers
 * WriteChunk and ReadChunk carry an object through a chunk, while Build records hand-written
 * bytes, which lets the tests form streams the writer itself would not produce. Later tests cover
 * nested and skipped chunks, the search for the first instrument, enumeration tables, counts and
 * presence bitmaps. The last ones check the read and write contexts, and how progress, cancelling
 * and exceptions travel between a read and its dialog.
 */
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/BSerializableStructured.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ProgressGlue.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/SerArray.h"
#include "Engine/Serialization/SerQGLCallback.h"
#include "Engine/Serialization/WriteContext.h"

#include "gp/MemoryStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <span>
#include <vector>

#include "../EngineTestFixture.h"
#include "../SerTestSupport.h"

namespace {

using OV::GP::Endian;
using tessora::test::SerBytes;
using tessora::test::SerReader;
using tessora::test::SerWriter;

// A structured class whose three sections each hold one value.
class Structured : public SER::BSerializableStructured {
public:
    // Stored in the first two bytes of the chunk, where the tests look for 0x45 and where a
    // changed value makes the read fail.
    std::uint16_t getSerType() const override { return 0x45; }
    std::uint16_t getStructVersion() const override { return 0x11; }
    void preWrite(SER::WriteContext&) override { events.push_back("preWrite"); }
    void postWrite() override { events.push_back("postWrite"); }
    void preRead() override { events.push_back("preRead"); }
    void postRead(std::uint16_t version, SER::ReadContext&) override
    {
        events.push_back("postRead");
        postReadVersion = version;
    }
    // The read hooks log their names in events, so a test can check the order in which the base
    // class calls them. The version is kept twice, here and in postRead, to show that both receive
    // the number stored in the data.
    void doReadPrivPars(OV::GP::Stream& s, std::uint16_t v, SER::ReadContext&) override
    {
        events.push_back("priv");
        readVersion = v;
        b = s.readF32();
    }
    void doReadPubPars(OV::GP::Stream& s, std::uint16_t, SER::ReadContext&) override
    {
        events.push_back("pub");
        a = s.readS32();
    }
    // Must read in the order doWriteChildren writes, because the fields in the section carry no
    // tags: flag, then big, then wide.
    void doReadChildren(OV::GP::Stream& s, std::uint16_t, SER::ReadContext&) override
    {
        events.push_back("children");
        flag = s.readBoolean();
        big = s.readU64();
        wide = s.readWString();
    }
    // The three write hooks are const and cannot append to events, which is why a write logs only
    // preWrite and postWrite.
    void doWritePrivPars(OV::GP::Stream& s, SER::WriteContext&) const override { s.writeF32(b); }
    void doWritePubPars(OV::GP::Stream& s, SER::WriteContext&) const override { s.writeS32(a); }
    void doWriteChildren(OV::GP::Stream& s, SER::WriteContext&) const override
    {
        s.writeBoolean(flag);
        s.writeU64(big);
        s.writeWString(wide);
    }

    std::int32_t a = 0;
    float b = 0;
    bool flag = false;
    std::uint64_t big = 0;
    // Held as UTF-8 here but stored as a four-byte length and two-byte units, so the size in the
    // stream differs from wide.size().
    std::string wide;
    std::uint16_t readVersion = 0;
    std::uint16_t postReadVersion = 0;
    std::vector<std::string> events;
};

// A plain class with one value.
class Plain : public SER::BSerializable {
public:
    std::uint16_t getSerType() const override { return 0x2d; }
    std::uint16_t getStructVersion() const override { return 3; }
    void doRead(OV::GP::Stream& s, std::uint16_t, SER::ReadContext&) override
    {
        // Counts entries into the body, so a test can tell data refused beforehand from data read
        // and then rejected.
        ++reads;
        value = s.readU32();
    }
    void doWrite(OV::GP::Stream& s, SER::WriteContext&) const override { s.writeU32(value); }
    std::uint32_t value = 0;
    int reads = 0;
};

// Puts four bytes together, lowest first, whatever the byte order of the host. The top byte is
// cast before its shift because a promoted int would run into the sign bit. Nothing checks the
// range, so at + 3 must lie inside b; the tests assert the size first where they use it.
std::uint32_t LE32(const SerBytes& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Writes the object as a single chunk and returns the raw bytes. The empty chunk stack shows that
// the chunk opened by the write was also closed, so its length has been filled in.
template <class T>
SerBytes WriteChunk(T& object, Endian::eByteOrder order = Endian::eLittleEndian)
{
    SerWriter w(0, BFileName(), order);
    SER::CHUNKED::Write(w.stream, object, w.context);
    EXPECT_TRUE(w.context.chunkStack.empty());
    return w.bytes();
}

// Takes the same byte order the bytes were written in; the caller has to pass it. Exceptions go
// through to the caller, which the tests on damaged data depend on.
template <class T>
void ReadChunk(const SerBytes& bytes, T& object, Endian::eByteOrder order = Endian::eLittleEndian)
{
    SerReader r(bytes, false, BFileName(), order);
    SER::CHUNKED::Read(r.stream, object, r.context);
}

// Hands the stream and context to the body and returns whatever it wrote. Nothing is validated
// here, so wrong lengths and incomplete chunks can be built on purpose.
SerBytes Build(const std::function<void(OV::GP::Stream&, SER::WriteContext&)>& body)
{
    SerWriter w;
    body(w.stream, w.context);
    return w.bytes();
}

TEST(Serialization, StructuredChunkLayoutAndRoundTrip)
{
    Structured out;
    out.a = -7;
    out.b = 2.5f;
    out.flag = true;
    out.big = 0x0102030405060708ull;
    out.wide = "Grüße";
    const SerBytes bytes = WriteChunk(out);
    EXPECT_EQ(out.events, (std::vector<std::string>{"preWrite", "postWrite"}));
    // id, length, flag, version, then private (f32), public (s32), children with their lengths.
    const std::size_t children = 1 + 8 + 4 + 2 * 5;
    // With five two-byte units in the string, children is 1 + 8 + 4 + 10 = 23 and the whole chunk
    // 6 + 3 + 8 + 8 + 27 = 52 bytes.
    ASSERT_EQ(bytes.size(), 6u + 3u + (4 + 4) + (4 + 4) + (4 + children));
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x45);
    // The length in the header leaves out the six header bytes themselves: 52 - 6 = 46.
    EXPECT_EQ(LE32(bytes, 2), bytes.size() - 6);
    EXPECT_EQ(bytes[6], 1);
    EXPECT_EQ(bytes[7] | bytes[8] << 8, 0x11);
    // The section lengths sit at 9, 17 and 25: the first follows the six header bytes and three
    // for flag and version, and the next two each lie one length plus a four-byte value further
    // on.
    EXPECT_EQ(LE32(bytes, 9), 4u);
    EXPECT_EQ(LE32(bytes, 17), 4u);
    EXPECT_EQ(LE32(bytes, 25), children);

    Structured in;
    ReadChunk(bytes, in);
    EXPECT_EQ(in.a, -7);
    EXPECT_EQ(in.b, 2.5f);
    EXPECT_TRUE(in.flag);
    EXPECT_EQ(in.big, out.big);
    EXPECT_EQ(in.wide, "Grüße");
    EXPECT_EQ(in.readVersion, 0x11);
    EXPECT_EQ(in.postReadVersion, 0x11);
    // preRead comes before any section and postRead after the last one. Private data is read
    // before public data, so a hook may rely on what the earlier sections have set.
    EXPECT_EQ(in.events, (std::vector<std::string>{"preRead", "priv", "pub", "children", "postRead"}));
}

TEST(Serialization, BigEndianBodiesReadToTheSameObject)
{
    Structured out;
    out.a = 0x12345678;
    out.b = -1.25f;
    out.flag = true;
    out.big = 0x1122334455667788ull;
    out.wide = "Zone ∆";
    // The same object is written in both orders. Only multi-byte values are turned round, so the
    // sizes must agree while the bytes differ.
    const SerBytes le = WriteChunk(out);
    const SerBytes be = WriteChunk(out, Endian::eBigEndian);
    ASSERT_EQ(le.size(), be.size());
    // The header follows the stream's order too: id 0x45 appears as 00 45, and the lengths and the
    // version also have their high byte first.
    EXPECT_EQ(be[0], 0x00);
    EXPECT_EQ(be[1], 0x45);
    EXPECT_EQ((be[2] << 24 | be[3] << 16 | be[4] << 8 | be[5]), static_cast<int>(be.size() - 6));
    EXPECT_EQ(be[6], 1);
    EXPECT_EQ(be[7] << 8 | be[8], 0x11);
    EXPECT_EQ((be[9] << 24 | be[10] << 16 | be[11] << 8 | be[12]), 4);
    EXPECT_NE(le, be);

    Structured fromLe, fromBe;
    ReadChunk(le, fromLe);
    ReadChunk(be, fromBe, Endian::eBigEndian);
    EXPECT_EQ(fromBe.a, fromLe.a);
    EXPECT_EQ(fromBe.b, fromLe.b);
    EXPECT_EQ(fromBe.flag, fromLe.flag);
    EXPECT_EQ(fromBe.big, fromLe.big);
    EXPECT_EQ(fromBe.wide, fromLe.wide);
    // Compared with the literal as well, since two reads that went wrong in the same way would
    // still agree with each other.
    EXPECT_EQ(fromBe.a, 0x12345678);
}

TEST(Serialization, DamagedOrForeignDataIsRefusedWithTheRightError)
{
    Structured out;
    const SerBytes good = WriteChunk(out);
    Plain plain;
    const SerBytes plainGood = WriteChunk(plain);

    // The damaged copies start from valid bytes and differ in one respect, so the error can be
    // traced to that change. Offset 0 is the low byte of the id, 6 the structured flag and 7 the
    // low byte of the version.
    SerBytes wrongId = good;
    wrongId[0] = 0x46;
    SerBytes future = good;
    future[7] = 0x12; // struct version one above the class's
    // One byte goes missing while the header still claims the full length, so the shortage shows
    // up in the body.
    SerBytes truncated(good.begin(), good.end() - 1);
    SerBytes notStructured = good;
    notStructured[6] = 0;
    // Three bytes hold the id and only the first of the four length bytes.
    SerBytes headerOnly(good.begin(), good.begin() + 3);
    SerBytes plainMarkedStructured = plainGood;
    plainMarkedStructured[6] = 1;

    struct Case {
        const char* name;
        const SerBytes* bytes;
        bool structured;
        int code;
    } cases[] = {
        {"wrong chunk id", &wrongId, true, SER::eSerFileCorrupt},
        {"newer struct version", &future, true, SER::eSerNewerApplicationNeeded},
        {"body cut short", &truncated, true, SER::eSerReadFailure},
        {"plain body for a structured class", &notStructured, true, SER::eSerFileCorrupt},
        {"header cut short", &headerOnly, true, SER::eSerReadFailure},
        {"structured body for a plain class", &plainMarkedStructured, false, SER::eSerFileCorrupt},
    };
    for (const Case& c : cases) {
        // Only BSerError is caught. An exception of another type leaves the test body and counts
        // as a failure, and a read that returns normally is reported by ADD_FAILURE.
        try {
            if (c.structured) {
                // A new object per case, so that values left by a partly finished read cannot
                // affect the next one.
                Structured in;
                ReadChunk(*c.bytes, in);
            } else {
                Plain in;
                ReadChunk(*c.bytes, in);
            }
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const SER::BSerError& e) {
            EXPECT_EQ(e.code(), c.code) << c.name;
        }
    }
}

TEST(Serialization, VersionsAndFlagsAtTheirLimits)
{
    // One above the current version fails before any data is read; the current one is read.
    auto body = [](std::uint16_t version) {
        return Build([&](OV::GP::Stream& s, SER::WriteContext&) {
            // The unstructured layout by hand: a false flag, the version, then the value. No chunk
            // header is written, because SER::Read is called directly below rather than through
            // CHUNKED.
            s.writeBoolean(false);
            s.writeU16(version);
            s.writeU32(99);
        });
    };
    Plain plain;
    {
        // Plain is at version 3, so 4 must be refused, and reads staying at 0 proves that doRead
        // was not entered.
        SerReader r(body(4));
        EXPECT_THROW(SER::Read(r.stream, plain, r.context), SER::BFutureVersion);
        EXPECT_EQ(plain.reads, 0);
    }
    {
        SerReader r(body(3));
        SER::Read(r.stream, plain, r.context);
        EXPECT_EQ(plain.value, 99u);
    }

    // Any non-zero flag byte is true; section lengths are ignored by readers.
    Structured out;
    out.a = 5;
    SerBytes bytes = WriteChunk(out);
    bytes[6] = 2;
    // Changes the low byte of a length from 4 to 127, and the next line turns another 4 into 0.
    // The value of a still arrives as 5, because the hooks consume what their fields need.
    bytes[9] = 0x7f;  // private section length
    bytes[17] = 0x00; // public section length
    Structured in;
    ReadChunk(bytes, in);
    EXPECT_EQ(in.a, 5);
}

TEST(Serialization, WritesToAFailedStreamAreRefused)
{
    OV::GP::MemoryStream closed; // never opened
    SER::WriteContext context(nullptr, BFileName(), 0, 0, 0);
    Plain plain;
    EXPECT_THROW(SER::Write(closed, plain, context), SER::BStreamBadWrite);
    EXPECT_THROW(SER::CHUNKED::Write(closed, plain, context), SER::BStreamBadWrite);

    // A fixed buffer too small for the body.
    unsigned char small[8];
    // The buffer holds 8 bytes, but a Plain chunk needs 6 for the header, 3 for flag and version
    // and 4 for the value, 13 in all. The header fits and the failure comes in the body.
    OV::GP::MemoryStream full;
    ASSERT_TRUE(full.init(OV::GP::IStorage::eAccessReadWrite, small, sizeof small));
    SER::WriteContext fullContext(nullptr, BFileName(), 0, 0, 0);
    EXPECT_THROW(SER::CHUNKED::Write(full, plain, fullContext), SER::BStreamBadWrite);

    SerWriter w;
    // With an empty stack there is no length position to go back to, so closing is an error even
    // on a stream that works.
    EXPECT_THROW(w.context.completeChunk(w.stream, 0x10), SER::BStreamBadWrite) << "no open chunk";
}

TEST(Serialization, NestedChunksCloseInReverseOrder)
{
    SerWriter w;
    w.context.createChunk(w.stream, 0x33);
    w.stream.writeU8(0xaa);
    w.context.createChunk(w.stream, 0x34);
    w.stream.writeU16(0xbbbb);
    EXPECT_EQ(w.context.chunkStack.size(), 2u);
    EXPECT_EQ(w.context.chunkStack.back().id, 0x34);
    // The outer header takes bytes 0 to 5 and 0xaa takes byte 6. The inner id is at 7 and 8, which
    // puts its length at 9.
    EXPECT_EQ(w.context.chunkStack.back().lengthPos, 9);
    w.context.completeChunk(w.stream, 0x34);
    // Closing takes the innermost open chunk whatever id is passed, so callers have to pair their
    // calls themselves.
    w.context.completeChunk(w.stream, 0x99); // the id is not compared
    EXPECT_TRUE(w.context.chunkStack.empty());
    const SerBytes b = w.bytes();
    ASSERT_EQ(b.size(), 6u + 1 + 6 + 2);
    // The outer length covers the inner chunk with its header: 1 + 6 + 2 = 9. The inner one counts
    // only its two bytes.
    EXPECT_EQ(LE32(b, 2), 9u);
    EXPECT_EQ(LE32(b, 9), 2u);

    SerReader r(b);
    // enterChunk consumes the header and returns the body length, leaving the stream on the first
    // body byte. skipChunk then passes the inner header and body together, 6 + 2 bytes, and ends
    // at 15.
    EXPECT_EQ(r.context.enterChunk(r.stream, 0x33), 9u);
    EXPECT_EQ(r.stream.readU8(), 0xaa);
    r.context.skipChunk(r.stream, 0x34);
    EXPECT_EQ(r.position(), static_cast<std::int64_t>(b.size()));
}

TEST(Serialization, SkippingChecksIdAndLength)
{
    const SerBytes b = Build([](OV::GP::Stream& s, SER::WriteContext& c) {
        c.createChunk(s, 0x48);
        s.writeU32(1);
        c.completeChunk(s, 0x48);
        s.writeU16(0x49);
        s.writeU32(100); // longer than what follows
        s.writeU32(0);
    });
    SerReader r(b);
    EXPECT_THROW(r.context.skipChunk(r.stream, 0x49), SER::BWrongChunk);
    // A fresh reader, so that the result does not depend on where the refused skip left the first
    // one.
    SerReader again(b);
    again.context.skipChunk(again.stream, 0x48);
    // Six header bytes and four of body. The chunk that starts here claims 100 bytes with only 4
    // behind its header, so skipping it has to fail.
    EXPECT_EQ(again.position(), 10);
    EXPECT_THROW(again.context.skipChunk(again.stream, 0x49), SER::BStreamBadRead);
}

// A structured chunk: flag, version, private and public sections of 3 and 2 bytes, and the
// children section around what `children` writes.
void StructuredChunk(OV::GP::Stream& s, SER::WriteContext& c, std::uint16_t id,
                     const std::function<void()>& children)
{
    c.createChunk(s, id);
    s.writeBoolean(true);
    s.writeU16(0x51);
    s.writeU32(3);
    s.writeU8(1);
    s.writeU8(2);
    s.writeU8(3);
    s.writeU32(2);
    s.writeU16(7);
    // The children's size is known only once they are written, so a zero holds the place and is
    // overwritten afterwards. The 4 subtracted below is the length field itself, which the stored
    // size does not include.
    const std::int64_t lengthPos = s.getStorage()->getPos64();
    s.writeU32(0); // children section length
    children();
    const std::int64_t end = s.getStorage()->getPos64();
    s.getStorage()->seek64(lengthPos, OV::GP::IStorage::eSeekBegin);
    s.writeU32(static_cast<std::uint32_t>(end - lengthPos - 4));
    // Back to the end before the chunk is closed; otherwise whatever is written next would land on
    // top of the children.
    s.getStorage()->seek64(end, OV::GP::IStorage::eSeekBegin);
    c.completeChunk(s, id);
}

TEST(Serialization, FirstInstrumentIsFoundThroughMultiSlotListAndSlot)
{
    std::int64_t bodyAt = -1;
    const SerBytes multi = Build([&](OV::GP::Stream& s, SER::WriteContext& c) {
        StructuredChunk(s, c, 0x03, [&] {
            c.createChunk(s, 0x48); // routing: skipped
            s.writeU32(0xdeadbeef);
            c.completeChunk(s, 0x48);
            c.createChunk(s, 0x37);
            s.writeU8(0);
            // The slot bitmap has eight bytes, lowest bit first. 0x24 in the second byte has bits
            // 2 and 5 set, giving slots 8 + 2 = 10 and 8 + 5 = 13. Only slots whose bit is set
            // have a chunk after the bitmap, in ascending order.
            s.writeU8(0x24); // slots 10 and 13
            for (int i = 0; i < 6; ++i)
                s.writeU8(0);
            StructuredChunk(s, c, 0x29, [&] { // slot 10: no instruments
                // A list with count zero must not end the search; the scan has to go on to the
                // next slot.
                c.createChunk(s, 0x36);
                s.writeU16(0);
                c.completeChunk(s, 0x36);
            });
            StructuredChunk(s, c, 0x29, [&] { // slot 13: one
                c.createChunk(s, 0x36);
                s.writeU16(1);
                s.writeS16(4);
                // The expected stopping point lies after the count and the instrument's 16-bit
                // index, on the first byte of its body, so a read can start there directly.
                bodyAt = s.getStorage()->getPos64();
                s.writeBoolean(true);
                c.completeChunk(s, 0x36);
            });
            c.completeChunk(s, 0x37);
        });
    });
    SerReader r(multi);
    EXPECT_TRUE(r.context.findFirstProgram(r.stream));
    EXPECT_EQ(r.position(), bodyAt);

    const SerBytes empty = Build([&](OV::GP::Stream& s, SER::WriteContext& c) {
        StructuredChunk(s, c, 0x03, [&] {
            c.createChunk(s, 0x37);
            for (int i = 0; i < 8; ++i)
                s.writeU8(0);
            c.completeChunk(s, 0x37);
        });
        // A marker behind the multi. Reading it back intact shows that the failed search consumed
        // the multi exactly and nothing beyond it.
        s.writeU32(0x5a5a5a5a);
    });
    SerReader e(empty);
    EXPECT_FALSE(e.context.findFirstProgram(e.stream));
    EXPECT_EQ(e.stream.readU32(), 0x5a5a5a5au) << "the scan ends after the multi";

    const SerBytes instrument = Build([](OV::GP::Stream& s, SER::WriteContext& c) {
        c.createChunk(s, 0x28);
        s.writeBoolean(true);
        c.completeChunk(s, 0x28);
    });
    SerReader i(instrument);
    EXPECT_TRUE(i.context.findFirstProgram(i.stream));
    // For an instrument chunk at the top level only the six-byte header is consumed, which again
    // leaves the stream at the start of the body.
    EXPECT_EQ(i.position(), 6);

    const SerBytes other = Build([](OV::GP::Stream& s, SER::WriteContext& c) {
        c.createChunk(s, 0x4b);
        s.writeU32(0);
        c.completeChunk(s, 0x4b);
    });
    SerReader o(other);
    EXPECT_FALSE(o.context.findFirstProgram(o.stream));
    // A chunk that can hold no instrument is passed over whole, 6 + 4 bytes, and the answer is
    // false rather than an exception.
    EXPECT_EQ(o.position(), 10);
}

TEST(Serialization, FirstInstrumentScanSurvivesDamage)
{
    // A multi whose children claim more than the data holds.
    SerBytes cut = Build([&](OV::GP::Stream& s, SER::WriteContext& c) {
        StructuredChunk(s, c, 0x03, [&] {
            c.createChunk(s, 0x37);
            s.writeU8(1);
            c.completeChunk(s, 0x37);
        });
    });
    // Removes the only bitmap byte. The multi's header still claims 27 bytes where 26 remain, and
    // the inner chunk claims one where none is left.
    cut.resize(cut.size() - 1);
    SerReader r(cut);
    EXPECT_THROW(r.context.findFirstProgram(r.stream), SER::BStreamBadRead);

    // Multis nested inside multis far deeper than any file holds them.
    std::function<void(OV::GP::Stream&, SER::WriteContext&, int)> nest =
        [&](OV::GP::Stream& s, SER::WriteContext& c, int depth) {
            // The lambda can call itself because nest is a std::function captured by reference.
            // Starting at 200 and going down to 0, it writes 201 multis inside one another, all
            // with correct lengths, so depth alone is what the scan refuses.
            StructuredChunk(s, c, 0x03, [&] {
                if (depth > 0)
                    nest(s, c, depth - 1);
            });
        };
    const SerBytes deep = Build([&](OV::GP::Stream& s, SER::WriteContext& c) { nest(s, c, 200); });
    SerReader d(deep);
    EXPECT_THROW(d.context.findFirstProgram(d.stream), SER::BWrongChunk);
}

TEST(Serialization, FindAndLoadSearchesTheFollowingChunksAndReturns)
{
    Plain wanted;
    wanted.value = 4711;
    const SerBytes b = Build([&](OV::GP::Stream& s, SER::WriteContext& c) {
        // A chunk of another class comes first, 10 bytes long, so the search must step over it to
        // reach the wanted one.
        c.createChunk(s, 0x28);
        s.writeU32(1);
        c.completeChunk(s, 0x28);
        SER::CHUNKED::Write(s, wanted, c);
    });
    SerReader r(b);
    Plain found;
    EXPECT_TRUE(r.context.findAndLoad(r.stream, found));
    EXPECT_EQ(found.value, 4711u);
    // The stream is back where the search began, so the caller can go on to read the chunk that
    // was skipped. The same holds below when nothing is found.
    EXPECT_EQ(r.position(), 0);

    // Only the chunk of the other class: the search reaches the end.
    const SerBytes none(b.begin(), b.begin() + 10);
    SerReader n(none);
    Plain missing;
    EXPECT_FALSE(n.context.findAndLoad(n.stream, missing));
    EXPECT_EQ(n.position(), 0);
    EXPECT_EQ(missing.reads, 0);

    SerReader atEnd(SerBytes{});
    EXPECT_FALSE(atEnd.context.findAndLoad(atEnd.stream, missing));
}

TEST(Serialization, FileNameTableSearchNeedsATable)
{
    const SerBytes noTable = Build([](OV::GP::Stream& s, SER::WriteContext& c) {
        c.createChunk(s, 0x03);
        s.writeU32(1);
        c.completeChunk(s, 0x03);
    });
    SerReader r(noTable);
    // Unlike findAndLoad, which answers false at the end of the data, a missing table is an error.
    EXPECT_THROW(r.context.findAndLoadFNTable(r.stream), SER::BStreamBadRead);
}

enum class Colour { red, green, blue, violet };
enum class Shape { round, square };

} // namespace

// The unnamed namespace is closed around these specialisations because a template of SER can only
// be specialised in a namespace that encloses it or in SER itself. They must also come before the
// first use of the tables.
template <>
struct SER::EnumCodes<Colour> {
    // The stored codes are separate from the enumerator values: green is 1 in memory but 5 in the
    // stream. violet has no entry, and without a writeFallback it cannot be written.
    static constexpr EnumCode<Colour> entries[] = {{0, Colour::red}, {5, Colour::green}, {-2, Colour::blue}};
};
template <>
struct SER::EnumCodes<Shape> {
    static constexpr EnumCode<Shape> entries[] = {{1, Shape::round}};
    // A code, not an enumerator. square has no entry and is written as 1, which reads back as
    // round, so the fallback loses the original value.
    static constexpr std::int32_t writeFallback = 1;
};

namespace {

TEST(Serialization, EnumerationsGoThroughTheirTables)
{
    SerWriter w;
    for (Colour c : {Colour::red, Colour::green, Colour::blue})
        SER::WriteEnumAsInt(w.stream, c, w.context);
    EXPECT_THROW(SER::WriteEnumAsInt(w.stream, Colour::violet, w.context), SER::BWrongValue);
    SER::WriteEnumAsInt(w.stream, Shape::square, w.context); // the fallback code
    w.stream.writeS32(3);                                    // no such colour
    SerBytes b = w.bytes();
    // The stream holds 0, 5, -2, 1 and 3. Five values rather than six confirm that the refused
    // violet left nothing behind.
    ASSERT_EQ(b.size(), 5u * 4);
    EXPECT_EQ(LE32(b, 4), 5u);
    EXPECT_EQ(static_cast<std::int32_t>(LE32(b, 8)), -2);

    SerReader r(b);
    // Starts with a value the stream does not contain, so a read that failed to assign would be
    // noticed. shape starts as square for the same reason.
    Colour c = Colour::violet;
    SER::ReadEnumAsInt(r.stream, c, r.context);
    EXPECT_EQ(c, Colour::red);
    SER::ReadEnumAsInt(r.stream, c, r.context);
    EXPECT_EQ(c, Colour::green);
    SER::ReadEnumAsInt(r.stream, c, r.context);
    EXPECT_EQ(c, Colour::blue);
    Shape shape = Shape::square;
    SER::ReadEnumAsInt(r.stream, shape, r.context);
    EXPECT_EQ(shape, Shape::round);
    EXPECT_THROW(SER::ReadEnumAsInt(r.stream, c, r.context), SER::BWrongValue);
    EXPECT_EQ(c, Colour::blue) << "unchanged";
}

TEST(Serialization, PresenceFromFlagsIsThePerFlagBitmap)
{
    // Every pattern of eight flags, in lengths around the writer's eight-flag steps.
    for (const std::size_t length : {1u, 7u, 8u, 9u, 16u, 17u, 70u}) {
        for (unsigned pattern = 0; pattern < 256; ++pattern) {
            bool flags[70] = {};
            std::vector<bool> bits(length);
            // Odd groups of eight get the inverted pattern, so neighbouring bytes differ and a
            // mixed-up byte order would show. With pattern 0x01 the first group has only flag 0
            // set and the second has all but flag 8. vector<bool> stores packed bits and cannot be
            // viewed as a span of bool, hence the two copies.
            for (std::size_t i = 0; i < length; ++i)
                flags[i] = bits[i] = ((pattern >> (i % 8)) & 1u) != ((i / 8) % 2 != 0);
            SerWriter fromFlags;
            SerWriter fromBits;
            SER::ARRAY::WritePresence(fromFlags.stream, std::span<const bool>(flags, length));
            SER::ARRAY::WritePresence(fromBits.stream, bits);
            ASSERT_EQ(fromFlags.bytes(), fromBits.bytes()) << length << " flags, pattern " << pattern;
        }
    }
}

TEST(Serialization, CountsAndPresenceBitmaps)
{
    SerWriter w;
    // BeginCount reserves the count and returns its position, and PatchCount fills it in once the
    // elements are written, for writers that learn the number only on the way.
    const std::int64_t at = SER::ARRAY::BeginCount(w.stream);
    for (int i = 0; i < 3; ++i)
        w.stream.writeU16(static_cast<std::uint16_t>(i));
    SER::ARRAY::PatchCount(w.stream, at, 3);
    std::vector<bool> present(16, false);
    present[0] = present[9] = present[15] = true;
    SER::ARRAY::WritePresence(w.stream, present);
    w.stream.writeU32(0xffffffffu); // a count no data backs
    const SerBytes b = w.bytes();
    ASSERT_EQ(b.size(), 4u + 6 + 2 + 4);
    EXPECT_EQ(LE32(b, 0), 3u);
    // Flag 0 is bit 0 of the first byte. Flags 9 and 15 are bits 1 and 7 of the second, 0x02 +
    // 0x80 = 0x82.
    EXPECT_EQ(b[10], 0x01);
    EXPECT_EQ(b[11], 0x82);

    SerReader r(b);
    EXPECT_THROW(SER::ARRAY::ReadCount(r.stream, 5), SER::BStreamBadRead) << "3 of 5 bytes need 15 of 12";
    SerReader r2(b);
    // At two bytes each, 3 elements need 6 of the 12 bytes left, so the count is accepted. The
    // second argument is the smallest size an element can have in the stream.
    EXPECT_EQ(SER::ARRAY::ReadCount(r2.stream, 2), 3u);
    for (int i = 0; i < 3; ++i)
        (void)r2.stream.readU16();
    EXPECT_EQ(SER::ARRAY::ReadPresence(r2.stream, 16), present);
    // A zero element size does not switch the check off: the huge count is still refused when no
    // bytes follow it.
    EXPECT_THROW(SER::ARRAY::ReadCount(r2.stream, 0), SER::BStreamBadRead);

    SerReader r3(b);
    // All 16 bytes are still ahead, so 16 one-byte elements just fit and 17 do not. For the last
    // call 2^62 * 8 is 2^65, which wraps to 0 in 64 bits, so a plain multiplication would let it
    // pass.
    EXPECT_NO_THROW(SER::CheckCount(r3.stream, 16, 1));
    EXPECT_THROW(SER::CheckCount(r3.stream, 17, 1), SER::BStreamBadRead);
    EXPECT_THROW(SER::CheckCount(r3.stream, 1ull << 62, 8), SER::BStreamBadRead) << "no overflow";
}

class ProgramFactoryTest : public tessora::test::OneInstrumentEngineTest {};

TEST_F(ProgramFactoryTest, MakesTheIndexCurrentAndRefusesIndexesOutsideTheBank)
{
    SER::ReadContext context(engine.get(), BFileName(), 0, 0, 0);
    // Set to something other than -1 so that the reset by programFactory can be seen: choosing a
    // program drops the group that belonged to the previous one.
    context.currentGroupIndex = 3;
    BProgram* p = context.programFactory(0);
    EXPECT_EQ(p, engine->GetBank()->GetProgram(0));
    EXPECT_EQ(context.currentProgramIndex, 0);
    EXPECT_EQ(context.currentGroupIndex, -1);

    // Just below the range, the first index past its end, and one far outside. The bank answers
    // null for these, whereas the factory throws, so a reader does not have to test the pointer.
    for (int bad : {-1, BBank::kNumProgramIndices, 1 << 30}) {
        EXPECT_THROW(context.programFactory(bad), SER::BWrongValue) << bad;
        EXPECT_EQ(engine->GetBank()->GetProgram(bad), nullptr) << bad;
    }
    // Without an engine there is no bank to take a program from, and that gives the same error as
    // a bad index.
    SER::ReadContext detached(nullptr, BFileName(), 0, 0, 0);
    EXPECT_THROW(detached.programFactory(0), SER::BWrongValue);
}

TEST(SerializationContext, StartsEmpty)
{
    SER::ReadContext r(nullptr, BFileName(), 0, 0, 0x05060000);
    EXPECT_EQ(r.writerVersion, 0x05060000u);
    // -1 stands for "none selected" in the indexes and the slot map, since 0 is a valid index.
    EXPECT_EQ(r.currentSlot, -1);
    EXPECT_EQ(r.currentProgramIndex, -1);
    EXPECT_FALSE(r.isSnapshot());
    EXPECT_EQ(r.progressObserver(), nullptr);
    EXPECT_EQ(r.abortRequest(), nullptr);
    for (std::int32_t slot : r.slotMap)
        EXPECT_EQ(slot, -1);
    SER::WriteContext w(nullptr, BFileName(), 0, 0, 3);
    EXPECT_EQ(w.pathMode, 0) << "no content folder for the content-relative mode";
    EXPECT_TRUE(w.keepUniqueIds);
    EXPECT_EQ(w.singleProgram, -1);
}

// Records what the glue hands to the dialog.
class RecordingDialog : public QGLProgressDialogFrontend {
public:
    // Reads two values and two texts whatever count says, so the caller must supply both even when
    // one level is in use. The texts are copied into strings and do not depend on the caller's
    // pointers afterwards.
    void SetState(const float* values, const char* const* texts, int count) override
    {
        lastCount = count;
        first = values[0];
        second = values[1];
        firstText = texts[0];
        secondText = texts[1];
        ++states;
    }
    bool WasCancelled(int) override { return cancelled; }

    int lastCount = 0;
    float first = -1, second = -1;
    std::string firstText, secondText;
    int states = 0;
    bool cancelled = false;
};

TEST(SerializationProgress, LevelsFollowInstrumentsAndZones)
{
    RecordingDialog dialog;
    SER::ReadContext context(nullptr, BFileName(), 0, 0, 0);
    context.SetProgressDialog(&dialog);
    SER::ProgressObserver* progress = context.progressObserver();
    ASSERT_NE(progress, nullptr);

    // Without a bank the instrument level is the only one.
    progress->programStarted("Piano", 4);
    // One zone of four gives 0.25 on the first level, and a count of -1 is passed to the dialog.
    progress->zoneFinished();
    EXPECT_FLOAT_EQ(dialog.first, 0.25f);
    EXPECT_EQ(dialog.firstText, "Piano");
    EXPECT_EQ(dialog.lastCount, -1);

    // With a bank the first level becomes the bank, counted in instruments, and the second the
    // current instrument, counted in zones.
    progress->bankStarted("Multi", 2);
    progress->programStarted("Strings", 0); // no zones: the level stays
    // With zero zones there is nothing to divide by, so the level has to remain at 0 instead of
    // becoming infinite or undefined.
    progress->zoneFinished();
    EXPECT_FLOAT_EQ(dialog.first, 0.0f);
    EXPECT_FLOAT_EQ(dialog.second, 0.0f);
    progress->programFinished();
    // One instrument of two is done, so the bank level is 0.5 even though that instrument had no
    // zones to report.
    EXPECT_FLOAT_EQ(dialog.first, 0.5f);
    EXPECT_EQ(dialog.firstText, "Multi");
    EXPECT_EQ(dialog.secondText, "Strings");
    progress->programStarted("Brass", 2);
    progress->zoneFinished();
    progress->zoneFinished();
    EXPECT_FLOAT_EQ(dialog.second, 1.0f);
    progress->programFinished();
    EXPECT_FLOAT_EQ(dialog.first, 1.0f);
    // Matches the six finish calls above: four for zones and two for instruments.
    EXPECT_EQ(dialog.states, 6);

    EXPECT_FALSE(context.abortRequest()->userWantsAbort());
    // Changed after the dialog was attached, so the next query must ask the dialog again rather
    // than return a remembered answer.
    dialog.cancelled = true;
    EXPECT_TRUE(context.abortRequest()->userWantsAbort());
}

TEST(SerializationProgress, DialogJobReportsTheOutcome)
{
    RecordingDialog dialog;
    SER::ReadContext context(nullptr, BFileName(), 0, 0, 0);
    struct Case {
        const char* name;
        std::function<void()> read;
        int result;
    } cases[] = {
        {"success leaves the caller's value", [] {}, 42},
        {"serialisation error", [] { throw SER::BWrongValue(); }, SER::eSerFileCorrupt},
        {"user abort", [] { throw SER::BUserAbort(); }, SER::eSerUserAbort},
        {"any other exception", [] { throw std::runtime_error("x"); }, SER::eSerOtherException},
        {"not even a standard exception", [] { throw 5; }, SER::eSerOtherException},
    };
    // The callback returns 0 in all of these cases; the outcome travels in job.result. No
    // exception may leave the callback, and the thrown int checks that this also holds for types
    // outside std::exception.
    for (const Case& c : cases) {
        SER::SerQGLJob job;
        job.progressType = 6;
        job.context = &context;
        // An arbitrary value that success must leave alone, which tells "not touched" apart from
        // "set to a success code".
        job.result = 42;
        bool attached = false;
        job.read = [&] {
            // Looked up inside the read, because the callback connects the dialog to the context
            // and the observer has to be in place before any data is read.
            attached = context.progressObserver() != nullptr;
            c.read();
        };
        EXPECT_EQ(SerQGLCallback(&dialog, &job), 0) << c.name;
        EXPECT_EQ(job.result, c.result) << c.name;
        EXPECT_TRUE(attached) << c.name;
        EXPECT_EQ(dialog.GetProgressType(), 6);
    }
}

} // namespace
