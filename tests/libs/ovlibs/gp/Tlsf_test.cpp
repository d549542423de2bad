#include "gp/Tlsf.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Heap memory of exactly the given size, 8-byte aligned, so ASan flags any write past it.
struct Buffer {
    explicit Buffer(std::size_t bytes) : words(new std::uint64_t[(bytes + 7) / 8]), size(bytes) {}
    void* data() const { return words.get(); }
    std::unique_ptr<std::uint64_t[]> words;
    std::size_t size;
};

struct Heap {
    explicit Heap(std::size_t poolBytes) : control(tlsf_size()), pool(poolBytes)
    {
        tlsf = tlsf_create(control.data());
        added = tlsf_add_pool(tlsf, pool.data(), poolBytes);
    }
    Buffer control;
    Buffer pool;
    tlsf_t tlsf = nullptr;
    tlsf_pool_t added = nullptr;
};

bool isAligned(const void* p, std::size_t alignment)
{
    return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

// Allocates until the heap refuses, largest steps first; returns what it took.
std::vector<void*> exhaust(tlsf_t tlsf)
{
    std::vector<void*> taken;
    for (std::size_t step : {4096u, 1000u, 24u})
        while (void* p = tlsf_memalign(tlsf, 8, step))
            taken.push_back(p);
    return taken;
}

const std::string kSizeMessage = "tlsf_add_pool: Memory size must be between 0x28 and 0x100000000 bytes.\n";

} // namespace

TEST(Tlsf, MisalignedMemoryIsRefusedWithMessage)
{
    Buffer control(tlsf_size() + 8);
    char* odd = static_cast<char*>(control.data()) + 4;

    testing::internal::CaptureStdout();
    EXPECT_EQ(tlsf_create(odd), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tlsf_create: Memory must be aligned to 8 bytes.\n");

    Heap heap(4096);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tlsf_add_pool(heap.tlsf, static_cast<char*>(heap.pool.data()) + 4, 1024), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tlsf_add_pool: Memory must be aligned by 8 bytes.\n");
}

TEST(Tlsf, PoolSizeLimits)
{
    struct Case {
        std::size_t bytes;
        bool accepted;
    };
    for (const Case& c : {Case{40, true}, Case{47, true}, Case{39, false}, Case{16, false}, Case{0, false}}) {
        SCOPED_TRACE(c.bytes);
        Buffer control(tlsf_size());
        Buffer pool(std::max<std::size_t>(c.bytes, 8));
        tlsf_t tlsf = tlsf_create(control.data());
        testing::internal::CaptureStdout();
        const bool accepted = tlsf_add_pool(tlsf, pool.data(), c.bytes) != nullptr;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(out, c.accepted ? "" : kSizeMessage);
    }
}

TEST(Tlsf, SmallestPoolHoldsOneMinimumBlock)
{
    Heap heap(40);
    ASSERT_NE(heap.added, nullptr);
    void* p = tlsf_memalign(heap.tlsf, 8, 24);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tlsf_block_size(p), 24u);
    std::memset(p, 0xAB, 24);
    EXPECT_EQ(tlsf_memalign(heap.tlsf, 8, 1), nullptr);
    tlsf_free(heap.tlsf, p);
    EXPECT_NE(tlsf_memalign(heap.tlsf, 8, 1), nullptr);
}

// A usable size of exactly 2^32 would land in a first-level class past the control's tables.
TEST(Tlsf, PoolOfFourGibibytesIsRefused)
{
    const std::size_t span = (std::size_t(1) << 32) + 4096;
    void* memory = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        GTEST_SKIP() << "cannot reserve 4 GiB of address space";

    Buffer control(tlsf_size());
    tlsf_t tlsf = tlsf_create(control.data());
    testing::internal::CaptureStdout();
    EXPECT_EQ(tlsf_add_pool(tlsf, memory, (std::size_t(1) << 32) + 16), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kSizeMessage);

    // One word less is the largest pool; a large block comes from it and goes back whole.
    ASSERT_NE(tlsf_add_pool(tlsf, memory, (std::size_t(1) << 32) + 8), nullptr);
    void* big = tlsf_memalign(tlsf, 8, std::size_t(3) << 30);
    ASSERT_NE(big, nullptr);
    void* small = tlsf_memalign(tlsf, 64, 100);
    ASSERT_NE(small, nullptr);
    tlsf_free(tlsf, big);
    tlsf_free(tlsf, small);
    EXPECT_NE(tlsf_memalign(tlsf, 8, std::size_t(3) << 30), nullptr);
    munmap(memory, span);
}

TEST(Tlsf, RefusedRequests)
{
    Heap heap(64 * 1024);
    EXPECT_EQ(tlsf_memalign(heap.tlsf, 8, 0), nullptr);
    EXPECT_EQ(tlsf_memalign(heap.tlsf, 8, std::size_t(1) << 32), nullptr);
    EXPECT_EQ(tlsf_memalign(heap.tlsf, 8, (std::size_t(1) << 32) - 1), nullptr);
    EXPECT_EQ(tlsf_memalign(heap.tlsf, 48, 100), nullptr);
    EXPECT_EQ(tlsf_memalign(heap.tlsf, 8, 64 * 1024), nullptr);
    EXPECT_EQ(tlsf_block_size(nullptr), 0u);
    tlsf_free(heap.tlsf, nullptr);
    // The refusals took nothing: the pool still serves a large block.
    EXPECT_NE(tlsf_memalign(heap.tlsf, 8, 48 * 1024), nullptr);
}

