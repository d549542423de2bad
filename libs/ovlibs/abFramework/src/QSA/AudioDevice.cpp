/*
 * Holds the part that audio devices share: the sample arrays, the input and output blocks that
 * point at them, the on/off state of channels, and the hand-over to the engine. The concrete
 * device reports its channel counts and buffer size; from these the arrays are made or reused,
 * cleared and bound to the blocks. In each cycle the device fills the input arrays, calls
 * onProcessAudio() and reads the output arrays. Arrays may be replaced only while the device is
 * stopped. A separate helper finds the common beginning of several device names.
 */
#include "abFramework/QSA/AudioDevice.h"

#include "abFramework/MidiParser.h"
#include "abFramework/QSA/Drivers.h"

#include <boost/locale/encoding_utf.hpp>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace OV::QSA {

namespace {

constexpr std::size_t kArrayAlignment = 32;

float* allocateArray(unsigned frames) noexcept
{
    // aligned_alloc wants a multiple of the alignment; at least one unit so that 0 frames still
    // gives a usable (empty) array.
    std::size_t bytes = std::max<std::size_t>(std::size_t{frames} * sizeof(float), 1);
    // Rounds up to whole units: 10 frames are 40 bytes and take 64, while 0 frames start from 1
    // byte and take 32.
    bytes = (bytes + kArrayAlignment - 1) / kArrayAlignment * kArrayAlignment;
    return static_cast<float*>(std::aligned_alloc(kArrayAlignment, bytes));
}

// Overwrites the pointer, so earlier arrays must have been freed. If the pointer table cannot be
// had, the channel capacity becomes 0; if a single channel's array cannot, its entry is null and
// users of the arrays have to check for that.
void allocateArrays(float**& arrays, unsigned& channelCapacity, unsigned& frameCapacity, unsigned channels,
                    unsigned frames)
{
    channelCapacity = channels;
    if (channels > 0) {
        arrays = new (std::nothrow) float*[channels];
        if (arrays != nullptr)
            for (unsigned c = 0; c < channels; ++c)
                arrays[c] = allocateArray(frames);
        else
            channelCapacity = 0;
    }
    // Recorded even for 0 channels, so that a device without inputs still passes the frame check
    // in JackAudioDevice::process().
    frameCapacity = frames;
}

// The capacities go back to 0 with the arrays: a later smaller request must not keep "present"
// arrays that are gone.
void freeArrays(float**& arrays, unsigned& channelCapacity, unsigned& frameCapacity) noexcept
{
    if (arrays != nullptr) {
        // The samples came from aligned_alloc and go back with free; the table came from new[] and
        // needs delete[].
        for (unsigned c = 0; c < channelCapacity; ++c)
            std::free(arrays[c]);
        delete[] arrays;
        arrays = nullptr;
    }
    channelCapacity = 0;
    frameCapacity = 0;
}

// The block uses the device's arrays from now on; its off-mask and all-disabled flag stay.
void bindBlock(OV::AB::AudioBlock& block, float** arrays, unsigned channels, unsigned frames) noexcept
{
    block.setExternalChannels(arrays, channels, frames);
    for (unsigned c = 0; c < block.getNumChannels(); ++c) {
        if (float* samples = arrays[c])
            std::fill(samples, samples + frames, 0.0f);
        // The mark agrees with the zeroed samples. Whoever writes other samples into the array
        // must clear it, as JackAudioDevice::process() does for its inputs.
        block.setConstant(c, 0.0f);
    }
}

// A false result means there is no such channel or the device is closed; active is then false as
// well, but says nothing about a channel.
bool readActive(const OV::AB::AudioBlock& block, bool open, unsigned channel, bool& active)
{
    active = false;
    if (!open || channel >= block.getNumChannels())
        return false;
    active = !block.isChannelOff(channel);
    return true;
}

} // namespace

AudioDevice::AudioDevice(BaseDriver& driver) : m_driver(driver)
{
    // Channels 0-31 start inactive, 32-511 active.
    for (OV::AB::AudioBlock* block : {&m_inputBlock, &m_outputBlock}) {
        // A set bit means "off". Each word covers 64 channels, so the lower half of the first word
        // is channels 0-31.
        block->setOffMaskWord(0, 0x00000000FFFFFFFFull);
        for (std::uint32_t word = 1; word < OV::AB::AudioBlock::kOffWords; ++word)
            block->setOffMaskWord(word, 0);
    }
}

// The qualified names call this class's versions; the derived part is already gone here, so no
// override could run.
AudioDevice::~AudioDevice()
{
    // The blocks point at these arrays; they are not used again (they free only what they own).
    AudioDevice::deallocInputBuffer();
    AudioDevice::deallocOutputBuffer();
}

AudioEngine& AudioDevice::getEngine() const noexcept { return m_driver.getEngine(); }

bool AudioDevice::getOutputChannelActive(unsigned channel, bool& active)
{
    return readActive(m_outputBlock, isOpen(), channel, active);
}

bool AudioDevice::getInputChannelActive(unsigned channel, bool& active)
{
    return readActive(m_inputBlock, isOpen(), channel, active);
}

bool AudioDevice::setOutputChannelActive(unsigned channel, bool active)
{
    // A stopped device gets its buffers first, so that the channel is checked against the present
    // channel count. While it runs the arrays are in use and stay untouched.
    if (!isOpen() || (!isRunning() && !createProcessBuffer()))
        return false;
    if (channel >= m_outputBlock.getNumChannels())
        return false;
    m_outputBlock.setChannelOff(channel, !active);
    return true;
}

