/*
 * Keeps the one monitor, built on first use; setRunning() swaps the state under the lock and
 * signals only when the old value differed.
 */
#include "moldari/tools/MoldariToolsProcessMonitor.h"

namespace ov::moldari {

MoldariToolsProcessMonitor& MoldariToolsProcessMonitor::instance()
{
    static MoldariToolsProcessMonitor monitor;
    return monitor;
}

void MoldariToolsProcessMonitor::setRunning(bool running)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_running.exchange(running, std::memory_order_acq_rel) == running)
        return;
    m_runningSignal(running);
}

} // namespace ov::moldari
