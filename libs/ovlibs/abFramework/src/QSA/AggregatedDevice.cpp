/*
 * Presents several audio devices as one. Channels are numbered consecutively across the
 * sub-devices in map order, and the sub-devices' own arrays are exposed through two pointer
 * blocks, without copying samples. start picks a master, starts the sub-devices that have an
 * active channel and rebuilds those blocks. In a cycle, runCycle calls the engine under m_lock and
 * then flags the sub-devices for their next turn. The rate and buffer size reported are cached,
 * taken from the master or, when start or setSampleRate finds none, from the first sub-device.
 */
#include "abFramework/QSA/AggregatedDevice.h"

#include <algorithm>
#include <limits>

namespace OV::QSA {

namespace {

// Both directions' counts through one walk; a failed count fails the whole sum.
template <class Count>
bool sumCounts(const std::map<AudioDevice*, AggregatedDevice::ClientInfos>& subDevices, unsigned& count, Count read)
{
    // Zeroed first, so a failure reports 0 channels and not a partial sum.
    count = 0;
    std::uint64_t sum = 0;
    for (const auto& [device, infos] : subDevices) {
        unsigned n = 0;
        if (!read(*device, n))
            return false;
        sum += n;
    }
    // The sum is kept in 64 bits so that it cannot wrap before the cap applies. locateOutput and
    // locateInput count without this cap.
    count = static_cast<unsigned>(std::min<std::uint64_t>(sum, AudioDevice::kMaxChannels));
    return true;
}

// Points a block at the pointer vector (or releases its channels when there are none). The
// arrays belong to the sub-devices and are left as they are; the off-mask and the all-disabled
// flag stay, the channel states are reset.
void pointBlock(OV::AB::AudioBlock& block, std::vector<float*>& pointers, unsigned frames) noexcept
{
    if (pointers.empty()) {
        block.freeOwnedBuffers();
        block.setFrames(frames);
        return;
    }
    // The block refers to the vector's storage, so a vector that is refilled has to be pointed at
    // again.
    block.setExternalChannels(pointers.data(), static_cast<std::uint32_t>(pointers.size()), frames);
}

} // namespace

AggregatedDevice::AggregatedDevice(BaseDriver& driver, std::string name, bool determineName)
    : AudioDevice(driver), m_name(std::move(name)), m_determineName(determineName)
{
}

AggregatedDevice::~AggregatedDevice()
{
    // A sub-device still calling back would reach the map while its siblings are deleted.
    if (m_running.load(std::memory_order_acquire))
        stop();
    // The aggregate owns its sub-devices from addSubDevice on.
    for (auto& [device, infos] : m_subDevices)
        delete device;
    m_cycleOrder.clear();
    m_slaveOrder.clear();
    m_subDevices.clear();
    // The blocks point into the vectors, which go with the device.
    m_inputBlock.freeOwnedBuffers();
    m_outputBlock.freeOwnedBuffers();
}

// Takes ownership of the sub-device. Adding the same pointer twice keeps the first record and its
// slave flag.
void AggregatedDevice::addSubDevice(AudioDevice* subDevice, bool drivesAsSlave)
{
    const auto [entered, added] = m_subDevices.try_emplace(subDevice);
    if (added)
        entered->second.drivesAsSlave = drivesAsSlave;
    // Map nodes stay where they are, so the record handed out stays valid with the device.
    if (auto* member = dynamic_cast<Member*>(subDevice); member != nullptr && &member->m_aggregated == this)
        member->m_infos = &entered->second;
    // Rebuilt instead of appended to: the map is sorted by pointer, so a new sub-device may land
    // in the middle and shift the channel numbers of those behind it. Both lists have to follow
    // that order.
    m_cycleOrder.clear();
    m_slaveOrder.clear();
    for (auto& [device, infos] : m_subDevices) {
        m_cycleOrder.push_back({device, &infos});
        if (infos.drivesAsSlave)
            m_slaveOrder.push_back({device, &infos});
    }
    m_hasSlaveWork = !m_slaveOrder.empty();
}

std::vector<AudioDevice*> AggregatedDevice::getSubDevices() const
{
    std::vector<AudioDevice*> devices;
    devices.reserve(m_subDevices.size());
    for (const auto& [device, infos] : m_subDevices)
        devices.push_back(device);
    return devices;
}

// First in map order, that is by pointer, not by the time of adding.
AudioDevice* AggregatedDevice::firstSubDevice() const noexcept
{
    return m_subDevices.empty() ? nullptr : m_subDevices.begin()->first;
}

// ---- naming ----

std::string AggregatedDevice::getName()
{
    // Settled once, at the first call, from the sub-devices present then. Without a common name
    // the given one stays and m_nameIsCommon is not set here.
    if (m_determineName) {
        std::string common = determineDeviceName();
        if (!common.empty()) {
            m_name = std::move(common);
            m_nameIsCommon = true;
        }
        m_determineName = false;
    }
    if (m_name.empty())
        if (AudioDevice* first = firstSubDevice())
            m_name = first->getName();
    return m_name;
}

std::string AggregatedDevice::determineDeviceName()
{
    std::vector<std::string> names;
    names.reserve(m_subDevices.size());
    for (const auto& [device, infos] : m_subDevices)
        names.push_back(device->getName());
    return Algorithm::determineCommonDeviceName(names);
}

// With the common name "Studio", "Studio  Left" becomes "Left" and "Studio" alone becomes empty. A
// name that does not start with the common name is left as it is.
bool AggregatedDevice::stripDeviceName(std::string& channelName)
{
    if (!m_nameIsCommon || m_name.empty() || channelName.compare(0, m_name.size(), m_name) != 0)
        return false;
    const std::size_t rest = channelName.find_first_not_of(' ', m_name.size());
    channelName.erase(0, rest == std::string::npos ? channelName.size() : rest);
    return true;
}

// ---- channel counts and names ----

bool AggregatedDevice::getNumOutputs(unsigned& count)
{
    return sumCounts(m_subDevices, count, [](AudioDevice& d, unsigned& n) { return d.getNumOutputs(n); });
}

bool AggregatedDevice::getNumInputs(unsigned& count)
{
    return sumCounts(m_subDevices, count, [](AudioDevice& d, unsigned& n) { return d.getNumInputs(n); });
}

// Walks with a running start: for sub-devices with 2 and 4 outputs, channel 3 is not below 2, so
// start becomes 2, and 3 < 6 gives local channel 1 of the second. A failed count ends the walk,
// because the channels behind it can no longer be numbered. An empty result means not found.
AggregatedDevice::Located AggregatedDevice::locateOutput(unsigned channel)
{
    std::uint64_t start = 0;
    for (const auto& [device, infos] : m_subDevices) {
        unsigned n = 0;
        if (!device->getNumOutputs(n))
            return {};
        if (channel < start + n)
            return {device, static_cast<unsigned>(channel - start)};
        start += n;
    }
    return {};
}

// Inputs are numbered independently of outputs, so a sub-device may begin at a different channel
// on each side.
AggregatedDevice::Located AggregatedDevice::locateInput(unsigned channel)
{
    std::uint64_t start = 0;
    for (const auto& [device, infos] : m_subDevices) {
        unsigned n = 0;
        if (!device->getNumInputs(n))
            return {};
        if (channel < start + n)
            return {device, static_cast<unsigned>(channel - start)};
        start += n;
    }
    return {};
}

bool AggregatedDevice::getOutputChannelName(unsigned channel, std::string& name)
{
    if (!isOpen())
        return false;
    getName(); // settles whether the name is the common one
    const Located at = locateOutput(channel);
    // The channel lies beyond the sub-devices, or a count failed on the way to it; the base class
    // answers instead.
    if (at.device == nullptr)
        return AudioDevice::getOutputChannelName(channel, name);
    if (!at.device->getOutputChannelName(at.local, name))
        return false;
    stripDeviceName(name);
    return true;
}

bool AggregatedDevice::getInputChannelName(unsigned channel, std::string& name)
{
    if (!isOpen())
        return false;
    // Called for its effect on m_nameIsCommon, which stripDeviceName reads below.
    getName();
    const Located at = locateInput(channel);
    if (at.device == nullptr)
        return AudioDevice::getInputChannelName(channel, name);
    if (!at.device->getInputChannelName(at.local, name))
        return false;
    stripDeviceName(name);
    return true;
}

// ---- master, open, close, start, stop ----

bool AggregatedDevice::hasActiveInput(AudioDevice& device)
{
    unsigned n = 0;
    if (!device.getNumInputs(n))
        return false;
    bool active = false;
    for (unsigned c = 0; c < n; ++c)
        if (device.getInputChannelActive(c, active) && active)
            return true;
    return false;
}

bool AggregatedDevice::hasActiveOutput(AudioDevice& device)
{
    unsigned n = 0;
    if (!device.getNumOutputs(n))
        return false;
    bool active = false;
    for (unsigned c = 0; c < n; ++c)
        if (device.getOutputChannelActive(c, active) && active)
            return true;
    return false;
}

// Decides whether a sub-device should run: start leaves those without an active channel stopped,
// and the channel switches start or stop them as this answer changes.
bool AggregatedDevice::hasActiveChannel(AudioDevice& device)
{
    return hasActiveInput(device) || hasActiveOutput(device);
}

// A value that cannot be read leaves the cached one in place.
void AggregatedDevice::takeRateAndBufferSize(AudioDevice& subDevice)
{
    unsigned rate = 0;
    if (subDevice.getSampleRate(rate))
        m_sampleRate = rate;
    unsigned frames = 0;
    if (subDevice.getBufferSize(frames))
        m_bufferSize = frames;
}

void AggregatedDevice::spreadBufferSize(unsigned frames)
{
    for (const auto& [device, infos] : m_subDevices) {
        // setBufferSize takes its argument by reference; a fresh copy keeps a change made by one
        // sub-device from reaching the next.
        unsigned copy = frames;
        const bool taken = device->setBufferSize(copy);
        unsigned own = 0;
        // The master's size is read back, as it may have settled on another one than it was asked
        // for.
        if (taken && device->isMaster() && device->getBufferSize(own))
            m_bufferSize = own;
    }
}

bool AggregatedDevice::selectMaster()
{
    bool found = false;
    for (const auto& [device, infos] : m_subDevices) {
        // The loop goes on after a master is found so that the flag is cleared on the rest. The
        // master is the first open sub-device with at least one output and an active channel,
        // which may be an input.
        device->setIsMaster(false);
        if (found || !device->isOpen() || !hasActiveChannel(*device))
            continue;
        unsigned outputs = 0;
        if (!device->getNumOutputs(outputs) || outputs == 0)
            continue;
        device->setIsMaster(true);
        takeRateAndBufferSize(*device);
        found = true;
    }
    return found;
}

bool AggregatedDevice::open()
{
    if (isOpen())
        return false;
    bool any = false;
    // open stands on the left so that it is called even after an earlier sub-device has succeeded.
    // One success is enough.
    for (const auto& [device, infos] : m_subDevices)
        any = device->open() || any;
    m_open.store(any, std::memory_order_relaxed);
    if (!any)
        return false;
    // Before the first master selection every sub-device counts as master: the last one wins.
    for (const auto& [device, infos] : m_subDevices) {
        // m_bufferSize can change within this loop, so later sub-devices are asked for the size an
        // earlier one settled on.
        unsigned copy = m_bufferSize;
        device->setBufferSize(copy);
        unsigned own = 0;
        if (device->isMaster() && device->getBufferSize(own))
            m_bufferSize = own;
    }
    return true;
}

void AggregatedDevice::close()
{
    // A running aggregate is not closed; stop has to come first.
    if (!isOpen() || isRunning())
        return;
    for (const auto& [device, infos] : m_subDevices) {
        if (!device->isOpen())
            continue;
        if (device->isRunning())
            device->stop();
        device->close();
    }
    m_open.store(false, std::memory_order_relaxed);
}

bool AggregatedDevice::start()
{
    if (!isOpen() || isRunning())
        return false;
    // While this is held, runCycle's try_lock fails on other threads, so the engine is not called
    // there on pointer blocks that are being rebuilt.
    std::lock_guard<RecursiveTryMutex> guard(m_lock);
    m_minInputTime.store(0, std::memory_order_relaxed);
    m_maxOutputTime.store(0, std::memory_order_relaxed);
    // Has to precede the loop, which asks isMaster.
    const bool master = selectMaster();
    for (auto& [device, infos] : m_subDevices) {
        infos.skipNext.store(false, std::memory_order_relaxed);
        if (!hasActiveChannel(*device))
            continue; // stays stopped until it gets an active channel
        // Read again once the master runs, replacing what selectMaster took before the start.
        if (device->start() && device->isMaster())
            takeRateAndBufferSize(*device);
    }
    if (!master)
        if (AudioDevice* first = firstSubDevice())
            takeRateAndBufferSize(*first);
    // Built after the starts, from the sub-devices' blocks as they are then. On failure the
    // sub-devices are stopped again and the aggregate stays stopped.
    if (!createProcessBuffer()) {
        for (const auto& [device, infos] : m_subDevices)
            if (device->isRunning())
                device->stop();
        return false;
    }
    // Set last, with release: a thread that sees true through an acquire load also sees the
    // finished buffers.
    m_running.store(true, std::memory_order_release);
    return true;
}

void AggregatedDevice::stop()
{
    if (!isRunning())
        return;
    // Waits for an engine call in progress on another thread, since runCycle holds the lock during
    // it.
    std::lock_guard<RecursiveTryMutex> guard(m_lock);
    for (const auto& [device, infos] : m_subDevices)
        if (device->isRunning())
            device->stop();
    m_running.store(false, std::memory_order_release);
}

// ---- sample rate, buffer size, latency ----

bool AggregatedDevice::getSampleRate(unsigned& rate)
{
    if (!isOpen()) {
        // Filled in even though the call fails.
        rate = 48000;
        return false;
    }
    rate = m_sampleRate;
    return true;
}

bool AggregatedDevice::getBufferSize(unsigned& frames)
{
    if (!isOpen()) {
        frames = 0;
        return false;
    }
    frames = m_bufferSize;
    return true;
}

bool AggregatedDevice::getSampleRateList(std::vector<unsigned>& rates)
{
    rates.clear();
    if (!isOpen())
        return false;
    for (const auto& [device, infos] : m_subDevices)
        if (device->isMaster()) {
            if (device->getSampleRateList(rates))
                return true;
            // Just the first master is asked; if it fails, the first sub-device answers below.
            break;
        }
    AudioDevice* first = firstSubDevice();
    return first != nullptr && first->getSampleRateList(rates);
}

bool AggregatedDevice::setSampleRate(unsigned rate)
{
    if (!isOpen() || rate == 0 || isRunning())
        return false;
    // Selected anew, because channels may have been switched since the last selection.
    const bool master = selectMaster();
    for (auto& [device, infos] : m_subDevices) {
        infos.skipNext.store(false, std::memory_order_relaxed);
        if (device->isOpen() && device->setSampleRate(rate) && device->isMaster())
            takeRateAndBufferSize(*device);
    }
    if (!master)
        if (AudioDevice* first = firstSubDevice())
            takeRateAndBufferSize(*first);
    // Judged by the cached rate: a slave that refuses the rate does not make the call fail if the
    // master reports it.
    return m_sampleRate == rate;
}

bool AggregatedDevice::setBufferSize(unsigned& frames)
{
    if (!isOpen() || isRunning())
        return false;
    spreadBufferSize(frames);
    // frames keeps the size asked for; the size in effect comes from getBufferSize.
    return m_bufferSize == frames;
}

bool AggregatedDevice::hasSelectableBufferSize()
{
    if (!isOpen() || m_subDevices.empty())
        return false;
    // One sub-device with a fixed size is enough to refuse, because spreadBufferSize hands the
    // same size to all of them.
    for (const auto& [device, infos] : m_subDevices)
        if (!device->hasSelectableBufferSize())
            return false;
    return true;
}

bool AggregatedDevice::getSelectableBufferSizeRange(unsigned& minimum, unsigned& maximum)
{
    minimum = 0;
    maximum = 0;
    if (!isOpen() || m_subDevices.empty())
        return false;
    // Starts at the widest range and narrows it to the overlap: 64 to 1024 and 128 to 2048 give
    // 128 to 1024.
    maximum = std::numeric_limits<unsigned>::max();
    bool all = true;
    for (const auto& [device, infos] : m_subDevices) {
        unsigned low = 0;
        unsigned high = 0;
        if (!device->getSelectableBufferSizeRange(low, high)) {
            // The failure is remembered but the walk goes on, so the bounds still reflect the
            // sub-devices that answer.
            all = false;
            continue;
        }
        minimum = std::max(minimum, low);
        maximum = std::min(maximum, high);
    }
    return all;
}

bool AggregatedDevice::getLatency(unsigned& input, unsigned& output)
{
    input = 0;
    output = 0;
    if (!isOpen())
        return false;
    for (const auto& [device, infos] : m_subDevices) {
        unsigned in = 0;
        unsigned out = 0;
        if (!device->getLatency(in, out))
            continue;
        // The sub-devices run side by side, so the largest latency counts, not the sum: 128 and
        // 256 give 256. One that cannot answer is left out.
        input = std::max(input, in);
        output = std::max(output, out);
    }
    return true;
}

bool AggregatedDevice::getDeviceOutputLatency(unsigned& frames)
{
    unsigned input = 0;
    return getLatency(input, frames);
}

bool AggregatedDevice::isDefaultOutputDevice()
{
    for (const auto& [device, infos] : m_subDevices)
        if (device->isDefaultOutputDevice())
            return true;
    return false;
}

bool AggregatedDevice::isDefaultInputDevice()
{
    for (const auto& [device, infos] : m_subDevices)
        if (device->isDefaultInputDevice())
            return true;
    return false;
}

// ---- channel activation ----

bool AggregatedDevice::setOutputChannelActive(unsigned channel, bool active)
{
    if (!isOpen())
        return false;
    Located at;
    bool result = false;
    {
        // The engine reads the aggregated off-mask inside the cycle, which holds the lock; the
        // sub-devices' starts and stops below take it only where they rebuild buffers.
        std::lock_guard<RecursiveTryMutex> guard(m_lock);
        // The aggregate's own channel state is set first; if the base refuses, the sub-device is
        // not touched.
        if (!AudioDevice::setOutputChannelActive(channel, active))
            return false;
        at = locateOutput(channel);
        if (at.device == nullptr)
            return false;
        result = at.device->setOutputChannelActive(at.local, active);
    }
    // While stopped there is nothing to adapt, since start looks at the active channels itself.
    if (!isRunning())
        return result;

    AudioDevice& sub = *at.device;
    bool restart = false;
    // The sub-device has gained its first active channel. Beside a running master it can simply
    // join; without one, the whole device restarts so that selectMaster can choose.
    if (!sub.isRunning() && hasActiveChannel(sub)) {
        if (!sub.isMaster()) {
            bool masterRunning = false;
            for (const auto& [device, infos] : m_subDevices)
                if (device->isMaster() && device->isRunning())
                    masterRunning = true;
            if (masterRunning)
                sub.start();
            else
                restart = true;
        }
    } else if (sub.isRunning() && !hasActiveChannel(sub)) {
        // The master has lost its last active channel, and another can take over only through a
        // new selection.
        if (sub.isMaster() || restart) {
            restart = true;
        } else {
            sub.stop();
            return result;
        }
    }
    if (restart) {
        for (const auto& [device, infos] : m_subDevices)
            if (device->isRunning())
                device->stop();
        // Clears m_running; setSampleRate and start both refuse while it is set.
        stop();
        const unsigned before = m_sampleRate;
        // setSampleRate selects a new master and caches its rate. Say 96000 was in use and the new
        // master stays at 48000: the first call fails with 48000 cached, and the second spreads
        // 48000 to the sub-devices.
        if (!setSampleRate(m_sampleRate)) {
            unsigned rate = 0;
            if (!getSampleRate(rate))
                rate = 0;
            setSampleRate(rate);
        }
        // Reported while the device is still stopped, before the restart.
        if (m_sampleRate != before)
            onSampleRateChanged();
        start();
    }
    return result;
}

bool AggregatedDevice::setInputChannelActive(unsigned channel, bool active)
{
    if (!isOpen())
        return false;
    Located at;
    bool result = false;
    {
        std::lock_guard<RecursiveTryMutex> guard(m_lock);
        if (!AudioDevice::setInputChannelActive(channel, active))
            return false;
        at = locateInput(channel);
        if (at.device == nullptr)
            return false;
        result = at.device->setInputChannelActive(at.local, active);
    }
    if (isRunning()) {
        AudioDevice& sub = *at.device;
        // Unlike on the output side, the sub-device is started or stopped directly, without
        // choosing a new master.
        const bool hasActive = hasActiveChannel(sub);
        if (!sub.isRunning() && hasActive)
            sub.start();
        else if (sub.isRunning() && !hasActive)
            sub.stop();
    }
    return result;
}

// ---- process buffers and the cycle ----

bool AggregatedDevice::createProcessBuffer()
{
    if (!isOpen())
        return false;
    unsigned frames = 0;
    unsigned inputs = 0;
    unsigned outputs = 0;
    if (!getBufferSize(frames) || !getNumInputs(inputs) || !getNumOutputs(outputs))
        return false;
    // Filled with null, so a channel for which no array is found below stays null.
    m_inputPointers.assign(inputs, nullptr);
    m_outputPointers.assign(outputs, nullptr);

    std::uint64_t inputOffset = 0;
    std::uint64_t outputOffset = 0;
    for (auto& [device, infos] : m_subDevices) {
        const OV::AB::AudioBlock& in = device->getInputBlock();
        const unsigned inArrays = device->getInputChannelCapacity();
        // Bounded by the aggregate's count as well as by the block, so a capped sum cannot lead to
        // a write past the vector.
        for (unsigned c = 0; c < in.getNumChannels() && inputOffset + c < inputs; ++c)
            m_inputPointers[inputOffset + c] = c < inArrays ? device->getInputBuffers()[c] : nullptr;
        unsigned n = 0;
        // Advances by the reported count, not by the block's channels, to agree with locateInput.
        // With 2 and 4 inputs the second sub-device fills slots 2 to 5 even if the first one's
        // block is empty.
        inputOffset += device->getNumInputs(n) ? n : 0;

        const OV::AB::AudioBlock& out = device->getOutputBlock();
        const unsigned outArrays = device->getOutputChannelCapacity();
        for (unsigned c = 0; c < out.getNumChannels() && outputOffset + c < outputs; ++c)
            m_outputPointers[outputOffset + c] = c < outArrays ? device->getOutputBuffers()[c] : nullptr;
        n = 0;
        outputOffset += device->getNumOutputs(n) ? n : 0;

        // Kept as flags so that the cycle need not look into the blocks of the sub-devices.
        infos.hasInputs.store(in.getNumChannels() > 0, std::memory_order_relaxed);
        infos.hasOutputs.store(out.getNumChannels() > 0, std::memory_order_relaxed);
    }
    // Done last, because assign may have moved the storage the blocks point into.
    pointBlock(m_inputBlock, m_inputPointers, frames);
    pointBlock(m_outputBlock, m_outputPointers, frames);
    return true;
}

void AggregatedDevice::driveInputSlaves() noexcept
{
    // Covers slaves with inputs; those with outputs get their turn at the end of runCycle.
    for (const CycleEntry& entry : m_slaveOrder)
        if (entry.infos->hasInputs.load(std::memory_order_relaxed) && entry.device->isRunning())
            entry.device->onSlaveProcessAudio();
}

void AggregatedDevice::outputSilence(AudioDevice& subDevice) noexcept
{
    OV::AB::AudioBlock& output = subDevice.getOutputBlock();
    for (unsigned c = 0; c < output.getNumChannels(); ++c) {
        if (float* samples = output.getChannel(c))
            std::fill(samples, samples + output.getFrames(), 0.0f);
        // Set for a channel without an array too, so the block describes it as silent either way.
        output.setConstant(c, 0.0f);
    }
}

void AggregatedDevice::runCycle(ClientInfos& own, bool master, std::uint64_t inputTime, std::uint64_t outputTime,
                                unsigned stamps) noexcept
{
    // Tried, not waited for, as start, stop or a rate change may hold the lock for long. The
    // engine is then left out for this turn and the times go to storeStamps.
    if (m_lock.try_lock()) {
        // The engine is called from here, one call level less than through the base's
        // onProcessAudio, which is left to fill in a missing input time.
        if (inputTime != 0) [[likely]]
            getDriver().getEngine().onProcessAudio(*this, m_inputBlock, inputTime, m_outputBlock, outputTime);
        else
            AudioDevice::onProcessAudio(0, outputTime);
        // The stamps belong to the cycle just done; zero begins the next collection, as in start.
        m_minInputTime.store(0, std::memory_order_relaxed);
        m_maxOutputTime.store(0, std::memory_order_relaxed);
        m_lock.unlock();
    } else {
        storeStamps(inputTime, outputTime, stamps);
    }
    // Release: a sub-device whose next turn finds its flag set sends out the arrays the engine
    // has just written.
    for (const CycleEntry& entry : m_cycleOrder)
        entry.infos->skipNext.store(true, std::memory_order_release);
    // Runs after the flags are set, so each slave finds its own flag up. The caller is left out
    // because it is in its turn already.
    if (master && m_hasSlaveWork) [[unlikely]]
        for (const CycleEntry& entry : m_slaveOrder)
            if (entry.infos != &own && !entry.device->isMaster()
                && entry.infos->hasOutputs.load(std::memory_order_relaxed) && entry.device->isRunning())
                entry.device->onSlaveProcessAudio();
    // The loop over m_cycleOrder has flagged the caller as well. Its turn is under way, so without
    // this its next one would be taken for a turn to skip.
    own.skipNext.store(false, std::memory_order_release);
}

void AggregatedDevice::onSubDeviceSampleRateChanged(AudioDevice& subDevice)
{
    // Asked before anything is stopped: if the new rate cannot be read, nothing changes.
    unsigned rate = 0;
    if (!subDevice.getSampleRate(rate))
        return;
    std::lock_guard<RecursiveTryMutex> guard(m_lock);
    std::vector<AudioDevice*> stopped;
    for (const auto& [device, infos] : m_subDevices)
        if (device->isRunning()) {
            // Stops the sub-devices alone; m_running is not touched, so the aggregate still counts
            // as running.
            device->stop();
            stopped.push_back(device);
        }
    // A sub-device without an active channel does not impose its rate on the others; those that
    // ran are just started again.
    if (hasActiveChannel(subDevice)) {
        for (const auto& [device, infos] : m_subDevices) {
            if (device != &subDevice && device->isOpen())
                device->setSampleRate(rate);
            if (!device->isMaster())
                continue;
            unsigned masterRate = 0;
            // What the master reports counts, which may differ from rate if it refused the change.
            if (device->getSampleRate(masterRate))
                m_sampleRate = masterRate;
            unsigned frames = 0;
            if (device->getBufferSize(frames))
                m_bufferSize = frames;
            // The master may have come out of the rate change with another buffer size, so its
            // size is handed to the others.
            spreadBufferSize(m_bufferSize);
        }
    }
    // Restarts exactly those that were running before, in the same order.
    for (AudioDevice* device : stopped)
        device->start();
    onSampleRateChanged();
}

} // namespace OV::QSA
