/*
 * Watches target files and folder trees through inotify and reports changes in delayed batches.
 * start() matches the kernel watches to m_targets, then launches a thread running
 * monitorTargets(). That loop turns kernel events into Notices with translate(), gathers them in
 * m_pending until a deadline, and passes them to deliver(), which classifies each one by its flags
 * and by whether the item can be read at that moment. Targets, watch maps and pending notices are
 * shared with the callers' threads and guarded by m_mutex, while deliver() runs without it.
 */
#include "gp/FilesystemMonitorImplFSEvents.h"

#include "platform/FileOps.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <boost/filesystem/operations.hpp>

namespace OV::GP {

namespace fs = boost::filesystem;

namespace {

using platform::Inotify;

constexpr std::uint32_t kFolderMask = Inotify::kCreated | Inotify::kDeleted | Inotify::kModified | Inotify::kMovedFrom |
                                      Inotify::kMovedTo | Inotify::kDeletedSelf | Inotify::kMovedSelf |
                                      Inotify::kDontFollow;
constexpr std::uint32_t kFileMask = Inotify::kModified | Inotify::kDeletedSelf | Inotify::kMovedSelf;
constexpr std::int64_t kDefaultLatencyMs = 3000;

// Compares whole path components, not characters: "/a/b/c" is below "/a/b", but "/a/bc" is not,
// because "bc" differs from "b".
bool isBelowOrSame(const fs::path& path, const fs::path& folder)
{
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

} // namespace

FilesystemMonitorImplFSEvents::FilesystemMonitorImplFSEvents(Callback callback, Hints hints)
    : FilesystemMonitorImpl(std::move(callback), hints)
{
}

FilesystemMonitorImplFSEvents::~FilesystemMonitorImplFSEvents()
{
    // The monitor thread uses this object's members, so it has to be joined before they are
    // destroyed.
    stop();
}

// The flags tell what happened, readable tells how things stand at delivery. A rename flag does
// not say which side of the move it was, so a renamed file that is readable counts as created and
// an unreadable one as removed. Modification wins over creation when both flags are set.
FilesystemMonitorImpl::FilesystemEvent::eKind FilesystemMonitorImplFSEvents::classify(std::uint32_t flags,
                                                                                      bool readable)
{
    using E = FilesystemEvent;
    E::eKind kind = E::eNone;
    if (flags & kFlagItemIsFile) {
        if ((flags & kFlagItemModified) && readable)
            kind = E::eFileModified;
        else if ((flags & kFlagItemCreated) && readable)
            kind = E::eFileCreated;
        else if (flags & kFlagItemRenamed)
            kind = readable ? E::eFileCreated : E::eFileRemoved;
        // Not an else branch: an item that is gone is reported as removed whatever other flags it
        // carries. If it is readable again, a lone removed flag gives eNone.
        if ((flags & kFlagItemRemoved) && !readable)
            kind = E::eFileRemoved;
    } else if (flags & kFlagItemIsDir) {
        if ((flags & kFlagItemCreated) && readable)
            kind = E::eFolderCreated;
        else if (flags & kFlagItemRenamed)
            kind = readable ? E::eFolderCreated : E::eFolderRemoved;
        if ((flags & kFlagItemRemoved) && !readable)
            kind = E::eFolderRemoved;
    }
    return kind;
}

// Watches are only brought up to date in start(), so a new target restarts a running monitor. It
// also launches one that start() left pending for lack of targets. A duplicate path changes
// nothing and returns true.
bool FilesystemMonitorImplFSEvents::addTarget(fs::path path)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool inserted = m_targets.insert(std::move(path)).second;
    if (inserted && (m_bRunning || m_bStartPending)) {
        // stop() and start() lock m_mutex themselves, and it is not recursive, so it must be
        // released first.
        lock.unlock();
        stop();
        return start();
    }
    return true;
}

// Returns false for a path that is not a target. Removing the last target of a running monitor
// ends the thread and leaves the start pending, so the next addTarget() launches it again.
bool FilesystemMonitorImplFSEvents::removeTarget(fs::path const& path)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool erased = m_targets.erase(path) > 0;
    if (erased && (m_bRunning || m_bStartPending)) {
        lock.unlock();
        stop();
        return start();
    }
    return erased;
}

bool FilesystemMonitorImplFSEvents::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bRunning)
        return true;
    m_bStopRequested = false;
    if (m_targets.empty()) {
        m_bStartPending = true;
        return true;
    }
    m_bStartPending = false;
    // Runs before the launch and under the lock, so the thread finds the watch maps complete. It
    // fails only when inotify itself is unusable; a target that cannot be watched does not stop
    // the start.
    if (!updateTargets())
        return false;
    return launchMonitorThread(m_thread, m_bRunning, [this] { return monitorTargets(); });
}

