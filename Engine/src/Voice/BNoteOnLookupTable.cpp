/*
 * Creates and destroys a lookup table whose header and entries share one pool block, so a single
 * Free releases both.
 */
#include "Engine/Voice/BNoteOnLookupTable.h"

#include "Core/BPoolMem.h"

#include <algorithm>
#include <new>

BNoteOnLookupTable* BNoteOnLookupTable::Create(int dataLength) noexcept
{
    BPoolMem* pool = BPoolMem::globalPoolMem;
    // The fill below writes kNumKeys entries, so a shorter table is refused.
    if (pool == nullptr || dataLength < kNumKeys)
        return nullptr;
    const std::size_t bytes = sizeof(BNoteOnLookupTable) + static_cast<std::size_t>(dataLength) * sizeof(std::int32_t);
    void* block = pool->Alloc(bytes);
    if (block == nullptr)
        return nullptr;
    auto* table = new (block) BNoteOnLookupTable();
    table->dataLength = dataLength;
    // Only the first kNumKeys entries start as kEndOfList; later ones are not set here.
    std::fill_n(table->Data(), kNumKeys, kEndOfList);
    return table;
}

void BNoteOnLookupTable::Destroy(BNoteOnLookupTable* table) noexcept
{
    if (table == nullptr)
        return;
    table->~BNoteOnLookupTable();
    BPoolMem::globalPoolMem->Free(table);
}
