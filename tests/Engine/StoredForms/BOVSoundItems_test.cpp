// The sampler's own kinds of the item container: the sound preset with its header child, the
// sound header's 222 bytes, and the sampler's factory on top of the library's.

#include "Engine/StoredForms/BOVSoundItems.h"

#include "Core/BPatchHeaderV42.h"
#include "OVSound/BinaryChunk.h"
#include "OVSound/ItemFraming.h"
#include "OVSound/Repository.h"
#include "OVSound/RepositoryFactory.h"
#include "OVSound/SubtreeItem.h"
#include "gp/IStorage.h"
#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using OV::SOUND::Item;
using OV::SOUND::ResultType;

// Ids are unique only together with their domain, so the tests pass the pair: one domain for the
// library's kinds, the other for the sampler's.
constexpr std::uint32_t kOVSD = Item::kDomainOVSD;
constexpr std::uint32_t kOVT4 = BOVSoundPreset::kDomainID;

// Writes a complete item into growing memory and returns a copy of the bytes up to the write
// position. The copy is needed because the memory belongs to the local stream. The outcome goes to
// result if one is given; without it, a failed write shows only in the bytes.
Bytes Written(const Item& item, ResultType* result = nullptr)
{
    OV::GP::MemoryStream out;
    out.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(1024));
    OV::SOUND::WriteContext context;
    const ResultType r = item.write(out, context);
    if (result != nullptr)
        *result = r;
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

// Takes the bytes by value, so the storage works on a buffer that lives through the read and the
// caller's bytes stay as they were.
ResultType ReadInto(Item& item, Bytes bytes)
{
    OV::GP::MemoryStorage storage;
    storage.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size());
    OV::GP::Stream stream(&storage);
    OV::SOUND::ReadContext context;
    return item.read(stream, context);
}

// Reads width bytes as a little-endian number, starting with the last and most significant one.
// The bytes 34 12 with width 2 give 0x12 first and then 0x1234.
std::uint64_t LE(const Bytes& b, std::size_t at, int width)
{
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

// Fills the header with 222 different values: 1, 4, 7 and so on, wrapping from 253 at index 84 to
// 0 at index 85. As no value repeats, a copy that is shifted or cut short cannot compare equal.
std::array<std::uint8_t, BOVSoundHeader::kHeaderSize> Pattern()
{
    std::array<std::uint8_t, BOVSoundHeader::kHeaderSize> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 3 + 1);
    return bytes;
}

// Installs the sampler's factory for each test and puts the previous one back. The factory is
// global and a preset uses it while it is being constructed, so it must be in place before a test
// creates one.
class BOVSoundItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = OV::SOUND::ItemFactory::getInstance();
        OV::SOUND::ItemFactory::setInstance(OVSItemFactory::getInstance());
    }
    void TearDown() override { OV::SOUND::ItemFactory::setInstance(m_previous); }

private:
    OV::SOUND::ItemFactory* m_previous = nullptr;
};

// The rows include near misses: 101 exists only in the library's domain, and the pair with id and
// domain swapped must give nothing. The caller owns the item that createItem returns.
TEST_F(BOVSoundItems, TheSamplersFactoryMakesItsOwnKindsAndHandsOnTheRest)
{
    struct Row {
        std::uint32_t itemID;
        std::uint32_t domainID;
        const char* name; // null: no item
    } rows[] = {
        {3, kOVT4, "BOVSoundPreset"},
        {4, kOVT4, "BOVSoundHeader"},
        {101, kOVT4, nullptr},
        {5, kOVT4, nullptr},
        {kOVT4, 3, nullptr},
        {104, kOVSD, "BinaryChunkItem"},
        {117, kOVSD, "AppSpecific"},
        {1, kOVSD, "Item"},
        {105, kOVSD, nullptr},
    };
    for (const Row& row : rows) {
        const std::unique_ptr<Item> item(OVSItemFactory::getInstance()->createItem(row.itemID, row.domainID));
        if (row.name == nullptr) {
            EXPECT_EQ(item, nullptr) << row.itemID;
            continue;
        }
        ASSERT_NE(item, nullptr) << row.name;
        EXPECT_STREQ(item->getItemName(), row.name);
        EXPECT_EQ(item->getItemID(), row.itemID);
        EXPECT_EQ(item->getDomainID(), row.domainID);
    }
    // The factory is one shared object, so asking twice gives the same pointer.
    EXPECT_EQ(OVSItemFactory::getInstance(), OVSItemFactory::getInstance());
    EXPECT_EQ(OVSItemFactory::getInstance()->createGenericItem(OV::SOUND::ItemFrameStack()), nullptr);
}