bool FilesystemMonitorImplFSEvents::stop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Taking the future out under the lock means that just one caller waits on it; a second one
    // finds it invalid and returns at once.
    std::future<bool> thread = std::move(m_thread);
    if (m_bRunning) {
        m_bStopRequested = true;
        m_bStartPending = false;
    }
    // The loop needs m_mutex to see the stop request and to finish, so waiting for it with the
    // lock held would deadlock.
    lock.unlock();
    // With nothing pending the loop waits without a timeout. The flag is set before the wake so
    // that the loop's next check sees it.
    m_inotify.wake();
    if (thread.valid())
        thread.get();
    return true;
}

bool FilesystemMonitorImplFSEvents::updateTargets()
{
    if (!m_inotify.valid())
        return false;
    // unwatch() erases from m_watches, so the descriptors are collected first and removed after
    // the iteration.
    std::vector<int> stale;
    for (const auto& [descriptor, watch] : m_watches) {
        if (!isCovered(watch.path))
            stale.push_back(descriptor);
    }
    for (int descriptor : stale)
        unwatch(descriptor);
    // The null list means that what already exists below a new target is not reported as created.
    for (const auto& target : m_targets) {
        if (m_watchByPath.find(target) == m_watchByPath.end())
            watchTree(target, true, nullptr);
    }
    return true;
}

// An inotify folder watch covers just its direct entries, so each sub-folder gets a watch of its
// own. Files below a folder need none, as the folder's watch reports them; only a target file is
// watched directly. Links are not followed, which keeps the walk inside the tree. The caller holds
// m_mutex.
void FilesystemMonitorImplFSEvents::watchTree(const fs::path& path, bool isTarget, std::vector<Notice>* created)
{
    boost::system::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (error)
        return;
    const bool isDir = fs::is_directory(status);
    if (!isDir && !isTarget)
        return;
    // The watch is set before the folder is listed: an entry made in between may be seen twice,
    // but is not missed. deliver() drops the repeat.
    const int descriptor = m_inotify.addWatch(path.string(), isDir ? kFolderMask : kFileMask);
    if (descriptor < 0)
        return;
    // inotify returns the same descriptor for an item it already watches, so this may be an
    // existing entry under another path, whose old mapping must go. The target mark, once set, is
    // kept.
    auto& watch = m_watches[descriptor];
    if (!watch.path.empty() && watch.path != path)
        m_watchByPath.erase(watch.path);
    watch.path = path;
    watch.isDir = isDir;
    watch.isTarget = watch.isTarget || isTarget;
    m_watchByPath[path] = descriptor;
    if (!isDir)
        return;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        const auto entryStatus = it->symlink_status(error);
        if (error)
            break;
        const bool entryIsDir = fs::is_directory(entryStatus);
        // Entries that were there before the folder was watched were never reported.
        if (created)
            created->push_back(Notice{kFlagItemCreated | (entryIsDir ? kFlagItemIsDir : kFlagItemIsFile), it->path()});
        if (entryIsDir)
            watchTree(it->path(), false, created);
    }
}

void FilesystemMonitorImplFSEvents::unwatch(int descriptor)
{
    auto it = m_watches.find(descriptor);
    if (it == m_watches.end())
        return;
    m_inotify.removeWatch(descriptor);
    auto byPath = m_watchByPath.find(it->second.path);
    // The path may by now belong to a newer descriptor, and that mapping must survive.
    if (byPath != m_watchByPath.end() && byPath->second == descriptor)
        m_watchByPath.erase(byPath);
    m_watches.erase(it);
}

bool FilesystemMonitorImplFSEvents::isCovered(const fs::path& path) const
{
    return std::any_of(m_targets.begin(), m_targets.end(),
                       [&](const fs::path& target) { return isBelowOrSame(path, target); });
}

