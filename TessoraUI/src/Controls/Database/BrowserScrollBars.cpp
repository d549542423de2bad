/*
 * Applies one fixed set of scroll-bar settings to a pane. The text-edit variant first picks a fill
 * colour from the edit's draw mode, runs the same pass, and then moves the pane borders into the
 * work area.
 */
#include "TessoraUI/Controls/Database/BrowserScrollBars.h"

#include "qgl/Controls/TextEditControl.h"
#include "qgl/ScrollablePane.h"

namespace BRWS {

namespace {
constexpr std::uint32_t kBrowserTrackColour = 0xFF2F2F2F;
constexpr unsigned kVerticalHandlePicture = 1037;
constexpr unsigned kHorizontalHandlePicture = 1039;
constexpr int kScrollbarWidth = 15;
} // namespace

void skinScrollBars(OV::QGL::DETAIL::ScrollablePane& pane, std::uint32_t colour)
{
    using namespace OV::QGL;
    pane.setVertScrollbarFGDrawMode(eDrawStretched);
    pane.setVertScrollbarFGPictureID(kVerticalHandlePicture);
    pane.setHorzScrollbarFGDrawMode(eDrawStretched);
    pane.setHorzScrollbarFGPictureID(kHorizontalHandlePicture);
    pane.setVertScrollbarBGDrawMode(eDrawColour);
    pane.setHorzScrollbarBGDrawMode(eDrawColour);
    pane.setBottomRightAreaDrawMode(eDrawColour);
    const std::uint32_t fill = colour != 0 ? colour : kBrowserTrackColour;
    pane.setVertScrollbarBGColor(fill);
    pane.setHorzScrollbarBGColor(fill);
    pane.setBottomRightAreaColor(fill);
    pane.setScrollbarWidth(kScrollbarWidth);
    pane.recalcMinScrollbarHandleSizes();
    pane.setLayout(DETAIL::ScrollablePane::eNoButtons);
}

void skinTextEditControlScrollBars(OV::QGL::TextEditControl* edit)
{
    if (edit == nullptr)
        return;
    using namespace OV::QGL;
    const eDrawMode mode = edit->getDrawMode();
    // An edit that draws nothing passes 1 because 0 would make skinScrollBars fall back to the
    // browser's colour. The same fallback applies to an edit in eDrawColour mode whose own colour
    // is 0.
    const std::uint32_t colour = mode == eDrawNothing ? 1u : mode == eDrawColour ? edit->getColor() : kBrowserTrackColour;
    skinScrollBars(*edit, colour);
    edit->setSBHandleOffset({0, 0});
    edit->setSBWorkAreaDist(0);
    edit->setWorkAreaBordersAll(0);
    edit->setSBBordersAll(0);
    // The four pane borders are copied before setPaneBordersAll clears them; the other order would
    // copy zeros. A top pane border of 4 ends as a work-area border of 4 and a pane border of 0.
    edit->setWorkAreaBorderTop(edit->getPaneBorderTop());
    edit->setWorkAreaBorderBottom(edit->getPaneBorderBottom());
    edit->setWorkAreaBorderLeft(edit->getPaneBorderLeft());
    edit->setWorkAreaBorderRight(edit->getPaneBorderRight());
    edit->setPaneBordersAll(0);
}

} // namespace BRWS
