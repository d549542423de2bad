// Binary chunks, preset chunks, subtree items with FastLZ payloads, application-specific items
// and file references: stored forms as byte images, round trips and damaged input.

#include "OVSound/AbsolutePresetReference.h"
#include "OVSound/BinaryChunk.h"
#include "OVSound/FileReference.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/Repository.h"
#include "RepositoryTestSupport.h"
#include "OVSound/SubtreeItem.h"

#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include <cstring>
#include <string>

#include "fastlz/fastlz.h"
#include "gp/ByteOrder.h"
#include "gp/FileName.h"

namespace {

using namespace soundtest;
using namespace OV::SOUND;
using OV::GP::IStorage;

// Builds an id by reading 16 equal bytes through a stream. With equal bytes, the order in which
// the id reads its parts cannot change the result.
ItemUuid FilledUuid(std::uint8_t fill)
{
    Bytes raw(16, fill);
    OV::GP::MemoryStorage storage;
    storage.init(IStorage::eAccessRead, raw.data(), raw.size());
    OV::GP::Stream stream(&storage);
    ItemUuid uuid;
    uuid.read(stream);
    return uuid;
}

// Runs `body` on a stream over a copy of `bytes`; the stream position afterwards goes to `end`.
template <typename F>
bool OnBytes(Bytes bytes, F body, std::int64_t* end = nullptr)
{
    // `bytes` is a by-value parameter, so the memory behind the storage is private to this call
    // and lives until `body` has returned.
    OV::GP::MemoryStorage storage;
    storage.init(IStorage::eAccessRead, bytes.data(), bytes.size());
    OV::GP::Stream stream(&storage);
    const bool ok = body(stream);
    // The position is reported for a failed read as well as a good one.
    if (end != nullptr)
        *end = storage.getPos64();
    return ok;
}

// Collects what `body` writes. The result is cut at the stream position, so `body` must leave the
// position behind its last byte; anything after it is lost.
template <typename F>
Bytes Capture(F body)
{
    OV::GP::MemoryStream out;
    out.init(IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256));
    body(static_cast<OV::GP::Stream&>(out));
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

// Replaces the chunk's contents. Empty `bytes` write nothing, so the release happens at position 0
// and the size becomes 0. A failed ASSERT here returns from this helper only, and the calling test
// goes on.
void Fill(BinaryChunk& chunk, const Bytes& bytes)
{
    OV::GP::Stream* out = chunk.getWriteAccess(false);
    ASSERT_NE(out, nullptr);
    if (!bytes.empty())
        out->writeRaw(bytes.data(), bytes.size());
    ASSERT_TRUE(chunk.releaseWriteAccess());
}

// A chunk without a buffer gives empty bytes, so callers can compare it with {} and need no null
// check.
Bytes Contents(const BinaryChunk& chunk)
{
    if (chunk.getBinaryChunk() == nullptr)
        return {};
    return Bytes(chunk.getBinaryChunk(), chunk.getBinaryChunk() + chunk.getSize());
}

// The kinds of this library come from the library's factory.
class Chunks : public ::testing::Test {
protected:
    // Runs before each test body, so the factory is in place before a test creates items by id or
    // reads child items back.
    Chunks() { ItemFactory::setInstance(RepositoryFactory::getInstance()); }
};

TEST_F(Chunks, ChunkRecordsAreVersionCountBytes)
{
    // The record is a u32 version, a u64 count and the bytes, so three bytes of data give 4 + 8 +
    // 3 = 15, and an empty chunk gives 12.
    struct Row {
        const char* name;
        Bytes data;
    };
    for (const Row& row : {Row{"empty", {}}, Row{"three bytes", {7, 8, 9}}, Row{"one byte", {0}}}) {
        SCOPED_TRACE(row.name);
        BinaryChunk chunk;
        Fill(chunk, row.data);
        const Bytes record = Capture([&](OV::GP::Stream& s) { EXPECT_TRUE(chunk.write(s, nullptr)); });
        EXPECT_EQ(record, Image().u32(1).u64(row.data.size()).raw(row.data).b);

        // The target starts with five other bytes, so a read that appended, or kept a longer old
        // tail, would show up in the size and contents.
        BinaryChunk back;
        Fill(back, {1, 2, 3, 4, 5});
        std::int64_t end = 0;
        EXPECT_TRUE(OnBytes(record, [&](OV::GP::Stream& s) { return back.read(s, nullptr); }, &end));
        // The read must stop right at the record's end, because in an item further data follows
        // the chunk.
        EXPECT_EQ(end, static_cast<std::int64_t>(record.size()));
        EXPECT_EQ(back.getSize(), row.data.size());
        EXPECT_EQ(Contents(back), row.data);
        EXPECT_EQ(back.getBinaryChunk() == nullptr, row.data.empty()) << "an empty chunk has no buffer";
    }
    EXPECT_EQ(Capture([](OV::GP::Stream& s) { BinaryChunk().write(s, nullptr); }).size(), 12u);
}

TEST_F(Chunks, WriteAccessKeepsOrRestartsAndReleaseTakesThePosition)
{
    BinaryChunk chunk;
    EXPECT_FALSE(chunk.releaseWriteAccess()) << "no buffer yet";
    EXPECT_EQ(chunk.getBinaryChunk(), nullptr);
    chunk.getWriteAccess(false)->writeU32(1);
    chunk.releaseWriteAccess();
    // true continues after the first value: 4 + 4 = 8 bytes. false, used further down, starts
    // again at position 0.
    chunk.getWriteAccess(true)->writeU32(2);
    chunk.releaseWriteAccess();
    EXPECT_EQ(chunk.getSize(), 8u) << "keep goes on where writing stopped";
    // The reads that follow expect the first value first, so read access has to begin at the start
    // and not where writing stopped.
    OV::GP::Stream* in = chunk.getReadAccess(true);
    EXPECT_EQ(in->readU32(), 1u);
    EXPECT_EQ(in->readU32(), 2u);

    OV::GP::Stream* out = chunk.getWriteAccess(false);
    EXPECT_EQ(out->getStorage()->getPos64(), 0);
    out->writeRaw("0123456789", 10);
    // Ten bytes are written and the position is moved back to 4, so the release drops the last
    // six.
    out->getStorage()->seek64(4, IStorage::eSeekBegin);
    chunk.releaseWriteAccess();
    EXPECT_EQ(chunk.getSize(), 4u) << "the size is the position at release";
    EXPECT_EQ(Contents(chunk), (Bytes{'0', '1', '2', '3'}));

    const BinaryChunk copy(chunk);
    EXPECT_EQ(Contents(copy), Contents(chunk));
    // Different addresses show that the copy has a buffer of its own.
    EXPECT_NE(copy.getBinaryChunk(), chunk.getBinaryChunk());
}

TEST_F(Chunks, DamagedChunkRecordsAreRefused)
{
    struct Row {
        const char* name;
        Bytes bytes;
        // Whether the old bytes survive depends on how far the read got. A wrong or missing
        // version is refused before the chunk is touched; once the version is accepted, any
        // failure with the count or data leaves the chunk empty.
        bool keepsOld;
    };
    // The third row announces 2^62 bytes and supplies one, so a read that allocated by the count
    // alone would ask for an impossible buffer.
    const Row rows[] = {
        {"version 2", Image().u32(2).u64(1).raw({9}).b, true},
        {"count one beyond the data", Image().u32(1).u64(4).raw({1, 2, 3}).b, false},
        {"count far beyond the data", Image().u32(1).u64(0x4000000000000000ull).raw({1}).b, false},
        {"count cut short", Image().u32(1).u32(0).b, false},
        {"nothing", {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BinaryChunk chunk;
        Fill(chunk, {5, 6});
        EXPECT_FALSE(OnBytes(row.bytes, [&](OV::GP::Stream& s) { return chunk.read(s, nullptr); }));
        EXPECT_EQ(Contents(chunk), (row.keepsOld ? Bytes{5, 6} : Bytes{}));
    }
}

TEST_F(Chunks, ChunkItemsMatchTheirByteImages)
{
    const Bytes data{0xA1, 0xB2, 0xC3};
    BinaryChunkItem plain;
    PresetChunkItem preset;
    // This value is stored after the chunk's bytes, so it also shows that reading the chunk stops
    // at the right place.
    preset.getChunk().setValue(0x01020304);
    struct Row {
        Item* item;
        BinaryChunk* chunk;
        std::uint32_t itemID;
        // What follows the item's data version. For the preset item that is a further version, the
        // complete chunk record and then the value.
        Bytes ownRecord;
    };
    const Row rows[] = {
        {&plain, &plain.getChunk(), 104, Image().u32(1).u64(3).raw(data).b},
        {&preset, &preset.getChunk(), 109, Image().u32(1).u32(1).u64(3).raw(data).u32(0x01020304).b},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.itemID);
        row.item->setUuid(FilledUuid(0x5A));
        Fill(*row.chunk, data);
        // The frame counts itself: 20 bytes of frame header (u64 and three u32), 24 of base frame,
        // 4 of data version and the record. The plain item's record is 4 + 8 + 3 = 15 bytes, so
        // its frame is 63. With the 40-byte header and the 8-byte child list the image has 111
        // bytes.
        const std::uint64_t frame = 20 + 24 + 4 + row.ownRecord.size();
        const Bytes image = Image()
                                .header(40 + frame + 8)
                                .u64(frame).u32(kOVSD).u32(row.itemID).u32(1)
                                .baseFrame()
                                .u32(1)
                                .raw(row.ownRecord)
                                .list(0)
                                .b;
        EXPECT_EQ(Written(*row.item), image);

        // Created by number through the factory, so the test also covers that the stored id leads
        // to the right kind of item.
        std::unique_ptr<Item> back(ItemFactory::getInstance()->createItem(row.itemID, kOVSD));
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(ReadInto(*back, image), ResultType::eOK);
        EXPECT_EQ(Written(*back), image);
        Properties properties;
        back->exportProperties(properties);
        std::string size;
        EXPECT_TRUE(properties.getValue("binary-chunk-size", size));
        EXPECT_EQ(size, "3");

        const std::unique_ptr<Item> copy(row.item->clone());
        Bytes copied = Written(*copy);
        // The uuid is the last 16 bytes of the 40-byte header, at offsets 24 to 39; with it
        // replaced, the rest must match byte for byte.
        std::memcpy(&copied[24], &image[24], 16); // the copy has a uuid of its own
        EXPECT_EQ(copied, image) << "bytes and further value carried";
    }
}

TEST_F(Chunks, DamagedChunkItemsGiveTheirResults)
{
    // The binary chunk item's data after its frame header and base frame, one damage per row.
    struct Row {
        const char* name;
        // The first u32 is the item's own data version and the second the version of the nested
        // chunk record. Only the first gives eWrongVersion; a failure inside the chunk record
        // comes out as eFailed.
        Bytes own;
        ResultType::Value result;
    };
    const Row rows[] = {
        {"data version 2", Image().u32(2).u32(1).u64(0).b, ResultType::eWrongVersion},
        {"chunk version 2", Image().u32(1).u32(2).u64(0).b, ResultType::eFailed},
        {"count beyond the data", Image().u32(1).u32(1).u64(1000).b, ResultType::eFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The 4 bytes of the data version are already part of `own`, so they are not added here.
        // Each row has 16 bytes, which makes a frame of 60.
        const std::uint64_t frame = 20 + 24 + row.own.size();
        const Bytes image =
            Image().header(40 + frame + 8).u64(frame).u32(kOVSD).u32(104).u32(1).baseFrame().raw(row.own).list(0).b;
        BinaryChunkItem item;
        EXPECT_EQ(ReadInto(item, image).getValue(), row.result);
    }
}

// A subtree item whose holder keeps `hidden` plain children.
std::unique_ptr<SubtreeItem> Subtree(bool compress, std::uint32_t hidden)
{
    auto item = std::make_unique<SubtreeItem>();
    item->setUuid(FilledUuid(0x11));
    item->setUseCompression(compress);
    // The holder is a complete item with its own uuid and is stored inside the payload, so this id
    // has to be fixed too for the images to be predictable.
    item->getHolder().setUuid(FilledUuid(0x22));
    // Children get the fills 0x30, 0x31 and so on, so swapped or repeated children would change
    // the bytes.
    for (std::uint32_t i = 0; i < hidden; ++i)
        item->getHolder().appendChildItem(Item::kItemID, kOVSD)->setUuid(FilledUuid(static_cast<std::uint8_t>(0x30 + i)));
    return item;
}

// Wraps a payload as the stored form of an item made by Subtree(). After the flag, a plain payload
// holds the holder record; a compressed one holds the decoded size U, the packed size Z and then Z
// bytes. `dataVersion` is a parameter so that a test can store a wrong one.
Bytes SubtreeImage(const Bytes& payload, std::uint32_t dataVersion = 1)
{
    // The payload begins with the compression flag.
    const std::uint64_t frame = 20 + 24 + 4 + payload.size();
    // The fill 0x11 has to match the uuid set in Subtree(). The item's own child list is empty
    // because the hidden children are stored with the holder.
    return Image()
        .header(40 + frame + 8, 0x11)
        .u64(frame).u32(kOVSD).u32(115).u32(1)
        .baseFrame()
        .u32(dataVersion)
        .raw(payload)
        .list(0)
        .b;
}

// Drops the last `tail` bytes. `tail` must not exceed the size, or the unsigned subtraction wraps
// around.
Bytes Cut(Bytes bytes, std::size_t tail)
{
    bytes.resize(bytes.size() - tail);
    return bytes;
}

// Packs bytes with FastLZ as the expected payload, so the tests compare against the codec itself
// and not against a stored image.
Bytes Compressed(const Bytes& bytes)
{
    // FastLZ needs an output buffer somewhat larger than its input and of at least 66 bytes. This
    // formula covers both: a 72-byte holder gets 210 bytes. The call returns the packed size, to
    // which the buffer is then cut.
    Bytes out(bytes.size() * 2 + 66);
    out.resize(static_cast<std::size_t>(fastlz_compress(bytes.data(), static_cast<int>(bytes.size()), out.data())));
    return out;
}

TEST_F(Chunks, SubtreePayloadIsTheHolderRecordPlainOrCompressed)
{
    for (const std::uint32_t hidden : {0u, 3u}) {
        SCOPED_TRACE(hidden);
        // The holder's record is taken from an uncompressed subtree. Compression acts on the
        // finished record, so the same bytes serve as the source for both images.
        const Bytes holder = Written(Subtree(false, hidden)->getHolder());
        if (hidden == 0) {
            // 72 is the 40-byte header, the 24-byte base frame and the 8-byte empty child list.
            EXPECT_EQ(holder.size(), 72u) << "an empty holder is the smallest record";
        }

        const Bytes plain = SubtreeImage(Image().raw({0}).raw(holder).b);
        EXPECT_EQ(Written(*Subtree(false, hidden)), plain);
        const Bytes packed = Compressed(holder);
        const Bytes compressed =
            SubtreeImage(Image().raw({1}).u32(static_cast<std::uint32_t>(holder.size())).u32(packed.size()).raw(packed).b);
        EXPECT_EQ(Written(*Subtree(true, hidden)), compressed);

        for (const Bytes* image : {&plain, &compressed}) {
            SubtreeItem back;
            ASSERT_EQ(ReadInto(back, *image), ResultType::eOK);
            // The children belong to the holder after a read; the subtree item itself shows none
            // until showSubtree() moves them.
            EXPECT_EQ(back.getNumChildItems(), 0u);
            EXPECT_EQ(back.getHolder().getNumChildItems(), hidden);
            EXPECT_FALSE(back.hasKeptCompressedBytes()) << "decompressed on read";
            // `back` is never told whether to compress, so writing either image back unchanged
            // requires that the setting is taken from the stored flag.
            EXPECT_EQ(Written(back), *image);
            Properties properties;
            back.exportProperties(properties);
            std::string count;
            EXPECT_TRUE(properties.getValue("num-hidden-items", count));
            EXPECT_EQ(count, std::to_string(hidden));
        }
    }
    // The empty holder's record stores U = 72.
    const Bytes empty = Written(*Subtree(true, 0));
    // U lies behind the 40-byte header, 48 bytes of frame (20 + 24 + 4) and the flag byte, at
    // offset 89.
    EXPECT_EQ(OV::GP::ByteOrder::loadLE32(&empty[40 + 48 + 1]), 72u);
}

// A chunk that is most of a compressed subtree keeps the decoded image instead of copying out of
// it: its bytes must stay valid once the stored form is gone, writing on into it must work, and a
// copy of it owns its bytes. A small sibling chunk is copied out as before.
TEST_F(Chunks, ChunksReadFromALargeCompressedSubtreeOutliveTheirStoredForm)
{
    Bytes large(std::size_t(6) << 20);
    // Each byte is computed from its index, so data read from a wrong offset is unlikely to
    // compare equal.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>((i * 7919u) >> 5);
    const Bytes small(1000, 0x5A);
    auto subtree = Subtree(true, 0);
    // This order fixes the child positions used below: the small chunk at 0, the large one at 1.
    for (const Bytes* bytes : {&small, static_cast<const Bytes*>(&large)}) {
        auto item = std::make_unique<BinaryChunkItem>();
        Fill(item->getChunk(), *bytes);
        subtree->getHolder().appendChild(std::move(item));
    }
    Bytes stored = Written(*subtree);

    SubtreeItem back;
    ASSERT_EQ(ReadInto(back, stored), ResultType::eOK);
    // The stored bytes are overwritten before they are released. shrink_to_fit may keep the
    // memory, and a chunk that still pointed there would then show 0xEE.
    stored.assign(stored.size(), 0xEE);
    stored.clear();
    stored.shrink_to_fit();
    ASSERT_EQ(back.getHolder().getNumChildItems(), 2u);
    auto& smallBack = static_cast<BinaryChunkItem&>(*back.getHolder().getChildItemAtPos(0)).getChunk();
    auto& largeBack = static_cast<BinaryChunkItem&>(*back.getHolder().getChildItemAtPos(1)).getChunk();
    EXPECT_EQ(Contents(smallBack), small);
    EXPECT_EQ(Contents(largeBack), large);

    // Made before the original grows, and compared again at the end, so a buffer shared between
    // the two would be noticed.
    const BinaryChunk copy(largeBack);
    EXPECT_EQ(Contents(copy), large);

    OV::GP::Stream* more = largeBack.getWriteAccess(true);
    ASSERT_NE(more, nullptr);
    // The explicit seek puts the new bytes directly behind the old ones, whatever position the
    // chunk kept after the read. The release then sets the size to 6291456 + 1000 = 6292456.
    more->getStorage()->seek64(static_cast<std::int64_t>(large.size()), IStorage::eSeekBegin);
    more->writeRaw(small.data(), small.size());
    ASSERT_TRUE(largeBack.releaseWriteAccess());
    Bytes grown = large;
    grown.insert(grown.end(), small.begin(), small.end());
    EXPECT_EQ(Contents(largeBack), grown);
    EXPECT_EQ(Contents(copy), large) << "the copy owns its bytes";
}

TEST_F(Chunks, HideAndShowMoveItemsKeepingTheirKeys)
{
    SubtreeItem item;
    // The keys 5 and 9 differ from the positions 0 and 1, so a move that numbered the children
    // anew would fail the checks below.
    item.appendChildItem(Item::kItemID, kOVSD, 5);
    item.appendChildItem(Item::kItemID, kOVSD, 9);
    ASSERT_TRUE(item.hideSubtree());
    EXPECT_EQ(item.getNumChildItems(), 0u);
    EXPECT_NE(item.getHolder().getChildItem(9), nullptr);
    ASSERT_TRUE(item.showSubtree());
    EXPECT_EQ(item.getHolder().getNumChildItems(), 0u);
    EXPECT_EQ(item.getChildKeyAtPos(0), 5u);
    EXPECT_EQ(item.getChildKeyAtPos(1), 9u);
    // Moving back must also reset the parent, which would otherwise still be the holder.
    EXPECT_EQ(item.getChildItem(5)->getParent(), &item);
}

TEST_F(Chunks, DamagedCompressedPayloadsGiveTheirResults)
{
    const Bytes holder = Written(Subtree(false, 2)->getHolder());
    const Bytes packed = Compressed(holder);
    const auto u = static_cast<std::uint32_t>(holder.size());
    const auto z = static_cast<std::uint32_t>(packed.size());
    Bytes broken = packed;
    broken[0] = 0xFF; // a level the codec does not know
    struct Row {
        const char* name;
        Bytes image;
        ResultType::Value result;
    };
    // Two kinds of result are kept apart. Sizes that cannot be right are refused with eFailed;
    // sizes that look possible but do not fit what the bytes decode to give eSizeMismatch, even
    // when U is off by just one. In "sizes cut short" the 8 bytes of the child list are cut off as
    // well, because the read would otherwise take them for Z.
    const Row rows[] = {
        {"U one more than decodes", SubtreeImage(Image().raw({1}).u32(u + 1).u32(z).raw(packed).b), ResultType::eSizeMismatch},
        {"U one less than decodes", SubtreeImage(Image().raw({1}).u32(u - 1).u32(z).raw(packed).b), ResultType::eSizeMismatch},
        {"bytes that do not decode", SubtreeImage(Image().raw({1}).u32(u).u32(z).raw(broken).b), ResultType::eSizeMismatch},
        {"Z beyond the data", SubtreeImage(Image().raw({1}).u32(u).u32(z + 9).raw(packed).b), ResultType::eFailed},
        {"U beyond what Z can decode to", SubtreeImage(Image().raw({1}).u32(z * 256 + 1).u32(z).raw(packed).b), ResultType::eFailed},
        {"U of 4 GiB", SubtreeImage(Image().raw({1}).u32(0xFFFFFFFF).u32(z).raw(packed).b), ResultType::eFailed},
        {"Z of 0", SubtreeImage(Image().raw({1}).u32(u).u32(0).b), ResultType::eFailed},
        {"sizes cut short", Cut(SubtreeImage(Image().raw({1}).u32(u).b), 8), ResultType::eFailed},
        {"data version 2", SubtreeImage(Image().raw({0}).raw(holder).b, 2), ResultType::eWrongVersion},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The target already hides one child, so a read that cleared the holder before it had
        // decoded the bytes would be seen.
        std::unique_ptr<SubtreeItem> item = Subtree(true, 1);
        // Kept to compare addresses: the child must be the same object after the failed read, not
        // an equal one built again.
        Item* before = item->getHolder().getChildItemAtPos(0);
        EXPECT_EQ(ReadInto(*item, row.image).getValue(), row.result);
        // Only this result promises an untouched holder and kept bytes. For the other rows the
        // test says nothing about the holder's state.
        if (row.result == ResultType::eSizeMismatch) {
            ASSERT_EQ(item->getHolder().getNumChildItems(), 1u) << "the hidden subtree is as it was";
            EXPECT_EQ(item->getHolder().getChildItemAtPos(0), before);
            EXPECT_TRUE(item->hasKeptCompressedBytes()) << "the bytes stay for another try";
        }
    }
}

// A storage over bytes that is no memory storage, as a file is: the payload is read into kept
// bytes before it is decompressed.
class ForwardingStorage final : public IStorage {
public:
    // Reads straight from the caller's bytes, so they must outlive the storage. The first sync
    // gives the base class a valid state before any read.
    explicit ForwardingStorage(Bytes& bytes)
    {
        m_inner.init(eAccessRead, bytes.data(), bytes.size());
        sync();
    }
    // The inner read is the argument of sync, so it has finished by the time the state is copied.
    std::size_t read(void* destination, std::size_t count) override { return sync(m_inner.read(destination, count)); }
    // Accepts no bytes: this storage is for reading only.
    std::size_t write(const void*, std::size_t) override { return 0; }
    std::int64_t getPos64() const override { return m_inner.getPos64(); }
    void seek64(std::int64_t offset, eSeekMode mode) override
    {
        m_inner.seek64(offset, mode);
        sync();
    }

private:
    // Copies state and access mode from the inner storage into the inherited members, which would
    // otherwise go stale after a read or seek. The count is passed through so that read() can
    // return it in the same expression.
    std::size_t sync(std::size_t n = 0)
    {
        m_state = m_inner.getState();
        m_accessMode = m_inner.getAccessMode();
        return n;
    }
    OV::GP::MemoryStorage m_inner;
};

TEST_F(Chunks, PayloadsFromOtherStoragesAreKeptUntilDecompressed)
{
    const Bytes holder = Written(Subtree(false, 2)->getHolder());
    const Bytes packed = Compressed(holder);
    const auto u = static_cast<std::uint32_t>(holder.size());
    const auto z = static_cast<std::uint32_t>(packed.size());
    Bytes broken = packed;
    broken[0] = 0xFF;
    struct Row {
        const char* name;
        Bytes image;
        ResultType::Value result;
    };
    for (const Row& row : {Row{"good", SubtreeImage(Image().raw({1}).u32(u).u32(z).raw(packed).b), ResultType::eOK},
                           Row{"damaged", SubtreeImage(Image().raw({1}).u32(u).u32(z).raw(broken).b), ResultType::eSizeMismatch}}) {
        SCOPED_TRACE(row.name);
        // A local copy, since the storage takes a non-const reference and the row is const.
        Bytes bytes = row.image;
        ForwardingStorage storage(bytes);
        OV::GP::Stream stream(&storage);
        ReadContext context;
        // The holder starts empty, so the two children expected after the good row can only come
        // from the payload.
        std::unique_ptr<SubtreeItem> item = Subtree(true, 0);
        EXPECT_EQ(item->read(stream, context).getValue(), row.result);
        EXPECT_EQ(item->hasKeptCompressedBytes(), row.result != ResultType::eOK);
        // The compressed size tells how many bytes are still kept, so it is 0 after a successful
        // decode, while the uncompressed size stays U in both rows.
        EXPECT_EQ(item->getCompressedSize(), row.result == ResultType::eOK ? 0u : z);
        EXPECT_EQ(item->getUncompressedSize(), u);
        EXPECT_EQ(item->getHolder().getNumChildItems(), row.result == ResultType::eOK ? 2u : 0u);
        if (row.result != ResultType::eOK) {
            // Kept bytes are written back as they were read, and a later try decompresses them.
            EXPECT_EQ(Written(*item), row.image);
            // The kept bytes have not changed, so the second try must fail in the same way.
            EXPECT_EQ(item->decompressInputStream(context).getValue(), ResultType::eSizeMismatch);
        }
    }
}

// Sets the authoring application for one scope.
class Authoring {
public:
    // The previous application is saved in the initializer list, before the body replaces it. The
    // setting is shared by the whole process, so two of these objects must end in reverse order,
    // as nested scopes do.
    explicit Authoring(std::uint32_t id) : m_previous(AuthoringApplication::get())
    {
        AuthoringApplication::set({id, OV::GP::VersionNumber(1, 2, 3, 4)});
    }
    // Restoring in the destructor also covers an ASSERT that leaves the test early; later tests
    // would otherwise run as the wrong application.
    ~Authoring() { AuthoringApplication::set(m_previous); }

private:
    AuthoringApplication m_previous;
};

TEST_F(Chunks, AppSpecificItemsAreHiddenFromOtherApplications)
{
    Bytes written;
    {
        Authoring writer(7);
        AppSpecific item;
        EXPECT_FALSE(item.getUseCompression());
        EXPECT_EQ(item.getApplicationID(), 7u);
        item.appendChildItem(Item::kItemID, kOVSD);
        item.appendChildItem(Item::kItemID, kOVSD);
        written = Written(item);
        EXPECT_EQ(item.getNumChildItems(), 2u) << "shown again after the write in its own application";
    }
    // The tail of its frame: data version, application id, "1.2.3.4" as a wide string.
    Image tail;
    tail.u32(1).u32(7).u32(7);
    for (char c : std::string("1.2.3.4"))
        tail.b.push_back(static_cast<std::uint8_t>(c)), tail.b.push_back(0);
    ASSERT_GT(written.size(), tail.b.size() + 8);
    // The tail ends 8 bytes before the end of the image, where the item's own child list begins.
    EXPECT_TRUE(std::equal(tail.b.begin(), tail.b.end(), written.end() - 8 - static_cast<std::ptrdiff_t>(tail.b.size())));
    EXPECT_EQ(OV::GP::ByteOrder::loadLE32(&written[written.size() - 4]), 0u) << "its own child list is empty";

    {
        Authoring other(8);
        AppSpecific back;
        ASSERT_EQ(ReadInto(back, written), ResultType::eOK);
        // Application 8 does not match the stored 7, so the children stay in the holder.
        EXPECT_EQ(back.getNumChildItems(), 0u);
        EXPECT_EQ(back.getHolder().getNumChildItems(), 2u);
        EXPECT_EQ(back.getApplicationID(), 7u);
        EXPECT_EQ(back.getApplicationVersion(), OV::GP::VersionNumber(1, 2, 3, 4));
        Bytes again = Written(back);
        // The id and version written are those that were read, not those of the application now
        // running, or the bytes would differ.
        EXPECT_EQ(again, written) << "written back unchanged";
    }
    {
        Authoring owner(7);
        AppSpecific back;
        ASSERT_EQ(ReadInto(back, written), ResultType::eOK);
        // The ids match here, so the read itself moves the children out of the holder.
        EXPECT_EQ(back.getNumChildItems(), 2u);
        EXPECT_EQ(back.getChildItemAtPos(0)->getParent(), &back);
    }
    // A subtree data version 2 inside an application-specific item is 8, not 6.
    Bytes damaged = written;
    // Offset 104 is the 40-byte header, the 20-byte header of the outer frame, the 20-byte header
    // of the subtree frame inside it and the 24-byte base frame. The assertion makes sure the byte
    // changed next really is the subtree's version, should the layout ever change.
    ASSERT_EQ(OV::GP::ByteOrder::loadLE32(&damaged[40 + 20 + 20 + 24]), 1u);
    damaged[40 + 20 + 20 + 24] = 2;
    AppSpecific refused;
    EXPECT_EQ(ReadInto(refused, damaged).getValue(), ResultType::eFailed);
}

TEST_F(Chunks, ProductIdsHaveTheirThreeCharacterForm)
{
    struct Row {
        std::uint32_t value;
        const char* text;
    };
    // The values sit at the edges of the two forms: 4095 is the largest number that three hex
    // digits can hold, 4096 the first beyond it, and 50735 the last valid id. Each row is
    // converted both ways.
    for (const Row& row : {Row{0, "000"}, Row{0x2A, "02a"}, Row{4095, "fff"}, Row{4096, "00G"}, Row{50735, "ZZZ"}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ProductID(row.value).toString(), row.text);
        EXPECT_EQ(ProductID::fromString(row.text).value, row.value);
    }
    EXPECT_EQ(ProductID(50736).value, 0u) << "out of range is the invalid id";
    EXPECT_EQ(ProductID::fromString("z!?").value, 0u);
    EXPECT_EQ(ProductID::fromString("fffx").value, 4095u) << "only the first three characters count";
}

// Stored form of a string: a u32 character count, then two bytes per character, low byte first.
// The high byte is always 0, so this works for ASCII only. "02a" takes 4 + 6 = 10 bytes.
Bytes WString(const std::string& ascii)
{
    Image i;
    i.u32(static_cast<std::uint32_t>(ascii.size()));
    for (char c : ascii)
        i.b.push_back(static_cast<std::uint8_t>(c)), i.b.push_back(0);
    return i.b;
}

TEST_F(Chunks, FileReferenceRecordsReadWriteAndResolve)
{
    FileReference reference;
    std::string text;
    EXPECT_TRUE(reference.get(text));
    // The text form is kind, product id, first text and second text, separated by commas; the
    // default reference has kind 0, product 000 and two empty texts.
    EXPECT_EQ(text, "0,000,,");

    reference.kind = FileReference::eURL;
    reference.firstText = "file:///tmp/Warm%20Pad.oti";
    reference.productID = ProductID(0x2A);
    // Version, kind, both texts, then the product id as a string and not as a number. The unused
    // second text is still stored, as a count of 0.
    const Bytes record = Image().u32(1).u32(1).raw(WString(reference.firstText)).raw(WString("")).raw(WString("02a")).b;
    EXPECT_EQ(Capture([&](OV::GP::Stream& s) { EXPECT_TRUE(reference.write(s)); }), record);
    FileReference back;
    EXPECT_TRUE(OnBytes(record, [&](OV::GP::Stream& s) { return back.read(s); }));
    EXPECT_EQ(back.firstText, reference.firstText);
    EXPECT_EQ(back.productID, ProductID(0x2A));
    OV::GP::FileName file;
    ASSERT_TRUE(back.get(file));
    // The path has a real space where the URL has %20, so resolving decodes the URL; the record
    // above keeps it encoded.
    EXPECT_EQ(file.getPosixPath(false), "/tmp/Warm Pad.oti");

    struct Unresolved {
        const char* name;
        std::uint32_t kind;
        std::uint32_t product;
        const char* first;
        const char* second;
    };
    // The kind 0 and kind 3 rows carry a URL that would resolve under kind 1, so the kind alone
    // makes them fail. The rows of kind 2 fail on the product or on the path.
    for (const Unresolved& u : {Unresolved{"kind 0", 0, 1, "file:///tmp/a", ""},
                                Unresolved{"kind 3", 3, 1, "file:///tmp/a", ""},
                                Unresolved{"URL kind, empty text", 1, 0, "", ""},
                                Unresolved{"URL kind, no URL", 1, 0, "not a url", ""},
                                Unresolved{"product 0", 2, 0, "ContentDir", "prefix/Sounds/a.oti"},
                                Unresolved{"six-character path", 2, 42, "ContentDir", "prefix"},
                                Unresolved{"product not reachable", 2, 42, "ContentDir", "prefix/Sounds/a.oti"}}) {
        SCOPED_TRACE(u.name);
        FileReference r;
        r.kind = u.kind;
        r.productID = ProductID(u.product);
        r.firstText = u.first;
        r.secondText = u.second;
        OV::GP::FileName out;
        EXPECT_FALSE(r.get(out));
    }

    // Damage: the record is refused and the reference kept.
    struct Row {
        const char* name;
        Bytes bytes;
    };
    Image huge;
    // Announces 0x7FFFFFFF characters and supplies none.
    huge.u32(1).u32(1).u32(0x7FFFFFFF);
    for (const Row& row : {Row{"version 2", Image().u32(2).u32(1).raw(WString("a")).raw(WString("")).raw(WString("000")).b},
                           Row{"text count beyond the data", huge.b},
                           Row{"product id missing", Image().u32(1).u32(1).raw(WString("a")).raw(WString("")).b}}) {
        SCOPED_TRACE(row.name);
        // Starts as a copy of a good reference. The last row has a readable first text "a", so a
        // read that stored its fields one by one would leave "a" behind when the product id turns
        // out to be missing.
        FileReference target = back;
        EXPECT_FALSE(OnBytes(row.bytes, [&](OV::GP::Stream& s) { return target.read(s); }));
        EXPECT_EQ(target.firstText, back.firstText);
    }
}

TEST_F(Chunks, ExternalFileReferenceItemsCarryTheRecord)
{
    ExternalFileReference item;
    item.setUuid(FilledUuid(0x5A));
    item.getReference().kind = FileReference::eProductRelative;
    item.getReference().productID = ProductID(4096);
    item.getReference().firstText = "ContentDir";
    item.getReference().secondText = "prefix/a.oti";
    const Bytes record = Image()
                             .u32(1)
                             .u32(2)
                             .raw(WString("ContentDir"))
                             .raw(WString("prefix/a.oti"))
                             .raw(WString("00G"))
                             .b;
    // The record has 8 bytes for version and kind and 24 + 28 + 10 for the three strings, 70 in
    // all, so the frame is 118 and the whole image 166 bytes.
    const std::uint64_t frame = 20 + 24 + 4 + record.size();
    const Bytes image =
        Image().header(40 + frame + 8).u64(frame).u32(kOVSD).u32(110).u32(1).baseFrame().u32(1).raw(record).list(0).b;
    EXPECT_EQ(Written(item), image);
    ExternalFileReference back;
    ASSERT_EQ(ReadInto(back, image), ResultType::eOK);
    Properties properties;
    back.exportProperties(properties);
    std::string value;
    EXPECT_TRUE(properties.getValue("value", value));
    // Text fields in the order kind, product id, first text, second text, although the stored
    // record has the product id last.
    EXPECT_EQ(value, "2,00G,ContentDir,prefix/a.oti");

    Bytes damaged = image;
    // Offset 84 is the 40-byte header, the 20-byte frame header and the 24-byte base frame. The
    // record's version, damaged next, lies 4 bytes further on and gives a different result.
    damaged[40 + 44] = 2; // the item's own data version
    EXPECT_EQ(ReadInto(back, damaged).getValue(), ResultType::eWrongVersion);
    damaged = image;
    damaged[40 + 48] = 2; // the record's version
    EXPECT_EQ(ReadInto(back, damaged).getValue(), ResultType::eFailed);

    // Writing to a storage that is open for reading only cannot write the product id.
    Bytes target(image.size());
    // The target is as large as the full image, so the failure comes from the access mode and not
    // from a lack of room.
    OV::GP::MemoryStorage readOnly;
    readOnly.init(IStorage::eAccessRead, target.data(), target.size());
    OV::GP::Stream stream(&readOnly);
    WriteContext context;
    EXPECT_EQ(item.writeItem(stream, context).getValue(), ResultType::eFailed);
}

TEST_F(Chunks, AbsolutePresetReferencesReadFileNameAndUuid)
{
    const ItemUuid uuid = FilledUuid(0x42);
    // The record is a u32 version, the file name in its own stored form and the uuid. It is
    // written with the library's calls, so the test covers the order of the fields and not the
    // bytes of a file name.
    const Bytes good = Capture([&](OV::GP::Stream& s) {
        s.writeU32(1);
        OV::GP::FileName(boost::filesystem::path("/usr/local/share/Orvane/Sounds/Warm Pad.oti")).write(s);
        uuid.write(s);
    });
    AbsolutePresetReference reference;
    std::int64_t end = 0;
    ASSERT_TRUE(OnBytes(good, [&](OV::GP::Stream& s) { return reference.read(s); }, &end));
    EXPECT_EQ(end, static_cast<std::int64_t>(good.size()));
    EXPECT_EQ(reference.getRepositoryFn().getPosixPath(false), "/usr/local/share/Orvane/Sounds/Warm Pad.oti");
    EXPECT_EQ(reference.getUuid(), uuid);

    Bytes version = good;
    version[0] = 2;
    // Leaves 13 of the uuid's 16 bytes. The file name before it is complete, so the empty name
    // expected below shows that nothing is stored until the whole record has been read.
    const Bytes cut(good.begin(), good.end() - 3);
    for (const Bytes* bad : {static_cast<const Bytes*>(&version), &cut}) {
        AbsolutePresetReference target;
        // Compared with the uuid the fresh object really had, so the test assumes nothing about
        // the default value.
        const ItemUuid before = target.getUuid();
        EXPECT_FALSE(OnBytes(*bad, [&](OV::GP::Stream& s) { return target.read(s); }));
        EXPECT_EQ(target.getUuid(), before);
        EXPECT_TRUE(target.getRepositoryFn().empty());
    }
}

TEST_F(Chunks, RepositoryTreesOfTheseKindsLoadAndSaveTheSameBytes)
{
    // Builds one tree with several kinds of item, two of them inside a subtree's holder, and sends
    // it through save, load and save again.
    Repository repository;
    Item& root = *repository.getRootItem();
    auto* subtree = static_cast<SubtreeItem*>(root.appendChildItem(SubtreeItem::kItemID, kOVSD));
    ASSERT_NE(subtree, nullptr);
    auto chunk = std::make_unique<BinaryChunkItem>();
    Fill(chunk->getChunk(), Bytes(5000, 0x33));
    subtree->getHolder().appendChild(std::move(chunk));
    subtree->getHolder().appendChild(std::make_unique<ExternalFileReference>());
    ASSERT_NE(root.appendChildItem(AppSpecific::kItemID, kOVSD), nullptr);
    ASSERT_NE(root.appendChildItem(PresetChunkItem::kItemID, kOVSD), nullptr);
    const Bytes bytes = Capture([&](OV::GP::Stream& s) { EXPECT_EQ(repository.save(s).getValue(), ResultType::eOK); });

    Repository loaded;
    ASSERT_EQ(soundtest::LoadBytes(loaded, bytes).getValue(), ResultType::eOK);
    ASSERT_EQ(loaded.getRootItem()->getNumChildItems(), 3u);
    const auto* back = static_cast<const SubtreeItem*>(loaded.getRootItem()->getChildItemAtPos(0));
    // The cast above checks nothing, so the kind is confirmed before the holder is used.
    ASSERT_TRUE(back->isDerivedFrom(SubtreeItem::kItemID, kOVSD));
    ASSERT_EQ(back->getHolder().getNumChildItems(), 2u);
    EXPECT_EQ(static_cast<const BinaryChunkItem*>(back->getHolder().getChildItemAtPos(0))->getChunk().getSize(), 5000u);
    EXPECT_TRUE(loaded.getRootItem()->getChildItemAtPos(1)->isDerivedFrom(AppSpecific::kItemID, kOVSD));
    EXPECT_TRUE(loaded.getRootItem()->getChildItemAtPos(2)->isDerivedFrom(PresetChunkItem::kItemID, kOVSD));
    // Equal bytes cover what the checks above leave out, such as uuids, the order of children and
    // the empty file reference.
    EXPECT_EQ(Capture([&](OV::GP::Stream& s) { loaded.save(s); }), bytes);
}

} // namespace
