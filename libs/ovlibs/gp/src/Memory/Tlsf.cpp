/*
 * Allocates from memory the caller supplies, in a bounded number of steps whatever the number of
 * blocks. Free blocks sit in lists by size class, and two levels of bitmaps tell which lists hold
 * something. Blocks also lie back to back in memory, so a freed block can merge with its free
 * neighbours. tlsf_create sets up the control structure, tlsf_add_pool gives it memory, and
 * tlsf_memalign and tlsf_free then take and return blocks. Nothing here locks, so callers must
 * serialise calls on one control.
 */
#include "gp/Tlsf.h"

#include <cstddef>
#include <cstdio>

namespace {

constexpr unsigned kAlignLog2 = 3;
constexpr std::size_t kAlign = std::size_t(1) << kAlignLog2;
constexpr unsigned kSlLog2 = 5;
constexpr unsigned kSlCount = 1u << kSlLog2;
constexpr unsigned kFlMax = 32;
// Gives 8, so sizes below 256 share first-level row 0, split into 32 lists 8 bytes apart. Each row
// above covers one power of two, again split in 32.
constexpr unsigned kFlShift = kSlLog2 + kAlignLog2;
constexpr unsigned kFlCount = kFlMax - kFlShift + 1;
constexpr std::size_t kSmallBlock = std::size_t(1) << kFlShift;

// Sizes are multiples of 8, which leaves the low bits of the size word for these flags.
constexpr std::size_t kFreeBit = 1;
constexpr std::size_t kPrevFreeBit = 2;

// The size word is the only part of the header a used block keeps; prevPhys belongs to the
// previous block's payload and is valid only while that block is free.
struct BlockHeader {
    BlockHeader* prevPhys;
    std::size_t size;
    BlockHeader* nextFree;
    BlockHeader* prevFree;
};

// A used block costs one word, because the prevPhys of the block behind it overlaps the end of its
// payload.
constexpr std::size_t kHeaderOverhead = sizeof(std::size_t);
// The payload starts right after the size word, so nextFree and prevFree lie inside it and exist
// only while the block is free.
constexpr std::size_t kStartOffset = sizeof(BlockHeader*) + sizeof(std::size_t);
// 24 bytes: room for both list links and for the prevPhys of the following block once this one is
// freed.
constexpr std::size_t kBlockMin = sizeof(BlockHeader) - sizeof(BlockHeader*);
constexpr std::size_t kBlockMax = std::size_t(1) << kFlMax;

// Lists end in nullBlock instead of a null pointer. A bit in slBitmap is set exactly when its list
// is not empty, and a bit in flBitmap exactly when its slBitmap word is not zero.
struct Control {
    BlockHeader nullBlock;
    std::uint32_t flBitmap;
    std::uint32_t slBitmap[kFlCount];
    BlockHeader* blocks[kFlCount][kSlCount];
};

static_assert(sizeof(BlockHeader) == 32);
static_assert(kFlCount == 25);
static_assert(kBlockMin == tlsf_block_size_min());
static_assert(kBlockMax == tlsf_block_size_max());
static_assert(sizeof(Control) == tlsf_size());
static_assert(2 * kHeaderOverhead == tlsf_pool_overhead());
static_assert(kHeaderOverhead == tlsf_alloc_overhead());
static_assert(kAlign == tlsf_align_size());
// The inline tlsf_block_size in the header reads the size word right below the payload and
// masks these two flags.
static_assert(offsetof(BlockHeader, size) + sizeof(std::size_t) == kStartOffset);
static_assert((kFreeBit | kPrevFreeBit) == 3);

// x must not be 0, for which the builtin is undefined; 300 gives 8.
inline unsigned flsSize(std::size_t x) noexcept { return 63u - unsigned(__builtin_clzll(x)); }
inline unsigned ffs32(std::uint32_t x) noexcept { return unsigned(__builtin_ctz(x)); }

// align must be a power of two, as the mask depends on it.
inline std::size_t alignUp(std::size_t x, std::size_t align) noexcept { return (x + (align - 1)) & ~(align - 1); }
inline std::size_t alignDown(std::size_t x, std::size_t align) noexcept { return x - (x & (align - 1)); }
inline bool isAligned(const void* p, std::size_t align) noexcept
{
    return (reinterpret_cast<std::uintptr_t>(p) & (align - 1)) == 0;
}

inline std::size_t blockSize(const BlockHeader* b) noexcept { return b->size & ~(kFreeBit | kPrevFreeBit); }
// Keeps both flags, which describe this block and its predecessor and not the size.
inline void setSize(BlockHeader* b, std::size_t size) noexcept
{
    b->size = size | (b->size & (kFreeBit | kPrevFreeBit));
}
inline bool isFree(const BlockHeader* b) noexcept { return (b->size & kFreeBit) != 0; }
inline void setFree(BlockHeader* b) noexcept { b->size |= kFreeBit; }
inline void setUsed(BlockHeader* b) noexcept { b->size &= ~kFreeBit; }
inline bool isPrevFree(const BlockHeader* b) noexcept { return (b->size & kPrevFreeBit) != 0; }
inline void setPrevFree(BlockHeader* b) noexcept { b->size |= kPrevFreeBit; }
inline void setPrevUsed(BlockHeader* b) noexcept { b->size &= ~kPrevFreeBit; }

inline BlockHeader* fromPtr(void* p) noexcept
{
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(p) - kStartOffset);
}
inline void* toPtr(BlockHeader* b) noexcept { return reinterpret_cast<char*>(b) + kStartOffset; }
inline BlockHeader* offsetToBlock(void* p, std::ptrdiff_t offset) noexcept
{
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(p) + offset);
}
// With a payload at 0x1000 and size 64, the next header starts at 0x1038 and its payload at
// 0x1048. The pool's end sentinel has no next block.
inline BlockHeader* blockNext(BlockHeader* b) noexcept
{
    return offsetToBlock(toPtr(b), std::ptrdiff_t(blockSize(b) - kHeaderOverhead));
}
// Writes into the last word of b's payload, so b must not be in use by a caller.
inline BlockHeader* linkNext(BlockHeader* b) noexcept
{
    BlockHeader* next = blockNext(b);
    next->prevPhys = b;
    return next;
}
// The free state is stored twice, here and in the next block's flag, and both must agree for
// merging to work.
inline void markAsFree(BlockHeader* b) noexcept
{
    setPrevFree(linkNext(b));
    setFree(b);
}
inline void markAsUsed(BlockHeader* b) noexcept
{
    setPrevUsed(blockNext(b));
    setUsed(b);
}

