// The stored audio set-up of the stand-alone host and its channel configuration: restoring and
// storing the "ZE2 " preferences, the engine-to-device channel mapping in its three stored forms
// (configuration file, per-product store, preference keys) and the change of sample rate.
// Main thread; every change of the mapping runs muted (doMute waits for the block in progress).

#include "abFramework/InterfaceQSA.h"

#include "abFramework/QSA/AudioDevice.h"
#include "abFramework/QSA/Drivers.h"
#include "gp/FileStorage.h"
#include "gp/Registry.h"
#include "gp/StringUtil.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>
#include <shared_mutex>

namespace OV::AB {

namespace {

using OV::GP::Registry;

// Holds driver name, a space, then device name as one string. restoreSetup and loadChannelConfig
// compare the whole string, so storeSetup must build it in exactly this form. It is blank on disk
// while restoreSetup is opening the device.
constexpr const char* kKeyAudioDevice = "ZE2 AudioDevice";
// Path of a configuration file that loaded completely. loadChannelConfigFromFile blanks it before
// trying a file and writes it back only on success.
constexpr const char* kKeyUserConfigFile = "ZE2 AudioIO UserConfigFile";
// Read in preference to kKeySampleRate and removed once found, so it takes effect for one restore;
// storeSetup writes only kKeySampleRate.
constexpr const char* kKeyOldSampleRate = "ZE2 SampleRate";
constexpr const char* kKeySampleRate = "ZE2 AudioSampleRate";
constexpr const char* kKeyBlockSize = "ZE2 AudioBlockSize";
constexpr const char* kKeyMasterDelayComp = "ZE2 MasterDelayComp";

constexpr unsigned kDefaultSampleRate = 44100;
constexpr unsigned kDefaultBlockSize = 512;
constexpr unsigned kMaxMasterDelayCompMs = 300;

// Longest string of a configuration file: names and a mapping text of every channel fit many
// times over; a larger count is a damaged or hostile file and fails the load before anything
// is allocated for it.
constexpr std::uint32_t kMaxConfigStringUnits = 65536;

// Preference key of one engine channel; the value stored under it is the device channel. Engine
// output 3 gives "ZE2 OutputChannel 3". The longest result, with an eleven-character number, needs
// 30 bytes including the terminator, so 48 leave room.
std::string channelKey(bool output, unsigned index)
{
    char key[48];
    std::snprintf(key, sizeof key, output ? "ZE2 OutputChannel %d" : "ZE2 InputChannel %d", static_cast<int>(index));
    return key;
}

// The index follows "MidiDevice" without a space: index 0 and "Name" give "ZE2 MidiDevice0 Name".
// Saving and restoring must agree on this spelling.
std::string midiKey(unsigned index, const char* field)
{
    return "ZE2 MidiDevice" + std::to_string(index) + " " + field;
}

// Holds the interface muted for a scope.
class MuteScope {
public:
    // Scopes nest: restoreSetup holds one while the setChannelMapping calls below it take their
    // own. The code therefore relies on doMute counting its calls rather than switching a flag, or
    // the inner scope's end would let audio run in the middle of a restore.
    explicit MuteScope(InterfaceBase& host) : m_host(host) { m_host.doMute(true); }
    ~MuteScope() { m_host.doMute(false); }
    MuteScope(const MuteScope&) = delete;
    MuteScope& operator=(const MuteScope&) = delete;

private:
    InterfaceBase& m_host;
};

// One wide-string record of a configuration file (the stream's wide-string layout): u32 LE
// count of UTF-16 units, then the LE units. Unlike Stream::readWString this fails, instead of
// padding, when the file ends early, and it refuses a count beyond the bound before reading.
bool readConfigString(OV::GP::IStorage& storage, std::string& out)
{
    // Cleared first and assigned only at the end, so a failed read leaves out empty rather than
    // holding a previous value.
    out.clear();
    std::uint8_t countBytes[4];
    if (storage.read(countBytes, sizeof countBytes) != sizeof countBytes)
        return false;
    // Lowest byte first: 05 01 00 00 gives 5 + 256 = 261 units. The bytes are widened before the
    // shift, because a high byte shifted by 24 as a signed int could overflow.
    const std::uint32_t count = std::uint32_t(countBytes[0]) | std::uint32_t(countBytes[1]) << 8 |
                                std::uint32_t(countBytes[2]) << 16 | std::uint32_t(countBytes[3]) << 24;
    // A zero count is a valid empty string. Whether empty is acceptable is left to the caller,
    // which refuses it for the driver name.
    if (count == 0)
        return true;
    if (count > kMaxConfigStringUnits)
        return false;
    std::vector<std::uint8_t> bytes(std::size_t{count} * 2);
    if (storage.read(bytes.data(), bytes.size()) != bytes.size())
        return false;
    std::u16string units(count, u'\0');
    // Units are assembled from single bytes, so the result depends neither on the machine's byte
    // order nor on the alignment of the buffer.
    for (std::size_t i = 0; i < count; ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    out = OV::GP::StringUtil::fromUTF<char16_t>(units.data(), units.size());
    return true;
}

// Decimal digits from pos; none give 0. Saturates instead of overflowing.
std::uint64_t parseDigits(const std::string& text, std::size_t& pos)
{
    // Digits stop being added once the value reaches 2^40, which leaves it far above both 32-bit
    // limits the caller tests. The remaining digits are still consumed, so pos ends behind the
    // whole number: "12 3" from 0 returns 12 with pos at 2.
    std::uint64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (value < (std::uint64_t{1} << 40))
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
        ++pos;
    }
    return value;
}

// The open device's channel count in one direction; 0 when it is closed.
unsigned openChannelCount(OV::QSA::LockedAudioDevice& device, bool output)
{
    // Stays 0 for a closed device. setChannelMapping then finds no valid device channel and unmaps
    // whatever it is given, which is why a mapping has to be loaded after the device is opened.
    unsigned n = 0;
    if (device.isOpen()) {
        if (output)
            device.getNumOutputs(n);
        else
            device.getNumInputs(n);
    }
    return n;
}

// Does no range check of its own. Callers pass only channels from 0 up to the open device's count,
// so the cast to unsigned never sees -1.
void setDeviceChannelActive(OV::QSA::LockedAudioDevice& device, bool output, std::int32_t channel, bool active)
{
    if (output)
        device.setOutputChannelActive(static_cast<unsigned>(channel), active);
    else
        device.setInputChannelActive(static_cast<unsigned>(channel), active);
}

} // namespace

// ---- channel mapping --------------------------------------------------------------------------

bool InterfaceQSA::setChannelMapping(unsigned index, std::int32_t channel, bool output)
{
    // The audio callback reads the mappings and bus connections changed below, so the mute covers
    // the whole change, including the early return.
    MuteScope mute(*this);
    const unsigned n = openChannelCount(*m_pLockedAudioDevice, output);
    std::vector<std::int32_t>& mapping = output ? m_outputMapping : m_inputMapping;
    const unsigned engineChannels = output ? getNumOutputs() : getNumInputs();
    if (index >= engineChannels || index >= mapping.size())
        return false;

    // Remembered before the entry is overwritten; the end of the method needs it to switch off the
    // device channel that is given up.
    const std::int32_t old = mapping[index];
    // An unusable device channel is not an error: with 2 device channels, asking for 2 stores -1
    // and the method still returns true. Only a bad engine index returns false. The count is
    // widened to a signed type because comparing -1 with an unsigned value would turn it into a
    // huge number.
    const std::int32_t mapped = channel >= -1 && channel < static_cast<std::int64_t>(n) ? channel : -1;

    // Engine channel to (bus, channel within the bus) over the buses of the own arrays.
    const AudioBlockArray& buses = output ? m_ownOutputs : m_ownInputs;
    // Walks the buses, adding up their channel counts. With two stereo buses, engine channel 3 is
    // not below 2, so first becomes 2; it is below 4, giving bus 1, channel 1. A channel beyond
    // the last bus changes nothing.
    auto connect = [&](unsigned engineChannel, bool connected) {
        unsigned first = 0;
        for (std::size_t bus = 0; bus < buses.size(); ++bus) {
            const unsigned count = buses[bus]->getNumChannels();
            if (engineChannel < first + count) {
                if (output)
                    connectOutputBusChannel(static_cast<unsigned>(bus), static_cast<int>(engineChannel - first), connected);
                else
                    connectInputBusChannel(static_cast<unsigned>(bus), static_cast<int>(engineChannel - first), connected);
                return;
            }
            first += count;
        }
    };

    // A device channel feeds or receives at most one engine channel.
    if (mapped != -1) {
        // The newest request wins. With mapping {0, 1}, setting engine channel 0 to device channel
        // 1 gives {1, -1}: the former holder is disconnected and unmapped, device channel 0 is
        // switched off below, and device channel 1 stays on for its new owner.
        for (std::size_t other = 0; other < mapping.size(); ++other) {
            if (other != index && mapping[other] == mapped) {
                connect(static_cast<unsigned>(other), false);
                mapping[other] = -1;
            }
        }
    }

    mapping[index] = mapped;
    // Both the displaced channel and this one have their connection updated before the bus states
    // are applied, so those are applied once, to the final connections.
    connect(index, mapped >= 0);
    if (output)
        applyOutputBusStates();
    else
        applyInputBusStates();

    // Does nothing for -1, for a channel the present device does not have, or while
    // loadChannelConfigFromString is rebuilding the mapping; in that last case
    // applyChannelActivation catches up afterwards.
    auto activate = [&](std::int32_t deviceChannel, bool active) {
        if (!m_deferChannelActivation && deviceChannel >= 0 && deviceChannel < static_cast<std::int64_t>(n))
            setDeviceChannelActive(*m_pLockedAudioDevice, output, deviceChannel, active);
    };
    // A channel that keeps its device channel is activated again (a device that came back needs
    // it) but never taken down first: that would drop the connections made to its port.
    if (old != mapped)
        activate(old, false);
    activate(mapped, true);
    return true;
}

// Brings the device in line with the current mapping after a bulk change; before is the mapping as
// it was earlier. From {0, 1} to {1, 2}, channel 0 is switched off and 1 and 2 are switched on.
// Channels in neither mapping are left alone, and a closed device has no channels to visit.
void InterfaceQSA::applyChannelActivation(const std::vector<std::int32_t>& before, bool output)
{
    MuteScope mute(*this);
    const unsigned n = openChannelCount(*m_pLockedAudioDevice, output);
    const std::vector<std::int32_t>& after = output ? m_outputMapping : m_inputMapping;
    auto used = [](const std::vector<std::int32_t>& mapping, std::int32_t channel) {
        return std::find(mapping.begin(), mapping.end(), channel) != mapping.end();
    };
    for (std::int32_t channel = 0; channel < static_cast<std::int64_t>(n); ++channel) {
        if (used(after, channel))
            setDeviceChannelActive(*m_pLockedAudioDevice, output, channel, true);
        else if (used(before, channel))
            setDeviceChannelActive(*m_pLockedAudioDevice, output, channel, false);
    }
}

// An index outside the mapping gives -1, the same answer as an unmapped channel.
std::int32_t InterfaceQSA::getChannelMapping(unsigned index, bool output) const
{
    const std::vector<std::int32_t>& mapping = output ? m_outputMapping : m_inputMapping;
    return index < mapping.size() ? mapping[index] : -1;
}

// Writes mapped channels only, as direction, engine channel, space, device channel, comma. Inputs
// {0, -1} and outputs {1, 0} give "I0 0,O0 1,O1 0,". An empty mapping is written as "none",
// because the loader treats empty text as a failure.
std::string InterfaceQSA::channelConfigToString() const
{
    std::string text;
    for (std::size_t i = 0; i < m_inputMapping.size(); ++i)
        if (m_inputMapping[i] >= 0)
            text += "I" + std::to_string(i) + " " + std::to_string(m_inputMapping[i]) + ",";
    for (std::size_t i = 0; i < m_outputMapping.size(); ++i)
        if (m_outputMapping[i] >= 0)
            text += "O" + std::to_string(i) + " " + std::to_string(m_outputMapping[i]) + ",";
    return text.empty() ? std::string("none") : text;
}

// Clears both mappings before looking at the text, so false does not mean unchanged: empty text
// leaves everything unmapped, and a malformed piece leaves the pieces before it applied. Engine
// channels the text does not mention stay unmapped.
bool InterfaceQSA::loadChannelConfigFromString(const std::string& text)
{
    // The mappings are rebuilt from nothing, but a device channel that stays mapped keeps its
    // port: unmapped and mapped again one by one, every port would be removed and made anew.
    struct Deferred {
        InterfaceQSA& self;
        std::vector<std::int32_t> inputs;
        std::vector<std::int32_t> outputs;
        // The copies are taken here, before the loops below clear the mappings; they are the
        // "before" state that tells which device channels were dropped.
        explicit Deferred(InterfaceQSA& s) : self(s), inputs(s.m_inputMapping), outputs(s.m_outputMapping)
        {
            self.m_deferChannelActivation = true;
        }
        // Runs on all the return paths, so even a rejected text leaves the active device channels
        // matching whatever mapping resulted.
        ~Deferred()
        {
            self.m_deferChannelActivation = false;
            self.applyChannelActivation(inputs, false);
            self.applyChannelActivation(outputs, true);
        }
        Deferred(const Deferred&) = delete;
        Deferred& operator=(const Deferred&) = delete;
    } deferred(*this);
    for (unsigned i = 0; i < getNumInputs(); ++i)
        setChannelMapping(i, -1, false);
    for (unsigned i = 0; i < getNumOutputs(); ++i)
        setChannelMapping(i, -1, true);
    if (text.empty())
        return false;
    if (text == "none")
        return true;

    std::size_t start = 0;
    // The test is <= because a trailing comma leaves start equal to the size. That last round
    // yields an empty piece, which is skipped, and moves start past the end. For "I0 0," start
    // goes 0, 5, 6.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || (piece[0] != 'O' && piece[0] != 'I'))
            continue;
        std::size_t pos = 1;
        const std::uint64_t index = parseDigits(piece, pos);
        if (pos >= piece.size() || piece[pos] != ' ')
            return false;
        ++pos;
        const std::uint64_t channel = parseDigits(piece, pos);
        // Out-of-range values go on to setChannelMapping, whose range checks unmap them.
        const unsigned engineIndex =
            index > std::numeric_limits<unsigned>::max() ? std::numeric_limits<unsigned>::max() : static_cast<unsigned>(index);
        // Clamped rather than cut to 32 bits: 4294967296 would wrap to 0, a real device channel,
        // while the maximum fails the range check.
        const std::int32_t deviceChannel = channel > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                                               ? std::numeric_limits<std::int32_t>::max()
                                               : static_cast<std::int32_t>(channel);
        // The result is ignored on purpose of the loop's tolerance: a piece for an engine channel
        // that does not exist is dropped and the following pieces still apply.
        setChannelMapping(engineIndex, deviceChannel, piece[0] == 'O');
    }
    return true;
}

