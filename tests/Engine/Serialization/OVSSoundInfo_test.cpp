// The sound info of stored patches: the conversions between the legacy, first-generation and
// current records with the bank chain taken from the content library, and reading and
// rewriting the sound info of real patch files (plain, multi layout, inside a container file).

#include "Engine/Serialization/OVSSoundInfo.h"
#include "Engine/StoredForms/BOVSoundItems.h"

#include "Core/BPatchHeaderV42.h"
#include "Database/BLibHandling.h"
#include "Database/BLibraryInfo.h"
#include "OVSound/Repository.h"
#include "OVSound/SoundInfo.h"
#include "OVSound/SoundInfo2.h"
#include "OVSound/SoundInfoItem.h"
#include "SoundConverter/SoundInfo.h"
#include "gp/FileContainerFormat.h"
#include "gp/FileContainerStorage.h"
#include "gp/FileContainerWriter.h"
#include "gp/FileName.h"
#include "gp/IStorage.h"
#include "gp/MemoryStream.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using OV::GP::FileName;
using Chain = std::vector<std::string>;
using Legacy = OV::SND::SoundInfo;
using Flat = OV::SOUND::SoundInfo;
using tessora::test::TempDir;

// The two ids share their digits so that one header field can name either library: 1234 read as
// hexadecimal digits gives 0x1234, which is 4660, while the field taken as it stands gives 1234.
constexpr std::uint32_t kStrings = 0x1234;       // header field 1234, no flags
constexpr std::uint32_t kDecimal = 1234;         // header field 1234 with flag 0x20
// These three libraries differ in how their names relate to the product name "Tessora": one begins
// with it, one has it in lower case and one is exactly it. The bank chain depends on that
// difference.
constexpr std::uint32_t kFactory = 0x2000;
constexpr std::uint32_t kLowerCase = 0x2001;
constexpr std::uint32_t kExactlyProduct = 0x2002;
// SetUp registers no library under this id, so looking it up finds nothing. That is a different
// case from id 0, which stands for no library and still yields a chain.
constexpr std::uint32_t kUnregistered = 0x9999;

FileName NameOf(const std::filesystem::path& p)
{
    return FileName(boost::filesystem::path(p.string()));
}

// A legacy record keeps its counts as text, so a test can break the conversion by putting a word
// into m_strNumInputs or m_strNumOutputs. The attributes stay empty, so an attribute found after a
// round trip was added by the code under test.
Legacy Described(const std::string& bank)
{
    Legacy info;
    info.m_strName = "Warm Pad";
    info.m_strAuthor = "A. Writer";
    info.m_strVendor = "Vendor";
    info.m_strComment = "slow attack";
    info.m_strNumInputs = "2";
    info.setBank(bank);
    return info;
}

// The defaults describe a plain patch whose header names no library: field 0 without flags. Tests
// change just the member they are about.
struct PatchOptions {
    std::uint16_t libraryField = 0;
    std::uint32_t libraryFlags = 0;
    bool multiLayout = false;
    bool withSoundInfo = true;
    Chain bankPath = {"Tessora", "Keys"};
};

