#pragma once
// A small instrument for driving the real stand-alone host interface: it accepts the rates it is
// told to, writes a fixed value into every output channel it is given, adds its inputs to them,
// and records the frame count and the host events of each block into storage reserved up front,
// so that its processAudio allocates nothing (tests run it under the real-time guard).

#include "abFramework/IInstrument.h"
#include "abFramework/InterfaceQSA.h"

#include "DeviceBlocks.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <set>
#include <vector>

struct SeenEvent {
    std::uint32_t block;
    std::uint32_t frame;
    std::int32_t port;
    std::uint32_t word;
    std::uint32_t kind = OV::AB::Event::kMidi;
    float bpm = 0.0f;
};

class ProbeInstrument : public OV::AB::IInstrument {
public:
    explicit ProbeInstrument(OV::AB::InterfaceBase* host, std::atomic<int>* destroyed = nullptr)
        : IInstrument(host, 512), m_destroyed(destroyed)
    {
        frames.reserve(1 << 16);
        events.reserve(1 << 16);
    }
    ~ProbeInstrument() override
    {
        if (m_destroyed != nullptr)
            m_destroyed->fetch_add(1);
    }

    void processAudio() override
    {
        OV::AB::AudioBlockArray& out = getOutputBlocks();
        OV::AB::AudioBlockArray& in = getInputBlocks();
        const std::uint32_t n = out.getFrames();
        if (frames.size() < frames.capacity())
            frames.push_back(n);
        for (std::size_t b = 0; b < out.size(); ++b) {
            OV::AB::AudioBlock& block = *out[b];
            for (std::uint32_t c = 0; c < block.getNumChannels(); ++c) {
                float* samples = block.getChannel(c);
                if (samples == nullptr)
                    continue;
                const float* input = b < in.size() && c < in[b]->getNumChannels() ? in[b]->getChannel(c) : nullptr;
                for (std::uint32_t i = 0; i < n && i < block.getCapacity(); ++i)
                    samples[i] = value + (input != nullptr && i < in.getFrames() ? input[i] : 0.0f);
            }
        }
        // Every event once, in time order: ask for a frame, then for the frame reported next.
        OV::AB::Event event;
        std::int32_t frame = 0;
        std::int32_t next = -1;
        for (;;) {
            while (getInterface()->getNextEvent(static_cast<std::uint32_t>(frame), event, next))
                if (events.size() < events.capacity())
                    events.push_back({blockCount, event.frameOffset, event.port, event.word, event.kind, event.bpm});
            if (next < 0)
                break;
            frame = next;
        }
        ++blockCount;
    }
    void onIOConfigChanged() override { ++ioConfigChanges; }
    void onIOStateChanged() override { ++ioStateChanges; }
    void onSampleRateChanged(unsigned rate) override { instrumentRate = rate; }
    void onAudioReset() override {}
    bool doesSupportSampleRate(unsigned rate) override { return accepted.empty() || accepted.count(rate) != 0; }
    bool onCPUOverload() override
    {
        ++overloads;
        if (overloadHook)
            overloadHook();
        return muteOnOverload;
    }
    bool getOutputBusProperties(unsigned bus, OV::AB::BusProperties& properties) const override
    {
        if (!stereoThenMono)
            return IInstrument::getOutputBusProperties(bus, properties);
        properties.channelLayout = bus == 0 ? 2u : 1u;
        return true;
    }
    bool init() override { return initResult; }

    // Set before the interface uses the instrument.
    std::set<unsigned> accepted; // empty: every rate
    bool stereoThenMono = false;
    bool muteOnOverload = true;
    // Runs inside onCPUOverload, on the device thread between the callback's gate and its lock.
    std::function<void()> overloadHook;
    bool initResult = true;
    float value = 0.0f;

    std::vector<std::uint32_t> frames;
    std::vector<SeenEvent> events;
    std::uint32_t blockCount = 0;
    unsigned instrumentRate = 0;
    int ioConfigChanges = 0;
    int ioStateChanges = 0;
    int overloads = 0;

private:
    std::atomic<int>* m_destroyed;
};

// The host interface with the load figures open to tests, which feed measured ticks directly
// instead of timing real blocks.
class ProbeHost : public OV::AB::InterfaceQSA {
public:
    using InterfaceQSA::InterfaceQSA;
    using InterfaceBase::measureLoad;
    // The processing lock that muting and configuration changes take.
    platform::RecursiveMutex& processingLock() noexcept { return m_lock; }
    using InterfaceQSA::m_pPendingClock;
};

// Device-side channel buffers for one block: outputs start as a marker value.
struct DeviceBuffers {
    static constexpr float kMarker = 99.0f;

    DeviceBuffers(unsigned inputs, unsigned outputs, std::uint32_t frames)
        : in(inputs, std::vector<float>(frames, 0.0f)), out(outputs, std::vector<float>(frames, kMarker))
    {
        for (auto& c : in)
            inPtr.push_back(c.data());
        for (auto& c : out)
            outPtr.push_back(c.data());
    }
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtr;
    std::vector<float*> outPtr;
};
