#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "platform/Semaphore.h"
#include "platform/Thread.h"

#include <algorithm>

namespace {

enum NodeState : int { kQueued = 0, kRunning = 1, kDone = 2, kWithdrawn = 3 };

std::uintptr_t currentThreadId() noexcept
{
    return platform::currentThreadId().value();
}

} // namespace

// A queued job. Both sides hold a reference while they may touch it: the caller until its wait
// ends, the audio thread until it has passed the node. The last one returns it, so a caller
// that withdrew its job after a time-out never frees a node the audio thread still walks.
struct SyncedThreadingJobManager::Node {
    SyncedThreadingJob* job = nullptr;
    Node* next = nullptr;
    std::atomic<int> state{kQueued};
    std::atomic<int> refs{0};
    platform::Semaphore done;
};

SyncedThreadingJobManager::SyncedThreadingJobManager() = default;

SyncedThreadingJobManager::~SyncedThreadingJobManager() = default;

void SyncedThreadingJobManager::ProcessIsMuted(bool muted) noexcept
{
    m_muted.store(muted, std::memory_order_release);
}

void SyncedThreadingJobManager::SetProcessingActive(bool active)
{
    m_active.store(active, std::memory_order_release);
    if (!active) {
        // The audio thread no longer takes the stack: run what it left on this thread.
        std::lock_guard<std::mutex> guard(m_runLock);
        runList(m_pending.exchange(nullptr, std::memory_order_acq_rel));
    }
}

void SyncedThreadingJobManager::SetBlockSize(int frames, float sampleRate) noexcept
{
    m_sampleRate.store(sampleRate, std::memory_order_relaxed);
    m_blockSize.store(frames, std::memory_order_release);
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
    return TimeoutMSFor(m_blockSize.load(std::memory_order_acquire), m_sampleRate.load(std::memory_order_relaxed));
}

bool SyncedThreadingJobManager::IsAudioThread() const noexcept
{
    return m_audioThread.load(std::memory_order_acquire) == currentThreadId();
}

void SyncedThreadingJobManager::BeginBlock() noexcept
{
    m_audioThread.store(currentThreadId(), std::memory_order_release);
    m_active.store(true, std::memory_order_release);
}

void SyncedThreadingJobManager::RunPendingJobs() noexcept
{
    if (m_pending.load(std::memory_order_acquire) == nullptr)
        return;
    // A muted caller runs its job under the lock right now; leave ours for the next block.
    if (!m_runLock.try_lock())
        return;
    runList(m_pending.exchange(nullptr, std::memory_order_acq_rel));
    m_runLock.unlock();
}

void SyncedThreadingJobManager::runList(Node* list) noexcept
{
    // The stack holds the newest job first; run them oldest first.
    Node* ordered = nullptr;
    while (list != nullptr) {
        Node* next = list->next;
        list->next = ordered;
        ordered = list;
        list = next;
    }
    while (ordered != nullptr) {
        Node* node = ordered;
        ordered = node->next;
        int expected = kQueued;
        if (node->state.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) {
            node->job->Run();
            node->state.store(kDone, std::memory_order_release);
            node->done.post();
        }
        releaseNode(node);
    }
}

SyncedThreadingJobManager::Node* SyncedThreadingJobManager::acquireNode()
{
    std::lock_guard<std::mutex> guard(m_nodesLock);
    recycleReturned();
    Node* node = m_free;
    if (node != nullptr) {
        m_free = node->next;
    } else {
        m_nodes.push_back(std::make_unique<Node>());
        node = m_nodes.back().get();
    }
    node->next = nullptr;
    while (node->done.tryWait()) {
    }
    return node;
}

void SyncedThreadingJobManager::recycleReturned()
{
    Node* node = m_returned.exchange(nullptr, std::memory_order_acq_rel);
    while (node != nullptr) {
        Node* next = node->next;
        node->next = m_free;
        m_free = node;
        node = next;
    }
}

void SyncedThreadingJobManager::releaseNode(Node* node) noexcept
{
    if (node->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Push-only stack taken whole by acquireNode: no ABA.
    Node* head = m_returned.load(std::memory_order_relaxed);
    do {
        node->next = head;
    } while (!m_returned.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));
}

void SyncedThreadingJobManager::scheduleAndWaitImpl(SyncedThreadingJob* job)
{
    if (job == nullptr)
        return;
    if (!m_active.load(std::memory_order_acquire) || IsAudioThread()) {
        job->Run();
        return;
    }
    if (m_muted.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(m_runLock);
        job->Run();
        return;
    }

    Node* node = acquireNode();
    node->job = job;
    node->state.store(kQueued, std::memory_order_relaxed);
    node->refs.store(2, std::memory_order_relaxed);
    Node* head = m_pending.load(std::memory_order_relaxed);
    do {
        node->next = head;
    } while (!m_pending.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));

    // Processing may have stopped between the check above and the push.
    if (!m_active.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(m_runLock);
        runList(m_pending.exchange(nullptr, std::memory_order_acq_rel));
    }

    const std::uint64_t timeoutNs = static_cast<std::uint64_t>(TimeoutMS()) * 1000000ull;
    if (!node->done.waitFor(timeoutNs)) {
        int expected = kQueued;
        if (node->state.compare_exchange_strong(expected, kWithdrawn, std::memory_order_acq_rel)) {
            // The audio thread stopped calling us: it skips the node whenever it comes back.
            m_timeouts.fetch_add(1, std::memory_order_relaxed);
            m_active.store(false, std::memory_order_release);
            std::lock_guard<std::mutex> guard(m_runLock);
            job->Run();
        } else {
            // Already running on the audio thread: it will finish.
            node->done.wait();
        }
    }
    releaseNode(node);
}
