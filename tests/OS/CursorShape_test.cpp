// The editor's cursor types: their standard cursors, the drawn ones and where the scoped and
// control changes put them.

#include "OS/CursorShape.h"

#include "qgl/Control.h"
#include "qgl/Form.h"
#include "qgl/FormContainer.h"
#include "uia/Cursor.h"
#include "uia/Picture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using OV::UIA::CursorManager;
using OV::UIA::CursorSupport;

// A container that records the cursors its forms ask for.
class RecordingContainer : public OV::QGL::FormContainer {
public:
    // Records each request in call order, after the base class has handled it, so the tests can
    // compare whole sequences.
    void setCursor(OV::QGL::Form& form, void* cursor) override
    {
        FormContainer::setCursor(form, cursor);
        cursors.push_back(cursor);
    }
    // The tests need nothing from these overrides; the translate functions leave their rectangle
    // or point unchanged.
    void onControlEnableChanged(const OV::QGL::Control&) override {}
    void onControlVisibleChanged(const OV::QGL::Control&) override {}
    void onControlSelected(const OV::QGL::Control&, const OV::QGL::Form&, bool) override {}
    void onControlKeyFocusChanged(const OV::QGL::Control&, bool) override {}
    void onFormKeyFocusChanged(const OV::QGL::Form&, bool) override {}
    void translateRectFormToScreen(const OV::QGL::Form&, OV::GP::Rect&) const override {}
    void translateRectFormToWindow(const OV::QGL::Form&, OV::GP::Rect&) const override {}
    void translatePointFormToScreen(const OV::QGL::Form&, OV::GP::Point&) const override {}
    void translatePointFormToWindow(const OV::QGL::Form&, OV::GP::Point&) const override {}
    void translatePointFormToOverlay(const OV::QGL::Form&, OV::GP::Point&) const override {}
    void translateRectFormToOverlay(const OV::QGL::Form&, OV::GP::Rect&) const override {}
    std::vector<void*> cursors;
};

// Reads the shared table without a range check, so the index must lie inside it.
void* standard(int index)
{
    return CursorManager::s_hStdCursors[std::size_t(index)];
}

TEST(CursorShapeTest, TypesMapOntoTheStandardCursorsAndTheDrawnOnes)
{
    struct Row {
        int type;
        int standardIndex;
    };
    // Each row pairs a cursor type with its index in the standard table, so type 4 must give entry
    // 7. Types 8 and 9 are missing because they are drawn.
    for (const Row row : {Row{1, 0}, Row{2, 8}, Row{3, 6}, Row{4, 7}, Row{5, 9}, Row{6, 5}, Row{7, 1}, Row{10, 2},
                          Row{11, 11}})
        EXPECT_EQ(CursorShape::GetCursorHandle(row.type), standard(row.standardIndex)) << row.type;
    // 0 and 16 lie just outside the types 1 to 15, and such values give null, not a default
    // cursor.
    for (const int type : {0, 16, -1, 99})
        EXPECT_EQ(CursorShape::GetCursorHandle(type), nullptr) << type;

    // This holds only if no earlier test in the process left the cursors initialized, so every
    // test here must pair its Initialize and UnInitialize calls.
    EXPECT_EQ(CursorShape::GetCursorHandle(8), nullptr) << "drawn cursors exist only after Initialize";
    CursorShape::Initialize();
    // The second call raises the count to 2. The first UnInitialize below brings it to 1 and the
    // cursors stay; the second brings it to 0 and their handles become null again.
    CursorShape::Initialize();
    struct Drawn {
        int type;
        OV::GP::Point hotSpot;
    };
    for (const Drawn d : {Drawn{8, {15, 15}}, Drawn{9, {16, 15}}, Drawn{12, {0, 0}}, Drawn{13, {15, 15}},
                          Drawn{14, {15, 15}}, Drawn{15, {15, 15}}}) {
        void* cursor = CursorShape::GetCursorHandle(d.type);
        ASSERT_NE(cursor, nullptr) << d.type;
        EXPECT_EQ(CursorManager::getHotSpot(cursor), d.hotSpot) << d.type;
    }
    CursorShape::UnInitialize();
    EXPECT_TRUE(CursorShape::IsInitialized()) << "counted";
    EXPECT_NE(CursorShape::GetCursorHandle(12), nullptr);
    CursorShape::UnInitialize();
    EXPECT_FALSE(CursorShape::IsInitialized());
    EXPECT_EQ(CursorShape::GetCursorHandle(12), nullptr);
}

