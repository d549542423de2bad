/*
 * Tests a storage in memory that either works on a caller's fixed buffer or owns one that grows by
 * a step or a factor. The tests follow what callers depend on: how much a write takes, when the
 * state turns to end or error, which bytes read as zero, and whether bytes survive growth. Two
 * larger tests compare shortcuts with the plain way, running the same steps on both: writing
 * through a stream's window against calling write, and appending in place against copying.
 */
#include "gp/MemoryStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gp/MemoryStream.h"
#include "gp/Stream.h"

using OV::GP::IStorage;
using OV::GP::MemoryStorage;

TEST(MemoryStorage, ExternalMemoryNeverGrows)
{
    unsigned char buffer[10] = {};
    MemoryStorage s;
    ASSERT_TRUE(s.init(IStorage::eAccessReadWrite, buffer, sizeof buffer));
    const char data[] = "abcdefghijkl";
    // Only 10 of the 12 bytes fit. The write takes those, reports 10 and leaves the error state
    // behind.
    EXPECT_EQ(s.write(data, 12), 10u);
    EXPECT_EQ(s.getState(), IStorage::eStateError);
    EXPECT_EQ(std::memcmp(buffer, "abcdefghij", 10), 0);
    EXPECT_EQ(s.getSize(), 10u);
}

TEST(MemoryStorage, StepGrowthRoundsUpToTheStep)
{
    MemoryStorage s;
    ASSERT_TRUE(s.init(IStorage::eAccessReadWrite, 0, 256));
    EXPECT_EQ(s.getSize(), 256u);
    // The write covers bytes 250 to 259 and so needs 260, which is rounded up to two steps of 256,
    // or 512.
    s.seek64(250, IStorage::eSeekBegin);
    const char data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(s.write(data, 10), 10u);
    EXPECT_EQ(s.getSize(), 512u);
    EXPECT_EQ(s.getState(), IStorage::eStateGood);
    EXPECT_EQ(s.getData()[259], 10);
}

TEST(MemoryStorage, FactorGrowthAlwaysEnds)
{
    // Sizes of 0, tiny factors and the usual settings must all end with the data in place.
    struct Case {
        std::size_t initial;
        double factor;
    } cases[] = {{0, 1.5}, {5, 0.1}, {1, 1e-9}, {10240, 1.5}, {16384, 1.7}, {3, 2.0}};
    // The bytes follow their index, so a block left in the wrong place after a growth is likely to
    // show in the comparison.
    std::vector<unsigned char> payload(100000);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<unsigned char>(i * 7);
    // Growth by the factor alone would not end for some of these: 0 times 1.5 stays 0, and 1 times
    // 1e-9 is less than a byte.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.initial << " x " << c.factor);
        MemoryStorage s;
        ASSERT_TRUE(s.init(IStorage::eAccessReadWrite, c.initial, c.factor));
        for (std::size_t off = 0; off < payload.size(); off += 1000)
            ASSERT_EQ(s.write(payload.data() + off, 1000), 1000u);
        EXPECT_GE(s.getSize(), payload.size());
        EXPECT_NE(s.getState(), IStorage::eStateError);
        EXPECT_EQ(std::memcmp(s.getData(), payload.data(), payload.size()), 0);
    }
}

