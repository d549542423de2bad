#include "gp/HThread.h"

#include "gp/HEvent.h"
#include "gp/Thread.h"

#include <new>

namespace OV::GP {

namespace {

void threadEntry(void* argument)
{
    Thread::execute(static_cast<Thread*>(argument));
}

} // namespace

HThread::~HThread()
{
    release();
}

bool HThread::create(Thread* thread, ThreadDefinitions::Priority priority, std::uint32_t stackSize, bool suspended)
{
    // The new thread finds its start gate through its object, so only the object's own handle
    // can start it; a handle that already runs a thread keeps it.
    if (!thread || &thread->m_thread != this || m_hasHandle)
        return false;

    // The scheduling policy is not given at the start: the new thread applies its priority
    // itself, where a refusal cannot fail the creation.
    m_joined = false;
    std::shared_ptr<HEvent> gate;
    try {
        gate = std::make_shared<HEvent>();
    } catch (const std::bad_alloc&) {
    }
    if (!gate || !gate->create())
        return false;
    m_startGate = gate;
    thread->m_priority = priority;

    platform::ThreadId handle;
    if (!platform::startThread(threadEntry, thread, stackSize, handle)) {
        m_startGate.reset();
        return false;
    }
    m_handle = handle;
    m_hasHandle = true;
    m_ownsThread = true;
    if (!suspended)
        gate->signal();
    return true;
}

bool HThread::resume()
{
    const std::shared_ptr<HEvent> gate = m_startGate;
    if (!gate)
        return false;
    gate->signal();
    return true;
}

void HThread::release() noexcept
{
    m_startGate.reset();
    if (m_hasHandle && m_ownsThread && !m_joined)
        platform::detachThread(m_handle);
    m_handle = platform::ThreadId{};
    m_hasHandle = false;
    m_ownsThread = false;
    m_joined = false;
}

bool HThread::close()
{
    if (!m_hasHandle)
        return false;
    release();
    return true;
}

void HThread::waitTermination()
{
    if (!m_hasHandle || !m_ownsThread || m_joined)
        return;
    if (m_handle == platform::currentThreadId())
        return; // joining itself would deadlock
    if (platform::joinThread(m_handle))
        m_joined = true;
}

bool HThread::operator==(const HThread& other) const noexcept
{
    if (!m_hasHandle || !other.m_hasHandle)
        return m_hasHandle == other.m_hasHandle;
    return m_handle == other.m_handle;
}

void HThread::_getHCurrentThread(HThread& thread) noexcept
{
    thread.release();
    thread.m_handle = platform::currentThreadId();
    thread.m_hasHandle = true;
}

void HThread::sleepCurrentThread(std::uint32_t milliseconds) noexcept
{
    platform::sleepCurrentThread(milliseconds);
}

} // namespace OV::GP
