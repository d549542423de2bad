#pragma once
// Lock-free stack of pre-allocated nodes. Each node holds a link and one stored value; nodes move
// between a free list and a used list, never back to the heap until deInit(), so a thread that
// reads the link of a node another thread just took still reads valid memory. Each list head is
// one 64-bit word: the node address in the low 48 bits and a 16-bit change counter in the high
// bits that every successful compare-and-swap increases, which defeats ABA.
// Owned by its user (PreAllocatedAtomicQueue embeds two). push/pop/detach from any thread;
// init/deInit only while no other thread uses the stack. Under-run strategies 1 and 2 allocate
// on the pushing thread, so a real-time producer must use a stack that never runs dry.

#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

namespace OV::GP {

template <class T>
class PreAllocatedAtomicStack {
public:
    // What push does when no free node is left.
    enum UnderRunStrategy : int {
        kDrop = 0,      // the value is dropped (any value but 1 and 2)
        kDouble = 1,    // as many new nodes as the stack owns, at least one
        kGrowByOne = 2, // one new node
    };

    struct Node {
        // Atomic because a popping thread may read it while the node's new owner relinks it; the
        // head's counter then makes that pop fail.
        std::atomic<Node*> next{nullptr};
        std::optional<T> value;
    };

    PreAllocatedAtomicStack() = default;
    ~PreAllocatedAtomicStack() { deInit(); }
    PreAllocatedAtomicStack(const PreAllocatedAtomicStack&) = delete;
    PreAllocatedAtomicStack& operator=(const PreAllocatedAtomicStack&) = delete;

    // [stopped] Adds `count` free nodes; false when memory ran out (the nodes made so far stay).
    bool init(std::uint32_t count, int strategy)
    {
        m_strategy = strategy;
        return addFreeNodes(count);
    }

    // [stopped] Detaches both lists and deletes their nodes; values still queued are destroyed
    // without being used.
    void deInit() noexcept
    {
        deleteList(exchangeHead(m_used, nullptr));
        deleteList(exchangeHead(m_free, nullptr));
        m_nodeCount.store(0, std::memory_order_relaxed);
    }

    // [any thread] Stores a copy of the value on top. False when the value was dropped.
    bool push(const T& value) { return emplace(value); }
    bool push(T&& value) { return emplace(std::move(value)); }

    // [any thread] Takes the top value; false when the stack is empty.
    bool pop(T& out)
    {
        Node* node = popHead(m_used);
        if (node == nullptr)
            return false;
        out = std::move(*node->value);
        node->value.reset();
        pushHead(m_free, node);
        return true;
    }

    // [any thread] Takes the whole used list at once, newest first. Hand each node back with
    // recycle() after taking its value.
    Node* detachAll() noexcept { return exchangeHead(m_used, nullptr); }

    // [any thread] Returns a node of this stack (from detachAll) to the free list.
    void recycle(Node* node) noexcept
    {
        node->value.reset();
        pushHead(m_free, node);
    }

    bool empty() const noexcept { return nodeOf(m_used.load(std::memory_order_acquire)) == nullptr; }
    std::uint32_t nodeCount() const noexcept { return m_nodeCount.load(std::memory_order_relaxed); }
    int strategy() const noexcept { return m_strategy; }

private:
    static constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << 48) - 1;
    static constexpr std::uint64_t kCounterOne = std::uint64_t{1} << 48;

    static Node* nodeOf(std::uint64_t head) noexcept
    {
        return reinterpret_cast<Node*>(static_cast<std::uintptr_t>(head & kAddressMask));
    }
    // The counter wraps in its 16 bits; the address of a node never needs more than 48.
    static std::uint64_t makeHead(Node* node, std::uint64_t previous) noexcept
    {
        return ((previous & ~kAddressMask) + kCounterOne) | (reinterpret_cast<std::uintptr_t>(node) & kAddressMask);
    }

    static void pushHead(std::atomic<std::uint64_t>& head, Node* node) noexcept
    {
        std::uint64_t old = head.load(std::memory_order_relaxed);
        do {
            node->next.store(nodeOf(old), std::memory_order_relaxed);
        } while (!head.compare_exchange_weak(old, makeHead(node, old), std::memory_order_release, std::memory_order_relaxed));
    }

    static Node* popHead(std::atomic<std::uint64_t>& head) noexcept
    {
        std::uint64_t old = head.load(std::memory_order_acquire);
        for (;;) {
            Node* node = nodeOf(old);
            if (node == nullptr)
                return nullptr;
            // Nodes are never freed while the stack is in use, so reading next is safe even when
            // another thread takes the node first; the counter makes the CAS fail then.
            Node* next = node->next.load(std::memory_order_relaxed);
            if (head.compare_exchange_weak(old, makeHead(next, old), std::memory_order_acquire, std::memory_order_acquire))
                return node;
        }
    }

    static Node* exchangeHead(std::atomic<std::uint64_t>& head, Node* node) noexcept
    {
        std::uint64_t old = head.load(std::memory_order_relaxed);
        while (!head.compare_exchange_weak(old, makeHead(node, old), std::memory_order_acq_rel, std::memory_order_relaxed)) {
        }
        return nodeOf(old);
    }

    static void deleteList(Node* node) noexcept
    {
        while (node != nullptr) {
            Node* next = node->next.load(std::memory_order_relaxed);
            delete node;
            node = next;
        }
    }

    bool addFreeNodes(std::uint32_t count)
    {
        for (std::uint32_t i = 0; i < count; ++i) {
            Node* node = new (std::nothrow) Node;
            if (node == nullptr)
                return false;
            m_nodeCount.fetch_add(1, std::memory_order_relaxed);
            pushHead(m_free, node);
        }
        return true;
    }

    template <class V>
    bool emplace(V&& value)
    {
        for (;;) {
            if (Node* node = popHead(m_free)) {
                node->value.emplace(std::forward<V>(value));
                pushHead(m_used, node);
                return true;
            }
            std::uint32_t grow = 0;
            if (m_strategy == kDouble) {
                grow = m_nodeCount.load(std::memory_order_relaxed);
                if (grow == 0)
                    grow = 1;
            } else if (m_strategy == kGrowByOne) {
                grow = 1;
            }
            if (grow == 0 || !addFreeNodes(grow))
                return false;
        }
    }

    std::atomic<std::uint64_t> m_free{0};
    std::atomic<std::uint64_t> m_used{0};
    std::atomic<std::uint32_t> m_nodeCount{0};
    int m_strategy = kDrop;
};

} // namespace OV::GP
