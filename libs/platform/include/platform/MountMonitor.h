#pragma once
// Mount and unmount notices, the stand-in for the workspace's mount notifications: a thread of
// its own waits on libmount's kernel mount monitor, compares the mount table with the one it saw
// before, and posts one notice per mounted or unmounted file system to the main-thread queue,
// where the callback runs. Owned by its creator; start, stop and the destructor on one thread.
// Notices posted before stop() or destruction that have not run yet are dropped.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/MountTable.h"

namespace platform {

class MainQueue;

class MountMonitor {
public:
    enum class Change { Mounted, Unmounted };
    using Callback = std::function<void(Change, const std::string& mountPoint)>;

    explicit MountMonitor(Callback callback);
    MountMonitor(Callback callback, MainQueue& queue);
    ~MountMonitor();
    MountMonitor(const MountMonitor&) = delete;
    MountMonitor& operator=(const MountMonitor&) = delete;

    // True when the monitor runs (also when it already did); false when the kernel's mount
    // notices cannot be reached.
    bool start();
    // Waits for the thread to end.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

    // What changed from one table to the next: unmounts in the old table's order, then mounts in
    // the new one's. A file system counts as the same when mount point, source and type match.
    static std::vector<std::pair<Change, std::string>> differences(const std::vector<MountEntry>& before,
                                                                   const std::vector<MountEntry>& after);

private:
    struct Shared;
    void run(void* monitor, int stopFd, std::vector<MountEntry> seen);

    std::shared_ptr<Shared> m_shared;
    MainQueue& m_queue;
    std::thread m_thread;
    int m_stopFd = -1;
};

} // namespace platform
