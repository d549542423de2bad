// Presets, banks, containers, modules and the repository root: their stored forms from byte
// images, the preset's fixed children and accessors, compression of the preset chunk, key rules
// of the collecting kinds, properties, and refused records with their results.

#include "OVSound/Bank.h"
#include "OVSound/ControllerAssignments.h"
#include "OVSound/Module.h"
#include "OVSound/Preset.h"
#include "OVSound/Repository.h"
#include "OVSound/RepositoryRoot.h"
#include "OVSound/SoundInfoItem.h"

#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gp/ByteOrder.h"

namespace {

using namespace soundtest;
using namespace OV::SOUND;

// Wide string: u32 count of UTF-16 units, then the units (ASCII here).
Image& W(Image& image, const std::string& text)
{
    // Appends to the given image and returns the same one, so calls can be nested to write several
    // texts in a row. The text "Pads" becomes the count 4 and 8 bytes, 12 in all. The count is in
    // units, not bytes.
    image.u32(static_cast<std::uint32_t>(text.size()));
    for (char c : text) {
        image.b.push_back(static_cast<std::uint8_t>(c));
        image.b.push_back(0);
    }
    return image;
}

Bytes VersionRecord(const std::string& text)
{
    Image image;
    image.u32(1);
    return W(image, text).b;
}

// The item data of a record: the bytes of its outermost frame.
Bytes ItemData(const Bytes& record)
{
    // The stored frame size counts the frame header as well, so the result starts with that header
    // and holds the frames nested inside.
    const std::uint64_t frame = OV::GP::ByteOrder::loadLE64(&record[kItemHeaderSize]);
    return Bytes(record.begin() + kItemHeaderSize, record.begin() + static_cast<std::ptrdiff_t>(kItemHeaderSize + frame));
}

// The domain id that lies between these two in the stored entry is left out.
struct ChildEntry {
    std::uint32_t key;
    std::uint32_t itemID;
};

// The entries of a record's child list, walked by the children's stored sizes.
std::vector<ChildEntry> ChildList(const Bytes& record)
{
    // The child list begins where the outermost frame ends: a list version, then the count at + 4.
    // An entry holds the key at + 0, the domain id at + 4 and the item id at + 8. The child's
    // record follows at + 12 and opens with its own size, so 12 plus that size leads to the next
    // entry.
    std::size_t at = kItemHeaderSize + OV::GP::ByteOrder::loadLE64(&record[kItemHeaderSize]);
    const std::uint32_t count = OV::GP::ByteOrder::loadLE32(&record[at + 4]);
    at += 8;
    std::vector<ChildEntry> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        out.push_back({OV::GP::ByteOrder::loadLE32(&record[at]), OV::GP::ByteOrder::loadLE32(&record[at + 8])});
        at += 12 + OV::GP::ByteOrder::loadLE64(&record[at + 12]);
    }
    return out;
}

// The library's factory installed and a known authoring application for every case.
class Presets : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Constructing a repository puts the factory in place. The object itself is gone when
        // SetUp returns, and the cases rely on the factory remaining.
        Repository installsTheLibraryFactory;
        const std::unique_ptr<Item> probe(ItemFactory::getInstance()->createItem(Preset::kItemID, kOVSD));
        ASSERT_NE(probe, nullptr);
        // The application is global state, so the old value has to be read before the next line
        // replaces it. TearDown puts it back for tests that run later.
        m_saved = AuthoringApplication::get();
        AuthoringApplication::set({7, OV::GP::VersionNumber(1, 2, 3, 4)});
    }
    void TearDown() override { AuthoringApplication::set(m_saved); }

    // Writes `item`, reads the bytes into a new item of the same kind from the factory, and
    // answers that item; `again` gets its record.
    std::unique_ptr<Item> RoundTrip(const Item& item, Bytes* again = nullptr)
    {
        // The result is null when the factory does not know the kind; the test is then already
        // marked as failed, and the caller must not use the pointer. Read errors are reported too,
        // but the item is still returned.
        const Bytes bytes = Written(item);
        std::unique_ptr<Item> back(ItemFactory::getInstance()->createItem(item.getItemID(), item.getDomainID()));
        EXPECT_NE(back, nullptr);
        if (!back)
            return back;
        EXPECT_EQ(ReadInto(*back, bytes), ResultType::eOK);
        if (again != nullptr)
            *again = Written(*back);
        return back;
    }

private:
    AuthoringApplication m_saved;
};

