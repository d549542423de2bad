#pragma once
// RealtimeScope marks the calling thread as running audio work for the lifetime of a scope.
// Scopes nest; the state is one thread-local counter, so entering and leaving cost one
// increment and one decrement and nothing else in a regular program.
//
// Code that must not run inside such a scope (a heap call, a mutex lock, a wait that would
// block) asks reportIfRealtime() first. Nothing happens unless a fault handler is installed;
// test executables link the guard hooks (Tessora::rtguard_hooks), which install a handler that
// prints the stack and aborts, and which also catch the global allocation functions and the
// pthread mutex and reader-writer locks (see the hooks for what they cannot see).
// [audio] [control] Every function here is safe on any thread and allocates nothing.

#include <atomic>

namespace platform {

namespace detail {
extern constinit thread_local int t_realtimeDepth;

// Keeps the compiler from moving the counter's store past a heap call: it treats malloc and
// operator new as reading no program memory and would otherwise drop or delay the store.
inline void realtimeDepthBarrier() noexcept
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
}
} // namespace detail

class RealtimeScope {
public:
    RealtimeScope() noexcept
    {
        ++detail::t_realtimeDepth;
        detail::realtimeDepthBarrier();
    }
    ~RealtimeScope()
    {
        detail::realtimeDepthBarrier();
        --detail::t_realtimeDepth;
        detail::realtimeDepthBarrier();
    }
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;
};

// Lifts every open RealtimeScope of the calling thread for its own lifetime: for work that is
// known to leave the audio path's rules (the fault report itself, a test's own bookkeeping).
class RealtimeScopePause {
public:
    RealtimeScopePause() noexcept : m_depth(detail::t_realtimeDepth)
    {
        detail::t_realtimeDepth = 0;
        detail::realtimeDepthBarrier();
    }
    ~RealtimeScopePause()
    {
        detail::realtimeDepthBarrier();
        detail::t_realtimeDepth = m_depth;
        detail::realtimeDepthBarrier();
    }
    RealtimeScopePause(const RealtimeScopePause&) = delete;
    RealtimeScopePause& operator=(const RealtimeScopePause&) = delete;

private:
    int m_depth;
};

inline bool inRealtimeScope() noexcept
{
    return detail::t_realtimeDepth > 0;
}

// Receives a short name of the forbidden operation. Runs on the offending thread.
using RealtimeFaultHandler = void (*)(const char* what);

// Installs the handler (null removes it) and returns the previous one.
RealtimeFaultHandler setRealtimeFaultHandler(RealtimeFaultHandler handler) noexcept;

// The one check of the forbidden operations: calls the handler when the calling thread is
// inside a RealtimeScope. Mutex types call it on every lock (try-locks excepted); spinning
// locks and semaphores only on the path that is about to block.
void reportIfRealtime(const char* what) noexcept;

} // namespace platform
