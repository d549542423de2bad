#include "Core/BNativeOSSearch.h"

bool BNativeOSSearch::ServiceAvailable()
{
    return false;
}

void BNativeOSSearch::QuerySingle(const BFileName&)
{
    // Without an index there is nothing to ask; the previous results still go.
    m_results.clear();
}

int BNativeOSSearch::GetNumResults() const
{
    return static_cast<int>(m_results.size());
}

BFileName BNativeOSSearch::GetResult(int index) const
{
    if (index < 0 || index >= GetNumResults())
        return BFileName();
    return m_results[static_cast<std::size_t>(index)];
}
