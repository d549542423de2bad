#pragma once
// The stand-alone host around the engine for benchmarks: a device that only names itself, the
// host interface with straight channel mappings, device-side buffers, a flat instrument, and the
// instrument behind the host playing 64 voices that write a constant, 64 frames at 48 kHz.

#include "BenchPool.h"
#include "ConstantVoiceEngine.h"

#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BInstrument.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "abFramework/IInstrument.h"
#include "abFramework/InterfaceQSA.h"
#include "abFramework/QSA/AudioDevice.h"
#include "abFramework/QSA/Drivers.h"
#include "platform/MainQueue.h"
#include "platform/RealtimeScope.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace tessora::bench {

// Writes a constant into every output channel and reads its block events.
class FlatInstrument : public OV::AB::IInstrument {
public:
    FlatInstrument(OV::AB::InterfaceBase* host, unsigned rate) : IInstrument(host, 512), m_rate(rate) {}
    void processAudio() override
    {
        OV::AB::AudioBlockArray& out = getOutputBlocks();
        for (std::size_t b = 0; b < out.size(); ++b)
            for (std::uint32_t c = 0; c < out[b]->getNumChannels(); ++c)
                if (float* s = out[b]->getChannel(c))
                    for (std::uint32_t i = 0; i < out.getFrames(); ++i)
                        s[i] = 0.25f;
        OV::AB::Event event;
        std::int32_t next = -1;
        std::int32_t frame = 0;
        for (;;) {
            while (getInterface()->getNextEvent(std::uint32_t(frame), event, next))
                benchmark::DoNotOptimize(event.word);
            if (next < 0)
                break;
            frame = next;
        }
    }
    void onIOConfigChanged() override {}
    void onIOStateChanged() override {}
    void onSampleRateChanged(unsigned) override {}
    void onAudioReset() override {}
    bool doesSupportSampleRate(unsigned rate) override { return m_rate == 0 || rate == m_rate; }

private:
    unsigned m_rate;
};

// The device the callback names; the callback itself does not use it.
class BenchDriver : public OV::QSA::BaseDriver {
public:
    using BaseDriver::BaseDriver;
    std::string getName() override { return "Bench"; }
    bool init() override { return true; }
    void deInit() override {}
};

class BenchDevice : public OV::QSA::AudioDevice {
public:
    using AudioDevice::AudioDevice;
    std::string getName() override { return "Bench"; }
    bool open() override { return true; }
    void close() override {}
    bool start() override { return true; }
    void stop() override {}
    bool isOpen() override { return true; }
    bool isRunning() override { return true; }
    bool getNumOutputs(unsigned& count) override { return (count = 2), true; }
    bool getNumInputs(unsigned& count) override { return (count = 0), true; }
    bool getSampleRateList(std::vector<unsigned>& rates) override { return rates.assign({48000}), true; }
    bool getSampleRate(unsigned& rate) override { return (rate = 48000), true; }
    bool setSampleRate(unsigned) override { return false; }
    bool getClockList(std::vector<std::string>&) override { return false; }
    bool getClock(unsigned&) override { return false; }
    bool setClock(unsigned) override { return false; }
    bool hasSelectableClock() override { return false; }
    bool getBufferSize(unsigned& frames) override { return (frames = 64), true; }
    bool setBufferSize(unsigned&) override { return false; }
    bool hasSelectableBufferSize() override { return false; }
    bool getSelectableBufferSizeRange(unsigned&, unsigned&) override { return false; }
    bool getLatency(unsigned& input, unsigned& output) override { return (input = output = 0), true; }
    bool getDeviceOutputLatency(unsigned& frames) override { return (frames = 0), true; }
    bool hasControlPanel() override { return false; }
    bool openControlPanel(OV::UIA::WindowBase&) override { return false; }
};

// The host interface with engine channel i feeding device channel i (the set-up that a device
// selection does).
class BenchHost : public OV::AB::InterfaceQSA {
public:
    using InterfaceQSA::InterfaceQSA;
    void mapStraight()
    {
        for (std::size_t i = 0; i < m_outputMapping.size(); ++i)
            m_outputMapping[i] = static_cast<std::int32_t>(i);
        for (std::size_t i = 0; i < m_inputMapping.size(); ++i)
            m_inputMapping[i] = static_cast<std::int32_t>(i);
    }
};

