#include "abFramework/SourceTargetMap.h"

namespace OV::AB {

void SourceTargetMap::reset() noexcept
{
    for (Entry& e : m_entries) {
        if (e.position == kFree)
            break;
        e.position = kFree;
        e.value = kFree;
    }
    m_header = 0;
}

void SourceTargetMap::move(std::int32_t delta) noexcept
{
    for (Entry& e : m_entries) {
        if (e.position == kFree)
            break;
        e.position += delta;
    }
}

bool SourceTargetMap::add(std::int32_t position, std::int32_t value) noexcept
{
    for (Entry& e : m_entries) {
        if (e.position == kFree) {
            e.position = position;
            e.value = value;
            return true;
        }
    }
    return false;
}

int SourceTargetMap::count() const noexcept
{
    int n = 0;
    while (n < kEntries && m_entries[n].position != kFree)
        ++n;
    return n;
}

} // namespace OV::AB