// Turns one kernel event into notices and keeps the watch maps in step with the tree. The caller
// holds m_mutex.
void FilesystemMonitorImplFSEvents::translate(const platform::Inotify::Event& event, std::vector<Notice>& notices)
{
    // A negative descriptor belongs to no watch, as in inotify's queue overflow event.
    if (event.watch < 0)
        return;
    auto found = m_watches.find(event.watch);
    if (found == m_watches.end())
        return;
    // The kernel has already dropped this watch, so only the maps are cleaned up.
    if (event.mask & Inotify::kIgnored) {
        auto byPath = m_watchByPath.find(found->second.path);
        if (byPath != m_watchByPath.end() && byPath->second == event.watch)
            m_watchByPath.erase(byPath);
        m_watches.erase(found);
        return;
    }
    // A copy, because unwatch() below erases the entry while its path is still needed for the
    // notice.
    const Watch watch = found->second;
    if (event.name.empty()) {
        // The item itself; a watched sub-folder's own removal is reported by its parent.
        if (!watch.isTarget)
            return;
        std::uint32_t flags = watch.isDir ? kFlagItemIsDir : kFlagItemIsFile;
        if (event.mask & Inotify::kDeletedSelf)
            flags |= kFlagItemRemoved;
        if (event.mask & Inotify::kMovedSelf)
            flags |= kFlagItemRenamed;
        if ((event.mask & Inotify::kModified) && !watch.isDir)
            flags |= kFlagItemModified;
        // The recorded path no longer names this item. The target itself stays in m_targets, so a
        // later start() can watch it again.
        if (event.mask & (Inotify::kDeletedSelf | Inotify::kMovedSelf))
            unwatch(event.watch);
        if (flags & (kFlagItemRemoved | kFlagItemRenamed | kFlagItemModified))
            notices.push_back(Notice{flags, watch.path});
        return;
    }
    const fs::path path = watch.path / event.name;
    // Events queued before a target was removed can still arrive and are dropped here.
    if (!isCovered(path))
        return;
    const bool isDir = (event.mask & Inotify::kIsFolder) != 0;
    std::uint32_t flags = isDir ? kFlagItemIsDir : kFlagItemIsFile;
    if (event.mask & Inotify::kCreated)
        flags |= kFlagItemCreated;
    if (event.mask & Inotify::kModified)
        flags |= kFlagItemModified;
    if (event.mask & Inotify::kDeleted)
        flags |= kFlagItemRemoved;
    if (event.mask & (Inotify::kMovedFrom | Inotify::kMovedTo))
        flags |= kFlagItemRenamed;
    notices.push_back(Notice{flags, path});
    if (!isDir)
        return;
    // A watch follows the folder itself, not its name, so after a move it would go on reporting
    // under the old path. Watches on targets are kept.
    if (event.mask & (Inotify::kDeleted | Inotify::kMovedFrom)) {
        std::vector<int> below;
        for (const auto& [descriptor, w] : m_watches) {
            if (isBelowOrSame(w.path, path) && !w.isTarget)
                below.push_back(descriptor);
        }
        for (int descriptor : below)
            unwatch(descriptor);
    }
    // Things may have been put into the new folder before its watch existed, so watchTree() adds
    // notices for what it finds there.
    if (event.mask & (Inotify::kCreated | Inotify::kMovedTo))
        watchTree(path, false, &notices);
}

void FilesystemMonitorImplFSEvents::deliver(std::vector<Notice> notices)
{
    std::vector<FilesystemEvent> batch;
    std::map<fs::path, FilesystemEvent::eKind> last;
    for (auto& notice : notices) {
        if (isHiddenAndIgnored(notice.path))
            continue;
        platform::ItemStat info;
        // Checked now rather than when the event came, so a file created and deleted within one
        // latency period is seen as unreadable.
        const bool readable = platform::statItem(notice.path.string(), info, true) && info.mayRead;
        const auto kind = classify(notice.flags, readable);
        if (kind == FilesystemEvent::eNone)
            continue;
        // One write of many blocks is many kernel notices; report it once per batch.
        auto previous = last.find(notice.path);
        // Only the last kind for the path is compared: modified, modified, removed becomes
        // modified, removed.
        if (previous != last.end() && previous->second == kind)
            continue;
        // Must come before the next line, which moves the path away.
        last[notice.path] = kind;
        batch.emplace_back(kind, std::move(notice.path));
    }
    // Called with an empty batch too, when every notice was filtered out.
    callback(std::move(batch));
}

// The first pending notice sets the deadline and later ones do not extend it, so steady writing
// cannot hold back delivery. With a latency of 3000 ms, notices at 0, 1000 and 2500 ms go out
// together at about 3000 ms.
bool FilesystemMonitorImplFSEvents::monitorTargets()
{
    using Clock = std::chrono::steady_clock;
    const auto latency = std::chrono::milliseconds(std::max<std::int64_t>(0, m_hints.latency.value_or(kDefaultLatencyMs)));
    std::vector<platform::Inotify::Event> events;
    bool haveDeadline = false;
    Clock::time_point deadline;
    bool ok = true;
    for (;;) {
        bool stopNow = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Notices left over from an earlier run, such as before a restart by addTarget(), get
            // a deadline here.
            if (!m_pending.empty() && !haveDeadline) {
                haveDeadline = true;
                deadline = Clock::now() + latency;
            }
            stopNow = m_bStopRequested;
        }
        if (stopNow)
            break;
        int timeout = -1;
        if (haveDeadline) {
            // Rounded up: 0.4 ms left becomes a wait of 1 ms, where 0 would make the loop spin
            // until the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        events.clear();
        const auto result = m_inotify.wait(timeout, events);
        if (result == platform::Inotify::WaitResult::Error) {
            ok = false;
            break;
        }
        std::vector<Notice> batch;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& event : events)
                translate(event, m_pending);
            if (!m_pending.empty() && !haveDeadline) {
                haveDeadline = true;
                deadline = Clock::now() + latency;
            }
            // After a stop request the notices stay in m_pending for the next run.
            if (haveDeadline && Clock::now() >= deadline && !m_bStopRequested) {
                batch.swap(m_pending);
                haveDeadline = false;
            }
        }
        if (!batch.empty())
            deliver(std::move(batch));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bRunning = false;
    return ok;
}

} // namespace OV::GP
