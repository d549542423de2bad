/*
 * Runs the engine's audio as a JACK client. Opening reads the application's channel counts,
 * installs the process callback and activates the client; starting makes the sample arrays and
 * lets cycles through to the engine. A JACK port exists only for a channel that has been
 * activated. Each cycle copies input ports into the arrays, calls the engine and copies the output
 * arrays to the ports, but is skipped when another thread holds the device mutex. Two subclasses
 * replace the engine's master clock on opening and put the earlier one back on closing. A running
 * device must be stopped first, since closing it otherwise does nothing.
 */
#include "abFramework/QSA/JackAudioDevice.h"

#include "abFramework/InterfaceBase.h"
#include "abFramework/JackSyncedClocks.h"
#include "abFramework/QSA/JackClient.h"
#include "platform/RealtimeScope.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace OV::QSA {

namespace {
// Result of the process callback when a registered port has no buffer; JACK takes anything but 0
// as an error.
constexpr int kPortBufferMissing = 12;

std::int64_t microsecondsOf(clockid_t clock) noexcept
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
} // namespace

std::uint64_t JackAudioDevice::toAudioTime(std::uint64_t jackUsecs) noexcept
{
    // The server stamps its cycles with its own clock, which for jackd2 on Linux is
    // CLOCK_MONOTONIC_RAW, while audio time (and every MIDI time stamp) is CLOCK_MONOTONIC; the
    // two drift apart by the clock's slewing (easily a fraction of a second), which would place
    // MIDI that far off. The cycle began just before this callback, so whichever clock reads
    // nearer the cycle's time is the server's; a raw stamp is moved by the clocks' present offset.
    if (jackUsecs == 0)
        return 0;
    const std::int64_t monotonic = microsecondsOf(CLOCK_MONOTONIC);
    const std::int64_t raw = microsecondsOf(CLOCK_MONOTONIC_RAW);
    const auto stamp = static_cast<std::int64_t>(jackUsecs);
    // With stamp 5000, monotonic 9000 and raw 5100 the distances are 4000 and 100, so the stamp is
    // a raw one. It becomes 5000 + (9000 - 5100) = 8900, again 100 microseconds before the
    // present.
    const std::int64_t fromMonotonic = monotonic > stamp ? monotonic - stamp : stamp - monotonic;
    const std::int64_t fromRaw = raw > stamp ? raw - stamp : stamp - raw;
    // A tie leaves the stamp as it is, which also covers two clocks that read the same.
    if (fromMonotonic <= fromRaw)
        return jackUsecs;
    const std::int64_t converted = stamp + (monotonic - raw);
    // A result of 0 means "no time" to onProcessAudio(), which then works out an input time of its
    // own.
    return converted > 0 ? static_cast<std::uint64_t>(converted) : 0;
}

JackAudioDevice::JackAudioDevice(BaseDriver& driver, OV::AB::JackClient& client)
    : AudioDeviceOS<int>(driver), m_client(client)
{
}

JackAudioDevice::~JackAudioDevice()
{
    // A device deleted while JACK still calls it would be called after its end.
    stop();
    close();
}

std::string JackAudioDevice::getName()
{
    return "Audio only (no timeline sync)";
}

std::string JackMasterClockAudioDevice::getName()
{
    return "Timebase master (try, fallback: slave)";
}

std::string JackSlaveClockAudioDevice::getName()
{
    return "Slave timeline synchronization";
}

// Does nothing for an engine that is not also an InterfaceBase, because the synced clocks need one
// as their host. What injectMasterClock() returns is kept in the client, and
// switchBackToOriginalMasterClock() later injects it again.
template <class Clock>
void switchTo(OV::AB::JackClient& client, AudioEngine& engine)
{
    auto* host = dynamic_cast<OV::AB::InterfaceBase*>(&engine);
    if (host == nullptr)
        return;
    client.setCachedClock(engine.injectMasterClock(std::make_shared<Clock>(host, client)));
}

// Instantiated explicitly, so that other translation units can link to both variants without
// seeing the template's body.
template void switchTo<OV::AB::JackSyncedMasterClock>(OV::AB::JackClient&, AudioEngine&);
template void switchTo<OV::AB::JackSyncedSlaveClock>(OV::AB::JackClient&, AudioEngine&);

