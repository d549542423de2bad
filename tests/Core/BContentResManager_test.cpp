/*
 * Lays out libraries, containers and resource files in a temporary folder and checks which base
 * paths the manager derives from them and which file it then finds. updateResourceBasePaths has to
 * come first, since the lookups search the list it leaves. The tests cover the choice of base
 * paths, the lookup by resource type, and names that try to climb out of the base folder.
 */
#include "Core/BContentResManager.h"

#include "Core/BLibrary.h"
#include "Core/Monolith/BMonolithWriter.h"
#include "FileNameText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using tessora::test::pathOf;
using tessora::test::textOf;

// Keeps the manager's order, which matters because it is the search order, and gives gtest strings
// it can print on a mismatch.
std::vector<std::string> texts(const BContentResManager& manager)
{
    std::vector<std::string> out;
    for (const BFileName& path : manager.getResourceBasePaths())
        out.push_back(textOf(path));
    return out;
}

class InfoLibrary : public BLibrary {
public:
    std::string getName() const override { return "lib"; }
    BFileName getBasePath() const override { return BFileName(); }
    // Answers true even when `info` names a missing file, so the manager has to check the
    // container itself.
    bool GetInfoOtxPath(BFileName& out) const override
    {
        out = info;
        return true;
    }
    BFileName info;
};

// Names a place inside a container file; it builds the path and does not require the container to
// exist.
BFileName inside(const BFileName& container, const char* inner)
{
    BFileName path;
    path.MakeMonolithPath(container, BFileName(inner, true));
    return path;
}

TEST(BContentResManagerTest, BasePathsPreferLooseFoldersAndKeepMissingCandidates)
{
    tessora::test::TempDir dir;
    fs::create_directories(dir / "Lib/Resources");
    dir.write("Lib/l.otlb", "x");
    dir.write("Other/l.otlb", "x");
    const BFileName container = pathOf(dir / "Samples/lib.otr");
    BContentResManager manager;
    EXPECT_FALSE(manager.hasResourceBasePath());

    // The loose folder beside the library wins over the container.
    manager.updateResourceBasePaths(container, pathOf(dir / "Lib/l.otlb"), 0);
    EXPECT_EQ(texts(manager), std::vector<std::string>{(dir / "Lib/Resources/").string()});
    EXPECT_EQ(textOf(manager.getResourceWorkFolder()), (dir / "Lib/Resources/").string());

    // Without one the container's inner folder is listed, even when it is missing.
    manager.updateResourceBasePaths(container, pathOf(dir / "Other/l.otlb"), 0);
    // The missing candidate still takes a place in the list, but as an empty path. Code that walks
    // the list has to test each entry and not just the size.
    ASSERT_EQ(manager.getResourceBasePaths().size(), 1u);
    EXPECT_TRUE(manager.getResourceBasePaths()[0].IsEmpty());

    // Only a container: beside it, then inside it; both missing here, still listed.
    manager.updateResourceBasePaths(container, BFileName(), 0);
    EXPECT_EQ(manager.getResourceBasePaths().size(), 2u);
    // hasResourceBasePath counts entries, not folders that exist: it is true here while the work
    // folder and the lookup both come back empty.
    EXPECT_TRUE(manager.hasResourceBasePath());
    EXPECT_TRUE(manager.getResourceWorkFolder().IsEmpty());
    EXPECT_TRUE(manager.getResourcePath("intro.txt", bengine_consts::ResScript).IsEmpty());

    // Nothing stored: the registered library's info container, only when its "Info" exists.
    BMonolith::MonolithWriter writer;
    auto* info = new BMonolith::HItemFolder();
    info->name = "Info";
    writer.root.subFolders.Append(info);
    const BFileName infoOtx = pathOf(dir / "lib_info.otx");
    ASSERT_TRUE(writer.WriteToDisk(infoOtx, nullptr, 0));
    // Static, so that the lambda below can use it without a capture.
    static InfoLibrary library;
    library.info = infoOtx;
    BLibrary::s_pLookupExact = [](std::uint32_t id, std::uint32_t key) -> BLibrary* {
        return id == 42 && key == 0 ? &library : nullptr;
    };
    // With both paths empty, the id alone decides; the lookup above answers for 42 with key 0 and
    // for nothing else.
    manager.updateResourceBasePaths(BFileName(), BFileName(), 42);
    ASSERT_EQ(manager.getResourceBasePaths().size(), 1u);
    EXPECT_TRUE(manager.getResourceBasePaths()[0].IsEqual(inside(infoOtx, "Info")));
    library.info = pathOf(dir / "missing_info.otx");
    // The library is still found, but its container is gone. The empty result also shows that an
    // update replaces the earlier list and does not add to it.
    manager.updateResourceBasePaths(BFileName(), BFileName(), 42);
    EXPECT_FALSE(manager.hasResourceBasePath());
    // The hook is static and outlives this test, so it is cleared to keep later tests from
    // reaching this library.
    BLibrary::s_pLookupExact = nullptr;
}

