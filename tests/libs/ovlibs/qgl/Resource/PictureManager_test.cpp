// Picture and resource managers over resources in the process-wide map: "PM  " tables, shared
// pictures by reference count, alpha detection and the resource manager's set-up.

#include <gtest/gtest.h>

#include "QglResources.h"
#include "qgl/FontManager.h"
#include "qgl/Lib.h"
#include "qgl/PictureManager.h"
#include "qgl/ResourceManager.h"

using namespace OV;
using OV::QGL::PictureManager;
using qgltest::Bytes;

namespace {

// Every column of a row reaches the picture properties through its own setter in pictureTable, so
// a test states only the values it checks later.
struct TableRow {
    std::uint32_t id;
    std::uint32_t frames;
    bool alpha;
    std::int32_t fixedLeft;
};

// A "PM  " table written raw, so a test can choose any version and count.
Bytes pictureTable(std::uint32_t version, std::int32_t count, const std::vector<TableRow>& rows)
{
    return qgltest::written([&](GP::Stream& s) {
        s.writeU32(version);
        // The count is written as given and never taken from rows.size(), so a table can claim
        // more rows than it holds (5 with one row) or a negative number.
        s.writeS32(count);
        for (const TableRow& row : rows) {
            s.writeU32(row.id);
            UIA::PictureProperties properties;
            properties.setAlphaChannel(row.alpha);
            properties.setNumAnimations(row.frames);
            properties.setFixedLeft(row.fixedLeft);
            // This is set for every row, which lets the sharing test see that a table property
            // outside TableRow reaches the loaded picture.
            properties.setHorzResizable(true);
            properties.write(s);
        }
    });
}

Bytes opaquePicture()
{
    // Each pixel encodes its position, so (5, 3) is 0xFF000053, and the alpha byte is 0xFF
    // everywhere, which leaves alpha detection nothing to find.
    return qgltest::tgaPicture(6, 4, [](int x, int y) { return 0xFF000000u | std::uint32_t(x * 16 + y); });
}

Bytes translucentPicture()
{
    // Only column 0 is translucent (alpha 0x80), so detection has to find 4 pixels out of 16.
    return qgltest::tgaPicture(4, 4, [](int x, int) { return x == 0 ? 0x80102030u : 0xFF102030u; });
}

} // namespace

TEST(PictureManager, TableVersionsBelowThreeAreEmptyTables)
{
    for (std::uint32_t version : {0u, 1u, 2u}) {
        qgltest::Resources resources;
        // The table does hold one complete row, so the empty entry list comes from the version
        // alone, and init still reports success.
        resources.add("PM  ", 7, pictureTable(version, 1, {{5, 3, false, 2}}));
        PictureManager pictures;
        EXPECT_TRUE(pictures.init(7)) << version;
        EXPECT_TRUE(pictures.isInitialized());
        EXPECT_TRUE(pictures.getEntries().empty()) << version;
    }
}

TEST(PictureManager, TableWrittenAndReadBack)
{
    qgltest::Resources resources;
    // Id 9 stands before id 2 on purpose, so that the write below can show the ids being sorted.
    resources.add("PM  ", 1, pictureTable(3, 2, {{9, 4, true, 3}, {2, 0, false, 0}}));
    PictureManager pictures;
    ASSERT_TRUE(pictures.init(1));
    ASSERT_EQ(pictures.getEntries().size(), 2u);
    const auto* entry = pictures.findEntry(9);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getNumAnimations(), 4u);
    EXPECT_TRUE(entry->hasAlphaChannel());
    EXPECT_EQ(entry->getFixedLeft(), 3);
    // An entry read from a table does not ask for detection, so its stored alpha flag is the one
    // that counts on load.
    EXPECT_FALSE(entry->getDetectAlpha());

    Bytes again = qgltest::written([&](GP::Stream& s) { EXPECT_TRUE(pictures.write(s)); });
    // Ascending ids: 2 before 9, whatever the table's order was.
    EXPECT_EQ(again, pictureTable(3, 2, {{2, 0, false, 0}, {9, 4, true, 3}}));
    PictureManager copy;
    qgltest::InStream in(again);
    EXPECT_TRUE(copy.read(in));
    EXPECT_EQ(copy.findEntry(9)->getFixedLeft(), 3);
}

