#include "Core/BContentResManager.h"

#include "Core/BLibrary.h"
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

std::vector<std::string> texts(const BContentResManager& manager)
{
    std::vector<std::string> out;
    for (const BFileName& path : manager.getResourceBasePaths())
        out.push_back(textOf(path));
    return out;
}

class FolderLibrary : public BLibrary {
public:
    std::string getName() const override { return "lib"; }
    BFileName getBasePath() const override { return base; }
    BFileName base;
};

TEST(BContentResManagerTest, StartsEmptyAndListsExistingResourcesFoldersInOrder)
{
    tessora::test::TempDir dir;
    BContentResManager manager;
    EXPECT_TRUE(manager.getResourceBasePaths().empty());

    fs::create_directories(dir / "Inst/Resources");
    fs::create_directories(dir / "Lib/Resources");
    fs::create_directories(dir / "Content/Resources");
    dir.write("Inst/x.oti", "x");
    dir.write("Lib/l.otlb", "x");
    static FolderLibrary library;
    library.base = pathOf(dir / "Content", true);
    BLibrary::s_pLookupExact = [](std::uint32_t id, std::uint32_t key) -> BLibrary* {
        return id == 42 && key == 0 ? &library : nullptr;
    };

    // A file base: its "Resources" folder lies beside it.
    manager.updateResourceBasePaths(pathOf(dir / "Inst/x.oti"), pathOf(dir / "Lib/l.otlb"), 42);
    EXPECT_EQ(texts(manager), (std::vector<std::string>{(dir / "Inst/Resources/").string(),
                                                        (dir / "Lib/Resources/").string(),
                                                        (dir / "Content/Resources/").string()}));

    // A folder base: inside it. The same folder twice is listed once; missing folders not at all.
    manager.updateResourceBasePaths(pathOf(dir / "Lib", true), pathOf(dir / "Lib/l.otlb"), 0);
    EXPECT_EQ(texts(manager), std::vector<std::string>{(dir / "Lib/Resources/").string()});
    manager.updateResourceBasePaths(pathOf(dir / "Nowhere/x.oti"), BFileName(), 7);
    EXPECT_TRUE(manager.getResourceBasePaths().empty());

    // A relative base resolves against nothing known: it is not used.
    manager.updateResourceBasePaths(BFileName("Inst", true), BFileName(), 0);
    EXPECT_TRUE(manager.getResourceBasePaths().empty());
    BLibrary::s_pLookupExact = nullptr;
}

TEST(BContentResManagerTest, ResourceNamesNeverLeaveTheBaseFolders)
{
    tessora::test::TempDir dir;
    dir.write("Inst/Resources/pic.png", "p");
    dir.write("Inst/Resources/sub/deep.png", "d");
    dir.write("Inst/secret.txt", "s");
    dir.write("Inst/x.oti", "x");
    BContentResManager manager;
    manager.updateResourceBasePaths(pathOf(dir / "Inst/x.oti"), BFileName(), 0);
    ASSERT_EQ(manager.getResourceBasePaths().size(), 1u);

    struct Row {
        const char* name;
        const char* expected; // below Inst/Resources; null: nothing
    };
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
        EXPECT_EQ(textOf(found), row.expected ? (dir / "Inst/Resources" / row.expected).string() : "") << row.name;
    }
}

} // namespace
