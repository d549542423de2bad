#pragma once
// Carries the packaging service's calls between processes of one user: a named service port
// (platform/ServicePorts.h, which refuses peers of other users) whose every message is one
// msgpack-RPC request or response. The service port answers on one thread of its own, one call
// at a time, so a "getPackagingState" sent while a packing runs is answered once it has ended.
// The client sends a call and waits for its response.

#include "MoldariIntegration/Packaging/PackagingServer.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace ov::moldari::packaging {

// The name the service is registered under.
inline constexpr const char* kPackagingServiceName = "Moldari Tessora Packaging Service";

// The largest message either side takes; a larger request is dropped unanswered.
inline constexpr std::size_t kPackagingMessageLimit = 64 * 1024;

// Reads one msgpack-RPC response message for the call `id`: kResult with the result's msgpack
// bytes, kError with the service's error text, kOtherCall for a response to another call, and
// kMalformed (with the reason in `error`) for anything else.
enum class ResponseRead { kResult, kError, kOtherCall, kMalformed };
ResponseRead readResponse(const void* data, std::size_t size, std::uint32_t id, std::string& result,
                          std::string& error);

class PackagingServicePort {
public:
    // Registers `name` and starts answering calls with `server`, which must outlive the port.
    PackagingServicePort(PackagingServer& server, std::string name = kPackagingServiceName);
    // Stops answering (a call being answered is finished first) and removes the name.
    ~PackagingServicePort();
    PackagingServicePort(const PackagingServicePort&) = delete;
    PackagingServicePort& operator=(const PackagingServicePort&) = delete;

    // False when the name could not be registered (another live service holds it).
    bool isServing() const noexcept { return m_listener >= 0; }

private:
    void run();

    PackagingServer& m_server;
    std::string m_name;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class PackagingClient {
public:
    PackagingClient() = default;
    ~PackagingClient();
    PackagingClient(const PackagingClient&) = delete;
    PackagingClient& operator=(const PackagingClient&) = delete;

    // Connects to the service `name`; false when nobody serves it.
    bool connect(const std::string& name = kPackagingServiceName);
    bool connected() const noexcept { return m_port >= 0; }

    // The calls; false with `error` set when the call failed (not connected, no response within
    // timeoutMs (negative: wait without end), or the service's error text).
    bool createPackage(const PackageDescription& description, PackagingState& result, std::string& error,
                       int timeoutMs = -1);
    bool getPackagingState(PackagingState& result, std::string& error, int timeoutMs = -1);

    // One request as it stands (method and msgpack arguments array already packed); the result
    // bytes of its response. For callers that send what the typed calls would not.
    bool call(const std::string& method, const std::string& arguments, std::string& result, std::string& error,
              int timeoutMs = -1);

private:
    int m_port = -1;
    std::uint32_t m_nextId = 0;
};

} // namespace ov::moldari::packaging
