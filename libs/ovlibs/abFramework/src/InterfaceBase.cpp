#include "abFramework/InterfaceBase.h"

#include "abFramework/IInstrument.h"
#include "abFramework/SampleRateConverter.h"
#include "abFramework/Transport.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "gp/FloatEnv.h"
#include "gp/Timer.h"

namespace OV::AB {

namespace {

constexpr auto kConverterQuality = SampleRateConverter::eQualityHigh;

// Mask of a block: channels beyond its count, muted and not connected.
std::uint32_t blockMask(const AudioBlock& block, std::uint32_t muted, std::uint32_t disconnected) noexcept
{
    const std::uint32_t channels = block.getNumChannels();
    const std::uint32_t beyond = channels >= 32 ? 0u : (0xFFFFFFFFu << channels);
    return beyond | muted | disconnected;
}

float loadFactorFor(unsigned deviceRate) noexcept
{
    return static_cast<float>(static_cast<double>(deviceRate) * InterfaceBase::kLoadScale /
                              static_cast<double>(OV::GP::Timer::getTicksPerSec()));
}

// The answer of the host handshake: eight bytes at a time, each group a mix of fixed constants,
// the group's index and the challenge bytes under it.
void answerHandshake(const std::uint8_t* challenge, std::uint8_t* answer, std::uint32_t length) noexcept
{
    std::uint64_t state = 0x7E55'0A4A'B1E5'5EEDull;
    for (std::uint32_t at = 0; at < length; at += 8) {
        std::uint64_t group = 0;
        const std::uint32_t count = std::min<std::uint32_t>(8, length - at);
        for (std::uint32_t i = 0; i < count; ++i)
            group |= std::uint64_t{challenge[at + i]} << (8 * i);
        state ^= group + 0x9E37'79B9'7F4A'7C15ull + (state << 6) + (state >> 2) + at;
        state *= 0xBF58'476D'1CE4'E5B9ull;
        state ^= state >> 31;
        for (std::uint32_t i = 0; i < count; ++i)
            answer[at + i] = static_cast<std::uint8_t>(state >> (8 * i));
    }
}

struct HandshakeRecord {
    std::uint32_t version;
    std::uint32_t length;
    const std::uint8_t* challenge;
    std::uint8_t* answer;
};
static_assert(sizeof(HandshakeRecord) == 24);

struct ParameterTextRecord {
    std::uint32_t index;
    float value;
    std::uint64_t capacity;
    char* text;
};

bool runHandshake(const void* data) noexcept
{
    if (data == nullptr)
        return false;
    HandshakeRecord record;
    std::memcpy(&record, data, sizeof record);
    if (record.version != 1)
        return false;
    if (record.length > 0 && (record.challenge == nullptr || record.answer == nullptr))
        return false;
    answerHandshake(record.challenge, record.answer, record.length);
    return true;
}

} // namespace

void MaskWords::resize(std::size_t count)
{
    auto words = std::make_unique<std::atomic<std::uint32_t>[]>(count);
    for (std::size_t i = 0; i < count; ++i)
        words[i].store(i < m_count ? m_words[i].load(std::memory_order_relaxed) : 0u, std::memory_order_relaxed);
    m_words = std::move(words);
    m_count = count;
}

InterfaceBase::InterfaceBase(unsigned inputs, unsigned outputs)
    : m_numOutputs(outputs),
      m_numInputs(inputs),
      m_eventAllocator(kEventNodeSize, kEventPoolSlots, kEventPoolSlots, 0),
      m_blockEvents(m_eventAllocator),
      m_secondAllocator(kEventNodeSize, kSecondPoolSlots, kSecondPoolSlots, 0),
      m_secondEvents(m_secondAllocator),
      m_converters(std::make_unique<BiDirSampleRateConverter>()),
      m_loadFactor(loadFactorFor(44100))
{
}

InterfaceBase::~InterfaceBase()
{
    std::lock_guard<platform::RecursiveMutex> guard(m_lock);
    // Nodes still queued go back to their pools before the pools go.
    m_blockEvents.insertEventsFrom(m_pendingEvents, nullptr);
    m_secondEvents.insertEventsFrom(m_secondPending, nullptr);
    m_blockEvents.removeAll();
    m_secondEvents.removeAll();
    // An instrument the application never took down goes with its interface.
    delete m_instrument;
    m_instrument = nullptr;
}

// ---- set-up ----------------------------------------------------------------------------------

bool InterfaceBase::init()
{
    if (m_instrument == nullptr || !m_instrument->init())
        return false;
    m_instrumentInputs = &m_instrument->getInputBlocks();
    m_instrumentOutputs = &m_instrument->getOutputBlocks();
    setupIO();
    if (m_transport)
        m_transport->onSampleRateChanged();
    m_instrument->onSampleRateChanged(m_instrumentRate);
    m_instrument->onIOConfigChanged();
    m_initialised = true;
    m_running.store(true);
    return true;
}

void InterfaceBase::deInit()
{
    m_running.store(false);
    if (m_instrument == nullptr)
        return;
    m_instrument->deInit();
    m_blockEvents.insertEventsFrom(m_pendingEvents, nullptr);
    m_secondEvents.insertEventsFrom(m_secondPending, nullptr);
    m_blockEvents.removeAll();
    m_secondEvents.removeAll();
    m_eventCursor = nullptr;
    delete m_instrument;
    m_instrument = nullptr;
    m_instrumentInputs = nullptr;
    m_instrumentOutputs = nullptr;
    m_hostInputs = nullptr;
    m_hostOutputs = nullptr;
    m_initialised = false;
}

void InterfaceBase::updateIOConfiguration(unsigned inputs, unsigned outputs)
{
    m_numInputs = inputs;
    m_numOutputs = outputs;
    setupIO();
    if (m_instrument != nullptr)
        m_instrument->onIOConfigChanged();
}

void InterfaceBase::setupIO()
{
    setupInputAudioBlocks(m_ownInputs);
    setupOutputAudioBlocks(m_ownOutputs);
    if (m_instrumentInputs != nullptr)
        setupInputAudioBlocks(*m_instrumentInputs);
    if (m_instrumentOutputs != nullptr)
        setupOutputAudioBlocks(*m_instrumentOutputs);
    updateConnectedStates();
    setupAudioBlocks();
    if (m_converting)
        setupConverters();
}

void InterfaceBase::setupConverters()
{
    m_converters->input.init(static_cast<float>(m_deviceRate), static_cast<float>(m_instrumentRate), m_numInputs,
                             kConverterQuality);
    m_converters->output.init(static_cast<float>(m_instrumentRate), static_cast<float>(m_deviceRate), m_numOutputs,
                              kConverterQuality);
    m_converterInputs = m_numInputs;
    m_converterOutputs = m_numOutputs;
}

void InterfaceBase::setupBlocks(AudioBlockArray& array, bool input)
{
    array.deleteAll();
    const unsigned wanted = input ? m_numInputs : m_numOutputs;
    unsigned created = 0;
    for (unsigned bus = 0; created < wanted; ++bus) {
        BusProperties properties;
        properties.maxNameLength = 0;
        if (m_instrument != nullptr) {
            if (input)
                m_instrument->getInputBusProperties(bus, properties);
            else
                m_instrument->getOutputBusProperties(bus, properties);
        } else {
            properties.channelLayout = wanted == 1 ? 1u : 2u;
        }
        std::uint32_t channels = channelCountOfLayout(properties.channelLayout);
        // A bus without channels would never reach the count: it stands as a mono bus.
        if (channels == 0) {
            channels = 1;
            properties.channelLayout = 1;
        }
        auto* block = new AudioBlock;
        block->allocateBuffers(channels, 0);
        block->setLayout(properties.channelLayout);
        array.append(block);
        created += channels;
    }
}

void InterfaceBase::setupInputAudioBlocks(AudioBlockArray& array) { setupBlocks(array, true); }

void InterfaceBase::setupOutputAudioBlocks(AudioBlockArray& array) { setupBlocks(array, false); }

void InterfaceBase::updateConnectedStates()
{
    m_inputMuted.resize(m_ownInputs.size());
    m_inputDisconnected.resize(m_ownInputs.size());
    m_outputMuted.resize(m_ownOutputs.size());
    m_outputDisconnected.resize(m_ownOutputs.size());
}

namespace {

// Gives every block of array buffers of at least frames (keeping its channel count) and sets
// block and array frame counts and the array's capacity to frames.
void sizeBlocks(AudioBlockArray& array, std::uint32_t frames) noexcept
{
    for (std::size_t i = 0; i < array.size(); ++i) {
        AudioBlock& block = *array[i];
        block.rewind();
        if (!block.ownsBuffers() || block.getCapacity() < frames) {
            const std::uint32_t channels = block.getNumChannels();
            const std::uint32_t layout = block.getLayout();
            block.allocateBuffers(channels, frames);
            block.setLayout(layout);
        }
        block.setFrames(frames);
    }
    array.setCapacity(frames);
    array.setFrames(frames);
}

} // namespace

void InterfaceBase::setupAudioBlocks()
{
    m_eventScaling = false;
    if (m_instrumentInputs == nullptr || m_instrumentOutputs == nullptr) {
        m_hostInputs = &m_ownInputs;
        m_hostOutputs = &m_ownOutputs;
        return;
    }
    if (m_converting) {
        m_hostInputs = &m_ownInputs;
        m_hostOutputs = &m_ownOutputs;
        sizeBlocks(*m_instrumentInputs, m_instrumentRate);
        for (std::size_t i = 0; i < m_instrumentInputs->size(); ++i)
            (*m_instrumentInputs)[i]->setFrames(0);
        m_instrumentInputs->setFrames(0);
        m_instrumentInputs->setAdvanced(0);
        sizeBlocks(*m_instrumentOutputs, m_instrumentRate);
        m_instrumentOutputs->setAdvanced(0);
        m_eventScaling = true;
    } else {
        m_hostInputs = m_instrumentInputs;
        m_hostOutputs = m_instrumentOutputs;
    }
    applyInputBusStates();
    applyOutputBusStates();
}

// ---- rates -----------------------------------------------------------------------------------

void InterfaceBase::notifySampleRateChange(unsigned deviceRate)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_lock);
    m_running.store(false);
    m_deviceRate = deviceRate;
    m_loadFactor = loadFactorFor(deviceRate);
    if (m_instrument == nullptr)
        return;

    std::uint32_t rate = 0;
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 1;
    if (m_instrument->doesSupportSampleRate(deviceRate)) {
        m_unsupportedRate = false;
        if (m_forcedFactor && !(m_forcedNumerator == 1 && m_forcedDenominator == 1) && m_forcedDenominator != 0) {
            numerator = m_forcedNumerator;
            denominator = m_forcedDenominator;
            rate = deviceRate * numerator / denominator;
        } else {
            rate = deviceRate;
        }
        if (rate == 0)
            return;
    } else {
        m_unsupportedRate = true;
        rate = findSampleRateFactor(deviceRate, numerator, denominator);
        if (rate == 0) {
            // Fall back to a rate the instrument itself accepts, so that it never runs at one it
            // refused.
            if (m_instrument->doesSupportSampleRate(44100))
                rate = 44100;
            else if (m_instrument->doesSupportSampleRate(48000))
                rate = 48000;
            else
                return;
            numerator = rate;
            denominator = deviceRate != 0 ? deviceRate : 1;
        }
    }

    m_instrumentRate = rate;
    m_factorNumerator = numerator;
    m_factorDenominator = denominator;
    m_converting = rate != deviceRate;
    if (m_converting) {
        setupConverters();
        m_eventTimeFactor = static_cast<double>(rate) / static_cast<double>(deviceRate);
    } else {
        m_eventTimeFactor = 1.0;
    }
    setupAudioBlocks();
    if (m_transport)
        m_transport->onSampleRateChanged();
    m_instrument->onSampleRateChanged(rate);
    m_running.store(true);
}

