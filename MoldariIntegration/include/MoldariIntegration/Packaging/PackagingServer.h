#pragma once
// The packaging service that the creation tool calls: "createPackage" records state 1
// "Packaging started", runs the library packer on a description and answers with that state;
// "getPackagingState" returns the state last stored. DeveloperServices holds the running services
// of one engine and can be paused for the length of a batch command. A server is called from the
// services' polling thread and from the packer on that thread; the state is guarded by a mutex
// all the same.
//
// On the wire both records are msgpack arrays of their fields in order, and the calls are
// msgpack-RPC requests ([0, id, method, [arguments]]) answered by responses
// ([1, id, error, result]); see PackagingServicePort.h for the port that carries them.

#include "moldari/ipc/MsgPack.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace ov::moldari::packaging {

enum PackagingStates : std::int32_t { Idle = 0, Started = 1, Failed = 2, Succeeded = 3 };

struct PackageDescription {
    std::string libraryName;
    std::string monolithName;
    std::string sourcePath; // operating-system form
    std::string destinationPath;
    // Sent by the tool after the paths; read and not used.
    bool flag = false;
};

struct PackagingState {
    PackagingStates state = Idle;
    std::string message;
};

// msgpack forms. Reading: a shorter array leaves the missing trailing fields at their defaults,
// further elements are passed over, and a field of another type (or a state outside 0..3) raises
// ipc::MsgPackTypeError.
void pack(ipc::MsgPackWriter& out, const PackageDescription& description);
void pack(ipc::MsgPackWriter& out, const PackagingState& state);
PackageDescription unpackDescription(ipc::MsgPackReader& in);
PackagingState unpackState(ipc::MsgPackReader& in);

class PackagingServer {
public:
    using Packer = std::function<void(const PackageDescription&)>;

    explicit PackagingServer(Packer packer) : m_packer(std::move(packer)) {}

    // Records state 1 "Packaging started", runs the packer to completion and answers with the
    // state it left.
    PackagingState createPackage(const PackageDescription& description);
    PackagingState getPackagingState() const;
    void setPackagingState(const PackagingState& state);

    // The msgpack-RPC response to one request message: the result of the method, or an error
    // text for an unknown method, a wrong number of arguments or arguments that do not decode
    // (which then never reach the packer). Empty for a notification or bytes that are no request,
    // which get no answer.
    std::string answer(const void* request, std::size_t size);

private:
    mutable std::mutex m_mutex;
    PackagingState m_state;
    Packer m_packer;
};

} // namespace ov::moldari::packaging

namespace ov::moldari {

class DeveloperServices {
public:
    // The packaging server and, in running, whether it runs; null without one.
    packaging::PackagingServer* moldariPackagingServer(bool& running) const
    {
        running = m_packagingServer != nullptr && m_running && m_paused == 0;
        return m_packagingServer;
    }
    void setPackagingServer(packaging::PackagingServer* server, bool running)
    {
        m_packagingServer = server;
        m_running = running;
    }
    void pause() { ++m_paused; }
    void resume()
    {
        if (m_paused > 0)
            --m_paused;
    }
    bool paused() const { return m_paused > 0; }

private:
    packaging::PackagingServer* m_packagingServer = nullptr;
    bool m_running = false;
    int m_paused = 0;
};

// Pauses the services (when there are any) for its lifetime.
class ScopedDeveloperServicesDisabler {
public:
    explicit ScopedDeveloperServicesDisabler(DeveloperServices* services) : m_services(services)
    {
        if (m_services != nullptr)
            m_services->pause();
    }
    ~ScopedDeveloperServicesDisabler()
    {
        if (m_services != nullptr)
            m_services->resume();
    }
    ScopedDeveloperServicesDisabler(const ScopedDeveloperServicesDisabler&) = delete;
    ScopedDeveloperServicesDisabler& operator=(const ScopedDeveloperServicesDisabler&) = delete;

private:
    DeveloperServices* m_services;
};

} // namespace ov::moldari
