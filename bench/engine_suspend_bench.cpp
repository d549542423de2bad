// An engine suspension and its resume while an audio thread renders blocks in real time (64 or
// 128 frames at 44.1 kHz, paced as a device would call): what the edit costs the audio side,
// counted in blocks that elapse between the start of the suspension and the end of the resume
// (counter "blocks", target at most 4). The suspension waits for a block to begin, for its job to
// run at that block's end and for the fade block that follows.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "BenchPool.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 44100.0;

// Host blocks as the instrument's block entry runs them, one every frames / rate seconds.
class PacedAudioThread {
public:
    PacedAudioThread(BEngine& engine, int frames) : m_engine(engine), m_frames(frames)
    {
        for (int c = 0; c < 2; ++c) {
            m_buffers[c].assign(static_cast<std::size_t>(frames), 0.0f);
            m_channels[c] = m_buffers[c].data();
        }
        m_thread = std::thread([this] { run(); });
        while (m_blocks.load() == 0)
            std::this_thread::yield();
    }
    ~PacedAudioThread()
    {
        m_stop = true;
        m_thread.join();
        m_engine.GetJobManager()->AudioProcessingWasStopped();
    }
    PacedAudioThread(const PacedAudioThread&) = delete;
    PacedAudioThread& operator=(const PacedAudioThread&) = delete;

    int Blocks() const { return m_blocks.load(); }

private:
    void run()
    {
        const auto period = std::chrono::duration<double>(m_frames / kRate);
        auto next = std::chrono::steady_clock::now();
        while (!m_stop.load()) {
            SyncedThreadingJobManager& jobs = *m_engine.GetJobManager();
            if (jobs.EnterProcess()) {
                m_engine.outputFrameOffset = 0;
                m_engine.RunMIDIInEvents(m_frames);
                m_engine.RunEvents(m_frames);
                m_engine.Process(m_channels.data(), m_frames, true);
                m_engine.FinishThreadSyncing();
            } else {
                jobs.LeaveProcess();
            }
            m_blocks.fetch_add(1);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }

    BEngine& m_engine;
    int m_frames;
    std::array<std::vector<float>, 2> m_buffers;
    std::array<float*, BEngine::kMaxOutputChannels> m_channels{};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_blocks{0};
};

// Frames per block as the argument.
void BM_SuspendResumeWithAudioRunning(benchmark::State& state)
{
    tessora::bench::EnsureGlobalPool();
    BEngine engine;
    engine.SetSampleRate(static_cast<float>(kRate));
    PacedAudioThread audio(engine, static_cast<int>(state.range(0)));
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const int before = audio.Blocks();
        engine.SuspendEngine(false);
        engine.ResumeEngine();
        blocks += audio.Blocks() - before;
    }
    state.counters["blocks"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SuspendResumeWithAudioRunning)->Arg(64)->Arg(128)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
