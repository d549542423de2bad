/*
 * Checks a stack that takes its nodes from a stock set up by init(), and a queue made of two such
 * stacks. Pushes go to the queue's first stack; pop() moves what waits there to the second, which
 * turns the order round so that the oldest value comes out first. A strategy number decides what a
 * push does when the stock is used up. Several threads may push at once, while a pop() that meets
 * another running pop() gives up.
 */
#include "gp/PreAllocatedAtomicQueue.h"
#include "gp/PreAllocatedAtomicStack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using OV::GP::PreAllocatedAtomicQueue;
using OV::GP::PreAllocatedAtomicStack;

TEST(PreAllocatedAtomicStack, UnderRunStrategies)
{
    struct Row {
        int strategy;
        int pushes;
        int accepted;
        // Size of the stock after the pushes, free nodes included: doubling ends with 8 nodes for
        // 5 values.
        std::uint32_t nodes;
    };
    const Row rows[] = {
        {0, 5, 2, 2},  // drop
        {7, 5, 2, 2},  // any other value drops too
        {1, 5, 5, 8},  // doubles: 2 -> 4 -> 8
        {2, 5, 5, 5},  // one at a time
    };
    for (const Row& row : rows) {
        PreAllocatedAtomicStack<int> stack;
        ASSERT_TRUE(stack.init(2, row.strategy));
        int accepted = 0;
        for (int i = 0; i < row.pushes; ++i)
            accepted += stack.push(i) ? 1 : 0;
        EXPECT_EQ(accepted, row.accepted) << "strategy " << row.strategy;
        EXPECT_EQ(stack.nodeCount(), row.nodes) << "strategy " << row.strategy;
        int top = -1;
        ASSERT_TRUE(stack.pop(top));
        // Once a push is dropped all later ones are too, so the accepted values are 0 to accepted
        // - 1.
        EXPECT_EQ(top, row.accepted - 1) << "last in, first out";
    }
}

TEST(PreAllocatedAtomicStack, DoublingFromAnEmptyStockAddsOneNode)
{
    PreAllocatedAtomicStack<int> stack;
    // Twice zero would stay zero and the push could not succeed, hence the single node.
    stack.init(0, 1);
    EXPECT_TRUE(stack.push(1));
    EXPECT_EQ(stack.nodeCount(), 1u);
}

TEST(PreAllocatedAtomicQueue, ComesOutOldestFirstAcrossBatches)
{
    PreAllocatedAtomicQueue<int> queue;
    queue.init(4, 0);
    for (int i = 0; i < 3; ++i)
        queue.push(i);
    int v = -1;
    // The first pop moves 0, 1 and 2 over together and returns 0.
    ASSERT_TRUE(queue.pop(v));
    EXPECT_EQ(v, 0);
    queue.push(3); // lands in the first stack while 1 and 2 wait in the second
    std::vector<int> rest;
    while (queue.pop(v))
        rest.push_back(v);
    EXPECT_EQ(rest, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(queue.pop(v)) << "empty queue";
}

TEST(PreAllocatedAtomicQueue, DeInitDestroysQueuedValuesUnused)
{
    auto tracked = std::make_shared<int>(7);
    {
        PreAllocatedAtomicQueue<std::shared_ptr<int>> queue;
        queue.init(2, 1);
        queue.push(tracked);
        queue.push(tracked);
        queue.push(tracked); // grows
        // One owner here and three in the queue; deInit() has to destroy the values, not just free
        // the nodes, to get back to 1.
        EXPECT_EQ(tracked.use_count(), 4);
        queue.deInit();
        EXPECT_EQ(tracked.use_count(), 1);
        EXPECT_EQ(queue.inStack().nodeCount(), 0u);
    }
    EXPECT_EQ(tracked.use_count(), 1);
}

// Several producers push more values than the stock holds while one consumer drains: nothing is
// lost and each producer's values keep their order.
TEST(PreAllocatedAtomicQueue, ManyProducersOneConsumer)
{
    constexpr int kProducers = 3;
    constexpr int kPerProducer = 1000;
    PreAllocatedAtomicQueue<int> queue;
    queue.init(64, 1);

    std::atomic<int> producersDone{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            // The value carries its origin: 2005 is number 5 of producer 2.
            for (int i = 0; i < kPerProducer; ++i)
                ASSERT_TRUE(queue.push(p * kPerProducer + i));
            producersDone.fetch_add(1);
        });
    }
    std::vector<int> last(kProducers, -1);
    int received = 0;
    bool ordered = true;
    for (;;) {
        // Read before draining: if all producers were done by then and the drain finds nothing, no
        // value can follow. Read afterwards, a last push could slip in between the empty pop and
        // the flag and be missed.
        const bool allDone = producersDone.load() == kProducers;
        int v = 0;
        bool got = false;
        while (queue.pop(v)) {
            got = true;
            const int p = v / kPerProducer;
            if (v % kPerProducer <= last[p])
                ordered = false;
            last[p] = v % kPerProducer;
            ++received;
        }
        if (allDone && !got)
            break;
    }
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(received, kProducers * kPerProducer);
    EXPECT_TRUE(ordered);
}

// A pop that overlaps another returns at once with nothing instead of waiting.
TEST(PreAllocatedAtomicQueue, OverlappingPopReturnsFalse)
{
    struct Blocker {
        std::atomic<bool>* entered = nullptr;
        std::atomic<bool>* release = nullptr;
        Blocker() = default;
        Blocker(std::atomic<bool>* e, std::atomic<bool>* r) : entered(e), release(r) {}
        // Declaring the move assignment suppresses the implicit copy constructor, so it is asked
        // for here.
        Blocker(const Blocker&) = default;
        Blocker& operator=(Blocker&& other) noexcept
        {
            // Moving the value out happens inside pop, with the busy counter held.
            if (other.entered) {
                other.entered->store(true);
                while (!other.release->load())
                    std::this_thread::yield();
            }
            entered = other.entered;
            release = other.release;
            return *this;
        }
    };
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    PreAllocatedAtomicQueue<Blocker> queue;
    queue.init(4, 0);
    queue.push(Blocker(&entered, &release));
    // Keeps the queue non-empty, so that the false below comes from the overlap and not from a
    // lack of values.
    queue.push(Blocker());

    std::thread first([&] {
        Blocker out;
        EXPECT_TRUE(queue.pop(out));
    });
    while (!entered.load())
        std::this_thread::yield();
    Blocker other;
    EXPECT_FALSE(queue.pop(other));
    release = true;
    first.join();
    // With the first pop finished the next one works again; this value has null flags and does not
    // block.
    EXPECT_TRUE(queue.pop(other));
}

} // namespace
