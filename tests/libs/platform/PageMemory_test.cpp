#include "platform/PageMemory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

// Whether the first page of memory is still mapped (msync answers ENOMEM for unmapped memory).
bool Mapped(void* memory)
{
    return ::msync(memory, 4096, MS_ASYNC) == 0 || errno != ENOMEM;
}

// Sizes here are odd multiples of a mebibyte, which nothing else in this suite asks for, so the
// kept spans are the ones these tests gave back.
TEST(PageMemoryBulk, AGivenBackBufferServesTheNextRequestOfAboutItsSize)
{
    void* first = platform::allocateBulk(6 * kMiB - 100);
    ASSERT_NE(first, nullptr);
    std::memset(first, 0x5a, 6 * kMiB - 100);
    platform::releaseBulk(first, 6 * kMiB - 100);

    // Far smaller: the kept span would waste more than a quarter, so a fresh one comes.
    void* small = platform::allocateBulk(3 * kMiB);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(small, first);
    // Larger than the kept span: fresh as well.
    void* large = platform::allocateBulk(7 * kMiB);
    ASSERT_NE(large, nullptr);
    EXPECT_NE(large, first);
    std::memset(large, 1, 7 * kMiB);

    void* again = platform::allocateBulk(6 * kMiB);
    EXPECT_EQ(again, first);
    std::memset(again, 2, 6 * kMiB); // the whole request is writable
    platform::releaseBulk(again, 6 * kMiB);
    platform::releaseBulk(large, 7 * kMiB);
    platform::releaseBulk(small, 3 * kMiB);
}

TEST(PageMemoryBulk, KeepsABoundedAmountAndGivesTheOldestBack)
{
    // Above the bound on its own: unmapped at once.
    void* huge = platform::allocateBulk(65 * kMiB);
    ASSERT_NE(huge, nullptr);
    platform::releaseBulk(huge, 65 * kMiB);
    EXPECT_FALSE(Mapped(huge));

    // More spans than are kept: the first ones given back are unmapped, the last one stays.
    std::vector<void*> spans;
    for (int i = 0; i < 6; ++i) {
        spans.push_back(platform::allocateBulk(9 * kMiB));
        ASSERT_NE(spans.back(), nullptr);
    }
    for (void* span : spans)
        platform::releaseBulk(span, 9 * kMiB);
    EXPECT_FALSE(Mapped(spans[0]));
    EXPECT_FALSE(Mapped(spans[1]));
    EXPECT_FALSE(Mapped(spans[2]));
    EXPECT_TRUE(Mapped(spans[5]));
}

TEST(PageMemoryBulk, ThreadsNeverShareAKeptSpan)
{
    // Each thread fills what it got with its own byte and checks it is still there: a span
    // handed to two threads at once shows as the other thread's byte.
    std::vector<std::thread> threads;
    std::vector<int> damaged(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &damaged] {
            const std::size_t bytes = 4 * kMiB + static_cast<std::size_t>(t) * 4096;
            for (int round = 0; round < 50; ++round) {
                auto* memory = static_cast<unsigned char*>(platform::allocateBulk(bytes));
                if (memory == nullptr) {
                    ++damaged[static_cast<std::size_t>(t)];
                    continue;
                }
                const auto mark = static_cast<unsigned char>(t + 1);
                for (std::size_t i = 0; i < bytes; i += 4096)
                    memory[i] = mark;
                std::this_thread::yield();
                for (std::size_t i = 0; i < bytes; i += 4096)
                    if (memory[i] != mark) {
                        ++damaged[static_cast<std::size_t>(t)];
                        break;
                    }
                platform::releaseBulk(memory, bytes);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(damaged, std::vector<int>(4, 0));
}

} // namespace
