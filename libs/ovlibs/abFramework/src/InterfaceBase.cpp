#include "abFramework/InterfaceBase.h"

#include "abFramework/IInstrument.h"
#include "abFramework/Transport.h"

#include "gp/Timer.h"

namespace OV::AB {

class BiDirSampleRateConverter {};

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
      m_loadFactor(static_cast<float>(44100.0 * kLoadScale / static_cast<double>(OV::GP::Timer::getTicksPerSec())))
{
}

InterfaceBase::~InterfaceBase() = default;

void InterfaceBase::updateIOConfiguration(unsigned, unsigned) {}
bool InterfaceBase::init() { return false; }
void InterfaceBase::deInit() {}
bool InterfaceBase::isAudioRunning() const { return m_running.load() && m_muteCount.load() == 0; }
void InterfaceBase::onProcessModeChanged(eProcessMode) {}
void InterfaceBase::setupInputAudioBlocks(AudioBlockArray&) {}
void InterfaceBase::setupOutputAudioBlocks(AudioBlockArray&) {}
void InterfaceBase::updateConnectedStates() {}
bool InterfaceBase::getVendorSpecificPropertyInfo(unsigned, unsigned long&, bool&) { return false; }
bool InterfaceBase::getVendorSpecificProperty(unsigned, void*) { return false; }
bool InterfaceBase::setVendorSpecificProperty(unsigned, const void*, unsigned long) { return false; }
void InterfaceBase::prepareProcessAudio(std::uint32_t) noexcept {}
void InterfaceBase::processAudio() {}
bool InterfaceBase::getNextEvent(std::uint32_t, Event&, std::int32_t& nextFrame) noexcept
{
    nextFrame = -1;
    return false;
}
void InterfaceBase::addEvent(const Event&) {}
void InterfaceBase::muteOutputBusChannel(unsigned, int, bool) {}
void InterfaceBase::connectInputBusChannel(unsigned, int, bool) {}
void InterfaceBase::connectOutputBusChannel(unsigned, int, bool) {}
void InterfaceBase::applyInputBusStates() noexcept {}
void InterfaceBase::applyOutputBusStates() noexcept {}
void InterfaceBase::setupAudioBlocks() {}
void InterfaceBase::setupIO() {}
void InterfaceBase::doMute(bool) {}
void InterfaceBase::enableOverloadDetection(bool, float) noexcept {}
void InterfaceBase::notifySampleRateChange(unsigned) {}
unsigned InterfaceBase::findSampleRateFactor(unsigned, std::uint32_t&, std::uint32_t&) const { return 0; }
bool InterfaceBase::doesSupportSampleRate(unsigned) const { return false; }
void InterfaceBase::setForcedFactor(bool, std::uint32_t, std::uint32_t) noexcept {}
std::uint32_t InterfaceBase::getOutputMutedMask(unsigned bus) const noexcept { return m_outputMuted.get(bus); }
void InterfaceBase::applyMasks(AudioBlockArray*, const MaskWords&, const MaskWords&) noexcept {}
bool InterfaceBase::changeMaskWord(std::atomic<std::uint32_t>&, int, bool) noexcept { return false; }
void InterfaceBase::convertBlock() {}
void InterfaceBase::measureLoad(std::uint64_t, std::uint32_t) noexcept {}

} // namespace OV::AB
