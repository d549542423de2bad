#include "platform/RealtimeScope.h"

#include <atomic>

namespace platform {

namespace detail {
constinit thread_local int t_realtimeDepth = 0;
} // namespace detail

namespace {

constinit std::atomic<RealtimeFaultHandler> g_handler{nullptr};

} // namespace

RealtimeFaultHandler setRealtimeFaultHandler(RealtimeFaultHandler handler) noexcept
{
    return g_handler.exchange(handler, std::memory_order_acq_rel);
}

void reportIfRealtime(const char* what) noexcept
{
    if (!inRealtimeScope())
        return;
    if (RealtimeFaultHandler handler = g_handler.load(std::memory_order_acquire))
        handler(what);
}

} // namespace platform