// A preset also counts as the library kinds 101, 106 and 1, while a header counts only as itself
// and the base kind 1. The right number in the wrong domain, such as 106 in the sampler's, must
// not match.
TEST_F(BOVSoundItems, KindRelations)
{
    BOVSoundPreset preset;
    BOVSoundHeader header;
    struct Row {
        const Item& item;
        std::uint32_t itemID;
        std::uint32_t domainID;
        bool expected;
    } rows[] = {
        {preset, 3, kOVT4, true},     {preset, 101, kOVSD, true},  {preset, 106, kOVSD, true},
        {preset, 1, kOVSD, true},     {preset, 4, kOVT4, false},   {preset, 101, kOVT4, false},
        {preset, 3, kOVSD, false},    {preset, 106, kOVT4, false}, {header, 4, kOVT4, true},
        {header, 1, kOVSD, true},     {header, 3, kOVT4, false},   {header, 101, kOVSD, false},
        {header, 106, kOVSD, false},  {header, 4, kOVSD, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.item.isDerivedFrom(row.itemID, row.domainID), row.expected)
            << row.item.getItemName() << " as (" << row.itemID << ", " << row.domainID << ")";
}

TEST_F(BOVSoundItems, APresetAppendsItsHeaderUnderKey1001)
{
    BOVSoundPreset preset;
    const BOVSoundHeader* header = preset.getSoundHeader();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(preset.getChildItem(BOVSoundPreset::kHeaderKey), header);
    EXPECT_EQ(header->getParent(), &preset);
    // A header that nobody has filled consists of zeros.
    for (std::uint8_t b : header->getHeaderBytes())
        ASSERT_EQ(b, 0);

    // Walks all children, since a lookup by key would not reveal a second header stored under
    // another key.
    int headers = 0;
    for (std::uint32_t i = 0; i < preset.getNumChildItems(); ++i)
        headers += dynamic_cast<const BOVSoundHeader*>(preset.getChildItemAtPos(i)) != nullptr ? 1 : 0;
    EXPECT_EQ(headers, 1);

    // The clone's header is its own child, which outlives the original.
    auto original = std::make_unique<BOVSoundPreset>();
    original->getSoundHeader()->setHeaderBytes(Pattern());
    // The preset keeps a pointer to its header. Copying that pointer would leave the clone with
    // the original's header, which is gone after the reset below, so the clone has to point at its
    // own child.
    const std::unique_ptr<Item> copy(original->clone());
    ASSERT_TRUE(copy->isDerivedFrom(3, kOVT4));
    const BOVSoundHeader* copied = static_cast<BOVSoundPreset&>(*copy).getSoundHeader();
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, original->getSoundHeader());
    EXPECT_EQ(copied, copy->getChildItem(BOVSoundPreset::kHeaderKey));
    original.reset();
    EXPECT_EQ(copied->getHeaderBytes(), Pattern());

    // Without the sampler's factory no header can be appended: the preset has none.
    OV::SOUND::ItemFactory::setInstance(OV::SOUND::RepositoryFactory::getInstance());
    const BOVSoundPreset bare;
    EXPECT_EQ(bare.getSoundHeader(), nullptr);
    EXPECT_EQ(bare.getChildItem(BOVSoundPreset::kHeaderKey), nullptr);
}

// The preset as an earlier build wrote it: its own data version a U32 after the preset payload.
class LegacyPreset : public BOVSoundPreset {
public:
    explicit LegacyPreset(std::uint32_t version) : m_version(version) {}
    ResultType writeItem(OV::SOUND::Stream& stream, OV::SOUND::WriteContext& context) const override
    {
        OV::SOUND::ItemFrameWriter frame(stream, kDomainID, kItemID, context);
        // Calls the library's Preset directly and so passes over the write of BOVSoundPreset,
        // which would add its own version at the end. The call lies inside the frame opened above,
        // as does the U32 that follows.
        const ResultType preset = Preset::writeItem(stream, context);
        if (!preset)
            return preset;
        stream.writeU32(m_version);
        return ResultType::eOK;
    }

private:
    std::uint32_t m_version;
};

