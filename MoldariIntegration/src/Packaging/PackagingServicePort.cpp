/*
 * Carries packaging calls over a service port, with both ends of the protocol.
 * PackagingServicePort owns a thread whose loop polls the listener and the connected clients,
 * hands each received message to PackagingServer::answer and sends back what it returns. A
 * PackagingClient must connect first; its two request methods pack their arguments, call sends the
 * request and waits, readResponse looks for the reply with the matching id, and unpackStateReply
 * decodes the result. The client blocks its caller until a reply, a failure or a timeout.
 */
#include "MoldariIntegration/Packaging/PackagingServicePort.h"

#include "platform/ServicePorts.h"

#include <poll.h>

#include <algorithm>
#include <vector>

namespace ov::moldari::packaging {

namespace {

// How often the answering thread looks at its stop flag while nothing arrives.
constexpr int kPollMs = 50;

// The state a call answered with; false, with the error, when the answer holds no state.
bool unpackStateReply(const std::string& bytes, PackagingState& result, std::string& error)
{
    try {
        ipc::MsgPackReader in(bytes.data(), bytes.size());
        // Assigned only when the whole state was unpacked, so a failure leaves the caller's result
        // as it was.
        result = unpackState(in);
        return true;
    } catch (const ipc::MsgPackTypeError& e) {
        error = std::string("Error while unpacking: ") + e.what();
        return false;
    }
}

} // namespace

ResponseRead readResponse(const void* data, std::size_t size, std::uint32_t id, std::string& result,
                          std::string& error)
{
    try {
        ipc::MsgPackReader in(data, size);
        if (in.readArray() != 4 || in.readInt() != 1)
            throw ipc::MsgPackTypeError("not a response");
        // Decided before the error and the result are read, so that a reply to another call leaves
        // both outputs untouched.
        if (in.readInt() != static_cast<std::int64_t>(id))
            return ResponseRead::kOtherCall;
        // A nil error element means success; anything else must be a text, or the reply counts as
        // malformed.
        if (!in.readNil()) {
            error = in.readString();
            return ResponseRead::kError;
        }
        // The result is copied still packed: skip moves over one value, and the bytes between the
        // two positions are taken. A result of 20 bytes starting at position 8 gives bytes 8 to
        // 27.
        const std::size_t start = in.position();
        in.skip();
        result.assign(static_cast<const char*>(data) + start, in.position() - start);
        return ResponseRead::kResult;
    } catch (const ipc::MsgPackTypeError& e) {
        error = std::string("Error while unpacking: ") + e.what();
        return ResponseRead::kMalformed;
    }
}

PackagingServicePort::PackagingServicePort(PackagingServer& server, std::string name)
    : m_server(server), m_name(std::move(name))
{
    // The thread starts last, once the listener it polls is set. A negative listener means there
    // is nothing to poll, so no thread runs.
    m_listener = platform::registerServicePort(m_name);
    if (m_listener >= 0)
        m_thread = std::thread([this] { run(); });
}

PackagingServicePort::~PackagingServicePort()
{
    // The thread polls the listener, so it must have ended before the listener is unregistered. An
    // idle loop sees the flag within about kPollMs.
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        platform::unregisterServicePort(m_name, m_listener);
}

void PackagingServicePort::run()
{
    std::vector<int> clients;
    std::vector<char> buffer(kPackagingMessageLimit);
    while (!m_stop.load()) {
        // Rebuilt in every round from the current clients, with the listener at index 0. The loop
        // below walks this snapshot, so clients can be added to or erased from the list meanwhile;
        // a new client is first polled in the next round.
        std::vector<pollfd> watched;
        watched.push_back({m_listener, POLLIN, 0});
        for (const int client : clients)
            watched.push_back({client, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), kPollMs) <= 0)
            continue;
        if ((watched[0].revents & POLLIN) != 0) {
            // The wait already happened in poll; acceptServiceClient checks the peer's user.
            const int client = platform::acceptServiceClient(m_listener, 0);
            if (client >= 0)
                clients.push_back(client);
        }
        for (std::size_t i = 1; i < watched.size(); ++i) {
            // Any event counts, not only POLLIN: a hang-up must also reach the receive call, whose
            // status then decides whether the client is dropped.
            if (watched[i].revents == 0)
                continue;
            const int client = watched[i].fd;
            platform::ReceivedPortMessage message;
            const platform::PortStatus status =
                platform::receivePortMessage(client, buffer.data(), buffer.size(), message, 0);
            // No packaging message makes use of a passed descriptor, so one that arrives is closed
            // at once; otherwise it would stay open in this process.
            if (message.descriptor >= 0)
                platform::closePort(message.descriptor);
            bool drop = status == platform::PortStatus::kPeerClosed || status == platform::PortStatus::kFailed;
            if (status == platform::PortStatus::kOk) {
                // The packer runs inside this call on the answering thread, so other clients wait
                // until it returns. An empty reply sends nothing and keeps the connection.
                const std::string reply = m_server.answer(buffer.data(), message.size);
                if (!reply.empty() && platform::sendPortMessage(client, reply.data(), reply.size(), -1, 5000) !=
                                          platform::PortStatus::kOk)
                    drop = true;
            }
            if (drop) {
                platform::closePort(client);
                clients.erase(std::remove(clients.begin(), clients.end(), client), clients.end());
            }
        }
    }
    for (const int client : clients)
        platform::closePort(client);
}

