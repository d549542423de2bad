/*
 * Stands in for audio hardware: a thread paced by the monotonic clock feeds silence to the engine
 * and offers its output to an optional tap. A device is opened, set up, then started; rate, buffer
 * size and tap are refused while it runs, because the render thread reads them without a lock. The
 * driver owns the plugged state and registers or removes its one device to match, with handle 0
 * meaning none.
 */
#include "abFramework/QSA/NullAudio.h"

#include "abFramework/MidiParser.h"

#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/RealtimeScope.h"
#include "platform/ThreadPolicy.h"
#include "uia/AsyncEventTargetImpl.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace OV::QSA {

namespace {

constexpr int kRenderPriority = 96;

} // namespace

// ---- device ----

NullAudioDevice::NullAudioDevice(NullAudioDriver& driver, unsigned handle)
    : AudioDeviceOS<unsigned>(driver), m_nullDriver(driver), m_handle(handle)
{
}

NullAudioDevice::~NullAudioDevice()
{
    // The render thread works on this object's members, so it has to be joined before they go.
    if (m_running)
        stop();
}

const std::vector<unsigned>& NullAudioDevice::supportedRates()
{
    static const std::vector<unsigned> rates{44100, 48000, 88200, 96000};
    return rates;
}

bool NullAudioDevice::open()
{
    if (m_open)
        return false;
    m_open = true;
    return true;
}

void NullAudioDevice::close()
{
    // Ignored while running: stop() must come first, or the device stays open.
    if (m_open && !m_running)
        m_open = false;
}

bool NullAudioDevice::start()
{
    if (!m_open || m_running)
        return false;
    if (!createProcessBuffer())
        return false;
    // Both resets come before the thread starts; a stop request left from the last run would end
    // the new loop at once.
    m_stopRequested.store(false, std::memory_order_relaxed);
    m_blocks.store(0, std::memory_order_relaxed);
    m_running = true;
    if (!platform::startThread(&NullAudioDevice::renderEntry, this, 0, m_thread)) {
        m_running = false;
        return false;
    }
    return true;
}

void NullAudioDevice::stop()
{
    if (!m_running)
        return;
    // The loop looks at the flag once per block, so the join can last for the rest of a block and
    // its sleep.
    m_stopRequested.store(true, std::memory_order_release);
    platform::joinThread(m_thread);
    m_thread = platform::ThreadId{};
    m_running = false;
}

bool NullAudioDevice::getNumOutputs(unsigned& count)
{
    count = m_open ? kChannels : 0;
    return m_open;
}

bool NullAudioDevice::getNumInputs(unsigned& count)
{
    count = m_open ? kChannels : 0;
    return m_open;
}

bool NullAudioDevice::getSampleRateList(std::vector<unsigned>& rates)
{
    rates.clear();
    if (!m_open)
        return false;
    rates = supportedRates();
    return true;
}

bool NullAudioDevice::getSampleRate(unsigned& rate)
{
    if (!m_open) {
        // A usable rate even when closed, though the result is false.
        rate = 48000;
        return false;
    }
    rate = m_sampleRate;
    return true;
}

bool NullAudioDevice::setSampleRate(unsigned rate)
{
    if (!m_open || m_running)
        return false;
    const std::vector<unsigned>& rates = supportedRates();
    if (std::find(rates.begin(), rates.end(), rate) == rates.end())
        return false;
    m_sampleRate = rate;
    return true;
}

bool NullAudioDevice::getBufferSize(unsigned& frames)
{
    frames = m_open ? m_bufferSize : 0;
    return m_open;
}

bool NullAudioDevice::setBufferSize(unsigned& frames)
{
    // A refused size leaves the caller's value as it was, not replaced by the current size.
    if (!m_open || m_running || frames < kMinBufferSize || frames > kMaxBufferSize)
        return false;
    m_bufferSize = frames;
    return true;
}

bool NullAudioDevice::getSelectableBufferSizeRange(unsigned& minimum, unsigned& maximum)
{
    minimum = kMinBufferSize;
    maximum = kMaxBufferSize;
    return true;
}

bool NullAudioDevice::getLatency(unsigned& input, unsigned& output)
{
    // One block each way, in line with the timestamps renderLoop() gives the engine.
    input = m_open ? m_bufferSize : 0;
    output = input;
    return m_open;
}

bool NullAudioDevice::getDeviceOutputLatency(unsigned& frames)
{
    frames = m_open ? m_bufferSize : 0;
    return m_open;
}

bool NullAudioDevice::setOutputTap(OutputTap* tap)
{
    // The render thread calls the tap without a lock, so it may change only while that thread is
    // not running.
    if (m_running)
        return false;
    m_tap = tap;
    return true;
}

void NullAudioDevice::renderEntry(void* self)
{
    static_cast<NullAudioDevice*>(self)->renderLoop();
}

