#include "gp/FileSystemMonitor.h"

#include <stdexcept>
#include <system_error>

#include <boost/filesystem/operations.hpp>

#include "gp/FilesystemMonitorImplFSEvents.h"
#include "gp/FilesystemMonitorImplKQueue.h"

namespace OV::GP {

bool FilesystemMonitorImpl::launchMonitorThread(std::future<bool>& thread, bool& running,
                                                std::function<bool()> body)
{
    if (thread.valid())
        thread.get();
    running = true;
    try {
        thread = std::async(std::launch::async, std::move(body));
    } catch (const std::system_error&) {
        running = false;
        return false;
    }
    return thread.valid();
}

void FilesystemMonitorImpl::callback(std::vector<FilesystemEvent> events) const
{
    if (!m_callback || events.empty())
        return;
    m_callback(std::move(events));
}

bool FilesystemMonitorImpl::isHiddenAndIgnored(boost::filesystem::path const& path) const
{
    if (m_hints.watchHidden)
        return false;
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

FilesystemMonitor::FilesystemMonitor(Callback callback, Hints const& hints)
    : m_impl(getImpl(std::move(callback), eTypeDefault, hints))
{
}

FilesystemMonitor::~FilesystemMonitor() = default;

std::unique_ptr<FilesystemMonitorImpl> FilesystemMonitor::getImpl(Callback callback, Type type, Hints hints)
{
    switch (type) {
    case eTypeEventStream:
    case eTypeDefault:
        return std::make_unique<FilesystemMonitorImplFSEvents>(std::move(callback), hints);
    case eTypeKQueue:
        return std::make_unique<FilesystemMonitorImplKQueue>(std::move(callback), hints);
    }
    throw std::invalid_argument("The selected implementation is not available on this platform.");
}

bool FilesystemMonitor::addTarget(boost::filesystem::path path) const
{
    boost::system::error_code error;
    const auto status = boost::filesystem::status(path, error);
    if (error || status.type() == boost::filesystem::file_not_found)
        return false;
    return m_impl->addTarget(std::move(path));
}

bool FilesystemMonitor::removeTarget(boost::filesystem::path const& path) const
{
    return m_impl->removeTarget(path);
}

bool FilesystemMonitor::start() const
{
    return m_impl->start();
}

bool FilesystemMonitor::stop() const
{
    return m_impl->stop();
}

} // namespace OV::GP
