/*
 * Checks the process-wide registry that ties file types to extensions, four-character codes and
 * groups. Types are added in batches: a batch is opened, filled, closed and later taken back,
 * newest first. Unique lookups distinguish three outcomes: one match gives that type, no match
 * gives the unknown type, and several matches give null. The later tests follow the registry into
 * `FileName`, which receives its type from it while it is initialised.
 */
#include "gp/FileTypeManager.h"

#include <fstream>

#include <gtest/gtest.h>

#include "gp/FileName.h"
#include "gp/FileTypeLookup.h"
#include "platform/FinderInfo.h"
#include "TestSupport.h"

using namespace OV::GP;

namespace {

class FileTypeRegistry : public ::testing::Test {
protected:
    // A failed `ASSERT_TRUE` here makes the framework skip the test body. Pairing `init` with
    // `deInit` around each test keeps types registered by one test out of the next.
    void SetUp() override { ASSERT_TRUE(FileTypeManager::init()); }
    void TearDown() override { FileTypeManager::deInit(); }

    // In the tests `std(x)` calls this helper while `std::vector` still means the namespace,
    // because name lookup before `::` ignores functions.
    static const FileTypeDescr* std(eStdFileType t) { return FileTypeManager::getStdType(t); }
};

FileName fileNameOf(const std::filesystem::path& p)
{
    return FileName(boost::filesystem::path(p.string()));
}

} // namespace

TEST_F(FileTypeRegistry, StandardTypesAndGroupsAfterInit)
{
    const FileTypeDescr* wav = std(eFileTypeWAV);
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(wav->getName(), "WAV File");
    EXPECT_EQ(wav->getDescription(), "WAV Files");
    // A code holds its four characters with the first in the highest byte: 0x2E574156 is ".WAV".
    // The comparison also fixes the order of the codes.
    EXPECT_EQ(wav->getMacTypes(), (std::vector<FileTypeMacMagic>{0x57415645u, 0x57415620u, 0x2E574156u}));
    EXPECT_EQ(std(eFileTypeJPEG)->getExtensions(),
              (std::vector<std::string>{"jpeg", "jpg", "jpe", "jfif", "jif"}));
    EXPECT_EQ(std(eFileTypeXML)->getName(), "XML File");
    // The count enumerator is one past the last type and must give null, not a read beyond the
    // table.
    EXPECT_EQ(std(eStdFileTypeCount), nullptr);

    EXPECT_STREQ(FileTypeManager::getDefaultExtension(nullptr), "*");
    EXPECT_STREQ(FileTypeManager::getDefaultExtension(std(eFileTypeAIFF)), "aif");

    const FileTypeGroupDescr* audio = FileTypeManager::getStdGroup(eGroupAudioFiles);
    EXPECT_EQ(audio->getName(), "Audio File");
    EXPECT_EQ(audio->getTypes(),
              (std::vector<const FileTypeDescr*>{std(eFileTypeWAV), std(eFileTypeAIFF), std(eFileTypeSD2)}));
    // "All files" is the unknown type's own group, whereas the bitmap files group is separate from
    // the bitmap type's own group and starts out empty.
    EXPECT_EQ(FileTypeManager::getStdGroup(eGroupAllFiles), fromFileTypeHandle(std(eFileTypeUnknown)));
    EXPECT_NE(FileTypeManager::getStdGroup(eGroupBitmapFiles), fromFileTypeHandle(std(eFileTypeBitmap)));
    EXPECT_TRUE(FileTypeManager::getStdGroup(eGroupBitmapFiles)->getTypes().empty());
    EXPECT_TRUE(FileTypeManager::isTypeInGroup(std(eFileTypeMIDI), FileTypeManager::getStdGroup(eGroupMidiSequences)));
    EXPECT_FALSE(FileTypeManager::isTypeInGroup(std(eFileTypeMIDI), audio));
    EXPECT_EQ(fromFileTypeHandle(nullptr), nullptr);

    EXPECT_TRUE(FileTypeManager::init()) << "a second init does nothing";
    // The same pointer shows that the second `init` did not rebuild the types, so descriptors
    // already handed out stay valid.
    EXPECT_EQ(std(eFileTypeWAV), wav);
}

TEST_F(FileTypeRegistry, LookupsByExtensionAndCode)
{
    // Extensions match without regard to case. Unregistered and empty ones give the unknown type,
    // not null, so a caller can tell "no match" from "ambiguous".
    struct Row {
        const char* extension;
        eStdFileType expected;
    } rows[] = {{"aiff", eFileTypeAIFF}, {"aif", eFileTypeAIFF}, {"JPG", eFileTypeJPEG}, {"Wav", eFileTypeWAV},
                {"xyz", eFileTypeUnknown}, {"", eFileTypeUnknown}};
    for (const Row& row : rows)
        EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension(row.extension), std(row.expected)) << row.extension;

    EXPECT_EQ(FileTypeManager::getUniqueTypeForMacMagic(FileTypeMacMagic::fromChars("AIFF")), std(eFileTypeAIFF));
    EXPECT_EQ(FileTypeManager::getUniqueTypeForMacMagic(FileTypeMacMagic::fromChars(".WAV")), std(eFileTypeWAV));
    EXPECT_EQ(FileTypeManager::getUniqueTypeForMacMagic(FileTypeMacMagic::fromChars("????")), std(eFileTypeUnknown));
    EXPECT_EQ(FileTypeManager::getUniqueTypeForMacMagic(FileTypeMacMagic::fromChars("zzzz")), std(eFileTypeUnknown));
    EXPECT_EQ(FileTypeManager::getAnyTypeForMacMagic(FileTypeMacMagic::fromChars("zzzz")), std(eFileTypeUnknown));
}