TEST(BContentResManagerTest, ResourceLookupTriesExtensionsPerBasePath)
{
    tessora::test::TempDir dir;
    // Beside the container (first base path) and in a library folder (the other case).
    dir.write("Samples/Resources/ir_samples/kick.AIFF", "a");
    dir.write("Samples/Resources/ir_samples/kick.OCW", "o"); // later in the list: not taken
    dir.write("Samples/Resources/pictures/bg.TGA", "t");
    dir.write("Samples/Resources/scripts/intro.TXT", "s");
    fs::create_directories(dir / "Samples/x");
    BContentResManager manager;
    manager.updateResourceBasePaths(pathOf(dir / "Samples/lib.otr"), BFileName(), 0);
    const std::string base = (dir / "Samples/Resources/").string();

    struct Row {
        const char* name;
        bengine_consts::eResourceType type;
        const char* expected; // below base; null: nothing
    };
    // An extension in the name does not bind the search: "kick.wav" finds kick.AIFF and "bg.png"
    // finds bg.TGA. The type selects the subfolder, so "intro.txt" is not found as ResData.
    // "../scripts/intro.txt" would end in the right folder again, but is refused all the same.
    const Row rows[] = {
        {"kick", bengine_consts::ResIrSample, "ir_samples/kick.AIFF"},
        {"kick.wav", bengine_consts::ResIrSample, "ir_samples/kick.AIFF"},
        {"bg.png", bengine_consts::ResPicture, "pictures/bg.TGA"},
        {"bg", bengine_consts::ResPicture, "pictures/bg.TGA"},
        {"intro.txt", bengine_consts::ResScript, "scripts/intro.TXT"},
        {"intro", bengine_consts::ResScript, "scripts/intro.TXT"},
        {"intro.txt", bengine_consts::ResData, nullptr},
        {"intro.txt", static_cast<bengine_consts::eResourceType>(6), nullptr},
        {"../scripts/intro.txt", bengine_consts::ResScript, nullptr},
        {"/etc/passwd", bengine_consts::ResScript, nullptr},
    };
    for (const Row& row : rows) {
        const BFileName found = manager.getResourcePath(row.name, row.type);
        EXPECT_EQ(textOf(found), row.expected ? base + row.expected : "") << row.name;
    }
}

TEST(BContentResManagerTest, ResourceNamesNeverLeaveTheBaseFolders)
{
    tessora::test::TempDir dir;
    dir.write("Inst/Resources/pic.png", "p");
    dir.write("Inst/Resources/sub/deep.png", "d");
    // The file exists one level above Resources, so an empty answer for it below means the name
    // was refused, not that nothing was there.
    dir.write("Inst/secret.txt", "s");
    dir.write("Inst/x.oti", "x");
    BContentResManager manager;
    manager.updateResourceBasePaths(pathOf(dir / "Inst/x.oti"), BFileName(), 0);
    ASSERT_EQ(manager.getResourceBasePaths().size(), 2u); // beside, then the missing inner one

    struct Row {
        const char* name;
        const char* expected; // below Inst/Resources; null: nothing
    };
    // What counts is where a name ends up: "sub/../pic.png" goes down one and up one and stays
    // inside, while "sub/../../secret.txt" goes up once more than it went down.
    const std::vector<Row> rows = {
        {"pic.png", "pic.png"},
        {"sub/deep.png", "sub/deep.png"},
        {"sub/../pic.png", "pic.png"},
        {"./sub//deep.png", "sub/deep.png"},
        {"missing.png", nullptr},
        {"../secret.txt", nullptr},
        {"sub/../../secret.txt", nullptr},
        {"/etc/passwd", nullptr},
        {"", nullptr},
        {"..", nullptr},
    };
    for (const Row& row : rows) {
        const BFileName found = manager.findResource(row.name);
        // The expected text is the tidied path, so the ".", ".." and doubled slash must be gone
        // from the result.
        EXPECT_EQ(textOf(found), row.expected ? (dir / "Inst/Resources" / row.expected).string() : "") << row.name;
    }
}

} // namespace
