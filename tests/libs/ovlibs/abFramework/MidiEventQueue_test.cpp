// The host's lock-free MIDI queue: capacity, order of arrival, reuse of its nodes and many
// producers against one draining consumer.

#include "abFramework/MidiEventQueue.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using OV::AB::MidiEvent;
using OV::AB::MidiEventQueue;

namespace {

// Tags events with a sequence number and reads the tags back, so loss, duplication and reordering
// show up as plain number mismatches. numbered puts the sequence in word, and drainWords empties a
// queue into a vector in delivery order. The single-threaded tests drain fully between rounds, so
// each push has a known result; the threaded one also uses port as the producer's index and
// compares what was accepted with what arrived.
MidiEvent numbered(std::uint32_t n, std::int32_t producer = 0)
{
    MidiEvent event;
    event.port = producer;
    event.word = n;
    event.hostTime = n;
    return event;
}

std::vector<std::uint32_t> drainWords(MidiEventQueue& queue)
{
    std::vector<std::uint32_t> words;
    queue.drain([&](const MidiEvent& e) { words.push_back(e.word); });
    return words;
}

} // namespace

TEST(MidiEventQueue, The501stPendingEventIsDroppedAndTheRestKeepTheirOrder)
{
    MidiEventQueue queue;
    for (std::uint32_t i = 0; i < MidiEventQueue::kCapacity; ++i)
        ASSERT_TRUE(queue.push(numbered(i))) << i;
    EXPECT_FALSE(queue.push(numbered(9999))) << "full";
    const std::vector<std::uint32_t> words = drainWords(queue);
    ASSERT_EQ(words.size(), std::size_t{MidiEventQueue::kCapacity});
    for (std::uint32_t i = 0; i < words.size(); ++i)
        ASSERT_EQ(words[i], i) << "order of arrival";
    EXPECT_TRUE(drainWords(queue).empty()) << "drained whole";
    EXPECT_TRUE(queue.push(numbered(7))) << "the nodes are free again";
}

TEST(MidiEventQueue, NodesCycleThroughManyRoundsAndAHandlerMayPushForTheNextDrain)
{
    MidiEventQueue queue;
    std::uint32_t next = 0;
    for (int round = 0; round < 50; ++round) {
        // The remainder lies in 0 to kCapacity - 1, so count runs from 1 to kCapacity: round 0
        // pushes one event, and no round can overfill a queue the previous round emptied.
        const std::uint32_t count = 1 + static_cast<std::uint32_t>(round * 37) % MidiEventQueue::kCapacity;
        const std::uint32_t first = next;
        for (std::uint32_t i = 0; i < count; ++i)
            ASSERT_TRUE(queue.push(numbered(next++)));
        const std::vector<std::uint32_t> words = drainWords(queue);
        ASSERT_EQ(words.size(), count) << round;
        for (std::uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(words[i], first + i) << round;
    }

    ASSERT_TRUE(queue.push(numbered(1)));
    ASSERT_TRUE(queue.push(numbered(2)));
    std::vector<std::uint32_t> seen;
    // drain must not chase events its own handler adds, or this handler, which pushes one for each
    // one it sees, would keep it going.
    const std::uint32_t handled = queue.drain([&](const MidiEvent& e) {
        seen.push_back(e.word);
        queue.push(numbered(e.word + 100));
    });
    EXPECT_EQ(handled, 2u);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(drainWords(queue), (std::vector<std::uint32_t>{101, 102})) << "pushed while draining: the next drain";
}

// Producers push numbered events while one consumer drains under the real-time guard: every event
// arrives exactly once unless the queue was full, and each producer's events arrive in the order
// it pushed them.
TEST(MidiEventQueue, ManyProducersOneConsumerLoseNothingButWhatFoundItFull)
{
    constexpr int kProducers = 4;
    constexpr std::uint32_t kEach = 20000;
    MidiEventQueue queue;
    std::atomic<int> running{kProducers};
    std::vector<std::uint32_t> pushed(kProducers, 0);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            std::uint32_t accepted = 0;
            for (std::uint32_t i = 0; i < kEach; ++i)
                accepted += queue.push(numbered(i, p)) ? 1u : 0u;
            pushed[static_cast<std::size_t>(p)] = accepted;
            running.fetch_sub(1);
        });
    }
    std::vector<std::uint32_t> received(kProducers, 0);
    std::vector<std::int64_t> last(kProducers, -1);
    bool ordered = true;
    auto handle = [&](const MidiEvent& e) {
        const auto p = static_cast<std::size_t>(e.port);
        // Starting last at -1 lets word 0 pass. The strict comparison catches repeats and
        // reordering but allows gaps, since a refused push leaves one; the totals at the end catch
        // real losses.
        ordered = ordered && static_cast<std::int64_t>(e.word) > last[p];
        last[p] = e.word;
        ++received[p];
    };
    for (;;) {
        // The counter is read before draining: a producer decrements it after its last push, so a
        // zero here means everything accepted is already queued for the drain below. Read
        // afterwards, it could end the loop with events still waiting.
        const bool finished = running.load() == 0;
        {
            platform::RealtimeScope realtime;
            queue.drain(handle);
        }
        if (finished)
            break;
    }
    for (std::thread& t : producers)
        t.join();
    queue.drain(handle);
    EXPECT_TRUE(ordered);
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(received[static_cast<std::size_t>(p)], pushed[static_cast<std::size_t>(p)]) << "producer " << p;
}
