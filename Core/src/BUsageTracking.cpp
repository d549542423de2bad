/*
 * Forwards the start and stop of a product's usage clock to the shared SessionInfo instance, which
 * does the tracking; nothing is kept here.
 */
#include "Core/BUsageTracking.h"

#include "tallo/SessionInfo.h"

namespace BUsageTracking {

void StartLibraryClock(std::uint32_t productId)
{
    BusinessAnalytics::SessionInfo::instance().trackLibraryUsageTime(productId, BusinessAnalytics::SessionInfo::Start);
}

void StopLibraryClock(std::uint32_t productId)
{
    BusinessAnalytics::SessionInfo::instance().trackLibraryUsageTime(productId, BusinessAnalytics::SessionInfo::Stop);
}

} // namespace BUsageTracking
