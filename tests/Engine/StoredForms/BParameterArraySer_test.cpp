/*
 * Tests how arrays with a fixed number of slots are written as one chunk and read back, for
 * effects, internal modulators and external modulators. The body holds a flag, a version and a
 * presence byte per slot, and a present slot adds the chunk of its block. Some tests write an
 * array and inspect the bytes or read them again, others build bodies by hand to get old, future
 * or damaged data. A number written behind the array shows whether a read stopped at the right
 * place.
 */
#include "Engine/StoredForms/BParameterArraySer.h"

#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "Engine/Serialization/Chunked.h"
#include "gp/MemoryStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../MultiTestPool.h"
#include "../SerTestSupport.h"

namespace {

using FXArray = BParameterArraySer<BParFX, 8>;
using IntModArray = BParameterArraySer<BParInternalMod, 16>;
using ExtModArray = BParameterArraySer<BParExternalMod, 32>;

class ParameterArraySerTest : public ::testing::Test {
protected:
    // The pool is set up once, before the first test of the suite creates a block.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
};

using tessora::test::SerBytes;
using tessora::test::SerReader;
using tessora::test::SerWriter;

// Returns the complete chunk with its header, so byte 0 is the start of the header and the body
// begins at byte 6.
std::vector<unsigned char> writeChunk(SER::BSerializable& object) {
    SerWriter w;
    SER::CHUNKED::Write(w.stream, object, w.context);
    return w.bytes();
}

// Raw bytes written straight to the stream, for bodies this program no longer writes.
std::vector<unsigned char> build(const std::function<void(OV::GP::Stream&, SER::WriteContext&)>& body) {
    // Nothing is framed here: the body has to open and complete its chunks itself, which lets a
    // test write wrong versions, wrong entries or too few slots.
    SerWriter w;
    body(w.stream, w.context);
    return w.bytes();
}

// Exceptions from the read pass through to the caller. With a trailer pointer, the integer right
// behind the chunk is read as well, and it comes out wrong if the array took too many or too few
// bytes.
void readChunk(std::vector<unsigned char>& bytes, SER::BSerializable& object, bool snapshot = false,
               std::int32_t* trailer = nullptr) {
    SerReader r(bytes, snapshot);
    SER::CHUNKED::Read(r.stream, object, r.context);
    if (trailer != nullptr)
        *trailer = r.stream.readS32();
}

// Presence bytes of an array body: after the 6-byte chunk header, the structured flag and the
// version, one byte per slot, each present slot followed by its entry chunk.
std::vector<int> presence(const std::vector<unsigned char>& bytes, int n) {
    std::vector<int> flags;
    // Six bytes of header, one for the flag and two for the version put the first presence byte at
    // offset 9.
    std::size_t at = 6 + 3;
    // Stops at the end of the data, so a short body gives fewer than n flags and the comparison in
    // the test fails.
    for (int i = 0; i < n && at < bytes.size(); ++i) {
        flags.push_back(bytes[at]);
        ++at;
        if (bytes[at - 1] != 0) {
            // The stream's byte order, told by the array's own version 18 at bytes 7 and 8.
            const bool little = bytes[7] == 18;
            // The length is in bytes 2 to 5 of the entry's header and does not include the header.
            // With an entry at offset 10 and a length of 20, the next presence byte is at 10 + 6 +
            // 20 = 36. A new array version has to be entered in the test for 18 above, or the byte
            // order is misjudged.
            std::uint32_t length = 0;
            for (int k = 0; k < 4; ++k)
                length |= std::uint32_t{bytes[at + 2 + static_cast<std::size_t>(little ? k : 3 - k)]} << (8 * k);
            at += 6 + length;
        }
    }
    return flags;
}

TEST_F(ParameterArraySerTest, EmptyArrayIsFramingAndOneZeroBytePerSlot) {
    FXArray fx;
    const auto bytes = writeChunk(fx);
    ASSERT_EQ(bytes.size(), 6u + 3u + 8u);
    EXPECT_EQ(bytes[6], 0) << "not structured";
    // The test accepts either byte order: the bytes 18, 0 give 18 when read low byte first, and 0,
    // 18 give it high byte first.
    const int le = bytes[7] | bytes[8] << 8, be = bytes[7] << 8 | bytes[8];
    EXPECT_TRUE(le == 18 || be == 18);
    for (std::size_t i = 9; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], 0);
}

