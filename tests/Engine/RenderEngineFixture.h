#pragma once
// An engine for the render and slot-handling suites: `cpus` render threads (the audio thread and
// cpus - 1 real workers), slot 0 holding one stereo instrument, and a voice signal of its own:
// every voice writes its velocity / 100 on each channel it is given (overwriting or adding as
// asked) and records which render thread rendered it. Phases are driven from the test on a
// real audio-side thread (runAudioSide), as the block processing drives them.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Voice/BVoice.h"

#include "Core/BOptions.h"
#include "MultiTestPool.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace tessora::test {

class SignalEngine : public BEngine {
public:
    static constexpr int kMaxVoices = 64;

    void ProcessVoice(BProcessData& data, BDSPTimeStamp& stamp, float** channels, BVoice* voice, int frames,
                      bool overwrite) override
    {
        (void)data;
        const int thread = static_cast<int>(&stamp - renderTimeStamps);
        const int id = voice->eventId;
        if (id >= 0 && id < kMaxVoices) {
            renderCount[id].fetch_add(1);
            renderedBy[id].store(thread);
        }
        threadVoices[thread].fetch_add(1);
        if (thread == holdThread.load()) {
            // Keeps this thread busy until the test lets it go (bounded, so a fault fails).
            inside.store(true);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!release.load() && std::chrono::steady_clock::now() < deadline) {
            }
        }
        if ((thread == 0 || thread == 1) && waitForWorker.load()) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (threadVoices[1 - thread].load() == 0 && std::chrono::steady_clock::now() < deadline) {
            }
        }
        const float value = static_cast<float>(voice->velocity) / 100.0f;
        for (int c = 0; c < voice->renderChannels; ++c) {
            if (channels[c] == nullptr)
                continue;
            for (int i = 0; i < frames; ++i)
                channels[c][i] = overwrite ? value : channels[c][i] + value;
        }
        voice->sentToSendFX = sendsToSendFX;
        voice->effectsStillSound = effectsSound;
    }

    std::atomic<int> renderCount[kMaxVoices] = {};
    std::atomic<int> renderedBy[kMaxVoices] = {};
    std::atomic<int> threadVoices[EngineConfig::kMaxRenderThreads] = {};
    // Render thread that blocks inside its voice until `release` (-1 none); `inside` once it does.
    std::atomic<int> holdThread{-1};
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    // The audio thread and worker 1 each finish their first voice only once the other one has
    // begun one, so that both take part however the wake-up is timed.
    std::atomic<bool> waitForWorker{false};
    bool sendsToSendFX = false;
    bool effectsSound = false;
};

class RenderEngineTest : public ::testing::Test {
public:
    static constexpr int kFrames = 512;

protected:
    void TearDown() override
    {
        engine.reset();
        if (m_savedCPUs >= 0)
            BOptions::numCPUsUsed = m_savedCPUs;
    }

    // An engine for `cpus` render threads; slot 0 holds a stereo instrument.
    void makeEngine(int cpus)
    {
        EnsureGlobalPool();
        m_savedCPUs = BOptions::numCPUsUsed;
        BOptions::numCPUsUsed = cpus;
        engine = std::make_unique<SignalEngine>();
        bank = engine->GetBank();
        bank->outputConfiguration.InitializeMinimumStereo();
        program = addInstrument(0);
        engine->blockLength = kFrames;
    }
    BProgram* addInstrument(int slot)
    {
        EXPECT_EQ(bank->NewProgram(slot * BBank::kProgramsPerSlot), BBank::Result::ok);
        BProgram* p = engine->GetProgram(slot * BBank::kProgramsPerSlot);
        EXPECT_NE(p, nullptr);
        if (p != nullptr)
            p->SetNumChannels(2);
        return p;
    }
    // A voice of instrument 0 with routing target `output`; its signal is velocity / 100.
    static void setUpVoice(BVoice& voice, BProgram* owner, int id, int output, int velocity)
    {
        voice.program = owner;
        voice.programIdx = owner->programIdx;
        voice.eventId = id;
        voice.output = output;
        voice.velocity = velocity;
    }
    // Runs `body` on a thread of its own under the real-time guard, as the audio thread.
    template <class Body>
    static void runAudioSide(Body&& body)
    {
        std::thread audio([&] {
            platform::RealtimeScope realtime;
            body();
        });
        audio.join();
    }
    // Spins (bounded) until `done` holds; false on time-out.
    template <class Done>
    static bool spinUntil(Done&& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
        }
        return true;
    }

    std::unique_ptr<SignalEngine> engine;
    BBank* bank = nullptr;
    BProgram* program = nullptr;

private:
    int m_savedCPUs = -1;
};

} // namespace tessora::test
