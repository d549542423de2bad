#include "Core/BThreadSchedProperites.h"

#include "platform/ThreadPolicy.h"
#include "platform/ThreadSchedule.h"

void BThreadSchedProperites::GetFromCurrentThread()
{
    platform::ThreadSchedule schedule;
    valid = platform::readCurrentThreadSchedule(schedule);
    if (!valid)
        return;
    period = 0;
    computation = 0;
    constraint = 0;
    // Under every Linux policy a thread can be preempted by a more important one.
    preemptible = 1;
    schedPolicy = static_cast<std::int32_t>(schedule.policy);
    schedPriority = schedule.priority;
    importance = -platform::ThreadPolicy::currentThreadNice();
}

void BThreadSchedProperites::SetToCurrentThread()
{
    if (!valid)
        return;
    platform::ThreadSchedule schedule;
    switch (schedPolicy) {
    case static_cast<std::int32_t>(platform::ThreadSchedule::Policy::Other):
    case static_cast<std::int32_t>(platform::ThreadSchedule::Policy::Fifo):
    case static_cast<std::int32_t>(platform::ThreadSchedule::Policy::RoundRobin):
        schedule.policy = static_cast<platform::ThreadSchedule::Policy>(schedPolicy);
        break;
    default:
        return;
    }
    schedule.priority = schedPriority;
    if (!platform::applyCurrentThreadSchedule(schedule))
        return;
    platform::ThreadPolicy::setCurrentThreadNice(-importance);
}
