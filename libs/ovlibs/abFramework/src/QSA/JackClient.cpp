#include "abFramework/QSA/JackClient.h"

#include "abFramework/MasterClock.h"
#include "gp/Application.h"
#include "uia/DLL.h"

namespace OV::AB {

namespace {
// The library is taken by soname only, so it comes from the system's library folders and never
// from a folder the user (or anyone else) can write to.
constexpr const char* kClientLibrary = "libjack.so.0";

template <class Fn>
bool resolve(void* library, const char* name, Fn& slot)
{
    void* symbol = OV::UIA::DLL::getProcAddress(library, name);
    slot = reinterpret_cast<Fn>(symbol);
    return symbol != nullptr;
}
} // namespace

void* loadClientLibrary()
{
    // The client library allocates in its static initialisers on every load and frees nothing
    // when unloaded: loaded once, it stays for the life of the process.
    return OV::UIA::DLL::load(kClientLibrary, true);
}

bool populateAPIFunctions(void*& library, JackAPI& api)
{
    const bool complete = library != nullptr
        && resolve(library, "jack_client_open", api.client_open)
        && resolve(library, "jack_client_close", api.client_close)
        && resolve(library, "jack_set_process_callback", api.set_process_callback)
        && resolve(library, "jack_set_sample_rate_callback", api.set_sample_rate_callback)
        && resolve(library, "jack_on_shutdown", api.on_shutdown)
        && resolve(library, "jack_activate", api.activate)
        && resolve(library, "jack_deactivate", api.deactivate)
        && resolve(library, "jack_port_register", api.port_register)
        && resolve(library, "jack_port_unregister", api.port_unregister)
        && resolve(library, "jack_port_get_buffer", api.port_get_buffer)
        && resolve(library, "jack_port_get_connections", api.port_get_connections)
        && resolve(library, "jack_get_sample_rate", api.get_sample_rate)
        && resolve(library, "jack_get_buffer_size", api.get_buffer_size)
        && resolve(library, "jack_port_get_total_latency", api.port_get_total_latency)
        && resolve(library, "jack_get_cycle_times", api.get_cycle_times)
        && resolve(library, "jack_transport_query", api.transport_query)
        && resolve(library, "jack_transport_start", api.transport_start)
        && resolve(library, "jack_transport_stop", api.transport_stop)
        && resolve(library, "jack_set_timebase_callback", api.set_timebase_callback)
        && resolve(library, "jack_release_timebase", api.release_timebase);
    if (complete)
        return true;
    if (library)
        OV::UIA::DLL::unload(library);
    library = nullptr;
    return false;
}

namespace {
// The timebase callback's pool: 64-byte events, 100 up front, growing by 100 (a cycle of the
// cached clock writes a handful of clock and transport events).
constexpr std::size_t kTimebaseEventSize = 64;
constexpr std::size_t kTimebaseEvents = 100;
} // namespace

JackClient::JackClient(std::unique_ptr<JackAPI> api)
    : m_api(std::move(api)),
      m_timebaseAllocator(kTimebaseEventSize, kTimebaseEvents, kTimebaseEvents, 0),
      m_timebaseEvents(m_timebaseAllocator)
{
}

JackClient::~JackClient()
{
    releaseJackClient();
}

bool JackClient::openJackClient()
{
    if (m_client)
        return true;
    m_serverGone.store(false, std::memory_order_release);
    m_client = m_api->client_open(OV::GP::Application::getName(), JackNoStartServer, nullptr);
    if (!m_client)
        return false;
    m_api->on_shutdown(m_client, &JackClient::onShutdown, this);
    return true;
}

void JackClient::releaseJackClient()
{
    if (!m_client)
        return;
    // After a shutdown the library only frees its side of the client; it does not wait for the
    // (gone) server.
    m_api->client_close(m_client);
    m_client = nullptr;
}

void JackClient::onShutdown(void* arg)
{
    // Runs on a library thread once the server has gone; the client stays allocated until it is
    // closed, but must no longer be asked anything.
    static_cast<JackClient*>(arg)->m_serverGone.store(true, std::memory_order_release);
}

} // namespace OV::AB