// The item tree of a patch file: the sound preset (below an application item for the multi
// layout) with its header copy, sound info and a preset chunk.
std::vector<std::uint8_t> PatchImage(const PatchOptions& options)
{
    OV::SOUND::Repository repository;
    OV::SOUND::Item* parent = repository.getRootItem();
    // The multi layout puts one more item between the root and the preset, so the preset is found
    // only by searching the tree below the root's direct children.
    if (options.multiLayout)
        parent = parent->appendChildItem(117, OV::SOUND::Item::kDomainOVSD);
    BPatchHeaderV42 header;
    header.InitializeToNew_OTI();
    header.SetLibraryField(options.libraryField);
    header.SetLibraryFlags(options.libraryFlags);
    // Taken once the library field and the flags have their final values. A setter called after
    // this would leave the sum belonging to an earlier header.
    header.CalcHashSum();
    if (options.withSoundInfo) {
        auto* preset = static_cast<BOVSoundPreset*>(parent->appendChildItem(BOVSoundPreset::kItemID, BOVSoundPreset::kDomainID));
        preset->getSoundHeader()->setPatchHeader(header);
        OV::SOUND::SoundInfo2 info;
        info.m_strName = "Stored Name";
        info.m_strAuthor = "Stored Author";
        info.m_collBankPath = options.bankPath;
        preset->setSoundInfo(info);
        // The stream is used between getWriteAccess and releaseWriteAccess, and the access is
        // given back before the repository is saved. The text is exactly 16 characters, so no
        // terminator gets into the chunk.
        OV::GP::Stream& data = *preset->getPresetChunk()->getWriteAccess(false);
        data.writeRaw("chunk tree bytes", 16);
        preset->getPresetChunk()->releaseWriteAccess();
    } else {
        // Without sound info the header becomes an item of its own and the tree has no preset at
        // all, which is the state the refusal test needs.
        auto* item = static_cast<BOVSoundHeader*>(parent->appendChildItem(BOVSoundHeader::kItemID, BOVSoundHeader::kDomainID));
        item->setPatchHeader(header);
    }
    OV::GP::MemoryStream image;
    // EXPECT is used here because the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_TRUE(image.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(4096), 1.5f));
    EXPECT_TRUE(repository.save(image));
    const auto* bytes = image.getMemoryStorage().getData();
    // The write position after saving marks the end of the image, whereas the storage may have
    // room beyond it. The bytes are copied into the vector because the memory stream ends with
    // this function.
    return {bytes, bytes + image.getMemoryStorage().getPos64()};
}

std::filesystem::path WritePlain(const TempDir& dir, const std::string& name, const PatchOptions& options)
{
    const std::vector<std::uint8_t> image = PatchImage(options);
    return dir.write(name, std::string(image.begin(), image.end()));
}

// A container file holding the patch content "patch.oti" and a sample beside it.
std::filesystem::path WriteContainer(const TempDir& dir, const std::string& name, const PatchOptions& options,
                                     const std::string& patchContent = "patch.oti")
{
    const std::filesystem::path file = dir / name;
    const std::vector<std::uint8_t> image = PatchImage(options);
    using Source = OV::GP::FileContainerWriter::tContentSourceRef;
    OV::GP::FileContainerStorage storage;
    EXPECT_TRUE(storage.open(boost::filesystem::path(file.string()), "", OV::GP::IStorage::eAccessWrite));
    const std::string sample(3000, 's');
    // The sources are built from raw pointers and sizes, so the sample and the image have to stay
    // alive until the append has returned.
    const std::vector<Source> sources = {Source("sample.wav", sample.data(), sample.size()),
                                         Source(patchContent, image.data(), image.size())};
    EXPECT_EQ(OV::GP::FileContainerWriter(storage).appendContentList(sources, false, true).size(), 2u);
    // Closed before the path is handed back, because callers open the same file again straight
    // away.
    storage.close();
    return file;
}

// The record and chunk stored in a patch repository, loaded whole.
struct Stored {
    // Stays false in three cases: the repository does not load, it has no preset, or the preset
    // has no sound info. The other members are then empty.
    bool loaded = false;
    OV::SOUND::SoundInfo2 info;
    std::string chunk;
};

// Goes to the repository directly instead of through OVS::readSoundInfo, so what writeSoundInfo
// stored is checked without relying on its counterpart. A patch inside a container has to be named
// by its content, as PatchContentOf does.
Stored ReadStored(const FileName& source)
{
    Stored stored;
    OV::SOUND::Repository repository;
    if (!repository.load(source))
        return stored;
    const OV::SOUND::HItem preset = OV::SOUND::Repository::findItem<BOVSoundPreset>(repository.getRootHandle());
    if (!preset.isValid())
        return stored;
    auto* item = static_cast<BOVSoundPreset*>(preset.getItem());
    stored.loaded = item->getSoundInfo() != nullptr;
    // The record and the chunk are copied out because the repository they are read from is local
    // to this function.
    if (stored.loaded)
        stored.info = *item->getSoundInfo();
    const OV::SOUND::PresetChunk* chunk = item->getPresetChunk();
    // The chunk is optional here: without one the string stays empty and loaded keeps its value.
    if (chunk != nullptr && chunk->getBinaryChunk() != nullptr)
        stored.chunk.assign(reinterpret_cast<const char*>(chunk->getBinaryChunk()), chunk->getSize());
    return stored;
}

// The character "<" separates the container's path from the content's name: for a container
// /d/patch.oti the result is "/d/patch.oti<patch.oti".
FileName PatchContentOf(const std::filesystem::path& container)
{
    return FileName(NameOf(container).getFull() + "<patch.oti");
}