void NullAudioDevice::renderLoop() noexcept
{
    platform::ThreadPolicy::setCurrentThreadName("Tessora Null");
    platform::ThreadPolicy::applyToCurrentThread(kRenderPriority); // a refused policy runs on as it is

    // Fixed for the whole run; the setters refuse changes until stop().
    const unsigned frames = m_bufferSize;
    const unsigned rate = m_sampleRate;
    // Deadlines count frames from one origin, so rounding never accumulates into drift.
    std::uint64_t origin = platform::Clock::nowNanoseconds();
    std::uint64_t framesDone = 0;
    // Rounded down: 512 frames at 48000 give 10666666 ns. It serves the timestamps and the
    // lateness test, while the deadlines are worked out from the frame count.
    const std::uint64_t blockNs = static_cast<std::uint64_t>(frames) * platform::Clock::kNanosPerSecond / rate;

    while (!m_stopRequested.load(std::memory_order_acquire)) {
        const std::uint64_t now = platform::Clock::nowNanoseconds();
        {
            platform::RealtimeScope realtime;
            // Cleared for every block, so nothing written into the input buffers during the last
            // one comes back as input.
            for (unsigned c = 0; c < m_inputBlock.getNumChannels(); ++c)
                if (float* in = m_inputBlock.getChannel(c))
                    std::memset(in, 0, static_cast<std::size_t>(m_inputBlock.getFrames()) * sizeof(float));
            // The block was "captured" during the last block's time and sounds one block from now.
            const std::uint64_t outputTime = OV::AB::AudioTime::fromSystemTime(now + blockNs);
            // The test keeps the unsigned subtraction from wrapping when the clock reads less than
            // one block.
            const std::uint64_t inputTime = OV::AB::AudioTime::fromSystemTime(now > blockNs ? now - blockNs : now);
            onProcessAudio(inputTime, outputTime);
            // Runs after the engine has filled the block, on the render thread, so a slow tap
            // delays the next block.
            if (m_tap != nullptr && m_outputBlock.hasChannelPointers())
                m_tap->onOutputBlock(m_outputBlock.getChannels(), m_outputBlock.getNumChannels(),
                                     m_outputBlock.getFrames(), outputTime);
            m_blocks.fetch_add(1, std::memory_order_relaxed);
        }
        // Freewheeling skips the sleep and renders back to back. Moving the origin along each time
        // lets normal pacing resume from the present when it ends.
        if (m_nullDriver.isFreewheeling()) {
            origin = platform::Clock::nowNanoseconds();
            framesDone = 0;
            continue;
        }
        framesDone += frames;
        const std::uint64_t deadline = origin + framesDone * platform::Clock::kNanosPerSecond / rate;
        const std::uint64_t after = platform::Clock::nowNanoseconds();
        // A smaller delay keeps the origin: the sleep then returns at once for a deadline already
        // past, and the following blocks make up the time.
        if (after > deadline + blockNs) {
            // Fell more than a block behind (stalled engine, debugger): start counting afresh
            // instead of racing to catch up.
            origin = after;
            framesDone = 0;
            continue;
        }
        const timespec ts = platform::Clock::toTimespec(deadline);
        // The deadline is absolute, so a sleep broken by a signal can be repeated with the same
        // value without growing longer.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
}

// ---- driver ----

NullAudioDriver::NullAudioDriver(AudioEngine& engine) : AudioDriver<unsigned>(engine) {}

bool NullAudioDriver::init()
{
    // Set before the update, and tested by the posted updates, which do nothing outside init() and
    // deInit().
    m_initialised = true;
    updateCurrentDeviceList();
    return true;
}

void NullAudioDriver::deInit()
{
    m_initialised = false;
    m_deviceHandle = 0;
    AudioDriver<unsigned>::deInit();
}

bool NullAudioDriver::onEvent(std::uint32_t eventId, void*)
{
    if (eventId != kDeviceListChanged)
        return false;
    // As a hot-plug: not inside the delivery, which holds the event registry's lock while
    // registering takes the driver list's lock and then the registry's again.
    platform::MainQueue::instance().post([this, alive = std::weak_ptr<int>(m_alive)] {
        // The weak pointer is tested first: the task may run after the driver has gone, and then
        // no member may be read.
        if (alive.lock() && m_initialised)
            updateCurrentDeviceList();
    });
    return true;
}

void NullAudioDriver::setPlugged(bool plugged)
{
    // The state is stored before the event is posted, so the update that follows sees it.
    m_plugged.store(plugged, std::memory_order_release);
    OV::UIA::AsyncEventTargetImpl::postEvent(getHandle(), kDeviceListChanged);
}

NullAudioDevice* NullAudioDriver::getDevice()
{
    if (m_deviceHandle == 0)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(listMutex());
    Item* item = findByOSHandle(m_deviceHandle);
    // The cast holds because updateCurrentDeviceList() registers only NullAudioDevice objects.
    return item != nullptr ? static_cast<NullAudioDevice*>(item->getDeviceInstance()) : nullptr;
}

// Compares the wanted state with the handle and acts only on a difference, so repeated events for
// the same state neither add a second device nor remove one twice.
void NullAudioDriver::updateCurrentDeviceList()
{
    const bool plugged = isPlugged();
    if (!plugged && m_deviceHandle != 0) {
        const unsigned handle = m_deviceHandle;
        // Cleared before unregistering, so getDevice() already answers null if it is called during
        // the removal.
        m_deviceHandle = 0;
        unregisterDeviceByOSHandle(handle);
    } else if (plugged && m_deviceHandle == 0) {
        // A new object under a new handle, as a device that comes back is.
        auto* device = new NullAudioDevice(*this, m_nextHandle++);
        m_deviceHandle = device->getHandle();
        registerDevice(device);
    }
}

} // namespace OV::QSA
