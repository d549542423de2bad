// A window's resources end to end: tables, pictures, fonts and font data written by the toolkit's
// writers into one container file with the windowing layer's writer, mapped, and loaded through a
// resource manager by id.

#include <gtest/gtest.h>

#include <filesystem>

#include "QglResources.h"
#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/PictureManager.h"
#include "qgl/ResourceManager.h"

using namespace OV;

TEST(ResourceContainerLoad, WindowResourcesFromOneContainer)
{
    qgltest::Resources resources; // the module and a clean map
    UIA::ResourceContainerWriter writer(GP::Endian::eLittleEndian);
    auto add = [&](const char* type, std::uint32_t id, const qgltest::Bytes& bytes) {
        writer.add(type, id, bytes.data(), bytes.size());
    };
    QGL::PictureManager table;
    QGL::DETAIL::PictureEntry* entry = nullptr;
    table.addResource(10, &entry);
    entry->setNumAnimations(3);
    add("PM  ", 1, qgltest::written([&](GP::Stream& s) { table.write(s); }));
    add("XTGA", 10, qgltest::tgaPicture(2, 6, [](int, int y) { return 0xFF000000u | std::uint32_t(y); }));
    QGL::FontManager fontTable(nullptr);
    fontTable.addResource(5, nullptr);
    add("FM  ", 1, qgltest::written([&](GP::Stream& s) { fontTable.write(s); }));
    QGL::Font font;
    font.setMode(QGL::Font::eModeTrueType);
    font.setFontResourceID(3, 0);
    font.setFontHeight(12);
    add("FNT ", 5, qgltest::written([&](GP::Stream& s) { font.write(s); }));
    add("TTFd", 3, qgltest::fileBytes(qgltest::kDejaVuSans));

    const auto path = std::filesystem::temp_directory_path() / "qgl_window_resources.orc";
    ASSERT_TRUE(writer.writeFile(path));
    UIA::ResourceContainer container; // stays mapped for the process
    ASSERT_TRUE(container.openRead(path));
    ASSERT_TRUE(container.mapResources(UIA::ResourceFacade::g_theResourceMap));
    std::filesystem::remove(path);

    QGL::ResourceManager manager;
    ASSERT_TRUE(manager.init(1, 1));
    UIA::Picture* picture = manager.getPictureManager()->allocResource(10, false);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->getNumAnimations(), 3u);
    EXPECT_EQ(picture->getAnimationHeight(), 2u);
    QGL::Font* loaded = manager.getFontManager()->allocResource(5, false);
    ASSERT_NE(loaded, nullptr);
    EXPECT_GT(loaded->getStringWidth("Tessora", -1), 30);
    EXPECT_GT(loaded->getCharHeight(), 10);
    manager.deInit();
}