TEST_F(Presets, ANewPresetWritesItsFieldsAndItsChildrenInKeyOrder021)
{
    Preset preset;
    const Bytes record = Written(preset);
    const Bytes version = VersionRecord("1.2.3.4");
    Image expected;
    // The frame size is 20 for the header, 24 for the base frame, 4 for the data version, 1 for
    // the flag, 4 for the application id and 22 for the version record, 75 in all.
    expected.u64(20 + 24 + 4 + 1 + 4 + version.size()).u32(kOVSD).u32(101).u32(1).baseFrame().u32(1);
    expected.b.push_back(0);
    expected.u32(7).raw(version);
    EXPECT_EQ(ItemData(record), expected.b);

    const std::vector<ChildEntry> children = ChildList(record);
    ASSERT_EQ(children.size(), 3u);
    // The list order is the stored order, and it is not sorted by key: 0, then 2, then 1. Code
    // that looks up a child by position instead of by key would confuse the last two.
    const ChildEntry order[] = {{0, SoundInfoItem::kItemID}, {2, ControllerAssignments::kItemID}, {1, SubtreeItem::kItemID}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(children[i].key, order[i].key) << i;
        EXPECT_EQ(children[i].itemID, order[i].itemID) << i;
    }
    // Compression is off on construction: the preset chunk item is a visible child of the subtree item.
    const auto* subtree = static_cast<SubtreeItem*>(preset.getChildItem(1));
    EXPECT_FALSE(subtree->getUseCompression());
    ASSERT_EQ(subtree->getNumChildItems(), 1u);
    EXPECT_TRUE(subtree->getChildItemAtPos(0)->isDerivedFrom(PresetChunkItem::kItemID, kOVSD));
    // The accessor hands out the chunk inside the item, not a copy, so the two addresses must
    // agree.
    EXPECT_EQ(preset.getPresetChunk(), &static_cast<PresetChunkItem*>(subtree->getChildItemAtPos(0))->getChunk());

    Bytes again;
    const std::unique_ptr<Item> back = RoundTrip(preset, &again);
    EXPECT_EQ(again, record);
    EXPECT_EQ(static_cast<Preset&>(*back).getAuthoringApplicationID(), 7u);
}

// Each collecting kind and the root: the own data from the layout, and a write of what was read
// gives the same record.
TEST_F(Presets, EveryKindStoresItsOwnDataAsLaidOut)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Item>()> make;
        std::uint32_t itemID;
        Bytes ownData; // after the frame header and the base item frame
    };
    auto own = [](const std::function<void(Image&)>& fill) {
        Image image;
        fill(image);
        return image.b;
    };
    // An empty reference still takes 26 bytes: version, kind and two zero counts of 4 bytes each,
    // then the text "000" with 4 + 6.
    const Bytes noReference = own([](Image& i) { W(W(W(i.u32(1).u32(0), ""), ""), "000"); });
    // The item ids are written as numbers here, not taken from the classes, so a changed constant
    // makes the test fail. For the root the own data is 16 + 26 + 16 = 58 bytes.
    const Case cases[] = {
        {"PresetContainer", [] { return std::make_unique<PresetContainer>(); }, 103, own([](Image& i) { i.u32(1); })},
        {"Bank",
         [] {
             auto bank = std::make_unique<Bank>();
             bank->setName("Pads");
             return bank;
         },
         100, own([](Image& i) { W(i.u32(1), "Pads"); })},
        {"BankContainer", [] { return std::make_unique<BankContainer>(); }, 102,
         own([](Image& i) { i.u32(1).u32(0xFFFFFFFF); })},
        {"Module",
         [] {
             auto module = std::make_unique<Module>();
             module->setValue(9);
             return module;
         },
         122, own([](Image& i) { i.u32(1).u32(7).raw(VersionRecord("1.2.3.4")).u32(9); })},
        {"ModuleBank",
         [] {
             auto bank = std::make_unique<ModuleBank>();
             bank->setName("Fx");
             return bank;
         },
         123, own([](Image& i) { W(i.u32(1), "Fx"); })},
        {"RepositoryRoot", [] { return std::make_unique<RepositoryRoot>(); }, 118,
         own([&](Image& i) { i.u32(1).u32(0x10700E).u32(0).u32(1).raw(noReference).raw(Bytes(16, 0)); })},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Item> item = c.make();
        EXPECT_STREQ(item->getItemName(), c.name);
        EXPECT_EQ(item->getItemID(), c.itemID) << c.name;
        EXPECT_TRUE(item->isDerivedFrom(c.itemID, kOVSD) && item->isDerivedFrom(Item::kItemID, kOVSD)) << c.name;
        // Guards against an isDerivedFrom that says yes to every kind.
        EXPECT_FALSE(item->isDerivedFrom(Preset::kItemID, kOVSD)) << c.name;
        const Bytes record = Written(*item);
        Image expected;
        // The frame size is worked out from the own data, for example 20 + 24 + 4 = 48 for a
        // preset container.
        expected.u64(20 + 24 + c.ownData.size()).u32(kOVSD).u32(c.itemID).u32(1).baseFrame().raw(c.ownData);
        EXPECT_EQ(ItemData(record), expected.b) << c.name;
        Bytes again;
        const std::unique_ptr<Item> back = RoundTrip(*item, &again);
        EXPECT_EQ(again, record) << c.name;
        // The copy is taken from the item that was read back, so cloning is also checked for items
        // whose children came from a stream.
        const std::unique_ptr<Item> copy(back->clone());
        EXPECT_EQ(copy->getItemID(), c.itemID) << c.name;
        EXPECT_EQ(copy->getNumChildItems(), back->getNumChildItems()) << c.name;
    }
    // Fixed children: the bank's preset container under key 0; the module's sound information
    // under key 0 and its subtree item under key 1 holding a binary chunk item.
    Bank bank;
    ASSERT_NE(bank.getChildItem(0), nullptr);
    EXPECT_TRUE(bank.getChildItem(0)->isDerivedFrom(PresetContainer::kItemID, kOVSD));
    Module module;
    EXPECT_EQ(ChildList(Written(module)).size(), 2u);
    EXPECT_TRUE(module.getChildItem(0)->isDerivedFrom(SoundInfoItem::kItemID, kOVSD));
    // The cast happens before the kind is confirmed, but the pointer is used for nothing but the
    // kind query until the next line has passed.
    const auto* holder = static_cast<SubtreeItem*>(module.getChildItem(1));
    ASSERT_TRUE(holder->isDerivedFrom(SubtreeItem::kItemID, kOVSD));
    EXPECT_FALSE(holder->getUseCompression());
    ASSERT_EQ(holder->getNumChildItems(), 1u);
    EXPECT_TRUE(holder->getChildItemAtPos(0)->isDerivedFrom(BinaryChunkItem::kItemID, kOVSD));
}

