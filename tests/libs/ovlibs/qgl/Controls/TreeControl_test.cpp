// The tree view on a form with a fixed-width picture font (4-pixel cells, 10 high): sizes, sorted
// and placed insertion, the event order of clicks, Shift-clicks, double clicks and icon clicks,
// collapsing, row navigation, auto-scroll steps of a hovering drag and its record.

#include "ControlTestSupport.h"

#include "../Resource/PictureFonts.h"
#include "qgl/Controls/TreeControl.h"
#include "uia/DragDrop.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

namespace QGLTest {
namespace {

using OV::GP::Point;
using OV::QGL::TreeControl;
using Node = TreeControl::Node;

// The two ids form a chain: the font record stored under 51 names the picture stored under 50, so
// neither resource is of use to the tree without the other.
constexpr std::uint32_t kFontPicture = 50;
constexpr std::uint32_t kFont = 51;

// One event as copied out while the listener was being called. The cause is the id carried in the
// event data: 1000 for the mouse clicks below, 0 when the test calls the tree directly.
struct Heard {
    std::uint32_t event;
    std::uint32_t cause;
    std::string node;
    bool expanded;
    bool operator==(const Heard&) const = default;
};

// GoogleTest finds this by argument lookup and uses it to print the expected and heard lists when
// they differ, so it has to stay in the namespace of Heard.
std::ostream& operator<<(std::ostream& os, const Heard& h)
{
    return os << "{" << h.event << ", " << h.cause << ", " << h.node << ", " << h.expanded << "}";
}

class Listener : public OV::QGL::ControlListener {
public:
    bool onControlEvent(std::uint32_t, std::uint32_t eventId, OV::QGL::ControlEventData* data) override
    {
        // The cast is unchecked. It relies on this listener being attached to a tree only, whose
        // events carry this data type.
        auto* tree = static_cast<TreeControl::TreeControlEventData*>(data);
        // Text and expanded state are copied during the call, not afterwards. That is what lets a
        // test tell whether an event was sent before or after the node changed. An event without a
        // node is kept as "-".
        heard.push_back({eventId, tree->eventId, tree->node != nullptr ? tree->node->text : "-",
                         tree->node != nullptr && tree->node->expanded});
        return accept;
    }
    std::vector<Heard> heard;
    bool accept = false;
};

class TreeTest : public FormFixture {
protected:
    void SetUp() override
    {
        // Picture and font are registered before the base SetUp, and the font id is set before the
        // tree joins the form, so the font can be found from the first use on.
        m_data.add("XTGA", kFontPicture, qgltest::fixedFontPicture(4, 10));
        m_data.add("FNT ", kFont, qgltest::pictureFontRecord(kFontPicture, 0, 0));
        FormFixture::SetUp();
        tree = new TreeControl;
        tree->setPosition({0, 0, 200, 100});
        tree->getNodeItem().setFontID(kFont, nullptr, false);
        m_form->addControl(tree);
        tree->addEventListener(&listener);
    }

    // Root, then A (with A1, A2), B, C, all top-level nodes shown.
    void fill()
    {
        // Nodes are appended in call order, unsorted. A is not expanded here, so the shown rows
        // are root 0, A 1, B 2 and C 3; tests that pass a row number rely on this.
        Node& root = tree->getRoot();
        a = tree->addSubNode(root, "A", nullptr, false, nullptr);
        tree->addSubNode(*a, "A1", nullptr, false, nullptr);
        tree->addSubNode(*a, "A2", nullptr, false, nullptr);
        b = tree->addSubNode(root, "B", nullptr, false, nullptr);
        c = tree->addSubNode(root, "C", nullptr, false, nullptr);
        tree->invalidate(0);
    }
    // A point on the label or the icon of the row-th shown row at the node's depth.
    Point at(int row, int depth, bool icon) const
    {
        const OV::GP::Rect& work = tree->getWorkArea();
        // The sign column (10) and the gap (3) take 13 pixels, so 2 falls on the sign and 15 into
        // the first 4-pixel letter cell. Rows are 11 apart, and 5 is about mid-row: at(2, 1,
        // false) gives left + 19, top + 27, the label of B.
        const int x0 = work.left + 4 * depth;
        return {icon ? x0 + 2 : x0 + 15, work.top + row * 11 + 5};
    }
    // Hands the event straight to the tree, without routing through the form, and returns whether
    // the tree handled it.
    bool click(Point p, std::uint32_t action = OV::UIA::MouseButtonEventData::kPress, bool shift = false)
    {
        OV::UIA::MouseButtonEventData data;
        data.x = p.x;
        data.y = p.y;
        data.action = action;
        data.modifiers = shift ? OV::UIA::Modifier::kShift : 0;
        return tree->onEvent(OV::UIA::EventId::kMouseButton, &data);
    }