// A slot can hold a block and still be written as absent. An effect needs a type other than 0. A
// modulator needs a kind and at least one target within its count, and an external modulator of
// the external kind needs a source too.
TEST_F(ParameterArraySerTest, OnlyBlocksWorthStoringAreWritten) {
    FXArray fx;
    fx.Create(1);                                   // effect type 0: nothing to store
    fx.Create(2)->effectType = BParFX::typeDelay;   // stored
    EXPECT_EQ(presence(writeChunk(fx), 8), (std::vector<int>{0, 0, 1, 0, 0, 0, 0, 0}));

    IntModArray im;
    im.Create(0)->kind = BParInternalMod::kindLFO; // no target
    BParInternalMod* third = im.Create(1);
    third->kind = BParInternalMod::kindEnvelope;
    third->targetList.count = 3;
    third->targetList.targets[2].targetId = 5; // only the third entry names a target
    BParInternalMod* beyond = im.Create(2);
    beyond->kind = BParInternalMod::kindLFO;
    beyond->targetList.count = 1;
    beyond->targetList.targets[1].targetId = 5; // past the count: not assigned
    // Has a valid target but no kind, which is not enough to be stored.
    BParInternalMod* kindless = im.Create(3);
    kindless->targetList.count = 1;
    kindless->targetList.targets[0].targetId = 5;
    const auto imFlags = presence(writeChunk(im), 16);
    EXPECT_EQ(std::vector<int>(imFlags.begin(), imFlags.begin() + 4), (std::vector<int>{0, 1, 0, 0}));

    ExtModArray em;
    // Returns the block so that a source or a kind can be set in the same statement.
    auto withTarget = [](BParExternalMod* m) {
        m->targetList.count = 1;
        m->targetList.targets[0].targetId = 9;
        return m;
    };
    withTarget(em.Create(0));                                    // external source without a source
    withTarget(em.Create(1))->source = BExternalModSource::none + 1;
    withTarget(em.Create(2))->kind = BParExternalMod::kindZoneEnvelope;
    // A zone envelope does without a source, as slot 2 shows, but not without a target.
    em.Create(3)->kind = BParExternalMod::kindZoneEnvelope;      // no target
    const auto emFlags = presence(writeChunk(em), 32);
    EXPECT_EQ(std::vector<int>(emFlags.begin(), emFlags.begin() + 4), (std::vector<int>{0, 1, 1, 0}));
}

// The data decides which slots exist afterwards, whatever the target held before: slot 0 is
// created, slot 3 is removed and slot 5 is overwritten.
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
    ASSERT_NE(target.Get(0), nullptr);
    EXPECT_EQ(target.Get(0)->effectType, BParFX::typeReverb);
    EXPECT_EQ(target.Get(3), nullptr);
    ASSERT_NE(target.Get(5), nullptr);
    EXPECT_EQ(target.Get(5)->effectType, BParFX::typeDelay);
    EXPECT_EQ(target.CountPresent(), 2);

    // A present entry is read into a reset block, and the read ends exactly after the array.
    ExtModArray ext;
    BParExternalMod* wheel = ext.Create(0);
    wheel->kind = BParExternalMod::kindExternal;
    wheel->source = BExternalModSource::midiController;
    wheel->ccNumber = 1;
    wheel->targetList.count = 1;
    wheel->targetList.targets[0].targetId = BModTargetBase::targetVolume;
    wheel->targetList.SetTargetName(0, "Volume");
    SerWriter w;
    SER::CHUNKED::Write(w.stream, ext, w.context);
    // Lies directly behind the array, so it can be read back as 77 only if the array consumed
    // exactly its own bytes.
    w.stream.writeS32(77);
    ExtModArray readBack;
    BParExternalMod* stale = readBack.Create(0);
    stale->bypass = true;
    stale->initialValue = 9;
    SerReader r(w.bytes());
    SER::CHUNKED::Read(r.stream, readBack, r.context);
    EXPECT_EQ(r.stream.readS32(), 77) << "the read ends exactly after the array";
    // The read fills the block that is already there, so a pointer taken before the read still
    // points to the slot's block.
    ASSERT_EQ(readBack.Get(0), stale) << "the slot's block is reused";
    EXPECT_EQ(stale->source, BExternalModSource::midiController);
    EXPECT_EQ(stale->targetList.targets[0].targetId, BModTargetBase::targetVolume);
    EXPECT_EQ(readBack.CountPresent(), 1);
}