inline void mappingInsert(std::size_t size, unsigned& fl, unsigned& sl) noexcept
{
    if (size < kSmallBlock) {
        fl = 0;
        sl = unsigned(size / (kSmallBlock / kSlCount));
    } else {
        // For 300 the top bit is 8, 300 >> 3 is 37, and removing the leading bit with the xor
        // leaves sl 5 in row 1. That list holds sizes 296 to 303.
        const unsigned top = flsSize(size);
        sl = unsigned(size >> (top - kSlLog2)) ^ kSlCount;
        fl = top - (kFlShift - 1);
    }
}

// Rounds up to the next list boundary so that every block of the found list fits.
inline void mappingSearch(std::size_t size, unsigned& fl, unsigned& sl) noexcept
{
    // A request for 300 becomes 307 and maps to list 6, which starts at 304; list 5 might hold a
    // block of 296. An exact boundary such as 304 stays in its own list.
    if (size >= kSmallBlock)
        size += (std::size_t(1) << (flsSize(size) - kSlLog2)) - 1;
    mappingInsert(size, fl, sl);
}

BlockHeader* searchSuitable(Control* c, unsigned& fl, unsigned& sl) noexcept
{
    // Keeps only lists at or above sl. If the row has none, any block of a higher row is large
    // enough, so the lowest set bit there is taken.
    std::uint32_t slMap = c->slBitmap[fl] & (~0u << sl);
    if (!slMap) {
        // The guard avoids a shift by 32, which is undefined.
        const std::uint32_t flMap = fl + 1 < 32 ? c->flBitmap & (~0u << (fl + 1)) : 0;
        if (!flMap)
            return nullptr;
        fl = ffs32(flMap);
        slMap = c->slBitmap[fl];
    }
    sl = ffs32(slMap);
    return c->blocks[fl][sl];
}

