#pragma once
// OV::GP::FilesystemMonitorImplKQueue: the per-item back end. Each target (file or folder) is
// watched itself through an inotify instance of the back end's own; every notice is delivered
// singly, on the back end's thread, while its lock is held, so the callback must not call
// addTarget, removeTarget, start or stop of the same monitor. A target that is deleted, moved or
// unmounted is reported as removed and dropped from the targets.
// Owned by a FilesystemMonitor; its methods may be called from any thread but the monitor's own.

#include <cstdint>
#include <future>
#include <map>
#include <mutex>

#include "gp/FilesystemMonitorImpl.h"
#include "platform/Inotify.h"

namespace OV::GP {

class FilesystemMonitorImplKQueue : public FilesystemMonitorImpl {
public:
    // Marks attached to each target to tell folders from files.
    static const std::uint8_t kKQueueDescriptorDirectory; // 2
    static const std::uint8_t kKQueueDescriptorFile;      // 1

    // Throws std::system_error when the kernel grants no notification instance.
    FilesystemMonitorImplKQueue(Callback callback, Hints hints);
    ~FilesystemMonitorImplKQueue() override;

    bool addTarget(boost::filesystem::path path) override;
    bool removeTarget(boost::filesystem::path const& path) override;
    bool start() override;
    bool stop() override;

private:
    struct Target {
        boost::filesystem::path path;
        std::uint8_t marker = 0;
    };

    bool updateTargets() const;
    bool monitorTargets();

    std::map<boost::filesystem::path, int> m_descriptorByPath;
    std::map<int, Target> m_targetByDescriptor;
    bool m_bStopRequested = false;
    bool m_bRunning = false;
    std::future<bool> m_thread;
    mutable std::mutex m_mutex;
    platform::Inotify m_inotify;
};

} // namespace OV::GP