unsigned InterfaceBase::findSampleRateFactor(unsigned deviceRate, std::uint32_t& numerator,
                                             std::uint32_t& denominator) const
{
    static constexpr std::uint32_t kFactors[][2] = {{1, 1}, {1, 2}, {2, 3}, {3, 4}, {1, 3}, {1, 4},
                                                    {2, 1}, {3, 2}, {4, 3}, {3, 1}, {4, 1}};
    if (m_instrument == nullptr)
        return 0;
    for (const auto& factor : kFactors) {
        const std::uint32_t rate = static_cast<std::uint32_t>(deviceRate * factor[0]) / factor[1];
        if (rate != 0 && m_instrument->doesSupportSampleRate(rate)) {
            numerator = factor[0];
            denominator = factor[1];
            return rate;
        }
    }
    return 0;
}

bool InterfaceBase::supportsRateItself(unsigned rate) const
{
    if (m_instrument == nullptr)
        return false;
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 1;
    return m_instrument->doesSupportSampleRate(rate) || findSampleRateFactor(rate, numerator, denominator) != 0;
}

bool InterfaceBase::doesSupportSampleRate(unsigned rate) const
{
    if (supportsRateItself(rate))
        return true;
    if (rate == 48000)
        return supportsRateItself(44100);
    if (rate == 44100)
        return supportsRateItself(48000);
    return false;
}

