/*
 * Stores menu entries in a tree addressed by lists of child indexes, where an empty path means the
 * node itself. Lookups go through findNode and answer null or 0 for a path that leads nowhere.
 * Each node owns its entry.
 */
#include "qgl/Menus/MenuEntry.h"

namespace OV::QGL::DETAIL {

MenuDataTreeNode::~MenuDataTreeNode()
{
    delete m_pEntry;
    // The base deletes the children afterwards.
}

MenuDataTreeNode* MenuDataTreeNode::createChild()
{
    return TreeNodeImpl::createChild();
}

const MenuDataTreeNode* MenuDataTreeNode::findNode(const std::list<int>& path) const
{
    const MenuDataTreeNode* node = this;
    for (int index : path) {
        node = node->getChild(index);
        if (!node)
            return nullptr;
    }
    return node;
}

MenuDataTreeNode* MenuDataTreeNode::findNode(const std::list<int>& path)
{
    return const_cast<MenuDataTreeNode*>(static_cast<const MenuDataTreeNode*>(this)->findNode(path));
}

// Takes ownership of entry in every outcome: an unknown path deletes it and returns false.
bool MenuDataTreeNode::appendEntry(const std::list<int>& path, MenuEntry* entry)
{
    MenuDataTreeNode* parent = entry ? findNode(path) : nullptr;
    if (!parent) {
        delete entry;
        return false;
    }
    MenuDataTreeNode* child = parent->createChild();
    child->m_pEntry = entry;
    try {
        parent->appendChild(child);
    } catch (...) {
        // The child already owns the entry, so deleting the child frees both.
        delete child;
        throw;
    }
    return true;
}

MenuEntry* MenuDataTreeNode::getMenuEntry(const std::list<int>& path) const
{
    const MenuDataTreeNode* node = findNode(path);
    return node ? node->m_pEntry : nullptr;
}

// Returns 0 when there is no entry, which callers use as an existence test.
std::int32_t MenuDataTreeNode::getMenuEntryType(const std::list<int>& path) const
{
    const MenuEntry* entry = getMenuEntry(path);
    return entry ? entry->getMenuEntryType() : 0;
}

std::int32_t MenuDataTreeNode::getNumEntries(const std::list<int>& path) const
{
    const MenuDataTreeNode* node = findNode(path);
    return node ? static_cast<std::int32_t>(node->getNumChildren()) : 0;
}

bool MenuDataTreeNode::removeEntry(const std::list<int>& path)
{
    // The node itself cannot be removed, and std::prev needs a non-empty list.
    if (path.empty())
        return false;
    std::list<int> parentPath(path.begin(), std::prev(path.end()));
    MenuDataTreeNode* parent = findNode(parentPath);
    // Tested before the cast, which would turn a negative index into a huge one.
    if (!parent || path.back() < 0)
        return false;
    return parent->removeChild(static_cast<std::size_t>(path.back()));
}

} // namespace OV::QGL::DETAIL
