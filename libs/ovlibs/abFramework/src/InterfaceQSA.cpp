#include "abFramework/InterfaceQSA.h"

#include "abFramework/IInstrument.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace OV::AB {

namespace {

BeatTickTime beatTickOf(double beats) noexcept
{
    BeatTickTime t;
    t.beats = beats;
    if (beats >= 2147483648.0) {
        t.beat = 0x7FFFFFFF;
        return t;
    }
    double whole = std::floor(beats);
    auto tick = static_cast<std::int64_t>(std::llround((beats - whole) * BeatTickTime::kTicksPerBeat));
    if (tick >= BeatTickTime::kTicksPerBeat) {
        tick -= BeatTickTime::kTicksPerBeat;
        whole += 1.0;
    }
    t.beat = static_cast<std::int32_t>(whole);
    t.tick = static_cast<std::int32_t>(tick);
    return t;
}

} // namespace

void InterfaceQSA::MasterClock::advance(std::uint32_t frames, std::uint32_t sampleRate) noexcept
{
    m_endFrames = frames;
    if (!m_running || sampleRate == 0) {
        m_endPosition = m_position;
        return;
    }
    const double beats = static_cast<double>(frames) / sampleRate * (static_cast<double>(m_tempo) / 60.0);
    m_endPosition = beatTickOf(m_position.beats + beats);
}

void InterfaceQSA::MasterClock::finishBlock() noexcept
{
    if (m_running)
        m_position = m_endPosition;
    m_changeMask = 0;
}

InterfaceQSA::InterfaceQSA(unsigned inputs, unsigned outputs)
    : InterfaceBase(inputs, outputs), m_masterClock(std::make_shared<MasterClock>(this))
{
    setTransport(m_masterClock);
}

InterfaceQSA::~InterfaceQSA() = default;

bool InterfaceQSA::init()
{
    std::lock_guard<platform::RecursiveMutex> guard(m_blockLock);
    if (!InterfaceBase::init())
        return false;
    if (m_preparedFrames > 0)
        prepareBlocks(m_preparedFrames);
    return true;
}

void InterfaceQSA::deInit()
{
    std::lock_guard<platform::RecursiveMutex> guard(m_blockLock);
    InterfaceBase::deInit();
}

void InterfaceQSA::updateIOConfiguration(unsigned inputs, unsigned outputs)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_blockLock);
    InterfaceBase::updateIOConfiguration(inputs, outputs);
    if (m_preparedFrames > 0)
        prepareBlocks(m_preparedFrames);
}

void InterfaceQSA::changeSampleRate(unsigned deviceRate)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_blockLock);
    notifySampleRateChange(deviceRate);
    if (m_preparedFrames > 0)
        prepareBlocks(m_preparedFrames);
}

void InterfaceQSA::prepareBlocks(std::uint32_t maxFrames)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_blockLock);
    m_preparedFrames = maxFrames;
    for (AudioBlockArray* array : {m_hostInputs, m_hostOutputs}) {
        if (array == nullptr)
            continue;
        for (std::size_t i = 0; i < array->size(); ++i) {
            AudioBlock& block = *(*array)[i];
            block.rewind();
            if (!block.ownsBuffers() || block.getCapacity() < maxFrames) {
                const std::uint32_t layout = block.getLayout();
                block.allocateBuffers(block.getNumChannels(), maxFrames);
                block.setLayout(layout);
            }
        }
        if (array->getCapacity() < maxFrames)
            array->setCapacity(maxFrames);
    }
}