TEST(MemoryStorage, GrowthRefusedWithoutFactorOrWhileAreaLocked)
{
    MemoryStorage none;
    ASSERT_TRUE(none.init(IStorage::eAccessReadWrite, 8, 0.0f));
    // Two bytes are left, 6 and 7, and a factor of 0 allows no more, so the write stops after 2 of
    // 4.
    none.seek64(6, IStorage::eSeekBegin);
    EXPECT_EQ(none.write("abcd", 4), 2u);
    EXPECT_EQ(none.getState(), IStorage::eStateError);

    MemoryStorage locked;
    ASSERT_TRUE(locked.init(IStorage::eAccessReadWrite, 4, std::size_t(4)));
    // Locking 6 bytes of a 4-byte storage grows it first, by one step to 8. After that the buffer
    // has to stay where it is until unlockArea.
    auto* area = static_cast<unsigned char*>(locked.lockArea(6));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(locked.getSize(), 8u);
    std::memcpy(area, "qwerty", 6);
    locked.seek64(0, IStorage::eSeekEnd);
    EXPECT_EQ(locked.write("x", 1), 0u); // the buffer must not move under the locked area
    EXPECT_EQ(locked.getData(), area);
    locked.unlockArea();
    // The refused write left an error that sticks, so a seek is needed before the next write can
    // succeed.
    locked.seek64(0, IStorage::eSeekEnd);
    EXPECT_EQ(locked.write("x", 1), 1u);
    EXPECT_EQ(std::memcmp(locked.getData(), "qwerty", 6), 0);
}

TEST(MemoryStorage, ReadingAndSeekingReachTheEndAndFailStickily)
{
    unsigned char buffer[4] = {1, 2, 3, 4};
    MemoryStorage s;
    s.init(IStorage::eAccessRead, buffer, 4);
    unsigned char out[4] = {};
    // Reading exactly to the last byte gives the end state; only the next read, which finds
    // nothing, turns it into an error.
    EXPECT_EQ(s.read(out, 4), 4u);
    EXPECT_EQ(s.getState(), IStorage::eStateEnd);
    EXPECT_EQ(s.read(out, 1), 0u);
    EXPECT_EQ(s.getState(), IStorage::eStateError);

    // Sticky: refused until a seek succeeds; a from-current seek does not count.
    s.seek64(-4, IStorage::eSeekCurrent);
    EXPECT_EQ(s.getState(), IStorage::eStateError);
    EXPECT_EQ(s.read(out, 1), 0u);
    s.seek64(1, IStorage::eSeekBegin);
    EXPECT_EQ(s.getState(), IStorage::eStateGood);
    EXPECT_EQ(s.read(out, 1), 1u);
    EXPECT_EQ(out[0], 2);

    s.seek64(0, IStorage::eSeekEnd);
    EXPECT_EQ(s.getState(), IStorage::eStateEnd);
    EXPECT_EQ(s.getPos64(), 4);
    // A refused seek leaves the position where it was, here at 4.
    s.seek64(5, IStorage::eSeekBegin);
    EXPECT_EQ(s.getState(), IStorage::eStateError);
    EXPECT_EQ(s.getPos64(), 4);
    // Five back from the end at 4 would be -1, before the first byte.
    s.seek64(-5, IStorage::eSeekEnd);
    EXPECT_EQ(s.getState(), IStorage::eStateError);
}

TEST(MemoryStorage, ClosedStorageDoesNothing)
{
    MemoryStorage s;
    char c = 0;
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(s.write("a", 1), 0u);
    EXPECT_EQ(s.read(&c, 1), 0u);
    // -1 stands for no position, which keeps a closed storage apart from an open one at its start.
    EXPECT_EQ(s.getPos64(), -1);
    s.seek64(0, IStorage::eSeekBegin);
    EXPECT_EQ(s.getState(), IStorage::eStateClosed);

    s.init(IStorage::eAccessReadWrite, 16, 1.5);
    s.write("abc", 3);
    s.deInit();
    EXPECT_EQ(s.getState(), IStorage::eStateClosed);
    EXPECT_EQ(s.getSize(), 0u);
}