void switchBackToOriginalMasterClock(OV::AB::JackClient& client, AudioEngine& engine)
{
    std::shared_ptr<OV::AB::MasterClock> cached = client.cachedClock();
    // No cached clock means that nothing was switched, or that it has been switched back already.
    // Clearing the cache at the end makes a repeated call do nothing.
    if (!cached)
        return;
    engine.injectMasterClock(std::move(cached));
    client.setCachedClock(nullptr);
}

namespace {
// <jack/types.h> gives no name to the result of a conditional timebase request that meets another master.
constexpr int kTimebaseBusy = EBUSY;
} // namespace

// Closing has to happen here: once the base destructor runs, the calls in close() no longer reach
// this class's overrides, and neither the timebase nor the clock would be given back. The base's
// own stop() and close() then find a closed device and return at once.
JackMasterClockAudioDevice::~JackMasterClockAudioDevice()
{
    stop();
    close();
}

// Closed here for the same reason as the master device: the override that restores the clock can
// be reached only while this part of the object exists.
JackSlaveClockAudioDevice::~JackSlaveClockAudioDevice()
{
    stop();
    close();
}

void JackMasterClockAudioDevice::switchToJackSyncedClock()
{
    if (!clientAlive())
        return;
    // The 1 makes the request conditional: JACK grants it only if no other client is timebase
    // master.
    const int result = client().getAPI().set_timebase_callback(client().getJackClientHandle(), 1,
                                                                &OV::AB::JackTimebaseMasterCallback, &client());
    // Success makes this client the master, and a master elsewhere turns it into a slave. With any
    // other result the engine keeps the clock it has.
    if (result == 0)
        switchTo<OV::AB::JackSyncedMasterClock>(client(), getEngine());
    else if (result == kTimebaseBusy)
        switchTo<OV::AB::JackSyncedSlaveClock>(client(), getEngine());
}

void JackMasterClockAudioDevice::switchBackToOrginalMasterClock()
{
    switchBackToOriginalMasterClock(client(), getEngine());
}

void JackMasterClockAudioDevice::releaseTimebase()
{
    // Also runs when the device had fallen back to slave; the result is ignored.
    if (clientAlive())
        client().getAPI().release_timebase(client().getJackClientHandle());
}

void JackSlaveClockAudioDevice::switchToJackSyncedClock()
{
    switchTo<OV::AB::JackSyncedSlaveClock>(client(), getEngine());
}

void JackSlaveClockAudioDevice::switchBackToOrginalMasterClock()
{
    switchBackToOriginalMasterClock(client(), getEngine());
}

// Both conditions matter: a handle may still be set although the server has gone, and JACK calls
// are made only while both hold.
bool JackAudioDevice::clientAlive() const noexcept
{
    return m_client.getJackClientHandle() != nullptr && !m_client.isServerGone();
}

bool JackAudioDevice::open()
{
    if (isOpen() || !clientAlive())
        return false;
    unsigned outputs = 0;
    unsigned inputs = 0;
    if (!getEngine().getNumApplicationOutputs(outputs) || !getEngine().getNumApplicationInputs(inputs))
        return false;
    // The application may have more channels than a device takes; those beyond the limit get no
    // port.
    outputs = std::min(outputs, kMaxChannels);
    inputs = std::min(inputs, kMaxChannels);

    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const OV::AB::JackAPI& api = m_client.getAPI();
    jack_client_t* client = m_client.getJackClientHandle();
    m_numOutputs = outputs;
    m_numInputs = inputs;
    // The lists get their full length here and keep it while the device is open, so their size is
    // the channel limit for setChannelPort(). An entry stays null until its channel is activated.
    m_outputPorts.assign(outputs, nullptr);
    m_inputPorts.assign(inputs, nullptr);
    m_outputPortNames.assign(outputs, std::string());
    m_inputPortNames.assign(inputs, std::string());
    m_bufferSize.store(api.get_buffer_size(client), std::memory_order_relaxed);
    m_client.setBufferSize(m_bufferSize.load(std::memory_order_relaxed));
    // Has to come before activate(), since JACK does not accept a new process callback on an
    // active client.
    if (api.set_process_callback(client, &JackAudioDevice::processCallback, this) != 0)
        return false;
    // Switched before activation, so that the first cycles already meet the synced clock.
    switchToJackSyncedClock();
    if (api.activate(client) != 0)
        return false;
    // Cycles can arrive as soon as the client is active. They return early because process() looks
    // at the running flag, which start() sets later.
    m_open.store(true, std::memory_order_release);
    return true;
}

