// Menu trees built and edited by path: lookups, removal keeping the order of the others, and
// paths that leave the tree being refused with nothing changed.

#include <gtest/gtest.h>

#include "qgl/Menus/MenuEntry.h"

#include <list>
#include <string>

using namespace OV::QGL::DETAIL;

namespace {

// Makes a heap entry for appendEntry, which takes it over. The tests do not delete it themselves.
CommonMenuEntry* item(const std::string& text)
{
    auto* entry = new CommonMenuEntry();
    entry->m_strText = text;
    return entry;
}

SubMenuMenuEntry* sub(const std::string& text)
{
    auto* entry = new SubMenuMenuEntry();
    entry->m_strText = text;
    return entry;
}

std::string textAt(const MenuDataTreeNode& root, const std::list<int>& path)
{
    auto* entry = dynamic_cast<CommonMenuEntry*>(root.getMenuEntry(path));
    return entry ? entry->m_strText : "<none>";
}

// File, Edit (Undo, Recent (One, Two)), separator, Mode (check box)
void build(MenuDataTreeNode& root)
{
    // The empty path stands for the root, and each entry goes behind the last child of the level
    // named. A parent has to be added before its children: {1} is valid only once "Edit" is in
    // place.
    ASSERT_TRUE(root.appendEntry({}, item("File")));
    ASSERT_TRUE(root.appendEntry({}, sub("Edit")));
    ASSERT_TRUE(root.appendEntry({1}, item("Undo")));
    ASSERT_TRUE(root.appendEntry({1}, sub("Recent")));
    ASSERT_TRUE(root.appendEntry({1, 1}, item("One")));
    ASSERT_TRUE(root.appendEntry({1, 1}, item("Two")));
    ASSERT_TRUE(root.appendEntry({}, new SeparatorMenuEntry()));
    ASSERT_TRUE(root.appendEntry({}, new CheckboxMenuEntry()));
}

} // namespace

TEST(MenuTree, PathsAddressEntriesAndLevels)
{
    MenuDataTreeNode root;
    build(root);
    struct Case {
        std::list<int> path;
        std::string text;
        std::int32_t type;
        std::int32_t children;
    };
    const Case cases[] = {
        {{}, "<none>", 0, 4},
        {{0}, "File", MenuEntry::eCommonEntry, 0},
        {{1}, "Edit", MenuEntry::eSubMenuEntry, 2},
        {{1, 1}, "Recent", MenuEntry::eSubMenuEntry, 2},
        {{1, 1, 1}, "Two", MenuEntry::eCommonEntry, 0},
        {{2}, "<none>", MenuEntry::eSeparatorEntry, 0},
        {{3}, "", MenuEntry::eCheckboxEntry, 0},
        // Outside the children at some depth: refused, not thrown.
        {{4}, "<none>", 0, 0},
        {{-1}, "<none>", 0, 0},
        {{1, 2}, "<none>", 0, 0},
        {{0, 0}, "<none>", 0, 0},
        {{1, 1, 1, 0}, "<none>", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.path));
        EXPECT_EQ(textAt(root, c.path), c.text);
        // The type tells a separator from a missing entry, which textAt cannot: {2} has the
        // separator type, {4} has 0. The root also has type 0, but with 4 children.
        EXPECT_EQ(root.getMenuEntryType(c.path), c.type);
        EXPECT_EQ(root.getNumEntries(c.path), c.children);
    }
    const MenuDataTreeNode* recent = root.findNode({1, 1});
    ASSERT_NE(recent, nullptr);
    // The depth matches the length of the path: {1, 1} takes two steps, so it is 2.
    EXPECT_EQ(recent->getDepth(), 2);
    EXPECT_EQ(recent->getParent(), root.findNode({1}));
}

TEST(MenuTree, NewChildIsOneLevelDeeperAndNotInserted)
{
    MenuDataTreeNode root;
    ASSERT_TRUE(root.appendEntry({}, sub("A")));
    MenuDataTreeNode* a = root.findNode({0});
    MenuDataTreeNode* child = a->createChild();
    EXPECT_EQ(child->getParent(), a);
    EXPECT_EQ(child->getDepth(), 2);
    EXPECT_EQ(child->m_pEntry, nullptr);
    EXPECT_EQ(a->getNumChildren(), 0u);
    // The child knows its parent but is not in the parent's list, so nothing else would free it.
    delete child;
}

TEST(MenuTree, RemoveKeepsOrderAndRefusesPathsOutside)
{
    MenuDataTreeNode root;
    build(root);
    // The root itself cannot be removed. The other paths go wrong at different steps: {1, -1} at
    // the last one, {7, 0} already at the first.
    EXPECT_FALSE(root.removeEntry({}));
    EXPECT_FALSE(root.removeEntry({4}));
    EXPECT_FALSE(root.removeEntry({1, -1}));
    EXPECT_FALSE(root.removeEntry({7, 0}));
    EXPECT_EQ(root.getNumEntries({}), 4);

    EXPECT_TRUE(root.removeEntry({1, 0})); // Undo; Recent moves up with its sub-tree
    EXPECT_EQ(textAt(root, {1, 0}), "Recent");
    // "Two" was at {1, 1, 1}. With "Undo" gone its parent moves from 1 to 0, which makes the path
    // {1, 0, 1}.
    EXPECT_EQ(textAt(root, {1, 0, 1}), "Two");
    EXPECT_TRUE(root.removeEntry({0}));
    // Removing "File" shifts "Edit" from index 1 to 0 and leaves 3 of the 4 top entries.
    EXPECT_EQ(textAt(root, {0}), "Edit");
    EXPECT_EQ(root.getNumEntries({}), 3);

    root.clear();
    EXPECT_EQ(root.getNumEntries({}), 0);
    // Clearing empties the tree but leaves the root usable for new entries.
    EXPECT_TRUE(root.appendEntry({}, item("Again")));
    EXPECT_EQ(textAt(root, {0}), "Again");
}

TEST(MenuTree, AppendBelowAPathOutsideIsRefused)
{
    MenuDataTreeNode root;
    build(root);
    EXPECT_FALSE(root.appendEntry({9}, item("Lost")));   // the entry is freed, not leaked
    // "Edit" exists but has no child 5, so the walk ends in the middle of the path and nothing is
    // created on the way.
    EXPECT_FALSE(root.appendEntry({1, 5, 0}, item("Lost")));
    // A null entry is refused even though the path is valid.
    EXPECT_FALSE(root.appendEntry({}, nullptr));
    EXPECT_EQ(root.getNumEntries({}), 4);
    EXPECT_EQ(root.getNumEntries({1}), 2);
}