// Owned buffers are not cleared when made or grown, yet no reader and no writer that seeks
// forward meets a byte nobody wrote: such bytes read as zero and gaps left behind are zero.
// (Looked at through read only: getData hands the buffer out as written.)
TEST(MemoryStorage, UnwrittenBytesOfAnOwnedBufferNeverReachAReaderOrAGap)
{
    // Reads the whole buffer, written or not. The 0xEE filling shows any byte that read did not
    // set, since the expected bytes there are zeros or data. The position is left at the end.
    auto everything = [](MemoryStorage& s) {
        std::vector<unsigned char> all(s.getSize(), 0xEE);
        s.seek64(0, IStorage::eSeekBegin);
        EXPECT_EQ(s.read(all.data(), all.size()), all.size());
        return all;
    };
    // After 4 bytes at the start, the second write of 8 begins at seekTo. With 64 and 40 the gap
    // is bytes 4 to 39; with 64 and 60 the write reaches 68 and must grow; with 8 and 8 the gap
    // ends where the first buffer does.
    struct Case {
        const char* what;
        std::size_t initial;
        std::size_t seekTo; // before the second write
    } cases[] = {
        {"a gap inside the first buffer", 64, 40},
        {"a gap the write then grows past", 64, 60},
        {"a gap across a growth", 8, 8},
    };
    const unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStorage s;
        ASSERT_TRUE(s.init(IStorage::eAccessReadWrite, c.initial, 1.0f));
        ASSERT_EQ(s.write(data, 4), 4u);
        s.seek64(static_cast<std::int64_t>(c.seekTo), IStorage::eSeekBegin);
        ASSERT_EQ(s.write(data, 8), 8u);
        // Goes back and writes one byte. It must change byte 2 and nothing else; in particular,
        // the bytes at seekTo must still count as written.
        s.seek64(2, IStorage::eSeekBegin);
        ASSERT_EQ(s.write(data, 1), 1u);
        // The size is asked for after the writes, because some cases have grown by then.
        std::vector<unsigned char> expected(s.getSize(), 0);
        std::memcpy(expected.data(), data, 4);
        expected[2] = 1;
        std::memcpy(expected.data() + c.seekTo, data, 8);
        EXPECT_EQ(everything(s), expected);
    }
    // A fresh buffer read before any write, and an area locked past a gap.
    MemoryStorage fresh;
    ASSERT_TRUE(fresh.init(IStorage::eAccessReadWrite, 32, 1.0f));
    unsigned char got[16];
    std::memset(got, 0xEE, sizeof got);
    ASSERT_EQ(fresh.read(got, 16), 16u);
    EXPECT_EQ(std::vector<unsigned char>(got, got + 16), std::vector<unsigned char>(16, 0));
    // The area is bytes 24 to 31, the last of the 32. Bytes 0 to 23 were read but not written, so
    // they must come out as zeros.
    fresh.seek64(24, IStorage::eSeekBegin);
    auto* area = static_cast<unsigned char*>(fresh.lockArea(8));
    ASSERT_NE(area, nullptr);
    std::memcpy(area, data, 8);
    fresh.unlockArea();
    std::vector<unsigned char> expected(32, 0);
    std::memcpy(expected.data() + 24, data, 8);
    EXPECT_EQ(everything(fresh), expected);

    // A writer that seeks forward and hands on the bytes up to its position hands on zeros.
    MemoryStorage reserved;
    ASSERT_TRUE(reserved.init(IStorage::eAccessReadWrite, 64, 1.0f));
    ASSERT_EQ(reserved.write(data, 4), 4u);
    // No write follows the seek, so bytes 4 to 19 must already be zero when getData is called.
    reserved.seek64(20, IStorage::eSeekBegin);
    EXPECT_EQ(std::vector<unsigned char>(reserved.getData() + 4, reserved.getData() + reserved.getPos64()),
              std::vector<unsigned char>(16, 0));
}

