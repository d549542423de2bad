/*
 * Watches one folder at a time and tells a single listener when something in it changes.
 * updateMonitor replaces the watch, whose callback passes each non-empty batch of events to
 * notify. The listener is set, cleared and called under m_listenerMutex.
 */
#include "Engine/BResourceMonitor.h"

#include "gp/FileSystemMonitor.h"

#include <utility>
#include <vector>

namespace {

// Editors save in bursts; one notice per burst is enough.
constexpr std::int64_t kLatencyMs = 100;

} // namespace

BResourceMonitor::BResourceMonitor(BEngine* engine) : m_engine(engine) {}

BResourceMonitor::~BResourceMonitor()
{
    // The listener goes first, so an event arriving while the monitor is torn down finds nobody to
    // call.
    disconnect();
    m_monitor.reset();
}

void BResourceMonitor::connect(Listener listener)
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_listener = std::move(listener);
}

void BResourceMonitor::disconnect()
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_listener = nullptr;
}

void BResourceMonitor::notify(int programIdx, const BFileName& folder)
{
    // Holding the lock during the call means no listener call is still running once disconnect
    // returns. The listener must not call connect or disconnect itself, because std::mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    if (m_listener)
        m_listener(programIdx, folder);
}

void BResourceMonitor::updateMonitor(int programIdx, const BFileName& folder)
{
    // A non-empty folder without a monitor does not count as up to date, so repeating the call
    // retries a watch that failed to start.
    if (programIdx == m_programIdx && folder.IsEqual(m_folder, false) && (m_monitor != nullptr || folder.IsEmpty()))
        return;

    m_monitor.reset();
    m_programIdx = programIdx;
    m_folder = folder;
    if (folder.IsEmpty() || folder.GetPathType() != BFileName::kPathOrdinary)
        return;

    OV::GP::FilesystemMonitor::Hints hints;
    hints.latency = kLatencyMs;
    auto monitor = std::make_unique<OV::GP::FilesystemMonitor>(
        [this, programIdx, folder](std::vector<OV::GP::FilesystemMonitor::FilesystemEvent> events) {
            if (!events.empty())
                notify(programIdx, folder);
        },
        hints);
    if (!monitor->addTarget(folder.ToBoostFilesystemPath()) || !monitor->start())
        return;
    m_monitor = std::move(monitor);
}
