#include "gp/HEvent.h"

namespace OV::GP {

bool HEvent::create()
{
    if (m_semaphore)
        return true;
    m_counter.store(0, std::memory_order_relaxed);
    m_semaphore.emplace(0);
    if (!m_semaphore->valid()) {
        m_semaphore.reset();
        return false;
    }
    return true;
}

void HEvent::destroy()
{
    m_semaphore.reset();
    m_counter.store(0, std::memory_order_relaxed);
}

void HEvent::signal() noexcept
{
    if (!m_semaphore)
        return;
    // The first signaller does the work for everyone who arrives meanwhile.
    if (m_counter.fetch_add(1, std::memory_order_acq_rel) > 0)
        return;
    do {
        // Take a pending signal first, so the value never exceeds 1: signals coalesce.
        m_semaphore->tryWait();
        m_semaphore->post();
    } while (m_counter.fetch_sub(1, std::memory_order_acq_rel) > 1);
}

void HEvent::wait() noexcept
{
    if (m_semaphore)
        m_semaphore->wait();
}

bool HEvent::wait(std::int32_t ms) noexcept
{
    if (!m_semaphore)
        return false;
    if (ms == -1)
        return m_semaphore->wait();
    if (ms <= 0)
        return m_semaphore->tryWait();
    const std::uint64_t seconds = static_cast<std::uint64_t>(ms / 1000);
    const std::uint64_t nanos = static_cast<std::uint64_t>(ms % 1000) * 1000000ull;
    return m_semaphore->waitFor(seconds * 1000000000ull + nanos);
}

} // namespace OV::GP