// Device-side output channels and the blocks over them.
struct DeviceSide {
    DeviceSide(unsigned channels, std::uint32_t frames) : samples(channels, std::vector<float>(frames))
    {
        for (auto& c : samples)
            pointers.push_back(c.data());
        output.setExternalChannels(pointers.data(), channels, frames);
        input.setExternalChannels(nullptr, 0, frames);
    }
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    OV::AB::AudioBlock input;
    OV::AB::AudioBlock output;
};

constexpr int kHostVoices = 64;
constexpr std::uint32_t kHostFrames = 64;
constexpr unsigned kHostRate = 48000;

using ConstantVoiceInstrument = ConstantVoices<BInstrument>;

// The instrument behind the host interface at kHostRate, its two outputs mapped to the device's
// two channels, playing kHostVoices voices of program 0 on partition 0.
class VoicesBehindTheHost {
public:
    explicit VoicesBehindTheHost(benchmark::State& state)
        : m_savedCPUs(BOptions::numCPUsUsed), m_savedSync(BOptions::syncToExtTempo), host(0, 2), driver(host),
          device(driver), side(2, kHostFrames)
    {
        EnsureGlobalPool();
        platform::MainQueue::instance().markCurrentThreadAsMain();
        BOptions::numCPUsUsed = 1;
        BOptions::syncToExtTempo = true;
        instrument = new ConstantVoiceInstrument(&host);
        instrument->defaultsInitialised = true;
        host.setInstrument(instrument);
        if (!host.init()) {
            state.SkipWithError("the instrument does not start");
            instrument = nullptr;
            return;
        }
        host.doMute(true);
        host.notifySampleRateChange(kHostRate);
        host.doMute(false);
        host.mapStraight();

        BBank* bank = instrument->GetBank();
        bank->masterVolume = bank->appliedMasterVolume = 1.0f;
        if (bank->NewProgram(0) != BBank::Result::ok) {
            state.SkipWithError("no program");
            return;
        }
        BProgram* program = instrument->GetProgram(0);
        program->SetNumChannels(2);
        m_sample.MarkAudioLoaded(true);
        instrument->voices.Alloc(kHostVoices);
        for (int i = 0; i < kHostVoices; ++i) {
            BVoice* voice = instrument->voices.Insert(nullptr);
            if (voice == nullptr) {
                state.SkipWithError("the voice pool is full");
                return;
            }
            voice->Reset();
            voice->program = program;
            voice->programIdx = 0;
            voice->output = 0; // partition 0
            voice->sample = &m_sample;
        }
        m_channels[0] = side.pointers[0];
        m_channels[1] = side.pointers[1];
        m_jobs = instrument->GetJobManager();
        ready = true;
    }
    ~VoicesBehindTheHost()
    {
        if (instrument != nullptr) {
            instrument->voices.Clear();
            host.deInit(); // deletes the instrument
        }
        BOptions::numCPUsUsed = m_savedCPUs;
        BOptions::syncToExtTempo = m_savedSync;
    }

    // [audio] The engine's own block, as the instrument's block runs it, into the device's buffers.
    void engineBlock()
    {
        platform::RealtimeScope realtime;
        m_jobs->EnterProcess();
        instrument->outputFrameOffset = 0;
        instrument->Process(m_channels.data(), static_cast<int>(kHostFrames), true);
        instrument->FinishThreadSyncing();
    }

    // [audio] The same block as one device callback of the host interface at time; time moves on
    // by the block.
    void hostBlock(std::uint64_t& time)
    {
        host.onProcessAudio(device, side.input, time, side.output, time);
        time += kHostFrames * 1000000u / kHostRate;
    }

    bool reachedDevice() const { return side.samples[0][kHostFrames - 1] != 0.0f; }

private:
    int m_savedCPUs;
    bool m_savedSync;
    BSample m_sample{BFileName{}};
    std::array<float*, BEngine::kMaxOutputChannels> m_channels{};
    SyncedThreadingJobManager* m_jobs = nullptr;

public:
    BenchHost host;
    BenchDriver driver;
    BenchDevice device;
    DeviceSide side;
    ConstantVoiceInstrument* instrument = nullptr; // owned by the host
    bool ready = false;
};

} // namespace tessora::bench