// Pointers are cleared even when the server is gone, as they no longer lead to a port. The names
// go too, because setChannelPort() compares with them to decide whether a port can stay.
void JackAudioDevice::unregisterPorts(std::vector<jack_port_t*>& ports, std::vector<std::string>& names)
{
    const bool alive = clientAlive();
    for (jack_port_t*& port : ports) {
        if (port && alive)
            m_client.getAPI().port_unregister(m_client.getJackClientHandle(), port);
        port = nullptr;
    }
    std::fill(names.begin(), names.end(), std::string());
}

void JackAudioDevice::close()
{
    if (!isOpen() || isRunning())
        return;
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // The timebase is given up while the client is still active, and the ports are removed only
    // after deactivation, when no more cycles come that could use them. Holding the mutex across
    // this does not stall a cycle in progress, because process() only tries the lock.
    releaseTimebase();
    // A server that has gone away cannot be asked anything; its ports went with it.
    if (clientAlive())
        m_client.getAPI().deactivate(m_client.getJackClientHandle());
    unregisterPorts(m_inputPorts, m_inputPortNames);
    unregisterPorts(m_outputPorts, m_outputPortNames);
    switchBackToOrginalMasterClock();
    m_open.store(false, std::memory_order_release);
}

bool JackAudioDevice::start()
{
    if (!isOpen() || isRunning())
        return false;
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // The arrays are sized for the buffer size known at this moment. They must be complete before
    // the running flag is set, as that flag lets process() use them.
    if (!createProcessBuffer())
        return false;
    m_running.store(true, std::memory_order_release);
    return true;
}

void JackAudioDevice::stop()
{
    if (!isRunning())
        return;
    // Waits for a cycle that holds the mutex to end. Later cycles see the cleared flag, so none
    // uses the arrays or the ports once this function has returned.
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_running.store(false, std::memory_order_release);
}

bool JackAudioDevice::getNumOutputs(unsigned& count)
{
    count = isOpen() ? m_numOutputs : 0;
    return isOpen();
}

bool JackAudioDevice::getNumInputs(unsigned& count)
{
    count = isOpen() ? m_numInputs : 0;
    return isOpen();
}

// Call with m_mutex held, since process() walks the same port lists. A port is made, kept, renamed
// by making it anew, or removed, depending on active and on the name it should have.
bool JackAudioDevice::setChannelPort(bool output, unsigned channel, bool active)
{
    std::vector<jack_port_t*>& ports = output ? m_outputPorts : m_inputPorts;
    std::vector<std::string>& names = output ? m_outputPortNames : m_inputPortNames;
    if (channel >= ports.size() || !clientAlive())
        return false;
    const OV::AB::JackAPI& api = m_client.getAPI();
    jack_client_t* client = m_client.getJackClientHandle();

    std::string portName;
    if (active) {
        std::string appName;
        const bool named = output ? getEngine().getApplicationOutputChannelName(channel, appName)
                                  : getEngine().getApplicationInputChannelName(channel, appName);
        // JACK names count from 1: output channel 0 becomes "Out 1 - Main" if the application
        // calls it "Main", and "Output 1" if it gives no name.
        const std::string number = std::to_string(channel + 1);
        if (named && !appName.empty())
            portName = (output ? "Out " : "In ") + number + " - " + appName;
        else
            portName = (output ? "Output " : "Input ") + number;
        // Activated again under the same name: the port stays, with its connections. Making it
        // anew would cut them, and the client library is not safe against a port removed while
        // its notification thread walks the client's ports.
        if (ports[channel] && names[channel] == portName)
            return true;
    }
    // Reached when the channel is switched off or its name has changed. The old port goes first,
    // and its connections go with it.
    if (ports[channel]) {
        api.port_unregister(client, ports[channel]);
        ports[channel] = nullptr;
        names[channel].clear();
    }
    if (!active)
        return true;
    ports[channel] = api.port_register(client, portName.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                       output ? JackPortIsOutput : JackPortIsInput, 0);
    if (ports[channel])
        names[channel] = portName;
    // After a failed registration the entry is null, and process() passes over the channel.
    return ports[channel] != nullptr;
}

