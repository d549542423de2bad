/*
 * Carries the settings of a read: the stream info map in use and the rule for which items are
 * deferred.
 */
#include "OVSound/ReadContext.h"

#include "OVSound/Item.h"

namespace OV::SOUND {

ReadContext::ReadContext() : m_ownMap(std::make_unique<ItemStreamInfoMap>()), m_map(m_ownMap.get()) {}

// Works on a copy, so the caller's map is not changed.
ReadContext::ReadContext(const ItemStreamInfoMap& map)
    : m_ownMap(std::make_unique<ItemStreamInfoMap>(map)), m_map(m_ownMap.get())
{
}

// A given map is borrowed and must outlive the context; for null the context owns an empty one.
ReadContext::ReadContext(ItemStreamInfoMap* map) : m_map(map)
{
    if (m_map == nullptr) {
        m_ownMap = std::make_unique<ItemStreamInfoMap>();
        m_map = m_ownMap.get();
    }
}

ReadContext::~ReadContext() = default;

void ReadContext::setReadSelection(std::uint32_t itemID, std::uint32_t domainID, ReadSelectionMode mode)
{
    m_selection.clear();
    m_mode = mode;
    if (mode != eReadAll)
        m_selection.emplace(itemID, domainID);
}

bool ReadContext::defers(const Item& item) const
{
    if (m_mode != eDeferSelected && m_mode != eDeferUnselected)
        return false;
    bool matches = false;
    for (const auto& [itemID, domainID] : m_selection) {
        if (item.isDerivedFrom(itemID, domainID)) {
            matches = true;
            break;
        }
    }
    // An item matching the selection is deferred under eDeferSelected and not deferred under
    // eDeferUnselected.
    return m_mode == eDeferSelected ? matches : !matches;
}

} // namespace OV::SOUND