TEST_F(Presets, CollectingKindsTakeTheSmallestFreeKeyFrom100AndRefuseOtherKinds)
{
    PresetContainer container;
    ASSERT_NE(container.createPreset(), nullptr);
    EXPECT_EQ(container.getChildKeyAtPos(0), 100u) << "an empty container gives 100";
    auto appended = std::make_unique<Preset>();
    // On success the container owns the item, so the unique_ptr must let go of it. The assertion
    // comes first because a refused item would still belong to the caller.
    ASSERT_TRUE(container.appendChildItem(appended.get()));
    EXPECT_EQ(appended.release()->getParent(), &container);
    ASSERT_NE(container.createPreset(), nullptr);
    // Keys 100, 101, 102; taking out 101 leaves 100 and 102, and the next preset gets 101 at the end.
    Item* at101 = container.getChildItem(101);
    ASSERT_NE(at101, nullptr);
    // Reparenting to null makes the caller the owner, hence the delete. Deleting the item while
    // the container still listed it would leave a dangling child.
    ASSERT_TRUE(Item::reparent(at101, nullptr));
    delete at101;
    Preset* next = container.createPreset();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(container.getNumPresets(), 3u);
    // The gap decides the key but not the place: the list now reads 100, 102, 101.
    EXPECT_EQ(container.getChildKeyAtPos(2), 101u);
    EXPECT_EQ(container.getChildItem(101), next);
    EXPECT_EQ(next->getParent(), &container);

    // A bank puts its presets into its preset container, a bank container its banks under 100 up.
    BankContainer banks;
    Bank* bank = banks.createBank();
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(banks.getChildKeyAtPos(0), 100u);
    // The bank passes the preset on to its child under key 0, so the bank's own count stays at 1
    // while the container below it gets keys 100 and 101.
    Preset* made = bank->createPreset();
    ASSERT_NE(made, nullptr);
    auto toBank = std::make_unique<Preset>();
    ASSERT_TRUE(bank->appendChildItem(toBank.get()));
    Preset* second = toBank.release();
    const Item& presets = *bank->getChildItem(0);
    EXPECT_EQ(bank->getNumChildItems(), 1u);
    EXPECT_EQ(presets.getChildItem(100), made);
    EXPECT_EQ(presets.getChildItem(101), second);
    EXPECT_EQ(second->getParent(), &presets);

    // The module bank keeps the base rule: the smallest key not below the number of children.
    ModuleBank modules;
    // No starting value of 100 here: the two modules get keys 0 and 1.
    ASSERT_NE(modules.appendChild(std::make_unique<Module>()), nullptr);
    ASSERT_NE(modules.appendChild(std::make_unique<Module>()), nullptr);
    EXPECT_EQ(modules.getChildKeyAtPos(1), 1u);

    // Refusals leave the item with the caller.
    struct Refusal {
        const char* what;
        Item& parent;
        std::function<std::unique_ptr<Item>()> make;
    };
    Preset preset;
    const Refusal refusals[] = {
        {"a bank into a preset container", container, [] { return std::make_unique<Bank>(); }},
        {"a preset into a bank container", banks, [] { return std::make_unique<Preset>(); }},
        {"a module into a bank", *bank, [] { return std::make_unique<Module>(); }},
        {"a preset chunk into a preset", preset, [] { return std::make_unique<PresetChunkItem>(); }},
        {"a preset into a preset", preset, [] { return std::make_unique<Preset>(); }},
        {"a preset into a module bank", modules, [] { return std::make_unique<Preset>(); }},
    };
    for (const Refusal& r : refusals) {
        const std::uint32_t before = r.parent.getNumChildItems();
        const std::unique_ptr<Item> child = r.make();
        // A refusal must change neither side. If the parent kept the item while returning false,
        // the unique_ptr and the parent would both delete it.
        EXPECT_FALSE(r.parent.appendChildItem(child.get())) << r.what;
        EXPECT_EQ(child->getParent(), nullptr) << r.what;
        EXPECT_EQ(r.parent.getNumChildItems(), before) << r.what;
    }
    // The preset's three fixed children are still the only ones after two refused appends.
    EXPECT_EQ(preset.getNumChildItems(), 3u);
}