bool InterfaceQSA::loadChannelConfigFromFile(const std::string& path)
{
    // Tested before the stored path is touched, so a call without a device does not forget the
    // configuration file.
    if (currentDevice() == nullptr)
        return false;
    // Forgotten before the file is opened. Any failure below leaves the key blank, so the next
    // restore passes over this file and uses the other sources.
    Registry::set(kKeyUserConfigFile, "", Registry::eSetUser);
    Registry::flush();

    OV::GP::FileStorage storage;
    if (!storage.open(boost::filesystem::path(path), OV::GP::IStorage::eAccessRead))
        return false;

    std::string driverName;
    std::string deviceName;
    // The file holds three strings in fixed order: driver name, device name, mapping text. The
    // mapping is reached only if both names match the current device, since its channel numbers
    // mean nothing on another one.
    if (!readConfigString(storage, driverName) || driverName.empty())
        return false;
    if (!readConfigString(storage, deviceName))
        return false;
    if (driverName != m_pLockedAudioDevice->getDriverName() || deviceName != m_pLockedAudioDevice->getDeviceName())
        return false;
    std::string text;
    if (!readConfigString(storage, text))
        return false;
    if (!loadChannelConfigFromString(text))
        return false;
    Registry::set(kKeyUserConfigFile, path, Registry::eSetUser);
    Registry::flush();
    return true;
}

