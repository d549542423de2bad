#pragma once
// OV::GP::FilesystemMonitorImplFSEvents: the event-stream back end (the default). It watches
// whole folder trees through one inotify instance, watching every folder below a target
// (folders that appear later included), gathers the notices for the latency and delivers them as
// one batch of per-item events on its own thread, outside its lock. The inotify instance lives
// as long as the back end, so notices that arrive while it is stopped or restarting stay queued
// and are delivered once it runs again: changing targets loses nothing.
// Owned by a FilesystemMonitor; its methods may be called from any thread but the monitor's own.

#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gp/FilesystemMonitorImpl.h"
#include "platform/Inotify.h"

namespace OV::GP {

class FilesystemMonitorImplFSEvents : public FilesystemMonitorImpl {
public:
    // Notice flags, as the event stream reports them per item.
    enum : std::uint32_t {
        kFlagItemCreated = 0x100,
        kFlagItemRemoved = 0x200,
        kFlagItemRenamed = 0x800,
        kFlagItemModified = 0x1000,
        kFlagItemIsFile = 0x10000,
        kFlagItemIsDir = 0x20000,
    };

    FilesystemMonitorImplFSEvents(Callback callback, Hints hints);
    ~FilesystemMonitorImplFSEvents() override;

    bool addTarget(boost::filesystem::path path) override;
    bool removeTarget(boost::filesystem::path const& path) override;
    bool start() override;
    bool stop() override;

    // The event a notice yields, given whether the item can be read now; eNone for none.
    static FilesystemEvent::eKind classify(std::uint32_t flags, bool readable);

private:
    struct Notice {
        std::uint32_t flags;
        boost::filesystem::path path;
    };
    struct Watch {
        boost::filesystem::path path;
        bool isDir = false;
        bool isTarget = false;
    };

    bool updateTargets();
    bool monitorTargets();
    void watchTree(const boost::filesystem::path& path, bool isTarget, std::vector<Notice>* created);
    void unwatch(int descriptor);
    bool isCovered(const boost::filesystem::path& path) const;
    void translate(const platform::Inotify::Event& event, std::vector<Notice>& notices);
    void deliver(std::vector<Notice> notices);

    std::set<boost::filesystem::path> m_targets;
    bool m_bStopRequested = false;
    bool m_bStartPending = false;
    bool m_bRunning = false;
    std::future<bool> m_thread;
    mutable std::mutex m_mutex;

    platform::Inotify m_inotify;
    std::map<int, Watch> m_watches;
    std::map<boost::filesystem::path, int> m_watchByPath;
    // Notices gathered for the batch in progress; kept across a stop so a restart delivers them.
    std::vector<Notice> m_pending;
};

} // namespace OV::GP
