#pragma once
// Two-level segregated fit allocator: constant-time allocation and free over caller-owned memory.
// A control structure lives at the start of memory the caller provides; pools add more memory.
// The allocator takes no lock and never calls the system: each control structure is used by one
// thread at a time, under its owner's lock (the real-time pools).

#include <cstddef>
#include <cstdint>
#include <cstring>

using tlsf_t = void*;
using tlsf_pool_t = void*;

// Bytes of the control structure at the start of the memory given to tlsf_create.
constexpr std::size_t tlsf_size() noexcept { return 6536; }
// Alignment of block sizes, payloads and the memory handed in.
constexpr std::size_t tlsf_align_size() noexcept { return 8; }
constexpr std::size_t tlsf_block_size_min() noexcept { return 24; }
constexpr std::size_t tlsf_block_size_max() noexcept { return std::size_t(1) << 32; }
// Bytes of every pool taken by the closing sentinel block.
constexpr std::size_t tlsf_pool_overhead() noexcept { return 16; }
// Bytes a used block costs beyond its payload.
constexpr std::size_t tlsf_alloc_overhead() noexcept { return 8; }

// Null when memory is not 8-byte aligned (a message goes to standard output).
tlsf_t tlsf_create(void* memory) noexcept;
// Control structure at the start of memory, the rest as its first pool. Null when memory is
// misaligned or too small to hold the control structure; the control comes back without a pool
// when the rest is refused by tlsf_add_pool.
tlsf_t tlsf_create_with_pool(void* memory, std::size_t bytes) noexcept;
void tlsf_destroy(tlsf_t control) noexcept;

// Null (with a message on standard output) for misaligned memory or a usable size outside
// [24, 2^32).
tlsf_pool_t tlsf_add_pool(tlsf_t control, void* memory, std::size_t bytes) noexcept;

// Null for size 0, sizes of 2^32 or more, alignments that are not a power of two, or when no free
// block fits. Alignment 0 means the natural 8.
void* tlsf_memalign(tlsf_t control, std::size_t alignment, std::size_t size) noexcept;
void tlsf_free(tlsf_t control, void* pointer) noexcept;

// Usable bytes of an allocated block; 0 for null. Inline, as the real-time pools ask it on every
// allocation and free: the block's size word sits just below the payload, its low two bits flags
// (Tlsf.cpp checks this layout).
inline std::size_t tlsf_block_size(void* pointer) noexcept
{
    if (!pointer)
        return 0;
    std::size_t word;
    std::memcpy(&word, static_cast<const char*>(pointer) - sizeof word, sizeof word);
    return word & ~std::size_t(3);
}
