#include "platform/ThreadPolicy.h"

#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

bool isContinuation(char c) noexcept
{
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

} // namespace

std::string ThreadPolicy::truncateName(std::string_view name)
{
    // The system reads a C string: anything after an embedded NUL is not part of the name.
    name = name.substr(0, name.find('\0'));
    if (name.size() <= kMaxNameBytes)
        return std::string(name);
    std::size_t cut = kMaxNameBytes;
    // A UTF-8 sequence is at most 4 bytes; text that is not UTF-8 is cut at the byte limit.
    for (std::size_t back = 0; back < 4 && cut > 0 && isContinuation(name[cut]); ++back)
        --cut;
    if (isContinuation(name[cut]))
        cut = kMaxNameBytes;
    return std::string(name.substr(0, cut));
}

bool ThreadPolicy::setCurrentThreadName(std::string_view name) noexcept
{
    try {
        const std::string shortened = truncateName(name);
        return pthread_setname_np(pthread_self(), shortened.c_str()) == 0;
    } catch (...) {
        return false;
    }
}

std::string ThreadPolicy::currentThreadName()
{
    char buffer[kMaxNameBytes + 1] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0)
        return {};
    return buffer;
}

std::string ThreadPolicy::threadName(ThreadId thread)
{
    if (!thread.valid())
        return {};
    char buffer[kMaxNameBytes + 1] = {};
    if (pthread_getname_np(static_cast<pthread_t>(thread.value()), buffer, sizeof buffer) != 0)
        return {};
    return buffer;
}

ThreadPolicy::Plan ThreadPolicy::plan(int machPriority, unsigned long rtprioLimit) noexcept
{
    Plan result;
    // About two Mach levels per nice step, so the whole time-sharing band fits -20..19.
    const int nice = machPriority > kNormalPriority ? -((machPriority - kNormalPriority) / 2)
                                                    : (kNormalPriority - machPriority) / 2;
    result.nice = std::clamp(nice, -20, 19);
    if (machPriority > kNormalPriority && rtprioLimit > 0) {
        const int systemMax = sched_get_priority_max(SCHED_FIFO);
        const int limit = static_cast<int>(std::min<unsigned long>(rtprioLimit, systemMax > 0 ? systemMax : 99));
        result.policy = Policy::Fifo;
        result.fifoPriority = std::clamp(machPriority - kNormalPriority, 1, limit);
    }
    return result;
}

ThreadPolicy::Result ThreadPolicy::applyToCurrentThread(int machPriority) noexcept
{
    rlimit limit{};
    unsigned long rtprio = 0;
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0)
        rtprio = limit.rlim_cur == RLIM_INFINITY ? 99ul : static_cast<unsigned long>(limit.rlim_cur);
    const Plan wanted = plan(machPriority, rtprio);

    if (wanted.policy == Policy::Fifo) {
        sched_param param{};
        param.sched_priority = wanted.fifoPriority;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
            return Result::Applied;
        return setCurrentThreadNice(wanted.nice) == 0 ? Result::FellBackToNice : Result::Refused;
    }

    // A thread inherits its creator's policy; a worker started by a real-time thread must not
    // stay real-time.
    int policy = SCHED_OTHER;
    sched_param current{};
    if (pthread_getschedparam(pthread_self(), &policy, &current) == 0 && policy != SCHED_OTHER)
        setTimeSharing(currentThreadId());
    return setCurrentThreadNice(wanted.nice) == 0 ? Result::Applied : Result::Refused;
}

int ThreadPolicy::setTimeSharing(ThreadId thread) noexcept
{
    if (!thread.valid())
        return ESRCH;
    sched_param param{};
    param.sched_priority = 0;
    return pthread_setschedparam(static_cast<pthread_t>(thread.value()), SCHED_OTHER, &param);
}

int ThreadPolicy::setCurrentThreadNice(int nice) noexcept
{
    if (currentThreadNice() == nice)
        return 0;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) != 0)
        return errno;
    return 0;
}

int ThreadPolicy::currentThreadNice() noexcept
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return errno == 0 ? nice : 0;
}

} // namespace platform