bool JackAudioDevice::setOutputChannelActive(unsigned channel, bool active)
{
    if (!isOpen())
        return false;
    // Held over both steps, so that a cycle never sees the block's channel state and the port list
    // out of step. Cycles that fall into this time are skipped.
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (!AudioDevice::setOutputChannelActive(channel, active))
        return false;
    return setChannelPort(true, channel, active);
}

bool JackAudioDevice::setInputChannelActive(unsigned channel, bool active)
{
    if (!isOpen())
        return false;
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // The base class checks the channel against the block and, on a stopped device, makes the
    // buffers anew; only then is the port touched.
    if (!AudioDevice::setInputChannelActive(channel, active))
        return false;
    return setChannelPort(false, channel, active);
}

jack_port_t* JackAudioDevice::outputPort(unsigned channel) const
{
    return channel < m_outputPorts.size() ? m_outputPorts[channel] : nullptr;
}

jack_port_t* JackAudioDevice::inputPort(unsigned channel) const
{
    return channel < m_inputPorts.size() ? m_inputPorts[channel] : nullptr;
}

// The ports connected to the output are added in brackets, as in "Output 1 (system:playback_1,
// rec:in_1)". Without a port, a connection or a server the plain "Output 1" is still a success.
bool JackAudioDevice::getOutputChannelName(unsigned channel, std::string& name)
{
    if (!isOpen())
        return false;
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    name = "Output " + std::to_string(channel + 1);
    jack_port_t* port = outputPort(channel);
    if (!port || !clientAlive())
        return true;
    if (const char** connections = m_client.getAPI().port_get_connections(port)) {
        std::string list;
        // The list ends with a null pointer, and is itself null when there are no connections.
        for (const char** c = connections; *c; ++c)
            list += (list.empty() ? "" : ", ") + std::string(*c);
        if (!list.empty())
            name += " (" + list + ")";
        // The library allocates the list with the C heap (jack_free is plain free).
        std::free(connections);
    }
    return true;
}

bool JackAudioDevice::getInputChannelName(unsigned channel, std::string& name)
{
    if (!isOpen())
        return false;
    // Depends on nothing but the number, so no lock is taken and the channel is not compared with
    // the number of inputs.
    name = "Port " + std::to_string(channel + 1);
    return true;
}

bool JackAudioDevice::getSampleRate(unsigned& rate)
{
    if (!isOpen() || !clientAlive()) {
        // Only fills the result; false tells the caller that it is no reading.
        // AudioDevice::onProcessAudio(), for one, ignores it and uses its own default.
        rate = 48000;
        return false;
    }
    rate = m_client.getAPI().get_sample_rate(m_client.getJackClientHandle());
    return true;
}

bool JackAudioDevice::getSampleRateList(std::vector<unsigned>& rates)
{
    rates.clear();
    unsigned rate = 0;
    if (!getSampleRate(rate))
        return false;
    rates.push_back(rate);
    return true;
}

bool JackAudioDevice::setSampleRate(unsigned rate)
{
    if (!isOpen() || isRunning() || rate == 0)
        return false;
    unsigned current = 0;
    // The JACK server decides the rate, so a request succeeds only if it names the rate already in
    // force.
    return getSampleRate(current) && current == rate;
}

bool JackAudioDevice::getBufferSize(unsigned& frames)
{
    frames = m_bufferSize.load(std::memory_order_relaxed);
    return isOpen();
}

bool JackAudioDevice::setBufferSize(unsigned& frames)
{
    // As with the rate, only the present size is accepted; frames is left unchanged either way.
    return isOpen() && !isRunning() && frames == m_bufferSize.load(std::memory_order_relaxed);
}

bool JackAudioDevice::getSelectableBufferSizeRange(unsigned& minimum, unsigned& maximum)
{
    // Both ends are the same, because the device offers no size but the server's.
    minimum = maximum = m_bufferSize.load(std::memory_order_relaxed);
    return isOpen();
}

