#pragma once
// Singly linked chain of owned items, used by the older text patch reader for its tag lists and
// by the readers' temporary lists. The first node is embedded; the chain ends at a node without
// an item. Not thread-safe: a list belongs to one reader.
#include <cstddef>
#include <iterator>

template <class T>
class BChainedList {
public:
    struct Node {
        T* item = nullptr;
        Node* next = nullptr;
    };

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;

        explicit Iterator(const Node* n) noexcept : m_node(n) {}
        T& operator*() const noexcept { return *m_node->item; }
        T* operator->() const noexcept { return m_node->item; }
        Iterator& operator++() noexcept
        {
            m_node = m_node->next;
            return *this;
        }
        bool operator==(const Iterator& o) const noexcept { return AtEnd() == o.AtEnd() && (AtEnd() || m_node == o.m_node); }
        bool operator!=(const Iterator& o) const noexcept { return !(*this == o); }

    private:
        bool AtEnd() const noexcept { return m_node == nullptr || m_node->item == nullptr; }
        const Node* m_node;
    };

    BChainedList() = default;
    BChainedList(const BChainedList&) = delete;
    BChainedList& operator=(const BChainedList&) = delete;
    ~BChainedList() { ClearInternal(true); }

    // Appends an item at the end; the list owns it from now on.
    void Append(T* item)
    {
        if (item == nullptr)
            return;
        Node* end = m_end;
        end->next = new Node;
        end->item = item;
        m_end = end->next;
    }

    // Releases every node after the first; with `deleteItems` the items too (otherwise the
    // caller keeps them). The first node stays as an empty end node.
    void ClearInternal(bool deleteItems)
    {
        Node* n = &m_first;
        T* item = n->item;
        Node* next = n->next;
        m_first.item = nullptr;
        m_first.next = nullptr;
        m_end = &m_first;
        while (item != nullptr || next != nullptr) {
            if (deleteItems)
                delete item;
            if (next == nullptr)
                break;
            item = next->item;
            Node* after = next->next;
            delete next;
            next = after;
        }
    }

    void Clear() { ClearInternal(true); }

    std::size_t Count() const noexcept
    {
        std::size_t n = 0;
        for (const Node* p = &m_first; p != nullptr && p->item != nullptr; p = p->next)
            ++n;
        return n;
    }
    bool IsEmpty() const noexcept { return m_first.item == nullptr; }

    const Node* First() const noexcept { return &m_first; }
    Iterator begin() const noexcept { return Iterator(&m_first); }
    Iterator end() const noexcept { return Iterator(nullptr); }

private:
    Node m_first;
    // The end node (without an item), so that appending takes constant time.
    Node* m_end = &m_first;
};