// The current form ends with a 2-byte version and the earlier one with a 4-byte version, which is
// why the earlier bytes are exactly 2 longer. Both forms must read, and other values in either
// place must be refused.
TEST_F(BOVSoundItems, APresetEndsWithVersion0AndReadsTheEarlierDataVersionToo)
{
    BOVSoundPreset preset;
    preset.getSoundHeader()->setHeaderBytes(Pattern());
    const Bytes bytes = Written(preset);
    // Item header, then the preset's frame; its last two bytes are the version.
    const std::size_t versionAt = 40 + LE(bytes, 40, 8) - 2;
    ASSERT_EQ(LE(bytes, 48, 4), kOVT4);
    ASSERT_EQ(LE(bytes, 52, 4), 3u);
    EXPECT_EQ(LE(bytes, versionAt, 2), 0u);

    // The read replaces the header child made at construction; the pointer follows.
    BOVSoundPreset back;
    ASSERT_EQ(ReadInto(back, bytes).getValue(), ResultType::eOK);
    ASSERT_NE(back.getSoundHeader(), nullptr);
    EXPECT_EQ(back.getSoundHeader(), back.getChildItem(BOVSoundPreset::kHeaderKey));
    EXPECT_EQ(back.getSoundHeader()->getHeaderBytes(), Pattern());

    Bytes damaged = bytes;
    // Changes the low byte only, which turns the version from 0 into 1.
    damaged[versionAt] = 1;
    BOVSoundPreset wrong;
    EXPECT_EQ(ReadInto(wrong, damaged).getValue(), ResultType::eWrongVersion);

    // A file of an earlier build reads, and is written in the current form again.
    LegacyPreset legacy(BOVSoundPreset::kLegacyDataVersion);
    legacy.getSoundHeader()->setHeaderBytes(Pattern());
    const Bytes old = Written(legacy);
    ASSERT_EQ(old.size(), bytes.size() + 2);
    BOVSoundPreset fromOld;
    ASSERT_EQ(ReadInto(fromOld, old).getValue(), ResultType::eOK);
    ASSERT_NE(fromOld.getSoundHeader(), nullptr);
    EXPECT_EQ(fromOld.getSoundHeader()->getHeaderBytes(), Pattern());
    // The earlier form is not remembered by the preset: writing it again gives the size of the
    // current form.
    EXPECT_EQ(Written(fromOld).size(), bytes.size());
    BOVSoundPreset oldWrong;
    EXPECT_EQ(ReadInto(oldWrong, Written(LegacyPreset(2))).getValue(), ResultType::eWrongVersion);
}

TEST_F(BOVSoundItems, AReadWithoutAHeaderChildLeavesNoHeader)
{
    // A plain preset of the library under the sampler's kind: no child under 1001.
    struct Headless : BOVSoundPreset {
        // The base constructor has already appended the header by now, so it can be taken away
        // again here.
        Headless() { removeAllChildItems(); }
    } headless;
    // This preset starts with a header of its own. Reading data without one has to remove it and
    // also clear the pointer.
    BOVSoundPreset back;
    ASSERT_EQ(ReadInto(back, Written(headless)).getValue(), ResultType::eOK);
    EXPECT_EQ(back.getSoundHeader(), nullptr);
    EXPECT_EQ(back.getChildItem(BOVSoundPreset::kHeaderKey), nullptr);
}

// A storage of fixed size that runs full must turn into a failed result, for otherwise a truncated
// item would pass as written. The size is measured first and then tried with one byte less and
// with exactly that many.
TEST_F(BOVSoundItems, AWriteThatTheStorageCannotTakeFails)
{
    BOVSoundPreset preset;
    BOVSoundHeader header;
    // The casts give both pointers the same type, which the braced list needs to be usable in the
    // loop.
    for (const Item* item : {static_cast<const Item*>(&preset), static_cast<const Item*>(&header)}) {
        SCOPED_TRACE(item->getItemName());
        // The item's own data alone, first to a storage that grows, then to one a byte short.
        OV::GP::MemoryStream grown;
        grown.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(1024));
        OV::SOUND::WriteContext context;
        ASSERT_EQ(item->writeItem(grown, context).getValue(), ResultType::eOK);
        const auto size = static_cast<std::size_t>(grown.getStorage()->getPos64());
        Bytes room(size - 1);
        OV::GP::MemoryStorage storage;
        storage.init(OV::GP::IStorage::eAccessWrite, room.data(), room.size());
        OV::GP::Stream stream(&storage);
        // Each attempt gets a context of its own, so nothing from an earlier write carries over.
        OV::SOUND::WriteContext shortContext;
        EXPECT_EQ(item->writeItem(stream, shortContext).getValue(), ResultType::eFailed);

        // Exactly enough room leaves the storage at its end, which is no failure.
        Bytes exact(size);
        OV::GP::MemoryStorage fits;
        fits.init(OV::GP::IStorage::eAccessWrite, exact.data(), exact.size());
        OV::GP::Stream fitting(&fits);
        OV::SOUND::WriteContext fitContext;
        EXPECT_EQ(item->writeItem(fitting, fitContext).getValue(), ResultType::eOK);
    }
}