// fl and sl must name the list b is really on, or the head and the bitmaps are not updated. At
// either end the neighbour is nullBlock, so the link writes need no null test.
void removeFree(Control* c, BlockHeader* b, unsigned fl, unsigned sl) noexcept
{
    BlockHeader* prev = b->prevFree;
    BlockHeader* next = b->nextFree;
    next->prevFree = prev;
    prev->nextFree = next;
    // The bits are cleared from the inside out: first the list's bit, then the row's once no list
    // in it is left.
    if (c->blocks[fl][sl] == b) {
        c->blocks[fl][sl] = next;
        if (next == &c->nullBlock) {
            c->slBitmap[fl] &= ~(1u << sl);
            if (!c->slBitmap[fl])
                c->flBitmap &= ~(1u << fl);
        }
    }
}

void insertFree(Control* c, BlockHeader* b, unsigned fl, unsigned sl) noexcept
{
    BlockHeader* current = c->blocks[fl][sl];
    b->nextFree = current;
    b->prevFree = &c->nullBlock;
    current->prevFree = b;
    c->blocks[fl][sl] = b;
    c->flBitmap |= 1u << fl;
    c->slBitmap[fl] |= 1u << sl;
}

// Finds the list from the current size, so a block must be removed before its size changes.
void blockRemove(Control* c, BlockHeader* b) noexcept
{
    unsigned fl, sl;
    mappingInsert(blockSize(b), fl, sl);
    removeFree(c, b, fl, sl);
}

void blockInsert(Control* c, BlockHeader* b) noexcept
{
    unsigned fl, sl;
    mappingInsert(blockSize(b), fl, sl);
    insertFree(c, b, fl, sl);
}

// The rest must hold a complete free block: with size 64 the block needs 96 bytes, which leaves 96
// - 64 - 8 = 24, the minimum.
inline bool canSplit(const BlockHeader* b, std::size_t size) noexcept { return blockSize(b) >= sizeof(BlockHeader) + size; }

// Cuts b down to size; the rest becomes a free block right behind it.
BlockHeader* split(BlockHeader* b, std::size_t size) noexcept
{
    BlockHeader* remaining = offsetToBlock(toPtr(b), std::ptrdiff_t(size - kHeaderOverhead));
    // The new size word comes out of the old payload: cutting 200 to 64 leaves 128.
    const std::size_t remainSize = blockSize(b) - (size + kHeaderOverhead);
    // A plain assignment, as the word is old payload and has no flags worth keeping. The caller
    // sets the previous-free flag when b stays free.
    remaining->size = remainSize;
    setSize(b, size);
    markAsFree(remaining);
    return remaining;
}

// b must directly follow prev. Its size word becomes payload, hence the extra 8 bytes, and
// linkNext points the block behind at the merged one.
BlockHeader* absorb(BlockHeader* prev, BlockHeader* b) noexcept
{
    prev->size += blockSize(b) + kHeaderOverhead;
    linkNext(prev);
    return prev;
}

BlockHeader* mergePrev(Control* c, BlockHeader* b) noexcept
{
    // prevPhys may be read only under this flag; otherwise the word is payload of the used block
    // in front.
    if (isPrevFree(b)) {
        BlockHeader* prev = b->prevPhys;
        blockRemove(c, prev);
        b = absorb(prev, b);
    }
    return b;
}