TEST_F(Presets, AccessorsFindTheChildrenAndAnswerNullWhereOneIsMissing)
{
    Preset preset;
    SoundInfo2 info;
    info.m_strName = "Strings";
    preset.setSoundInfo(info);
    ASSERT_NE(preset.getSoundInfo(), nullptr);
    EXPECT_EQ(preset.getSoundInfo()->m_strName, "Strings");
    ControllerGroupCollection groups;
    groups.appendGroup(ControllerGroupAssignments("Dynamics")).appendAssignment({"CC1", 1.0f, 0.0f, 0, 1});
    EXPECT_TRUE(preset.setControllerGroups(groups));
    ASSERT_NE(preset.getControllerGroups(), nullptr);
    EXPECT_EQ(preset.getControllerGroups()->getNumGroups(), 1);

    // The sound information deferred: no record to read, but one to write into.
    {
        const Bytes bytes = Written(preset);
        ReadContext context;
        // Only the sound information is deferred. The other children are loaded as usual, which is
        // why the chunk is available at the end of the block.
        context.setReadSelection(SoundInfoItem::kItemID, kOVSD, ReadContext::eDeferSelected);
        Preset deferred;
        ASSERT_EQ(ReadInto(deferred, bytes, context), ResultType::eOK);
        // Null here means not loaded, although the child item exists. A caller cannot tell this
        // from a missing child by the accessor alone.
        EXPECT_EQ(deferred.getSoundInfo(), nullptr);
        info.m_strName = "Later";
        deferred.setSoundInfo(info);
        // The value is read from the item itself, because this check is about what was written
        // into it and not about whether the accessor answers again.
        EXPECT_EQ(static_cast<SoundInfoItem*>(deferred.getChildItem(0))->getSoundInfo().m_strName, "Later");
        EXPECT_NE(deferred.getPresetChunk(), nullptr);
    }

    // A preset read from a record that lacks a child: the matching accessors answer null or false.
    struct Missing {
        std::uint32_t key;
        bool soundInfo, groups, chunk;
    } missing[] = {{0, false, true, true}, {2, true, false, true}, {1, true, true, false}};
    for (const Missing& m : missing) {
        Preset source;
        Item* child = source.getChildItem(m.key);
        ASSERT_TRUE(Item::reparent(child, nullptr));
        delete child;
        Preset read;
        ASSERT_EQ(ReadInto(read, Written(source)), ResultType::eOK) << m.key;
        // A new preset starts with three children, so a count of 2 shows that reading replaces the
        // fixed children and does not fill in the one the record lacks.
        EXPECT_EQ(read.getNumChildItems(), 2u);
        EXPECT_EQ(read.getSoundInfo() != nullptr, m.soundInfo) << m.key;
        EXPECT_EQ(read.getControllerGroups() != nullptr, m.groups) << m.key;
        EXPECT_EQ(read.setControllerGroups(groups), m.groups) << m.key;
        EXPECT_EQ(read.getPresetChunk() != nullptr, m.chunk) << m.key;
        // These two calls have no result to check. They have to cope with the missing child, and
        // they run last because they change the preset.
        read.setSoundInfo(info);
        read.setUseCompression(true);
    }
    // A first child of the subtree item that is no preset chunk item gives no chunk.
    Preset other;
    auto* subtree = static_cast<SubtreeItem*>(other.getChildItem(1));
    Item* chunkItem = subtree->getChildItemAtPos(0);
    ASSERT_TRUE(Item::reparent(chunkItem, nullptr));
    delete chunkItem;
    // An empty subtree item gives null, and so does the binary chunk item appended next. The
    // accessor looks at the kind of the first child, not just at whether there is one.
    EXPECT_EQ(other.getPresetChunk(), nullptr);
    ASSERT_NE(subtree->appendChild(std::make_unique<BinaryChunkItem>()), nullptr);
    EXPECT_EQ(other.getPresetChunk(), nullptr);
}

