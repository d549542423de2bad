// The resource lookup of an instrument: each kind's folder beside the instrument's resource file,
// then inside that file as a container; names that cannot be resolved, kinds without a folder,
// and stored folder parts that must not lead the lookup elsewhere.

#include "Core/BResourceContainer.h"

#include "Core/BFile.h"
#include "Core/Monolith/BMonolith.h"
#include "gp/Message.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using tessora::test::TempDir;

// Builds a file name; without a trailing slash the last part is the file.
BFileName pathOf(const std::filesystem::path& p)
{
    BFileName name;
    name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
    return name;
}

// The trailing slash makes the last part a folder, which is what the packing call is given as its
// source.
BFileName folderOf(const std::filesystem::path& p)
{
    BFileName name;
    name.FromOSPathUnicode((p.string() + "/").c_str(), BFileName::kStylePosix);
    return name;
}

// An emptied name gives an empty string without asking for its path, so a failed lookup shows up
// as a plain mismatch.
std::string osPath(const BFileName& name) { return name.IsEmpty() ? std::string() : name.getOSPath(); }

// Stands in for the container reader's folder walk: the one container item it knows exists.
class OneItemReader : public BMonolith::MonolithBase {
public:
    // Static because the factory takes no arguments and so cannot pass the item to the reader it
    // creates.
    static std::string item; // inner path, "/"-separated
    static MonolithBase* factory() { return new OneItemReader(); }

protected:
    bool LocateEntryInt(BFile&, const BFileName& innerPath, int&) override
    {
        std::string text;
        innerPath.ToString(text, BFileName::kStylePosix, false);
        // Matches the whole inner path exactly, so a lookup in the wrong folder finds nothing. The
        // position argument is left untouched.
        return text == item;
    }
};
std::string OneItemReader::item;

class ResourceLookupTest : public ::testing::Test {
protected:
    // The file has to exist on disk, as a lookup with a missing instrument file fails. Its content
    // is plain text and no real container.
    void SetUp() override { instrument = pathOf(dir.write("a/b/inst.oti", "instrument")); }
    // The factory is global, so it is put back after every test; otherwise the one-item reader
    // would answer lookups in later tests.
    void TearDown() override { BMonolith::MonolithLocator::s_pLocatorFactory = &BMonolith::MonolithBase::factory; }

    TempDir dir;
    BFileName instrument;
};

