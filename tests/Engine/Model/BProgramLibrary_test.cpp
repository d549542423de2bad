/*
 * Checks how a program finds the file of its library and what follows from it: the registration,
 * the resource folders, the folder being monitored and the lookup of the library object. The
 * fixture builds real files in a temporary folder and puts a fake registry behind the static hooks
 * of BLibrary, so tests can plant libraries and see which files were registered. A test sets the
 * instrument file name, and sometimes a stored library name or ids, then calls an update and
 * compares paths. The tests at the end cover bus numbers, library texts and the flag set from a
 * script. As the hooks and the feature switches are global, TearDown resets them after every test.
 */
#include "Engine/Model/BProgram.h"

#include "Core/BContentResManager.h"
#include "Core/BLibrary.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/EngineCore/BResourceMonitor.h"
#include "../EngineTestFixture.h"
#include "FileNameText.h"
#include "TestSupport.h"
#include "gp/Registry2.h"
#include "gp/TessoraFeature.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace feature = ov::tessora_feature;

using tessora::test::pathOf;
using tessora::test::textOf;

// A path relative to nothing, made of parent steps and then the given names.
BFileName relativePath(int parentSteps, const std::vector<std::string>& names)
{
    BFileName path;
    for (int i = 0; i < parentSteps; ++i)
        path.AppendSegment(BFileNameSegment(BFileNameSegment::kParent, BFileNameSegment::Intern("..")));
    // The flag is true for every name but the last, which makes the last one the file and those
    // before it folders: {"etc", "evil.otlb"} becomes a folder and a file inside it.
    for (std::size_t i = 0; i < names.size(); ++i)
        path.Concat(BFileName(names[i].c_str(), i + 1 < names.size()));
    return path;
}

class FakeLibrary : public BLibrary {
public:
    std::string getName() const override { return "fake"; }
    BFileName getBasePath() const override { return base; }
    ov::commons::UPID getUPID() const override { return upid; }

    BFileName base;
    ov::commons::UPID upid;
};

// The registry as the database layer installs it, with lookups the tests can count.
struct FakeRegistry {
    // Keyed by the pair of ids given to the lookup. The pointers are not owned: they refer to
    // objects local to a test, and install() empties the map so that no test finds entries of the
    // one before.
    static inline std::map<std::pair<std::uint32_t, std::uint32_t>, BLibrary*> byId;
    static inline std::vector<std::string> registeredFiles;
    // Returned for whatever file is asked for, so a test can tell that the lookup by file was
    // used, but not with which name.
    static inline BLibrary* byFile = nullptr;

    static void install()
    {
        byId.clear();
        registeredFiles.clear();
        byFile = nullptr;
        // The hooks capture nothing and work on the static members alone. An unknown pair of ids
        // gives null, as a missing library would.
        BLibrary::s_pLookupExact = [](std::uint32_t id, std::uint32_t key) -> BLibrary* {
            auto it = byId.find({id, key});
            return it == byId.end() ? nullptr : it->second;
        };
        BLibrary::s_pRegisterFile = [](const BFileName& file) { registeredFiles.push_back(textOf(file)); };
        BLibrary::s_pLookupFile = [](const BFileName&) { return byFile; };
    }
    // The hooks belong to BLibrary and not to the fixture, so without this reset they would stay
    // in place for other suites in the same process.
    static void uninstall()
    {
        BLibrary::s_pLookupExact = nullptr;
        BLibrary::s_pRegisterFile = nullptr;
        BLibrary::s_pLookupFile = nullptr;
    }
};

class BProgramLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        FakeRegistry::install();
        // The 5 is the program's index, chosen to differ from 0 so that the monitor test can see
        // it being passed on.
        program = BProgram::Create(nullptr, nullptr, 5);
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override
    {
        // The program goes first, while the hooks it was created under are still installed.
        BProgram::Destroy(program);
        FakeRegistry::uninstall();
        feature::deInit();
    }

    // The value is written before init(), and the last check confirms that the feature is on. A
    // failed ASSERT in here leaves only this helper, not the test that called it.
    void enableLibraryPaths()
    {
        OV::GP::Registry2::tKey key;
        ASSERT_TRUE(key.open("com.orvane.Tessora Application", OV::GP::Registry2::tKey::eWrite |
                                                                    OV::GP::Registry2::tKey::eCreate |
                                                                    OV::GP::Registry2::tKey::eUserScope));
        ASSERT_TRUE(key.setValueSint32(feature::hashList().at(feature::kLibraryProductId), 1));
        feature::init();
        ASSERT_TRUE(feature::enabled(feature::kLibraryProductId));
    }

    // The content does not matter to these tests, only that a regular file exists at the path.
    fs::path file(const std::string& relative) const { return dir.write(relative, "x"); }
    fs::path folder(const std::string& relative) const
    {
        fs::create_directories(dir / relative);
        return dir / relative;
    }

    tessora::test::ScopedHome home;
    tessora::test::TempDir dir;
    BProgram* program = nullptr;
};

// ---- the search from the instrument file -----------------------------------------------------

struct SearchCase {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string instrument;
    std::string expected; // relative to the temporary folder; empty: nothing found
};

// The search climbs from the instrument to the nearest folder spelled exactly "Instruments" and
// looks in the folder that contains it. The case of the extension is ignored, but not that of the
// folder name, and only regular files count: a folder named a.otlb is passed over in favour of the
// file z.OTLB.
TEST_F(BProgramLibraryTest, FindsTheLibraryFileBesideTheNearestInstrumentsFolder)
{
    const std::vector<SearchCase> cases = {
        {"any letter case", {"Lib/Lib.OtLb", "Lib/readme.txt"}, {}, "Lib/Instruments/Sub/x.oti", "Lib/Lib.OtLb"},
        {"directly inside", {"Lib/a.otlb"}, {}, "Lib/Instruments/x.oti", "Lib/a.otlb"},
        {"nearer Instruments wins", {"A/a.otlb", "A/Instruments/B/b.otlb"}, {}, "A/Instruments/B/Instruments/C/x.oti",
         "A/Instruments/B/b.otlb"},
        {"lower-case instruments", {"Lib/l.otlb"}, {}, "Lib/instruments/Sub/x.oti", ""},
        {"no library file", {"Lib/l.txt"}, {}, "Lib/Instruments/x.oti", ""},
        {"folders are not matched", {"Lib/z.OTLB"}, {"Lib/a.otlb"}, "Lib/Instruments/x.oti", "Lib/z.OTLB"},
        {"only a folder", {}, {"Lib/a.otlb"}, "Lib/Instruments/x.oti", ""},
        {"a parent step is no folder", {"Lib/l.otlb"}, {"Lib/Instruments"}, "Lib/Instruments/../x.oti", ""},
    };
    for (const SearchCase& c : cases) {
        // Each case gets its own folder, so a library file left by one row cannot be found by the
        // next.
        tessora::test::TempDir root;
        for (const std::string& f : c.files)
            root.write(f, "x");
        for (const std::string& f : c.folders)
            fs::create_directories(root / f);
        // The instrument itself is not created: the search starts from the path alone.
        program->instrumentFileName = pathOf(root / c.instrument);
        const BFileName found = program->findLibraryFileRelativeToOTI();
        EXPECT_EQ(textOf(found), c.expected.empty() ? "" : (root / c.expected).string()) << c.name;
    }

    // A bare file name has no folder to climb from, and an empty name has nothing at all. Both
    // give an empty result.
    program->instrumentFileName = BFileName("x.oti", false);
    EXPECT_TRUE(program->findLibraryFileRelativeToOTI().IsEmpty());
    program->instrumentFileName = BFileName();
    EXPECT_TRUE(program->findLibraryFileRelativeToOTI().IsEmpty());
}

// ---- library file, resource folders and the monitor ---------------------------------------------

