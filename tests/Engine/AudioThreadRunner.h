#pragma once
// Plays the audio side for tests that race the control thread against rendering: blocks on a
// thread of its own until stopped, so the synced jobs the test schedules run between them.
// On an engine a block is a host block (runHostBlock: its real job manager runs the jobs) with an
// optional hook inside it, after the sub-blocks, for what the note dispatch or the meters would
// read there. On a bare job manager a block is EnterProcess, the test's block body, LeaveProcess.
// Either way a block held off by a job running elsewhere skips the hook or body. The constructor
// returns once the first block has run (the manager takes jobs only from then on); Stop marks
// processing inactive, so later jobs run at once on the caller.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"
#include "HostBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace tessora::test {

class AudioThreadRunner {
public:
    static constexpr int kFrames = 64;

    explicit AudioThreadRunner(BEngine& engine, std::function<void()> inBlock = {}, int frames = kFrames)
        : m_manager(*engine.GetJobManager())
    {
        start([this, &engine, inBlock = std::move(inBlock), frames] {
            runHostBlock(engine, nullptr, frames, inBlock);
            m_blocks.fetch_add(1);
        });
    }

    explicit AudioThreadRunner(SyncedThreadingJobManager& manager, std::function<void()> block = {})
        : m_manager(manager)
    {
        start([this, block = std::move(block)] {
            if (m_manager.EnterProcess()) {
                m_inBlock.store(true);
                if (block)
                    block();
                m_inBlock.store(false);
            }
            m_blocks.fetch_add(1);
            m_manager.LeaveProcess();
        });
    }

    ~AudioThreadRunner() { Stop(); }
    AudioThreadRunner(const AudioThreadRunner&) = delete;
    AudioThreadRunner& operator=(const AudioThreadRunner&) = delete;

    // Ends the audio thread; later jobs run at once on the caller.
    void Stop()
    {
        if (!m_thread.joinable())
            return;
        m_stop.store(true);
        m_thread.join();
        m_manager.AudioProcessingWasStopped();
    }

    int Blocks() const { return m_blocks.load(); }
    // Returns once `count` more blocks have run whole. Jobs queued back to back may all run in
    // one gap between blocks; a test that needs a block between two jobs waits here (bounded).
    void AwaitBlocks(int count)
    {
        const int target = m_blocks.load() + count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_blocks.load() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (m_blocks.load() < target)
            ADD_FAILURE() << "the audio thread ran no further block within 30 s";
    }
    // Whether the manager's audio thread is inside the block body (not between blocks).
    bool InBlock() const { return m_inBlock.load(); }
    std::thread::id Id() const { return m_thread.get_id(); }

private:
    template <class Block>
    void start(Block block)
    {
        m_thread = std::thread([this, block = std::move(block)] {
            while (!m_stop.load()) {
                block();
                std::this_thread::yield();
            }
        });
        // Bounded, so that an audio side that never gets going fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_blocks.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (m_blocks.load() == 0)
            ADD_FAILURE() << "the audio thread ran no block within 30 s";
    }

    SyncedThreadingJobManager& m_manager;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_inBlock{false};
    std::atomic<int> m_blocks{0};
};

} // namespace tessora::test
