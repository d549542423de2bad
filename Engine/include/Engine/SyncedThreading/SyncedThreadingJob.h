#pragma once
// SyncedThreadingJob: one structural edit handed to the audio thread, a callable of up to 128
// bytes stored in place (no heap, so it can be built on any thread and run on the audio thread).
// Owned by the caller that schedules it, usually on its stack; the job manager only points at
// it while it is queued. Run exactly once, by the audio thread or by the caller.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

class SyncedThreadingJob {
public:
    static constexpr std::size_t kCapacity = 128;

    SyncedThreadingJob() noexcept = default;

    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, SyncedThreadingJob>>>
    SyncedThreadingJob(F&& function) noexcept(std::is_nothrow_constructible_v<std::decay_t<F>, F&&>)
    {
        using Fn = std::decay_t<F>;
        static_assert(sizeof(Fn) <= kCapacity, "a synced job holds at most 128 bytes of captures");
        static_assert(alignof(Fn) <= alignof(std::max_align_t), "over-aligned job captures");
        new (m_storage) Fn(std::forward<F>(function));
        m_invoke = [](void* p) { (*static_cast<Fn*>(p))(); };
        m_destroy = [](void* p) { static_cast<Fn*>(p)->~Fn(); };
    }

    SyncedThreadingJob(const SyncedThreadingJob&) = delete;
    SyncedThreadingJob& operator=(const SyncedThreadingJob&) = delete;

    ~SyncedThreadingJob()
    {
        if (m_destroy != nullptr)
            m_destroy(m_storage);
    }

    bool IsEmpty() const noexcept { return m_invoke == nullptr; }

    // [audio] or [control], whoever the manager lets run it. An empty job does nothing.
    void Run()
    {
        if (m_invoke != nullptr)
            m_invoke(m_storage);
    }

private:
    alignas(std::max_align_t) unsigned char m_storage[kCapacity];
    void (*m_invoke)(void*) = nullptr;
    void (*m_destroy)(void*) = nullptr;
};
