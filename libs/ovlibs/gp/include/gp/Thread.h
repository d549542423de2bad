#pragma once
// A thread object: derived classes implement run(), which runs on a thread of its own that names
// itself, takes its priority and then waits at its start gate. The owner starts it and, unless the
// object deletes itself when run() returns, joins it with waitTermination() and closes it.

#include "gp/CharSequence.h"
#include "gp/HThread.h"
#include "gp/ThreadDefinitions.h"

#include <cstdint>
#include <string>

namespace OV::GP {

class Thread {
public:
    Thread() = default;
    virtual ~Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // [owner] Starts the thread unless it already has one (then false). Names of more than 15
    // bytes are shortened for the system (on a character boundary), not refused.
    bool start(CharSequence<char> name, ThreadDefinitions::Priority priority = ThreadDefinitions::Priority());
    // [owner] With a self-deleting object none of these may be used after start().
    void waitTermination() { m_thread.waitTermination(); }
    bool close() { return m_thread.close(); }
    bool resume() { return m_thread.resume(); }

    HThread& handle() noexcept { return m_thread; }
    const HThread& handle() const noexcept { return m_thread; }
    const std::string& name() const noexcept { return m_name; }
    ThreadDefinitions::Priority priority() const noexcept { return m_priority; }

    // The entry of every thread: null gives -1, otherwise run() and 0.
    static int execute(Thread* thread);

protected:
    virtual void run() = 0;
    // Set by derived classes whose objects own themselves: deleted when run() returns.
    void setDeleteOnExit(bool deleteOnExit) noexcept { m_deleteOnExit = deleteOnExit; }

private:
    friend class HThread;

    std::uint32_t m_stackSize = 0;
    ThreadDefinitions::Priority m_priority;
    HThread m_thread;
    bool m_deleteOnExit = false;
    std::string m_name;
};

} // namespace OV::GP
