#pragma once
// SyncedThreadingJobManager: runs the structural edits of what the audio thread renders (zones,
// groups, effects, pools, tables, suspension) in step with it, without a lock on the audio path.
// A control thread hands over a job, a callable stored inside the job; the manager runs it at
// once when nothing can be rendering concurrently, else pushes it on a lock-free stack and blocks
// the caller until the audio thread has run it at the end of its host block (LeaveProcess, the
// last queued first). A caller whose job is not run within the time-out withdraws it, waits for a
// block still in progress to end (one stuck inside a block may hold what the job frees), runs it
// itself and treats processing as stopped until the audio thread enters its next block. While a
// job runs on a control thread, a host block that begins is held off whole (EnterProcess): its
// MIDI intake, event passes and rendering would read and write what the job edits.
//
// One per engine, owned by it. Threads: scheduleAndWaitImpl from any thread (the audio thread
// included: its jobs run at once); EnterProcess/LeaveProcess only from the audio thread; the
// stream notifications and ProcessIsMuted from control threads. Every job is owned by the stack
// frame of its caller; the manager only points at it while it is queued.

#include "gp/InplaceFunction.h"
#include "gp/CriticalSection.h"

#include <atomic>
#include <concepts>
#include <cstdint>
#include <mutex>
#include <utility>

class BEngine;
namespace OV::GP {
class HEvent;
}

class SyncedThreadingJobManager {
public:
    // One edit, built on the caller's stack, scheduled once, destroyed when the schedule returns.
    class SyncedThreadingJob {
    public:
        using Callable = ov::inplace_function<void(), 128>;

        SyncedThreadingJob() noexcept = default;
        template <class F>
            requires std::constructible_from<Callable, F&&>
        explicit SyncedThreadingJob(F&& f) : callable(std::forward<F>(f))
        {
        }
        // Waits (blocking lock) until an audio thread that is signalling the event has let go.
        ~SyncedThreadingJob();
        SyncedThreadingJob(const SyncedThreadingJob&) = delete;
        SyncedThreadingJob& operator=(const SyncedThreadingJob&) = delete;

        bool IsEmpty() const noexcept { return !callable; }
        // [audio] or [control], whichever the manager chose. An empty job does nothing.
        void Run()
        {
            struct Depth {
                Depth() noexcept { ++s_runDepth; }
                ~Depth() { --s_runDepth; }
            } depth;
            if (callable)
                callable();
        }
        // Whether the calling thread is inside a job right now: code reached from a job must not
        // schedule work that waits for the audio side (a suspension, for one).
        static bool IsRunningOnThisThread() noexcept { return s_runDepth > 0; }

    private:
        friend class SyncedThreadingJobManager;
        enum State : int { kIdle = 0, kQueued, kRunning, kDone, kWithdrawn, kPassed };

        // The job below this one on the pending stack; only the lower 48 bits are meaningful.
        std::atomic<std::uint64_t> next{0};
        // Made by the manager (on the waiting caller) when it queues the job.
        OV::GP::HEvent* completionEvent = nullptr;
        // Keeps the destructor from freeing the event while the audio thread signals it; the
        // audio thread only tries it.
        std::mutex eventGuard;
        // Who runs the job once it is queued: the audio thread (kQueued -> kRunning), or the
        // caller that withdraws it after a time-out (kQueued -> kWithdrawn). The audio thread
        // marks a withdrawn job it popped kPassed and touches it no more.
        std::atomic<int> state{kIdle};
        Callable callable;
        static inline thread_local int s_runDepth = 0;
    };

    // [control] engine may be null (a manager of its own for objects outside an engine): the
    // time-out then follows SetBlockSize only, and no audio interface can mute it.
    explicit SyncedThreadingJobManager(BEngine* engine = nullptr);
    ~SyncedThreadingJobManager();
    SyncedThreadingJobManager(const SyncedThreadingJobManager&) = delete;
    SyncedThreadingJobManager& operator=(const SyncedThreadingJobManager&) = delete;

    // [any thread, holding no lock a job or the audio thread needs] Runs job exactly once before
    // it returns, here or on the audio thread. Null does nothing. A job that throws is not
    // caught; when it ran under the critical section, the section is left on the way out.
    void scheduleAndWaitImpl(SyncedThreadingJob* job);

    template <class F>
    void scheduleAndWait(F&& function)
    {
        SyncedThreadingJob job(std::forward<F>(function));
        scheduleAndWaitImpl(&job);
    }

    // [audio] Start of every host block, before any engine processing: this thread is the
    // process thread from now on, and processing is active. False while a job runs on another
    // thread (SyncActionPending): the whole block is then held off. It outputs silence and
    // touches nothing the engine owns (no host events read, no MIDI or event passes, no
    // Process), so the engine's queued events wait for the next block; it still ends with
    // LeaveProcess, which then runs no job. The answer holds for the whole block: a caller that
    // raises the count once the block has begun waits for it to end (waitForBlockInProgress).
    bool EnterProcess() noexcept;
    // [audio] End of every host block: runs every queued job, the last queued first, including
    // those queued while it runs (none in a held-off block); the block counts as ended once they
    // have run.
    void LeaveProcess();
    // Whether the audio thread is between EnterProcess and the end of LeaveProcess.
    bool IsInsideBlock() const noexcept { return (m_blockPhase.load() & 1u) != 0; }

