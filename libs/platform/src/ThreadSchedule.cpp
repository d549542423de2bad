#include "platform/ThreadSchedule.h"

#include <pthread.h>
#include <sched.h>

#include "platform/ThreadPolicy.h"

namespace platform {

bool readCurrentThreadSchedule(ThreadSchedule& schedule) noexcept
{
    int policy = SCHED_OTHER;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0)
        return false;
    switch (policy) {
    case SCHED_FIFO:
        schedule.policy = ThreadSchedule::Policy::Fifo;
        schedule.priority = param.sched_priority;
        return true;
    case SCHED_RR:
        schedule.policy = ThreadSchedule::Policy::RoundRobin;
        schedule.priority = param.sched_priority;
        return true;
    case SCHED_OTHER:
    case SCHED_BATCH:
    case SCHED_IDLE:
        // Time-sharing in every form: the nice value carries what distinguishes these threads.
        schedule.policy = ThreadSchedule::Policy::Other;
        schedule.priority = 0;
        return true;
    default:
        return false;
    }
}

bool applyCurrentThreadSchedule(const ThreadSchedule& schedule) noexcept
{
    switch (schedule.policy) {
    case ThreadSchedule::Policy::Other:
        return ThreadPolicy::setTimeSharing(currentThreadId()) == 0;
    case ThreadSchedule::Policy::Fifo:
    case ThreadSchedule::Policy::RoundRobin: {
        const int policy = schedule.policy == ThreadSchedule::Policy::Fifo ? SCHED_FIFO : SCHED_RR;
        if (schedule.priority < sched_get_priority_min(policy) || schedule.priority > sched_get_priority_max(policy))
            return false;
        sched_param param{};
        param.sched_priority = schedule.priority;
        return pthread_setschedparam(pthread_self(), policy, &param) == 0;
    }
    }
    return false;
}

} // namespace platform
