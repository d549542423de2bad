/*
 * These tests serialise fixed-size arrays of parameter blocks into memory streams and read them
 * back. They check which slots are stored, what a read does to slots that are already filled, and
 * which data is refused. Bytes come either from writeChunk, which saves a real array, or from
 * build, which replays hand-written calls on a write context; both drain the stream through
 * contents. The bytes then go to presence, which decodes the slot flags, or to readChunk, which
 * loads them into an array and can also pick up an integer stored behind it.
 */
#include "Engine/BParameterArraySer.h"

#include "Engine/BExternalModSource.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/MemoryStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "MultiTestPool.h"

namespace {

using FXArray = BParameterArraySer<BParFX, 8>;
using IntModArray = BParameterArraySer<BParInternalMod, 16>;
using ExtModArray = BParameterArraySer<BParExternalMod, 32>;

class ParameterArraySerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
};

std::vector<unsigned char> contents(OV::GP::MemoryStream& stream) {
    auto& storage = stream.getMemoryStorage();
    // The write position is the number of bytes written, so it has to be taken before the rewind
    // below; afterwards it would be 0.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(storage.getPos64()));
    storage.seek64(0, OV::GP::IStorage::eSeekBegin);
    storage.read(bytes.data(), bytes.size());
    return bytes;
}

std::vector<unsigned char> writeChunk(SER::BSerializable& object) {
    OV::GP::MemoryStream stream;
    EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{256}));
    SER::WriteContext context(stream);
    SER::WriteChunk(context, object);
    return contents(stream);
}

// Raw bytes written through a write context, for bodies this program no longer writes.
std::vector<unsigned char> build(const std::function<void(SER::WriteContext&)>& body) {
    OV::GP::MemoryStream stream;
    EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{256}));
    SER::WriteContext context(stream);
    body(context);
    return contents(stream);
}

// The trailer, when asked for, receives the 32-bit integer right behind the chunk, which shows
// where the read stopped. A failed ASSERT_TRUE leaves only this helper, and needs it to return
// void; the calling test goes on.
void readChunk(std::vector<unsigned char>& bytes, SER::BSerializable& object, bool snapshot = false,
               std::int32_t* trailer = nullptr) {
    OV::GP::MemoryStream stream;
    ASSERT_TRUE(stream.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()));
    SER::ReadContext context(stream, snapshot);
    SER::ReadChunk(context, object);
    if (trailer != nullptr)
        *trailer = context.readS32();
}

// Presence bytes of an array body: after the 6-byte chunk header, the structured flag and the
// version, one byte per slot, each present slot followed by its entry chunk.
std::vector<int> presence(const std::vector<unsigned char>& bytes, int n) {
    std::vector<int> flags;
    // Two id bytes and four length bytes make the chunk header, then one flag byte and two version
    // bytes: the first slot's byte is at index 9.
    std::size_t at = 6 + 3;
    for (int i = 0; i < n && at < bytes.size(); ++i) {
        flags.push_back(bytes[at]);
        ++at;
        if (bytes[at - 1] != 0) {
            // The stream's byte order, told by the array's own version 18 at bytes 7 and 8.
            const bool little = bytes[7] == 18;
            // The length starts two bytes into the entry's header. Its lowest byte (k = 0) is at
            // offset 2 in little-endian data and at offset 5 otherwise.
            std::uint32_t length = 0;
            for (int k = 0; k < 4; ++k)
                length |= std::uint32_t{bytes[at + 2 + static_cast<std::size_t>(little ? k : 3 - k)]} << (8 * k);
            // The stored length does not count the 6-byte header itself, so an entry with a 3-byte
            // body moves the position on by 9.
            at += 6 + length;
        }
    }
    // The loop also ends when the data runs out, so short data gives fewer than n flags and a
    // comparison with the full list fails.
    return flags;
}

TEST_F(ParameterArraySerTest, EmptyArrayIsFramingAndOneZeroBytePerSlot) {
    FXArray fx;
    const auto bytes = writeChunk(fx);
    ASSERT_EQ(bytes.size(), 6u + 3u + 8u);
    EXPECT_EQ(bytes[6], 0) << "not structured";
    // Shifts bind tighter than the bitwise or, so no parentheses are needed. Bytes 18, 0 give le =
    // 18 and be = 4608; bytes 0, 18 give the reverse. Either order is accepted.
    const int le = bytes[7] | bytes[8] << 8, be = bytes[7] << 8 | bytes[8];
    EXPECT_TRUE(le == 18 || be == 18);
    for (std::size_t i = 9; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], 0);
}