void InterfaceBase::setForcedFactor(bool on, std::uint32_t numerator, std::uint32_t denominator) noexcept
{
    m_forcedFactor = on;
    m_forcedNumerator = numerator;
    m_forcedDenominator = denominator;
}

// ---- control ---------------------------------------------------------------------------------

bool InterfaceBase::isAudioRunning() const
{
    return m_running.load(std::memory_order_acquire) && m_muteCount.load(std::memory_order_acquire) == 0;
}

void InterfaceBase::doMute(bool mute)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_lock);
    if (mute) {
        m_muteCount.fetch_add(1);
    } else {
        std::uint32_t count = m_muteCount.load();
        while (count > 0 && !m_muteCount.compare_exchange_weak(count, count - 1)) {
        }
    }
}

void InterfaceBase::enableOverloadDetection(bool on, float threshold) noexcept
{
    if (on != m_overloadDetection)
        m_overloadBlocks = 0;
    m_overloadDetection = on;
    m_overloadThreshold = threshold;
}

void InterfaceBase::onProcessModeChanged(eProcessMode mode)
{
    if (m_instrument != nullptr)
        m_instrument->onProcessModeChanged(mode);
}

bool InterfaceBase::getVendorSpecificPropertyInfo(unsigned number, unsigned long& size, bool& settable)
{
    settable = false;
    switch (number) {
    case 0: size = 0; return true;
    case 1: size = sizeof(HandshakeRecord); return true;
    case 5: size = 280; return true;
    default: return false;
    }
}

