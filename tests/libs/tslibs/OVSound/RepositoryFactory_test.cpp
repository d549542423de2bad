// The library's factory of the built-in kinds, the kinds' identities and relations, the library's
// set-up and the item handles.

#include "OVSound/Bank.h"
#include "OVSound/BinaryChunk.h"
#include "OVSound/Lib.h"
#include "OVSound/Preset.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/Repository.h"
#include "OVSound/RepositoryFactory.h"
#include "OVSound/RepositoryRoot.h"
#include "OVSound/SubtreeItem.h"

#include "RepositoryTestSupport.h"
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace OV::SOUND;
using namespace soundtest;

// A second domain for the refusals: an item id that exists under kOVSD, such as 101, must yield
// nothing here, and an item must not claim derivation in it.
constexpr std::uint32_t kOVT4 = 0x4F565434;

// Asks the built-in factory directly, whichever ItemFactory is installed, and takes ownership of
// the raw pointer it returns. A refused id pair gives an empty unique_ptr, so callers test for
// null before they dereference.
std::unique_ptr<Item> Make(std::uint32_t itemID, std::uint32_t domainID)
{
    return std::unique_ptr<Item>(RepositoryFactory::getInstance()->createItem(itemID, domainID));
}

// Restores the authoring record, the initialised mark and the process-wide factory.
class LibState : public ::testing::Test {
protected:
    // The three values are process-wide and the tests below overwrite them. GoogleTest runs
    // TearDown even when an ASSERT ends the body early, so later tests find the state as it was.
    void SetUp() override
    {
        m_record = AuthoringApplication::get();
        m_initialized = Lib::s_bInitialized;
        m_factory = ItemFactory::getInstance();
    }
    void TearDown() override
    {
        AuthoringApplication::set(m_record);
        Lib::s_bInitialized = m_initialized;
        ItemFactory::setInstance(m_factory);
    }

private:
    AuthoringApplication m_record;
    bool m_initialized = false;
    ItemFactory* m_factory = nullptr;
};

// Runs one table through the factory, with accepted and refused id pairs side by side. A new
// built-in kind needs a row here, and one with an id above 123 also needs the derivation loop
// extended.
TEST(RepositoryFactory, MakesEveryBuiltInKindAndNothingElse)
{
    struct Row {
        std::uint32_t itemID;
        std::uint32_t domainID;
        const char* name; // null: no item
        // AppSpecific, for example, lists 115, so it must count as 1, 115 and 117 and as no other
        // id from 100 to 123.
        std::vector<std::uint32_t> countsAs; // further OVSD ids besides its own and 1
    } rows[] = {
        {1, kOVSD, "Item", {}},
        {100, kOVSD, "Bank", {}},
        {101, kOVSD, "Preset", {}},
        {102, kOVSD, "BankContainer", {}},
        {103, kOVSD, "PresetContainer", {}},
        {104, kOVSD, "BinaryChunkItem", {}},
        {108, kOVSD, "SoundInfoItem", {}},
        {109, kOVSD, "PresetChunkItem", {}},
        {110, kOVSD, "ExternalFileReference", {}},
        {115, kOVSD, "SubtreeItem", {}},
        {117, kOVSD, "AppSpecific", {115}},
        {120, kOVSD, "AutomationParameters", {}},
        {118, kOVSD, "RepositoryRoot", {}},
        {121, kOVSD, "ControllerAssignments", {}},
        {122, kOVSD, "Module", {}},
        {123, kOVSD, "ModuleBank", {}},
        // Not built-in kinds, left for later, or of another domain.
        {0, kOVSD, nullptr, {}},
        {105, kOVSD, nullptr, {}},
        // Picture, audio sample, resources and internal references are not built yet.
        {111, kOVSD, nullptr, {}},
        {112, kOVSD, nullptr, {}},
        {113, kOVSD, nullptr, {}},
        {114, kOVSD, nullptr, {}},
        {124, kOVSD, nullptr, {}},
        {101, kOVT4, nullptr, {}},
        {3, kOVT4, nullptr, {}},
        {kOVSD, 101, nullptr, {}}, // arguments swapped
    };
    for (const Row& row : rows) {
        const std::unique_ptr<Item> item = Make(row.itemID, row.domainID);
        // Puts the item id into each failure message of this pass, since the checks are shared by
        // all rows.
        SCOPED_TRACE(std::to_string(row.itemID));
        if (row.name == nullptr) {
            EXPECT_EQ(item, nullptr);
            continue;
        }
        // Fatal, because the checks below dereference the item. A missing kind therefore ends the
        // whole test, and later rows go unchecked.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->getItemID(), row.itemID);
        EXPECT_EQ(item->getDomainID(), kOVSD);
        EXPECT_STREQ(item->getItemName(), row.name);
        // Compares addresses, not characters. A second item of the kind must hand out the same
        // pointer, so a name stored inside each item would fail.
        EXPECT_EQ(item->getItemName(), Make(row.itemID, row.domainID)->getItemName()) << "one text per kind";
        EXPECT_TRUE(item->isDerivedFrom(row.itemID, kOVSD));
        EXPECT_TRUE(item->isDerivedFrom(1, kOVSD));
        EXPECT_FALSE(item->isDerivedFrom(row.itemID, kOVT4)) << "the domain must match too";
        // The loop starts at 100, so the base id 1 is checked separately above. For the plain Item
        // row each id in this range must be refused.
        for (std::uint32_t other = 100; other <= 123; ++other) {
            const bool expected = other == row.itemID ||
                                  std::find(row.countsAs.begin(), row.countsAs.end(), other) != row.countsAs.end();
            EXPECT_EQ(item->isDerivedFrom(other, kOVSD), expected) << "counts as " << other;
        }
    }
}