TEST_F(ParameterArraySerTest, OnlyBlocksWorthStoringAreWritten) {
    FXArray fx;
    fx.Create(1);                                   // effect type 0: nothing to store
    fx.Create(2)->effectType = BParFX::typeDelay;   // stored
    // Slot 0 was never created and slot 1 holds an effect without a type; both are stored as 0, so
    // the data does not tell them apart.
    EXPECT_EQ(presence(writeChunk(fx), 8), (std::vector<int>{0, 0, 1, 0, 0, 0, 0, 0}));

    IntModArray im;
    im.Create(0)->kind = BParInternalMod::kindLFO; // no target
    BParInternalMod* third = im.Create(1);
    third->kind = BParInternalMod::kindEnvelope;
    third->targetList.count = 3;
    // The first two targets stay unassigned, so a check that stopped at the first one would lose
    // this slot.
    third->targetList.targets[2].targetId = 5; // only the third entry names a target
    BParInternalMod* beyond = im.Create(2);
    beyond->kind = BParInternalMod::kindLFO;
    beyond->targetList.count = 1;
    beyond->targetList.targets[1].targetId = 5; // past the count: not assigned
    // The opposite case to slot 0: a target is assigned, but the kind keeps its default, and the
    // slot is not stored.
    BParInternalMod* kindless = im.Create(3);
    kindless->targetList.count = 1;
    kindless->targetList.targets[0].targetId = 5;
    const auto imFlags = presence(writeChunk(im), 16);
    EXPECT_EQ(std::vector<int>(imFlags.begin(), imFlags.begin() + 4), (std::vector<int>{0, 1, 0, 0}));

    ExtModArray em;
    // Returning the pointer lets one statement assign the target and then set a further field of
    // the same block.
    auto withTarget = [](BParExternalMod* m) {
        m->targetList.count = 1;
        m->targetList.targets[0].targetId = 9;
        return m;
    };
    withTarget(em.Create(0));                                    // external source without a source
    withTarget(em.Create(1))->source = BExternalModSource::none + 1;
    // A zone envelope needs no source, so a target alone makes it worth storing; slot 1 needed
    // both.
    withTarget(em.Create(2))->kind = BParExternalMod::kindZoneEnvelope;
    em.Create(3)->kind = BParExternalMod::kindZoneEnvelope;      // no target
    const auto emFlags = presence(writeChunk(em), 32);
    EXPECT_EQ(std::vector<int>(emFlags.begin(), emFlags.begin() + 4), (std::vector<int>{0, 1, 1, 0}));
}

TEST_F(ParameterArraySerTest, ReadingFollowsThePresenceBytes) {
    FXArray source;
    source.Create(0)->effectType = BParFX::typeReverb;
    source.Create(3)->effectType = BParFX::typeNone; // written as absent
    source.Create(5)->effectType = BParFX::typeDelay;
    auto bytes = writeChunk(source);

    FXArray target;
    target.Create(3)->effectType = BParFX::typeChorus; // absent in the data: goes
    target.Create(5)->effectType = BParFX::typeChorus; // present: reset, then read
    readChunk(bytes, target);
    EXPECT_NE(target.Get(0), nullptr);
    EXPECT_EQ(target.Get(3), nullptr);
    ASSERT_NE(target.Get(5), nullptr);
    // Slot 5 was saved as a delay, yet this read does not bring the type back. Seeing typeNone
    // instead of the earlier chorus proves that the old block did not survive.
    EXPECT_EQ(target.Get(5)->effectType, BParFX::typeNone) << "reset to defaults before its body is read";
    EXPECT_EQ(target.CountPresent(), 2);

    ExtModArray ext;
    // One array chunk is built by hand: slot 0 is present with an entry chunk of its own, and 31
    // zero bytes complete the 32 slots.
    std::vector<unsigned char> one = build([](SER::WriteContext& c) {
        c.createChunk(0x3C);
        c.writeBool(false);
        c.writeU16(18);
        c.writeU8(1);
        c.createChunk(0x0C);
        c.writeBool(false);
        c.writeU16(1);
        c.writeS32(12345); // a value this reader does not know: skipped with its chunk
        // The entry must be closed before the remaining slot bytes are written, or they would
        // count as part of its body. Its length is what lets the reader step over the unknown
        // value.
        c.completeChunk();
        for (int i = 1; i < 32; ++i)
            c.writeU8(0);
        c.completeChunk();
        // This lies outside the array chunk. If the read stopped too early or too late, the
        // trailer would not come out as 77.
        c.writeS32(77);
    });
    std::int32_t trailer = 0;
    readChunk(one, ext, false, &trailer);
    ASSERT_NE(ext.Get(0), nullptr);
    EXPECT_STREQ(ext.Get(0)->GetName(), "<none>");
    EXPECT_EQ(ext.Get(0)->kind, BParExternalMod::kindExternal);
    EXPECT_EQ(trailer, 77) << "the read ends exactly after the array";
}

