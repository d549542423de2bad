#pragma once
// Reading a thread's real-time scheduling and giving the same scheduling to another thread: the
// stand-in for reading and setting Mach time-constraint and precedence policies. A real-time
// thread is one under SCHED_FIFO or SCHED_RR with its priority; the precedence of a thread is its
// nice value (per thread on Linux). Setting SCHED_FIFO or SCHED_RR needs RLIMIT_RTPRIO or
// CAP_SYS_NICE; a refusal is returned, never forced. Plain functions on the calling thread.

namespace platform {

struct ThreadSchedule {
    enum class Policy : int { Other = 0, Fifo = 1, RoundRobin = 2 };
    Policy policy = Policy::Other;
    int priority = 0; // the real-time priority; 0 with Policy::Other
};

// False when the system does not answer (or answers with a policy we do not map).
bool readCurrentThreadSchedule(ThreadSchedule& schedule) noexcept;
// False when the system refuses the policy or the priority; the thread then stays as it was.
bool applyCurrentThreadSchedule(const ThreadSchedule& schedule) noexcept;

} // namespace platform