TEST(RepositoryFactory, InitialValuesOfTheKindsItSetsUp)
{
    // Make does not need this, but the items it returns obtain their own children from the
    // installed factory.
    ItemFactory::setInstance(RepositoryFactory::getInstance());
    const std::unique_ptr<Item> root = Make(RepositoryRoot::kItemID, kOVSD);
    // The casts in this test are unchecked and rest on the item id that was asked for.
    EXPECT_EQ(static_cast<const RepositoryRoot&>(*root).getLibraryVersionWord(), 0x10700Eu);
    EXPECT_EQ(static_cast<const RepositoryRoot&>(*root).getRepositoryType(), 1u);
    const std::unique_ptr<Item> banks = Make(BankContainer::kItemID, kOVSD);
    const Bytes banksBytes = Written(*banks);
    // Guards the iterator arithmetic below. The last 12 bytes are a 4-byte value and the two
    // 32-bit words of the child list, so end - 12 to end - 8 is exactly the value, expected as
    // four 0xFF bytes.
    ASSERT_GE(banksBytes.size(), 12u);
    // Its value stands last before the empty child list {1, 0}.
    EXPECT_EQ(Bytes(banksBytes.end() - 12, banksBytes.end() - 8), Bytes(4, 0xFF));
    // A bank gets its preset container and a preset its three parts through the factory.
    EXPECT_EQ(Make(Bank::kItemID, kOVSD)->getNumChildItems(), 1u);
    const std::unique_ptr<Item> preset = Make(Preset::kItemID, kOVSD);
    EXPECT_EQ(preset->getNumChildItems(), 3u);
    EXPECT_NE(static_cast<const Preset&>(*preset).getPresetChunk(), nullptr);
}

TEST(RepositoryFactory, IsOneInstanceAndMakesNoGenericItems)
{
    EXPECT_EQ(RepositoryFactory::getInstance(), RepositoryFactory::getInstance());
    EXPECT_EQ(RepositoryFactory::getInstance()->createGenericItem(ItemFrameStack()), nullptr);
}

TEST(RepositoryFactory, AChildOfAnUnknownKindEndsTheRead)
{
    ItemFactory::setInstance(RepositoryFactory::getInstance());
    Item root;
    // Id 105 is one the factory refuses, as the table above shows. The item can be written because
    // it already exists, but reading it back needs a factory that can create it.
    root.appendChild(std::make_unique<KindItem>(105, kOVSD));
    const Bytes bytes = Written(root);
    Item back;
    EXPECT_EQ(ReadInto(back, bytes).getValue(), ResultType::eUnknownKind);
}

TEST(RepositoryFactory, ClonesHaveNewUuidsAndClonedChildrenUnderTheSameKeys)
{
    ItemFactory::setInstance(RepositoryFactory::getInstance());
    auto chunk = std::make_unique<PresetChunkItem>();
    OV::GP::Stream& data = *chunk->getChunk().getWriteAccess(false);
    // These four bytes are checked again in the clone: size 4 and first byte 0x04, which shows
    // that the low byte is written first.
    data.writeU32(0x01020304);
    chunk->getChunk().releaseWriteAccess();
    Item parent;
    ASSERT_NE(parent.appendChildItem(BinaryChunkItem::kItemID, kOVSD, 7), nullptr);
    // The parent owns the chunk from here on and the local unique_ptr is empty, so kept is only a
    // borrowed pointer.
    Item* kept = parent.appendChild(std::move(chunk));
    ASSERT_NE(kept, nullptr);

    const std::unique_ptr<Item> copy(parent.clone());
    EXPECT_FALSE(copy->getUuid() == parent.getUuid());
    ASSERT_EQ(copy->getNumChildItems(), 2u);
    // Each child must be a separate object of the same kind and under the same key, but with its
    // own uuid. A clone that shared children or copied uuids would fail.
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(copy->getChildKeyAtPos(i), parent.getChildKeyAtPos(i));
        EXPECT_NE(copy->getChildItemAtPos(i), parent.getChildItemAtPos(i));
        EXPECT_EQ(copy->getChildItemAtPos(i)->getItemID(), parent.getChildItemAtPos(i)->getItemID());
        EXPECT_FALSE(copy->getChildItemAtPos(i)->getUuid() == parent.getChildItemAtPos(i)->getUuid());
    }
    // Position 1 is the preset chunk because it was appended second. The cast depends on that
    // order.
    const auto& chunkCopy = static_cast<const PresetChunkItem&>(*copy->getChildItemAtPos(1)).getChunk();
    ASSERT_EQ(chunkCopy.getSize(), 4u);
    EXPECT_EQ(chunkCopy.getBinaryChunk()[0], 0x04);

    // The clone of an application-specific item does not use compression.
    AppSpecific compressed;
    // Turned on in the source so that a clone which merely copied the flag would be noticed.
    compressed.setUseCompression(true);
    const std::unique_ptr<Item> appCopy(compressed.clone());
    EXPECT_FALSE(static_cast<const AppSpecific&>(*appCopy).getUseCompression());
}