bool InterfaceQSA::sendMidiEvent(MidiEvent* event)
{
    if (event == nullptr)
        return false;
    const std::uint32_t write = m_sentWrite.load(std::memory_order_relaxed);
    if (write - m_sentRead.load(std::memory_order_acquire) >= kSentMidiCapacity) {
        m_droppedMidi.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    m_sentMidi[write % kSentMidiCapacity] = *event;
    m_sentWrite.store(write + 1, std::memory_order_release);
    return true;
}

bool InterfaceQSA::takeSentMidi(MidiEvent& event) noexcept
{
    const std::uint32_t read = m_sentRead.load(std::memory_order_relaxed);
    if (read == m_sentWrite.load(std::memory_order_acquire))
        return false;
    event = m_sentMidi[read % kSentMidiCapacity];
    m_sentRead.store(read + 1, std::memory_order_release);
    return true;
}

bool InterfaceQSA::getInterfaceTimeInfo(TimeInfo& info)
{
    const MasterClock& clock = *m_masterClock;
    info.flags = TimeInfo::kTempoValid | TimeInfo::kMeterValid | TimeInfo::kPositionValid;
    if (clock.isRunning())
        info.flags |= TimeInfo::kPlaying;
    if (clock.isLoopActive())
        info.flags |= TimeInfo::kLoopActive;
    info.sampleRate = m_deviceRate;
    info.tempo = clock.getTempo();
    info.positionInBeats = clock.getPosition().beats;
    info.samplePosition = clock.getTempo() > 0.0f ? clock.getPosition().beats * 60.0 / clock.getTempo() * m_deviceRate : 0.0;
    info.barStartInBeats = clock.getBarStart().beats;
    info.loopBeginInBeats = clock.getLoopBegin().beats;
    info.loopEndInBeats = clock.getLoopEnd().beats;
    info.meterNumerator = clock.getMeterNumerator();
    info.meterDenominator = clock.getMeterDenominator();
    return true;
}

bool InterfaceQSA::passesOverloadProtection(std::uint32_t frames)
{
    if (m_muteCount.load(std::memory_order_acquire) > 0)
        return false;
    if (!m_overloadDetection)
        return true;
    if (m_smoothedLoad.load(std::memory_order_relaxed) < m_overloadThreshold) {
        m_overloadBlocks = 0;
        return true;
    }
    ++m_overloadBlocks;
    if (m_overloadBlocks < 2)
        return true;
    m_overloadCountdown -= static_cast<std::int32_t>(frames);
    if (m_overloadCountdown > 0)
        return true;
    m_overloadCountdown = static_cast<std::int32_t>(m_deviceRate);
    if (m_instrument->onCPUOverload()) {
        // Processing stays off until the application unmutes.
        m_muteCount.fetch_add(1, std::memory_order_acq_rel);
        m_smoothedLoad.store(0.0f, std::memory_order_relaxed);
        m_overloadCountdown = 0;
        return false;
    }
    m_smoothedLoad.store(m_overloadThreshold, std::memory_order_relaxed);
    return true;
}

void InterfaceQSA::silence(float* const* outputs, std::uint32_t frames) const noexcept
{
    if (outputs == nullptr)
        return;
    for (unsigned c = 0; c < m_numOutputs; ++c)
        if (outputs[c] != nullptr)
            std::memset(outputs[c], 0, std::size_t{frames} * sizeof(float));
}

bool InterfaceQSA::processDeviceBlock(const float* const* inputs, float* const* outputs, std::uint32_t frames)
{
    std::unique_lock<platform::RecursiveMutex> guard(m_blockLock, std::try_to_lock);
    const bool ready = guard.owns_lock() && m_initialised && m_instrument != nullptr &&
                       m_running.load(std::memory_order_acquire) && m_hostOutputs != nullptr &&
                       m_hostInputs != nullptr && frames <= m_preparedFrames;
    if (!ready || !passesOverloadProtection(frames)) {
        m_skippedBlocks.fetch_add(1, std::memory_order_relaxed);
        silence(outputs, frames);
        return false;
    }

    // Device inputs into the host input blocks, channels numbered across the buses.
    unsigned channel = 0;
    for (std::size_t i = 0; i < m_hostInputs->size(); ++i) {
        AudioBlock& block = *(*m_hostInputs)[i];
        block.setFrames(frames);
        for (std::uint32_t c = 0; c < block.getNumChannels(); ++c, ++channel) {
            float* to = block.getChannel(c);
            if (to == nullptr)
                continue;
            const float* from = inputs != nullptr && channel < m_numInputs ? inputs[channel] : nullptr;
            if (from != nullptr)
                std::memcpy(to, from, std::size_t{frames} * sizeof(float));
            else
                std::memset(to, 0, std::size_t{frames} * sizeof(float));
        }
    }
    m_hostInputs->setFrames(frames);
    for (std::size_t i = 0; i < m_hostOutputs->size(); ++i)
        (*m_hostOutputs)[i]->setFrames(frames);
    m_hostOutputs->setFrames(frames);

    MasterClock& clock = *m_masterClock;
    if (clock.getChangeMask() & (SyncedClock::kTempoChanged | SyncedClock::kMeterChanged))
        m_blockEvents.insertTempoEvent(0, clock.getTempo(), static_cast<std::uint8_t>(clock.getMeterNumerator()),
                                       static_cast<std::uint8_t>(clock.getMeterDenominator()));
    clock.advance(frames, m_deviceRate);
    prepareProcessAudio(frames);
    processAudio();
    clock.finishBlock();

    // Host output blocks out to the device; what the instrument left off is silence.
    channel = 0;
    for (std::size_t i = 0; i < m_hostOutputs->size() && channel < m_numOutputs; ++i) {
        const AudioBlock& block = *(*m_hostOutputs)[i];
        for (std::uint32_t c = 0; c < block.getNumChannels() && channel < m_numOutputs; ++c, ++channel) {
            float* to = outputs != nullptr ? outputs[channel] : nullptr;
            if (to == nullptr)
                continue;
            const float* from = block.getChannel(c);
            if (from != nullptr && !block.isInactive() && !block.isChannelOff(c))
                std::memcpy(to, from, std::size_t{frames} * sizeof(float));
            else
                std::memset(to, 0, std::size_t{frames} * sizeof(float));
        }
    }
    return true;
}

} // namespace OV::AB