TEST_F(Presets, CompressionMovesThePresetChunkIntoTheHiddenSubtreeAndBack)
{
    Preset preset;
    PresetChunk* chunk = preset.getPresetChunk();
    OV::GP::Stream& out = *chunk->getWriteAccess(false);
    // Repeating the same 13 values makes the 4096 bytes compress well, which the size limit below
    // depends on.
    for (int i = 0; i < 4096; ++i)
        out.writeU8(static_cast<std::uint8_t>(i % 13));
    chunk->releaseWriteAccess();
    // The subtree item stays in place when compression is switched; only its chunk item moves. The
    // reference therefore remains usable afterwards.
    const auto& subtree = static_cast<const SubtreeItem&>(*preset.getChildItem(1));

    preset.setUseCompression(true);
    EXPECT_TRUE(preset.getUseCompression());
    EXPECT_EQ(subtree.getNumChildItems(), 0u);
    // With compression on, the chunk item sits in the holder and the visible child list is empty.
    // Code that walks the children will not meet it there.
    EXPECT_EQ(subtree.getHolder().getNumChildItems(), 1u);
    // The item is moved and not copied, so a chunk pointer taken before the switch still points to
    // the chunk in use.
    EXPECT_EQ(preset.getPresetChunk(), chunk) << "the same chunk, from the hidden subtree";

    const Bytes compressed = Written(preset);
    // The limit is under half of the 4096 data bytes, so a record that stored them uncompressed
    // could not pass.
    EXPECT_LT(compressed.size(), 2000u);
    Preset read;
    ASSERT_EQ(ReadInto(read, compressed), ResultType::eOK);
    EXPECT_TRUE(read.getUseCompression());
    ASSERT_NE(read.getPresetChunk(), nullptr);
    ASSERT_EQ(read.getPresetChunk()->getSize(), 4096u);
    // The last byte is compared to catch a short result. As 4095 is 13 * 315, the expected value
    // is 0.
    EXPECT_EQ(read.getPresetChunk()->getBinaryChunk()[4095], 4095 % 13);
    EXPECT_EQ(Written(read), compressed);

    read.setUseCompression(false);
    const auto& shown = static_cast<const SubtreeItem&>(*read.getChildItem(1));
    ASSERT_EQ(shown.getNumChildItems(), 1u);
    EXPECT_TRUE(shown.getChildItemAtPos(0)->isDerivedFrom(PresetChunkItem::kItemID, kOVSD));
    EXPECT_EQ(shown.getHolder().getNumChildItems(), 0u);
    EXPECT_EQ(read.getPresetChunk()->getSize(), 4096u);
    // Uncompressed, the record holds all 4096 bytes plus its headers, so it must be larger than
    // the chunk.
    EXPECT_GT(Written(read).size(), 4096u);
}

TEST_F(Presets, ACopyKeepsTheFieldsAndClonesTheChildrenUnderTheirKeys)
{
    Preset preset;
    preset.setFactoryFlag(true);
    OV::GP::Stream& out = *preset.getPresetChunk()->getWriteAccess(false);
    out.writeU32(0xA1B2C3D4);
    preset.getPresetChunk()->releaseWriteAccess();
    const std::unique_ptr<Item> copy(preset.clone());
    const auto& same = static_cast<const Preset&>(*copy);
    // The flag is true here and false on construction, so this fails if the clone were just a new
    // preset.
    EXPECT_TRUE(same.getFactoryFlag());
    EXPECT_EQ(same.getAuthoringApplicationID(), 7u);
    EXPECT_FALSE(same.getUuid() == preset.getUuid());
    // The copy needs a chunk of its own; a shared one would let a write to one preset change the
    // other.
    EXPECT_NE(same.getPresetChunk(), preset.getPresetChunk());
    EXPECT_EQ(same.getPresetChunk()->getSize(), 4u);
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(same.getChildKeyAtPos(i), preset.getChildKeyAtPos(i));
}

TEST_F(Presets, TheFactoryFlagIsReadButNeverWritten)
{
    Preset preset;
    Bytes bytes = Written(preset);
    // The flag follows the item header, the frame header, the base frame and the data version, at
    // 40 + 20 + 24 + 4 = 88.
    const std::size_t flagAt = kItemHeaderSize + 20 + 24 + 4;
    ASSERT_EQ(bytes[flagAt], 0);
    // The value 2 shows that any non-zero byte could count as set, not just 1.
    bytes[flagAt] = 2;
    Preset read;
    ASSERT_EQ(ReadInto(read, bytes), ResultType::eOK);
    EXPECT_TRUE(read.getFactoryFlag());
    Properties properties;
    read.exportProperties(properties);
    ASSERT_EQ(properties.pairs().size(), 3u);
    EXPECT_EQ(properties.pairs()[0], (std::pair<std::string, std::string>("ov_factory_flag", "true")));
    EXPECT_EQ(properties.pairs()[1], (std::pair<std::string, std::string>("authoring-app", "7")));
    EXPECT_EQ(properties.pairs()[2], (std::pair<std::string, std::string>("authoring-app-version", "1.2.3.4")));
    // The preset that was read has its flag set, yet the byte it writes is 0, so a read and a
    // write do not give back this record.
    EXPECT_EQ(Written(read)[flagAt], 0) << "the flag does not reach the stream";
}

TEST_F(Presets, PropertiesImportAsTheirKeysSay)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> pairs;
        std::uint32_t id;
        std::string version;
    } cases[] = {
        {"both", {{"authoring-app", "12"}, {"authoring-app-version", "2.0.1.5"}}, 12, "2.0.1.5"},
        {"no version: zeros", {{"authoring-app", "12"}}, 12, "0.0.0.0"},
        {"an id that is no number stays", {{"authoring-app", "x"}, {"authoring-app-version", "3.1"}}, 7, "3.1.0.0"},
    };
    for (const Case& c : cases) {
        Preset preset;
        Properties properties;
        for (const auto& [key, value] : c.pairs)
            properties.append(key, std::string(value));
        preset.importProperties(properties);
        EXPECT_EQ(preset.getAuthoringApplicationID(), c.id) << c.what;
        EXPECT_EQ(ov::commons::toString(preset.getAuthoringApplicationVersion(), 4), c.version) << c.what;
    }

    Bank bank;
    Properties named;
    named.append("bankname", std::string("Keys"));
    bank.importProperties(named);
    Properties exported;
    bank.exportProperties(exported);
    // Exactly one pair is exported, and only its value is compared, so the exported key is not
    // fixed by this test.
    ASSERT_EQ(exported.pairs().size(), 1u);
    EXPECT_EQ(exported.pairs()[0].second, "Keys");
}