// Pins the stored layout byte by byte: 40 + 20 + 24 + 222 + 8 = 314 in all. The frame size at 40
// is 266, which covers its own 20 bytes, the base item's frame and the header bytes, but not the 8
// bytes of the list.
TEST_F(BOVSoundItems, TheHeaderIs222BytesAfterTheBaseItemData)
{
    BOVSoundHeader header;
    header.setHeaderBytes(Pattern());
    const Bytes bytes = Written(header);
    // Item header, frame {size, 'OVT4', 4, 1}, the base item frame, the header bytes, the list.
    ASSERT_EQ(bytes.size(), 40u + 20 + 24 + 222 + 8);
    EXPECT_EQ(LE(bytes, 0, 8), bytes.size());
    EXPECT_EQ(LE(bytes, 40, 8), 20u + 24 + 222);
    EXPECT_EQ(LE(bytes, 48, 4), kOVT4);
    EXPECT_EQ(LE(bytes, 52, 4), 4u);
    // The base item's frame begins at 40 + 20 = 60, with its domain 8 bytes further on at 68.
    EXPECT_EQ(LE(bytes, 60, 8), 24u);
    EXPECT_EQ(LE(bytes, 68, 4), kOVSD);
    const auto pattern = Pattern();
    // The header bytes start at 40 + 20 + 24 = 84 and run up to 306.
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), bytes.begin() + 84));

    BOVSoundHeader back;
    ASSERT_EQ(ReadInto(back, bytes).getValue(), ResultType::eOK);
    EXPECT_EQ(back.getHeaderBytes(), Pattern());

    // A header the data cannot hold whole is refused and the copy kept.
    for (const std::size_t keep : {std::size_t(84), std::size_t(84 + 100), std::size_t(84 + 221)}) {
        BOVSoundHeader cut;
        const std::array<std::uint8_t, BOVSoundHeader::kHeaderSize> zero{};
        EXPECT_EQ(ReadInto(cut, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep))).getValue(),
                  ResultType::eFailed)
            << keep;
        EXPECT_EQ(cut.getHeaderBytes(), zero);
    }

    BPatchHeaderV42 patch;
    patch.InitializeToNew_OTI();
    // Replaces the pattern set earlier, so the comparison below can only succeed with the bytes of
    // this patch header.
    header.setPatchHeader(patch);
    BPatchHeaderV42 out;
    header.getPatchHeader(out);
    EXPECT_TRUE(std::equal(patch.bytes, patch.bytes + BPatchHeaderV42::kSize, out.bytes));
}

// Takes the whole path: a preset two levels below the root is written, loaded into a second
// repository, found by its type and written again. Equal bytes at the end show that loading loses
// nothing that saving needs.
TEST_F(BOVSoundItems, APresetInARepositoryLoadsBackAndSavesTheSameBytes)
{
    OV::SOUND::Repository repository;
    Item* sounds = repository.getRootItem()->appendChildItem(OV::SOUND::AppSpecific::kItemID, kOVSD);
    ASSERT_NE(sounds, nullptr);
    auto* preset = static_cast<BOVSoundPreset*>(sounds->appendChildItem(3, kOVT4));
    ASSERT_NE(preset, nullptr);
    preset->getSoundHeader()->setHeaderBytes(Pattern());
    OV::GP::Stream& data = *preset->getPresetChunk()->getWriteAccess(false);
    data.writeU32(0x0BADF00D);
    // Ends the access before the repository is written; data is not used after this.
    preset->getPresetChunk()->releaseWriteAccess();
    const Bytes bytes = Written(*repository.getRootItem());

    OV::SOUND::Repository loaded;
    {
        // The buffer, the storage and the stream end with this block. The checks after it
        // therefore need a repository that holds its own copy of what it loaded.
        Bytes copy = bytes;
        OV::GP::MemoryStorage storage;
        storage.init(OV::GP::IStorage::eAccessRead, copy.data(), copy.size());
        OV::GP::Stream stream(&storage);
        ASSERT_EQ(loaded.load(stream).getValue(), ResultType::eOK);
    }
    const OV::SOUND::HItem found = OV::SOUND::Repository::findItem<BOVSoundPreset>(loaded.getRootHandle());
    ASSERT_TRUE(found.isValid());
    const auto& back = static_cast<const BOVSoundPreset&>(*found.getItem());
    ASSERT_NE(back.getSoundHeader(), nullptr);
    EXPECT_EQ(back.getSoundHeader()->getHeaderBytes(), Pattern());
    ASSERT_NE(back.getPresetChunk(), nullptr);
    // The size of the one U32 written into the chunk.
    EXPECT_EQ(back.getPresetChunk()->getSize(), 4u);
    EXPECT_EQ(Written(*loaded.getRootItem()), bytes);
}

} // namespace
