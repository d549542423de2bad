#include "platform/ServicePorts.h"

#include "platform/Folders.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Enough control space for a few descriptors, so that a sender that attaches more than one is
// seen (and refused) instead of having the extra ones cut off unnoticed.
constexpr int kMaxDescriptorsSeen = 4;

bool fillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Callers take 0 for "no port"; the standard descriptors are never handed out as ports.
int aboveStandardDescriptors(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

bool peerIsThisUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::geteuid();
}

int newSocket()
{
    return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// Waits for `events` on fd until the deadline; 1 ready (revents filled), 0 timed out, -1 error.
int waitFor(int fd, short events, short& revents, int timeoutMs, Clock::time_point start)
{
    for (;;) {
        int remaining = -1;
        if (timeoutMs >= 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            remaining = spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
        }
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, remaining);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return r;
        revents = p.revents;
        return 1;
    }
}

void closeReceived(const msghdr& message)
{
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(const_cast<msghdr*>(&message), c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            ::close(fd);
        }
    }
}

} // namespace

std::string servicePortPath(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return {};
    const std::string folder = runtimeFolder();
    if (folder.empty())
        return {};
    std::string path = folder + "/" + name;
    sockaddr_un address{};
    return fillAddress(path, address) ? path : std::string();
}

int lookUpServicePort(const std::string& name)
{
    sockaddr_un address{};
    if (!fillAddress(servicePortPath(name), address))
        return -1;
    const int fd = newSocket();
    if (fd < 0)
        return -1;
    // Non-blocking: a service whose backlog is full counts as not answering instead of holding
    // the caller.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || !peerIsThisUser(fd)) {
        ::close(fd);
        return -1;
    }
    return aboveStandardDescriptors(fd);
}

int registerServicePort(const std::string& name)
{
    const std::string path = servicePortPath(name);
    sockaddr_un address{};
    if (!fillAddress(path, address))
        return -1;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        // Only a socket may be replaced, and only one that nobody serves any more.
        if (!S_ISSOCK(st.st_mode))
            return -1;
        const int probe = newSocket();
        if (probe < 0)
            return -1;
        const bool live = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                          errno == EAGAIN;
        ::close(probe);
        if (live || ::unlink(path.c_str()) != 0)
            return -1;
    }
    const int fd = newSocket();
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return aboveStandardDescriptors(fd);
}

void unregisterServicePort(const std::string& name, int listener)
{
    const std::string path = servicePortPath(name);
    if (!path.empty())
        ::unlink(path.c_str());
    closePort(listener);
}

int acceptServiceClient(int listener, int timeoutMs)
{
    const auto start = Clock::now();
    for (;;) {
        short revents = 0;
        if (waitFor(listener, POLLIN, revents, timeoutMs, start) <= 0)
            return -1;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)
                continue;
            return -1;
        }
        if (peerIsThisUser(fd))
            return aboveStandardDescriptors(fd);
        ::close(fd);
    }
}

PortStatus sendPortMessage(int port, const void* data, std::size_t size, int descriptor, int timeoutMs)
{
    if (port < 0)
        return PortStatus::kFailed;
    iovec io{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))] = {};
    if (descriptor >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &descriptor, sizeof descriptor);
    }
    const auto start = Clock::now();
    for (;;) {
        if (::sendmsg(port, &message, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0)
            return PortStatus::kOk;
        switch (errno) {
        case EINTR:
            continue;
        case EAGAIN: {
            short revents = 0;
            const int r = waitFor(port, POLLOUT, revents, timeoutMs, start);
            if (r == 0)
                return PortStatus::kTimedOut;
            if (r < 0)
                return PortStatus::kFailed;
            continue;
        }
        case EPIPE:
        case ECONNRESET:
        case ENOTCONN:
            return PortStatus::kPeerClosed;
        case EMSGSIZE:
            return PortStatus::kTooLarge;
        default:
            return PortStatus::kFailed;
        }
    }
}

PortStatus receivePortMessage(int port, void* buffer, std::size_t capacity, ReceivedPortMessage& out, int timeoutMs)
{
    out = {};
    if (port < 0)
        return PortStatus::kFailed;
    const auto start = Clock::now();
    for (;;) {
        iovec io{buffer, capacity};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int) * kMaxDescriptorsSeen)] = {};
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(port, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ECONNRESET)
                return PortStatus::kPeerClosed;
            if (errno != EAGAIN)
                return PortStatus::kFailed;
            short revents = 0;
            const int r = waitFor(port, POLLIN, revents, timeoutMs, start);
            if (r == 0)
                return PortStatus::kTimedOut;
            if (r < 0)
                return PortStatus::kFailed;
            if ((revents & POLLIN) == 0)
                return (revents & POLLHUP) ? PortStatus::kPeerClosed : PortStatus::kFailed;
            continue;
        }
        // A sequenced-packet socket reads 0 only at its end: no message here is empty.
        if (got == 0) {
            closeReceived(message);
            return PortStatus::kPeerClosed;
        }
        int descriptors = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                descriptors += static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
                if (descriptors == 1)
                    std::memcpy(&out.descriptor, CMSG_DATA(c), sizeof(int));
            }
        if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || descriptors > 1) {
            closeReceived(message);
            out = {};
            return PortStatus::kTooLarge;
        }
        out.size = static_cast<std::size_t>(got);
        return PortStatus::kOk;
    }
}

bool connectedPortPair(int (&ports)[2])
{
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return false;
    ports[0] = aboveStandardDescriptors(fds[0]);
    ports[1] = aboveStandardDescriptors(fds[1]);
    if (ports[0] < 0 || ports[1] < 0) {
        closePort(ports[0]);
        closePort(ports[1]);
        return false;
    }
    return true;
}

void closePort(int port)
{
    if (port > 2)
        ::close(port);
}

} // namespace platform