TEST_F(Presets, TheRootExportsItsFieldsAndStampsTheCurrentLibraryVersion)
{
    RepositoryRoot root;
    // The word is 1 << 20, 7 << 12 and 14 combined, which agrees with the major, minor and patch
    // numbers exported below.
    EXPECT_EQ(RepositoryRoot::compiledVersionWord(), 0x10700Eu);
    Properties properties;
    root.exportProperties(properties);
    // The pairs are compared as a list, so their order is part of the check. The reference appears
    // as one text with its parts separated by commas, and empty parts keep their commas.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"ovsound-major-version", "1"}, {"ovsound-minor-version", "7"}, {"ovsound-patch-version", "14"},
        {"repository-magic", "0"},      {"repository-version", "0"},    {"repository-type", "1"},
        {"referenced-repository", "0,000,,"}};
    EXPECT_EQ(properties.pairs(), expected) << "no uuid while it is all zero";

    // A root of an older library: read, it shows the stored word; written, the current one.
    root.setRepositoryMagic(0x1234);
    root.setRepositoryType(2);
    ItemUuid uuid;
    uuid.data1 = 5;
    root.setReferencedItemUuid(uuid);
    FileReference reference;
    reference.kind = FileReference::eURL;
    reference.firstText = "file:///a.otp";
    root.setReferencedRepository(reference);
    root.setRepositoryVersion(3);
    Bytes bytes = Written(root);
    // The word comes right after the data version, at offset 88. Its bytes are 0E 70 10 00, and
    // the three changes below turn them into 05 00 10 00, which reads as 0x00100005.
    const std::size_t wordAt = kItemHeaderSize + 20 + 24 + 4;
    ASSERT_EQ(OV::GP::ByteOrder::loadLE32(&bytes[wordAt]), 0x10700Eu);
    bytes[wordAt] = 0x05;
    bytes[wordAt + 1] = 0x00;
    bytes[wordAt + 2] = 0x10;
    RepositoryRoot read;
    ASSERT_EQ(ReadInto(read, bytes), ResultType::eOK);
    EXPECT_EQ(read.getLibraryVersionWord(), 0x00100005u);
    EXPECT_EQ(read.getRepositoryMagic(), 0x1234u);
    EXPECT_EQ(read.getRepositoryType(), 2u);
    EXPECT_EQ(read.getReferencedRepository().firstText, "file:///a.otp");
    EXPECT_EQ(read.getReferencedItemUuid().data1, 5u);
    EXPECT_EQ(read.getRepositoryVersion(), 0u) << "the repository version is not stored";
    // The stored word is kept for the getter but not written back, so saving an older root brings
    // it to the current version.
    EXPECT_EQ(OV::GP::ByteOrder::loadLE32(&Written(read)[wordAt]), 0x10700Eu);

    Properties withUuid;
    root.exportProperties(withUuid);
    std::string text;
    EXPECT_TRUE(withUuid.getValue("referenced-item-uuid", text));
    // Eleven numbers are written: the three integer fields, then the eight single bytes.
    EXPECT_EQ(text, "5 0 0 0 0 0 0 0 0 0 0");
    // The repository version survives properties; a type that is absent becomes 0.
    RepositoryRoot imported;
    imported.importProperties(withUuid);
    EXPECT_EQ(imported.getRepositoryVersion(), 3u);
    EXPECT_EQ(imported.getRepositoryType(), 2u);
    Properties none;
    // The text is present but is no number, and the type falls to 0. The magic is not among these
    // properties at all and keeps its 0x1234.
    none.append("repository-type", std::string("two"));
    imported.importProperties(none);
    EXPECT_EQ(imported.getRepositoryType(), 0u);
    EXPECT_EQ(imported.getRepositoryMagic(), 0x1234u);
}

