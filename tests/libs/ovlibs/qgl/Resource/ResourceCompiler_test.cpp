// The resource compiler end to end: a description with a picture and a font file becomes a
// container whose tables, picture and fonts load through a resource manager; descriptions that
// name files outside their folder or impossible font sizes fail. The test runs the qglrc built
// next to this test binary and is skipped when it is not built.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "QglResources.h"
#include "Qglrc.h"
#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/PictureManager.h"
#include "qgl/ResourceManager.h"

using namespace OV;
namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the whole text is on disk before
    // the compiler starts as another process.
    std::ofstream(path) << text;
}

void writeBytes(const fs::path& path, const qgltest::Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Both tests use one folder per process, named by process id so that test binaries running at the
// same time stay apart. TearDown removes it after each test, so the next one starts clean.
class ResourceCompilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        compiler = qgltest::qglrcPath();
        // The skip returns from SetUp before folder is set. An unconfigured compiler gives an
        // empty path, which does not exist either and ends here too.
        if (!fs::exists(compiler))
            GTEST_SKIP() << "qglrc is not built at " << compiler;
        folder = fs::temp_directory_path() / ("qglrc_test_" + std::to_string(::getpid()));
        fs::create_directories(folder / "art");
        writeBytes(folder / "art" / "knob.tga",
                   qgltest::tgaPicture(3, 9, [](int x, int y) { return 0xFF000000u | std::uint32_t(y * 16 + x); }));
        // The font is copied in because a description may only name files below its own folder.
        fs::copy_file(qgltest::kDejaVuSans, folder / "sans.ttf");
    }
    void TearDown() override
    {
        // TearDown also runs after a skip, when folder is still empty and there is nothing to
        // remove.
        if (!folder.empty())
            fs::remove_all(folder);
    }

    fs::path compiler;
    fs::path folder;
};

} // namespace

TEST_F(ResourceCompilerTest, DescriptionCompilesIntoLoadableResources)
{
    // The file names are relative to the folder of ui.json. The second "fixed" value, 2, is the
    // one read back as the fixed bottom.
    writeText(folder / "ui.json", R"({
      "pictures": [{"id": 10, "file": "art/knob.tga", "frames": 3, "fixed": [1, 2, 0, 0], "vertResizable": true}],
      "pictureTables": [{"id": 1, "pictures": [10]}],
      "fontData": [{"id": 3, "file": "sans.ttf"}],
      "fonts": [{"id": 5, "mode": 2, "fontData": 3, "height": 13, "textColour": "0xFF204060", "letterSpacing": 1},
                {"id": 6, "mode": 0, "picture": 10}],
      "fontTables": [{"id": 1, "fonts": [5, 6]}]
    })");
    const fs::path output = folder / "ui.orc";
    ASSERT_EQ(qgltest::runQglrc(compiler, (folder / "ui.json").string() + " " + output.string()), 0);
    // The listing goes to standard output, which runQglrc leaves alone, so it is dropped here.
    EXPECT_EQ(qgltest::runQglrc(compiler, "--list " + output.string() + " >/dev/null"), 0);

    // The declaration order matters: the manager is destroyed first, then the container, and last
    // the fixture that clears the map of pointers.
    qgltest::Resources resources;
    UIA::ResourceContainer container;
    QGL::ResourceManager manager;
    ASSERT_NO_FATAL_FAILURE(qgltest::loadCompiled(container, output, manager, 1, 1));
    const auto* entry = manager.getPictureManager()->findEntry(10);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getNumAnimations(), 3u);
    EXPECT_EQ(entry->getFixedBottom(), 2);
    EXPECT_TRUE(entry->isVertResizable());
    UIA::Picture* picture = manager.getPictureManager()->allocResource(10, false);
    ASSERT_NE(picture, nullptr);
    // Pixel (2, 4) is 0xFF000042. Row 4 lies in the second of three frames, each 3 rows high, so
    // the frames are still stacked in one picture.
    EXPECT_EQ(*picture->pixelAddress(2, 4), 0xFF000000u | (4 * 16 + 2));
    EXPECT_NE(manager.getFontManager()->findEntry(6), nullptr);
    QGL::Font* font = manager.getFontManager()->allocResource(5, false);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getFontHeight(), 13);
    EXPECT_EQ(font->getTextColour(), 0xFF204060u);
    EXPECT_EQ(font->getLetterSpacing(), QGL::Font::eSpacingNearest);
    // The bound is loose because the exact width depends on the installed font file.
    EXPECT_GT(font->getStringWidth("Tessora", -1), 30);
    manager.deInit();
}

TEST_F(ResourceCompilerTest, BadDescriptionsFail)
{
    // From inner, "../art/knob.tga" names a file that really exists, so that case cannot fail
    // merely because the file is missing.
    fs::create_directories(folder / "inner");
    for (const std::string& description : {
             // The numeric cases sit just past a limit of Font::sizeKey: 256 follows the largest
             // height, 255, and 16777216 is 1 << 24, one more than the largest data id.
             std::string(R"({"pictures": [{"id": 1, "file": "../art/knob.tga"}]})"), // leaves the folder
             std::string(R"({"pictures": [{"id": 1, "file": "/etc/hostname"}]})"),
             std::string(R"({"pictures": [{"id": 1, "file": "missing.png"}]})"),
             std::string(R"({"pictures": [{"id": 0, "file": "x.png"}]})"),
             std::string(R"({"fonts": [{"id": 1, "mode": 2, "height": 256}]})"),
             std::string(R"({"fontData": [{"id": 16777216, "file": "x.ttf"}]})"),
             std::string(R"({"fontTables": [{"id": 1, "fonts": [4]}]})"),
             std::string(R"({"pictures": )"),
         }) {
        writeText(folder / "inner" / "bad.json", description);
        // Exactly 1 is required, so a compiler that was killed (-1) or could not be started by the
        // shell does not pass as a rejection.
        EXPECT_EQ(qgltest::runQglrc(compiler, (folder / "inner" / "bad.json").string() + " " + (folder / "bad.orc").string()), 1)
            << description;
        // A rejected description must not leave even a partial container.
        EXPECT_FALSE(fs::exists(folder / "bad.orc")) << description;
    }
}