    qgltest::Resources m_data;
    TreeControl* tree = nullptr;
    Listener listener;
    Node* a = nullptr;
    Node* b = nullptr;
    Node* c = nullptr;
};

} // namespace

TEST_F(TreeTest, NewTreeShowsTheRootRow)
{
    // Without a loaded font the sizes below would mean nothing, so the test stops here instead of
    // failing on each number.
    ASSERT_NE(tree->getNodeItem().getFontRef().get(), nullptr);
    int width = 0;
    int height = 0;
    tree->getTotalSize(width, height);
    EXPECT_EQ(width, 6 * 4 + 10 + 3); // "<root>", the "+" column and the gap
    // The row is one pixel higher than the 10-pixel font, which gives the 11-pixel row step used
    // throughout these tests.
    EXPECT_EQ(height, 11);
    // The count includes the node it is asked about: a root without children counts 1, and 0 once
    // it is hidden.
    EXPECT_EQ(tree->getNumNodesVisible(tree->getRoot()), 1u);
    tree->setShowRoot(false);
    EXPECT_EQ(tree->getNumNodesVisible(tree->getRoot()), 0u);
}

TEST_F(TreeTest, InsertionSortedAndPlaced)
{
    struct Case {
        const char* name;
        bool sorted;
        int after; // -2 none, -1 the parent, else a child index
        std::vector<std::string> order;
    };
    // Each case inserts "b" into a, B, c. The sorted case shows that letter case is ignored when
    // comparing, and that a new node goes behind the ones it equals: "b" follows "B".
    const Case cases[] = {
        {"sorted after its equals", true, -2, {"a", "B", "b", "c"}},
        {"after the parent goes first", false, -1, {"b", "a", "B", "c"}},
        {"after a child", false, 0, {"a", "b", "B", "c"}},
        {"appended", false, -2, {"a", "B", "c", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node& root = tree->getRoot();
        // Every case needs the same three children again, as the previous one left its own "b"
        // behind.
        tree->deleteSubNodes(root);
        for (const char* t : {"a", "B", "c"})
            tree->addSubNode(root, t, nullptr, false, nullptr);
        // Passing the parent itself as the predecessor means "before all children", while null
        // means no given place. With after = 0 the predecessor is "a", so "b" lands at index 1.
        Node* after = c.after == -1 ? &root : c.after >= 0 ? root.children[std::size_t(c.after)] : nullptr;
        Node* added = tree->addSubNode(root, "b", nullptr, c.sorted, after);
        EXPECT_EQ(added->depth, 1);
        std::vector<std::string> order;
        for (const Node* n : root.children)
            order.push_back(n->text);
        EXPECT_EQ(order, c.order);
    }
    // The children are still a, B, c, b from the last case, so they are not in order. "0" sorts
    // before all of them and must come first anyway.
    Node* first = tree->addSubNode(tree->getRoot(), "0", nullptr, true, nullptr);
    EXPECT_EQ(tree->getRoot().children.front(), first);
}

TEST_F(TreeTest, ClicksSelectExpandAndReportInOrder)
{
    fill();
    // Without multiple selection the Shift steps could not keep A selected while B is added.
    tree->setMultiSelect(true);
    struct Step {
        const char* name;
        Point point;
        std::uint32_t action;
        bool shift;
        bool handled;
        std::vector<Heard> heard;
    };
    using B = OV::UIA::MouseButtonEventData;
    // The steps share one tree, and each starts from the selection and expansion the last one
    // left. In each, 100101 comes first for the click itself. After it, 100106 reports a node
    // selected, 100107 one deselected, 100108 a double click and 100109 a changed expansion.
    // Points are fixed up front, so C is clicked at row 3 while A is still collapsed.
    const std::vector<Step> steps = {
        {"select A", at(1, 1, false), B::kPress, false, true, {{100101, 1000, "A", false}, {100106, 1000, "A", false}}},
        {"shift adds B", at(2, 1, false), B::kPress, true, true, {{100101, 1000, "B", false}, {100106, 1000, "B", false}}},
        {"selected A again: nothing changes", at(1, 1, false), B::kPress, false, true, {{100101, 1000, "A", false}}},
        {"shift takes B out", at(2, 1, false), B::kPress, true, true, {{100101, 1000, "B", false}, {100107, 1000, "B", false}}},
        {"C alone", at(3, 1, false), B::kPress, false, true,
         {{100101, 1000, "C", false}, {100107, 1000, "A", false}, {100106, 1000, "C", false}}},
        {"double click sees the state before", at(1, 1, false), B::kDoubleClick, false, true,
         {{100101, 1000, "A", false}, {100108, 1000, "A", false}}},
        {"icon collapses", at(1, 1, true), B::kPress, false, true, {{100101, 1000, "A", true}, {100109, 1000, "A", false}}},
        {"double click on the icon does nothing more", at(1, 1, true), B::kDoubleClick, false, false,
         {{100101, 1000, "A", false}}},
        {"below every row", {100, 90}, B::kPress, false, false, {{100101, 1000, "-", false}}},
        {"root row clears", at(0, 0, false), B::kPress, false, true, {{100101, 1000, "<root>", true}, {100107, 1000, "C", false}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The expected lists hold the events of one step only, so the earlier ones have to go
        // before the click.
        listener.heard.clear();
        EXPECT_EQ(click(s.point, s.action, s.shift), s.handled);
        EXPECT_EQ(listener.heard, s.heard);
    }
    // C stayed selected through the double click, the icon clicks and the click below the rows;
    // only the root row cleared it.
    EXPECT_EQ(tree->getSelectedNode(), nullptr);
}

TEST_F(TreeTest, CollapsingAndRowNavigation)
{
    fill();
    Node* a1 = a->children[0];
    // A third level below A is needed to show that collapsing reaches nested branches and that
    // navigation can start from a hidden node.
    Node* deep = tree->addSubNode(*a1, "A1x", nullptr, false, nullptr);
    tree->expandNode(*a);
    tree->expandNode(*a1);
    listener.heard.clear();
    tree->collapseNode(tree->getRoot());
    // Collapsing works from the inside out: A1 before A before the root. Nodes without children,
    // such as B, are not reported.
    EXPECT_EQ(listener.heard, (std::vector<Heard>{{100109, 0, "A1", false}, {100109, 0, "A", false}, {100109, 0, "<root>", false}}));

    // Collapsing the root closed A and A1 as well, so each has to be opened again. A1 is left
    // closed, which hides A1x and gives the rows root, A, A1, A2, B, C.
    tree->expandNode(tree->getRoot());
    tree->expandNode(*a);
    struct Case {
        Node* node;
        std::string next;
        std::string prev;
    };
    // The next row skips closed branches: A1 leads to A2, not to A1x. The shown root is not
    // offered as the row before A, and the hidden A1x still finds A2 as its next row.
    const Case cases[] = {
        {a, "A1", "-"}, {a1, "A2", "A"}, {a->children[1], "B", "A1"}, {c, "-", "B"}, {deep, "A2", "-"},
    };
    auto name = [](Node* n) { return n != nullptr ? n->text : std::string("-"); };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.node->text);
        EXPECT_EQ(name(tree->getNextNode(*k.node)), k.next);
        EXPECT_EQ(name(tree->getPrevNode(*k.node)), k.prev); // deep lies in a collapsed branch
    }
    // Four rows lie above B (root, A, A1, A2), hence 44 pixels. A node hidden in a closed branch
    // yields 0, the same value as the first row.
    EXPECT_EQ(tree->getYOffset(tree->getRoot(), *b, 0), 4 * 11);
    EXPECT_EQ(tree->getYOffset(tree->getRoot(), *deep, 0), 0);
}

TEST_F(TreeTest, HoveringDragScrollsNearTheEdges)
{
    fill();
    tree->enableDrop(true);
    // The listener answers true to every event in this test, and the drag requests are expected to
    // be handled.
    listener.accept = true;
    const OV::GP::Rect& work = tree->getWorkArea();
    struct Case {
        int y;
        std::int32_t step;
    };
    // Within 15 pixels of an edge the step is 20 minus the distance, positive at the top and
    // negative at the bottom: top + 15 gives 5, and bottom - 1 gives -19. One pixel further in, at
    // 16, it drops straight to 0.
    const Case cases[] = {{work.top, 20}, {work.top + 15, 5}, {work.top + 16, 0}, {work.bottom - 1, -19},
                          {work.bottom - 15, -5}, {work.bottom - 16, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        OV::UIA::DragDropRequestEventData request;
        request.x = work.left + 20;
        request.y = c.y;
        EXPECT_TRUE(tree->onEvent(OV::UIA::EventId::kDragRequest, &request));
        EXPECT_EQ(tree->getAutoScrollStep(), c.step);
    }
    OV::UIA::DragDropRequestEventData over;
    over.x = at(2, 1, false).x;
    over.y = at(2, 1, false).y;
    tree->onEvent(OV::UIA::EventId::kDragRequest, &over);
    EXPECT_EQ(tree->getDropTarget(), b);
    // Nothing left to scroll: the step stops at the next tick.
    tree->onEvent(OV::UIA::EventId::kTimer, nullptr);
    EXPECT_EQ(tree->getAutoScrollStep(), 0);
    // Leaving must drop the target, or B would stay marked after the drag has gone.
    EXPECT_TRUE(tree->onEvent(OV::UIA::EventId::kDragLeft, nullptr));
    EXPECT_EQ(tree->getDropTarget(), nullptr);
}

TEST_F(TreeTest, RecordVersions)
{
    tree->setMultiSelect(true);
    tree->setIndent(9);
    RecordStream round;
    ASSERT_TRUE(tree->write(round.stream()));
    TreeControl back;
    // This tree never joins a form; reading a record needs neither a form nor a font.
    ASSERT_TRUE(back.read(round.rewound()));
    EXPECT_TRUE(back.getMultiSelect());

    struct Case {
        std::uint32_t version;
        bool ok;
    };
    // Above the ceiling: refused (reported once) instead of ending the program.
    for (const Case& c : {Case{1, true}, Case{7, false}}) {
        RecordStream record;
        // The record ends right after the version number. Version 1 must be readable with nothing
        // behind it, while 7 has to be refused on the number alone.
        record.header({0, 0, 50, 50}).u32(c.version);
        TreeControl t;
        EXPECT_EQ(t.read(record.rewound()), c.ok) << c.version;
    }
    RecordStream old;
    // A version 4 record built by hand. The order and width of the fields are the format itself,
    // so they must not follow later changes of write(). The first colour becomes the background
    // and the third the selected node colour.
    old.header({0, 0, 50, 50}).u32(4).b(true).s32(2).s32(3).s32(5).u32(0);
    old.u32(0xFF112233).u32(0xFF445566).u32(0xFF778899).u32(0);
    old.b(false).u32(0).u32(0);
    TreeControl t;
    ASSERT_TRUE(t.read(old.rewound()));
    EXPECT_EQ(t.getBackground().getColour(), 0xFF112233u);
    EXPECT_EQ(t.getBackground().getDrawMode(), OV::QGL::eDrawColour);
    EXPECT_EQ(t.getNodeItem().getSelectedColour(), 0xFF778899u);
    EXPECT_EQ(t.getRowHeight(), 0); // computed at onInit
}

} // namespace QGLTest

namespace QGLTest {

TEST_F(TreeTest, RowsDrawIndentedSignsAndLabels)
{
    fill();
    // The fill colour differs from black by one, so an untouched pixel can be told from one
    // painted black.
    auto picture = canvas(200, 100, 0xFF000001);
    tree->onDraw(*picture, OV::GP::Region(OV::GP::Rect{0, 0, 200, 100}));
    const OV::GP::Rect& work = tree->getWorkArea();
    struct Case {
        const char* name;
        int x, y;
        std::uint32_t colour;
    };
    // Picture-font cells are coloured by their character; rows are 11 apart, depth indents by 4.
    auto glyph = [](char ch) { return qgltest::cellColour(0x100u + std::uint32_t(ch)); };
    // The offsets are those of at(): 2 for the sign, 15 for the label, 4 more per depth and 11 per
    // row. Four rows end at 44, so y = 49 must still show the fill colour.
    const Case cases[] = {
        {"root sign", work.left + 2, work.top + 5, glyph('+')},
        {"root label", work.left + 15, work.top + 5, glyph('<')},
        {"child sign", work.left + 4 + 2, work.top + 11 + 5, glyph('+')},
        {"child label", work.left + 4 + 15, work.top + 11 + 5, glyph('A')},
        {"collapsed A hides its children: B next", work.left + 4 + 15, work.top + 22 + 5, glyph('B')},
        {"below the last row", work.left + 15, work.top + 44 + 5, 0xFF000001u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pixel(*picture, c.x, c.y), c.colour);
    }
}

} // namespace QGLTest
