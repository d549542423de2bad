#pragma once
// The JACK client library, bound at run time. JackAPI is the table of the 20 library functions
// the host uses, resolved by name (with the function types of <jack/jack.h>; the library itself is
// never linked). JackClient is the one JACK client of the program, named after the application,
// opened without starting a server (the server is found the library's way: JACK_DEFAULT_SERVER).
//
// A server that goes away (killed, crashed) calls onShutdown on a library thread; from then on
// isServerGone() is true and the client must not be used except to be closed, which then only
// frees the library's memory. Clients owned by the JACK driver; devices use it unowned.
//
// The cached clock is the master clock that a JACK transport clock replaced; it is set and
// cleared on the control thread while the client is inactive and read by the timebase callback
// on JACK's thread and by the transport clocks' forwarding calls, each taking its own reference.
// The timebase events are the throw-away buffer (and its pool) into which the timebase master's
// clock ticks the cached clock on JACK's thread: made once with the client, emptied after every
// cycle.

#include <jack/jack.h>
#include <jack/transport.h>

#include "abFramework/EventBuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace OV::AB {

class MasterClock;

// Function types as <jack/jack.h> and <jack/transport.h> declare them (spelled out: some of
// the declarations are marked deprecated there).
struct JackAPI {
    jack_client_t* (*client_open)(const char* name, jack_options_t options, jack_status_t* status, ...) = nullptr;
    int (*client_close)(jack_client_t* client) = nullptr;
    int (*set_process_callback)(jack_client_t* client, JackProcessCallback callback, void* arg) = nullptr;
    int (*set_sample_rate_callback)(jack_client_t* client, JackSampleRateCallback callback, void* arg) = nullptr;
    void (*on_shutdown)(jack_client_t* client, JackShutdownCallback callback, void* arg) = nullptr;
    int (*activate)(jack_client_t* client) = nullptr;
    int (*deactivate)(jack_client_t* client) = nullptr;
    jack_port_t* (*port_register)(jack_client_t* client, const char* name, const char* type, unsigned long flags,
                                  unsigned long bufferSize) = nullptr;
    int (*port_unregister)(jack_client_t* client, jack_port_t* port) = nullptr;
    void* (*port_get_buffer)(jack_port_t* port, jack_nframes_t frames) = nullptr;
    const char** (*port_get_connections)(const jack_port_t* port) = nullptr;
    jack_nframes_t (*get_sample_rate)(jack_client_t* client) = nullptr;
    jack_nframes_t (*get_buffer_size)(jack_client_t* client) = nullptr;
    jack_nframes_t (*port_get_total_latency)(jack_client_t* client, jack_port_t* port) = nullptr;
    int (*get_cycle_times)(const jack_client_t* client, jack_nframes_t* currentFrames, jack_time_t* currentUsecs,
                           jack_time_t* nextUsecs, float* periodUsecs) = nullptr;
    jack_transport_state_t (*transport_query)(const jack_client_t* client, jack_position_t* position) = nullptr;
    void (*transport_start)(jack_client_t* client) = nullptr;
    void (*transport_stop)(jack_client_t* client) = nullptr;
    int (*set_timebase_callback)(jack_client_t* client, int conditional, JackTimebaseCallback callback,
                                 void* arg) = nullptr;
    int (*release_timebase)(jack_client_t* client) = nullptr;
};

// The library by soname ("libjack.so.0", searched the system's way, never a writable path);
// null when it is not installed.
void* loadClientLibrary();
// Resolves the 20 functions in table order; at the first missing one the library is unloaded,
// library is set to null and the result is false.
bool populateAPIFunctions(void*& library, JackAPI& api);

class JackClient {
public:
    explicit JackClient(std::unique_ptr<JackAPI> api);
    ~JackClient();
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    // [control] Opens the client (named after the application, no server start); false when no
    // server answers.
    bool openJackClient();
    // [control] Closes the client when one is open.
    void releaseJackClient();

    const JackAPI& getAPI() const noexcept { return *m_api; }
    jack_client_t* getJackClientHandle() const noexcept { return m_client; }
    // [any] A reference of the caller's own (null when no clock is cached).
    std::shared_ptr<MasterClock> cachedClock() const noexcept { return m_cachedClock.load(std::memory_order_acquire); }
    // [control] While no JACK callback can run on the client (inactive).
    void setCachedClock(std::shared_ptr<MasterClock> clock) noexcept
    {
        m_cachedClock.store(std::move(clock), std::memory_order_release);
    }
    // [audio] The timebase master's scratch buffer; empty between cycles.
    EventBuffer& timebaseEvents() noexcept { return m_timebaseEvents; }
    std::uint32_t getBufferSize() const noexcept { return m_bufferSize.load(std::memory_order_relaxed); }
    // [audio] Stored by the process callback every cycle.
    void setBufferSize(std::uint32_t frames) noexcept { m_bufferSize.store(frames, std::memory_order_relaxed); }

    // [any] True once the server shut the client down; set on the library's thread.
    bool isServerGone() const noexcept { return m_serverGone.load(std::memory_order_acquire); }

    // The library's shutdown callback (argument: the JackClient).
    static void onShutdown(void* arg);

private:
    std::unique_ptr<JackAPI> m_api;
    jack_client_t* m_client = nullptr;
    std::atomic<std::shared_ptr<MasterClock>> m_cachedClock;
    std::atomic<std::uint32_t> m_bufferSize{0};
    OV::GP::Atomic::RegularAllocator m_timebaseAllocator;
    EventBuffer m_timebaseEvents;
    std::atomic<bool> m_serverGone{false};
};

} // namespace OV::AB