// Records damaged in one field: each gives its result, and no length or count is trusted.
TEST_F(Presets, DamagedRecordsGiveTheirResults)
{
    struct Case {
        const char* what;
        std::function<std::unique_ptr<Item>()> make;
        std::size_t at; // offset into the record
        std::uint8_t value;
        ResultType::Value expected;
    };
    // The own data of each kind starts at 40 + 20 + 24 = 84. The 4 bytes before it are the data
    // version that ends the base frame.
    constexpr std::size_t own = kItemHeaderSize + 20 + 24;
    // Skips the data version, the flag byte and the application id, so the preset's version record
    // starts at 93. A module has no flag byte and its record starts at 92.
    const std::size_t presetRecord = own + 4 + 1 + 4;
    const std::size_t moduleRecord = own + 4 + 4;
    // Four 32-bit values come before the reference: data version, library version word, magic and
    // type. That puts it at 100.
    const std::size_t rootReference = own + 4 * 4;
    // A wrong data version of an item gives eWrongVersion, while a wrong version of a record
    // nested in its data gives eFailed. The text cases raise a high byte of a little-endian
    // length: 0x40 in byte 3 turns the 7 units of the version text into 0x40000007. A length like
    // that has to be held against the remaining data before memory is set aside for it.
    const Case cases[] = {
        {"preset base data version", [] { return std::make_unique<Preset>(); }, own - 4, 2, ResultType::eWrongVersion},
        {"preset data version", [] { return std::make_unique<Preset>(); }, own, 2, ResultType::eWrongVersion},
        {"preset version record version 2", [] { return std::make_unique<Preset>(); }, presetRecord, 2, ResultType::eFailed},
        {"preset version text beyond the data", [] { return std::make_unique<Preset>(); }, presetRecord + 4 + 3, 0x40,
         ResultType::eFailed},
        {"module version record version 2", [] { return std::make_unique<Module>(); }, moduleRecord, 2, ResultType::eFailed},
        {"module data version", [] { return std::make_unique<Module>(); }, own, 2, ResultType::eWrongVersion},
        {"bank data version", [] { return std::make_unique<Bank>(); }, own, 2, ResultType::eWrongVersion},
        {"bank name beyond the data", [] { return std::make_unique<Bank>(); }, own + 4 + 3, 0x20, ResultType::eFailed},
        {"module bank name beyond the data", [] { return std::make_unique<ModuleBank>(); }, own + 4 + 2, 0x01,
         ResultType::eFailed},
        {"bank container data version", [] { return std::make_unique<BankContainer>(); }, own, 0, ResultType::eWrongVersion},
        {"preset container data version", [] { return std::make_unique<PresetContainer>(); }, own, 5,
         ResultType::eWrongVersion},
        {"root data version", [] { return std::make_unique<RepositoryRoot>(); }, own, 2, ResultType::eWrongVersion},
        {"root reference record version", [] { return std::make_unique<RepositoryRoot>(); }, rootReference, 2,
         ResultType::eFailed},
        {"root reference text beyond the data", [] { return std::make_unique<RepositoryRoot>(); }, rootReference + 8 + 3,
         0x10, ResultType::eFailed},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Item> source = c.make();
        Bytes bytes = Written(*source);
        // An offset past the end would write outside the vector, for instance if a layout became
        // shorter, so the test stops here first.
        ASSERT_LT(c.at, bytes.size()) << c.what;
        bytes[c.at] = c.value;
        // The damaged bytes go into a new item of the same kind, so nothing from the source can
        // hide a failed read.
        const std::unique_ptr<Item> read = c.make();
        EXPECT_EQ(ReadInto(*read, bytes).getValue(), c.expected) << c.what;
    }
    // Every cut of a preset's and a root's record fails, reading nothing beyond the cut.
    const std::unique_ptr<Item> whole[] = {std::make_unique<Preset>(), std::make_unique<RepositoryRoot>(),
                                           std::make_unique<Module>()};
    // The lengths run from 0 to one below the full size, so the cuts also fall inside the child
    // records and not just in the item's own data.
    for (const auto& item : whole) {
        const Bytes bytes = Written(*item);
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            // Each cut gets a fresh clone, because a failed read may leave its item partly filled.
            const std::unique_ptr<Item> read(item->clone());
            EXPECT_FALSE(ReadInto(*read, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n))))
                << item->getItemName() << " cut at " << n;
        }
    }
}

TEST_F(Presets, AVersionRecordIsWrittenOnlyToAWritableStorage)
{
    OV::GP::MemoryStream out;
    // The stream has not been set up yet, so there is nothing to write to, and the function has to
    // answer false.
    EXPECT_FALSE(AuthoringApplicationInfo::writeVersion(out, OV::GP::VersionNumber(1, 0, 0, 0))) << "closed storage";
    out.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(64));
    EXPECT_TRUE(AuthoringApplicationInfo::writeVersion(out, OV::GP::VersionNumber(1, 7, 14, 0)));
    const Bytes expected = VersionRecord("1.7.14.0");
    // The text has 8 units, so the record is 4 + 4 + 16 = 24 bytes, and the position has to stop
    // exactly there.
    ASSERT_EQ(out.getStorage()->getPos64(), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + expected.size()), expected);

    // Fewer than four parts: the numbers found and an invalid version.
    Bytes three = VersionRecord("2.5.1");
    OV::GP::MemoryStorage storage;
    storage.init(OV::GP::IStorage::eAccessRead, three.data(), three.size());
    OV::GP::Stream in(&storage);
    OV::GP::VersionNumber version;
    // A short version is not a failed read: the call answers true, and the caller has to look at
    // hasPart4 to notice that a part is missing.
    ASSERT_TRUE(AuthoringApplicationInfo::readVersion(in, version));
    EXPECT_EQ(version.part2, 5u);
    EXPECT_FALSE(version.hasPart4);
}

} // namespace