// The item factory and the library registration are reached through static calls and outlive a
// single test. The fixture therefore sets both before the test body and puts them back after it.
class OVSSoundInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The current factory is read before it is replaced, otherwise TearDown would restore the
        // one installed here.
        m_previous = OV::SOUND::ItemFactory::getInstance();
        OV::SOUND::ItemFactory::setInstance(OVSItemFactory::getInstance());
        const std::pair<std::uint32_t, const char*> libraries[] = {
            {kStrings, "Strings Library"},
            {kDecimal, "Decimal Library"},
            {kFactory, "Tessora Factory Library"},
            {kLowerCase, "tessora factory library"},
            {kExactlyProduct, "Tessora"},
        };
        for (const auto& [id, name] : libraries)
            BLibHandling::RegisterLibrary(new BLibraryInfo(id, name, BFileName()), 0);
    }
    void TearDown() override
    {
        // The next test's SetUp registers the same ids again, so the registration must not be
        // carried over.
        BLibHandling::DeInitRegistration(false);
        OV::SOUND::ItemFactory::setInstance(m_previous);
    }

    // GoogleTest creates a new fixture object for each test, so files of the same name in
    // different tests do not meet.
    TempDir dir;

private:
    OV::SOUND::ItemFactory* m_previous = nullptr;
};

} // namespace

// ---- conversions -------------------------------------------------------------------------------