TEST_F(ParameterArraySerTest, Version17SnapshotsCarryAnIntegerPerSlot) {
    for (bool snapshot : {false, true}) {
        auto bytes = build([&](SER::WriteContext& c) {
            c.createChunk(0x3B);
            c.writeBool(false);
            c.writeU16(17);
            for (int i = 0; i < 16; ++i) {
                c.writeU8(0);
                // With the integers a slot takes 5 bytes instead of 1, so the 16 slots fill 80
                // bytes rather than 16. The version is 17 in both rounds; the reader learns of the
                // difference from the context's snapshot flag.
                if (snapshot)
                    c.writeS32(-1);
            }
            c.completeChunk();
            c.writeS32(77);
        });
        IntModArray im;
        // A filled slot beforehand makes the final count of 0 meaningful: the zero byte for slot 4
        // has to remove it.
        im.Create(4);
        std::int32_t trailer = 0;
        readChunk(bytes, im, snapshot, &trailer);
        EXPECT_EQ(trailer, 77) << "snapshot " << snapshot;
        EXPECT_EQ(im.CountPresent(), 0);
    }
}

TEST_F(ParameterArraySerTest, RefusesFutureVersionsWrongEntriesAndFailedStreams) {
    auto future = build([](SER::WriteContext& c) {
        c.createChunk(0x3A);
        c.writeBool(false);
        // One above the 18 that the arrays write themselves. All 8 slot bytes follow, so the
        // version is the only reason to refuse this data.
        c.writeU16(19);
        for (int i = 0; i < 8; ++i)
            c.writeU8(0);
        c.completeChunk();
    });
    FXArray fx;
    EXPECT_THROW(readChunk(future, fx), SER::BFutureVersion);

    auto wrongEntry = build([](SER::WriteContext& c) {
        c.createChunk(0x3A);
        c.writeBool(false);
        c.writeU16(18);
        c.writeU8(1);
        c.createChunk(0x0D); // an internal modulator where an effect belongs
        c.writeBool(false);
        c.writeU16(1);
        c.completeChunk();
        c.completeChunk();
    });
    // The entry's id is what fails here: the exception comes at slot 0, before the seven slot
    // bytes left out could matter.
    EXPECT_THROW(readChunk(wrongEntry, fx), SER::BWrongChunk);

    auto truncated = build([](SER::WriteContext& c) {
        c.createChunk(0x3A);
        c.writeBool(false);
        c.writeU16(18);
        c.writeU8(0);
        c.completeChunk();
    });
    // EXPECT_THROW accepts derived types too, so this does not pin down which serialisation error
    // a short body raises.
    EXPECT_THROW(readChunk(truncated, fx), SER::BSerError) << "fewer than 8 slots";

    // 32 slots stored where 16 belong: the surplus must not be taken for the data that follows.
    auto oversized = build([](SER::WriteContext& c) {
        c.createChunk(0x3B);
        c.writeBool(false);
        c.writeU16(18);
        for (int i = 0; i < 32; ++i)
            c.writeU8(0);
        c.completeChunk();
    });
    IntModArray im;
    {
        OV::GP::MemoryStream stream;
        ASSERT_TRUE(stream.init(OV::GP::IStorage::eAccessRead, oversized.data(), oversized.size()));
        SER::ReadContext context(stream);
        // The body has 3 + 32 = 35 bytes, of which 16 slots use 19. The 16 left over must raise an
        // error even though each of them is a valid zero byte.
        EXPECT_THROW(im.ReadChunk(context), SER::BStreamBadRead);
    }
    {
        // The counterpart with exactly 16 slots, which shows that the error above comes from the
        // surplus and not from the way the member function is called.
        auto exact = writeChunk(im);
        OV::GP::MemoryStream stream;
        ASSERT_TRUE(stream.init(OV::GP::IStorage::eAccessRead, exact.data(), exact.size()));
        SER::ReadContext context(stream);
        EXPECT_NO_THROW(im.ReadChunk(context));
    }

    OV::GP::MemoryStream closed; // never opened
    SER::WriteContext context(closed);
    fx.Create(0)->effectType = BParFX::typeDelay;
    EXPECT_THROW(SER::Write(context, fx), SER::BStreamBadWrite);
}

} // namespace
