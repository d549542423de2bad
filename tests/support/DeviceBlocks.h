#pragma once
// Device-side blocks for driving the stand-alone host's device callback by hand: an input and an
// output AudioBlock of N channels bound to arrays this object owns, handed to
// InterfaceQSA::onProcessAudio the way an audio device does, with time stamps that advance by
// each block's length at the host's device rate. The device passed along is an in-memory test
// device that is never registered or opened (the callback does not use it).
//
// The host's channel mapping decides which engine channel reads or writes which array here; the
// mapping starts unmapped, so tests map it first (mapStraight maps channel i to device channel i
// without a device, as only a test may).
//
// Threads: the test's "audio thread" calls process; set-up on the test's main thread.

#include "TestAudioDevice.h"

#include "abFramework/AudioBlock.h"
#include "abFramework/InterfaceQSA.h"
#include "platform/RealtimeScope.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessora::test {

// Reaches the host's mapping and block start the way only a test may.
struct HostInternals : OV::AB::InterfaceQSA {
    static std::vector<std::int32_t>& inputMapping(OV::AB::InterfaceQSA& host)
    {
        return host.*(&HostInternals::m_inputMapping);
    }
    static std::vector<std::int32_t>& outputMapping(OV::AB::InterfaceQSA& host)
    {
        return host.*(&HostInternals::m_outputMapping);
    }
    static std::uint64_t blockStartTime(const OV::AB::InterfaceQSA& host)
    {
        return host.*(&HostInternals::m_blockStartTime);
    }
    // Engine channel i to device channel i (no device: the range check is the device's own).
    static void mapStraight(OV::AB::InterfaceQSA& host)
    {
        std::vector<std::int32_t>& in = inputMapping(host);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<std::int32_t>(i);
        std::vector<std::int32_t>& out = outputMapping(host);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::int32_t>(i);
    }
};

// The device now runs at rate: what a device's rate change does to the engine, with the interface
// muted meanwhile (as the host's own set-up does).
inline void changeDeviceRate(OV::AB::InterfaceQSA& host, unsigned rate)
{
    host.doMute(true);
    host.notifySampleRateChange(rate);
    host.doMute(false);
}

class DeviceBlocks {
public:
    static constexpr float kMarker = 99.0f;
    static constexpr std::uint64_t kStartTimeUs = 1000000;

    // outputStart: what every output sample holds before each block (kMarker shows untouched ones).
    DeviceBlocks(OV::AB::InterfaceQSA& host, unsigned inputs, unsigned outputs, std::uint32_t maxFrames,
                 float outputStart = 0.0f)
        : m_host(host), m_driver(std::make_unique<OV::QSA::Test::TestAudioDriver>(host)),
          m_device(std::make_unique<OV::QSA::Test::TestAudioDevice>(*m_driver, 0, OV::QSA::Test::TestAudioDeviceConfig{})),
          in(inputs, std::vector<float>(maxFrames, 0.0f)), out(outputs, std::vector<float>(maxFrames, outputStart)),
          m_outputStart(outputStart), m_capacity(maxFrames)
    {
        for (auto& c : in)
            m_inPtr.push_back(c.data());
        for (auto& c : out)
            m_outPtr.push_back(c.data());
        m_input.setExternalChannels(m_inPtr.empty() ? nullptr : m_inPtr.data(), inputs, maxFrames);
        m_output.setExternalChannels(m_outPtr.empty() ? nullptr : m_outPtr.data(), outputs, maxFrames);
    }
    ~DeviceBlocks()
    {
        m_device.reset();
        m_driver.reset();
    }
    DeviceBlocks(const DeviceBlocks&) = delete;
    DeviceBlocks& operator=(const DeviceBlocks&) = delete;

    // [audio] One device block of frames (at most maxFrames) inside a RealtimeScope; outputs are
    // first reset to outputStart. True when the host processed it (false: it rendered silence).
    bool process(std::uint32_t frames)
    {
        for (auto& c : out)
            std::fill(c.begin(), c.begin() + frames, m_outputStart);
        return processAsIs(frames);
    }
    // The same without touching the outputs first.
    bool processAsIs(std::uint32_t frames)
    {
        m_input.setFrames(frames);
        m_output.setFrames(frames);
        const std::uint64_t inputTime = m_time;
        const std::uint64_t outputTime = m_time + outputLatencyUs;
        {
            platform::RealtimeScope realtime;
            m_host.onProcessAudio(*m_device, m_input, inputTime, m_output, outputTime);
        }
        const unsigned rate = m_host.getDeviceSampleRate() != 0 ? m_host.getDeviceSampleRate() : 44100;
        m_time += std::max<std::uint64_t>(1, std::uint64_t{frames} * 1000000u / rate);
        return HostInternals::blockStartTime(m_host) == inputTime;
    }

    // One block over the caller's channel arrays instead of this object's own (null entries: no
    // buffer), outputs as they are. Binds before entering the scope, so it may allocate.
    bool processOver(const std::vector<float*>& inputs, const std::vector<float*>& outputs, std::uint32_t frames)
    {
        m_overIn = inputs;
        m_overOut = outputs;
        m_input.setExternalChannels(m_overIn.empty() ? nullptr : m_overIn.data(),
                                    static_cast<std::uint32_t>(m_overIn.size()), frames);
        m_output.setExternalChannels(m_overOut.empty() ? nullptr : m_overOut.data(),
                                     static_cast<std::uint32_t>(m_overOut.size()), frames);
        const bool processed = processAsIs(frames);
        m_input.setExternalChannels(m_inPtr.empty() ? nullptr : m_inPtr.data(), static_cast<std::uint32_t>(in.size()),
                                    m_capacity);
        m_output.setExternalChannels(m_outPtr.empty() ? nullptr : m_outPtr.data(),
                                     static_cast<std::uint32_t>(out.size()), m_capacity);
        return processed;
    }

    // The input time the next block gets (microseconds).
    std::uint64_t nextTime() const noexcept { return m_time; }
    void setNextTime(std::uint64_t timeUs) noexcept { m_time = timeUs; }
    OV::AB::AudioBlock& inputBlock() noexcept { return m_input; }
    OV::AB::AudioBlock& outputBlock() noexcept { return m_output; }
    OV::QSA::AudioDevice& device() noexcept { return *m_device; }

    std::uint64_t outputLatencyUs = 0;

private:
    OV::AB::InterfaceQSA& m_host;
    std::unique_ptr<OV::QSA::Test::TestAudioDriver> m_driver;
    std::unique_ptr<OV::QSA::Test::TestAudioDevice> m_device;

public:
    std::vector<std::vector<float>> in, out;

private:
    float m_outputStart;
    std::vector<float*> m_inPtr;
    std::vector<float*> m_outPtr;
    std::vector<float*> m_overIn;
    std::vector<float*> m_overOut;
    std::uint32_t m_capacity;
    OV::AB::AudioBlock m_input;
    OV::AB::AudioBlock m_output;
    std::uint64_t m_time = kStartTimeUs;
};

} // namespace tessora::test
