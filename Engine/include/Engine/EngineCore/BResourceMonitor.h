#pragma once
// BResourceMonitor: while the instrument-creation tool runs, watches the "scripts" and
// "performance_view" sub-folders of one instrument's resource work folder and, when a file
// directly inside one of them is created, changed or removed, asks the main thread to reset the
// instrument's scripts (BEngine::IO_ResetScripts). Owned by its instrument (general heap).
//
// Threads: updateMonitor runs on the thread that loads or edits the instrument; fileChanged on
// the file-system monitor's own thread; the running-state handler on the creation-tool process
// monitor's thread. m_controlMutex serialises the first and the last, which start and stop the
// watch; m_stateMutex guards the folder and program index that fileChanged reads, and is never
// held while the watch starts or stops (stopping waits for fileChanged to return).

#include "Core/BFileName.h"
#include "gp/FileSystemMonitor.h"

#include <boost/filesystem/path.hpp>
#include <boost/signals2/connection.hpp>

#include <mutex>
#include <vector>

class BEngine;

class BResourceMonitor {
public:
    // Hidden files are not reported; editors save in bursts, and one notice per 100 ms is enough.
    static constexpr std::int64_t kLatencyMs = 100;

    explicit BResourceMonitor(BEngine* engine);
    // Leaves the running-state signal first, then stops the watch, so no callback outlives it.
    ~BResourceMonitor();
    BResourceMonitor(const BResourceMonitor&) = delete;
    BResourceMonitor& operator=(const BResourceMonitor&) = delete;

    // Moves the watch to folder's "scripts" and "performance_view" for programIdx. The same
    // existing folder again keeps the targets and the program index of the first call; a folder
    // that no longer exists is dropped. The watch then runs only while the creation tool runs and
    // BOptions::s_resourceAutoUpdate is on.
    void updateMonitor(int programIdx, const BFileName& folder);

    // [monitor thread] The file-system monitor's callback: queues one script reset on the main
    // thread when any event of the batch is a file event whose parent folder is one of the two.
    void fileChanged(std::vector<OV::GP::FilesystemMonitor::FilesystemEvent> events);

    // The folder whose sub-folders are targets (empty when none), as given and as a path, and
    // its program index.
    BFileName GetFolder() const;
    boost::filesystem::path GetFolderPath() const;
    int GetProgramIdx() const;
    // Whether a folder is being watched (targets are set), and whether the watch is running.
    bool IsWatching() const { return !GetFolderPath().empty(); }
    bool IsRunning() const;
    BEngine* GetEngine() const noexcept { return m_engine; }

private:
    void onToolRunning(bool running);
    void startOrStop(bool start);
    boost::filesystem::path targetsOf(const boost::filesystem::path& folder, const char* sub) const;

    BEngine* m_engine = nullptr;
    OV::GP::FilesystemMonitor m_monitor;
    boost::filesystem::path m_folder;
    BFileName m_folderName; // m_folder as updateMonitor was given it
    int m_programIdx = -1;
    boost::signals2::scoped_connection m_connection;

    mutable std::mutex m_stateMutex;
    std::mutex m_controlMutex;
    bool m_running = false; // under m_controlMutex and m_stateMutex
};