TEST_F(BProgramLibraryTest, UpdatingFindsRegistersAndPointsResourcesAndMonitor)
{
    const fs::path library = file("Lib/Lib.otlb");
    const fs::path instrument = file("Lib/Instruments/Sub/x.oti");
    folder("Lib/Instruments/Sub/Resources"); // beside the instrument: not a resource folder of it
    const fs::path libraryResources = folder("Lib/Resources");
    program->instrumentFileName = pathOf(instrument);
    // The resource folders are worked out from this path and not from the instrument file name
    // alone, so both are set before the update.
    program->uiInfo.resourceBaseFile = pathOf(instrument);

    program->updateLibraryFileName();

    EXPECT_EQ(textOf(program->libraryFileName), library.string());
    EXPECT_EQ(FakeRegistry::registeredFiles, std::vector<std::string>{library.string()});
    // The library's loose folder stands for all others.
    const auto& paths = program->getContentResManager()->getResourceBasePaths();
    ASSERT_EQ(paths.size(), 1u);
    // The base path is a folder name, whose text ends in a slash, while the path from the file
    // system has none.
    EXPECT_EQ(textOf(paths[0]), libraryResources.string() + "/");
    EXPECT_TRUE(program->resourceMonitor->GetFolder().IsEqual(paths[0]));
    EXPECT_EQ(program->resourceMonitor->GetProgramIdx(), 5);
    EXPECT_TRUE(program->resourceMonitor->IsWatching());
}

TEST_F(BProgramLibraryTest, AMissingLibraryFileLeavesPathsAndMonitorAsTheyWere)
{
    file("Lib/Lib.otlb");
    const fs::path instrument = file("Lib/Instruments/x.oti");
    folder("Lib/Resources");
    program->instrumentFileName = pathOf(instrument);
    program->updateLibraryFileName();
    const std::string library = textOf(program->libraryFileName);
    ASSERT_FALSE(library.empty());
    ASSERT_EQ(program->getContentResManager()->getResourceBasePaths().size(), 1u);
    // A copy and not a reference, so the comparison after the second update is with the folder
    // watched before it.
    const BFileName watched = program->resourceMonitor->GetFolder();
    ASSERT_FALSE(watched.IsEmpty());

    // Moved somewhere without a library: nothing of the library data changes.
    program->instrumentFileName = pathOf(file("Elsewhere/Instruments/y.oti"));
    program->uiInfo.resourceBaseFile = program->instrumentFileName;
    // A tempting candidate beside the new instrument: it would show up in the base paths or the
    // monitor if the update went on after failing to find a library.
    folder("Elsewhere/Instruments/Resources");
    program->updateLibraryFileName();
    EXPECT_EQ(textOf(program->libraryFileName), library);
    EXPECT_EQ(program->getContentResManager()->getResourceBasePaths().size(), 1u);
    EXPECT_TRUE(program->resourceMonitor->GetFolder().IsEqual(watched));
    EXPECT_EQ(FakeRegistry::registeredFiles.size(), 1u);

    // Without an instrument file nothing happens either.
    program->storedLibraryFileName = pathOf(dir / "other.otlb");
    program->instrumentFileName = BFileName();
    program->updateLibraryFileName();
    EXPECT_EQ(textOf(program->libraryFileName), library);
}

TEST_F(BProgramLibraryTest, AStoredLibraryFileWinsEvenWhenMissing)
{
    // The search would find this file, so the result below shows that the stored absolute path is
    // taken without searching and without checking that it exists.
    file("Lib/Found.otlb");
    program->instrumentFileName = pathOf(file("Lib/Instruments/x.oti"));
    program->storedLibraryFileName = pathOf(dir / "Gone" / "Stored.otlb");
    program->updateLibraryFileName();
    EXPECT_EQ(textOf(program->libraryFileName), (dir / "Gone" / "Stored.otlb").string());
    // Neither a loose folder beside it nor a container: one empty candidate.
    const auto& paths = program->getContentResManager()->getResourceBasePaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_TRUE(paths[0].IsEmpty());
    EXPECT_TRUE(program->resourceMonitor->GetFolder().IsEmpty());
}