TEST(CursorShapeTest, DrawnCursorsAreBlackShapesOutlinedInWhiteOnTransparency)
{
    for (const int type : {8, 9, 12, 13, 14, 15}) {
        SCOPED_TRACE(type);
        OV::UIA::Picture picture;
        // Starting at -1, outside the picture, makes the range check below fail if the call leaves
        // the hot spot unset.
        int hotX = -1, hotY = -1;
        ASSERT_TRUE(CursorShape::GetDrawnCursor(type, picture, hotX, hotY));
        ASSERT_EQ(picture.getWidth(), 32);
        ASSERT_EQ(picture.getHeight(), 32);
        const std::uint32_t* p = picture.getData();
        // Pixels beyond the edge read as transparent, so a black pixel on the border, say at x =
        // 0, fails the outline check: its neighbour at x = -1 counts as 0.
        auto at = [&](int x, int y) { return x < 0 || y < 0 || x > 31 || y > 31 ? 0u : p[y * 32 + x]; };
        int black = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const std::uint32_t c = at(x, y);
                // Only opaque black, opaque white and full transparency are allowed, so a blended
                // edge pixel such as 0x80000000 fails.
                ASSERT_TRUE(c == 0xFF000000u || c == 0xFFFFFFFFu || c == 0u) << x << "," << y;
                bool nextToBlack = false;
                bool nextToTransparent = false;
                // The 3 by 3 square includes diagonals and the pixel itself. Counting itself does
                // no harm: a black pixel is never transparent, and a white one is neither black
                // nor transparent.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        nextToBlack = nextToBlack || at(x + dx, y + dy) == 0xFF000000u;
                        nextToTransparent = nextToTransparent || at(x + dx, y + dy) == 0u;
                    }
                if (c == 0xFF000000u) {
                    ++black;
                    EXPECT_FALSE(nextToTransparent) << "black at " << x << "," << y << " has no outline";
                }
                if (c == 0xFFFFFFFFu) {
                    EXPECT_TRUE(nextToBlack) << "white at " << x << "," << y << " outlines nothing";
                }
            }
        // A fully transparent picture would pass every check in the loop, so a minimum of black
        // pixels is required.
        EXPECT_GT(black, 20);
        EXPECT_TRUE(hotX >= 0 && hotX < 32 && hotY >= 0 && hotY < 32);
    }
    OV::UIA::Picture none;
    int x = 0, y = 0;
    // Type 1 is a standard cursor, so there is no picture to hand out.
    EXPECT_FALSE(CursorShape::GetDrawnCursor(1, none, x, y));
}

TEST(CursorShapeTest, ScopedChangesShowTheTypeOnTheFormAndTheArrowAfterwards)
{
    // Without this the handle of type 12 would be null, and the comparison below could pass with
    // null on both sides.
    CursorShape::Initialize();
    RecordingContainer container;
    OV::QGL::Form form;
    form.setFormContainer(&container);
    {
        // The constructor asks for the cursor at once, and the destructor at the closing brace
        // asks for the arrow, which gives the two recorded entries.
        ScopedCursorChange change(12, &form);
        ASSERT_EQ(container.cursors.size(), 1u);
        EXPECT_EQ(container.cursors[0], CursorShape::GetCursorHandle(12));
    }
    ASSERT_EQ(container.cursors.size(), 2u);
    EXPECT_EQ(container.cursors[1], standard(CursorSupport::eArrow));
    {
        // With a false condition neither the constructor nor the destructor may ask for a cursor.
        // Only the second object adds entries, 7 for type 4 and then the arrow, so the list grows
        // from two to four; a reset by the skipped one would make it five.
        ScopedCursorChangeCond skipped(4, false, &form);
        ScopedCursorChangeCond taken(4, true, &form);
    }
    EXPECT_EQ(container.cursors, (std::vector<void*>{CursorShape::GetCursorHandle(12), standard(0), standard(7),
                                                      standard(0)}));
    // A null form must be accepted at both ends of the object's life. It lives to the end of the
    // test, so its destructor runs after UnInitialize.
    ScopedCursorChange nowhere(4, nullptr);
    form.setFormContainer(nullptr);
    CursorShape::UnInitialize();
}

} // namespace
