#pragma once
// Thread names and scheduling on Linux, the stand-in for Mach thread policies.
// Priorities use the Mach scale (0..127, 31 = normal). An elevated priority becomes SCHED_FIFO
// only where RLIMIT_RTPRIO grants real-time priorities; otherwise, and for normal or lower
// priorities, the thread stays SCHED_OTHER with a nice value. A refused policy is reported to
// the caller and never stops a thread from running. Stateless; callable from any thread.

#include "platform/Thread.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class ThreadPolicy {
public:
    // Linux keeps 15 bytes of a thread name (16 with the terminator); longer names are refused.
    static constexpr std::size_t kMaxNameBytes = 15;
    static constexpr int kNormalPriority = 31;

    // The longest prefix of at most kMaxNameBytes bytes that does not split a UTF-8 sequence.
    static std::string truncateName(std::string_view name);
    // Names the calling thread, truncating as above; false when the system still refuses.
    static bool setCurrentThreadName(std::string_view name) noexcept;
    static std::string currentThreadName();
    // The name of another thread of this process (as the system keeps it, at most 15 bytes);
    // empty for an invalid id or when the system does not answer.
    static std::string threadName(ThreadId thread);

    enum class Policy { Other, Fifo };
    struct Plan {
        Policy policy = Policy::Other;
        int fifoPriority = 0; // with Policy::Fifo
        int nice = 0;         // with Policy::Other
    };
    // What a Mach priority becomes, given the soft RLIMIT_RTPRIO. Pure, so it can be checked
    // for every limit.
    static Plan plan(int machPriority, unsigned long rtprioLimit) noexcept;

    enum class Result { Applied, FellBackToNice, Refused };
    // Applies plan(priority, current limit) to the calling thread. When SCHED_FIFO is refused it
    // falls back to the nice value; a refused nice value leaves the thread as it is (Refused).
    static Result applyToCurrentThread(int machPriority) noexcept;

    // Back to SCHED_OTHER, priority 0; 0 or the error number.
    static int setTimeSharing(ThreadId thread) noexcept;
    // Nice value of the calling thread (Linux nice values are per thread); 0 or the error number.
    static int setCurrentThreadNice(int nice) noexcept;
    static int currentThreadNice() noexcept;
};

} // namespace platform