// The per-product preference domain is never named in this program, so the configuration lives
// in the preference keys.
bool InterfaceQSA::loadChannelConfigFromRegistry()
{
    // The constant false sends restoreSetup on to loadChannelConfig.
    return false;
}

bool InterfaceQSA::storeChannelConfigToRegistry()
{
    return false;
}

// storedName exists for restoreSetup, which has blanked the device key by the time it calls this.
// Reading the key then would give an empty name and select the one-to-one mapping instead of the
// saved channels.
bool InterfaceQSA::loadChannelConfig(const std::optional<std::string>& storedName)
{
    OV::QSA::AudioDevice* device = currentDevice();
    if (device == nullptr)
        return false;
    std::string name;
    if (storedName)
        name = *storedName;
    else
        Registry::get(kKeyAudioDevice, "", name, Registry::eGetUser);

    // Collects failures without stopping: setChannelMapping stands to the left of &&, so it still
    // runs after an earlier channel has failed.
    bool ok = true;
    if (name == m_pLockedAudioDevice->getDriverName() + " " + m_pLockedAudioDevice->getDeviceName()) {
        // A missing key reads as -1, which is how storeChannelConfig records an unmapped channel.
        // If two keys name the same device channel, the later engine channel keeps it.
        for (unsigned i = 0; i < getNumOutputs(); ++i) {
            int channel = -1;
            Registry::get(channelKey(true, i).c_str(), -1, channel, Registry::eGetUser);
            ok = setChannelMapping(i, channel, true) && ok;
        }
        for (unsigned j = 0; j < getNumInputs(); ++j) {
            int channel = -1;
            Registry::get(channelKey(false, j).c_str(), -1, channel, Registry::eGetUser);
            ok = setChannelMapping(j, channel, false) && ok;
        }
    } else {
        // For a device other than the stored one, channels are mapped one to one as far as they
        // go: 4 engine inputs on a device with 2 become 0, 1, -1, -1. A count that cannot be read
        // stays 0 and unmaps that direction.
        unsigned inputs = 0;
        unsigned outputs = 0;
        m_pLockedAudioDevice->getNumInputs(inputs);
        m_pLockedAudioDevice->getNumOutputs(outputs);
        for (unsigned i = 0; i < getNumInputs(); ++i)
            ok = setChannelMapping(i, i < inputs ? static_cast<std::int32_t>(i) : -1, false) && ok;
        for (unsigned j = 0; j < getNumOutputs(); ++j)
            ok = setChannelMapping(j, j < outputs ? static_cast<std::int32_t>(j) : -1, true) && ok;
    }
    return ok;
}

