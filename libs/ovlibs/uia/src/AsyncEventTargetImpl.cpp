#include "uia/AsyncEventTargetImpl.h"

#include <map>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "platform/MainQueue.h"
#include "uia/EventData.h"
#include "uia/EventTarget.h"

namespace OV::UIA {

namespace {

struct Table {
    std::recursive_mutex mutex;
    std::map<std::uint32_t, EventTarget*> targets;
    std::uint32_t counter = 0;
    bool notificationPath = true;
    boost::asio::io_context* headless = nullptr;
};

// Never destroyed: events may still be posted from static destructors at exit.
Table& table()
{
    static Table* t = new Table;
    return *t;
}

} // namespace

bool AsyncEventTargetImpl::init(bool headless)
{
    Table& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    t.notificationPath = !headless;
    return true;
}

bool AsyncEventTargetImpl::deInit()
{
    Table& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    t.notificationPath = false;
    return true;
}

bool AsyncEventTargetImpl::isInitialised()
{
    Table& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    return t.notificationPath;
}

void AsyncEventTargetImpl::setHeadlessIOContext(boost::asio::io_context* context)
{
    Table& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    t.headless = context;
}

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
    Table& t = table();
    boost::asio::io_context* headless = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(t.mutex);
        if (!t.notificationPath)
            headless = t.headless;
        if (!t.notificationPath && !headless)
            return; // neither path: dropped
        if (headless) {
            // Posted under the lock, so a concurrent setHeadlessIOContext(nullptr) cannot leave
            // the context in use after it returns.
            boost::asio::post(*headless, [handle, eventId] { dispatchEvent(eventId, handle); });
            return;
        }
    }
    // The delivery re-checks the path: an event whose turn comes after deInit is dropped.
    platform::MainQueue::instance().post([handle, eventId] {
        if (isInitialised())
            dispatchEvent(eventId, handle);
    });
}

void AsyncEventTargetImpl::postEventWithMode(std::uint32_t handle, std::uint32_t eventId, int mode)
{
    if (mode == kPostModeImmediate) {
        // The headless path delivers on the calling thread; the notification path only on the
        // main thread, elsewhere it forwards without waiting.
        if (!isInitialised() || platform::MainQueue::instance().isMainThread()) {
            dispatchEvent(eventId, handle);
            return;
        }
    }
    postEvent(handle, eventId);
}

bool AsyncEventTargetImpl::dispatchEvent(std::uint32_t eventId, std::uint32_t handle)
{
    Table& t = table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    auto it = t.targets.find(handle);
    if (it == t.targets.end())
        return false;
    EventData empty;
    return it->second->sendEvent(eventId, &empty);
}

} // namespace OV::UIA
