#include "Core/BLibrary.h"

#include <algorithm>

namespace {

// The older libraries and the current libraries that took their place. The rows are product
// data supplied with the build; none are supplied for this platform yet.
constexpr BLibrary::LegacyRow* kNoRows = nullptr;

} // namespace

int BLibrary::getStatus() const
{
    if (getLibraryID() != 0)
        return 2;
    return getLibraryFile().IsEmpty() ? 0 : 1;
}

BLibrary::LegacyTable BLibrary::BuiltInLegacyTable()
{
    return LegacyTable{kNoRows, 0};
}

BLibrary* BLibrary::FindLibrary(std::uint32_t id, std::uint32_t legacyKey)
{
    return FindLibrary(id, legacyKey, s_pLookupExact, BuiltInLegacyTable());
}

BLibrary* BLibrary::FindLibrary(std::uint32_t id, std::uint32_t legacyKey, LookupExact lookup,
                                const LegacyTable& table)
{
    if (!lookup)
        return nullptr;
    if (BLibrary* exact = lookup(id, legacyKey))
        return exact;
    if (legacyKey == 0 || !table.rows)
        return nullptr;
    const std::uint32_t oldID = legacyKey & 0xFFFFu;
    const LegacyRow* end = table.rows + table.count;
    const LegacyRow* row = std::lower_bound(table.rows, end, oldID,
                                            [](const LegacyRow& r, std::uint32_t key) { return r.oldID < key; });
    for (; row != end && row->oldID == oldID; ++row)
        if (BLibrary* current = lookup(row->currentID, 0))
            return current;
    return nullptr;
}
