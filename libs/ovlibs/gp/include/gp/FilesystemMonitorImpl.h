#pragma once
// OV::GP::FilesystemMonitorImpl: the interface of a file-system monitor's back end. Owned by one
// FilesystemMonitor (or a caller of FilesystemMonitor::getImpl). The back end calls `callback`
// on its own thread.

#include <functional>
#include <future>
#include <vector>

#include "gp/FileSystemMonitor.h"

namespace OV::GP {

class FilesystemMonitorImpl {
public:
    using FilesystemEvent = FilesystemMonitor::FilesystemEvent;
    using Callback = FilesystemMonitor::Callback;
    using Hints = FilesystemMonitor::Hints;

    FilesystemMonitorImpl(Callback callback, Hints hints) : m_callback(std::move(callback)), m_hints(hints) {}
    virtual ~FilesystemMonitorImpl() = default;
    FilesystemMonitorImpl(const FilesystemMonitorImpl&) = delete;
    FilesystemMonitorImpl& operator=(const FilesystemMonitorImpl&) = delete;

    virtual bool addTarget(boost::filesystem::path path) = 0;
    virtual bool removeTarget(boost::filesystem::path const& path) = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;

protected:
    // Hands a non-empty batch to the callback, when there is one.
    void callback(std::vector<FilesystemEvent> events) const;
    // Whether the item's file name begins with "." and hidden items are not watched.
    bool isHiddenAndIgnored(boost::filesystem::path const& path) const;
    // Collects a thread that ended on its own, then runs body on a new thread; running is set
    // from the launch on, so a stop() that comes before the thread is scheduled still waits for
    // it. False (and running cleared) when no thread could be started. Call under the lock.
    static bool launchMonitorThread(std::future<bool>& thread, bool& running, std::function<bool()> body);

    Callback m_callback;
    Hints m_hints;
};

} // namespace OV::GP
