#include "Engine/Voice/BNoteOnLookupTable.h"

#include "Core/BPoolMem.h"

#include <cstring>
#include <new>

BNoteOnLookupTable* BNoteOnLookupTable::Create(int numEntries) noexcept
{
    BPoolMem* pool = BPoolMem::globalPoolMem;
    if (pool == nullptr || numEntries < 0)
        return nullptr;
    const std::size_t bytes = sizeof(BNoteOnLookupTable) + static_cast<std::size_t>(numEntries) * sizeof(Entry);
    void* block = pool->Alloc(bytes);
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, bytes);
    auto* table = new (block) BNoteOnLookupTable();
    table->numEntries = numEntries;
    return table;
}

void BNoteOnLookupTable::Destroy(BNoteOnLookupTable* table) noexcept
{
    if (table == nullptr)
        return;
    table->~BNoteOnLookupTable();
    BPoolMem::globalPoolMem->Free(table);
}

const BNoteOnLookupTable::Entry* BNoteOnLookupTable::KeyBegin(int key) const noexcept
{
    if (key < 0 || key >= kNumKeys)
        return Entries();
    return Entries() + keyFirst[key];
}

const BNoteOnLookupTable::Entry* BNoteOnLookupTable::KeyEnd(int key) const noexcept
{
    if (key < 0 || key >= kNumKeys)
        return Entries();
    return Entries() + keyFirst[key + 1];
}