bool InterfaceBase::getVendorSpecificProperty(unsigned number, void* data)
{
    switch (number) {
    case 0:
        return true;
    case 1:
        return runHandshake(data);
    case 5: {
        if (data == nullptr || m_instrument == nullptr)
            return false;
        ParameterTextRecord record;
        std::memcpy(&record, data, sizeof record);
        if (record.capacity == 0 || record.text == nullptr)
            return false;
        std::string text;
        if (!m_instrument->getParameterAsString(record.index, record.value, text))
            return false;
        // The terminator goes along when it fits; a cut text has none.
        const std::size_t count = std::min<std::uint64_t>(record.capacity, text.size() + 1);
        std::memcpy(record.text, text.c_str(), count);
        return true;
    }
    default:
        return false;
    }
}

bool InterfaceBase::setVendorSpecificProperty(unsigned number, const void* data, unsigned long size)
{
    if (number != 1 || size != 0)
        return false;
    return runHandshake(data);
}

// ---- bus channels ----------------------------------------------------------------------------

bool InterfaceBase::changeMaskWord(std::atomic<std::uint32_t>& word, int channel, bool set) noexcept
{
    if (channel == -1) {
        const std::uint32_t target = set ? 0xFFFFFFFFu : 0u;
        return word.exchange(target, std::memory_order_acq_rel) != target;
    }
    if (channel < 0 || channel >= 32)
        return false;
    const std::uint32_t bit = 1u << channel;
    const std::uint32_t before =
        set ? word.fetch_or(bit, std::memory_order_acq_rel) : word.fetch_and(~bit, std::memory_order_acq_rel);
    return ((before & bit) != 0) != set;
}