TEST_F(FileTypeRegistry, SecondTypeMakesUniqueLookupsAmbiguous)
{
    auto handle = FileTypeManager::beginRegister();
    // The new type shares both the extension "wav" and the code "WAVE" with the standard one.
    // Unique lookups then refuse to choose, while the "any" lookup returns the standard type,
    // which was registered first.
    const FileTypeDescr* other = FileTypeManager::registerType("Other WAV", "Other WAVs", "wav", "WAVE");
    ASSERT_NE(other, nullptr);
    FileTypeManager::endRegister(handle);

    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension("wav"), nullptr);
    EXPECT_EQ(FileTypeManager::getUniqueTypeForMacMagic(FileTypeMacMagic::fromChars("WAVE")), nullptr);
    EXPECT_EQ(FileTypeManager::getAnyTypeForMacMagic(FileTypeMacMagic::fromChars("WAVE")), std(eFileTypeWAV));
    // With no group passed, the type still gets a group of its own, named after it and holding
    // just that type.
    EXPECT_EQ(other->getOwnGroup()->getName(), "Other WAV");
    EXPECT_EQ(other->getOwnGroup()->getTypes(), (std::vector<const FileTypeDescr*>{other}));

    // Taking the batch back resets the caller's handle and deletes the batch's types, so `other`
    // must not be used after this.
    FileTypeManager::unregister(handle);
    EXPECT_FALSE(handle.isValid());
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension("wav"), std(eFileTypeWAV));
}

TEST_F(FileTypeRegistry, RegistrationNeedsAnOpenBatch)
{
    // Outside a batch, registration returns null, so callers have to check the pointer before
    // using it.
    EXPECT_EQ(FileTypeManager::registerType("A", "As", "a", "AAAA"), nullptr);
    EXPECT_EQ(FileTypeManager::registerGroup("G", "Gs"), nullptr);

    auto first = FileTypeManager::beginRegister();
    EXPECT_TRUE(first.isValid());
    EXPECT_FALSE(FileTypeManager::beginRegister().isValid()) << "only one batch may be open";
    const FileTypeGroupDescr* group = FileTypeManager::registerGroup("G", "Gs");
    // The group must exist before the type that joins it. Members are listed in the order they
    // joined, which is why `type` comes before the WAV type below.
    const FileTypeDescr* type = FileTypeManager::registerType("A", "As", "a", FileTypeMacMagic(0x41414141u), group);
    FileTypeManager::endRegister(first);
    EXPECT_EQ(FileTypeManager::registerType("B", "Bs", "b", "BBBB"), nullptr) << "the batch is closed";

    // Neither of these needs a batch.
    FileTypeManager::registerExtensionForType("alt", type);
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension("alt"), type);
    FileTypeManager::registerTypeInGroup(std(eFileTypeWAV), group);
    EXPECT_EQ(group->getTypes(), (std::vector<const FileTypeDescr*>{type, std(eFileTypeWAV)}));
    FileTypeManager::unregister(first);
}

TEST_F(FileTypeRegistry, BatchesAreTakenBackNewestFirst)
{
    auto a = FileTypeManager::beginRegister();
    FileTypeManager::registerType("A", "As", "aaa", "AAAA");
    FileTypeManager::endRegister(a);
    auto b = FileTypeManager::beginRegister();
    FileTypeManager::registerType("B", "Bs", "bbb", "BBBB");
    FileTypeManager::endRegister(b);

    // Batches behave like a stack. Taking back `a` while `b` exists changes nothing and leaves the
    // handle valid, so the same call can be repeated once `b` is gone.
    FileTypeManager::unregister(a);
    EXPECT_TRUE(a.isValid()) << "an older batch stays while a newer one exists";
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension("aaa")->getName(), "A");

    FileTypeManager::unregister(b);
    FileTypeManager::unregister(a);
    EXPECT_FALSE(a.isValid());
    EXPECT_FALSE(b.isValid());
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension("aaa"), std(eFileTypeUnknown));
    EXPECT_EQ(FileTypeManager::getUniqueTypeForExtension("bbb"), std(eFileTypeUnknown));

    // Even the newest batch has to be closed before it can be taken back. The refused call leaves
    // it open, so `endRegister` still works on it.
    auto open = FileTypeManager::beginRegister();
    FileTypeManager::unregister(open);
    EXPECT_TRUE(open.isValid()) << "an open batch cannot be taken back";
    FileTypeManager::endRegister(open);
    FileTypeManager::unregister(open);
}