// Buffers of many megabytes come from bulk memory: growing across that size and back out of it
// keeps every byte written.
TEST(MemoryStorage, LargeBuffersKeepTheirBytesWhenGrown)
{
    MemoryStorage storage;
    // Starts at 1 MiB and takes 9 MiB in 18 writes of half a MiB, so the buffer has to grow on the
    // way with data in it.
    ASSERT_TRUE(storage.init(IStorage::eAccessReadWrite, std::size_t(1) << 20, 1.0f));
    std::vector<unsigned char> written(std::size_t(9) << 20);
    for (std::size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<unsigned char>(i * 31u >> 3);
    for (std::size_t at = 0; at < written.size(); at += std::size_t(1) << 19)
        ASSERT_EQ(storage.write(written.data() + at, std::size_t(1) << 19), std::size_t(1) << 19);
    EXPECT_GE(storage.getSize(), written.size());
    storage.seek64(0, IStorage::eSeekBegin);
    std::vector<unsigned char> back(written.size());
    ASSERT_EQ(storage.read(back.data(), back.size()), back.size());
    EXPECT_EQ(back, written);
    storage.deInit();
}

namespace {

// Hands every call on to a MemoryStorage of its own, so that a stream over it never sees a
// write window: what a stream writes through the window must match this byte for byte, with
// the same position and state after every step.
class Forwarding : public OV::GP::IStorage {
public:
    OV::GP::MemoryStorage inner;
    std::size_t read(void* d, std::size_t n) override { return sync(inner.read(d, n)); }
    std::size_t write(const void* s, std::size_t n) override { return sync(inner.write(s, n)); }
    std::int64_t getPos64() const override { return inner.getPos64(); }
    void seek64(std::int64_t o, eSeekMode m) override
    {
        inner.seek64(o, m);
        sync(0);
    }
    // Copies the inner state into the inherited m_state and hands n through, so a call can be
    // wrapped in one return statement. The argument is evaluated first, so the state copied is the
    // one after the call. Anything done on inner directly, such as init, needs a sync(0)
    // afterwards.
    std::size_t sync(std::size_t n)
    {
        m_state = inner.getState();
        return n;
    }
};

} // namespace

TEST(MemoryStorage, WritesThroughTheWindowActAsPlainWrites)
{
    using OV::GP::Stream;
    using Step = std::function<void(Stream&, IStorage&)>;
    // Each step gets a stream and the storage under it, so one list can be run on both sides.
    struct Case {
        const char* name;
        std::size_t initial; // 0: external memory of 40 bytes
        std::vector<Step> steps;
    };
    auto fields = [](Stream& s, IStorage&) {
        s.writeU8(1);
        s.writeU16(0x0203);
        s.writeU32(0x04050607);
        s.writeF64(1.5);
        s.writeBoolean(true);
        s.writeWString("ab");
    };
    // Rewrites bytes 8 to 5 behind the position, inside the fields just written.
    auto patch = [](Stream& s, IStorage& st) { s.patchU32(st.getPos64() - 8, 0xAABBCCDD); };
    auto back = [](Stream&, IStorage& st) { st.seek64(3, IStorage::eSeekBegin); };
    // Seeks to the end of the buffer, not of the written bytes, and so leaves an unwritten stretch
    // between them.
    auto gap = [](Stream&, IStorage& st) { st.seek64(0, IStorage::eSeekEnd); };
    auto readOne = [](Stream& s, IStorage&) { (void)s.readU16(); };
    // The 4 bytes begin at the position itself, so none of them lies behind it.
    auto patchAhead = [](Stream& s, IStorage& st) { s.patchU32(st.getPos64(), 7); };
    // Two of the 4 bytes lie before the position and two after it.
    auto patchAcross = [](Stream& s, IStorage& st) { s.patchU32(st.getPos64() - 2, 0x11223344); };
    const Case cases[] = {
        {"grows from a small buffer", 8, {fields, fields, patch, fields}},
        {"overwrites after seeking back", 64, {fields, back, fields, patch}},
        {"writes after a gap", 64, {fields, gap, fields}},
        {"reads between writes", 64, {fields, back, readOne, fields}},
        {"fills external memory to its end and fails past it", 0, {fields, fields, fields}},
        {"patches ahead of the position as a seek would", 64, {fields, back, patchAhead, fields}},
        {"patches across the position as a seek would", 64, {fields, patchAcross, fields, patch}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each side has a buffer of its own; with a shared one the comparison at the end would
        // prove nothing.
        unsigned char externalA[40] = {};
        unsigned char externalB[40] = {};
        OV::GP::MemoryStream windowed;
        Forwarding plain;
        if (c.initial == 0) {
            windowed.init(IStorage::eAccessReadWrite, externalA, sizeof externalA);
            plain.inner.init(IStorage::eAccessReadWrite, externalB, sizeof externalB);
        } else {
            windowed.init(IStorage::eAccessReadWrite, c.initial, 1.0f);
            plain.inner.init(IStorage::eAccessReadWrite, c.initial, 1.0f);
        }
        // The init above went to inner directly, so the outer state has to be brought up to date
        // before a stream uses it.
        plain.sync(0);
        Stream plainStream(&plain);
        MemoryStorage& w = windowed.getMemoryStorage();
        // Bytes past the furthest position were never written: getData() hands them out as
        // they are.
        std::size_t reached = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            c.steps[i](windowed, w);
            c.steps[i](plainStream, plain);
            // The window tells the position only as the storage would.
            const std::int64_t told = w.windowPosition();
            // -1 means that the window does not tell a position; any other value must be the one
            // the plain storage has.
            ASSERT_TRUE(told == -1 || told == plain.inner.getPos64()) << told;
            ASSERT_EQ(w.getPos64(), plain.inner.getPos64());
            ASSERT_EQ(w.getState(), plain.inner.getState());
            ASSERT_EQ(w.getSize(), plain.inner.getSize());
            // A step may seek back, so the last position can be lower than an earlier one. The
            // largest seen after a step is kept.
            reached = std::max(reached, static_cast<std::size_t>(w.getPos64()));
        }
        const std::size_t n = reached;
        EXPECT_EQ(std::vector<unsigned char>(w.getData(), w.getData() + n),
                  std::vector<unsigned char>(plain.inner.getData(), plain.inner.getData() + n));
    }
}

// A storage that takes another's bytes in place holds exactly what copying them would give,
// goes on writing, patching behind itself and growing as before, and leaves the source's bytes
// as they were; where it cannot, it changes nothing.
TEST(MemoryStorage, AppendingInPlaceHoldsWhatCopyingWould)
{
    using OV::GP::Stream;
    const std::string head = "head:", tail = "tail";
    // Fills a source with count bytes, 1, 8, 15 and so on, and leaves room free bytes before them.
    // The lambda returns nothing because the ASSERT macros leave it with a plain return.
    auto sourceOf = [](MemoryStorage& s, std::size_t count, std::size_t room) {
        ASSERT_TRUE(s.initWithRoomBefore(IStorage::eAccessReadWrite, 16, 1.0f, room));
        for (std::size_t i = 0; i < count; ++i) {
            const auto b = static_cast<unsigned char>(i * 7 + 1);
            ASSERT_EQ(s.write(&b, 1), 1u);
        }
    };
    // What the record must hold: the head, the source's bytes, the tail, the head's first byte patched.
    auto expected = [&](const MemoryStorage& source, std::size_t count) {
        std::string all = head + std::string(reinterpret_cast<const char*>(source.getData()), count) + tail;
        all[0] = 'H';
        return all;
    };
    // The head has 5 bytes, so a room of 5 is just enough. A count of 16 fills the source's first
    // buffer of 16 exactly, leaving no space behind the bytes for the tail.
    struct Case {
        const char* what;
        std::size_t count;
        std::size_t room;
    } cases[] = {
        {"the tail fits behind the bytes", 100, 8},
        {"the bytes fill the source's buffer: the tail grows into memory of its own", 16, 5},
        {"megabytes in bulk memory", std::size_t(5) << 20, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStorage source;
        sourceOf(source, c.count, c.room);
        // A copy made before the append, to show later that neither the tail nor the patches
        // changed the source's bytes.
        const std::vector<unsigned char> before(source.getData(), source.getData() + c.count);
        OV::GP::MemoryStream record;
        ASSERT_TRUE(record.init(IStorage::eAccessReadWrite, std::size_t(8), 1.0f));
        // Permission is given after init, because init takes an earlier one away, as the first
        // refusal below shows.
        record.getMemoryStorage().allowAppendInPlace();
        MemoryStorage& r = record.getMemoryStorage();
        ASSERT_EQ(r.write(head.data(), head.size()), head.size());
        ASSERT_TRUE(r.appendInPlace(source, c.count));
        // The position moves as a copying write would move it: 5 + 100 = 105 in the first case.
        EXPECT_EQ(r.getPos64(), static_cast<std::int64_t>(head.size() + c.count));
        record.writeRaw(tail.data(), tail.size());
        record.patchU32(0, 0); // a length field behind the bytes, then the real value
        const unsigned char patched = 'H';
        r.overwrite(0, &patched, 1);
        // The patch set bytes 0 to 3 to zero. With H at 0 and "ead" put back at 1 to 3, the head
        // reads "Head:", its colon untouched.
        r.overwrite(1, head.data() + 1, 3);
        ASSERT_FALSE(r.hasError());
        // Patching and overwriting leave the position behind the tail, at 5 + 100 + 4 = 109 in the
        // first case, so it gives the full length.
        const auto end = static_cast<std::size_t>(r.getPos64());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.getData()), end), expected(source, c.count));
        EXPECT_EQ(std::vector<unsigned char>(source.getData(), source.getData() + c.count), before);
    }

    // Refused, with the record as it was.
    unsigned char external[32] = {};
    // Each setUp spoils one condition of a pair that is otherwise ready for the append, by
    // starting one side over or moving the record's position.
    struct Refusal {
        const char* what;
        std::function<void(MemoryStorage& record, MemoryStorage& source)> setUp;
    } refusals[] = {
        {"not allowed",
         [&](MemoryStorage& r, MemoryStorage&) {
             // Starting the record over without calling allowAppendInPlace again leaves it without
             // permission.
             ASSERT_TRUE(r.init(IStorage::eAccessReadWrite, std::size_t(8), 1.0f));
             ASSERT_EQ(r.write(head.data(), head.size()), head.size());
         }},
        {"less room than the head", [&](MemoryStorage&, MemoryStorage& s) { sourceOf(s, 20, 4); }},
        {"a source in external memory",
         [&](MemoryStorage&, MemoryStorage& s) { ASSERT_TRUE(s.init(IStorage::eAccessReadWrite, external, sizeof external)); }},
        {"source bytes never written", [&](MemoryStorage&, MemoryStorage& s) { sourceOf(s, 10, 8); }},
        {"a record with a gap before its position", [](MemoryStorage& r, MemoryStorage&) { r.seek64(2, IStorage::eSeekBegin); }},
    };
    for (const Refusal& f : refusals) {
        SCOPED_TRACE(f.what);
        MemoryStorage record, source;
        ASSERT_TRUE(record.init(IStorage::eAccessReadWrite, std::size_t(8), 1.0f));
        record.allowAppendInPlace();
        ASSERT_EQ(record.write(head.data(), head.size()), head.size());
        // 20 bytes written and 8 of room would satisfy the request for 12 below. A source with 10
        // written bytes does not, although its buffer of 16 is large enough.
        sourceOf(source, 20, 8);
        f.setUp(record, source);
        // Taken after setUp, since that may move the position or replace the buffer.
        const std::int64_t at = record.getPos64();
        const std::size_t size = record.getSize();
        // Besides returning false, a refusal must leave position and size alone, so that a caller
        // can still copy the bytes instead.
        EXPECT_FALSE(record.appendInPlace(source, 12));
        EXPECT_EQ(record.getPos64(), at);
        EXPECT_EQ(record.getSize(), size);
    }
}
