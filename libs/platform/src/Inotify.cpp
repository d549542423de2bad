/*
 * Collects kernel file change notices through one inotify descriptor and lets another thread
 * interrupt the wait through an eventfd. Callers add watches, then call wait(), which polls both
 * descriptors and hands readable inotify data to readEvents() for decoding into the caller's
 * vector. Both descriptors are non-blocking, so reading until nothing is left never stalls.
 */
#include "platform/Inotify.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

static_assert(Inotify::kModified == IN_MODIFY && Inotify::kAttributes == IN_ATTRIB &&
              Inotify::kMovedFrom == IN_MOVED_FROM && Inotify::kMovedTo == IN_MOVED_TO &&
              Inotify::kCreated == IN_CREATE && Inotify::kDeleted == IN_DELETE &&
              Inotify::kDeletedSelf == IN_DELETE_SELF && Inotify::kMovedSelf == IN_MOVE_SELF &&
              Inotify::kUnmounted == IN_UNMOUNT && Inotify::kOverflow == IN_Q_OVERFLOW &&
              Inotify::kIgnored == IN_IGNORED && Inotify::kDontFollow == IN_DONT_FOLLOW &&
              Inotify::kIsFolder == IN_ISDIR,
              "the masks are passed to and from the kernel unchanged");

Inotify::Inotify()
{
    // Either both descriptors end up open or construction leaves the inotify one at -1, with the
    // errno of the failed call kept in m_error.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        m_error = errno;
        ::close(m_fd);
        m_fd = -1;
    }
}

Inotify::~Inotify()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

// The kernel returns the existing descriptor when the same file is watched twice, and the new mask
// replaces the old one.
int Inotify::addWatch(const std::string& path, std::uint32_t mask)
{
    if (m_fd < 0 || path.empty())
        return -1;
    return ::inotify_add_watch(m_fd, path.c_str(), mask);
}

bool Inotify::removeWatch(int watch)
{
    return m_fd >= 0 && watch >= 0 && ::inotify_rm_watch(m_fd, watch) == 0;
}

// The eventfd counter stays readable until wait() reads it, so a wake sent before the wait starts
// is not lost, and several wakes merge into one.
void Inotify::wake()
{
    if (m_wakeFd < 0)
        return;
    const std::uint64_t one = 1;
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

Inotify::WaitResult Inotify::wait(int timeoutMs, std::vector<Event>& out)
{
    if (!valid())
        return WaitResult::Error;
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    int ready;
    do {
        ready = ::poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return WaitResult::Error;
    // The vector is appended to and not cleared, so growth is what tells new events from entries
    // the caller left there.
    const std::size_t before = out.size();
    if (fds[0].revents & POLLIN)
        readEvents(out);
    if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
        // A wake outranks events: those read in the same pass are already in the vector, so look
        // there on Woken too.
        return WaitResult::Woken;
    }
    return out.size() > before ? WaitResult::Events : WaitResult::Timeout;
}

void Inotify::readEvents(std::vector<Event>& out)
{
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= count;) {
            inotify_event header;
            std::memcpy(&header, buffer + offset, sizeof header);
            Event event;
            event.watch = header.wd;
            event.mask = header.mask;
            event.cookie = header.cookie;
            if (header.len > 0) {
                const char* name = buffer + offset + sizeof(inotify_event);
                event.name.assign(name, ::strnlen(name, header.len));
            }
            out.push_back(std::move(event));
            // Records vary in length: a 16-byte header with a padded name field of 16 moves the
            // offset from 0 to 32.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + header.len);
        }
    }
}

} // namespace platform
