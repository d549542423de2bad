/*
 * Watches the "scripts" and "performance_view" sub-folders of a program's folder and resets the
 * program's scripts when a file directly inside one of them changes. updateMonitor picks the
 * folder and registers the targets, and the tool's running signal starts or stops the watching
 * through onToolRunning. Events arrive in fileChanged, which queues the reset for the GUI thread.
 * m_controlMutex serialises starts, stops and target changes; m_stateMutex guards the folder,
 * index and running flag and is the second one taken when both are held.
 */
#include "Engine/EngineCore/BResourceMonitor.h"

#include "Core/BOptions.h"
#include "Core/InvokeInGuiThread.h"
#include "Engine/EngineCore/BEngine.h"
#include "moldari/tools/MoldariToolsProcessMonitor.h"

#include <boost/filesystem/operations.hpp>

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace fs = boost::filesystem;

namespace {

constexpr const char* kScripts = "scripts";
constexpr const char* kPerformanceView = "performance_view";

OV::GP::FilesystemMonitor::Hints monitorHints()
{
    OV::GP::FilesystemMonitor::Hints hints;
    hints.watchHidden = false;
    hints.latency = BResourceMonitor::kLatencyMs;
    return hints;
}

bool folderExists(const fs::path& folder)
{
    // With an error_code, a folder that is missing or cannot be read gives false instead of an
    // exception.
    boost::system::error_code ec;
    return !folder.empty() && fs::is_directory(folder, ec);
}

// Folders come with and without a trailing separator; compare them without.
fs::path normal(const fs::path& p)
{
    // "/lib/Kit/" may normalise to itself or to "/lib/Kit/."; removing the dot and then the
    // slashes gives "/lib/Kit" in both cases. The size test below keeps the root "/" from becoming
    // empty.
    fs::path out = p.lexically_normal();
    if (out.filename() == ".")
        out.remove_filename();
    std::string text = out.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text);
}

bool isFileEvent(OV::GP::FilesystemMonitor::FilesystemEvent::eKind kind)
{
    using Event = OV::GP::FilesystemMonitor::FilesystemEvent;
    return kind == Event::eFileCreated || kind == Event::eFileModified || kind == Event::eFileRemoved;
}

// On the main thread: the engine may have gone since the change was seen.
void resetScriptsIfAlive(BEngine* engine, int programIdx)
{
    {
        // Until the engine is found in the list its pointer is only compared, so an engine that is
        // gone is not dereferenced here.
        std::shared_lock<std::shared_mutex> lock(BEngine::s_bengineInstanceListLock);
        bool alive = false;
        for (BEngine* e : BEngine::instList)
            alive = alive || e == engine;
        if (!alive)
            return;
    }
    engine->IO_ResetScripts(programIdx);
}

} // namespace

BResourceMonitor::BResourceMonitor(BEngine* engine)
    : m_engine(engine),
      m_monitor([this](std::vector<OV::GP::FilesystemMonitor::FilesystemEvent> events) { fileChanged(std::move(events)); },
                monitorHints())
{
    auto& tool = ov::moldari::MoldariToolsProcessMonitor::instance();
    std::lock_guard<std::mutex> lock(tool.lock());
    m_connection = tool.runningSignal().connect([this](bool running) { onToolRunning(running); });
}

BResourceMonitor::~BResourceMonitor()
{
    {
        // The signal fires under this lock: once disconnected here, no handler is running.
        std::lock_guard<std::mutex> lock(ov::moldari::MoldariToolsProcessMonitor::instance().lock());
        m_connection.disconnect();
    }
    // With the handler disconnected first, no onToolRunning(true) can start the monitor again
    // after this stop.
    std::lock_guard<std::mutex> control(m_controlMutex);
    startOrStop(false);
}

// Gives the name as it was passed to updateMonitor, while GetFolderPath gives the normalised path.
BFileName BResourceMonitor::GetFolder() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_folderName;
}

