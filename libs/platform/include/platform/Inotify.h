#pragma once
// One inotify instance, the stand-in for kernel event notification on files and folders: watches
// added by path, events read in the order the kernel queued them, and a wake-up so that another
// thread can end a wait. Events that arrive while nobody waits stay queued in the kernel (up to
// its queue limit, then kOverflow). Owned by one monitor; addWatch, removeWatch and wait on
// the owner's threads under its lock or on its own thread; wake() from any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class Inotify {
public:
    // The bits of a watch mask and of an event's mask; the kernel's own values, so masks pass
    // through unchanged.
    enum Mask : std::uint32_t {
        kModified = 0x00000002u,     // data written
        kAttributes = 0x00000004u,   // attributes or link count changed
        kMovedFrom = 0x00000040u,    // an entry left a watched folder
        kMovedTo = 0x00000080u,      // an entry arrived in a watched folder
        kCreated = 0x00000100u,      // an entry was made in a watched folder
        kDeleted = 0x00000200u,      // an entry of a watched folder was removed
        kDeletedSelf = 0x00000400u,  // the watched item itself was removed
        kMovedSelf = 0x00000800u,    // the watched item itself was renamed
        kUnmounted = 0x00002000u,    // its file system went away (events only)
        kOverflow = 0x00004000u,     // the kernel dropped events (events only)
        kIgnored = 0x00008000u,      // the watch has ended (events only)
        kDontFollow = 0x02000000u,   // watch a final symbolic link itself (watch masks only)
        kIsFolder = 0x40000000u,     // the entry is a folder (events only)
    };

    struct Event {
        int watch = -1;          // the watch descriptor, -1 for a queue overflow
        std::uint32_t mask = 0;  // Mask bits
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
