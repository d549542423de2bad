// Reading a saved item tree back: presets with their chunk and metadata, items of unknown kinds,
// and damaged records refused without reading outside the data.

#include "OVSound/Preset.h"
#include "OVSound/Repository.h"

#include "gp/IStorage.h"
#include "gp/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace OV::SOUND;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kDomainOVT4 = 0x4F565434;

Bytes Saved(const Repository& repository)
{
    OV::GP::MemoryStream out;
    out.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256));
    EXPECT_EQ(repository.save(out), Repository::kResultOK);
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

// An item whose body this reader does not know.
class Foreign : public Item {
public:
    Foreign() : Item(9, 0x41424344) {}

protected:
    void writeBody(OV::GP::Stream& stream) const override { stream.writeU32(0xDEADBEEF); }
};

// Root > item 117 > [foreign item, instrument preset 'OVT4' 3 with chunk, metadata and groups].
Repository& Sample(Repository& repository)
{
    Item* sounds = repository.getRootItem().appendChildItem(117, Item::kDomainOVSD);
    sounds->appendChild(std::make_unique<Foreign>());
    auto preset = std::make_unique<Preset>(3, kDomainOVT4);
    preset->setUseCompression(true);
    preset->getSoundInfo().name = "Strings";
    preset->getSoundInfo().setBankPathEntry(1, "Orchestra");
    preset->getSoundInfo().setDeviceTypeFlags(5);
    ControllerGroupCollection groups;
    groups.groups.push_back({"Dynamics", {"CC1", "CC11"}});
    preset->setControllerGroups(groups);
    ItemUuid id;
    id.bytes[3] = 0x33;
    preset->setUuid(id);
    OV::GP::Stream& data = preset->getPresetChunk()->getWriteAccess(false);
    for (int i = 0; i < 300; ++i)
        data.writeU8(static_cast<std::uint8_t>(i * 7));
    preset->getPresetChunk()->releaseWriteAccess();
    sounds->appendChild(std::move(preset));
    return repository;
}

TEST(RepositoryLoad, SavedTreeReadsBackWithoutItemsOfUnknownKinds)
{
    Repository original;
    const Bytes bytes = Saved(Sample(original));

    Repository loaded;
    ASSERT_EQ(loaded.load(bytes.data(), bytes.size()), Repository::kResultOK);
    const Preset* preset = loaded.findFirstPreset();
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->getDomain(), kDomainOVT4);
    EXPECT_EQ(preset->getItemId(), 3u);
    EXPECT_EQ(preset->getUuid().bytes[3], 0x33);
    EXPECT_EQ(preset->getSoundInfo().name, "Strings");
    EXPECT_EQ(preset->getSoundInfo().bankPath(), (std::vector<std::string>{"", "Orchestra"}));
    EXPECT_EQ(preset->getSoundInfo().deviceTypeFlags(), 5u);
    ASSERT_EQ(preset->getControllerGroups().groups.size(), 1u);
    EXPECT_EQ(preset->getControllerGroups().groups[0].controllers, (std::vector<std::string>{"CC1", "CC11"}));
    EXPECT_EQ(preset->getNumChildren(), 1u) << "the chunk record fills the preset's own chunk";
    const BinaryChunk& chunk = *preset->getPresetChunk();
    EXPECT_TRUE(chunk.getUseCompression());
    ASSERT_EQ(chunk.getSize(), 300u);
    EXPECT_EQ(chunk.getBinaryChunk()[299], static_cast<std::uint8_t>(299 * 7));

    // The item of unknown kind is left out; everything else is as it was saved.
    const Item& sounds = *loaded.getRootItem().getChild(0);
    EXPECT_EQ(sounds.getNumChildren(), 1u);
    Repository again;
    ASSERT_EQ(again.load(bytes.data(), bytes.size()), Repository::kResultOK);
    const Bytes resaved = Saved(again);
    EXPECT_EQ(resaved.size(), bytes.size() - 76) << "the foreign record (72 bytes and its body) is gone";

    // Through a stream, from its position to the end.
    OV::GP::MemoryStream stream;
    Bytes copy = bytes;
    ASSERT_TRUE(stream.init(OV::GP::IStorage::eAccessRead, copy.data(), copy.size()));
    Repository streamed;
    EXPECT_EQ(streamed.load(stream), Repository::kResultOK);
    EXPECT_EQ(Saved(streamed), resaved);
}

TEST(RepositoryLoad, DamagedRecordsAreRefusedAndLeaveAnEmptyTree)
{
    Repository original;
    const Bytes good = Saved(Sample(original));
    // Every cut, of exact size so that the address sanitizer sees any read past it.
    for (std::size_t n = 0; n < good.size(); ++n) {
        auto cut = std::make_unique<std::uint8_t[]>(n == 0 ? 1 : n);
        std::memcpy(cut.get(), good.data(), n);
        Repository loaded;
        ASSERT_EQ(loaded.load(cut.get(), n), Repository::kResultReadFailed) << n << " bytes";
        EXPECT_EQ(loaded.getRootItem().getNumChildren(), 0u);
    }
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"root size beyond the data", with(1, 0xFF)},
        {"root size of 2^63", with(7, 0x80)},
        {"wrong magic", with(12, 'x')},
        {"wrong body header size", with(40, 25)},
        {"another root item", with(52, 2)},
        {"child count beyond the record", with(68, 0xFF)},
        {"child record size beyond its parent", with(72 + 1, 0xFF)},
        {"data after the root record", [&] { Bytes b = good; b.push_back(0); return b; }()},
    };
    for (const Case& c : cases) {
        Repository loaded;
        EXPECT_EQ(loaded.load(c.bytes.data(), c.bytes.size()), Repository::kResultReadFailed) << c.name;
        EXPECT_EQ(loaded.findFirstPreset(), nullptr) << c.name;
    }
}

TEST(RepositoryLoad, DeeplyNestedTreesAreRefused)
{
    Repository deep;
    Item* at = &deep.getRootItem();
    for (int i = 0; i < 40; ++i)
        at = at->appendChildItem(100, Item::kDomainOVSD);
    const Bytes bytes = Saved(deep);
    Repository loaded;
    EXPECT_EQ(loaded.load(bytes.data(), bytes.size()), Repository::kResultReadFailed);
}

} // namespace
