#pragma once
// One inotify instance, the stand-in for kernel event notification on files and folders: watches
// added by path, events read in the order the kernel queued them, and a wake-up so that another
// thread can end a wait. Events that arrive while nobody waits stay queued in the kernel (up to
// its queue limit, then IN_Q_OVERFLOW). Owned by one monitor; addWatch, removeWatch and wait on
// the owner's threads under its lock or on its own thread; wake() from any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class Inotify {
public:
    struct Event {
        int watch = -1;          // the watch descriptor, -1 for a queue overflow
        std::uint32_t mask = 0;  // IN_* bits
        std::uint32_t cookie = 0; // pairs IN_MOVED_FROM with its IN_MOVED_TO
        std::string name;        // the entry inside a watched folder; empty for the item itself
    };
    enum class WaitResult { Events, Timeout, Woken, Error };

    Inotify();
    ~Inotify();
    Inotify(const Inotify&) = delete;
    Inotify& operator=(const Inotify&) = delete;

    // False when the kernel refused an instance; error() tells why.
    bool valid() const { return m_fd >= 0 && m_wakeFd >= 0; }
    int error() const { return m_error; }

    // The watch descriptor (a path already watched gives the same one again), -1 on failure.
    int addWatch(const std::string& path, std::uint32_t mask);
    bool removeWatch(int watch);

    // Waits up to timeoutMs (negative: no limit) for events or a wake-up and appends the events
    // that arrived. A wake-up is consumed by the wait that reports it.
    WaitResult wait(int timeoutMs, std::vector<Event>& out);
    void wake();

private:
    void readEvents(std::vector<Event>& out);

    int m_fd = -1;
    int m_wakeFd = -1;
    int m_error = 0;
};

} // namespace platform