PackagingClient::~PackagingClient()
{
    if (m_port >= 0)
        platform::closePort(m_port);
}

bool PackagingClient::connect(const std::string& name)
{
    // The old port is closed before the lookup, so a failed lookup leaves the client unconnected,
    // not attached to its earlier service.
    if (m_port >= 0)
        platform::closePort(m_port);
    m_port = platform::lookUpServicePort(name);
    return m_port >= 0;
}

bool PackagingClient::call(const std::string& method, const std::string& arguments, std::string& result,
                           std::string& error, int timeoutMs)
{
    if (m_port < 0) {
        error = "client is not in connected state";
        return false;
    }
    const std::uint32_t id = m_nextId++;
    ipc::MsgPackWriter request;
    request.array(4);
    request.uint(0);
    request.uint(id);
    request.str(method);
    // The array header announces four elements and three are written above. The arguments supply
    // the fourth, so they must be exactly one packed array.
    std::string bytes = request.bytes() + arguments;
    if (platform::sendPortMessage(m_port, bytes.data(), bytes.size(), -1, timeoutMs) != platform::PortStatus::kOk) {
        error = "the request could not be sent";
        return false;
    }
    std::vector<char> buffer(kPackagingMessageLimit);
    for (;;) {
        platform::ReceivedPortMessage message;
        // The timeout applies to each receive, so the wait starts anew after a late response has
        // been passed over.
        const platform::PortStatus status =
            platform::receivePortMessage(m_port, buffer.data(), buffer.size(), message, timeoutMs);
        if (message.descriptor >= 0)
            platform::closePort(message.descriptor);
        if (status == platform::PortStatus::kTimedOut) {
            error = "no response in time";
            return false;
        }
        if (status != platform::PortStatus::kOk) {
            error = "the service closed the connection";
            return false;
        }
        switch (readResponse(buffer.data(), message.size, id, result, error)) {
        case ResponseRead::kResult: return true;
        case ResponseRead::kOtherCall: continue; // a late response to an earlier call that timed out
        case ResponseRead::kError:
        case ResponseRead::kMalformed: return false;
        }
    }
}

bool PackagingClient::createPackage(const PackageDescription& description, PackagingState& result,
                                    std::string& error, int timeoutMs)
{
    ipc::MsgPackWriter arguments;
    // One argument, which is itself an array: the server checks this outer count before it unpacks
    // the description.
    arguments.array(1);
    pack(arguments, description);
    std::string bytes;
    if (!call("createPackage", arguments.bytes(), bytes, error, timeoutMs))
        return false;
    return unpackStateReply(bytes, result, error);
}

bool PackagingClient::getPackagingState(PackagingState& result, std::string& error, int timeoutMs)
{
    ipc::MsgPackWriter arguments;
    // No arguments still need an empty array, as the request must have its fourth element.
    arguments.array(0);
    std::string bytes;
    if (!call("getPackagingState", arguments.bytes(), bytes, error, timeoutMs))
        return false;
    return unpackStateReply(bytes, result, error);
}

} // namespace ov::moldari::packaging
