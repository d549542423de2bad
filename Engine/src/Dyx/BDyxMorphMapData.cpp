/*
 * Keeps for each position either its own linked list of entries or a mark that it repeats another
 * position. A filled position becomes a repeat in three steps: FindDuplicate names the source,
 * ClearPosition frees the entries, and MarkDuplicate records the source. The last refuses a
 * position that still has entries.
 */
#include "Engine/Dyx/BDyxMorphMapData.h"

#include "Engine/Support/BPoolNew.h"

void BDyxMorphMapData::Clear() noexcept
{
    for (int pos = 0; pos < kNumPositions; ++pos)
        ClearPosition(pos);
}

BDYXMorphEntry* BDyxMorphMapData::Append(int pos) noexcept
{
    // A position marked as a duplicate takes no entries until ClearPosition removes the mark.
    if (!InRange(pos) || IsDuplicate(pos))
        return nullptr;
    auto* entry = BPoolNew<BDYXMorphEntry>();
    if (entry == nullptr)
        return nullptr;
    Position& p = m_positions[pos];
    if (p.tail != nullptr)
        p.tail->next = entry;
    else
        p.head = entry;
    p.tail = entry;
    ++p.count;
    return entry;
}

// Zones are compared in list order, so A, B does not match B, A.
bool BDyxMorphMapData::sameZones(const Position& a, const Position& b) const noexcept
{
    if (a.count != b.count)
        return false;
    for (const BDYXMorphEntry *x = a.head, *y = b.head; x != nullptr && y != nullptr; x = x->next, y = y->next)
        if (x->zone != y->zone)
            return false;
    return true;
}

int BDyxMorphMapData::FindDuplicate(int pos) const noexcept
{
    // Empty positions are left out, as they would all match one another.
    if (!InRange(pos) || IsDuplicate(pos) || m_positions[pos].count == 0)
        return -1;
    const Position& own = m_positions[pos];
    for (int other = 0; other < kNumPositions; ++other) {
        // Skipping duplicates means the source found has a list of its own. The lowest matching
        // position wins.
        if (other == pos || m_duplicate.test(static_cast<std::size_t>(other)))
            continue;
        if (sameZones(own, m_positions[other]))
            return other;
    }
    return -1;
}

void BDyxMorphMapData::ClearPosition(int pos) noexcept
{
    if (!InRange(pos))
        return;
    Position& p = m_positions[pos];
    // A duplicate owns no entries; its list is empty already.
    if (!IsDuplicate(pos)) {
        for (BDYXMorphEntry* e = p.head; e != nullptr;) {
            // Read before the entry is deleted, since the link goes with it.
            BDYXMorphEntry* next = e->next;
            e->ClearIR();
            BPoolDelete(e);
            e = next;
        }
    }
    p = Position{};
    m_duplicate.reset(static_cast<std::size_t>(pos));
    m_repeats[pos] = 0;
}

bool BDyxMorphMapData::MarkDuplicate(int pos, int source) noexcept
{
    if (!InRange(pos) || !InRange(source) || pos == source || m_positions[pos].count != 0)
        return false;
    m_duplicate.set(static_cast<std::size_t>(pos));
    m_repeats[pos] = static_cast<std::uint16_t>(source);
    return true;
}

// Gives null past the end of the list, and for a duplicate too, since its own list is empty; the
// source position is not followed.
const BDYXMorphEntry* BDyxMorphMapData::GetEntry(int pos, int index) const noexcept
{
    if (!InRange(pos) || index < 0)
        return nullptr;
    const BDYXMorphEntry* e = m_positions[pos].head;
    for (; e != nullptr && index > 0; --index)
        e = e->next;
    return e;
}
