#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "Engine/EngineCore/BEngine.h"
#include "gp/HEvent.h"
#include "platform/Thread.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << 48) - 1;

std::uintptr_t currentThreadId() noexcept
{
    return platform::currentThreadId().value();
}

std::uint64_t tagged(std::uint64_t previous, const void* address) noexcept
{
    const std::uint64_t tag = ((previous >> 48) + 1) & 0xFFFFu;
    return tag << 48 | (reinterpret_cast<std::uintptr_t>(address) & kAddressMask);
}

template <class Job>
Job* addressOf(std::uint64_t word) noexcept
{
    return reinterpret_cast<Job*>(static_cast<std::uintptr_t>(word & kAddressMask));
}

} // namespace

SyncedThreadingJobManager::SyncedThreadingJob::~SyncedThreadingJob()
{
    if (completionEvent != nullptr) {
        std::lock_guard<std::mutex> guard(eventGuard);
        completionEvent->destroy();
        delete completionEvent;
        completionEvent = nullptr;
    }
    callable.reset();
}

SyncedThreadingJobManager::SyncedThreadingJobManager(BEngine* engine) : m_engine(engine)
{
    m_criticalSection.init();
}

SyncedThreadingJobManager::~SyncedThreadingJobManager()
{
    m_criticalSection.deInit();
}

// ---- state -----------------------------------------------------------------------------------

void SyncedThreadingJobManager::ProcessIsMuted(bool muted) noexcept
{
    m_criticalSection.enter();
    m_processMuted.store(muted, std::memory_order_release);
    m_criticalSection.leave();
}

void SyncedThreadingJobManager::AudioProcessingWillStart() noexcept
{
    m_processingActive.store(true);
}

void SyncedThreadingJobManager::AudioProcessingWasStopped()
{
    m_processingActive.store(false);
    // The stream is down: no block is running, whether or not the last one reached its end.
    setInsideBlock(false);
    // Callers that queued before the stop would otherwise sit out their time-out.
    std::lock_guard<std::mutex> lock(m_withdrawLock);
    runTakenHere(takeAll());
}

void SyncedThreadingJobManager::runTakenHere(Job* list)
{
    if (list == nullptr)
        return;
    // As for a job run at once: a stream that comes back meanwhile holds its blocks off.
    m_synchronousActions.fetch_add(1);
    struct Pending {
        std::atomic<std::int32_t>& count;
        ~Pending() { count.fetch_sub(1); }
    } pending{m_synchronousActions};
    runTaken(list);
}

bool SyncedThreadingJobManager::IsProcessThread() const noexcept
{
    return m_processThread.load(std::memory_order_acquire) == currentThreadId();
}

void SyncedThreadingJobManager::SetBlockSize(int frames, float sampleRate) noexcept
{
    m_sampleRate.store(sampleRate, std::memory_order_relaxed);
    m_blockLength.store(frames, std::memory_order_relaxed);
}

void SyncedThreadingJobManager::SetSampleRate(float sampleRate) noexcept
{
    m_sampleRate.store(sampleRate, std::memory_order_relaxed);
}

std::uint32_t SyncedThreadingJobManager::TimeoutMSFor(int frames, float sampleRate) noexcept
{
    if (frames <= 0 || !(sampleRate > 0.0f))
        return 8000;
    const double ms = static_cast<double>(frames) / 1024.0 * 300.0 * 44100.0 / static_cast<double>(sampleRate);
    return static_cast<std::uint32_t>(std::clamp(ms, 300.0, 8000.0));
}

std::uint32_t SyncedThreadingJobManager::TimeoutMS() const noexcept
{
    if (const std::uint32_t fixed = m_timeoutOverrideMS.load(std::memory_order_relaxed); fixed != 0)
        return fixed;
    return TimeoutMSFor(m_blockLength.load(std::memory_order_relaxed), m_sampleRate.load(std::memory_order_relaxed));
}

bool SyncedThreadingJobManager::interfaceMuted() const noexcept
{
    return m_engine != nullptr && m_engine->isABInterfaceMuted();
}

// ---- the pending stack ---------------------------------------------------------------------
// Sequentially consistent throughout: whoever takes a job off the stack other than by the audio
// thread's pop relies on the order of its exchange against the audio thread's m_popping flag.