TEST_F(BProgramLibraryTest, ARelativeStoredLibraryFileStaysInsideTheInstrumentFolder)
{
    const fs::path found = file("Lib/Found.otlb");
    const fs::path beside = file("Lib/Instruments/Beside.otlb");
    program->instrumentFileName = pathOf(file("Lib/Instruments/x.oti"));

    program->storedLibraryFileName = relativePath(0, {"Beside.otlb"});
    // The relative name is resolved against the folder of the instrument, Lib/Instruments, and
    // preferred to Lib/Found.otlb, which the search would give.
    program->updateLibraryFileName();
    EXPECT_EQ(textOf(program->libraryFileName), beside.string());

    // Climbing out of the instrument's folder is not followed: the search decides instead.
    program->storedLibraryFileName = relativePath(3, {"etc", "evil.otlb"});
    program->updateLibraryFileName();
    EXPECT_EQ(textOf(program->libraryFileName), found.string());
}

TEST_F(BProgramLibraryTest, WithToggleTwoOffOnlyTheInstrumentFileIsRecorded)
{
    file("Lib/Lib.otlb");
    const BFileName instrument = pathOf(file("Lib/Instruments/x.oti"));
    // The registry could answer for id 7, so a UPID that is still zero afterwards means that the
    // lookup was not used, not that it failed.
    FakeLibrary entry;
    entry.upid.data[0] = 9;
    FakeRegistry::byId[{7, 0}] = &entry;
    program->libraryID = 7;

    program->updateOtiAndLibraryPaths(instrument);
    EXPECT_TRUE(program->instrumentFileName.IsEqual(instrument));
    EXPECT_TRUE(program->libraryFileName.IsEmpty());
    EXPECT_EQ(program->libraryUPID.data[0], 0);
    EXPECT_TRUE(FakeRegistry::registeredFiles.empty());
}

TEST_F(BProgramLibraryTest, WithToggleTwoOnTheUPIDIsTakenOnceAndTheLibraryFileFound)
{
    enableLibraryPaths();
    const fs::path library = file("Lib/Lib.otlb");
    const BFileName instrument = pathOf(file("Lib/Instruments/x.oti"));
    FakeLibrary entry;
    entry.upid.data[0] = 9;
    FakeRegistry::byId[{7, 0}] = &entry;
    program->libraryID = 7;

    program->updateOtiAndLibraryPaths(instrument);
    EXPECT_EQ(program->libraryUPID.data[0], 9);
    EXPECT_EQ(textOf(program->libraryFileName), library.string());

    // Once set, the UPID is not looked up again; the member itself may be passed.
    entry.upid.data[0] = 4;
    // The argument is the very member the function sets, so it must survive being assigned to
    // itself. The entry now says 4, and a result of 9 shows that the earlier UPID was kept.
    program->updateOtiAndLibraryPaths(program->instrumentFileName);
    EXPECT_EQ(program->libraryUPID.data[0], 9);
    EXPECT_TRUE(program->instrumentFileName.IsEqual(instrument));

    // The newer numbering: (50736, upper 16 bits of the second id).
    FakeLibrary newer;
    newer.upid.data[0] = 3;
    FakeRegistry::byId[{50736, 0x12}] = &newer;
    // Cleared because a UPID that is already set would stop the new lookup.
    program->libraryUPID = {};
    // 0x120000 shifted right by 16 is 0x12. libraryID is still 7 and its entry would give 4, so a
    // result of 3 also shows that the newer numbering comes first.
    program->secondLibraryID = 0x120000;
    program->updateOtiAndLibraryPaths(instrument);
    EXPECT_EQ(program->libraryUPID.data[0], 3);
}

