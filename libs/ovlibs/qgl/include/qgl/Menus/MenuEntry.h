#pragma once
// The entries of the path-addressed menus and the tree they hang in. Clients create entries,
// fill their public fields and hand them to a tree, which owns them from then on. A menu path
// holds the child index at each depth below the root; the empty path is the root. Main thread.

#include "gp/TreeNode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>

namespace OV::QGL::DETAIL {

// The child index at each depth below the root; empty for the root itself.
using MenuPath = std::list<int>;

class MenuEntry {
public:
    enum eMenuEntryType : std::int32_t {
        eCommonEntry = 1,
        eSubMenuEntry = 2,
        eSeparatorEntry = 3,
        eCheckboxEntry = 4,
    };

    virtual ~MenuEntry() = default;
    virtual eMenuEntryType getMenuEntryType() const = 0;

    // One slot, read as an integer or a pointer; m_eUserDataKind says which was stored.
    union {
        void* m_pUserData;
        std::int32_t m_iUserData;
    } m_userData{nullptr};
    std::int32_t m_eUserDataKind = 0;
    bool m_bEnabled = true;
    bool m_bSelectable = true;
    std::string m_strHint;
    std::function<void()> m_action;
};

class CommonMenuEntry : public MenuEntry {
public:
    eMenuEntryType getMenuEntryType() const override { return eCommonEntry; }
    std::string m_strText;
};

class SubMenuMenuEntry : public CommonMenuEntry {
public:
    eMenuEntryType getMenuEntryType() const override { return eSubMenuEntry; }
};

class SeparatorMenuEntry : public MenuEntry {
public:
    eMenuEntryType getMenuEntryType() const override { return eSeparatorEntry; }
};

class CheckboxMenuEntry : public CommonMenuEntry {
public:
    eMenuEntryType getMenuEntryType() const override { return eCheckboxEntry; }
    bool m_bChecked = false;
};

// A node of a menu tree; the root has no entry. Paths that leave the tree are refused (null,
// 0 or false) rather than thrown out of the event handlers that pass them on.
class MenuDataTreeNode : public GP::TreeNodeImpl<MenuDataTreeNode, GP::TreeNodeAllocator<MenuDataTreeNode>> {
public:
    MenuDataTreeNode() = default;
    ~MenuDataTreeNode() override;

    MenuDataTreeNode* createChild() override;

    // The node at the path below this one; null when an index lies outside its node's children.
    MenuDataTreeNode* findNode(const std::list<int>& path);
    const MenuDataTreeNode* findNode(const std::list<int>& path) const;

    // Appends a node with the entry below the node at the path and takes the entry. False, and
    // the entry deleted, when the path leaves the tree or the entry is null.
    bool appendEntry(const std::list<int>& path, MenuEntry* entry);
    // Null for the empty path and for a path that leaves the tree.
    MenuEntry* getMenuEntry(const std::list<int>& path) const;
    // 0 when the path addresses no entry.
    std::int32_t getMenuEntryType(const std::list<int>& path) const;
    // The children of the node at the path; 0 when it leaves the tree.
    std::int32_t getNumEntries(const std::list<int>& path) const;
    // Deletes the addressed node with its sub-tree; false for the empty path or one outside.
    bool removeEntry(const std::list<int>& path);
    // Deletes every child; the node itself and its entry remain.
    void clear() noexcept { removeAllChildren(); }

    MenuEntry* m_pEntry = nullptr;
};

} // namespace OV::QGL::DETAIL
