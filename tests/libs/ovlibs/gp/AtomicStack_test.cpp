/*
 * Pushes caller-owned nodes onto a lock-free stack and takes them off as one chain, first on a
 * single thread and then with several producers against one consumer. The stack links nodes
 * through their own m_stackNext, so a node must outlive its stay and must not be pushed again
 * while a chain is being walked.
 */
#include "gp/AtomicStack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Node {
    int producer = 0;
    int sequence = 0;
    Node* m_stackNext = nullptr;
};
using Stack = OV::GP::Atomic::Stack<Node>;

TEST(AtomicStack, DetachTakesEverythingAndReverseRestoresPushOrder)
{
    Stack stack;
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(stack.detachAll(), nullptr);
    Node nodes[3];
    for (int i = 0; i < 3; ++i) {
        nodes[i].sequence = i;
        stack.push(&nodes[i]);
    }
    const std::uint16_t before = stack.changeCount();
    Node* chain = Stack::reverse(stack.detachAll());
    // The counter has 16 bits and may wrap. The cast brings the promoted difference back to that
    // width, so going from 65535 to 0 still counts as 1.
    EXPECT_EQ(std::uint16_t(stack.changeCount() - before), 1u) << "one swap for the whole stack";
    EXPECT_TRUE(stack.empty());
    std::vector<int> order;
    for (Node* n = chain; n != nullptr; n = n->m_stackNext)
        order.push_back(n->sequence);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// Producers push while a consumer detaches: every node arrives exactly once and each producer's
// nodes arrive in the order it pushed them.
TEST(AtomicStack, ConcurrentPushesAndDetachesLoseNothing)
{
    constexpr int kProducers = 3;
    constexpr int kPerProducer = 20000;
    std::vector<Node> nodes(kProducers * kPerProducer);
    Stack stack;
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                // Each producer owns its own stretch of the array: producer 1 starts at node
                // 20000. The vector is never resized, so the pointers stay valid.
                Node& n = nodes[p * kPerProducer + i];
                n.producer = p;
                n.sequence = i;
                stack.push(&n);
            }
            done.fetch_add(1);
        });
    }
    std::vector<int> next(kProducers, 0);
    int received = 0;
    bool ordered = true;
    for (bool last = false; !last;) {
        // Read before the detach, not after it: once every producer has reported, this last detach
        // is sure to find whatever was left. The other order could miss nodes pushed in between.
        last = done.load() == kProducers;
        for (Node* n = Stack::reverse(stack.detachAll()); n != nullptr; n = n->m_stackNext) {
            ordered = ordered && n->sequence == next[n->producer];
            ++next[n->producer];
            ++received;
        }
    }
    for (std::thread& t : producers)
        t.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received, kProducers * kPerProducer);
}

} // namespace