TEST(PictureManager, TruncatedOrMissingTableFails)
{
    qgltest::Resources resources;
    // Claims five entries (or, as unsigned, billions) and holds one.
    resources.add("PM  ", 1, pictureTable(3, 5, {{9, 4, true, 3}}));
    resources.add("PM  ", 2, pictureTable(3, -1, {{9, 4, true, 3}}));
    // Id 3 is not in the map at all, so the loop covers a count that is too large, a negative
    // count and an absent table.
    for (std::uint32_t id : {1u, 2u, 3u}) {
        PictureManager pictures;
        EXPECT_FALSE(pictures.init(id)) << id;
        EXPECT_FALSE(pictures.isInitialized());
    }
    PictureManager none;
    // Id 0 stands for no table: init succeeds and leaves an empty manager, while addResources(0)
    // reports failure because it adds nothing.
    EXPECT_TRUE(none.init(0));
    EXPECT_FALSE(none.addResources(0));
    EXPECT_FALSE(none.addResources(3));
}

TEST(PictureManager, PicturesAreSharedAndReloadedWithTheirProperties)
{
    qgltest::Resources resources;
    resources.add("PM  ", 1, pictureTable(3, 1, {{10, 2, false, 1}}));
    resources.add("XTGA", 10, opaquePicture());
    PictureManager pictures;
    ASSERT_TRUE(pictures.init(1));

    UIA::Picture* first = pictures.allocResource(10, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getWidth(), 6);
    EXPECT_EQ(first->getNumAnimations(), 2u);
    EXPECT_EQ(first->getFixedLeft(), 1);
    EXPECT_TRUE(first->isHorzResizable());
    EXPECT_EQ(first->getUseLegacyAlphaCompositing(), QGL::Lib::isSetUseLegacyAlphaCompositing());
    // A second request hands out the same object and raises the count to 2, so each allocResource
    // needs its own releaseResource.
    EXPECT_EQ(pictures.allocResource(10, false), first);
    EXPECT_EQ(pictures.findEntry(10)->getRefCount(), 2);

    // The result says whether the picture is free of holders: 2 to 1 gives false and keeps it, 1
    // to 0 gives true and drops it. The entry itself stays in the manager, with its properties.
    EXPECT_FALSE(pictures.releaseResource(10));
    EXPECT_NE(pictures.findEntry(10)->getResource(), nullptr);
    EXPECT_TRUE(pictures.releaseResource(10));
    EXPECT_EQ(pictures.findEntry(10)->getResource(), nullptr);
    EXPECT_TRUE(pictures.releaseResource(10)); // a count of 0 stays 0
    EXPECT_EQ(pictures.findEntry(10)->getRefCount(), 0);

    // The picture is loaded afresh here. Its frame count and fixed border come from the entry, as
    // the TGA data does not supply them.
    UIA::Picture* again = pictures.allocResource(10, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getNumAnimations(), 2u);
    EXPECT_EQ(again->getFixedLeft(), 1);

    // Entry setters follow through to the loaded picture.
    pictures.findEntry(10)->setFixedTop(5);
    EXPECT_EQ(again->getFixedTop(), 5);
    // The count is 1, so removal is refused. After the release it succeeds and takes the entry
    // away, and a further removal finds nothing and returns false.
    EXPECT_FALSE(pictures.removeResource(10)); // still held
    EXPECT_TRUE(pictures.releaseResource(10));
    EXPECT_TRUE(pictures.removeResource(10));
    EXPECT_EQ(pictures.findEntry(10), nullptr);
    EXPECT_FALSE(pictures.removeResource(10));
    EXPECT_TRUE(pictures.releaseResource(99)); // no entry: harmless
}

TEST(PictureManager, MissingPictureLeavesAnEmptyEntry)
{
    qgltest::Resources resources;
    resources.add("XTGA", 4, Bytes{1, 2, 3}); // not a picture
    PictureManager pictures;
    ASSERT_TRUE(pictures.init(0));
    // Id 3 has no resource and id 4 has three bytes that do not decode. Both leave an entry
    // behind, but a failed load must not raise its count, or a later removal would be refused.
    for (std::uint32_t id : {3u, 4u}) {
        EXPECT_EQ(pictures.allocResource(id, false), nullptr) << id;
        ASSERT_NE(pictures.findEntry(id), nullptr);
        EXPECT_EQ(pictures.findEntry(id)->getRefCount(), 0);
    }
}