void InterfaceBase::muteOutputBusChannel(unsigned bus, int channel, bool mute)
{
    if (bus < m_outputMuted.size() && changeMaskWord(m_outputMuted[bus], channel, mute))
        m_outputStateChanges.fetch_add(1, std::memory_order_release);
}

void InterfaceBase::connectInputBusChannel(unsigned bus, int channel, bool connected)
{
    if (bus < m_inputDisconnected.size() && changeMaskWord(m_inputDisconnected[bus], channel, !connected))
        m_inputStateChanges.fetch_add(1, std::memory_order_release);
    if (m_initialised && m_instrument != nullptr && m_inputStateChanges.load(std::memory_order_acquire) != 0)
        m_instrument->onIOStateChanged();
}

void InterfaceBase::connectOutputBusChannel(unsigned bus, int channel, bool connected)
{
    if (bus < m_outputDisconnected.size() && changeMaskWord(m_outputDisconnected[bus], channel, !connected))
        m_outputStateChanges.fetch_add(1, std::memory_order_release);
    if (m_initialised && m_instrument != nullptr && m_outputStateChanges.load(std::memory_order_acquire) != 0)
        m_instrument->onIOStateChanged();
}

std::uint32_t InterfaceBase::getOutputMutedMask(unsigned bus) const noexcept { return m_outputMuted.get(bus); }

void InterfaceBase::applyMasks(AudioBlockArray* array, const MaskWords& muted, const MaskWords& disconnected) noexcept
{
    if (array == nullptr)
        return;
    for (std::size_t i = 0; i < array->size(); ++i) {
        AudioBlock& block = *(*array)[i];
        block.applyMask(blockMask(block, muted.get(i), disconnected.get(i)));
    }
}

void InterfaceBase::applyInputBusStates() noexcept
{
    m_inputStateChanges.exchange(0, std::memory_order_acq_rel);
    applyMasks(m_instrumentInputs, m_inputMuted, m_inputDisconnected);
    if (m_instrumentInputs != &m_ownInputs)
        applyMasks(&m_ownInputs, m_inputMuted, m_inputDisconnected);
}

void InterfaceBase::applyOutputBusStates() noexcept
{
    m_outputStateChanges.exchange(0, std::memory_order_acq_rel);
    applyMasks(m_instrumentOutputs, m_outputMuted, m_outputDisconnected);
    if (m_instrumentOutputs != &m_ownOutputs)
        applyMasks(&m_ownOutputs, m_outputMuted, m_outputDisconnected);
}

// ---- events ----------------------------------------------------------------------------------

void InterfaceBase::addEvent(const Event& event)
{
    void* slot = m_eventAllocator.allocate();
    m_pendingEvents.push(new (slot) BufferedEvent(event));
}

void InterfaceBase::prepareProcessAudio(std::uint32_t) noexcept
{
    m_blockEvents.insertEventsFrom(m_pendingEvents, this);
    m_eventCursor = nullptr;
}

bool InterfaceBase::getNextEvent(std::uint32_t frame, Event& event, std::int32_t& nextFrame) noexcept
{
    return m_blockEvents.getNextEvent(m_eventCursor, frame, event, nextFrame);
}

// ---- the block -------------------------------------------------------------------------------