// A batch that put its type into an older group used to leave that group pointing at the
// deleted type.
TEST_F(FileTypeRegistry, TakingBackABatchLeavesNoDanglingGroupMembers)
{
    const FileTypeGroupDescr* audio = FileTypeManager::getStdGroup(eGroupAudioFiles);
    auto handle = FileTypeManager::beginRegister();
    FileTypeManager::registerType("Sampler Sound", "Sampler Sounds", "ssnd", "SSND", audio);
    FileTypeManager::endRegister(handle);
    // Three standard members plus the new one make 4; after the batch is taken back the count must
    // be 3 again.
    ASSERT_EQ(audio->getTypes().size(), 4u);

    FileTypeManager::unregister(handle);
    ASSERT_EQ(audio->getTypes().size(), 3u);
    // Reading each name touches the member itself, so a pointer to a deleted type would be used
    // here and not merely counted.
    for (const FileTypeDescr* member : audio->getTypes())
        EXPECT_FALSE(member->getName().empty());
}

TEST_F(FileTypeRegistry, DetermineTypeUsesExtensionThenKindAndFinderCode)
{
    tessora::test::TempDir dir;
    auto plain = dir.write("plain.dat", "no container");
    platform::FinderCodes codes{FileTypeMacMagic::fromChars("AIFF").value, 0};
    // Writing the codes fails where the file system has no extended attributes. The result is kept
    // so that only the last part of the test depends on it.
    bool xattrs = platform::writeFinderCodes(plain.string(), codes);

    FileName missingWav = fileNameOf(dir / "missing.wav");
    // The file does not exist, so the extension alone decides. The result tells whether this call
    // assigned a type, which is why repeating it gives false.
    EXPECT_TRUE(FileTypeManager::determineType(missingWav));
    EXPECT_EQ(missingWav.getType(), std(eFileTypeWAV));
    EXPECT_FALSE(FileTypeManager::determineType(missingWav)) << "already typed";

    FileName missingNoExt = fileNameOf(dir / "missing");
    const FileTypeDescr* before = missingNoExt.getType();
    EXPECT_FALSE(FileTypeManager::determineType(missingNoExt));
    EXPECT_EQ(missingNoExt.getType(), before);

    // An existing item with an unregistered extension keeps its type: its Finder code is not read.
    FileName existing = fileNameOf(plain);
    // Clearing the type first makes the null below meaningful: it shows that `determineType`
    // assigned nothing, rather than that an earlier type survived.
    existing.setType(nullptr);
    EXPECT_FALSE(FileTypeManager::determineType(existing));
    EXPECT_EQ(existing.getType(), nullptr);

    FileName folder = fileNameOf(dir.path());
    EXPECT_FALSE(FileTypeManager::determineType(folder)) << "only file names are typed";

    // The skip returns from the test at this point; the checks above have already run and still
    // count.
    if (!xattrs)
        GTEST_SKIP() << "the temporary file system keeps no user attributes";
    // An item the container does not hold: the container file's Finder code decides.
    FileName inside(existing.getFull() + "<item");
    inside.setType(nullptr);
    EXPECT_TRUE(FileTypeManager::determineType(inside));
    EXPECT_EQ(inside.getType(), std(eFileTypeAIFF));
}

// This is a plain `TEST` because it calls `init` and `deInit` itself and looks at the state after
// shutdown, which the fixture would hide.
TEST(FileTypeRegistryLifecycle, FileNamesAreTypedOnlyWhileInitialised)
{
    tessora::test::TempDir dir;
    auto wav = dir.write("a.wav", "RIFF");
    ASSERT_TRUE(FileTypeManager::init());
    EXPECT_NE(fileTypeLookup(), nullptr);
    // No `determineType` call is needed here: constructing a `FileName` for an existing file or
    // folder already assigns the type while the lookup is installed.
    EXPECT_EQ(fileNameOf(wav).getType(), FileTypeManager::getStdType(eFileTypeWAV));
    EXPECT_EQ(fileNameOf(dir.path()).getType(), FileTypeManager::getStdType(eFileTypeDirectory));

    FileTypeManager::deInit();
    EXPECT_FALSE(FileTypeManager::isInitialized());
    EXPECT_EQ(fileTypeLookup(), nullptr);
    EXPECT_EQ(FileTypeManager::getStdType(eFileTypeWAV), nullptr);
    // Null after shutdown, in contrast to the "*" that the same call gives while the registry is
    // initialised.
    EXPECT_EQ(FileTypeManager::getDefaultExtension(nullptr), nullptr);
    EXPECT_EQ(FileTypeManager::registerGroup("G", "Gs"), nullptr);
    EXPECT_EQ(fileNameOf(wav).getType(), nullptr);
    // A repeated `deInit` has to be tolerated, just as a repeated `init` is.
    FileTypeManager::deInit();
}
