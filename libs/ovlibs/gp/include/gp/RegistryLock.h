#pragma once
// The two process-wide locks of the preferences registry. `Autolock::s_mutex` is held by every
// operation of the registry facade and of the preference keys; `DETAIL::s_mutex` serialises
// system-wide writes made at once (the administrator path). Both are recursive; the order is
// always the registry lock first, then `DETAIL::s_mutex`.

#include "platform/RealtimeScope.h"

#include <mutex>

namespace OV::GP::DETAIL {

class Autolock {
public:
    Autolock()
    {
        if (!s_mutex.try_lock()) {
            platform::reportIfRealtime("registry lock that blocks");
            s_mutex.lock();
        }
    }
    ~Autolock() { s_mutex.unlock(); }
    Autolock(const Autolock&) = delete;
    Autolock& operator=(const Autolock&) = delete;

    static std::recursive_mutex s_mutex;
};

extern std::recursive_mutex s_mutex;

} // namespace OV::GP::DETAIL