TEST_F(OVSSoundInfo, TheBankChainComesFromTheContentLibrary)
{
    struct Case {
        const char* label;
        std::uint32_t libraryId;
        const char* bank;
        Chain chain;
    };
    // The chain starts with the library's name, or with "Tessora" for id 0 and for names that
    // begin with it, in that exact case. The bank follows unless it is empty or repeats the first
    // entry. For example, kFactory with "Keys" gives Tessora, Keys, while kFactory with "Tessora"
    // gives a single entry. An unregistered id contributes no first entry, so an empty bank leaves
    // the chain empty.
    const Case cases[] = {
        {"no library, a bank", 0, "Keys", {"Tessora", "Keys"}},
        {"no library, no bank", 0, "", {"Tessora"}},
        {"factory library", kFactory, "Keys", {"Tessora", "Keys"}},
        {"factory library, bank equal to the product name", kFactory, "Tessora", {"Tessora"}},
        {"prefix in lower case", kLowerCase, "Keys", {"tessora factory library", "Keys"}},
        {"library named exactly the product", kExactlyProduct, "Keys", {"Tessora", "Keys"}},
        {"bank equal to the library name", kStrings, "Strings Library", {"Strings Library"}},
        {"library, no bank", kStrings, "", {"Strings Library"}},
        {"unknown library", kUnregistered, "Keys", {"Keys"}},
        {"unknown library, no bank", kUnregistered, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Legacy legacy = Described(c.bank);
        // The attribute "Effect" is there to tempt the conversion into another device type; the
        // result has to be 1 all the same.
        legacy.m_collAttributes = {"Effect", "Soft"};
        Flat flat;
        // Entries left in the target show that the chain is replaced and not appended to.
        flat.m_collBanks = {"left", "over"};
        EXPECT_TRUE(OVS::convertSndInfo(c.libraryId, legacy, flat));
        EXPECT_EQ(flat.m_collBanks, c.chain);
        EXPECT_EQ(flat.m_nDeviceType, 1) << "always an instrument, whatever the attributes say";
        EXPECT_EQ(flat.m_strName, "Warm Pad");
        EXPECT_EQ(flat.m_uNumInputs, 2u);
    }
}

// The two targets treat a failure differently. The flat record still gets its chain and device
// type although the call returns false, while a SoundInfo2 is left exactly as it was, so a caller
// can keep using it.
TEST_F(OVSSoundInfo, AFailedAttributeConversionStillSetsChainAndDeviceType)
{
    Legacy legacy = Described("Keys");
    legacy.m_strNumOutputs = "many";
    Flat flat;
    EXPECT_FALSE(OVS::convertSndInfo(kStrings, legacy, flat));
    EXPECT_EQ(flat.m_collBanks, (Chain{"Strings Library", "Keys"}));
    EXPECT_EQ(flat.m_nDeviceType, 1);

    OV::SOUND::SoundInfo2 current;
    current.m_strName = "untouched";
    current.m_collBankPath = {"Old"};
    EXPECT_FALSE(OVS::convertSndInfo(kStrings, legacy, current));
    EXPECT_EQ(current.m_strName, "untouched");
    EXPECT_EQ(current.m_collBankPath, Chain{"Old"});

    // With a readable number the same target is now overwritten, which shows that the earlier
    // refusal came from the text "many" and not from the target.
    legacy.m_strNumOutputs = "4";
    EXPECT_TRUE(OVS::convertSndInfo(kStrings, legacy, current));
    EXPECT_EQ(current.m_strName, "Warm Pad");
    EXPECT_EQ(current.m_collBankPath, (Chain{"Strings Library", "Keys"}));
    EXPECT_EQ(current.m_eDeviceType, OV::SOUND::SoundInfo2::eDeviceTypeInstrument);
    EXPECT_EQ(current.m_uNumOutputs, 4u);
}

// A legacy record holds one bank, so a longer chain has to be cut down to one entry, and the
// library id decides which.
TEST_F(OVSSoundInfo, BackToLegacyTheBankIsTheLastEntryOrWithoutLibraryTheSecond)
{
    struct Case {
        Chain chain;
        std::uint32_t libraryId;
        const char* bank;
    };
    // Any id other than 0 picks the last entry, registered or not: Lib, Keys, Soft gives Soft. Id
    // 0 picks the second, so Tessora, Keys, Soft gives Keys, and a chain with just Tessora gives
    // an empty bank.
    const Case cases[] = {
        {{"Lib", "Keys", "Soft"}, kStrings, "Soft"},
        {{"Lib", "Keys", "Soft"}, kUnregistered, "Soft"},
        {{"Tessora", "Keys", "Soft"}, 0, "Keys"},
        {{"Lib"}, kStrings, "Lib"},
        {{"Tessora"}, 0, ""},
        {{}, kStrings, ""},
        {{}, 0, ""},
    };
    for (const Case& c : cases) {
        Flat flat;
        flat.m_strName = "Name";
        flat.m_collBanks = c.chain;
        Legacy legacy;
        // A leftover bank must disappear even where the chain is empty and there is nothing to put
        // in its place.
        legacy.m_collBanks = {"stale"};
        EXPECT_TRUE(OVS::convertSndInfo(c.libraryId, flat, legacy));
        EXPECT_EQ(legacy.getBank(), c.bank) << c.chain.size() << " entries, library " << c.libraryId;
        EXPECT_LE(legacy.m_collBanks.size(), 1u);
        EXPECT_EQ(legacy.m_strName, "Name");
    }
}

// ---- files -------------------------------------------------------------------------------------

TEST_F(OVSSoundInfo, TheHeadersLibraryFieldAndFlagsNameTheLibrary)
{
    struct Case {
        const char* label;
        std::uint32_t flags;
        Chain written;
    };
    // The field is 1234 in all three cases and the flags alone change its meaning: 0x1234 without
    // flags, 1234 with flag 0x20, and no library with flag 0x10.
    const Case cases[] = {
        {"decimal digits read as hexadecimal", 0, {"Strings Library", "Keys"}},
        {"flag 0x20: the field itself", BPatchHeaderV42::kFlagLibraryIdHex, {"Decimal Library", "Keys"}},
        {"flag 0x10: an older library, id 0", BPatchHeaderV42::kFlagFingerprint, {"Tessora", "Keys"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PatchOptions options;
        options.libraryField = 1234;
        options.libraryFlags = c.flags;
        const FileName file = NameOf(WritePlain(dir, "lib.oti", options));
        // The file starts with the chain Tessora, Keys. A different first entry afterwards
        // therefore comes from the library named in the header and not from the old record.
        ASSERT_TRUE(OVS::writeSoundInfo(file, Described("Keys")));
        const Stored stored = ReadStored(file);
        ASSERT_TRUE(stored.loaded);
        EXPECT_EQ(stored.info.m_collBankPath, c.written);
        Legacy back;
        ASSERT_TRUE(OVS::readSoundInfo(file, back));
        // The written chains have two entries, so the last one and the second one are the same,
        // and the bank reads back as Keys whichever rule applies.
        EXPECT_EQ(back.getBank(), "Keys");
    }
}

TEST_F(OVSSoundInfo, SoundInfoReadsAndRewritesInEveryLayout)
{
    struct Case {
        const char* label;
        bool container;
        bool multiLayout;
    };
    const Case cases[] = {
        {"instrument file", false, false},
        {"multi layout", false, true},
        {"container file", true, false},
        {"container file, multi layout", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PatchOptions options;
        options.multiLayout = c.multiLayout;
        // Three entries make the second and the last differ, so reading Keys and not Soft proves
        // that the rule for id 0 was used.
        options.bankPath = {"Tessora", "Keys", "Soft"};
        const std::filesystem::path path =
            c.container ? WriteContainer(dir, "patch.oti", options) : WritePlain(dir, "patch.oti", options);
        const FileName file = NameOf(path);
        // The functions under test get the container's own name and find the patch inside by
        // themselves; only the direct check through ReadStored needs the content's name.
        const FileName source = c.container ? PatchContentOf(path) : file;

        Legacy read;
        // The stored record has no comment, so this text must be replaced by an empty one and not
        // survive the read.
        read.m_strComment = "replaced";
        ASSERT_TRUE(OVS::readSoundInfo(file, read));
        EXPECT_EQ(read.m_strName, "Stored Name");
        EXPECT_EQ(read.m_strAuthor, "Stored Author");
        EXPECT_EQ(read.m_strComment, "");
        EXPECT_EQ(read.getBank(), "Keys") << "without a library the second entry";

        Legacy changed = Described("Strings");
        ASSERT_TRUE(OVS::writeSoundInfo(file, changed));
        const Stored stored = ReadStored(source);
        ASSERT_TRUE(stored.loaded);
        EXPECT_EQ(stored.info.m_strName, "Warm Pad");
        // The chain shrinks from three entries to two: the legacy record carries one bank, so the
        // old Soft entry has nothing to come from.
        EXPECT_EQ(stored.info.m_collBankPath, (Chain{"Tessora", "Strings"}));
        EXPECT_EQ(stored.chunk, "chunk tree bytes") << "the rest of the patch stays";

        Legacy again;
        ASSERT_TRUE(OVS::readSoundInfo(file, again));
        EXPECT_EQ(again.m_strName, "Warm Pad");
        EXPECT_EQ(again.m_strComment, "slow attack");
        EXPECT_EQ(again.m_strNumInputs, "2");
        EXPECT_EQ(again.getBank(), "Strings");
        // Described sets no attributes, so this one is derived from the device type that the write
        // stored.
        EXPECT_EQ(again.m_collAttributes.count("Instrument"), 1u);
        if (c.container) {
            EXPECT_EQ(dir.read("patch.oti").find("chunk tree bytes") != std::string::npos, true);
            OV::GP::FileContainerStorage storage;
            // The sample beside the patch must still be found after the rewrite, with the 3000
            // bytes WriteContainer gave it.
            ASSERT_TRUE(storage.open(boost::filesystem::path(path.string()), "<sample.wav", OV::GP::IStorage::eAccessRead));
            EXPECT_EQ(storage.getOpenContentInfo()->range.length, 3000);
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "patch.tmp")) << "nothing is left beside the file";
    }
}

// Reading and writing must both report failure, and a refused write must neither change an
// existing file nor create a missing one.
TEST_F(OVSSoundInfo, FilesWithoutSoundInfoAreRefusedAndLeftAsTheyWere)
{
    PatchOptions noInfo;
    noInfo.withSoundInfo = false;
    struct Case {
        const char* label;
        std::filesystem::path file;
    };
    // The files are written while this array is built. The container with "patch.otm" holds a
    // complete patch with sound info, so it is refused for the content's name alone.
    const Case cases[] = {
        {"no sound-info item", WritePlain(dir, "noinfo.oti", noInfo)},
        {"container without sound-info item", WriteContainer(dir, "noinfo-c.oti", noInfo)},
        {"container without patch content", WriteContainer(dir, "other.oti", PatchOptions(), "patch.otm")},
        {"no item container", dir.write("text.oti", std::string(500, 'x'))},
        {"empty file", dir.write("empty.oti", "")},
        {"missing file", dir / "missing.oti"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool exists = std::filesystem::exists(c.file);
        // A missing file has no bytes to compare; for it the check that it still does not exist
        // takes their place.
        const std::string before = exists ? dir.read(c.file.filename().string()) : std::string();
        Legacy info;
        EXPECT_FALSE(OVS::readSoundInfo(NameOf(c.file), info));
        EXPECT_FALSE(OVS::writeSoundInfo(NameOf(c.file), Described("Keys")));
        EXPECT_EQ(std::filesystem::exists(c.file), exists);
        if (exists) {
            EXPECT_EQ(dir.read(c.file.filename().string()), before);
        }
    }
}

// The count "two" cannot be converted. That has to be noticed before the file is touched, both
// where the file would be replaced and where a container would be appended to.
TEST_F(OVSSoundInfo, AFailedConversionRewritesNothing)
{
    const std::filesystem::path plain = WritePlain(dir, "plain.oti", PatchOptions());
    const std::filesystem::path container = WriteContainer(dir, "cont.oti", PatchOptions());
    Legacy bad = Described("Keys");
    bad.m_strNumInputs = "two";
    for (const auto& file : {plain, container}) {
        const std::string before = dir.read(file.filename().string());
        EXPECT_FALSE(OVS::writeSoundInfo(NameOf(file), bad));
        EXPECT_EQ(dir.read(file.filename().string()), before);
    }
}

// The plain file is replaced, not written into: whoever holds the old file keeps reading it whole.
TEST_F(OVSSoundInfo, APlainFileIsReplacedWhole)
{
    const std::filesystem::path path = WritePlain(dir, "replace.oti", PatchOptions());
    const std::string before = dir.read("replace.oti");
    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);
    // Opened before the rewrite, so this handle stays with the old file when the name moves to the
    // new one.
    FILE* held = std::fopen(path.c_str(), "rb");
    ASSERT_NE(held, nullptr);

    ASSERT_TRUE(OVS::writeSoundInfo(NameOf(path), Described("Keys")));
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    // The open handle keeps the old inode in use, so its number cannot be given to the new file.
    // Different numbers therefore prove a replacement; with the handle closed they might coincide
    // by chance.
    EXPECT_NE(now.st_ino, old.st_ino);
    // The buffer is 16 bytes longer than the old content, so bytes added to the held file would
    // show up as a difference.
    std::string seen(before.size() + 16, '\0');
    seen.resize(std::fread(seen.data(), 1, seen.size(), held));
    std::fclose(held);
    EXPECT_EQ(seen, before);
    EXPECT_NE(dir.read("replace.oti"), before);
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        entries += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
}

// A crash during the append leaves the container's old bytes and part of the new table: the
// file still reads the old sound info, and the next rewrite succeeds.
TEST_F(OVSSoundInfo, AContainerAppendCutShortReadsAsBefore)
{
    const std::filesystem::path path = WriteContainer(dir, "cut.oti", PatchOptions());
    const std::string before = dir.read("cut.oti");
    ASSERT_TRUE(OVS::writeSoundInfo(NameOf(path), Described("Strings")));
    const std::string after = dir.read("cut.oti");
    ASSERT_GT(after.size(), before.size());
    const std::size_t old = before.size();
    EXPECT_EQ(after.substr(0, old), before) << "the container only grows";

    // The cuts run from one appended byte up to a single missing byte, and even the last must read
    // as the old state. They have to lie inside the appended part: substr stops at the end, so a
    // larger cut would give the complete new file, and the check for the old name would fail.
    for (const std::size_t cut : {old + 1, old + 100, old + 640, old + 1500, old + 3 * 640 + 1, after.size() - 40,
                                  after.size() - 1}) {
        SCOPED_TRACE(cut - old);
        // Each pass starts again from the bytes of the first rewrite, because the pass before
        // ended with a successful rewrite of its own.
        dir.write("cut.oti", after.substr(0, cut));
        Legacy info;
        ASSERT_TRUE(OVS::readSoundInfo(NameOf(path), info));
        EXPECT_EQ(info.m_strName, "Stored Name");
        EXPECT_EQ(info.getBank(), "Keys");

        // The new append has to cope with the remains of the broken one at the end of the file.
        ASSERT_TRUE(OVS::writeSoundInfo(NameOf(path), Described("Again")));
        ASSERT_TRUE(OVS::readSoundInfo(NameOf(path), info));
        EXPECT_EQ(info.m_strName, "Warm Pad");
        EXPECT_EQ(info.getBank(), "Again");
    }
}
