#include "uia/AsyncEventTargetImpl.h"

#include <map>
#include <mutex>

#include "platform/MainQueue.h"
#include "uia/EventTarget.h"

namespace OV::UIA {

namespace {

struct Table {
    std::recursive_mutex mutex;
    std::map<std::uint32_t, EventTarget*> targets;
    std::uint32_t counter = 0;
};

// Never destroyed: events may still be posted from static destructors at exit.
Table& table()
{
    static Table* t = new Table;
    return *t;
}

} // namespace

std::uint32_t AsyncEventTargetImpl::getHandle(EventTarget* target)
{
    Table& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    ++t.counter;
    if (t.counter == 0) // skip 0 after a wrap so a handle is never the "no handle" value
        ++t.counter;
    t.targets[t.counter] = target;
    return t.counter;
}

void AsyncEventTargetImpl::releaseHandle(std::uint32_t handle)
{
    Table& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    t.targets.erase(handle);
}

bool AsyncEventTargetImpl::isRegistered(std::uint32_t handle)
{
    Table& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    return t.targets.count(handle) != 0;
}

void AsyncEventTargetImpl::postEvent(std::uint32_t handle, std::uint32_t eventId)
{
    platform::MainQueue::instance().post([handle, eventId] { deliver(handle, eventId); });
}

void AsyncEventTargetImpl::deliver(std::uint32_t handle, std::uint32_t eventId)
{
    Table& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    auto it = t.targets.find(handle);
    if (it != t.targets.end())
        it->second->sendEvent(eventId, nullptr);
}

} // namespace OV::UIA