BlockHeader* mergeNext(Control* c, BlockHeader* b) noexcept
{
    BlockHeader* next = blockNext(b);
    // The used, zero-size sentinel stops merging at the end of the pool.
    if (isFree(next)) {
        blockRemove(c, next);
        b = absorb(b, next);
    }
    return b;
}

void trimFree(Control* c, BlockHeader* b, std::size_t size) noexcept
{
    if (canSplit(b, size)) {
        BlockHeader* remaining = split(b, size);
        // b still counts as free here, so the remainder gets a valid prevPhys; markAsUsed later
        // clears its flag.
        linkNext(b);
        setPrevFree(remaining);
        blockInsert(c, remaining);
    }
}

// Gives the leading gap back as a free block; the returned block starts at the aligned payload.
BlockHeader* trimFreeLeading(Control* c, BlockHeader* b, std::size_t gap) noexcept
{
    BlockHeader* remaining = b;
    if (canSplit(b, gap)) {
        // Cutting at gap - 8 puts the remainder's payload exactly gap bytes further on, because
        // its own size word takes the other 8. A gap of 32 leaves a leading block of 24.
        remaining = split(b, gap - kHeaderOverhead);
        setPrevFree(remaining);
        linkNext(b);
        blockInsert(c, b);
    }
    return remaining;
}

// The block comes back off its list but still marked free, as trimming expects.
BlockHeader* locateFree(Control* c, std::size_t size) noexcept
{
    if (!size)
        return nullptr;
    unsigned fl, sl;
    mappingSearch(size, fl, sl);
    // Rounding up can push a size just below 2^32 into row 25, one past the table.
    if (fl >= kFlCount)
        return nullptr;
    BlockHeader* b = searchSuitable(c, fl, sl);
    if (b)
        removeFree(c, b, fl, sl);
    return b;
}

void* prepareUsed(Control* c, BlockHeader* b, std::size_t size) noexcept
{
    if (!b)
        return nullptr;
    // Trimming comes first so that markAsUsed updates the flag of the block that ends up directly
    // behind.
    trimFree(c, b, size);
    markAsUsed(b);
    return toPtr(b);
}

// 0 when the request cannot be served: sizes are multiples of the alignment, at least the
// minimum block and below the maximum.
inline std::size_t adjustRequest(std::size_t size, std::size_t align) noexcept
{
    // Testing the limit first keeps the rounding from wrapping. With alignment 8, a request for 1
    // byte becomes 24 and one for 100 becomes 104.
    if (!size || size >= kBlockMax)
        return 0;
    const std::size_t aligned = alignUp(size, align);
    if (aligned >= kBlockMax)
        return 0;
    return aligned < kBlockMin ? kBlockMin : aligned;
}

} // namespace

tlsf_t tlsf_create(void* memory) noexcept
{
    if (!memory || !isAligned(memory, kAlign)) {
        std::printf("tlsf_create: Memory must be aligned to %u bytes.\n", unsigned(kAlign));
        return nullptr;
    }
    Control* c = static_cast<Control*>(memory);
    c->nullBlock.prevPhys = nullptr;
    c->nullBlock.size = 0;
    // nullBlock links to itself, and every list head starts out pointing at it, so insertion and
    // removal can write through it.
    c->nullBlock.nextFree = &c->nullBlock;
    c->nullBlock.prevFree = &c->nullBlock;
    c->flBitmap = 0;
    for (unsigned i = 0; i < kFlCount; ++i) {
        c->slBitmap[i] = 0;
        for (unsigned j = 0; j < kSlCount; ++j)
            c->blocks[i][j] = &c->nullBlock;
    }
    return c;
}

tlsf_t tlsf_create_with_pool(void* memory, std::size_t bytes) noexcept
{
    // Smaller memory cannot even hold the control structure.
    if (bytes < tlsf_size())
        return nullptr;
    tlsf_t control = tlsf_create(memory);
    if (control)
        tlsf_add_pool(control, static_cast<char*>(memory) + tlsf_size(), bytes - tlsf_size());
    return control;
}

