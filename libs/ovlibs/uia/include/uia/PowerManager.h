#pragma once
// PowerManager: system sleep and wake notices and the exemption from idle throttling. Linux has
// no equivalent service here, so no notices arrive and disableAppNap only records that it was
// asked; the two callbacks are kept in process-wide slots like the notices would need. Owned by
// the application object; main thread.

#include <functional>

namespace OV::UIA {

class PowerManager {
public:
    using Callback = std::function<void()>;

    // Stores the callbacks in the process-wide slots, replacing earlier ones.
    PowerManager(Callback onSleep, Callback onWake);
    ~PowerManager();
    PowerManager(const PowerManager&) = delete;
    PowerManager& operator=(const PowerManager&) = delete;

    // Not available on this platform: nothing throttles the program, so there is nothing to end.
    void disableAppNap() noexcept { m_activityRequested = true; }
    bool isAppNapDisabled() const noexcept { return m_activityRequested; }

    // Run the stored callbacks (the power notices would call these).
    static void notifySleep();
    static void notifyWake();

private:
    bool m_activityRequested = false;
};

} // namespace OV::UIA