TEST_F(LibState, InitRecordsTheApplicationAndInstallsTheFactory)
{
    // Starts from the uninitialised state, otherwise the first init below would already count as a
    // repeated one.
    Lib::deInit();
    // Adds no behaviour. It only supplies a factory whose address differs from the built-in
    // instance, and being static it stays alive while the library holds a pointer to it.
    static class Counting final : public RepositoryFactory {
    } counting;
    // The counter runs on across tests, so only differences from this value are meaningful: none
    // after the first init, one after the second.
    const unsigned reportsBefore = Lib::getRepeatedInitReports();
    ASSERT_TRUE(Lib::init(2, Lib::createVersionString(6, 4, 2, 93), &counting));
    EXPECT_TRUE(Lib::s_bInitialized);
    EXPECT_EQ(ItemFactory::getInstance(), &counting);
    EXPECT_EQ(AuthoringApplication::get().applicationID, 2u);
    EXPECT_EQ(Lib::getRepeatedInitReports(), reportsBefore);
    {
        // Make uses the built-in instance, not the installed one, and the item still carries id 2.
        // The values thus come from the authoring record and do not depend on which factory made
        // the item.
        const std::unique_ptr<Item> app(Make(AppSpecific::kItemID, kOVSD));
        EXPECT_EQ(static_cast<const AppSpecific&>(*app).getApplicationID(), 2u);
        EXPECT_EQ(ov::commons::toString(static_cast<const AppSpecific&>(*app).getApplicationVersion(), 4), "6.4.2.93");
        EXPECT_FALSE(static_cast<const AppSpecific&>(*app).getUseCompression());
    }

    // A second init is reported and wins; without a factory the installed one stays.
    ASSERT_TRUE(Lib::init(7, Lib::createVersionString(1, 2, 3, 4), nullptr));
    EXPECT_EQ(Lib::getRepeatedInitReports(), reportsBefore + 1);
    EXPECT_EQ(AuthoringApplication::get().applicationID, 7u);
    EXPECT_EQ(ItemFactory::getInstance(), &counting);

    // deInit zeroes the record and leaves the factory.
    Lib::deInit();
    EXPECT_FALSE(Lib::s_bInitialized);
    EXPECT_EQ(AuthoringApplication::get().applicationID, 0u);
    EXPECT_TRUE(ov::commons::isNull(AuthoringApplication::get().version));
    EXPECT_FALSE(AuthoringApplication::get().version.hasPart4);
    EXPECT_EQ(ItemFactory::getInstance(), &counting);
    // An item made after deInit takes the zeroed record, so its application id is 0 and not the 7
    // of the last init.
    const std::unique_ptr<Item> app(Make(AppSpecific::kItemID, kOVSD));
    EXPECT_EQ(static_cast<const AppSpecific&>(*app).getApplicationID(), 0u);
}

TEST(Lib, VersionsOfTheLibraryAndOfApplications)
{
    const OV::GP::VersionNumber v = Lib::createVersionString(1, 2, 3, 4);
    EXPECT_EQ(ov::commons::toString(v, 4), "1.2.3.4");
    EXPECT_TRUE(v.hasPart4);
    // Asking for four parts prints a 0 even where no fourth part is set. Only hasPart4 tells a
    // missing part from a real zero.
    EXPECT_EQ(ov::commons::toString(Lib::s_aCompiledVersion, 4), "1.7.14.0");
    EXPECT_FALSE(Lib::s_aCompiledVersion.hasPart4);
}

TEST(ItemHandles, ReferToItemsWithoutOwningThem)
{
    auto item = std::make_unique<Item>();
    {
        // The inner scope destroys both handles before the item is used again below. A handle that
        // deleted its item would leave that later call with a dangling pointer.
        const HItem handle(item.get());
        const HItem copy = handle;
        EXPECT_TRUE(copy.isValid());
        EXPECT_EQ(copy.getItem(), item.get());
        EXPECT_EQ(ItemHandle::getItem(copy), item.get());
    }
    EXPECT_EQ(item->getNumChildItems(), 0u) << "the item outlives its handles";
    EXPECT_FALSE(HItem().isValid());
    EXPECT_FALSE(HItem(nullptr).isValid());
}

} // namespace
