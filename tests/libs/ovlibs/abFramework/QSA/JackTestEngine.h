#pragma once
// A small audio engine for the JACK driver's tests: it stands for the host interface with a set
// number of application channels and names, an optional master clock, and an audio callback that
// counts blocks and writes a chosen value into every output channel (or copies input 0 there).
// It registers no built-in drivers; tests create the JackDriver themselves.
// Threads: configure on the test thread before the device starts; onProcessAudio on JACK's thread
// writes only atomics and the device's own arrays.

#include "abFramework/AudioBlock.h"
#include "abFramework/MasterClock.h"
#include "abFramework/QSA/AudioEngine.h"

#include "QuietAudioEngine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessora::test {

class JackTestEngine : public QuietAudioEngine {
public:
    unsigned outputs = 2;
    unsigned inputs = 0;
    std::vector<std::string> outputNames;
    std::vector<std::string> inputNames;
    std::shared_ptr<OV::AB::MasterClock> clock;
    // What onProcessAudio writes into every output sample (unless copying input 0).
    std::atomic<float> level{0.0f};
    std::atomic<bool> copyInput{false};

    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::uint32_t> lastFrames{0};
    std::atomic<std::uint64_t> lastInputTime{0};
    std::atomic<std::uint64_t> lastOutputTime{0};
    std::atomic<float> lastInputSample{0.0f};
    std::vector<OV::QSA::AudioDevice*> added;
    std::vector<OV::QSA::AudioDevice*> removed;

    void onProcessAudio(OV::QSA::AudioDevice&, const OV::AB::AudioBlock& input, std::uint64_t inputTime,
                        OV::AB::AudioBlock& output, std::uint64_t outputTime) override
    {
        const std::uint32_t frames = output.getFrames();
        const float value = level.load(std::memory_order_relaxed);
        const float* source = input.getNumChannels() > 0 ? input.getChannel(0) : nullptr;
        if (source && frames > 0)
            lastInputSample.store(source[frames - 1], std::memory_order_relaxed);
        for (std::uint32_t c = 0; c < output.getNumChannels(); ++c) {
            float* samples = output.getChannel(c);
            if (!samples)
                continue;
            for (std::uint32_t i = 0; i < frames; ++i)
                samples[i] = copyInput.load(std::memory_order_relaxed) && source ? source[i] : value;
        }
        lastFrames.store(frames, std::memory_order_relaxed);
        lastInputTime.store(inputTime, std::memory_order_relaxed);
        lastOutputTime.store(outputTime, std::memory_order_relaxed);
        blocks.fetch_add(1, std::memory_order_release);
    }
    void onAudioDeviceAdded(OV::QSA::AudioDevice& device) override { added.push_back(&device); }
    void onAudioDeviceRemoved(OV::QSA::AudioDevice& device) override { removed.push_back(&device); }
    bool getNumApplicationOutputs(unsigned& count) override
    {
        count = outputs;
        return true;
    }
    bool getNumApplicationInputs(unsigned& count) override
    {
        count = inputs;
        return true;
    }
    bool getApplicationOutputChannelName(unsigned index, std::string& name) override
    {
        return nameOf(outputNames, index, name);
    }
    bool getApplicationInputChannelName(unsigned index, std::string& name) override
    {
        return nameOf(inputNames, index, name);
    }
    std::shared_ptr<OV::AB::MasterClock> getMasterClock() override { return clock; }

protected:
    void registerDrivers() override {}

private:
    static bool nameOf(const std::vector<std::string>& names, unsigned index, std::string& name)
    {
        name.clear();
        if (index >= names.size())
            return false;
        name = names[index];
        return true;
    }
};

} // namespace tessora::test