void SyncedThreadingJobManager::push(Job* job) noexcept
{
    std::uint64_t head = m_pendingHead.load();
    do {
        job->next.store(head & kAddressMask, std::memory_order_relaxed);
    } while (!m_pendingHead.compare_exchange_weak(head, tagged(head, job)));
}

SyncedThreadingJobManager::Job* SyncedThreadingJobManager::takeAll() noexcept
{
    std::uint64_t head = m_pendingHead.load();
    while (!m_pendingHead.compare_exchange_weak(head, tagged(head, nullptr))) {
    }
    return addressOf<Job>(head);
}

void SyncedThreadingJobManager::complete(Job* job) noexcept
{
    job->state.store(Job::kDone);
    // A try-lock spin: the audio thread never blocks in the system, and the destructor holds
    // the guard only for as long as it takes to free the event.
    while (!job->eventGuard.try_lock()) {
    }
    if (job->completionEvent != nullptr)
        job->completionEvent->signal();
    job->eventGuard.unlock();
}

void SyncedThreadingJobManager::setInsideBlock(bool inside) noexcept
{
    std::uint64_t phase = m_blockPhase.load();
    while (((phase & 1u) != 0) != inside && !m_blockPhase.compare_exchange_weak(phase, phase + 1)) {
    }
}

void SyncedThreadingJobManager::waitForBlockInProgress() const noexcept
{
    const std::uint64_t phase = m_blockPhase.load();
    if ((phase & 1u) == 0 || IsProcessThread())
        return;
    for (int spins = 0; m_blockPhase.load() == phase; ++spins) {
        if (spins < 1000)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool SyncedThreadingJobManager::EnterProcess() noexcept
{
    m_processThread.store(currentThreadId(), std::memory_order_release);
    // Before processing counts as active and before the count is read: a caller that raises the
    // count either sees this block in progress (and waits for its end) or this block sees the
    // count and is held off.
    setInsideBlock(true);
    // Stored only when it changes (once per stream, or after a timed-out job): a locked store
    // every block would wait for every store before it, and the entry's exchange above already
    // orders the count's read.
    if (!m_processingActive.load())
        m_processingActive.store(true);
    m_blockHeldOff = m_synchronousActions.load() > 0;
    return !m_blockHeldOff;
}

void SyncedThreadingJobManager::LeaveProcess()
{
    // The end needs no locked exchange: only this thread makes the phase odd, and a stream stop
    // (the only other writer) makes it even as well, so a plain store cannot lose a step. A
    // release suffices: a caller waiting for the end only has to see the block's work.
    struct Ended {
        SyncedThreadingJobManager& manager;
        ~Ended()
        {
            const std::uint64_t phase = manager.m_blockPhase.load(std::memory_order_relaxed);
            if ((phase & 1u) != 0)
                manager.m_blockPhase.store(phase + 1, std::memory_order_release);
        }
    } ended{*this};
    // A job runs on another thread: the queued ones wait for a block that is not held off.
    if (m_blockHeldOff || addressOf<Job>(m_pendingHead.load()) == nullptr)
        return;
    for (;;) {
        m_popping.store(true);
        std::uint64_t head = m_pendingHead.load();
        Job* job = nullptr;
        for (;;) {
            job = addressOf<Job>(head);
            if (job == nullptr)
                break;
            const std::uint64_t below = job->next.load(std::memory_order_relaxed);
            if (m_pendingHead.compare_exchange_weak(head, tagged(head, addressOf<Job>(below))))
                break;
        }
        m_popping.store(false);
        if (job == nullptr)
            return;
        int expected = Job::kQueued;
        if (job->state.compare_exchange_strong(expected, Job::kRunning)) {
            job->Run();
            complete(job);
        } else {
            job->state.store(Job::kPassed); // withdrawn by its caller, who waits for this
        }
    }
}

void SyncedThreadingJobManager::runTaken(Job* list)
{
    while (list != nullptr) {
        Job* job = list;
        // Read before completing: the owner may destroy the job as soon as it is signalled.
        list = addressOf<Job>(job->next.load(std::memory_order_relaxed));
        int expected = Job::kQueued;
        if (job->state.compare_exchange_strong(expected, Job::kRunning)) {
            job->Run();
            complete(job);
        } else {
            job->state.store(Job::kPassed);
        }
    }
}

void SyncedThreadingJobManager::waitForAudioPop() const noexcept
{
    while (m_popping.load())
        std::this_thread::yield();
}

void SyncedThreadingJobManager::withdraw(Job* job) noexcept
{
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_withdrawLock);
        // Take everything off, then put back all but our job, in its order, below whatever was
        // queued meanwhile: the audio thread still runs the others last queued first.
        Job* list = takeAll();
        Job* top = nullptr;
        Job* bottom = nullptr;
        while (list != nullptr) {
            Job* j = list;
            list = addressOf<Job>(j->next.load(std::memory_order_relaxed));
            if (j == job) {
                found = true;
                continue;
            }
            if (bottom == nullptr)
                top = j;
            else
                bottom->next.store(reinterpret_cast<std::uintptr_t>(j) & kAddressMask, std::memory_order_relaxed);
            bottom = j;
        }
        if (top != nullptr) {
            std::uint64_t head = m_pendingHead.load();
            do {
                bottom->next.store(head & kAddressMask, std::memory_order_relaxed);
            } while (!m_pendingHead.compare_exchange_weak(head, tagged(head, top)));
        }
    }
    // Not on the stack: the audio thread popped it and is about to see that it was withdrawn.
    if (!found)
        while (job->state.load() != Job::kPassed)
            std::this_thread::yield();
}

