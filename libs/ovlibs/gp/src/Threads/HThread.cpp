#include "gp/HThread.h"

#include "gp/HEvent.h"
#include "gp/Thread.h"

#include <cerrno>
#include <ctime>
#include <new>

namespace OV::GP {

namespace {

void* threadEntry(void* argument)
{
    Thread::execute(static_cast<Thread*>(argument));
    return nullptr;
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

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    // The scheduling policy is not part of the attributes: the new thread applies its priority
    // itself, where a refusal cannot fail the creation.
    if (stackSize != 0 && pthread_attr_setstacksize(&attributes, stackSize) != 0) {
        pthread_attr_destroy(&attributes);
        return false;
    }

    m_joined = false;
    std::shared_ptr<HEvent> gate;
    try {
        gate = std::make_shared<HEvent>();
    } catch (const std::bad_alloc&) {
    }
    if (!gate || !gate->create()) {
        pthread_attr_destroy(&attributes);
        return false;
    }
    m_startGate = gate;
    thread->m_priority = priority;

    pthread_t handle{};
    const int result = pthread_create(&handle, &attributes, threadEntry, thread);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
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
        pthread_detach(m_handle);
    m_handle = pthread_t{};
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
    if (pthread_equal(m_handle, pthread_self()))
        return; // joining itself would deadlock
    if (pthread_join(m_handle, nullptr) == 0)
        m_joined = true;
}

bool HThread::operator==(const HThread& other) const noexcept
{
    if (!m_hasHandle || !other.m_hasHandle)
        return m_hasHandle == other.m_hasHandle;
    return pthread_equal(m_handle, other.m_handle) != 0;
}

void HThread::_getHCurrentThread(HThread& thread) noexcept
{
    thread.release();
    thread.m_handle = pthread_self();
    thread.m_hasHandle = true;
}

void HThread::sleepCurrentThread(std::uint32_t milliseconds) noexcept
{
    const std::uint64_t micros = static_cast<std::uint64_t>(milliseconds) * 1000ull;
    timespec remaining{static_cast<time_t>(micros / 1000000ull), static_cast<long>((micros % 1000000ull) * 1000ull)};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace OV::GP