TEST(PictureManager, AlphaIsDetectedOnceForPicturesNoTableLists)
{
    qgltest::Resources resources;
    // Only 20 is listed, and its alpha flag contradicts the translucent data, so the two sources
    // can be told apart.
    resources.add("PM  ", 1, pictureTable(3, 1, {{20, 0, false, 0}}));
    resources.add("XTGA", 20, translucentPicture());
    resources.add("XTGA", 21, translucentPicture());
    resources.add("XTGA", 22, opaquePicture());
    PictureManager pictures;
    ASSERT_TRUE(pictures.init(1));

    // Listed: the table's flag stands, whatever the data holds.
    ASSERT_NE(pictures.allocResource(20, false), nullptr);
    EXPECT_FALSE(pictures.findEntry(20)->hasAlphaChannel());
    // Not listed: detected from the data.
    UIA::Picture* translucent = pictures.allocResource(21, false);
    ASSERT_NE(translucent, nullptr);
    EXPECT_TRUE(pictures.findEntry(21)->hasAlphaChannel());
    EXPECT_TRUE(translucent->hasAlphaChannel());
    // The first load clears the request for detection, which is what lets the flag changed below
    // survive a reload.
    EXPECT_FALSE(pictures.findEntry(21)->getDetectAlpha());
    ASSERT_NE(pictures.allocResource(22, false), nullptr);
    EXPECT_FALSE(pictures.findEntry(22)->hasAlphaChannel());

    // A reload does not detect again: a flag set meanwhile stays.
    pictures.findEntry(21)->setAlphaChannel(false);
    // This must bring the count from 1 to 0. Otherwise the next allocResource would return the
    // loaded picture and no reload would be tested.
    EXPECT_TRUE(pictures.releaseResource(21));
    UIA::Picture* reloaded = pictures.allocResource(21, false);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_FALSE(reloaded->hasAlphaChannel());
}

TEST(ResourceManager, InitAddResourcesAndDeInit)
{
    qgltest::Resources resources;
    resources.add("PM  ", 1, pictureTable(3, 1, {{10, 0, false, 0}}));
    resources.add("PM  ", 2, pictureTable(3, 1, {{11, 0, false, 0}}));
    // The table is made of raw words; 40 is the font id looked up once the manager has started.
    resources.add("FM  ", 1, qgltest::written([](GP::Stream& s) {
                      s.writeU32(3);
                      s.writeS32(1);
                      s.writeU32(40);
                      s.writeU32(0);
                  }));

    QGL::ResourceManager missing;
    // Picture table 1 exists, so its manager can start before the font table fails. A failed init
    // must still leave neither manager behind.
    EXPECT_FALSE(missing.init(1, 9)); // no font table 9
    EXPECT_FALSE(missing.isInitialized());
    EXPECT_EQ(missing.getPictureManager(), nullptr);
    EXPECT_EQ(missing.getFontManager(), nullptr);
    // Table 2 exists, so the refusal comes from the manager not being initialised.
    EXPECT_FALSE(missing.addResources(2, 0));

    QGL::ResourceManager manager;
    ASSERT_TRUE(manager.init(1, 1));
    ASSERT_NE(manager.getPictureManager(), nullptr);
    ASSERT_NE(manager.getFontManager(), nullptr);
    EXPECT_NE(manager.getFontManager()->findEntry(40), nullptr);
    EXPECT_EQ(manager.getFontManager()->getPictureManager(), manager.getPictureManager());
    // Neither table 5 exists, so success shows that a second init returns without looking for
    // them.
    EXPECT_TRUE(manager.init(5, 5)); // already initialised

    // A zero id skips that table. With two zeros no call is made, which counts as failure, while
    // (2, 0) depends on the picture table alone.
    EXPECT_FALSE(manager.addResources(0, 0));
    EXPECT_TRUE(manager.addResources(2, 0));
    EXPECT_NE(manager.getPictureManager()->findEntry(11), nullptr);
    EXPECT_FALSE(manager.addResources(3, 0)); // the picture manager's result
    EXPECT_FALSE(manager.addResources(2, 3)); // every call made must succeed

    EXPECT_EQ(manager.getGeneralControlId(123, 17), 17u);
    EXPECT_STREQ(QGL::ResourceManager::getFormResourceType(), "FRM ");
    // The caller owns the returned stream, hence the unique_ptr.
    std::unique_ptr<GP::Stream> table(manager.getResource(2, "PM  "));
    EXPECT_NE(table, nullptr);
    // Type and id must both match: id 2 exists as "PM  " but not as "FRM ".
    EXPECT_EQ(manager.getResource(2, "FRM "), nullptr);

    manager.deInit();
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_EQ(manager.getPictureManager(), nullptr);
}
