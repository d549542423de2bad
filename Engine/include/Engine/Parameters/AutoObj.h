#pragma once
// AutoObjOwner: owns objects that go when their owner goes (the engine owns its morph-filter
// response this way). The owned objects sit in a circular doubly linked list; the owner's
// destructor deletes each through its virtual destructor, newest first, and then the list nodes.
// AutoObj<T> wraps any default-constructible T as such an object. Control threads only.

#include <cstdint>
#include <memory>
#include <utility>

class AutoObjBase {
public:
    virtual ~AutoObjBase() = default;
};

template <class T>
class AutoObj final : public AutoObjBase {
public:
    template <class... Args>
    explicit AutoObj(Args&&... args) : object(std::forward<Args>(args)...)
    {
    }
    T object;
};

class AutoObjOwner {
public:
    AutoObjOwner() noexcept = default;
    AutoObjOwner(const AutoObjOwner&) = delete;
    AutoObjOwner& operator=(const AutoObjOwner&) = delete;
    virtual ~AutoObjOwner()
    {
        while (m_head != nullptr) {
            Node* node = m_head->prev; // the newest
            unlink(node);
            delete node->object;
            delete node;
        }
    }

    // Takes ownership of `object` (null is ignored) and returns it.
    template <class T>
    T* AddAutoObj(std::unique_ptr<T> object)
    {
        T* raw = object.get();
        if (raw == nullptr)
            return nullptr;
        auto* node = new Node{object.release(), nullptr, nullptr};
        if (m_head == nullptr) {
            node->prev = node->next = node;
            m_head = node;
        } else {
            node->next = m_head;
            node->prev = m_head->prev;
            m_head->prev->next = node;
            m_head->prev = node;
        }
        ++m_count;
        return raw;
    }
    std::int32_t NumAutoObjs() const noexcept { return m_count; }

private:
    struct Node {
        AutoObjBase* object;
        Node* prev;
        Node* next;
    };
    void unlink(Node* node) noexcept
    {
        if (node->next == node) {
            m_head = nullptr;
        } else {
            node->prev->next = node->next;
            node->next->prev = node->prev;
            if (m_head == node)
                m_head = node->next;
        }
        --m_count;
    }
    Node* m_head = nullptr;
    std::int32_t m_count = 0;
};
