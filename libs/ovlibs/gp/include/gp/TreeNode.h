#pragma once
// A generic tree node: T derives from TreeNodeImpl<T, Allocator> and so names its own node type.
// A node owns its children, kept in order; the root has no parent and depth 0. Main thread or
// whoever owns the tree; nothing is locked.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace OV::GP {

// Allocates and frees nodes of type T; the one place a tree creates and deletes its nodes.
template <typename T>
struct TreeNodeAllocator {
    static T* allocate() { return new T(); }
    static void deallocate(T* node) noexcept { delete node; }
};

template <typename T, typename Allocator = TreeNodeAllocator<T>>
class TreeNodeImpl {
public:
    TreeNodeImpl() = default;
    TreeNodeImpl(const TreeNodeImpl&) = delete;
    TreeNodeImpl& operator=(const TreeNodeImpl&) = delete;

    virtual ~TreeNodeImpl()
    {
        for (T* child : m_children)
            Allocator::deallocate(child);
    }

    // A new node one level below this one, with no children; the caller inserts it.
    virtual T* createChild()
    {
        T* child = Allocator::allocate();
        child->m_pParent = static_cast<T*>(this);
        child->m_iDepth = m_iDepth + 1;
        return child;
    }

    std::size_t getNumChildren() const noexcept { return m_children.size(); }
    // Null for an index outside the children.
    T* getChild(std::ptrdiff_t index) const noexcept
    {
        return index >= 0 && static_cast<std::size_t>(index) < m_children.size() ? m_children[static_cast<std::size_t>(index)] : nullptr;
    }
    T* getParent() const noexcept { return m_pParent; }
    std::int32_t getDepth() const noexcept { return m_iDepth; }

    // Takes ownership of a node made by createChild; index past the end appends.
    void insertChild(T* child, std::size_t index)
    {
        if (index > m_children.size())
            index = m_children.size();
        m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), child);
    }
    void appendChild(T* child) { m_children.push_back(child); }

    // Deletes the child and its sub-tree; false for an index outside the children.
    bool removeChild(std::size_t index)
    {
        if (index >= m_children.size())
            return false;
        T* child = m_children[index];
        m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(index));
        Allocator::deallocate(child);
        return true;
    }

    void removeAllChildren() noexcept
    {
        for (T* child : m_children)
            Allocator::deallocate(child);
        m_children.clear();
    }

protected:
    std::vector<T*> m_children;
    T* m_pParent = nullptr;
    std::int32_t m_iDepth = 0;
};

} // namespace OV::GP
