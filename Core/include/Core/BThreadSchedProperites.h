#pragma once
// BThreadSchedProperites: the real-time scheduling of one thread, captured so that other threads
// can be given the same. The engine fills it on the audio thread and publishes it (through a flag
// set afterwards) to its render workers, which copy it onto themselves. No synchronisation of its
// own; the owner embeds it by value.
//
// The first fields keep the shape of the time-constraint and precedence records that the engine
// was written against. On Linux the time-constraint values (period, computation, constraint) have
// no counterpart and stay 0; the thread's real-time policy and priority stand in for them
// (schedPolicy, schedPriority), and importance is the negated nice value, so that a larger
// importance still means a more important thread.

#include <cstdint>

struct BThreadSchedProperites {
    bool valid = false;
    std::uint32_t period = 0;
    std::uint32_t computation = 0;
    std::uint32_t constraint = 0;
    std::int32_t preemptible = 0;
    std::int32_t importance = 0;
    // platform::ThreadSchedule::Policy as a number: 0 time-sharing, 1 FIFO, 2 round-robin.
    std::int32_t schedPolicy = 0;
    std::int32_t schedPriority = 0;

    // [audio] Reads the calling thread's scheduling; valid tells whether both reads succeeded.
    void GetFromCurrentThread();
    // [audio] Applies what was read to the calling thread. Nothing without valid; the precedence
    // is applied only after the real-time part was accepted. Refusals are ignored: a worker that
    // may not run real-time still runs.
    void SetToCurrentThread();
};
