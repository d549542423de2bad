// The item tree of the preset item container: saving a repository with a preset and its chunk,
// the chunk's write and read access, and preset references.

#include "OVSound/AbsolutePresetReference.h"
#include "OVSound/ItemHeaderReader.h"
#include "OVSound/Preset.h"
#include "OVSound/Repository.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gp/ByteOrder.h"
#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"

namespace {

using namespace OV::SOUND;
using OV::GP::IStorage;
using Bytes = std::vector<std::uint8_t>;

Bytes saved(const Repository& repository)
{
    OV::GP::MemoryStream out;
    out.init(IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256));
    EXPECT_EQ(repository.save(out), Repository::kResultOK);
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

bool validHeaderAt(Bytes bytes, std::size_t at)
{
    OV::GP::MemoryStorage storage;
    storage.init(IStorage::eAccessRead, bytes.data(), bytes.size());
    storage.seek64(static_cast<std::int64_t>(at), IStorage::eSeekBegin);
    OV::GP::Stream stream(&storage);
    return ItemHeaderReader::isValidItemHeader(stream);
}

// Where a record starts and the item id its first frame names.
struct Record {
    std::size_t at;
    std::uint32_t itemId;
};

TEST(PresetContainer, AnEmptyRepositoryIsOneBaseItemRecord)
{
    Repository repository;
    const Bytes bytes = saved(repository);
    ASSERT_EQ(bytes.size(), 72u);
    EXPECT_TRUE(validHeaderAt(bytes, 0));
    EXPECT_EQ(OV::GP::ByteOrder::loadLE64(bytes.data()), 72u);
    EXPECT_EQ(OV::GP::ByteOrder::loadLE32(&bytes[48]), Item::kDomainOVSD);
    EXPECT_EQ(OV::GP::ByteOrder::loadLE32(&bytes[52]), Repository::kRootItemId);
}

TEST(PresetContainer, SavedTreeNestsItsRecordsBySize)
{
    Repository repository;
    Item* application = repository.getRootItem().appendChildItem(Repository::kApplicationItemId, Item::kDomainOVSD);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->getItemID(), 117u);
    auto* preset = static_cast<Preset*>(application->appendChild(std::make_unique<Preset>()));
    preset->setUseCompression(true);
    preset->getSoundInfo().name = "Warm Pad";
    ControllerGroupCollection groups;
    ControllerGroupAssignments& macros = groups.appendGroup(ControllerGroupAssignments("Macros"));
    macros.appendAssignment({"cc1", 1.0f, 0.0f, 0, 1});
    macros.appendAssignment({"cc11", 1.0f, 0.0f, 1, 11});
    preset->setControllerGroups(groups);
    OV::GP::Stream& data = preset->getPresetChunk()->getWriteAccess(false);
    data.writeU32(0xA1B2C3D4);
    preset->getPresetChunk()->releaseWriteAccess();

    const Bytes bytes = saved(repository);
    // Each item holds one child, so each record ends where its parent's ends; each record's
    // first frame names its kind (domain at +48, item id at +52).
    // The chunk: header 40, frames 20 + 24 + 4, flag, size, the data, an empty child list.
    const std::size_t chunkRecord = 40 + 48 + 4 + 8 + 4 + 8;
    const std::size_t presetAt = 72 + 12 + 40 + 48 + 8 + 12;
    for (const Record e : {Record{0, Repository::kRootItemId}, Record{84, 117},
                           Record{presetAt, Preset::kItemId},
                           Record{bytes.size() - chunkRecord, BinaryChunk::kItemId}}) {
        ASSERT_TRUE(validHeaderAt(bytes, e.at)) << e.at;
        EXPECT_EQ(OV::GP::ByteOrder::loadLE64(&bytes[e.at]), bytes.size() - e.at) << e.at;
        EXPECT_EQ(OV::GP::ByteOrder::loadLE32(&bytes[e.at + 52]), e.itemId) << e.at;
    }
    EXPECT_EQ(OV::GP::ByteOrder::loadLE32(&bytes[bytes.size() - 12]), 0xA1B2C3D4u) << "the chunk's data ends it";
    EXPECT_EQ(OV::GP::ByteOrder::loadLE32(&bytes[bytes.size() - chunkRecord + 88]), 1u) << "compression asked for";
}

TEST(PresetContainer, ChunkWritesRestartOrContinueAndReadBack)
{
    BinaryChunk chunk;
    EXPECT_EQ(chunk.getSize(), 0u);
    chunk.getWriteAccess(false).writeU32(1);
    chunk.releaseWriteAccess();
    chunk.getWriteAccess(true).writeU32(2);
    chunk.releaseWriteAccess();
    EXPECT_EQ(chunk.getSize(), 8u) << "reuse continues after what was written";
    OV::GP::Stream& in = chunk.getReadAccess(true);
    EXPECT_EQ(in.readU32(), 1u);
    EXPECT_EQ(in.readU32(), 2u);
    chunk.getWriteAccess(false).writeU16(7);
    chunk.releaseWriteAccess();
    EXPECT_EQ(chunk.getSize(), 2u) << "without reuse the chunk starts empty";
    EXPECT_EQ(OV::GP::ByteOrder::loadLE16(chunk.getBinaryChunk()), 7u);
}

TEST(PresetContainer, PresetReferenceReadsBackAndRefusesDamage)
{
    AbsolutePresetReference reference;
    reference.setRepositoryFn("/usr/local/share/Orvane/Sounds/Warm Pad.oti");
    OV::GP::MemoryStream out;
    out.init(IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256));
    reference.write(out);
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    const Bytes good(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);

    auto readInto = [](AbsolutePresetReference& into, Bytes bytes) {
        OV::GP::MemoryStorage storage;
        storage.init(IStorage::eAccessRead, bytes.data(), bytes.size());
        OV::GP::Stream stream(&storage);
        return into.read(stream);
    };
    AbsolutePresetReference back;
    ASSERT_TRUE(readInto(back, good));
    EXPECT_EQ(back.getRepositoryFn(), reference.getRepositoryFn());

    Bytes version = good;
    version[0] = 2;
    Bytes huge = good;
    huge[7] = 0x40;
    const Bytes cut(good.begin(), good.end() - 3);
    struct Row {
        const char* name;
        Bytes bytes;
    };
    for (const Row& row : {Row{"other version", version}, Row{"huge name", huge}, Row{"cut name", cut},
                           Row{"empty", Bytes{}}}) {
        AbsolutePresetReference target;
        target.setRepositoryFn("kept");
        EXPECT_FALSE(readInto(target, row.bytes)) << row.name;
        EXPECT_EQ(target.getRepositoryFn(), "kept") << row.name;
    }
}

} // namespace
