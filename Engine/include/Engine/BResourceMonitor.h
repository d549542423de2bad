#pragma once
// BResourceMonitor: watches the resource folder of one instrument and tells its listener when
// something inside changes, so that pictures and script resources can be reloaded. Owned by the
// instrument (general heap). updateMonitor, connect and disconnect run on control threads; the
// listener is called on the monitor's own thread and must not call updateMonitor.

#include "Core/BFileName.h"

#include <functional>
#include <memory>
#include <mutex>

class BEngine;
namespace OV::GP {
class FilesystemMonitor;
}

class BResourceMonitor {
public:
    // (program index, watched folder) of the change.
    using Listener = std::function<void(int programIdx, const BFileName& folder)>;

    explicit BResourceMonitor(BEngine* engine);
    // Disconnects the listener first, so no call arrives while the monitor shuts down.
    ~BResourceMonitor();
    BResourceMonitor(const BResourceMonitor&) = delete;
    BResourceMonitor& operator=(const BResourceMonitor&) = delete;

    // Watches folder for programIdx; an empty name stops watching. The same folder and index
    // again keep the running watch. A folder that does not exist, or is no ordinary path, is
    // recorded but not watched.
    void updateMonitor(int programIdx, const BFileName& folder);

    void connect(Listener listener);
    void disconnect();

    const BFileName& GetFolder() const noexcept { return m_folder; }
    int GetProgramIdx() const noexcept { return m_programIdx; }
    bool IsWatching() const noexcept { return m_monitor != nullptr; }
    BEngine* GetEngine() const noexcept { return m_engine; }

private:
    void notify(int programIdx, const BFileName& folder);

    BEngine* m_engine = nullptr;
    int m_programIdx = -1;
    BFileName m_folder;
    std::unique_ptr<OV::GP::FilesystemMonitor> m_monitor;
    std::mutex m_listenerMutex;
    Listener m_listener;
};