fs::path BResourceMonitor::GetFolderPath() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_folder;
}

// The index means something only while a folder is set: updateMonitor clears the folder and its
// name but leaves the index.
int BResourceMonitor::GetProgramIdx() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_programIdx;
}

bool BResourceMonitor::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_running;
}

// Registering targets and matching events both build their paths here, so they compare equal:
// "/lib/Kit/" with "scripts" gives "/lib/Kit/scripts".
fs::path BResourceMonitor::targetsOf(const fs::path& folder, const char* sub) const
{
    return normal(folder) / sub;
}

// Under m_controlMutex.
void BResourceMonitor::startOrStop(bool start)
{
    if (start)
        start = m_monitor.start();
    else
        m_monitor.stop();
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_running = start;
}

void BResourceMonitor::updateMonitor(int programIdx, const BFileName& folder)
{
    const fs::path next = folder.IsEmpty() ? fs::path() : normal(folder.ToBoostFilesystemPath());
    std::lock_guard<std::mutex> control(m_controlMutex);
    // GetFolderPath locks m_stateMutex itself and std::mutex is not recursive, so it must be
    // called outside the scopes that hold that lock.
    const fs::path stored = GetFolderPath();
    if (!stored.empty() && (stored != next || !folderExists(stored))) {
        startOrStop(false);
        m_monitor.removeTarget(targetsOf(stored, kScripts));
        m_monitor.removeTarget(targetsOf(stored, kPerformanceView));
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_folder.clear();
        m_folderName = BFileName();
    }
    if (GetFolderPath().empty() && folderExists(next)) {
        {
            // The folder is stored last: until then fileChanged sees an empty one and drops its
            // events.
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_programIdx = programIdx;
        }
        // A sub-folder that does not exist yet is no target: addTarget refuses it.
        m_monitor.addTarget(targetsOf(next, kScripts));
        m_monitor.addTarget(targetsOf(next, kPerformanceView));
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_folder = next;
        m_folderName = folder;
    }
    // When either condition is off the targets stay registered, so onToolRunning can start the
    // monitor later without adding them again.
    const bool allowed = ov::moldari::MoldariToolsProcessMonitor::instance().running() && BOptions::s_resourceAutoUpdate;
    startOrStop(allowed && folderExists(GetFolderPath()));
}

void BResourceMonitor::onToolRunning(bool running)
{
    // Unlike updateMonitor, the tool's start alone decides: the option is not consulted here.
    std::lock_guard<std::mutex> control(m_controlMutex);
    startOrStop(running && folderExists(GetFolderPath()));
}

void BResourceMonitor::fileChanged(std::vector<OV::GP::FilesystemMonitor::FilesystemEvent> events)
{
    fs::path folder;
    int programIdx = -1;
    {
        // m_controlMutex is not taken here. startOrStop calls m_monitor.stop() without holding
        // m_stateMutex, so a stop in progress does not block this callback on that lock.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        folder = m_folder;
        programIdx = m_programIdx;
    }
    if (programIdx < 0 || folder.empty())
        return;
    const fs::path scripts = targetsOf(folder, kScripts);
    const fs::path performanceView = targetsOf(folder, kPerformanceView);
    bool counted = false;
    for (const auto& event : events) {
        if (!isFileEvent(event.kind))
            continue;
        // Only the direct parent counts: a change to "scripts/a" matches, one to "scripts/sub/a"
        // does not.
        const fs::path parent = normal(event.path.parent_path());
        if (parent == scripts || parent == performanceView) {
            // One match is enough, so a batch of many changed files queues a single reset.
            counted = true;
            break;
        }
    }
    if (!counted)
        return;
    // The queued call captures copies of the pointer and index, not this, because the monitor may
    // be destroyed before the GUI thread gets to it.
    BEngine* engine = m_engine;
    InvokeInGuiThread::push([engine, programIdx] { resetScriptsIfAlive(engine, programIdx); }, false);
}