    // [control] The host starts or stops the audio stream. Stopping also runs, on this thread,
    // the jobs still queued: the audio thread will not come back for them, and a block it left
    // unfinished counts as ended.
    void AudioProcessingWillStart() noexcept;
    void AudioProcessingWasStopped();
    bool IsProcessingActive() const noexcept { return m_processingActive.load(std::memory_order_acquire); }

    // [control] Set while a suspension of the whole engine has silenced the audio side: jobs then
    // run at once under the critical section.
    void ProcessIsMuted(bool muted) noexcept;
    bool IsProcessMuted() const noexcept { return m_processMuted.load(std::memory_order_acquire); }

    // [audio] True while a job runs on another thread because processing was not active (no
    // stream, or a caller timed out); a block that begins meanwhile is held off (EnterProcess).
    bool SyncActionPending() const noexcept { return m_synchronousActions.load(std::memory_order_acquire) > 0; }
    // Whether the caller is the thread that last entered a block.
    bool IsProcessThread() const noexcept;
    bool IsAudioThread() const noexcept { return IsProcessThread(); }

    // [audio, control] Length of the block last processed and the sample rate it ran at; they set
    // the wait time-out. The engine reports each block; frames 0 means none yet.
    void SetBlockSize(int frames, float sampleRate) noexcept;
    // [control] The rate alone, keeping the block length.
    void SetSampleRate(float sampleRate) noexcept;
    // Milliseconds a queued caller waits before it runs its own job: frames / 1024 x 300 x 44100 /
    // rate, at least 300, at most 8000, truncated; 8000 before the first block or without a rate.
    std::uint32_t TimeoutMS() const noexcept;
    static std::uint32_t TimeoutMSFor(int frames, float sampleRate) noexcept;
    // [tests] A fixed time-out in place of the computed one, so that a test of a stalled audio
    // thread need not sit out 300 ms or more; 0 returns to the computed time-out.
    void SetTimeoutMSForTesting(std::uint32_t ms) noexcept { m_timeoutOverrideMS.store(ms, std::memory_order_relaxed); }
    // Jobs a caller had to withdraw and run itself after a time-out.
    std::uint32_t TimedOutJobs() const noexcept { return m_timeouts.load(std::memory_order_relaxed); }
    // Jobs that were queued for the audio thread (every caller that had to wait).
    std::uint32_t QueuedJobs() const noexcept { return m_queued.load(std::memory_order_acquire); }

private:
    using Job = SyncedThreadingJob;

    void push(Job* job) noexcept;
    // Takes the whole pending stack off; newest first, linked through next.
    Job* takeAll() noexcept;
    // Runs the jobs of a list taken off the stack (newest first), skipping withdrawn ones.
    void runTaken(Job* list);
    // [control] runTaken with the pending count raised, for jobs a control thread took off.
    void runTakenHere(Job* list);
    static void complete(Job* job) noexcept;
    // [control] After a time-out: the job is kWithdrawn; take it off the stack (or wait for the
    // audio thread to pass it), leaving every other queued job queued in its order.
    void withdraw(Job* job) noexcept;
    // [control] Returns once the audio thread holds no pointer it read from the stack head.
    void waitForAudioPop() const noexcept;
    bool interfaceMuted() const noexcept;
    // [audio] Marks a block begun (odd phase) or ended (even); stopping the stream may end one.
    void setInsideBlock(bool inside) noexcept;
    // [control] With the pending count raised: returns once a block that was in progress has
    // ended. Blocks that begin later see the count and stay silent.
    void waitForBlockInProgress() const noexcept;

    // Ownership: the audio thread writes m_processThread and m_popping; any thread pushes; the
    // audio thread pops, and control threads take the stack off whole only under m_withdrawLock.
    BEngine* m_engine;
    // Tag (upper 16 bits, +1 on every change) and address of the newest queued job (lower 48).
    std::atomic<std::uint64_t> m_pendingHead{0};
    std::atomic<bool> m_processingActive{false};
    std::atomic<bool> m_processMuted{false};
    std::atomic<std::uintptr_t> m_processThread{0};
    // +1 as a block begins and +1 once it has ended: odd while the audio thread is inside one.
    std::atomic<std::uint64_t> m_blockPhase{0};
    std::atomic<std::int32_t> m_synchronousActions{0};
    // Whether the block the audio thread is in was held off at EnterProcess; audio thread only.
    bool m_blockHeldOff = false;
    OV::GP::CriticalSection m_criticalSection;

    // Set by the audio thread while it holds a head address it has not popped yet.
    std::atomic<bool> m_popping{false};
    // Serialises the control threads that take the stack off (time-outs, stream stop), so a job
    // is never in two private lists and its owner cannot miss it.
    std::mutex m_withdrawLock;
    std::atomic<int> m_blockLength{0};
    std::atomic<float> m_sampleRate{44100.0f};
    std::atomic<std::uint32_t> m_timeouts{0};
    std::atomic<std::uint32_t> m_queued{0};
    std::atomic<std::uint32_t> m_timeoutOverrideMS{0};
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
