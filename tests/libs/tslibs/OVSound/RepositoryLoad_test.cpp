// Reading a saved item tree back: presets with their chunk and metadata, kinds no factory
// creates, and damaged records refused without reading outside the data.

#include "OVSound/KindItem.h"
#include "OVSound/Preset.h"
#include "OVSound/Repository.h"

#include "gp/IStorage.h"
#include "gp/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Root > item 117 > instrument preset 'OVT4' 3 with chunk, metadata and groups.
Repository& Sample(Repository& repository)
{
    Item* sounds = repository.getRootItem().appendChildItem(Repository::kApplicationItemId, Item::kDomainOVSD);
    auto preset = std::make_unique<KindPreset>(3, kDomainOVT4);
    preset->setUseCompression(true);
    preset->getSoundInfo()->m_strName = "Strings";
    preset->getSoundInfo()->setBankPathEntry(0, "Tessora");
    preset->getSoundInfo()->setBankPathEntry(1, "Orchestra");
    preset->getSoundInfo()->setDeviceTypeFlags(5);
    ControllerGroupCollection groups;
    ControllerGroupAssignments& dynamics = groups.appendGroup(ControllerGroupAssignments("Dynamics"));
    dynamics.appendAssignment({"CC1", 1.0f, 0.0f, 0, 1});
    dynamics.appendAssignment({"CC11", 1.0f, 0.0f, 1, 11});
    preset->setControllerGroups(groups);
    ItemUuid id;
    id.data1 = 0x33;
    preset->setUuid(id);
    OV::GP::Stream& data = *preset->getPresetChunk()->getWriteAccess(false);
    for (int i = 0; i < 300; ++i)
        data.writeU8(static_cast<std::uint8_t>(i * 7));
    preset->getPresetChunk()->releaseWriteAccess();
    sounds->appendChild(std::move(preset));
    return repository;
}

TEST(RepositoryLoad, SavedTreeReadsBack)
{
    Repository original;
    const Bytes bytes = Saved(Sample(original));

    Repository loaded;
    ASSERT_EQ(loaded.load(bytes.data(), bytes.size()), Repository::kResultOK);
    const Preset* preset = loaded.findFirstPreset();
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->getDomainID(), kDomainOVT4);
    EXPECT_EQ(preset->getItemID(), 3u);
    EXPECT_TRUE(preset->isDerivedFrom(Preset::kItemId, Item::kDomainOVSD));
    EXPECT_EQ(preset->getUuid().data1, 0x33u);
    EXPECT_EQ(preset->getSoundInfo()->m_strName, "Strings");
    EXPECT_EQ(preset->getSoundInfo()->m_collBankPath, (std::vector<std::string>{"Tessora", "Orchestra"}));
    EXPECT_EQ(preset->getSoundInfo()->m_uDeviceTypeFlags, 5u);
    ASSERT_EQ(preset->getControllerGroups()->getNumGroups(), 1);
    const ControllerGroupAssignments& dynamics = *preset->getControllerGroups()->getGroup(0);
    EXPECT_EQ(dynamics.getName(), "Dynamics");
    ASSERT_EQ(dynamics.getNumAssignments(), 2u);
    EXPECT_EQ(dynamics.getAssignment(1)->name, "CC11");
    EXPECT_EQ(dynamics.getAssignment(1)->hostIndex, 11u);
    EXPECT_EQ(preset->getNumChildItems(), 3u) << "sound information, controller groups, the chunk's subtree item";
    EXPECT_TRUE(preset->getUseCompression());
    const PresetChunk& chunk = *preset->getPresetChunk();
    ASSERT_EQ(chunk.getSize(), 300u);
    EXPECT_EQ(chunk.getBinaryChunk()[299], static_cast<std::uint8_t>(299 * 7));
    EXPECT_EQ(Saved(loaded), bytes);

    // Through a stream, from its position to the end.
    OV::GP::MemoryStream stream;
    Bytes copy = bytes;
    ASSERT_TRUE(stream.init(OV::GP::IStorage::eAccessRead, copy.data(), copy.size()));
    Repository streamed;
    EXPECT_EQ(streamed.load(stream), Repository::kResultOK);
    EXPECT_EQ(Saved(streamed), bytes);

    // A clone is the same tree under new uuids.
    const std::unique_ptr<Item> clone(preset->clone());
    EXPECT_EQ(static_cast<Preset&>(*clone).getPresetChunk()->getSize(), 300u);
    EXPECT_NE(static_cast<Preset&>(*clone).getPresetChunk(), preset->getPresetChunk());
}