namespace {

// A chunk read from a stream or copied is filled in place, not through its stream: reading it
// back through its read access still gives its bytes.
TEST_F(Presets, AReadOrCopiedPresetChunkReadsBackThroughItsStream)
{
    Preset preset;
    OV::GP::Stream& out = *preset.getPresetChunk()->getWriteAccess(false);
    out.writeU32(0xA1B2C3D4);
    out.writeU32(0x01020304);
    preset.getPresetChunk()->releaseWriteAccess();
    // Covers the chunk as a visible child and inside the hidden subtree, since the two are read
    // back along different paths.
    for (const bool compressed : {false, true}) {
        preset.setUseCompression(compressed);
        Preset read;
        ASSERT_EQ(ReadInto(read, Written(preset)), ResultType::eOK);
        // The copy is made from the preset that was read, so neither of the two chunks was filled
        // through a write stream.
        const std::unique_ptr<Item> copy(read.clone());
        for (const Preset* p : {static_cast<const Preset*>(&read), static_cast<const Preset*>(copy.get())}) {
            OV::GP::Stream* in = p->getPresetChunk()->getReadAccess(true);
            // The two values have to come in the order they were written, so the read stream must
            // start at the first byte and end no earlier than the eighth.
            EXPECT_EQ(in->readU32(), 0xA1B2C3D4u) << compressed;
            EXPECT_EQ(in->readU32(), 0x01020304u) << compressed;
        }
    }
}

} // namespace

namespace {

// A compressed preset builds its holder record around the chunk's own bytes: the record is the
// one a read chunk gives, however the chunk's buffer ends, and the chunk is left as
// it was, so writing it again or writing on into it gives what writing it whole would.
TEST_F(Presets, ACompressedRecordIsTheSameWhereverTheChunkLies)
{
    // The product repeats every 256 bytes, and the shifted term changes every 512. Data moved by a
    // whole number of such blocks therefore still shows up as wrong, until the pattern starts over
    // after 131072 bytes.
    auto pattern = [](std::size_t i) { return static_cast<std::uint8_t>((i * 37) ^ (i >> 9)); };
    // Writes the pattern for the positions from up to, but not including, to. With keep set, the
    // bytes already in the chunk stay and the new ones follow, so writing 0 to n and then n to n +
    // 8 should equal one write of 0 to n + 8.
    auto withChunk = [&](Preset& preset, std::size_t from, std::size_t to, bool keep) {
        PresetChunk& chunk = *preset.getPresetChunk();
        OV::GP::Stream& out = *chunk.getWriteAccess(keep);
        for (std::size_t i = from; i < to; ++i)
            out.writeU8(pattern(i));
        chunk.releaseWriteAccess();
        // Compression is switched on after the write access has been released, and a second call
        // on the same preset finds it already on.
        preset.setUseCompression(true);
    };
    // A first buffer filled exactly, one grown, one of megabytes.
    for (const std::size_t n : {std::size_t(1024), std::size_t(5000), std::size_t(3) << 20}) {
        SCOPED_TRACE(n);
        Preset preset;
        withChunk(preset, 0, n, false);
        const Bytes record = Written(preset);
        // A second write would differ if the first had left something of the holder record in the
        // chunk's buffer.
        EXPECT_EQ(Written(preset), record);
        const PresetChunk& chunk = *preset.getPresetChunk();
        ASSERT_EQ(chunk.getSize(), n);
        // One flag gathers the result and stops the loop at the first difference, so a damaged
        // chunk of 3145728 bytes gives one failure and not millions.
        bool same = true;
        for (std::size_t i = 0; i < n && same; ++i)
            same = chunk.getBinaryChunk()[i] == pattern(i);
        EXPECT_TRUE(same) << "the chunk's bytes changed";

        // A read chunk lies in the decoded image or in a buffer of its own without room before it.
        Preset read;
        ASSERT_EQ(ReadInto(read, record), ResultType::eOK);
        EXPECT_EQ(Written(read), record) << "read chunk";

        // Writing on after the preset was written tests that the chunk's size and write position
        // survived. The second preset gets the same bytes in one go for comparison.
        withChunk(preset, n, n + 8, true);
        Preset whole;
        withChunk(whole, 0, n + 8, false);
        Preset wholeRead;
        ASSERT_EQ(ReadInto(wholeRead, Written(whole)), ResultType::eOK);
        Preset onRead;
        ASSERT_EQ(ReadInto(onRead, Written(preset)), ResultType::eOK);
        // The size has to be confirmed first, since the comparison below reads n + 8 bytes from
        // the buffer.
        ASSERT_EQ(onRead.getPresetChunk()->getSize(), n + 8);
        // The decoded chunks are compared and not the records, because the two presets are
        // separate items with different uuids, so their records cannot be equal.
        EXPECT_EQ(std::memcmp(onRead.getPresetChunk()->getBinaryChunk(), wholeRead.getPresetChunk()->getBinaryChunk(), n + 8), 0)
            << "written on after an in-place write";
    }
}

} // namespace