TEST_F(ResourceLookupTest, EachKindLooksInItsFolderBesideTheInstrument)
{
    // Kinds are plain integers so that a table can also hold values outside the enumeration; the
    // cast happens at the call.
    struct Row {
        int kind;
        const char* folder;
    };
    const Row rows[] = {{0, "pictures"},   {1, "pictures"}, {2, "scripts"},
                        {3, "ir_samples"}, {4, "data"},     {5, "performance_view"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const auto expected = dir.write(std::string("a/b/Resources/") + row.folder + "/hall.wav", "x");
        // The stored folder does not matter: just hall.wav is taken from it and looked up under
        // the kind's own folder.
        BFileName name = pathOf("/somewhere/else/hall.wav");
        EXPECT_TRUE(BResourceContainer::findFolderOrContainerPath(name, instrument,
                                                                  static_cast<bengine_consts::eResourceType>(row.kind)));
        EXPECT_EQ(osPath(name), expected.string());
        // Kinds 0 and 1 share a folder, so a file left behind would let the second row pass on the
        // first row's file.
        std::filesystem::remove(expected);
    }
}

TEST_F(ResourceLookupTest, UnresolvableNamesAreEmptiedAndUnknownKindsLeftAlone)
{
    // This file is one that kind 3 would find, so the rows asking for hall.wav fail for the reason
    // they name and not because the file is absent.
    dir.write("a/b/Resources/ir_samples/hall.wav", "x");
    struct Row {
        const char* what;
        BFileName name;
        BFileName container;
        int kind;
        bool keepsName;
    };
    // An unknown kind returns before the name is touched, while a known kind that finds nothing
    // empties it. Callers therefore cannot take a false result to mean an empty name.
    const Row rows[] = {
        {"unknown kind", pathOf("/x/hall.wav"), instrument, 7, true},
        {"negative kind", pathOf("/x/hall.wav"), instrument, -1, true},
        {"missing instrument file", pathOf("/x/hall.wav"), pathOf(dir / "a/b/gone.oti"), 3, false},
        {"empty instrument path", pathOf("/x/hall.wav"), BFileName(), 3, false},
        {"a folder, not a file", BFileName("hall.wav", true), instrument, 3, false},
        {"empty name", BFileName(), instrument, 3, false},
        {"in neither place", pathOf("/x/other.wav"), instrument, 3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The lookup rewrites its argument, so it works on a copy and the row keeps the original
        // for the comparison.
        BFileName name = row.name;
        EXPECT_FALSE(BResourceContainer::findFolderOrContainerPath(name, row.container,
                                                                   static_cast<bengine_consts::eResourceType>(row.kind)));
        if (row.keepsName)
            EXPECT_TRUE(name.IsEqual(row.name));
        else
            EXPECT_TRUE(name.IsEmpty());
    }
}

// Only the stored file name is used: a stored folder part or parent steps cannot reach a file
// outside the kind's folder, even one that exists at the stored place; a name that is itself a
// step would name the folder or its parent, which exist.
TEST_F(ResourceLookupTest, StoredFolderPartsNeverLeaveTheResourceFolder)
{
    dir.write("a/b/Resources/ir_samples/hall.wav", "x");
    const auto outside = dir.write("a/secret.wav", "private");
    BFileName name;
    // Seen from a/b, the three parent steps climb from ir_samples past Resources and b to a, where
    // secret.wav does exist. The lookup must fail because it searches for secret.wav inside
    // ir_samples.
    name.FromOSPathUnicode("Resources/ir_samples/../../../secret.wav", BFileName::kStylePosix);
    EXPECT_FALSE(BResourceContainer::findFolderOrContainerPath(name, instrument, bengine_consts::ResIrSample));
    EXPECT_TRUE(name.IsEmpty());

    // The same file by its full path: it exists exactly there, yet the folder part is dropped and
    // the name is not found.
    BFileName absolute = pathOf(outside);
    EXPECT_FALSE(BResourceContainer::findFolderOrContainerPath(absolute, instrument, bengine_consts::ResIrSample));
    EXPECT_TRUE(absolute.IsEmpty());

    for (const char* step : {".", ".."}) {
        SCOPED_TRACE(step);
        // False says this is a file name, so the dots are not turned away merely for being marked
        // as a folder.
        BFileName dots(step, false);
        EXPECT_FALSE(BResourceContainer::findFolderOrContainerPath(dots, instrument, bengine_consts::ResIrSample));
        EXPECT_TRUE(dots.IsEmpty());
    }
}

TEST_F(ResourceLookupTest, WithoutALooseFileTheContainerIsAsked)
{
    // From here on, container questions go to the one-item reader, since the instrument file
    // itself holds nothing that could be found.
    BMonolith::MonolithLocator::s_pLocatorFactory = &OneItemReader::factory;
    OneItemReader::item = "Resources/ir_samples/hall.wav";
    BFileName name = pathOf("/x/hall.wav");
    ASSERT_TRUE(BResourceContainer::findFolderOrContainerPath(name, instrument, bengine_consts::ResIrSample));
    BFileName expected;
    // A container hit is returned as a joined path: the instrument file first, then the item's
    // place inside it.
    ASSERT_TRUE(expected.MakeMonolithPath(instrument, pathOf("Resources/ir_samples/hall.wav")));
    EXPECT_TRUE(name.IsEqual(expected));
    EXPECT_EQ(name.GetPathType(), BFileName::kPathInMonolith);

    // A loose file wins over the container's item.
    const auto loose = dir.write("a/b/Resources/ir_samples/hall.wav", "x");
    // The last lookup replaced the name with the container path, so it is set afresh. The
    // container still offers the same item, which makes this a true choice between the two places.
    name = pathOf("/x/hall.wav");
    ASSERT_TRUE(BResourceContainer::findFolderOrContainerPath(name, instrument, bengine_consts::ResIrSample));
    EXPECT_EQ(osPath(name), loose.string());

    // Now neither the folder nor the name of the one item fits the question, and there is no loose
    // room.wav, so both places fail and the name is emptied.
    OneItemReader::item = "Resources/pictures/hall.wav";
    name = pathOf("/x/room.wav");
    EXPECT_FALSE(BResourceContainer::findFolderOrContainerPath(name, instrument, bengine_consts::ResIrSample));
    EXPECT_TRUE(name.IsEmpty());
}

// Packing -------------------------------------------------------------------------------------

class ResourcePackingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Catches the message that would otherwise be shown, and answers OK so that packing goes
        // on. The text is copied by pointer and length, without relying on a closing zero.
        OV::GP::Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, auto, auto, auto, const char*) {
            shown.push_back(std::string(text.data(), text.size()));
            return OV::GP::Message::eButtonOK;
        };
    }
    // The functor holds a pointer to this fixture, so it must be cleared before the fixture is
    // destroyed.
    void TearDown() override { OV::GP::Message::s_showMessageFunctor = nullptr; }

    // Gives the path of an item inside the container under test, for reading back what was packed.
    BFileName inner(const char* path) const
    {
        BFileName out;
        BFileName relative;
        relative.FromOSPathUnicode(path, BFileName::kStylePosix);
        out.MakeMonolithPath(container, relative);
        return out;
    }

    TempDir dir;
    // Must stay declared after dir, whose path it uses, because members are initialised in order
    // of declaration. The file does not exist until a test packs it.
    BFileName container = pathOf(dir.path() / "lib_RC.otr");
    std::vector<std::string> shown;
};