// Unmapped channels have their key removed, not just left out; otherwise the next load would bring
// back an old mapping.
bool InterfaceQSA::storeChannelConfig()
{
    for (unsigned i = 0; i < getNumOutputs(); ++i) {
        const std::int32_t channel = getChannelMapping(i, true);
        if (channel >= 0)
            Registry::set(channelKey(true, i).c_str(), static_cast<int>(channel), Registry::eSetUser);
        else
            Registry::remove(channelKey(true, i).c_str(), Registry::eSetUser);
    }
    for (unsigned i = 0; i < getNumInputs(); ++i) {
        const std::int32_t channel = getChannelMapping(i, false);
        if (channel >= 0)
            Registry::set(channelKey(false, i).c_str(), static_cast<int>(channel), Registry::eSetUser);
        else
            Registry::remove(channelKey(false, i).c_str(), Registry::eSetUser);
    }
    return true;
}

// ---- sample rate and counts -------------------------------------------------------------------

bool InterfaceQSA::setSampleRate(unsigned rate)
{
    // Changes the rate with the device stopped and keeps engine and device in step. A running
    // device is started again on each way out. The result tells whether the rate was accepted, not
    // whether the restart worked.
    LockedAudioDevice& device = *m_pLockedAudioDevice;
    const bool wasRunning = device.isRunning();
    if (wasRunning)
        device.stop();
    // Needed for the way back: without a known previous rate a refusal could not be undone, so
    // nothing is changed.
    unsigned previous = 0;
    if (!device.getSampleRate(previous)) {
        if (wasRunning)
            device.start();
        return false;
    }
    // The engine is told before the device changes. If the device then refuses, the engine is told
    // the previous rate and the device is set back to it.
    notifySampleRateChange(rate);
    const bool accepted = device.setSampleRate(rate);
    if (!accepted) {
        notifySampleRateChange(previous);
        device.setSampleRate(previous);
    }
    if (wasRunning)
        device.start();
    return accepted;
}

