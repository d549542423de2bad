// The display list of runs without a display: layout, order, bounds and the nearest display.

#include "uia/DisplayManager.h"

#include <gtest/gtest.h>

namespace {

using namespace OV::UIA;
using Screen = DisplayManager::Screen;

class DisplayManagerTest : public ::testing::Test {
protected:
    // The screen list is static and outlives a test, so each test ends by putting back a single
    // 1920 by 1080 screen.
    void TearDown() override
    {
        DisplayManager::setHeadlessScreens({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0}});
        DisplayManager::onDisplayChange();
    }
    // Sets the list first and signals the change second, so that the signal finds the new screens.
    static void use(std::vector<Screen> screens)
    {
        DisplayManager::setHeadlessScreens(std::move(screens));
        DisplayManager::onDisplayChange();
    }
};

TEST_F(DisplayManagerTest, SideBySideScreensAreHorizontalSortedByLeft)
{
    // The second screen is listed first; its top edge lines up with the main screen's.
    use({{{1440, 0, 3360, 1080}, {1440, 0, 3360, 1080}, 2.0}, {{0, 0, 1440, 900}, {0, 25, 1440, 900}, 1.0}});
    EXPECT_FALSE(DisplayManager::isVerticalLayout());
    const auto& displays = DisplayManager::getDisplays();
    ASSERT_EQ(displays.size(), 2u);
    // The frame is the first rectangle of the Screen, not the second one, whose top is 25 here.
    EXPECT_EQ(displays[0].frame, (OV::GP::Rect{0, 0, 1440, 900}));
    EXPECT_FALSE(displays[0].retina);
    EXPECT_EQ(displays[1].frame, (OV::GP::Rect{1440, 0, 3360, 1080}));
    EXPECT_TRUE(displays[1].retina);
    EXPECT_TRUE(displays[1].valid);
    // The union of both frames: the bottom is the larger of 900 and 1080.
    EXPECT_EQ(DisplayManager::getDisplayBounds(), (OV::GP::Rect{0, 0, 3360, 1080}));

    // Points off every screen: left of all gets the first, right of all the last, and a point
    // below a screen but within its columns gets that screen.
    EXPECT_EQ(DisplayManager::getNearestDisplayFromPoint({-50, 300}).frame.left, 0);
    EXPECT_EQ(DisplayManager::getNearestDisplayFromPoint({4000, 300}).frame.left, 1440);
    EXPECT_EQ(DisplayManager::getNearestDisplayFromPoint({2000, 1500}).frame.left, 1440);
    EXPECT_EQ(DisplayManager::getNearestDisplayFromPoint({100, 950}).frame.left, 0);
}

TEST_F(DisplayManagerTest, StackedScreensAreVerticalSortedByTop)
{
    // The upper screen is listed last but has the smaller top, -1080, so it must come out first.
    // The two share the columns 200 to 1440 and no rows.
    use({{{0, 0, 1440, 900}, {0, 0, 1440, 900}, 1.0}, {{200, -1080, 2120, 0}, {200, -1080, 2120, 0}, 1.0}});
    EXPECT_TRUE(DisplayManager::isVerticalLayout());
    const auto& displays = DisplayManager::getDisplays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].frame.top, -1080);
    EXPECT_EQ(DisplayManager::getDisplayBounds(), (OV::GP::Rect{0, -1080, 2120, 900}));
    // x = 5000 is right of both screens, so the rows decide: -500 lies within -1080 to 0 and gives
    // the upper screen, 2000 is below everything and gives the last.
    EXPECT_EQ(DisplayManager::getNearestDisplayFromPoint({5000, -500}).frame.top, -1080);
    EXPECT_EQ(DisplayManager::getNearestDisplayFromPoint({5000, 2000}).frame.top, 0);
}

TEST_F(DisplayManagerTest, RectanglesAreCentredOnTheNearestDisplayKeepingTheirSize)
{
    use({{{0, 0, 1440, 900}, {0, 25, 1440, 900}, 1.0}, {{1440, 0, 3360, 1080}, {1440, 0, 3360, 1040}, 1.0}});
    OV::GP::Rect rect{1500, 10, 1801, 211};
    // The rectangle is moved in place; the return value is the display it was centred on.
    const Display display = DisplayManager::centerRectOnNearestDisplay(rect, true);
    EXPECT_EQ(display.frame.left, 1440);
    // With true the second rectangle counts, whose height is 1040: the centre is (2400, 520). Half
    // of 301 by 201 is cut to 150 and 100, so the result is 2250, 420, 2551, 621.
    EXPECT_EQ(rect, (OV::GP::Rect{1440 + 960 - 150, 520 - 100, 1440 + 960 - 150 + 301, 520 - 100 + 201}));
    OV::GP::Rect onMain{10, 10, 110, 60};
    DisplayManager::centerRectOnNearestDisplay(onMain, false);
    // With false the full frame counts: the centre (720, 450) less half of 100 by 50 gives 670,
    // 425. The second rectangle, from 25 to 900, would put the top lower.
    EXPECT_EQ(onMain, (OV::GP::Rect{670, 425, 770, 475}));
}

TEST_F(DisplayManagerTest, NoScreenStillGivesOneDisplay)
{
    // An empty list still leaves one valid display with an empty frame, so a lookup has something
    // to return.
    use({});
    ASSERT_EQ(DisplayManager::getDisplays().size(), 1u);
    EXPECT_TRUE(DisplayManager::getDisplays()[0].valid);
    EXPECT_EQ(DisplayManager::getNearestDisplayFromPoint({500, 500}).frame, OV::GP::Rect{});
}

} // namespace