// ---- scheduling ------------------------------------------------------------------------------

void SyncedThreadingJobManager::scheduleAndWaitImpl(SyncedThreadingJob* job)
{
    if (job == nullptr)
        return;

    // 1. No stream: run here. The count goes up before the second check, so a block that starts
    //    now either is seen here or sees the count and outputs silence instead of a half-done
    //    edit. A running stream never sees the count: raising it there would silence a block.
    if (!m_processingActive.load()) {
        m_synchronousActions.fetch_add(1);
        if (!m_processingActive.load()) {
            struct Pending {
                std::atomic<std::int32_t>& count;
                ~Pending() { count.fetch_sub(1); }
            } pending{m_synchronousActions};
            // Processing may have been marked stopped by a time-out while a block still runs.
            waitForBlockInProgress();
            job->Run();
            return;
        }
        m_synchronousActions.fetch_sub(1);
    }

    // 2. On the audio thread itself (a job from inside a job, or from a block): at once. Asked
    //    before the muted state so that the audio thread never takes the critical section.
    if (IsProcessThread()) {
        job->Run();
        return;
    }

    // 3. The audio side is silenced: at once, serialised with other muted jobs.
    if (m_processMuted.load(std::memory_order_acquire) || interfaceMuted()) {
        m_criticalSection.enter();
        struct Leave {
            OV::GP::CriticalSection& section;
            ~Leave() { section.leave(); }
        } leave{m_criticalSection};
        job->Run();
        return;
    }

    // 4. Queue it for the end of the audio thread's block and wait, as long as the block size at
    //    scheduling allows: read before the job is visible, so a later change cannot stretch it.
    const auto timeoutMS = static_cast<std::int32_t>(TimeoutMS());
    auto* event = new OV::GP::HEvent();
    event->create();
    job->completionEvent = event;
    job->state.store(Job::kQueued);
    push(job);
    m_queued.fetch_add(1, std::memory_order_release);
    if (!m_processingActive.load()) {
        // The stream stopped between the check and the push: nobody else would run it.
        std::lock_guard<std::mutex> lock(m_withdrawLock);
        runTakenHere(takeAll());
    }

    if (!event->wait(timeoutMS)) {
        int expected = Job::kQueued;
        if (job->state.compare_exchange_strong(expected, Job::kWithdrawn)) {
            withdraw(job);
            waitForAudioPop();
            m_timeouts.fetch_add(1, std::memory_order_relaxed);
            // The audio thread may come back while the job runs here: that block must output
            // silence rather than read what the job edits (voices rebuilt, templates released).
            struct Pending {
                std::atomic<std::int32_t>& count;
                ~Pending() { count.fetch_sub(1); }
            } pending{m_synchronousActions};
            m_synchronousActions.fetch_add(1);
            // A block stuck in progress still reads what the job may free: let it end first.
            waitForBlockInProgress();
            const std::uint64_t phase = m_blockPhase.load();
            job->Run();
            // Until the audio thread enters its next block, later jobs run at once (step 1);
            // one it entered meanwhile keeps processing active.
            if (m_blockPhase.load() == phase)
                m_processingActive.store(false);
            return;
        }
        event->wait(); // the audio thread is running it right now
    }
    waitForAudioPop();
}
