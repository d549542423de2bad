#include "gp/SharedAudioObjectBase.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A table whose words must all agree; a reader that sees mixed words read a torn or freed table.
struct Table {
    static constexpr int kWords = 64;
    explicit Table(std::uint32_t v) { for (auto& w : words) w = v; }
    ~Table() { for (auto& w : words) w = 0xDEADBEEF; }
    std::uint32_t words[kWords];
};

using Shared = OV::GP::SharedAudioObjectBase<Table>;

TEST(SharedAudioObjectBase, ExchangeWhileIdleFlipsAndReturnsTheFormerObjectInOrder)
{
    OV::GP::SharedAudioObjectSync sync;
    Shared shared(&sync);
    Table a(1), b(2);

    EXPECT_EQ(shared.exchange(&a), nullptr);
    EXPECT_EQ(shared.acquire(), &a);
    shared.release();
    EXPECT_EQ(shared.exchange(&b), &a);
    EXPECT_EQ(shared.exchange(nullptr), &b);
    EXPECT_EQ(shared.acquire(), nullptr); // no table published
    shared.release();
    EXPECT_EQ(shared.state() & ~Shared::kIndexBit, 0u);
}

TEST(SharedAudioObjectBase, AWriterWaitsUntilTheAudioSideLetsGoAndTheNextUseSeesTheNewObject)
{
    OV::GP::SharedAudioObjectSync sync;
    Shared shared(&sync);
    Table a(1), b(2);
    shared.exchange(&a);

    Table* held = shared.acquire();
    ASSERT_EQ(held, &a);
    std::atomic<Table*> returned{nullptr};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        returned = shared.exchange(&b);
        done = true;
    });
    // The writer flags itself with bit 9 and must not return while the table is held. It leaves
    // the flip to the reader: had it flipped as well, the reader's flip on leaving would bring
    // back the table the writer is about to free.
    while ((shared.state() & Shared::kWriterBit) == 0)
        std::this_thread::yield();
    EXPECT_FALSE(done.load());
    EXPECT_EQ(held->words[0], 1u);
    shared.release();
    writer.join();

    EXPECT_EQ(returned.load(), &a);
    EXPECT_EQ(shared.acquire(), &b);
    shared.release();
    EXPECT_EQ(shared.state() & (Shared::kInUseBit | Shared::kWriterBit), 0u);
}

TEST(SharedAudioObjectBase, AReaderThreadNeverSeesATornOrFreedTableWhileWritersHandOver)
{
    OV::GP::SharedAudioObjectSync sync;
    Shared shared(&sync);
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::atomic<std::uint64_t> uses{0};

    std::thread audio([&] {
        // The guard aborts on any wait or heap call of the audio side's acquire and release.
        platform::RealtimeScope realtime;
        while (!stop.load(std::memory_order_relaxed)) {
            OV::GP::SharedAudioObjectUse<Table> use(shared);
            if (use) {
                const std::uint32_t first = use->words[0];
                for (std::uint32_t w : use->words)
                    if (w != first || w == 0xDEADBEEF)
                        ++badReads;
            }
            ++uses;
        }
    });

    // Two writers on the shared sync, as two instruments of one engine would be.
    auto writerBody = [&](std::uint32_t base) {
        for (std::uint32_t i = 1; i <= 2000; ++i)
            delete shared.exchange(new Table(base + i));
    };
    std::thread w1(writerBody, 0u), w2(writerBody, 100000u);
    w1.join();
    w2.join();
    while (uses.load() < 1000)
        std::this_thread::yield();
    stop = true;
    audio.join();
    delete shared.exchange(nullptr);

    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(shared.peek(), nullptr);
}

} // namespace