void InterfaceBase::processAudio()
{
    OV::GP::FloatEnvScope floatEnv;
    const std::uint64_t start = OV::GP::Timer::getCurrentTicks();
    const std::uint32_t frames = m_hostOutputs != nullptr ? m_hostOutputs->getFrames() : 0;

    if (m_inputStateChanges.load(std::memory_order_acquire) != 0)
        applyInputBusStates();
    if (m_outputStateChanges.load(std::memory_order_acquire) != 0)
        applyOutputBusStates();

    if (m_instrument != nullptr && m_hostOutputs != nullptr) {
        if (m_converting)
            convertBlock(frames);
        else
            m_instrument->processAudio();
    }

    m_blockEvents.removeAll();
    m_eventCursor = nullptr;

    if (m_clipping && m_hostOutputs != nullptr) {
        for (std::size_t i = 0; i < m_hostOutputs->size(); ++i) {
            AudioBlock& block = *(*m_hostOutputs)[i];
            if (!block.isInactive() && block.hasChannelPointers())
                block.clip(0, block.getFrames(), kClipLimit);
        }
    }

    measureLoad(OV::GP::Timer::getCurrentTicks() - start, frames);
}

std::uint32_t InterfaceBase::getInstrumentFramesFor(std::uint32_t hostFrames) const noexcept
{
    return m_converting ? m_converters->input.getOutputFramesFor(hostFrames) : hostFrames;
}

void InterfaceBase::convertBlock(std::uint32_t hostFrames)
{
    SampleRateConverter& in = m_converters->input;
    SampleRateConverter& out = m_converters->output;

    const std::uint32_t n = in.getOutputFramesFor(hostFrames);
    if (m_instrumentOutputs->getFrames() != n) {
        // Past the one second sized at set-up only for an unusually long device block.
        if (n > m_instrumentOutputs->getCapacity())
            sizeBlocks(*m_instrumentOutputs, n);
        for (std::size_t i = 0; i < m_instrumentOutputs->size(); ++i)
            (*m_instrumentOutputs)[i]->setFrames(n);
        m_instrumentOutputs->setFrames(n);
    }

    std::uint32_t m = n;
    if (m_hostInputs->size() > 0 && m_instrumentInputs->size() > 0) {
        const std::uint32_t inputFrames = (*m_hostInputs)[0]->getFrames();
        m = in.getOutputFramesFor(inputFrames);
        if (m_instrumentInputs->getCapacity() != m) {
            // Blocks keep buffers larger than needed, so that frame counts that alternate by one
            // do not reallocate every block.
            for (std::size_t i = 0; i < m_instrumentInputs->size(); ++i) {
                AudioBlock& block = *(*m_instrumentInputs)[i];
                if (block.getCapacity() < m) {
                    const std::uint32_t layout = block.getLayout();
                    block.allocateBuffers(block.getNumChannels(), m);
                    block.setLayout(layout);
                }
            }
            m_instrumentInputs->setCapacity(m);
        }
        for (std::size_t i = 0; i < m_instrumentInputs->size(); ++i)
            (*m_instrumentInputs)[i]->setFrames(m);
        m_instrumentInputs->setFrames(m);
        in.convert(*m_hostInputs, *m_instrumentInputs, static_cast<int>(inputFrames));
    } else {
        in.setCallFrames(hostFrames, n);
        in.updateStatus();
    }
    m_convertedFrames = m;

    m_instrument->processAudio();
    out.convert(*m_instrumentOutputs, *m_hostOutputs, static_cast<int>(m));
}

void InterfaceBase::measureLoad(std::uint64_t elapsedTicks, std::uint32_t frames) noexcept
{
    if (elapsedTicks == 0 || frames == 0)
        return;
    const float instant = static_cast<float>(static_cast<double>(elapsedTicks) / frames * m_loadFactor);
    m_instantLoad.store(instant, std::memory_order_relaxed);
    const float smoothed = 0.7f * m_smoothedLoad.load(std::memory_order_relaxed) + 0.3f * instant;
    m_smoothedLoad.store(std::min(100.0f, smoothed), std::memory_order_relaxed);
}

} // namespace OV::AB