TEST(RepositoryLoad, AKindNoFactoryCreatesEndsTheRead)
{
    Repository original;
    Sample(original).getRootItem().appendChild(std::make_unique<KindItem>(9, 0x41424344));
    const Bytes bytes = Saved(original);
    Repository loaded;
    EXPECT_EQ(loaded.load(bytes.data(), bytes.size()), Repository::kResultReadFailed);
    EXPECT_EQ(loaded.getLastResult(), ResultType::eUnknownKind);
    EXPECT_EQ(loaded.getRootItem().getNumChildItems(), 0u);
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
        EXPECT_EQ(loaded.getRootItem().getNumChildItems(), 0u);
    }
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // The preset's authoring version text: the preset record starts after the root's head and
    // entry, the application-specific item's head, frames, version and flag (its payload is not
    // compressed) and its holder's head and entry; its data version follows its three frame
    // headers and the base data, then the factory flag, the application id and the version record.
    const std::size_t presetAt = 72 + 12 + (40 + 20 + 20 + 24 + 4 + 1) + (72 + 12);
    const std::size_t presetVersion = presetAt + 40 + 20 + 20 + 24;
    const std::size_t versionRecord = presetVersion + 4 + 1 + 4;
    const std::size_t versionLength = versionRecord + 4;
    ASSERT_EQ(good[versionLength], 7u) << "\"0.0.0.0\"";
    // The uncompressed size of the preset's subtree item, after its frames, version and flag.
    const Bytes subtreeFrame{0x44, 0x53, 0x56, 0x4F, 115, 0, 0, 0, 1, 0, 0, 0};
    const auto frameAt = std::search(good.begin() + static_cast<std::ptrdiff_t>(presetAt), good.end(),
                                     subtreeFrame.begin(), subtreeFrame.end());
    ASSERT_NE(frameAt, good.end());
    const std::size_t uncompressedSize = static_cast<std::size_t>(frameAt - good.begin()) - 8 + 20 + 24 + 4 + 1;
    struct Case {
        const char* name;
        Bytes bytes;
        ResultType::Value expected;
    } cases[] = {
        {"wrong magic", with(12, 'x'), ResultType::eWrongMagic},
        {"root list version", with(64, 2), ResultType::eWrongVersion},
        {"child count beyond the data", with(68, 0xFF), ResultType::eFailed},
        // Inside the application-specific item every failure of its subtree is 8.
        {"preset data version", with(presetVersion, 3), ResultType::eFailed},
        {"authoring version record version", with(versionRecord, 2), ResultType::eFailed},
        {"version text longer than the data", with(versionLength + 3, 0x10), ResultType::eFailed},
        {"uncompressed size beyond what its bytes decode to", with(uncompressedSize + 3, 0x7F), ResultType::eFailed},
        {"data after the root record", [&] { Bytes b = good; b.push_back(0); return b; }(), ResultType::eFailed},
    };
    for (const Case& c : cases) {
        Repository loaded;
        EXPECT_EQ(loaded.load(c.bytes.data(), c.bytes.size()), Repository::kResultReadFailed) << c.name;
        EXPECT_EQ(loaded.getLastResult(), c.expected) << c.name;
        EXPECT_EQ(loaded.findFirstPreset(), nullptr) << c.name;
    }
}

} // namespace
