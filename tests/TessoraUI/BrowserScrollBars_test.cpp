// The browser's scroll-bar look on a text edit: the tracks take the edit's colour by its draw
// mode, the handles the browser's stretched pictures, and the edit's pane borders move to its
// work-area borders.

#include "TessoraUI/Controls/Database/BrowserScrollBars.h"

#include "qgl/Controls/TextEditControl.h"
#include "qgl/Lib.h"

#include <gtest/gtest.h>

using namespace OV::QGL;

TEST(BrowserScrollBars, TextEditTakesTheLookByItsDrawMode)
{
    // The library must be up before a control is made. Each edit lives inside the loop body, so
    // all are gone before deInit at the end.
    ASSERT_TRUE(Lib::init());
    struct Case {
        eDrawMode mode;
        std::uint32_t colour;
        std::uint32_t track;
    };
    // Only eDrawColour passes the edit's own colour on. eDrawNothing gives the track colour 1
    // although a colour is set, and both picture modes give 0xFF2F2F2F, once with 0xFF112233 set
    // and once with 0.
    for (const Case& c : {Case{eDrawNothing, 0xFF112233u, 1u}, Case{eDrawColour, 0xFF112233u, 0xFF112233u},
                          Case{eDrawPicture, 0xFF112233u, 0xFF2F2F2Fu}, Case{eDrawStretched, 0u, 0xFF2F2F2Fu}}) {
        SCOPED_TRACE(int(c.mode));
        TextEditControl edit;
        edit.getTextPanelItem().setDrawMode(c.mode);
        edit.getTextPanelItem().setColour(c.colour);
        // Four different widths, so that two swapped sides would show: 3, 4, 5, 6 must arrive in
        // the same order at the work area. The 7 proves that the scroll bar's top border is really
        // reset to 0.
        edit.setPaneBorderLeft(3);
        edit.setPaneBorderTop(4);
        edit.setPaneBorderRight(5);
        edit.setPaneBorderBottom(6);
        edit.setSBBorderTop(7);
        BRWS::skinTextEditControlScrollBars(&edit);
        EXPECT_EQ(edit.vertTrack().item.getColour(), c.track);
        EXPECT_EQ(edit.horzTrack().item.getColour(), c.track);
        EXPECT_EQ(edit.cornerArea().item.getColour(), c.track);
        EXPECT_EQ(edit.vertTrack().item.getDrawMode(), eDrawColour);
        EXPECT_EQ(edit.vertHandle().item.getDrawMode(), eDrawStretched);
        EXPECT_EQ(edit.vertHandle().item.getPictureID(), 1037u);
        EXPECT_EQ(edit.horzHandle().item.getPictureID(), 1039u);
        EXPECT_EQ(edit.getScrollbarWidth(), 15);
        EXPECT_EQ(edit.getSBBorderTop(), 0);
        EXPECT_EQ(edit.getWorkAreaBorderLeft(), 3);
        EXPECT_EQ(edit.getWorkAreaBorderTop(), 4);
        EXPECT_EQ(edit.getWorkAreaBorderRight(), 5);
        EXPECT_EQ(edit.getWorkAreaBorderBottom(), 6);
        EXPECT_EQ(edit.getPaneBorderLeft(), 0);
        EXPECT_EQ(edit.getPaneBorderBottom(), 0);
    }
    // A null edit is accepted; returning from the call is the whole check.
    BRWS::skinTextEditControlScrollBars(nullptr);
    Lib::deInit();
}