TEST_F(BProgramLibraryTest, GetLibraryByIdsElseByLibraryFile)
{
    FakeLibrary byId, newer, byFile;
    FakeRegistry::byId[{7, 0}] = &byId;
    FakeRegistry::byId[{50736, 0x12}] = &newer;
    FakeRegistry::byFile = &byFile;

    EXPECT_EQ(program->getLibrary(), nullptr); // no id, no library file
    program->libraryFileName = pathOf(dir / "a.otlb");
    // With no ids set, the library file decides.
    EXPECT_EQ(program->getLibrary(), &byFile);
    program->libraryID = 7;
    EXPECT_EQ(program->getLibrary(), &byId);
    // Only the upper half counts: 0x12FFFF gives 0x12 whatever the lower 16 bits are, and it takes
    // precedence over libraryID 7.
    program->secondLibraryID = 0x12FFFF;
    EXPECT_EQ(program->getLibrary(), &newer);
    program->libraryID = 8;
    program->secondLibraryID = 0xFFFF; // upper bits 0: by (libraryID, 0)
    // The pair (8, 0) is not registered, and the answer is null although a lookup by file would
    // succeed: the file is asked only when there are no ids, not when the ids lead nowhere.
    EXPECT_EQ(program->getLibrary(), nullptr);
}

// ---- accessors ---------------------------------------------------------------------------------

TEST_F(BProgramLibraryTest, FXBusByNumber)
{
    struct Row {
        int number;
        BInsertBus* bus;
        bool found;
    };
    // Insert buses take the numbers 3 to 18, that is index + 3, so 18 is the sixteenth. The main
    // bus is 1 and the master effects bus 20; the gaps at 2 and 19 and whatever lies outside are
    // reported as not found, with a null bus.
    const std::vector<Row> rows = {
        {1, program->mainBus, true},          {3, program->insertBuses[0], true},
        {18, program->insertBuses[15], true}, {20, program->masterFXBus, true},
        {0, nullptr, false},                  {2, nullptr, false},
        {19, nullptr, false},                 {21, nullptr, false},
        {-1, nullptr, false},
    };
    for (const Row& row : rows) {
        const auto [bus, found] = program->getFXBus(row.number);
        EXPECT_EQ(bus, row.bus) << row.number;
        EXPECT_EQ(found, row.found) << row.number;
        if (row.found) {
            // Without this check a bus that was never created would pass, since null would be
            // compared with null.
            EXPECT_NE(bus, nullptr) << row.number;
        }
    }
}

TEST_F(BProgramLibraryTest, LibraryTextsAndTheScriptFlag)
{
    program->libCopyright = "(c) X";
    program->libDescription = "desc";
    program->libPicture1 = "one.png";
    program->libPicture2 = "two.png";
    // Starts with other text and is reused, so each getter has to replace the content and not
    // append to it.
    std::string out = "old";
    program->getLibCopyright(out);
    EXPECT_EQ(out, "(c) X");
    program->getLibDescription(out);
    EXPECT_EQ(out, "desc");
    program->getLibPicOne(out);
    EXPECT_EQ(out, "one.png");
    program->getLibPicTwo(out);
    EXPECT_EQ(out, "two.png");

    EXPECT_FALSE(program->isLibPropertiesSetByScript());
    program->libPropertiesSetByScript = true;
    EXPECT_TRUE(program->isLibPropertiesSetByScript());
    program->ResetParameters(); // not touched by the reset
    EXPECT_TRUE(program->isLibPropertiesSetByScript());
    program->getLibCopyright(out);
    EXPECT_EQ(out, "(c) X");
}

using BEngineLibraryTabTest = tessora::test::OneInstrumentEngineTest;

TEST_F(BEngineLibraryTabTest, TheScriptStatementSetsTheFlagAndIgnoresNegativeIndexes)
{
    engine->IO_ShowInstLibraryTab(0, true);
    EXPECT_TRUE(program->isLibPropertiesSetByScript());
    // The flag is on and the calls ask for off, so a negative index wrongly taken for instrument 0
    // would clear it and be noticed.
    for (int negative : {-1, -128, -8192})
        engine->IO_ShowInstLibraryTab(negative, false);
    EXPECT_TRUE(program->isLibPropertiesSetByScript());
    engine->IO_ShowInstLibraryTab(0, false);
    EXPECT_FALSE(program->isLibPropertiesSetByScript());
    // Index 5 has no instrument behind it; the call only has to return without touching anything.
    engine->IO_ShowInstLibraryTab(5, true); // no instrument there
}

} // namespace
