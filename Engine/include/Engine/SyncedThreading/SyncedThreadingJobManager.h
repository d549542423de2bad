#pragma once
// SyncedThreadingJobManager: runs structural edits of the object model between two audio
// blocks. A control thread queues a job on a lock-free stack and waits for it; the audio thread
// runs every queued job at the end of its block (RunPendingJobs). While audio processing is not
// active, or when the caller is the audio thread itself, the job runs at once; while the audio
// interface is muted it runs at once under the manager's lock. A caller whose job is not run
// within the time-out withdraws it, runs it itself and treats processing as stopped until the
// audio thread next reports a block (BeginBlock).
// Owned by the engine. Schedule from any thread; BeginBlock/RunPendingJobs only from the
// audio thread; the settings from the control thread.

#include "Engine/SyncedThreading/SyncedThreadingJob.h"

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class SyncedThreadingJobManager {
public:
    SyncedThreadingJobManager();
    ~SyncedThreadingJobManager();
    SyncedThreadingJobManager(const SyncedThreadingJobManager&) = delete;
    SyncedThreadingJobManager& operator=(const SyncedThreadingJobManager&) = delete;

    // [any thread except while holding a lock the audio thread needs] Runs job once, between
    // two audio blocks or at once (see the class comment), and returns after it ran. Null does
    // nothing.
    void scheduleAndWaitImpl(SyncedThreadingJob* job);

    template <class F>
    void scheduleAndWait(F&& function)
    {
        SyncedThreadingJob job(std::forward<F>(function));
        scheduleAndWaitImpl(&job);
    }

    // [control] Whether the audio interface is muted: jobs then run at once under the lock.
    void ProcessIsMuted(bool muted) noexcept;
    bool IsProcessMuted() const noexcept { return m_muted.load(std::memory_order_acquire); }

    // [control] Whether the audio thread is processing blocks. Switching it off runs the jobs
    // still queued on the calling thread.
    void SetProcessingActive(bool active);
    bool IsProcessingActive() const noexcept { return m_active.load(std::memory_order_acquire); }

    // [control] The device block size and sample rate, which set the wait time-out.
    void SetBlockSize(int frames, float sampleRate) noexcept;
    // Milliseconds a caller waits before it withdraws its job: (block size / 1024) x 300 x
    // 44100 / sample rate, clamped to 300..8000; 8000 before a block size is known.
    std::uint32_t TimeoutMS() const noexcept;
    static std::uint32_t TimeoutMSFor(int frames, float sampleRate) noexcept;

    // [audio] Records the calling thread as the audio thread and marks processing active.
    void BeginBlock() noexcept;
    // [audio] Runs the queued jobs, oldest first. Skipped (left for the next block) while a
    // muted caller holds the lock.
    void RunPendingJobs() noexcept;

    bool IsAudioThread() const noexcept;
    // Whether the caller renders audio: the audio thread (render workers do not exist yet).
    // Decides try-lock versus lock for the parameter dispatchers.
    bool IsProcessThread() const noexcept { return IsAudioThread(); }
    // Jobs a caller had to withdraw after a time-out.
    std::uint32_t TimedOutJobs() const noexcept { return m_timeouts.load(std::memory_order_relaxed); }

private:
    struct Node;

    Node* acquireNode();
    void releaseNode(Node* node) noexcept;
    void recycleReturned();
    void runList(Node* list) noexcept;

    std::atomic<Node*> m_pending{nullptr};   // pushed by callers, taken whole by the audio thread
    std::atomic<Node*> m_returned{nullptr};  // nodes both sides are done with
    std::mutex m_nodesLock;                  // control side only: the free list and node storage
    std::vector<std::unique_ptr<Node>> m_nodes;
    Node* m_free = nullptr;

    std::mutex m_runLock;                    // muted runs; the audio side only tries it
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_active{false};
    std::atomic<std::uintptr_t> m_audioThread{0};
    std::atomic<int> m_blockSize{0};
    std::atomic<float> m_sampleRate{44100.0f};
    std::atomic<std::uint32_t> m_timeouts{0};
};

// [control] Runs fn as one job of manager between two audio blocks and waits for it; without a
// manager (no audio path can reach what fn edits) runs it here at once.
template <class F>
void RunSyncedJob(SyncedThreadingJobManager* manager, F&& fn)
{
    if (manager != nullptr)
        manager->scheduleAndWait(std::forward<F>(fn));
    else
        fn();
}

// As above with the job manager of owner (an engine, say); a null owner runs fn at once.
template <class Owner, class F>
    requires requires(Owner* owner) { { owner->GetJobManager() } -> std::convertible_to<SyncedThreadingJobManager*>; }
void RunSyncedJob(Owner* owner, F&& fn)
{
    RunSyncedJob(owner != nullptr ? owner->GetJobManager() : nullptr, std::forward<F>(fn));
}