bool JackAudioDevice::getLatency(unsigned& input, unsigned& output)
{
    input = output = 0;
    if (!isOpen() || !clientAlive())
        return false;
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    const OV::AB::JackAPI& api = m_client.getAPI();
    jack_client_t* client = m_client.getJackClientHandle();
    // Each direction reports its slowest port: latencies of 256 and 512 frames give 512. Channels
    // without a port are passed over, and 0 remains if there is none at all.
    for (jack_port_t* port : m_inputPorts)
        if (port)
            input = std::max<unsigned>(input, api.port_get_total_latency(client, port));
    for (jack_port_t* port : m_outputPorts)
        if (port)
            output = std::max<unsigned>(output, api.port_get_total_latency(client, port));
    return true;
}

bool JackAudioDevice::getDeviceOutputLatency(unsigned& frames)
{
    unsigned input = 0;
    return getLatency(input, frames);
}

int JackAudioDevice::processCallback(jack_nframes_t frames, void* arg)
{
    // The argument is the device that open() passed to set_process_callback(), so it must outlive
    // the active client.
    return static_cast<JackAudioDevice*>(arg)->process(frames);
}

int JackAudioDevice::process(jack_nframes_t frames)
{
    platform::RealtimeScope realtime;
    // JACK's thread must not wait for another one, so the lock is only tried. If open(), close()
    // or a channel change holds it, this cycle ends without calling the engine.
    std::unique_lock<std::recursive_mutex> lock(m_mutex, std::try_to_lock);
    // Noted even when the cycle is skipped, so that the next start() sizes its arrays for the
    // current length.
    m_bufferSize.store(frames, std::memory_order_relaxed);
    m_client.setBufferSize(frames);
    if (!lock.owns_lock() || !isRunning())
        return 0;

    const OV::AB::JackAPI& api = m_client.getAPI();
    // The arrays were made for the buffer size at start; a longer cycle (JACK changed its size
    // under a running device) would run past them, so it plays silence instead.
    const bool fits = frames <= getInputFrameCapacity() && frames <= getOutputFrameCapacity()
        && m_inputPorts.size() <= getInputChannelCapacity() && m_outputPorts.size() <= getOutputChannelCapacity();
    if (!fits) {
        for (jack_port_t* port : m_outputPorts)
            if (port)
                if (void* buffer = api.port_get_buffer(port, frames))
                    std::memset(buffer, 0, frames * sizeof(float));
        return 0;
    }

    OV::AB::AudioBlock& input = getInputBlock();
    // bindBlock() marked the channels as constant 0. Samples are about to be copied in, and with
    // the mark left on, the block would still claim silence.
    for (unsigned c = 0; c < input.getNumChannels(); ++c)
        input.clearConstant(c);
    for (unsigned c = 0; c < m_inputPorts.size(); ++c) {
        jack_port_t* port = m_inputPorts[c];
        // Passes over channels that are not activated, and those whose array could not be
        // allocated.
        if (!port || !getInputBuffers()[c])
            continue;
        // Asked for in each cycle, because JACK does not promise that the address stays the same.
        const void* buffer = api.port_get_buffer(port, frames);
        if (!buffer)
            return kPortBufferMissing;
        std::memcpy(getInputBuffers()[c], buffer, frames * sizeof(float));
    }

    jack_nframes_t currentFrames = 0;
    jack_time_t currentUsecs = 0;
    jack_time_t nextUsecs = 0;
    float periodUsecs = 0.0f;
    std::uint64_t time = 0;
    // Without cycle times the value stays 0, and onProcessAudio() takes the present time less one
    // block as the input time.
    if (api.get_cycle_times(m_client.getJackClientHandle(), &currentFrames, &currentUsecs, &nextUsecs, &periodUsecs) == 0)
        time = toAudioTime(currentUsecs);
    onProcessAudio(time, time);
    m_processedCycles.fetch_add(1, std::memory_order_relaxed);

    // Copied only after the engine has filled the arrays. An output without a port is computed but
    // goes nowhere.
    for (unsigned c = 0; c < m_outputPorts.size(); ++c) {
        jack_port_t* port = m_outputPorts[c];
        if (!port || !getOutputBuffers()[c])
            continue;
        void* buffer = api.port_get_buffer(port, frames);
        if (!buffer)
            return kPortBufferMissing;
        std::memcpy(buffer, getOutputBuffers()[c], frames * sizeof(float));
    }
    return 0;
}

} // namespace OV::QSA