// A version 17 body has 16 bytes for sixteen empty slots, but 16 * 5 = 80 in a snapshot, where
// four more bytes follow each presence byte. The body does not say which form it has, so the
// reader must take that from its context.
TEST_F(ParameterArraySerTest, Version17SnapshotsCarryAnIntegerPerSlot) {
    for (bool snapshot : {false, true}) {
        auto bytes = build([&](OV::GP::Stream& st, SER::WriteContext& c) {
            c.createChunk(st, 0x3B);
            st.writeBoolean(false);
            st.writeU16(17);
            for (int i = 0; i < 16; ++i) {
                st.writeU8(0);
                if (snapshot)
                    st.writeS32(-1);
            }
            c.completeChunk(st, 0);
            st.writeS32(77);
        });
        IntModArray im;
        // Slot 4 is filled beforehand, so a count of 0 shows that an absent slot is emptied in
        // both forms.
        im.Create(4);
        std::int32_t trailer = 0;
        readChunk(bytes, im, snapshot, &trailer);
        EXPECT_EQ(trailer, 77) << "snapshot " << snapshot;
        EXPECT_EQ(im.CountPresent(), 0);
    }
}

TEST_F(ParameterArraySerTest, RefusesFutureVersionsWrongEntriesAndFailedStreams) {
    // Version 19 is one above the current 18 and the slots are well formed, so only the version
    // can cause the refusal.
    auto future = build([](OV::GP::Stream& st, SER::WriteContext& c) {
        c.createChunk(st, 0x3A);
        st.writeBoolean(false);
        st.writeU16(19);
        for (int i = 0; i < 8; ++i)
            st.writeU8(0);
        c.completeChunk(st, 0);
    });
    FXArray fx;
    EXPECT_THROW(readChunk(future, fx), SER::BFutureVersion);

    // The slot is marked present and its entry is complete, but the entry carries the id of
    // another type of block.
    auto wrongEntry = build([](OV::GP::Stream& st, SER::WriteContext& c) {
        c.createChunk(st, 0x3A);
        st.writeBoolean(false);
        st.writeU16(18);
        st.writeU8(1);
        c.createChunk(st, 0x0D); // an internal modulator where an effect belongs
        st.writeBoolean(false);
        st.writeU16(1);
        c.completeChunk(st, 0);
        c.completeChunk(st, 0);
    });
    EXPECT_THROW(readChunk(wrongEntry, fx), SER::BWrongChunk);

    // Ends after one of the eight presence bytes.
    auto truncated = build([](OV::GP::Stream& st, SER::WriteContext& c) {
        c.createChunk(st, 0x3A);
        st.writeBoolean(false);
        st.writeU16(18);
        st.writeU8(0);
        c.completeChunk(st, 0);
    });
    EXPECT_THROW(readChunk(truncated, fx), SER::BSerError) << "fewer than 8 slots";

    // 32 slots stored where 16 belong: the surplus must not be taken for the data that follows.
    auto oversized = build([](OV::GP::Stream& st, SER::WriteContext& c) {
        c.createChunk(st, 0x3B);
        st.writeBoolean(false);
        st.writeU16(18);
        for (int i = 0; i < 32; ++i)
            st.writeU8(0);
        c.completeChunk(st, 0);
    });
    IntModArray im;
    {
        SerReader r(oversized);
        EXPECT_THROW(im.ReadChunk(r.stream, r.context), SER::BStreamBadRead);
    }
    {
        // The same array object then reads a chunk with 16 slots without complaint, so the refusal
        // came from the surplus, and the failed read did not make the object unusable.
        SerReader r(writeChunk(im));
        EXPECT_NO_THROW(im.ReadChunk(r.stream, r.context));
    }

    OV::GP::MemoryStream closed; // never opened
    SER::WriteContext context(nullptr, BFileName(), 0, 0, 0);
    // Gives the array a block that is worth storing. The write must then report the stream that
    // cannot take it and not return as if it had succeeded.
    fx.Create(0)->effectType = BParFX::typeDelay;
    EXPECT_THROW(SER::Write(closed, fx, context), SER::BStreamBadWrite);
}

} // namespace