// Gives the rates both device and engine support, in the device's order, and an empty list when
// the device cannot report any.
void InterfaceQSA::getSampleRateList(std::vector<unsigned>& rates)
{
    std::vector<unsigned> deviceRates;
    rates.clear();
    if (!m_pLockedAudioDevice->getSampleRateList(deviceRates))
        return;
    for (unsigned rate : deviceRates)
        if (doesSupportSampleRate(rate))
            rates.push_back(rate);
}

bool InterfaceQSA::getNumApplicationOutputs(unsigned& count)
{
    count = getNumOutputs();
    return true;
}

bool InterfaceQSA::getNumApplicationInputs(unsigned& count)
{
    count = getNumInputs();
    return true;
}

// ---- restore and store ------------------------------------------------------------------------

bool InterfaceQSA::restoreSetup()
{
    // Muted until the method returns, so no block is processed while device, mapping, rate, MIDI
    // and clock are being replaced one after another.
    MuteScope mute(*this);
    LockedAudioDevice& device = *m_pLockedAudioDevice;
    if (device.isRunning())
        device.stop();
    if (device.isOpen())
        device.close();
    device.setAudioDevice(nullptr);
    // Filled directly instead of through setChannelMapping: no device is set at this point, so
    // there are no device channels to switch off.
    std::fill(m_inputMapping.begin(), m_inputMapping.end(), -1);
    std::fill(m_outputMapping.begin(), m_outputMapping.end(), -1);

    // Cleared on disk while the device opens and starts: a crash there must not repeat at the
    // next start with the same device.
    std::string stored;
    // This copy is the only record of the name from here until it is written back; the matching,
    // loadChannelConfig and the final store all use it.
    Registry::get(kKeyAudioDevice, "", stored, Registry::eGetUser);
    Registry::set(kKeyAudioDevice, "", Registry::eSetUser);
    Registry::flush();

    bool toStart = false;
    if (!stored.empty()) {
        OV::QSA::AudioDevice* found = nullptr;
        {
            // Held from the search until the device has been handed over, so a thread that takes
            // the lock exclusively to change the list cannot remove the entry in between. The
            // first device with the stored name wins.
            std::shared_lock<std::shared_timed_mutex> list(m_deviceListMutex);
            for (const KnownDevice& known : m_audioDevices) {
                if (known.device->getDriver().getName() + " " + known.device->getName() == stored) {
                    found = known.device;
                    break;
                }
            }
            device.setAudioDevice(found);
        }
        // Opening comes before loading the mapping because a closed device reports no channels and
        // every entry would become -1.
        if (found != nullptr && device.open()) {
            std::string configFile;
            Registry::get(kKeyUserConfigFile, "", configFile, Registry::eGetUser);
            // Three sources in order: the user's file, the per-product store, then the preference
            // keys. The next is tried only when the one before gave nothing.
            if (configFile.empty() || !loadChannelConfigFromFile(configFile))
                if (!loadChannelConfigFromRegistry())
                    loadChannelConfig(stored);

            unsigned wanted = 0;
            if (Registry::get(kKeyOldSampleRate, 0u, wanted, Registry::eGetUser))
                Registry::remove(kKeyOldSampleRate, Registry::eSetUser);
            else
                Registry::get(kKeySampleRate, kDefaultSampleRate, wanted, Registry::eGetUser);
            if (wanted == 0)
                wanted = kDefaultSampleRate;
            unsigned before = 0;
            device.getSampleRate(before); // 48000 when it cannot be read
            // A device may accept a request and still run at another rate. If 96000 was wanted and
            // the device reports 48000, the second call tells the engine 48000.
            if (setSampleRate(wanted)) {
                unsigned now = 0;
                if (device.getSampleRate(now) && now != 0 && now != wanted)
                    setSampleRate(now);
            } else {
                setSampleRate(before);
            }

            if (device.hasSelectableBufferSize()) {
                unsigned frames = kDefaultBlockSize;
                Registry::get(kKeyBlockSize, kDefaultBlockSize, frames, Registry::eGetUser);
                device.setBufferSize(frames);
            }

            unsigned inputLatency = 0;
            unsigned outputLatency = 0;
            unsigned rate = 0;
            std::int64_t latencyUs = 0;
            // Frames to microseconds: 512 frames at 44100 give 11609, the fraction cut off. An
            // unreadable latency or a zero rate stores 0, so a previous device's latency does not
            // linger.
            if (device.getLatency(inputLatency, outputLatency) && device.getSampleRate(rate) && rate != 0)
                latencyUs = static_cast<std::int64_t>(static_cast<double>(outputLatency) / rate * 1000000.0);
            m_outputLatencyUs.store(latencyUs, std::memory_order_relaxed);
            applyOutputLatencyToLinkClock();

            Registry::set(kKeyAudioDevice, stored, Registry::eSetUser);
            toStart = true;
        } else {
            device.setAudioDevice(nullptr);
        }
    }

    // MIDI and clock are restored whether or not an audio device was found, and before the device
    // starts.
    restoreMidiSetup();
    restoreMasterClockSetup();

    const bool result = toStart && device.start();
    // The name is written back even when the device was missing, did not open or did not start, so
    // a device unplugged today is tried again next time. The flush comes after start(), keeping
    // the key blank through the risky part.
    if (!stored.empty()) {
        Registry::set(kKeyAudioDevice, stored, Registry::eSetUser);
        Registry::flush();
    }
    return result;
}