bool AudioDevice::setInputChannelActive(unsigned channel, bool active)
{
    if (!isOpen() || (!isRunning() && !createProcessBuffer()))
        return false;
    if (channel >= m_inputBlock.getNumChannels())
        return false;
    m_inputBlock.setChannelOff(channel, !active);
    return true;
}

namespace {
// With the name "Card", one channel gives "Card", two give "Card L" and "Card R", and four give
// "Card Out 0" to "Card Out 3". An unknown count is treated like a single channel.
std::string defaultChannelName(std::string deviceName, bool countKnown, unsigned count, unsigned channel,
                               const char* word)
{
    const unsigned channels = countKnown ? count : 0;
    if (channels <= 1)
        return deviceName;
    if (channels == 2)
        return deviceName + (channel == 0 ? " L" : " R");
    return deviceName + word + std::to_string(channel);
}
} // namespace

bool AudioDevice::getOutputChannelName(unsigned channel, std::string& name)
{
    if (!isOpen())
        return false;
    std::string deviceName = getName();
    unsigned count = 0;
    const bool known = getNumOutputs(count);
    name = defaultChannelName(std::move(deviceName), known, count, channel, " Out ");
    return true;
}

bool AudioDevice::getInputChannelName(unsigned channel, std::string& name)
{
    if (!isOpen())
        return false;
    std::string deviceName = getName();
    unsigned count = 0;
    const bool known = getNumInputs(count);
    name = defaultChannelName(std::move(deviceName), known, count, channel, " In ");
    return true;
}

void AudioDevice::onProcessAudio(std::uint64_t inputTime, std::uint64_t outputTime)
{
    // Time 0 means the driver knows none; the input is then taken to have begun one block ago. 441
    // frames at 44100 Hz put it 10000 microseconds before now.
    if (inputTime == 0) {
        unsigned rate = 44100;
        unsigned reported = 0;
        if (getSampleRate(reported) && reported > 0)
            rate = reported;
        // The product needs 64 bits: from 4295 frames on it no longer fits into 32. The rate is
        // never 0 here, since a reported 0 is passed over above.
        const std::uint64_t blockUs = std::uint64_t{m_inputBlock.getFrames()} * 1000000u / rate;
        inputTime = OV::AB::AudioTime::getCurrent() - blockUs;
    }
    getEngine().onProcessAudio(*this, m_inputBlock, inputTime, m_outputBlock, outputTime);
}

void AudioDevice::onSampleRateChanged()
{
    unsigned rate = 0;
    if (getSampleRate(rate))
        getEngine().onSampleRateChanged(*this, rate);
}

bool AudioDevice::createProcessBuffer()
{
    // The refusal while running protects the process callback, which would otherwise lose the
    // arrays it is working on.
    if (!isOpen() || isRunning())
        return false;
    unsigned frames = 0;
    unsigned inputs = 0;
    if (!getBufferSize(frames) || !getNumInputs(inputs))
        return false;
    allocInputBuffer(inputs, frames);
    // The capacity may exceed the request, because larger arrays are reused, or be 0 after a
    // failed allocation; the smaller number is the one that is both wanted and present.
    bindBlock(m_inputBlock, m_inputBuffers, std::min(inputs, m_inputChannelCapacity), frames);

    unsigned outputs = 0;
    if (!getNumOutputs(outputs))
        return false;
    allocOutputBuffer(outputs, frames);
    bindBlock(m_outputBlock, m_outputBuffers, std::min(outputs, m_outputChannelCapacity), frames);
    return true;
}

void AudioDevice::allocInputBuffer(unsigned channels, unsigned frames)
{
    // Arrays for 4 channels of 512 frames also serve 2 of 256. A request for 2 of 1024 replaces
    // the whole set with exactly that size, and the old samples are lost.
    if (m_inputChannelCapacity >= channels && m_inputFrameCapacity >= frames)
        return;
    deallocInputBuffer();
    allocateArrays(m_inputBuffers, m_inputChannelCapacity, m_inputFrameCapacity, channels, frames);
}

void AudioDevice::allocOutputBuffer(unsigned channels, unsigned frames)
{
    if (m_outputChannelCapacity >= channels && m_outputFrameCapacity >= frames)
        return;
    deallocOutputBuffer();
    allocateArrays(m_outputBuffers, m_outputChannelCapacity, m_outputFrameCapacity, channels, frames);
}

void AudioDevice::deallocInputBuffer() { freeArrays(m_inputBuffers, m_inputChannelCapacity, m_inputFrameCapacity); }

void AudioDevice::deallocOutputBuffer() { freeArrays(m_outputBuffers, m_outputChannelCapacity, m_outputFrameCapacity); }

namespace Algorithm {

// "Card A 1" and "Card A 2" share "Card A ", which is trimmed to "Card A". "Out 1" and "Out 2"
// leave only "Out", which is too short, and give an empty string, as does a list of fewer than two
// names.
std::string determineCommonDeviceName(const std::vector<std::string>& names)
{
    if (names.size() < 2)
        return {};
    // Compared as whole code points, so the cut cannot fall inside a multi-byte UTF-8 character.
    std::u32string common = boost::locale::conv::utf_to_utf<char32_t>(names.front());
    for (std::size_t i = 1; i < names.size() && !common.empty(); ++i) {
        const std::u32string other = boost::locale::conv::utf_to_utf<char32_t>(names[i]);
        const auto differs = std::mismatch(common.begin(), common.end(), other.begin(), other.end()).first;
        common.erase(differs, common.end());
    }
    while (!common.empty() && common.back() == U' ')
        common.pop_back();
    // Counted after trimming and in code points, so trailing spaces do not help a name over the
    // limit.
    if (common.size() <= 4)
        return {};
    return boost::locale::conv::utf_to_utf<char>(common);
}

} // namespace Algorithm

} // namespace OV::QSA