TEST_F(ResourcePackingTest, EachFolderTakesOnlyItsFiles)
{
    // a.txt and a.png go in together and count as one picture; b.png has no text file of its own
    // and is not packed.
    dir.write("Resources/pictures/a.txt", "props a");
    dir.write("Resources/pictures/a.png", "png a");
    dir.write("Resources/pictures/a.tga", "tga a");
    dir.write("Resources/pictures/b.png", "png b");
    // Names that begin with a dot are passed over silently: neither this file nor .DS_x appears
    // among the three failures.
    dir.write("Resources/pictures/.hidden.png", "h");
    // Packing does not descend into subfolders. The folder is counted, but c.png is neither packed
    // nor counted as a failure.
    dir.write("Resources/pictures/nested/c.png", "c");
    dir.write("Resources/scripts/intro.txt", "on init\nend on");
    dir.write("Resources/scripts/intro.bin", "no");
    dir.write("Resources/data/table.ota", "1 2 3");
    dir.write("Resources/ir_samples/hall.wav", "RIFF....WAVE");
    dir.write("Resources/ir_samples/.DS_x", "x");

    BResourceContainer::PackCounts counts;
    std::string report;
    // The empty folder name stands for the Resources folder beside the container file.
    ASSERT_TRUE(BResourceContainer::packResourceContainerFile(container, BFileName(), true, &counts, &report));
    EXPECT_EQ(counts.pictures, 1);
    EXPECT_EQ(counts.scripts, 1);
    EXPECT_EQ(counts.data, 1);
    EXPECT_EQ(counts.irSamples, 1);
    EXPECT_EQ(counts.performanceViews, 0);
    EXPECT_EQ(counts.failures, 3) << "a.tga, b.png and intro.bin";
    EXPECT_EQ(counts.subFolders, 1);
    ASSERT_EQ(shown.size(), 1u) << "failures show the report even when quiet";
    EXPECT_NE(shown[0].find("Could not pack  3  files!"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("there were  1  subfolders!"), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this checks how the
    // report begins.
    EXPECT_EQ(report.rfind("Resource Container: \n\nPacked picture files:\t\t1\n", 0), 0u) << report;

    struct Row {
        const char* path;
        const char* content; // empty: absent
    };
    const Row rows[] = {
        {"Resources/scripts/intro.txt", "on init\nend on"},
        {"Resources/pictures/a.txt", "props a"},
        {"Resources/pictures/a.png", "png a"},
        {"Resources/data/table.ota", "1 2 3"},
        {"Resources/pictures/b.png", ""},
        {"Resources/pictures/c.png", ""},
        {"Resources/scripts/intro.bin", ""},
    };
    // An absent item reads as an empty string, so the rows with empty content prove that those
    // files were left out.
    for (const Row& row : rows)
        EXPECT_EQ(BResourceContainer::readStringResource(inner(row.path)), row.content) << row.path;
    // performance_view had no source folder here, yet it is present in the container.
    EXPECT_TRUE(BFile::PathExists(inner("Resources/performance_view/"))) << "every folder is written";

    // The packed file is found through the container once the loose folder is gone.
    std::filesystem::remove_all(dir.path() / "Resources");
    // Its old folder does not exist; the file name alone leads to the packed item.
    BFileName stored = pathOf(dir.path() / "old/place/a.png");
    ASSERT_TRUE(BResourceContainer::findFolderOrContainerPath(stored, container, bengine_consts::ResPicture));
    EXPECT_TRUE(stored.IsEqual(inner("Resources/pictures/a.png")));
}

TEST_F(ResourcePackingTest, QuietCleanPackingShowsNothingAndMissingFolderWritesNothing)
{
    dir.write("Res/scripts/a.txt", "a");
    // The source folder may have any name: what lies in Res is stored under Resources in the
    // container.
    ASSERT_TRUE(BResourceContainer::packResourceContainerFile(container, folderOf(dir.path() / "Res"), true));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(BResourceContainer::readStringResource(inner("Resources/scripts/a.txt")), "a");
    // Packs over the container just written, which is allowed, and differs from the first call
    // only in not being quiet.
    ASSERT_TRUE(BResourceContainer::packResourceContainerFile(container, folderOf(dir.path() / "Res"), false));
    EXPECT_EQ(shown.size(), 1u) << "not quiet: always shown";

    const BFileName other = pathOf(dir.path() / "other.otr");
    // There is no Resources folder in this directory, so packing fails before an output file is
    // created.
    EXPECT_FALSE(BResourceContainer::packResourceContainerFile(other, BFileName(), false));
    EXPECT_FALSE(BFile::PathExists(other));

    // Reading also works on loose files. An empty file and a missing one both give an empty
    // string, so the result does not tell them apart.
    dir.write("empty.txt", "");
    EXPECT_EQ(BResourceContainer::readStringResource(pathOf(dir.path() / "empty.txt")), "");
    EXPECT_EQ(BResourceContainer::readStringResource(pathOf(dir.path() / "Res/scripts/a.txt")), "a");
    EXPECT_EQ(BResourceContainer::readStringResource(pathOf(dir.path() / "nothing.txt")), "");
}

} // namespace
