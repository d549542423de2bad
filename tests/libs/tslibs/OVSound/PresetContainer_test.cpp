// The item tree of the preset item container: saving a repository with a preset and its chunk.

#include "OVSound/ItemHeaderReader.h"
#include "OVSound/Preset.h"
#include "OVSound/Repository.h"
#include "RepositoryTestSupport.h"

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
    EXPECT_EQ(repository.save(out).getValue(), ResultType::eOK);
    // The storage may hold a larger buffer than was written, so the length comes from the position
    // where save left off.
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

// Takes a copy of the bytes because the storage wants a mutable pointer, and sets up a new storage
// on each call, so a failed check cannot affect the next one.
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

TEST(PresetContainer, AnEmptyRepositoryIsOneRootItemRecord)
{
    Repository repository;
    const Bytes bytes = saved(repository);
    ASSERT_GT(bytes.size(), 72u);
    EXPECT_TRUE(validHeaderAt(bytes, 0));
    EXPECT_EQ(OV::GP::ByteOrder::loadLE64(bytes.data()), bytes.size());
    // The root's first frame starts at 40 with its 8-byte size, so the domain id lies at 48 and
    // the item id at 52.
    EXPECT_EQ(OV::GP::ByteOrder::loadLE32(&bytes[48]), Item::kDomainOVSD);
    EXPECT_EQ(OV::GP::ByteOrder::loadLE32(&bytes[52]), Repository::kRootItemID);
}

TEST(PresetContainer, SavedPresetKeepsItsChunkUnderItsSubtreeItem)
{
    Repository repository;
    Item* application = repository.getRootItem()->appendChildItem(AppSpecific::kItemID, Item::kDomainOVSD);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->getItemID(), 117u);
    auto* preset = static_cast<Preset*>(application->appendChild(std::make_unique<Preset>()));
    // Without compression the chunk's record stands in the file as plain bytes, which the scan
    // below depends on.
    preset->setUseCompression(false);
    preset->getSoundInfo()->m_strName = "Warm Pad";
    ControllerGroupCollection groups;
    ControllerGroupAssignments& macros = groups.appendGroup(ControllerGroupAssignments("Macros"));
    macros.appendAssignment({"cc1", 1.0f, 0.0f, 0, 1});
    macros.appendAssignment({"cc11", 1.0f, 0.0f, 1, 11});
    preset->setControllerGroups(groups);
    OV::GP::Stream& data = *preset->getPresetChunk()->getWriteAccess(false);
    data.writeU32(0xA1B2C3D4);
    // Write access has to be given back before the repository is saved, so that the chunk is
    // complete by then.
    preset->getPresetChunk()->releaseWriteAccess();

    // Uncompressed, the chunk item's record closes the innermost holder: its frame ends with the
    // preset chunk record {1, {1, 4, the data}, 0}, then its empty child list.
    const Bytes bytes = saved(repository);
    // The sum is 120 bytes for a chunk of 4 data bytes; other data would need another total here.
    const std::size_t chunkRecord = 40 + 48 + 4 + 12 + 4 + 4 + 8;
    std::size_t at = 0;
    // Tries each offset and keeps the last match. The loop bound leaves room for a whole chunk
    // record, so reading the id at i + 52 stays inside the bytes. Offset 0 can stand for not found
    // because the root item's record begins there.
    for (std::size_t i = 0; i + chunkRecord <= bytes.size(); ++i)
        if (validHeaderAt(bytes, i) && OV::GP::ByteOrder::loadLE32(&bytes[i + 52]) == PresetChunkItem::kItemID)
            at = i;
    ASSERT_NE(at, 0u);
    EXPECT_EQ(OV::GP::ByteOrder::loadLE64(&bytes[at]), chunkRecord);
    // Counting back from the end: 8 bytes of empty child list, 4 of the closing zero, then the 4
    // data bytes, so the data starts 16 before the end.
    EXPECT_EQ(OV::GP::ByteOrder::loadLE32(&bytes[at + chunkRecord - 16]), 0xA1B2C3D4u);

    Repository loaded;
    ASSERT_EQ(soundtest::LoadBytes(loaded, bytes).getValue(), ResultType::eOK);
    ASSERT_NE(static_cast<Preset*>(Repository::findItem<Preset>(loaded.getRootHandle()).getItem()), nullptr);
    ASSERT_EQ(static_cast<Preset*>(Repository::findItem<Preset>(loaded.getRootHandle()).getItem())->getPresetChunk()->getSize(), 4u);
    EXPECT_FALSE(static_cast<Preset*>(Repository::findItem<Preset>(loaded.getRootHandle()).getItem())->getUseCompression());
    // Equal bytes after loading and saving again mean that uuids, keys and child order all came
    // from the file and none was made anew.
    EXPECT_EQ(saved(loaded), bytes);
}

} // namespace
