#include "gp/Thread.h"

#include "gp/HEvent.h"
#include "platform/ThreadPolicy.h"

namespace OV::GP {

bool Thread::start(CharSequence<char> name, ThreadDefinitions::Priority priority)
{
    if (m_thread.hasThread())
        return false;
    m_name = name.str();
    m_stackSize = 0;
    m_priority = priority;
    return m_thread.create(this, priority, 0, false);
}

int Thread::execute(Thread* thread)
{
    if (!thread)
        return -1;
    // Shortened rather than refused: a long name must not end the process.
    platform::ThreadPolicy::setCurrentThreadName(thread->m_name);
    // A refused priority leaves the thread at the normal level; it still runs.
    platform::ThreadPolicy::applyToCurrentThread(thread->m_priority.value());
    if (const std::shared_ptr<HEvent> gate = thread->m_thread.m_startGate)
        gate->wait();
    thread->run();
    if (thread->m_deleteOnExit) {
        thread->m_thread.release();
        delete thread;
    }
    return 0;
}

} // namespace OV::GP
