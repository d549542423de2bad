// The device callback of the stand-alone host: gate, overload watchdog, binding the engine's
// blocks to the device's channel buffers through the mappings, the instrument's block, and the
// work around it (MIDI intake, the master clock, MIDI output).
#include "abFramework/IInstrument.h"
#include "abFramework/InterfaceQSA.h"

#include "abFramework/QSA/AudioDevice.h"
#include "abFramework/QSA/MidiDevice.h"
#include "platform/RealtimeScope.h"

#include <chrono>
#include <cstring>

namespace OV::AB {

namespace {

void clearChannel(AudioBlock& block, std::uint32_t channel, std::uint32_t frames) noexcept
{
    float* samples = block.getChannel(channel);
    if (samples == nullptr)
        return;
    std::memset(samples, 0, std::size_t{frames} * sizeof(float));
    block.setConstant(channel, 0.0f);
}

// Points every block of array, in order, at the next run of bound (one pointer per channel).
// Blocks already bound to their run from an earlier block only get the new length; bound's
// storage never moves, so only its pointers change from block to block.
bool bindArray(AudioBlockArray& array, std::vector<float*>& bound, std::uint32_t frames, std::uint64_t timeUs) noexcept
{
    std::size_t next = 0;
    for (std::size_t i = 0; i < array.size(); ++i) {
        AudioBlock& block = *array[i];
        const std::uint32_t channels = block.getNumChannels();
        if (next + channels > bound.size())
            return false;
        float** run = bound.data() + next;
        if (block.ownsBuffers() || block.getChannels() != run || block.getStartOffset() != 0) {
            // Owned buffers of a block set up by the interface have no samples (0 frames), so
            // freeing them here calls no heap function.
            block.setExternalChannels(run, channels, frames);
        } else {
            block.setFrames(frames);
            block.setCapacity(frames);
            for (std::uint32_t c = 0; c < channels; ++c)
                block.clearConstant(c);
        }
        next += channels;
    }
    array.setFrames(frames);
    array.setCapacity(frames);
    array.setAdvanced(0);
    array.setWireTime(AudioBlockArray::WireTime(std::chrono::nanoseconds(timeUs * 1000u)));
    return true;
}

} // namespace

void InterfaceQSA::onProcessAudio(OV::QSA::AudioDevice& /*device*/, const AudioBlock& input, std::uint64_t inputTime,
                                  AudioBlock& output, std::uint64_t outputTime)
{
    platform::RealtimeScope realtime;
    const std::uint32_t frames = output.getFrames();
    bool processed = false;

    const bool open = m_bInitialised.load(std::memory_order_acquire) && InterfaceBase::m_initialised &&
                      m_muteCount.load(std::memory_order_acquire) == 0 &&
                      m_running.load(std::memory_order_acquire) && m_instrument != nullptr &&
                      m_hostOutputs != nullptr && m_hostInputs != nullptr;
    bool watchdogPassed = open;
    if (open && m_overloadDetection) {
        if (m_overloadThreshold > m_smoothedLoad.load(std::memory_order_relaxed)) {
            m_overloadBlocks = 0;
        } else {
            ++m_overloadBlocks;
            bool asked = false;
            if (m_overloadBlocks >= 2) {
                m_overloadCountdown -= static_cast<std::int32_t>(frames);
                if (m_overloadCountdown <= 0) {
                    m_overloadCountdown = static_cast<std::int32_t>(m_deviceRate);
                    asked = true;
                }
            }
            if (asked) {
                if (m_instrument->onCPUOverload()) {
                    // Stays silent until the application unmutes.
                    m_muteCount.fetch_add(1, std::memory_order_acq_rel);
                    m_smoothedLoad.store(0.0f, std::memory_order_relaxed);
                    m_overloadCountdown = 0;
                    watchdogPassed = false;
                } else {
                    m_smoothedLoad.store(m_overloadThreshold, std::memory_order_relaxed);
                }
            }
        }
    }

    if (watchdogPassed && m_lock.try_lock()) {
        // A caller may have muted between the first look and the lock: it goes on to change a
        // mapping without this lock, so the block must not run.
        if (m_muteCount.load(std::memory_order_acquire) == 0 && m_running.load(std::memory_order_acquire)) {
            processBlock(input, inputTime, output, outputTime, frames);
            processed = true;
        }
        m_lock.unlock();
    }

    if (!processed) {
        for (std::uint32_t c = 0; c < output.getNumChannels(); ++c)
            if (!output.isChannelOff(c))
                clearChannel(output, c, frames);
    }
}

void InterfaceQSA::processBlock(const AudioBlock& input, std::uint64_t inputTime, AudioBlock& output,
                                std::uint64_t outputTime, std::uint32_t frames) noexcept
{
    prepareProcessAudio(frames, inputTime, outputTime);

    bool bound = true;
    if (m_numInputs > 0) {
        const std::uint32_t deviceInputs = input.getNumChannels();
        for (std::size_t i = 0; i < m_boundInputs.size(); ++i) {
            const std::int32_t d = i < m_inputMapping.size() ? m_inputMapping[i] : -1;
            m_boundInputs[i] = d >= 0 && static_cast<std::uint32_t>(d) < deviceInputs
                                   ? const_cast<float*>(input.getChannel(static_cast<std::uint32_t>(d)))
                                   : nullptr;
        }
        bound = bindArray(*m_hostInputs, m_boundInputs, frames, inputTime);
    }
    const std::uint32_t deviceOutputs = output.getNumChannels();
    for (std::size_t i = 0; i < m_boundOutputs.size(); ++i) {
        const std::int32_t d = i < m_outputMapping.size() ? m_outputMapping[i] : -1;
        m_boundOutputs[i] =
            d >= 0 && static_cast<std::uint32_t>(d) < deviceOutputs ? output.getChannel(static_cast<std::uint32_t>(d)) : nullptr;
    }
    bound = bindArray(*m_hostOutputs, m_boundOutputs, frames, outputTime) && bound;

    if (bound) {
        processAudio();
        // The engine does not render a channel that is switched off or a block with no channel
        // on; their device channels would otherwise replay the device's previous buffer.
        std::size_t next = 0;
        for (std::size_t i = 0; i < m_hostOutputs->size(); ++i) {
            const AudioBlock& block = *(*m_hostOutputs)[i];
            for (std::uint32_t c = 0; c < block.getNumChannels() && next < m_boundOutputs.size(); ++c, ++next) {
                float* samples = m_boundOutputs[next];
                if (samples != nullptr && (block.isInactive() || block.isChannelOff(c)))
                    std::memset(samples, 0, std::size_t{frames} * sizeof(float));
            }
        }
    }

    for (std::uint32_t d = 0; d < deviceOutputs; ++d)
        if (output.isChannelOff(d))
            clearChannel(output, d, frames);

    finishProcessAudio(outputTime);

    for (std::size_t i = 0; i < m_outputMapping.size(); ++i) {
        const std::int32_t d = m_outputMapping[i];
        if (d >= 0 && static_cast<std::uint32_t>(d) < deviceOutputs)
            output.clearConstant(static_cast<std::uint32_t>(d));
    }
    // The device's buffers are the device's again: the engine's blocks keep no pointer to them.
    std::fill(m_boundInputs.begin(), m_boundInputs.end(), nullptr);
    std::fill(m_boundOutputs.begin(), m_boundOutputs.end(), nullptr);
}

void InterfaceQSA::prepareProcessAudio(std::uint32_t frames, std::uint64_t inputTime, std::uint64_t outputTime) noexcept
{
    m_blockStartTime = inputTime;
    m_blockFrames = frames;
    m_deferredMidiQueue.drain([this](const MidiEvent& event) { processInputEvent(event); });
    m_midiInputQueue.drain([this](const MidiEvent& event) { processInputEvent(event); });

    // The clock is replaced elsewhere only under the processing lock, which this block holds.
    if (m_pPendingClock) {
        std::shared_ptr<MasterClock> pending = std::move(m_pPendingClock);
        m_pPendingClock.reset();
        switchClockLocked(std::move(pending));
    }
    if (m_pMasterClock)
        m_pMasterClock->tick(m_clockEvents, m_midiOutEvents, m_blockEvents, m_reserved0, frames, outputTime * 1000u);
    for (LockedMidiDevice* wrapper = m_pMidiDevices.load(std::memory_order_acquire); wrapper != nullptr;
         wrapper = wrapper->getNext())
        if (wrapper->isRunning())
            wrapper->synchronizeWithExternalClock(outputTime);

    InterfaceBase::prepareProcessAudio(frames);
}

void InterfaceQSA::finishProcessAudio(std::uint64_t outputTime) noexcept
{
    m_clockEvents.removeAll();
    m_midiOutputQueue.drain([this](const MidiEvent& event) { m_midiOutEvents.insertEvent(event); });
    if (m_midiOutEvents.empty())
        return;
    const unsigned rate = m_deviceRate != 0 ? m_deviceRate : 44100u;
    for (LockedMidiDevice* wrapper = m_pMidiDevices.load(std::memory_order_acquire); wrapper != nullptr;
         wrapper = wrapper->getNext()) {
        if (wrapper->getType() != OV::QSA::MidiDevice::kOutput || !wrapper->isRunning())
            continue;
        const std::int32_t port = wrapper->getPortID();
        for (const BufferedEvent* node = m_midiOutEvents.first(); node != nullptr; node = node->next) {
            if (node->port >= 0 && node->port != port)
                continue;
            Event copy = *node;
            copy.hostTime = outputTime + std::uint64_t{node->frameOffset} * 1000000u / rate;
            m_deviceSendEvents.insertEvent(copy);
        }
        if (!m_deviceSendEvents.empty()) {
            wrapper->sendEvents(m_deviceSendEvents);
            m_deviceSendEvents.removeAll();
        }
    }
    m_midiOutEvents.removeAll();
}

void InterfaceQSA::onSampleRateChanged(OV::QSA::AudioDevice& /*device*/, unsigned rate)
{
    notifySampleRateChange(rate);
    postNotification(kNotifyAudioDeviceChanged);
}

void InterfaceQSA::onBufferSizeChanged(OV::QSA::AudioDevice& /*device*/, unsigned /*size*/)
{
    postNotification(kNotifyAudioDeviceChanged);
}

void InterfaceQSA::onAudioDeviceChanged(OV::QSA::AudioDevice& /*device*/)
{
    postNotification(kNotifyAudioDeviceChanged);
}

} // namespace OV::AB
