// Cursors without a display: distinct standard handles and the hot spots of cursors made from
// pictures.

#include "uia/Cursor.h"

#include "uia/Picture.h"

#include <gtest/gtest.h>

namespace {

using namespace OV::UIA;

TEST(CursorManagerTest, HotSpotsFallBackToTheCentreAndEndInsideThePicture)
{
    // Nothing is drawn into it; the size alone fixes the hot spot limits.
    Picture picture;
    picture.setSize(32, 32, true);
    struct Row {
        int x, y;
        OV::GP::Point hotSpot;
    };
    // A -1 for x or y gives the centre of the 32 by 32 picture, 32 / 2 = 16 both ways. Other
    // values outside it end on the last pixel: 40 gives 31, and so does -4, which is not raised to
    // 0.
    for (const Row row : {Row{-1, 5, {16, 16}}, Row{40, 40, {31, 31}}, Row{3, 7, {3, 7}}, Row{-4, 31, {31, 31}},
                          Row{0, -1, {16, 16}}}) {
        void* cursor = CursorManager::createCursorFromPicture(picture, row.x, row.y);
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(CursorManager::getHotSpot(cursor), row.hotSpot) << row.x << "," << row.y;
        EXPECT_EQ(CursorManager::getPlatformCursor(cursor), nullptr) << "no desktop cursor without a display";
        CursorManager::releaseCursor(cursor);
    }
    Picture empty;
    EXPECT_EQ(CursorManager::createCursorFromPicture(empty, 0, 0), nullptr);
}

} // namespace