void InterfaceQSA::restoreMasterClockSetup()
{
    unsigned milliseconds = 0;
    Registry::get(kKeyMasterDelayComp, 0u, milliseconds, Registry::eGetUser);
    // A value beyond the limit is dropped, not clamped: 300 is kept, 301 becomes 0.
    if (milliseconds > kMaxMasterDelayCompMs)
        milliseconds = 0;
    if (std::shared_ptr<MasterClock> clock = getMasterClock())
        clock->setMasterClockDelayCompensation(milliseconds);
}

void InterfaceQSA::storeSetup()
{
    {
        std::shared_lock<std::shared_timed_mutex> list(m_deviceListMutex);
        // Without a current device the earlier audio settings stay stored, so a session without
        // the device does not erase them.
        if (currentDevice() != nullptr) {
            LockedAudioDevice& device = *m_pLockedAudioDevice;
            Registry::set(kKeyAudioDevice, device.getDriverName() + " " + device.getDeviceName(), Registry::eSetUser);
            storeChannelConfigAnywhere();
            unsigned rate = 0;
            unsigned frames = 0;
            device.getSampleRate(rate);  // 48000 when it cannot be read
            device.getBufferSize(frames); // 0 when it cannot be read
            Registry::set(kKeySampleRate, rate, Registry::eSetUser);
            Registry::set(kKeyBlockSize, frames, Registry::eSetUser);
        }
    }

    // Counts stored devices, not list positions, because restoring stops at the first gap. If the
    // second of three devices is neither running nor wanted, the others get 0 and 1, and the keys
    // of index 2 are removed.
    unsigned index = 0;
    for (LockedMidiDevice* midi = m_pMidiDevices.load(std::memory_order_acquire); midi != nullptr;
         midi = midi->getNext()) {
        if (!midi->isRunning() && !midi->isWanted())
            continue;
        Registry::set(midiKey(index, "Name").c_str(), midi->getName(), Registry::eSetUser);
        Registry::set(midiKey(index, "UID").c_str(), midi->getUniqueID(), Registry::eSetUser);
        Registry::set(midiKey(index, "PortID").c_str(), static_cast<int>(midi->getPortID()), Registry::eSetUser);
        Registry::set(midiKey(index, "Type").c_str(), static_cast<unsigned>(midi->getType()), Registry::eSetUser);
        ++index;
    }
    // The first missing index ends the list for restoreMidiSetup.
    for (const char* field : {"Name", "UID", "PortID", "Type"})
        Registry::remove(midiKey(index, field).c_str(), Registry::eSetUser);

    // The shared pointer keeps the clock alive during the call even if it is replaced meanwhile;
    // with no clock the stored value is left as it is.
    if (std::shared_ptr<MasterClock> clock = getMasterClock())
        Registry::set(kKeyMasterDelayComp, static_cast<unsigned>(clock->getMasterClockDelayCompensation()),
                      Registry::eSetUser);
}

} // namespace OV::AB
