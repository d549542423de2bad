#pragma once
// An instrument built in memory with one stereo group that plays a looped tone on a real audio
// thread running the engine's block processing, and what the host output heard in each block:
// the fixture of the modulation tests that listen to the engine.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"

#include "Core/BOptions.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestFixture.h"
#include "FileNameText.h"
#include "HostBlock.h"
#include "SampleObjPoolScope.h"
#include "SampleWaveFiles.h"
#include "TestSupport.h"

namespace tessora::test {

inline constexpr int kFrames = 512;
inline constexpr int kRate = 44100;
inline constexpr double kBlocksPerSecond = static_cast<double>(kRate) / kFrames; // 86.13
// Room for a slow test thread: the audio thread stops there, running a block at most every half
// millisecond, so the test thread may lag about ten seconds.
inline constexpr int kMaxBlocks = 20000;
inline constexpr auto kBlockPause = std::chrono::microseconds(500);
inline constexpr int kNoteOn = 0x90;
inline constexpr int kController = 0xB0;
inline constexpr double kRms = 1.0 / std::numbers::sqrt2; // of a full-scale sine

inline int blocksIn(double ms) { return static_cast<int>(std::lround(ms * kBlocksPerSecond / 1000.0)); }

class ModulationAudioTest : public OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        m_savedTune = BOptions::masterTune;
        BOptions::masterTune = 1.0f;
        BBank* bank = engine->GetBank();
        bank->outputConfiguration.InitializeMinimumStereo();
        for (auto& setting : bank->midiChannels)
            setting = 0;
        bank->masterVolume = bank->appliedMasterVolume = 1.0f;
        program->SetNumChannels(2);
        ASSERT_NE(engine->channelBufferBlock, nullptr); // the voices' PCM cache buffers
        group = program->GetGroup(0);
        group->baseChannelCount = 2;
        group->InitializeRouting();
    }
    void TearDownInstrument() override
    {
        stopAudio();
        BOptions::masterTune = m_savedTune;
    }

    // A mono tone of `blocks` host blocks whose frame f is amplitude(f / kFrames) times a sine of
    // five cycles a block (whole cycles, so each block's RMS is its gain times the sine's RMS),
    // looped over [loopFrom, blocks) blocks so that the note lasts while held. `bright` adds a
    // partial of the same amplitude at 100 cycles a block (8.6 kHz).
    void loadTone(int blocks, int loopFrom, const std::function<double(int)>& amplitude, bool bright = false)
    {
        const std::string wave = waveFile(
            kWaveFloat, 1, blocks * kFrames, kRate, [&](int f, int) {
                const double x = 2.0 * std::numbers::pi * f / kFrames;
                return amplitude(f / kFrames) * (std::sin(5.0 * x) + (bright ? std::sin(100.0 * x) : 0.0));
            });
        const int z = program->AddZone(0, nullptr);
        ASSERT_GE(z, 0);
        ASSERT_EQ(engine->SetSample(0, z, pathOf(dir.write("tone.wav", wave)), false, false, nullptr,
                                    nullptr, true),
                  BEngine::kOk);
        zone = program->GetZone(z);
        zone->lowKey = 0;
        zone->highKey = 127;
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        zone->rootKey = 60;
        BLoop& loop = zone->loops.loops[0];
        loop.SetLoopMode(BLoop::eLoopUntilEnd);
        loop.loopStart = loop.loopStart2 = loopFrom * kFrames;
        loop.loopLength = loop.loopLength2 = (blocks - loopFrom) * kFrames;
        program->CalculateNoteOnLookupTable();
    }
    static void addTarget(BParModTargetList& list, int targetId)
    {
        list.targets[list.count++].targetId = targetId;
    }

    struct Block {
        double left = 0.0;
        double right = 0.0;
        double rise = 0.0; // RMS of the left channel's frame-to-frame difference: its high end
        double phase = 0.0; // what recordVoice keeps of the playing voice
        bool playing = false;
    };
    // [audio thread, after block b] Records what a test reads of the first playing voice.
    virtual void recordVoice(const BVoice& voice, Block& block) { (void)voice, (void)block; }

    // The audio thread runs host blocks until stopped, recording each; then a note on, delivered
    // between two blocks on the audio side. Returns the note's first block.
    int startAudioAndPlay(int key = 60)
    {
        m_audio = std::thread([this] {
            HostChannels host(2, kFrames);
            for (int b = 0; b < kMaxBlocks && !m_stop.load(); ++b) {
                runHostBlock(*engine, host.get(), kFrames);
                Block& block = blocks[static_cast<std::size_t>(b)];
                block.left = rms(host[0]);
                block.right = rms(host[1]);
                block.rise = riseRms(host[0]);
                if (const BVoice* voice = engine->voices.First()) {
                    recordVoice(*voice, block);
                    block.playing = true;
                    int none = -1;
                    m_start.compare_exchange_strong(none, b);
                }
                m_done.store(b + 1);
                std::this_thread::sleep_for(kBlockPause);
            }
            m_finished.store(true);
        });
        waitFor(1);
        sendMIDI(kNoteOn, key, 127);
        while (m_start.load() < 0 && !m_finished.load())
            std::this_thread::yield();
        return m_start.load();
    }
    // A MIDI message, delivered between two blocks on the audio side.
    void sendMIDI(int status, int data1, int data2)
    {
        engine->GetJobManager()->scheduleAndWait([this, status, data1, data2] {
            engine->ReceiveMIDI(status, data1, data2, 0, 0, -1, -1);
            engine->CommitReceivedMIDI(-1, -1);
        });
    }
    int done() const { return m_done.load(); }
    void waitFor(int count) const
    {
        while (m_done.load() < count && !m_finished.load())
            std::this_thread::yield();
    }
    int stopAudio()
    {
        m_stop.store(true);
        if (m_audio.joinable()) {
            m_audio.join();
            engine->GetJobManager()->AudioProcessingWasStopped();
        }
        return m_done.load();
    }
    // Plays the note for `ms` and stops; the note's first block, checked to sound throughout.
    int playFor(double ms, int key = 60)
    {
        const int start = startAudioAndPlay(key);
        EXPECT_GE(start, 0) << "the note plays";
        if (start < 0)
            return -1;
        waitFor(start + blocksIn(ms));
        const int end = stopAudio();
        EXPECT_GE(end, start + blocksIn(ms)) << "the audio thread ran out of room";
        for (int b = start; b < end; ++b)
            EXPECT_TRUE(blocks[static_cast<std::size_t>(b)].playing) << "block " << b << ": the note still plays";
        return start;
    }

    // The gain of block b over a full-scale tone of amplitude `amplitude`: the louder channel.
    double level(int b, double amplitude) const
    {
        const Block& k = blocks[static_cast<std::size_t>(b)];
        return std::max(k.left, k.right) / (amplitude * kRms);
    }
    // The pan heard in block b, -1 (left) .. 1 (right).
    double balance(int b) const
    {
        const Block& k = blocks[static_cast<std::size_t>(b)];
        const double louder = std::max(k.left, k.right);
        return louder > 0.0 ? (k.right - k.left) / louder : 0.0;
    }

    PoolScope samplePool; // outlives the engine, whose cache buffers it holds
    TempDir dir;
    BGroup* group = nullptr;
    BZone* zone = nullptr;
    std::vector<Block> blocks = std::vector<Block>(kMaxBlocks);

private:
    static double rms(const std::vector<float>& s)
    {
        double sum = 0.0;
        for (float x : s)
            sum += static_cast<double>(x) * x;
        return std::sqrt(sum / static_cast<double>(s.size()));
    }
    static double riseRms(const std::vector<float>& s)
    {
        double sum = 0.0;
        for (std::size_t i = 1; i < s.size(); ++i)
            sum += (static_cast<double>(s[i]) - s[i - 1]) * (static_cast<double>(s[i]) - s[i - 1]);
        return std::sqrt(sum / static_cast<double>(s.size() - 1));
    }

    std::thread m_audio;
    std::atomic<int> m_done{0};
    std::atomic<int> m_start{-1};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    float m_savedTune = 1.0f;
};

} // namespace tessora::test
