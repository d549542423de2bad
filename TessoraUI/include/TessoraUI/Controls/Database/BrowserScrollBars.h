#pragma once
// The database browser's scroll-bar look, which dialogs and panels elsewhere take over: stretched
// handle pictures 1037 (vertical) and 1039 (horizontal) over tracks and a corner filled with one
// colour, 15 pixels wide. Main thread.

#include <cstdint>

namespace OV::QGL {
class TextEditControl;
namespace DETAIL {
class ScrollablePane;
}
} // namespace OV::QGL

namespace BRWS {

// colour 0 stands for the browser's 0xFF2F2F2F.
void skinScrollBars(OV::QGL::DETAIL::ScrollablePane& pane, std::uint32_t colour);
// The look on a text edit, its tracks filled with the edit's own colour where it has one; the
// pane's borders become work-area borders, so the scroll bars run along the edit's very edge.
void skinTextEditControlScrollBars(OV::QGL::TextEditControl* edit);

} // namespace BRWS
