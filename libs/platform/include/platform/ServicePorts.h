#pragma once
// Named service ports between processes of one user: Unix-domain SOCK_SEQPACKET sockets (whole
// messages, like Mach messages) named after the service in the run-time folder, which only this
// user may enter. A service registers its name and accepts clients; a client looks the name up
// and gets a connected port on which it sends requests and receives the replies. A message may
// carry one descriptor (shared memory) with it. Every connection checks the peer's user
// (SO_PEERCRED) and refuses a peer of another user.
//
// Ports are plain descriptors, never 0, 1 or 2 (callers use 0 for "no port"), closed on exec.
// All calls may run on any thread; one port is used by one thread at a time. Time-outs are in
// milliseconds, a negative one waits without end.

#include <cstddef>
#include <string>

namespace platform {

enum class PortStatus {
    kOk,
    kTimedOut,
    kPeerClosed,
    kTooLarge, // a message longer than the buffer, or more descriptors than asked for
    kFailed,
};

// Path of the socket that serves `name`: the run-time folder (Folders.h) + name. Empty when the
// folder cannot be used, the name is empty or holds a '/', or the path does not fit a socket
// address.
std::string servicePortPath(const std::string& name);

// [client] A port connected to the service `name`, or -1 when nobody serves it (no socket, a stale
// one, a full backlog) or the server belongs to another user.
int lookUpServicePort(const std::string& name);

// [service] A listening port under `name`, or -1 when a live service already holds the name or the
// socket cannot be made. A socket that nobody listens on any more (a service that ended without
// removing it) is replaced.
int registerServicePort(const std::string& name);
// [service] Removes the name's socket and closes the listening port.
void unregisterServicePort(const std::string& name, int listener);
// [service] The port of the next client, or -1 after the time-out or an error. A client of another
// user is disconnected and the wait goes on.
int acceptServiceClient(int listener, int timeoutMs);

// Sends one message of `size` bytes with `descriptor` attached when it is not negative (the
// receiver gets its own copy; the sender keeps its own).
PortStatus sendPortMessage(int port, const void* data, std::size_t size, int descriptor, int timeoutMs);

struct ReceivedPortMessage {
    std::size_t size = 0;
    int descriptor = -1; // the attached descriptor, owned by the receiver; -1 when none came
};
// Receives one message into `buffer`. A message that does not fit, or that carries more than one
// descriptor, is dropped whole (kTooLarge): nothing of it is kept and no descriptor leaks.
PortStatus receivePortMessage(int port, void* buffer, std::size_t capacity, ReceivedPortMessage& out,
                              int timeoutMs);

// Two ports connected to each other without a name, for a process that talks to itself.
bool connectedPortPair(int (&ports)[2]);

void closePort(int port);

} // namespace platform