// There is nothing to release, since the control structure and pools live in the caller's memory.
void tlsf_destroy(tlsf_t) noexcept {}

tlsf_pool_t tlsf_add_pool(tlsf_t control, void* memory, std::size_t bytes) noexcept
{
    if (!control)
        return nullptr;
    if (!memory || !isAligned(memory, kAlign)) {
        std::printf("tlsf_add_pool: Memory must be aligned by %u bytes.\n", unsigned(kAlign));
        return nullptr;
    }
    // Two words: the first block's size and the sentinel's size.
    const std::size_t overhead = tlsf_pool_overhead();
    const std::size_t poolBytes = bytes > overhead ? alignDown(bytes - overhead, kAlign) : 0;
    // A block of exactly 2^32 bytes would index a first-level class past the table.
    if (poolBytes < kBlockMin || poolBytes >= kBlockMax) {
        std::printf("tlsf_add_pool: Memory size must be between 0x%x and 0x%x00 bytes.\n",
                    unsigned(overhead + kBlockMin), unsigned((overhead + kBlockMax) / 256));
        return nullptr;
    }

    // The first block's header starts one word before the memory: its prevPhys is never read,
    // since the block is marked as having no free predecessor.
    BlockHeader* block = offsetToBlock(memory, -std::ptrdiff_t(kHeaderOverhead));
    block->size = poolBytes;
    setFree(block);
    setPrevUsed(block);
    blockInsert(static_cast<Control*>(control), block);

    // Ends the pool with a zero-size block. For 1024 bytes the first block gets 1008, and the
    // sentinel's size word fills the last 8.
    BlockHeader* sentinel = linkNext(block);
    sentinel->size = 0;
    setUsed(sentinel);
    setPrevFree(sentinel);
    return memory;
}

void* tlsf_memalign(tlsf_t control, std::size_t alignment, std::size_t size) noexcept
{
    if (!control)
        return nullptr;
    if (alignment == 0)
        alignment = kAlign;
    // Only powers of two below 2^32 are accepted; 0 was already replaced by 8.
    if ((alignment & (alignment - 1)) != 0 || alignment >= kBlockMax)
        return nullptr;
    Control* c = static_cast<Control*>(control);
    const std::size_t adjust = adjustRequest(size, kAlign);
    if (!adjust)
        return nullptr;

    const std::size_t gapMin = sizeof(BlockHeader);
    std::size_t request = adjust;
    if (alignment > kAlign) {
        // Room to slide the payload to the alignment and still split off the leading gap.
        request = adjustRequest(adjust + alignment + gapMin, alignment);
        if (!request)
            return nullptr;
    }

    BlockHeader* block = locateFree(c, request);
    if (block && alignment > kAlign) {
        const std::uintptr_t ptr = reinterpret_cast<std::uintptr_t>(toPtr(block));
        std::uintptr_t aligned = alignUp(ptr, alignment);
        // A gap under 32 bytes cannot become a free block, so the payload moves on to a later
        // boundary: with alignment 64 and an address ending in 0x30, the gap of 16 becomes 80.
        if (aligned - ptr && aligned - ptr < gapMin)
            aligned = alignUp(ptr + gapMin, alignment);
        if (aligned - ptr)
            block = trimFreeLeading(c, block, aligned - ptr);
    }
    // Trims to adjust, not request, so the extra room asked for alignment goes back to the lists.
    return prepareUsed(c, block, adjust);
}

// Null is ignored. Other pointers must be live results of tlsf_memalign on this control, as the
// header in front is used unchecked.
void tlsf_free(tlsf_t control, void* pointer) noexcept
{
    if (!control || !pointer)
        return;
    Control* c = static_cast<Control*>(control);
    BlockHeader* block = fromPtr(pointer);
    markAsFree(block);
    // Both merges come before the insert, since the list depends on the final size.
    block = mergePrev(c, block);
    block = mergeNext(c, block);
    blockInsert(c, block);
}
