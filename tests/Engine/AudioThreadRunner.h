#pragma once
// Plays the audio side for tests that race the control thread against rendering: Process block
// after block on a thread of its own, on an engine with its real job manager, so the engine's
// synced jobs run between those blocks. An optional hook runs on the audio thread after every
// block, for what the note dispatch or the meters would read there.

#include "Engine/BEngine.h"

#include <atomic>
#include <functional>
#include <thread>

namespace tessora::test {

class AudioThreadRunner {
public:
    static constexpr int kFrames = 64;

    explicit AudioThreadRunner(BEngine& engine, std::function<void()> afterBlock = {})
        : m_engine(engine), m_afterBlock(std::move(afterBlock))
    {
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                m_engine.Process(nullptr, 0, kFrames, false);
                if (m_afterBlock)
                    m_afterBlock();
                m_blocks.fetch_add(1);
                std::this_thread::yield();
            }
        });
        // The job manager takes jobs only once a block has started.
        while (m_blocks.load() == 0)
            std::this_thread::yield();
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
        m_engine.GetJobManager()->SetProcessingActive(false);
    }

    int Blocks() const { return m_blocks.load(); }

private:
    BEngine& m_engine;
    std::function<void()> m_afterBlock;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_blocks{0};
};

} // namespace tessora::test
