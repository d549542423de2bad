/*
 * Watches each target path by itself, without descending into folders, and reports each change at
 * once from its own thread. Every target has one inotify descriptor, recorded in two maps, by path
 * and by descriptor, which must change together under m_mutex. Targets can be added and removed
 * while the thread runs, because it looks up each event's descriptor when the event arrives and
 * skips unknown ones.
 */
#include "gp/FilesystemMonitorImplKQueue.h"

#include "platform/FileOps.h"

#include <cerrno>
#include <system_error>
#include <vector>

namespace OV::GP {

namespace fs = boost::filesystem;

const std::uint8_t FilesystemMonitorImplKQueue::kKQueueDescriptorDirectory = 2;
const std::uint8_t FilesystemMonitorImplKQueue::kKQueueDescriptorFile = 1;

namespace {

// Written, extended, attributes changed, deleted, renamed or its file system gone; for a folder,
// its entries changed.
using platform::Inotify;

constexpr std::uint32_t kItemMask = Inotify::kModified | Inotify::kAttributes | Inotify::kDeletedSelf |
                                    Inotify::kMovedSelf | Inotify::kCreated | Inotify::kDeleted | Inotify::kMovedFrom |
                                    Inotify::kMovedTo;
// kUnmounted is missing from kItemMask because inotify sends it without being asked.
constexpr std::uint32_t kGoneMask = Inotify::kDeletedSelf | Inotify::kMovedSelf | Inotify::kUnmounted;

bool pathExists(const fs::path& path)
{
    platform::ItemStat info;
    return platform::statItem(path.string(), info, true);
}

} // namespace

FilesystemMonitorImplKQueue::FilesystemMonitorImplKQueue(Callback callback, Hints hints)
    : FilesystemMonitorImpl(std::move(callback), hints)
{
    // Throwing here means that no monitor exists without a working inotify instance.
    if (!m_inotify.valid())
        throw std::system_error(m_inotify.error(), std::system_category());
}

FilesystemMonitorImplKQueue::~FilesystemMonitorImplKQueue()
{
    stop();
}

bool FilesystemMonitorImplKQueue::addTarget(fs::path path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_descriptorByPath.count(path))
        return true;
    const int descriptor = m_inotify.addWatch(path.string(), kItemMask);
    // inotify numbers its watches from 1, so 0 is refused along with errors.
    if (descriptor <= 0)
        return false;
    // The kernel watches inodes: a second path to the same item cannot be told apart.
    if (m_targetByDescriptor.count(descriptor))
        return false;
    platform::ItemStat info;
    const bool isDir = platform::statItem(path.string(), info, true) && info.isFolder;
    m_descriptorByPath[path] = descriptor;
    // The kind is stored now because it can no longer be looked up once the item is gone, when the
    // removal event needs it.
    m_targetByDescriptor[descriptor] = Target{path, isDir ? kKQueueDescriptorDirectory : kKQueueDescriptorFile};
    return updateTargets();
}

bool FilesystemMonitorImplKQueue::removeTarget(fs::path const& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_descriptorByPath.find(path);
    if (it == m_descriptorByPath.end())
        return false;
    // The descriptor is read through the iterator, so the path entry is erased last.
    m_inotify.removeWatch(it->second);
    m_targetByDescriptor.erase(it->second);
    m_descriptorByPath.erase(it);
    return updateTargets();
}

// Checks all targets, not just the one being changed. addTarget(), removeTarget() and start()
// return this result, so false from them can also mean that their own work was done but some
// target's path does not exist.
bool FilesystemMonitorImplKQueue::updateTargets() const
{
    for (const auto& [path, descriptor] : m_descriptorByPath) {
        (void)descriptor;
        if (!pathExists(path))
            return false;
    }
    return true;
}

bool FilesystemMonitorImplKQueue::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bRunning)
        return true;
    m_bStopRequested = false;
    // Launched even with no targets; the thread then waits until one is added or stop() wakes it.
    if (!launchMonitorThread(m_thread, m_bRunning, [this] { return monitorTargets(); }))
        return false;
    return updateTargets();
}

bool FilesystemMonitorImplKQueue::stop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    std::future<bool> thread = std::move(m_thread);
    if (m_bRunning)
        m_bStopRequested = true;
    // The loop takes m_mutex after each wait, so it could not end if the lock were held during
    // get().
    lock.unlock();
    m_inotify.wake();
    if (thread.valid())
        thread.get();
    return true;
}

// The callback runs with m_mutex held, so it must not call addTarget(), removeTarget(), start() or
// stop() on this object: the mutex is not recursive.
bool FilesystemMonitorImplKQueue::monitorTargets()
{
    std::vector<platform::Inotify::Event> events;
    bool ok = true;
    for (;;) {
        events.clear();
        const auto result = m_inotify.wait(-1, events);
        if (result == platform::Inotify::WaitResult::Error) {
            ok = false;
            break;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& event : events) {
            if (event.mask & Inotify::kIgnored)
                continue;
            auto found = m_targetByDescriptor.find(event.watch);
            if (found == m_targetByDescriptor.end())
                continue;
            // A copy, because the entry is erased below before its path goes to the callback.
            const Target target = found->second;
            if (target.path.empty() || isHiddenAndIgnored(target.path))
                continue;
            const bool isDir = target.marker == kKQueueDescriptorDirectory;
            // A watch stays with the item, not the path, so a moved target is reported as removed
            // and forgotten. To follow whatever appears at that path later, it has to be added
            // again.
            if (event.mask & kGoneMask) {
                m_inotify.removeWatch(event.watch);
                m_descriptorByPath.erase(target.path);
                m_targetByDescriptor.erase(found);
                callback({FilesystemEvent(isDir ? FilesystemEvent::eFolderRemoved : FilesystemEvent::eFileRemoved,
                                          target.path)});
                continue;
            }
            // Unlinking a file first drops its link count (an attribute change); its removal follows.
            if ((event.mask & Inotify::kAttributes) && !pathExists(target.path))
                continue;
            // A file's own entry notices cannot occur; for a folder any of them is a change.
            if (!isDir && !(event.mask & (Inotify::kModified | Inotify::kAttributes)))
                continue;
            callback({FilesystemEvent(isDir ? FilesystemEvent::eFolderModified : FilesystemEvent::eFileModified,
                                      target.path)});
        }
        // Tested after the events are handled, so those that arrived together with the wake are
        // still reported.
        if (m_bStopRequested)
            break;
    }
    // The loop's own lock was released on leaving its scope, so locking again here does not
    // deadlock.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bRunning = false;
    return ok;
}

} // namespace OV::GP