TEST(Tlsf, CreateWithPoolUsesTheRestAsPool)
{
    Buffer memory(tlsf_size() + 4096);
    tlsf_t tlsf = tlsf_create_with_pool(memory.data(), memory.size);
    ASSERT_EQ(tlsf, memory.data());
    void* p = tlsf_memalign(tlsf, 8, 3000);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(static_cast<char*>(p), static_cast<char*>(memory.data()) + tlsf_size());
    EXPECT_LE(static_cast<char*>(p) + 3000, static_cast<char*>(memory.data()) + memory.size);

    // Too small for the control structure: refused rather than written past.
    Buffer tiny(tlsf_size() - 8);
    EXPECT_EQ(tlsf_create_with_pool(tiny.data(), tiny.size), nullptr);
}

TEST(Tlsf, AlignedBlocksAreAlignedAndDoNotOverlap)
{
    Heap heap(256 * 1024);
    struct Block {
        unsigned char* p;
        std::size_t size;
        unsigned char fill;
    };
    std::vector<Block> blocks;
    unsigned char fill = 1;
    for (std::size_t alignment : {0u, 8u, 16u, 32u, 64u, 128u, 4096u}) {
        for (std::size_t size : {1u, 24u, 25u, 100u, 255u, 256u, 1000u, 5000u}) {
            SCOPED_TRACE(testing::Message() << "alignment " << alignment << " size " << size);
            auto* p = static_cast<unsigned char*>(tlsf_memalign(heap.tlsf, alignment, size));
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(isAligned(p, std::max<std::size_t>(alignment, 8)));
            EXPECT_GE(tlsf_block_size(p), std::max<std::size_t>(size, 24));
            EXPECT_EQ(tlsf_block_size(p) % 8, 0u);
            std::memset(p, fill, tlsf_block_size(p));
            blocks.push_back({p, tlsf_block_size(p), fill++});
        }
    }
    std::mt19937 rng(7);
    std::shuffle(blocks.begin(), blocks.end(), rng);
    for (const Block& b : blocks) {
        EXPECT_EQ(std::count(b.p, b.p + b.size, b.fill), std::ptrdiff_t(b.size));
        tlsf_free(heap.tlsf, b.p);
    }
    // Everything merged back: nearly the whole pool is one block again.
    EXPECT_NE(tlsf_memalign(heap.tlsf, 8, 240 * 1024), nullptr);
}

TEST(Tlsf, AdjacentFreeBlocksMergeInEitherOrder)
{
    for (bool firstLowerBlock : {true, false}) {
        SCOPED_TRACE(firstLowerBlock ? "lower first" : "upper first");
        Heap heap(16 * 1024);
        void* guardBefore = tlsf_memalign(heap.tlsf, 8, 100);
        void* a = tlsf_memalign(heap.tlsf, 8, 1000);
        void* b = tlsf_memalign(heap.tlsf, 8, 1000);
        void* guardAfter = tlsf_memalign(heap.tlsf, 8, 100);
        ASSERT_TRUE(guardBefore && a && b && guardAfter);
        ASSERT_EQ(static_cast<char*>(b), static_cast<char*>(a) + tlsf_block_size(a) + tlsf_alloc_overhead());
        std::vector<void*> rest = exhaust(heap.tlsf);

        tlsf_free(heap.tlsf, firstLowerBlock ? a : b);
        tlsf_free(heap.tlsf, firstLowerBlock ? b : a);
        // Neither block alone holds this; the merged one (2 x 1000 + 8) does.
        void* merged = tlsf_memalign(heap.tlsf, 8, 1984);
        EXPECT_EQ(merged, a);
        EXPECT_GE(tlsf_block_size(merged), 1984u);
    }
}

TEST(Tlsf, RandomChurnKeepsContentsAndCoalescesFully)
{
    Heap heap(1024 * 1024);
    Buffer extra(64 * 1024);
    ASSERT_NE(tlsf_add_pool(heap.tlsf, extra.data(), extra.size), nullptr);

    struct Live {
        unsigned char* p;
        std::size_t size;
        unsigned char fill;
    };
    std::vector<Live> live;
    std::mt19937 rng(12345);
    std::uniform_int_distribution<std::size_t> sizeDist(1, 6000);
    std::uniform_int_distribution<int> alignDist(3, 8);
    auto check = [](const Live& l) {
        return std::count(l.p, l.p + l.size, l.fill) == std::ptrdiff_t(l.size);
    };
    for (int step = 0; step < 20000; ++step) {
        const bool doAlloc = live.empty() || (rng() % 100) < 55;
        if (doAlloc) {
            const std::size_t size = sizeDist(rng);
            const std::size_t alignment = std::size_t(1) << alignDist(rng);
            auto* p = static_cast<unsigned char*>(tlsf_memalign(heap.tlsf, alignment, size));
            if (!p)
                continue;
            ASSERT_TRUE(isAligned(p, alignment));
            const auto fill = static_cast<unsigned char>(rng());
            std::memset(p, fill, size);
            live.push_back({p, size, fill});
        } else {
            const std::size_t i = rng() % live.size();
            ASSERT_TRUE(check(live[i])) << "step " << step;
            tlsf_free(heap.tlsf, live[i].p);
            live[i] = live.back();
            live.pop_back();
        }
    }
    for (const Live& l : live) {
        ASSERT_TRUE(check(l));
        tlsf_free(heap.tlsf, l.p);
    }
    EXPECT_NE(tlsf_memalign(heap.tlsf, 8, 1000 * 1024), nullptr);
    EXPECT_NE(tlsf_memalign(heap.tlsf, 8, 60 * 1024), nullptr);
}
