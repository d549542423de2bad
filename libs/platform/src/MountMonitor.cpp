/*
 * Reports mounts and unmounts by comparing the mount table before and after each signal from the
 * kernel. A thread waits in poll() on a libmount monitor and on an eventfd for stopping, reads the
 * table again on a signal and posts one task per difference to the queue. The callback is called
 * from those tasks, not from the thread. The state they need is shared through a weak pointer and
 * a flag, so a task that runs after stop() or after the monitor's end does nothing.
 */
#include "platform/MountMonitor.h"

#include <cerrno>
#include <cstdint>
#include <libmount.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <tuple>
#include <unistd.h>

#include "platform/MainQueue.h"

namespace platform {

// The callback outlives the monitor in posted tasks only as long as `alive` says.
struct MountMonitor::Shared {
    // Guards both fields below, which the owner's thread and the queued tasks use.
    std::mutex mutex;
    Callback callback;
    bool alive = true;
};

namespace {

using Key = std::tuple<std::string, std::string, std::string>;

// A mount is known by these three fields alone, so a remount that changes only its options is no
// difference.
Key keyOf(const MountEntry& entry)
{
    return {entry.target, entry.source, entry.fsType};
}

} // namespace

MountMonitor::MountMonitor(Callback callback) : MountMonitor(std::move(callback), MainQueue::instance()) {}

// Only a reference to the queue is kept, so the queue must outlive the monitor.
MountMonitor::MountMonitor(Callback callback, MainQueue& queue)
    : m_shared(std::make_shared<Shared>()), m_queue(queue)
{
    m_shared->callback = std::move(callback);
}

MountMonitor::~MountMonitor()
{
    stop();
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Needed besides stop(), which returns early and leaves the flag alone when no thread runs.
    m_shared->alive = false;
}

// Returns true if the thread already runs. It can be called again after stop(), which is why the
// flag is set to true here once more.
bool MountMonitor::start()
{
    if (m_thread.joinable())
        return true;
    libmnt_monitor* monitor = mnt_new_monitor();
    if (!monitor)
        return false;
    if (mnt_monitor_enable_kernel(monitor, 1) != 0 || mnt_monitor_get_fd(monitor) < 0) {
        mnt_unref_monitor(monitor);
        return false;
    }
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0) {
        mnt_unref_monitor(monitor);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->alive = true;
    }
    // The table to compare with is read before start() returns, so that a mount made right
    // after it is a change.
    m_thread = std::thread([this, monitor, fd = m_stopFd, seen = readMountTable()]() mutable {
        run(monitor, fd, std::move(seen));
    });
    return true;
}

void MountMonitor::stop()
{
    if (!m_thread.joinable())
        return;
    const std::uint64_t one = 1;
    // Tries again when a signal interrupts the write, as the join below waits for this wake-up.
    while (::write(m_stopFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    // The descriptor is closed only after the thread has stopped polling it.
    m_thread.join();
    ::close(m_stopFd);
    m_stopFd = -1;
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->alive = false;
}

void MountMonitor::run(void* handle, int stopFd, std::vector<MountEntry> seen)
{
    auto* monitor = static_cast<libmnt_monitor*>(handle);
    pollfd fds[2] = {{mnt_monitor_get_fd(monitor), POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // The stop request is looked at before the mount signal, so changes that arrive together
        // with it are not reported.
        if (ready < 0 || (fds[1].revents & POLLIN) || (fds[0].revents & (POLLERR | POLLNVAL)))
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const char* file = nullptr;
        int type = 0;
        // Takes all pending notices off the monitor; otherwise the next poll() would return at
        // once. What they say isn't used, since the whole table is compared. A mount made and
        // undone between two readings leaves no trace.
        while (mnt_monitor_next_change(monitor, &file, &type) == 0) {
        }
        std::vector<MountEntry> now = readMountTable();
        for (auto& [change, target] : differences(seen, now)) {
            std::weak_ptr<Shared> weak = m_shared;
            // The bindings are copied into named captures because C++17 lambdas can't capture
            // structured bindings directly.
            m_queue.post([weak, change = change, target = target] {
                auto shared = weak.lock();
                if (!shared)
                    return;
                Callback callback;
                {
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    if (!shared->alive)
                        return;
                    // Copied under the lock but called after it is released: a callback that calls
                    // stop() would otherwise lock the same mutex twice.
                    callback = shared->callback;
                }
                if (callback)
                    callback(change, target);
            });
        }
        seen = std::move(now);
    }
    mnt_unref_monitor(monitor);
}

// Compares the tables as multisets, unmounts first in the result. With A, A before and A, B after,
// the first A is matched, the second A is reported as unmounted, then B as mounted. A changed
// order of lines alone gives nothing.
std::vector<std::pair<MountMonitor::Change, std::string>> MountMonitor::differences(
    const std::vector<MountEntry>& before, const std::vector<MountEntry>& after)
{
    std::vector<std::pair<Change, std::string>> changes;
    // Counts, because the same file system may be mounted more than once at one place.
    std::map<Key, int> remaining;
    for (const auto& entry : after)
        ++remaining[keyOf(entry)];
    for (const auto& entry : before) {
        auto it = remaining.find(keyOf(entry));
        if (it != remaining.end() && it->second > 0)
            --it->second;
        else
            changes.emplace_back(Change::Unmounted, entry.target);
    }
    // A second set of counts is needed because the first pass has used up the other.
    std::map<Key, int> old;
    for (const auto& entry : before)
        ++old[keyOf(entry)];
    for (const auto& entry : after) {
        auto it = old.find(keyOf(entry));
        if (it != old.end() && it->second > 0)
            --it->second;
        else
            changes.emplace_back(Change::Mounted, entry.target);
    }
    return changes;
}

} // namespace platform
