// Where parsers live: blocks of the real-time pool, each preceded by one alignment unit that
// names the pool the block came from (null: the heap, used when there is no pool or it is full).

#include "Engine/Script/BScriptParser.h"

#include "Core/BPoolMem.h"

#include <cstring>
#include <new>

namespace {

// Keeps the parser itself 64-byte aligned behind the record of its pool.
constexpr std::size_t kHeader = BPoolMem::kAllocAlignment;
static_assert(sizeof(BPoolMem*) <= kHeader);

} // namespace

void* BScriptParser::operator new(std::size_t size)
{
    static_assert(alignof(BScriptParser) <= BPoolMem::kAllocAlignment);
    const std::size_t bytes = size + kHeader;
    // The pool a later delete returns the block to, even when the global pool was replaced since.
    BPoolMem* pool = BPoolMem::globalPoolMem;
    void* block = pool != nullptr ? pool->Alloc(bytes) : nullptr;
    if (block == nullptr) {
        pool = nullptr;
        block = ::operator new(bytes, std::align_val_t{BPoolMem::kAllocAlignment});
    }
    std::memset(block, 0, bytes);
    std::memcpy(block, &pool, sizeof pool);
    return static_cast<unsigned char*>(block) + kHeader;
}

void BScriptParser::operator delete(void* object) noexcept
{
    if (object == nullptr)
        return;
    unsigned char* block = static_cast<unsigned char*>(object) - kHeader;
    BPoolMem* pool = nullptr;
    std::memcpy(&pool, block, sizeof pool);
    if (pool != nullptr)
        pool->Free(block);
    else
        ::operator delete(block, std::align_val_t{BPoolMem::kAllocAlignment});
}
